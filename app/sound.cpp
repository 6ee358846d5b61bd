/*
 * Loads WAV sounds and plays them on a worker thread. A request puts an id or a path into a
 * one-place slot and sets an event; the thread empties the slot, parses the bytes into wave_ and
 * passes that to the player, which reopens the device when the format differs. The slot is shared
 * under mutex_, while startMutex_ covers starting the thread. Embedded sounds, shipped files and
 * named files go through the same Parse, whose checks the player relies on.
 */
#include "app/sound.h"

#include <cstring>
#include <mutex>
#include <string>

#include "foundation/event_log.h"
#include "foundation/path_utils.h"
#include "platform/files.h"

struct EmbeddedSound {
  int id;
  const uint8_t* data;
  size_t size;
};
// Compiled in from res/sounds by the build.
extern const EmbeddedSound kEmbeddedSounds[];
extern const size_t kEmbeddedSoundCount;

namespace {

constexpr size_t kMaxWaveFile = 64u << 20;

// WAV fields are little-endian; joining them byte by byte works at odd addresses and on either
// byte order. The cast keeps a top byte of 128 or more from being shifted into the sign bit of an
// int.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

struct Chunk {
  size_t offset = 0;  // of the chunk's data
  uint32_t size = 0;
};

// Finds a chunk among those of [begin, end); false when missing or when a chunk header
// says it is larger than what remains.
bool FindChunk(const uint8_t* d, size_t begin, size_t end, const char* id, Chunk* out, bool* broken) {
  size_t pos = begin;
  while (pos + 8 <= end) {
    const uint32_t size = Le32(d + pos + 4);
    // The subtraction cannot wrap, because the loop condition gave pos + 8 <= end; a sum of pos, 8
    // and size could wrap where size_t has 32 bits.
    if (size > end - pos - 8) {
      *broken = true;
      return false;
    }
    if (memcmp(d + pos, id, 4) == 0) {
      out->offset = pos + 8;
      out->size = size;
      return true;
    }
    // RIFF pads an odd chunk to an even length without counting the pad byte: size 5 moves pos by
    // 8 + 5 + 1 = 14, size 16 by 24.
    pos += 8 + static_cast<size_t>(size) + (size & 1);
  }
  return false;
}

}  // namespace

bool CWaveData::Parse(const uint8_t* d, size_t size) {
  if (!d || size < 12 || memcmp(d, "RIFF", 4) != 0 || memcmp(d + 8, "WAVE", 4) != 0) return false;
  const uint32_t riffSize = Le32(d + 4);
  // riffSize counts from byte 8, so a 48-byte file may claim at most 40, which puts end at 48.
  // Bytes after end are ignored.
  if (riffSize < 4 || riffSize > size - 8) return false;  // claims more than the file holds
  const size_t end = 8 + static_cast<size_t>(riffSize);
  bool broken = false;
  Chunk fmt, data;
  if (!FindChunk(d, 12, end, "fmt ", &fmt, &broken) || fmt.size < 16) return false;
  uint16_t extra = 0;
  const uint16_t tag = Le16(d + fmt.offset);
  // Plain PCM (tag 1) needs just the 16 fixed bytes, and its extra count is taken as 0. Other tags
  // must carry the count at offset 16 and hold that many bytes after it.
  if (tag != 1) {
    if (fmt.size < 18) return false;
    extra = Le16(d + fmt.offset + 16);
    if (extra > fmt.size - 18) return false;
  }
  // Searched again from the start of the RIFF chunk: "data" may come before "fmt ".
  if (!FindChunk(d, 12, end, "data", &data, &broken) || broken) return false;
  std::vector<uint8_t> f(d + fmt.offset, d + fmt.offset + 16);
  f.push_back(static_cast<uint8_t>(extra & 0xFF));
  f.push_back(static_cast<uint8_t>(extra >> 8));
  if (extra) f.insert(f.end(), d + fmt.offset + 18, d + fmt.offset + 18 + extra);
  const uint16_t channels = Le16(f.data() + 2), align = Le16(f.data() + 12), bits = Le16(f.data() + 14);
  const uint32_t rate = Le32(f.data() + 4);
  // A zero align must not get through: Play takes the sample size modulo this value.
  if (channels == 0 || align == 0 || rate == 0 || (bits != 8 && bits != 16 && bits != 24 && bits != 32)) return false;
  // The members change only after the checks, so a refused file leaves the earlier sound in place;
  // callers must go by the result.
  format = std::move(f);
  samples.assign(d + data.offset, d + data.offset + data.size);
  return true;
}

bool CWaveData::LoadMemory(const void* data, size_t size) { return Parse(static_cast<const uint8_t*>(data), size); }

bool CWaveData::LoadFile(const char* path) {
  if (!path || !*path) return false;
  std::vector<uint8_t> bytes;
  if (!platform::ReadWholeFile(path, bytes, kMaxWaveFile)) return false;
  return Parse(bytes.data(), bytes.size());
}

bool CWaveData::LoadResource(uint16_t id, const char* type) {
  if (!type || strcmp(type, "WAVE") != 0) return false;
  for (size_t i = 0; i < kEmbeddedSoundCount; ++i) {
    // A matching id settles the result: if its bytes do not parse, false is returned without
    // trying the shipped file.
    if (kEmbeddedSounds[i].id == id) return LoadMemory(kEmbeddedSounds[i].data, kEmbeddedSounds[i].size);
  }
  // A sound file shipped beside the program stands in for one not compiled in.
  std::string bytes;
  if (!LoadResourceData("sounds\\" + std::to_string(id) + ".wav", bytes)) return false;
  return LoadMemory(bytes.data(), bytes.size());
}

uint16_t CWaveData::FormatTag() const { return format.size() >= 16 ? Le16(format.data()) : 0; }
uint16_t CWaveData::Channels() const { return format.size() >= 16 ? Le16(format.data() + 2) : 0; }
uint32_t CWaveData::SamplesPerSecond() const { return format.size() >= 16 ? Le32(format.data() + 4) : 0; }
uint16_t CWaveData::BlockAlign() const { return format.size() >= 16 ? Le16(format.data() + 12) : 0; }
uint16_t CWaveData::BitsPerSample() const { return format.size() >= 16 ? Le16(format.data() + 14) : 0; }

// ---------------------------------------------------------------------------------------

bool CWavePlayer::Open(const char* device, uint32_t rate, uint16_t channels, uint16_t bits) {
  Close();
  ++opens_;
  if (std::string why; !platform::AlsaAvailable(&why)) {
    // Said once; the program goes on without sounds, as where no sound device exists.
    static std::once_flag said;
    std::call_once(said, [&] { LogMessage("Sound", "Sounds cannot be played: " + why, {}, kLogInformation); });
    return false;
  }
  // The format is recorded only after a successful open. Close has set it to zero, so after a
  // failure the next Play sees a mismatch and tries the device again.
  if (!pcm_.Open(device ? device : m_device, rate, channels, bits)) return false;
  rate_ = rate;
  channels_ = channels;
  bits_ = bits;
  return true;
}

void CWavePlayer::Close() {
  pcm_.Close();
  rate_ = 0;
  channels_ = bits_ = 0;
}

bool CWavePlayer::WriteSamples(const uint8_t* data, size_t size, const platform::Event* stop) {
  return pcm_.Play(data, size, stop);
}

bool CWavePlayer::Play(const CWaveData& data, const platform::Event* stop) {
  if (data.FormatTag() != 1) return false;  // PCM only
  if (data.SamplesPerSecond() != rate_ || data.Channels() != channels_ || data.BitsPerSample() != bits_) {
    if (!Open(nullptr, data.SamplesPerSecond(), data.Channels(), data.BitsPerSample())) return false;
  }
  if (data.samples.empty()) return false;
  // Only whole blocks are written: 10 bytes with a block align of 4 give 8, and the last 2 are
  // dropped.
  const size_t whole = data.samples.size() - data.samples.size() % data.BlockAlign();
  return WriteSamples(data.samples.data(), whole, stop);
}

// ---------------------------------------------------------------------------------------

CSoundThread::CSoundThread(std::unique_ptr<CWavePlayer> player)
    : player_(player ? std::move(player) : std::make_unique<CWavePlayer>()) {
  stepWaitMs_ = 0;
}

// The thread runs this class's overrides and uses its members, so it has to stop before they are
// destroyed; the base destructor would be too late.
CSoundThread::~CSoundThread() { Stop(); }

bool CSoundThread::Request(uint16_t id, const char* path) {
  {
    // The slot and its event change under one lock, so DoThread cannot take the old request and
    // then clear the event of the new one. Paths are cut to 1023 bytes.
    std::lock_guard<std::mutex> lock(mutex_);
    id_ = id;
    path_ = path ? std::string(path, strnlen(path, 1023)) : std::string();
    playEvent_.Set();
  }
  // The request is stored before the start, so a new thread finds it waiting. Without startMutex_
  // two callers could both see no running thread and both start one. The true returned says
  // nothing about whether the sound will play.
  std::lock_guard<std::mutex> lock(startMutex_);
  if (!IsRunning()) StartThread(nullptr, false);
  return true;
}

bool CSoundThread::PlayResource(uint16_t id) { return Request(id, nullptr); }
bool CSoundThread::PlayFile(const char* path) { return Request(0, path); }

bool CSoundThread::InitThread(void*) {
  player_->Open(nullptr, 44100, 2, 16);  // may fail: no device is normal
  return true;
}

bool CSoundThread::DoThread(void*) {
  const int which = platform::WaitAny({&StopEvent(), &playEvent_}, platform::kInfinite);
  if (which != 1) return false;
  uint16_t id;
  std::string path;
  {
    // Taken and cleared in one step: a request that comes during the load or the play
    // stays pending and is played next.
    std::lock_guard<std::mutex> lock(mutex_);
    id = id_;
    path.swap(path_);
    playEvent_.Reset();
  }
  // Id 0 marks a file request, so PlayResource(0) ends in LoadFile with an empty path, which
  // refuses it.
  const bool loaded = id != 0 ? wave_.LoadResource(id, "WAVE") : wave_.LoadFile(path.c_str());
  if (loaded) player_->Play(wave_, &StopEvent());
  ++handled_;
  return true;
}

bool CSoundThread::EndThread(void*) {
  player_->Close();
  return true;
}
