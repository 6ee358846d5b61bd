/*
 * Builds WAV files in memory and checks how CWaveData reads them, when CWavePlayer reopens its
 * device and how CSoundThread handles requests. Fmt, Chunk and Riff nest to make a whole file, and
 * their claimed sizes and counts let a header disagree with the bytes behind it. The thread tests
 * give a FakePlayer away to the thread and keep a raw pointer to it, which is good only while the
 * CSoundThread lives. The sound thread and the test share what the fake records, so both take its
 * mutex.
 */
#include "app/sound.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/ticks.h"
#include "support/temp_dir.h"

namespace {

// Low byte first, as RIFF stores numbers, whatever the machine's own order: 44100 (0xAC44) becomes
// 44 AC 00 00.
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
// A negative `claimed` writes the body's true size. It is 64 bits wide so that 4000000000 can be
// claimed and -1 still stand apart. The pad byte after an odd body is not counted: "abc" claims 3
// bytes and takes 4.
std::string Chunk(const char* id, const std::string& body, int64_t claimed = -1) {
  std::string s(id, 4);
  Put32(s, claimed >= 0 ? static_cast<uint32_t>(claimed) : static_cast<uint32_t>(body.size()));
  s += body;
  if (body.size() & 1) s += '\0';
  return s;
}
// With `extraCount` negative the count field is left out and the body is 16 bytes long. Otherwise
// two bytes of count and then `extra` follow, and the two need not agree: a count of 40 with "xy"
// is the case that must be refused.
std::string Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, int extraCount = -1,
                const std::string& extra = "") {
  std::string f;
  Put16(f, tag);
  Put16(f, channels);
  Put32(f, rate);
  // Bytes in one sample frame, rounded down: 2 channels of 8 bits give 2, and one channel of 12
  // bits gives 1.
  const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  Put32(f, rate * align);
  Put16(f, align);
  Put16(f, bits);
  if (extraCount >= 0) {
    Put16(f, static_cast<uint16_t>(extraCount));
    f += extra;
  }
  return f;
}
// The size covers "WAVE" and the chunks but not the eight bytes before them, hence the 4 added.
std::string Riff(const std::string& chunks, const char* magic = "RIFF", int64_t claimed = -1) {
  std::string s(magic, 4);
  Put32(s, claimed >= 0 ? static_cast<uint32_t>(claimed) : static_cast<uint32_t>(4 + chunks.size()));
  return s + "WAVE" + chunks;
}

// Plays nothing, counts, and can hold a play until released.
class FakePlayer : public CWavePlayer {
 public:
  // Packs a format into one number that a test can compare: 44100 Hz, 2 channels, 16 bits become
  // 44100216.
  bool Open(const char*, uint32_t rate, uint16_t channels, uint16_t bits) override {
    std::lock_guard<std::mutex> lock(m);
    formats.push_back(rate * 1000 + channels * 100 + bits);
    return true;
  }
  // The play is recorded before the wait, so a test can tell that it has begun while it is still
  // held. Waiting gives up the mutex, which lets the test clear `hold`; after five seconds the
  // play ends anyway, so a failed test does not block the thread for good.
  bool Play(const CWaveData& data, const platform::Event*) override {
    std::unique_lock<std::mutex> lock(m);
    played.push_back(data.SamplesPerSecond());
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(5), [&] { return !hold; });
    return true;
  }
  // Guards formats, played and hold.
  std::mutex m;
  std::condition_variable cv;
  std::vector<uint32_t> formats, played;
  bool hold = false;
};

}  // namespace

TEST(WaveData, ChunksAreCheckedAgainstWhatTheFileHolds) {
  const std::string pcm8 = Fmt(1, 2, 44100, 8), pcm16 = Fmt(1, 1, 22050, 16);
  const std::string samples(400, '\x80');
  // Sizes that break a rule are worked out from these parts: the 14-byte fmt lacks its bits per
  // sample, the false RIFF size claims 100000 where 436 bytes follow, and the truncated header
  // stops one byte short of "WAVE".
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
  } cases[] = {
      {"pcm 8-bit stereo", Riff(Chunk("fmt ", pcm8) + Chunk("data", samples)), true},
      {"pcm 16-bit mono, odd chunk padded", Riff(Chunk("LIST", "abc") + Chunk("fmt ", pcm16) + Chunk("data", samples)),
       true},
      {"data before fmt", Riff(Chunk("data", samples) + Chunk("fmt ", pcm16)), true},
      {"non-PCM with extra bytes", Riff(Chunk("fmt ", Fmt(3, 1, 8000, 32, 2, "xy")) + Chunk("data", samples)), true},
      {"fmt of 14 bytes", Riff(Chunk("fmt ", pcm8.substr(0, 14)) + Chunk("data", samples)), false},
      {"no data chunk", Riff(Chunk("fmt ", pcm8)), false},
      {"data size beyond the file", Riff(Chunk("fmt ", pcm8) + Chunk("data", samples, 4000000000LL)), false},
      {"RIFF size beyond the file", Riff(Chunk("fmt ", pcm8) + Chunk("data", samples), "RIFF", 100000), false},
      {"extra count beyond fmt", Riff(Chunk("fmt ", Fmt(3, 1, 8000, 32, 40, "xy")) + Chunk("data", samples)), false},
      {"not RIFF", Riff(Chunk("fmt ", pcm8) + Chunk("data", samples), "RIFX"), false},
      {"12 bits", Riff(Chunk("fmt ", Fmt(1, 1, 8000, 12)) + Chunk("data", samples)), false},
      {"no channels", Riff(Chunk("fmt ", Fmt(1, 0, 8000, 16)) + Chunk("data", samples)), false},
      {"truncated header", std::string("RIFF\x04\0\0\0WAV", 11), false},
  };
  for (const auto& c : cases) {
    CWaveData w;
    EXPECT_EQ(w.LoadMemory(c.bytes.data(), c.bytes.size()), c.ok) << c.name;
    if (c.ok) {
      // Only the data chunk's body counts as samples, whichever chunks stand before or after it.
      EXPECT_EQ(w.samples.size(), samples.size()) << c.name;
    }
  }
  CWaveData extra;
  const std::string b = Riff(Chunk("fmt ", Fmt(3, 1, 8000, 32, 2, "xy")) + Chunk("data", samples));
  ASSERT_TRUE(extra.LoadMemory(b.data(), b.size()));
  EXPECT_EQ(extra.format.size(), 20u);  // 16 + count + 2 extra bytes
  TempDir dir;
  CWaveData f;
  EXPECT_TRUE(f.LoadFile(dir.Write("a.wav", cases[1].bytes).c_str()));
  EXPECT_EQ(f.SamplesPerSecond(), 22050u);
  EXPECT_FALSE(f.LoadFile(dir.File("missing.wav").c_str()));
}

TEST(WaveData, BuiltInSoundsAre44100HzStereo8Bit) {
  for (uint16_t id : {kSoundMotion, kSoundPublish}) {
    CWaveData w;
    ASSERT_TRUE(w.LoadResource(id)) << id;
    EXPECT_EQ(w.SamplesPerSecond(), 44100u);
    EXPECT_EQ(w.Channels(), 2);
    EXPECT_EQ(w.BitsPerSample(), 8);
    // At 88200 bytes a second, 4000 bytes are about 45 ms of sound.
    EXPECT_GT(w.samples.size(), 4000u);
  }
  CWaveData w;
  // An unknown id fails, and so does a known id looked up under another resource type.
  EXPECT_FALSE(w.LoadResource(999));
  EXPECT_FALSE(w.LoadResource(kSoundMotion, "BITMAP"));
}

TEST(WavePlayer, PlaysToTheNullDeviceAndReopensOnlyForAnotherFormat) {
  CWavePlayer player;
  // ALSA's null device takes the samples and drops them, so the test needs no sound card.
  player.m_device = "null";
  auto make = [](uint32_t rate, uint16_t ch, uint16_t bits) {
    CWaveData w;
    // A fiftieth of a second of data: 22050 / 50 * 1 * 16 / 8 is 882 bytes.
    const std::string b = Riff(Chunk("fmt ", Fmt(1, ch, rate, bits)) + Chunk("data", std::string(rate / 50 * ch * bits / 8, '\0')));
    EXPECT_TRUE(w.LoadMemory(b.data(), b.size()));
    return w;
  };
  EXPECT_TRUE(player.Play(make(22050, 1, 16)));
  EXPECT_EQ(player.OpenCount(), 1);
  EXPECT_TRUE(player.Play(make(22050, 1, 16)));
  EXPECT_EQ(player.OpenCount(), 1);
  CWaveData motion;
  ASSERT_TRUE(motion.LoadResource(kSoundMotion));
  // This sound is 44100 Hz stereo 8-bit after 22050 Hz mono 16-bit, so the device has to be opened
  // a second time.
  EXPECT_TRUE(player.Play(motion));
  EXPECT_EQ(player.OpenCount(), 2);
  EXPECT_EQ(player.Rate(), 44100u);
  EXPECT_EQ(player.Bits(), 8);
}

TEST(WavePlayer, NoDeviceIsQuiet) {
  // ALSA must not print anything when the device does not exist.
  TempDir dir;
  const std::string errPath = dir.File("stderr.txt");
  // Text already buffered must go to the real stderr, or it would land in the file and fail the
  // comparison with "".
  fflush(stderr);
  const int saved = dup(2);
  const int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // Redirecting the descriptor itself also catches what a library writes, not just this test's own
  // output.
  dup2(fd, 2);
  CWavePlayer player;
  player.m_device = "hw:97,0";
  CWaveData motion;
  ASSERT_TRUE(motion.LoadResource(kSoundMotion));
  const bool played = player.Play(motion);
  // Anything still buffered has to reach the file before descriptor 2 is put back.
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(fd);
  EXPECT_FALSE(played);
  EXPECT_EQ(TempDir::Read(errPath), "");
}

TEST(SoundThread, ARequestWhilePlayingWaitsAndTheNewestWins) {
  auto owned = std::make_unique<FakePlayer>();
  // Taken before the move: the object stays at its address when the unique_ptr changes hands.
  FakePlayer* fake = owned.get();
  TempDir dir;
  const std::string rate8000 =
      dir.Write("low.wav", Riff(Chunk("fmt ", Fmt(1, 1, 8000, 16)) + Chunk("data", std::string(160, '\0'))));
  CSoundThread sounds(std::move(owned));
  {
    std::lock_guard<std::mutex> lock(fake->m);
    // Set before the first request, so that the first play is certain to be held.
    fake->hold = true;
  }
  sounds.PlayResource(kSoundMotion);
  {
    std::unique_lock<std::mutex> lock(fake->m);
    // The first sound must be in Play before more requests are made; otherwise a newer one could
    // replace it while it still waits.
    ASSERT_TRUE(fake->cv.wait_for(lock, std::chrono::seconds(5), [&] { return fake->played.size() == 1; }));
  }
  // While the first plays: two requests; only the newer one is played, after it.
  sounds.PlayResource(kSoundPublish);
  // Its 8000 Hz tells it apart from the publish sound, which has the same 44100 Hz as the motion
  // sound.
  sounds.PlayFile(rate8000.c_str());
  {
    std::lock_guard<std::mutex> lock(fake->m);
    fake->hold = false;
  }
  fake->cv.notify_all();
  // Two handled requests are expected out of three made, since the publish sound is replaced
  // before its turn. The deadline turns a hang into a failed check.
  const uint64_t end = platform::TickCount() + 5000;
  while (sounds.Handled() < 2 && platform::TickCount() < end) platform::SleepMs(2);
  // Gives a wrongly kept third request time to be played and so to show up in the count.
  platform::SleepMs(50);
  std::lock_guard<std::mutex> lock(fake->m);
  ASSERT_EQ(fake->played.size(), 2u);
  EXPECT_EQ(fake->played[0], 44100u);
  EXPECT_EQ(fake->played[1], 8000u);
  // The thread opened the device once at start for 44100 Hz, 2 channels, 16 bits.
  ASSERT_FALSE(fake->formats.empty());
  EXPECT_EQ(fake->formats[0], 44100u * 1000 + 2 * 100 + 16);
}

// Stopped, the sound thread starts again with the next request and plays it.
TEST(SoundThread, StoppedItStartsAgainWithTheNextRequest) {
  auto owned = std::make_unique<FakePlayer>();
  FakePlayer* fake = owned.get();
  CSoundThread sounds(std::move(owned));
  // `hold` stays false here, so each play returns at once. Handled is compared with the round
  // number, so it has to keep counting across stops.
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(sounds.PlayResource(kSoundPublish));
    const uint64_t end = platform::TickCount() + 5000;
    while (sounds.Handled() < round && platform::TickCount() < end) platform::SleepMs(2);
    EXPECT_EQ(sounds.Handled(), round);
    bool taken = true;
    // Asked from a thread that is not the sound thread, so the answer must be false. `taken`
    // starts as true so that it passes only if the call really changed it.
    std::thread([&] { taken = sounds.IsWorkerThread(); }).join();
    EXPECT_FALSE(taken);
    EXPECT_TRUE(sounds.Stop());
    EXPECT_FALSE(sounds.IsRunning());
  }
  std::lock_guard<std::mutex> lock(fake->m);
  EXPECT_EQ(fake->played.size(), 3u);
  EXPECT_EQ(fake->formats.size(), 3u);  // the device opened once per run
}
