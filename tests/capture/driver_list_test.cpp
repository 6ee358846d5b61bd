#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "capture/driver_info_list.h"
#include "capture/frame_processing.h"
#include "capture/video_settling.h"
#include "fake_devices.h"
#include "foundation/event_log.h"
#include "foundation/key_tree.h"
#include "imaging/gdi_functions.h"
#include "imaging/image_fx.h"
#include "imaging/offscreen_canvas.h"
#include "platform/ticks.h"
#include "support/popup_counter.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

size_t CountDriverLog(const char* message) {
  size_t n = 0;
  for (const auto& e : GetMsgList().Entries()) {
    if (e.message == message) ++n;
  }
  return n;
}


// Devices: 0 hangs, 1 refuses to open, 2 is a plain fake, 3 the test pattern.
class DriverList : public ::testing::Test {
 protected:
  std::shared_ptr<FakeCatalog> catalog = std::make_shared<FakeCatalog>();
  std::shared_ptr<FakeBehaviour> hung = std::make_shared<FakeBehaviour>();
  std::shared_ptr<FakeBehaviour> refusing = std::make_shared<FakeBehaviour>();
  std::shared_ptr<FakeBehaviour> plain = std::make_shared<FakeBehaviour>();
  std::unique_ptr<ScopedCatalog> scope;
  CKeyTree video;
  RecordingSink sink;
  static constexpr uint32_t kHung = 0, kRefusing = 1, kPlain = 2, kPattern = 3;

  void SetUp() override {
    hung->hang = true;
    refusing->failOpen = true;
    catalog->devices = {hung, refusing, plain};
    scope = std::make_unique<ScopedCatalog>(catalog);
    LogMessage("test", "start of a test");  // so that no entry counts as a repeat of the last test's
    GetMsgList().RemoveAll();
    SetVideoSettling(false);
  }
};

TEST_F(DriverList, TestPatternEndToEnd) {
  CDriverInfoList list(&video, &sink);
  EXPECT_EQ(list.GetFrameRate(kPattern), 30u);  // no record yet
  DRIVERINFO* d = list.GetDriver(kPattern);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(list.GetDriver(kPattern), d);  // the same record, no other made
  EXPECT_EQ(list.Count(), 1u);
  ASSERT_TRUE(d->grabThread->IsConnected());
  EXPECT_EQ(d->grabThread->WindowName(), "Live Video 3");
  {
    CMutexGuard frame(d->frameLock);
    ASSERT_TRUE(frame);
    EXPECT_EQ(d->frameCanvas->Width(), 640);
    EXPECT_EQ(d->frameCanvas->Height(), 480);
  }
  ASSERT_GT(sink.Count(kPattern), 0u);  // the connect waited for a first frame

  // Paced at 20 a second: the frames keep coming, and 21 of them take no less than 0.8 s
  // (grabs begin 50 ms apart, and all but the first of them after the count was read), so
  // no more than 25 a second. A busy machine only makes them slower; the rate a machine
  // reaches is measured by the capture benchmarks.
  d->inUse = 1;
  d->FrameRate = 20;
  list.ApplyFrameRate(-1);
  EXPECT_EQ(d->grabThread->GetFrameRate(), 20u);
  const uint64_t start = platform::TickCount();
  const uint32_t before = sink.Count(kPattern);
  ASSERT_TRUE(WaitUntil([&] { return sink.Count(kPattern) >= before + 21; })) << "the frames stopped";
  EXPECT_GE(platform::TickCount() - start, 800u) << "faster than 20 a second";

  // The frames move: two frames apart in time differ.
  std::vector<uint8_t> first;
  {
    CMutexGuard frame(d->frameLock);
    first.assign(d->frameCanvas->Bits(), d->frameCanvas->Bits() + d->frameCanvas->SizeBytes());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  {
    CMutexGuard frame(d->frameLock);
    EXPECT_NE(0, std::memcmp(first.data(), d->frameCanvas->Bits(), first.size()));
  }

  // Idle: no frames without a request, one on RequestFrame.
  d->inUse = 0;
  list.ApplyFrameRate(-1);
  EXPECT_EQ(d->grabThread->GetFrameRate(), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  const uint32_t idle = sink.Count(kPattern);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(sink.Count(kPattern), idle);
  d->grabThread->RequestFrame();
  EXPECT_TRUE(d->grabThread->WaitFrame(60000));
  EXPECT_EQ(sink.Count(kPattern), idle + 1);

  // Every frame came from the grab thread, never from the caller's.
  for (const auto& id : sink.Threads()) EXPECT_NE(id, std::this_thread::get_id());

  // Disconnect: clearing the list stops the thread; no frame arrives afterwards.
  list.Clear();
  const uint32_t after = sink.Count(kPattern);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(sink.Count(kPattern), after);
}

// A hung device and one that cannot be opened are logged and handled, and the test
// pattern keeps delivering frames all the while.
// The main window looks a driver's record up in the list as each frame arrives. A clear of
// the list that waits for a grab thread must not hold the list's lock meanwhile, or a frame
// arriving then waits out the lock's time-out instead of seeing the stop.
TEST_F(DriverList, AClearWhileAFrameLooksUpItsRecordStopsTheGrabThreadAtOnce) {
  CDriverInfoList list(&video, &sink);
  list.SetLockTimeoutMs(60000);  // longer than any stop waits
  platform::Event arrived;
  std::atomic<bool> armed{false};
  // Set before the device's thread starts, which may deliver a frame at once.
  sink.hook = [&](uint32_t index) {
    if (!armed.exchange(false)) return;
    arrived.Set();
    // Until the clear has begun: it holds the lock, or has taken the record out.
    for (;;) {
      CMutexGuard look(list.Mutex(), 0);
      if (!look || list.FirstItem() == nullptr) break;
      look.Release();
      std::this_thread::yield();
    }
    list.FindDriver(index);
  };
  DRIVERINFO* d = list.GetDriver(kPlain);
  ASSERT_NE(d, nullptr);
  armed = true;
  d->inUse = 1;
  list.ApplyFrameRate(-1);
  ASSERT_TRUE(arrived.Wait(10000));
  list.Clear();
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(CountDriverLog("A thread did not stop in time and was abandoned"), 0u);
}

TEST_F(DriverList, BadDevicesDoNotDisturbOthers) {
  CDriverInfoList list(&video, &sink);
  DRIVERINFO* pattern = list.GetDriver(kPattern);
  ASSERT_NE(pattern, nullptr);
  pattern->inUse = 1;
  list.SetFrameRate(kPattern, 25);
  const uint32_t before = sink.Count(kPattern);

  DRIVERINFO* refused = list.GetDriver(kRefusing);
  ASSERT_NE(refused, nullptr);  // the record stays, disconnected
  EXPECT_FALSE(refused->grabThread->IsConnected());
  EXPECT_EQ(CountDriverLog("Unable to connect capture device: refused; it is tried again every 5 s"), 1u);
  EXPECT_EQ(list.GetDriver(kRefusing), refused);
  EXPECT_EQ(refusing->openAttempts.load(), 1u);  // no retry within the back-off

  hung->hangMs = 2300;
  DRIVERINFO* stuck = list.GetDriver(kHung);  // waits at most for one grab
  ASSERT_NE(stuck, nullptr);
  EXPECT_TRUE(stuck->grabThread->IsConnected());
  EXPECT_TRUE(WaitUntil([&] { return CountDriverLog("Capture Driver Timeout : Restarting") >= 1; }));
  EXPECT_GE(hung->opens.load(), 2u);
  // The pattern went on through the hang, over two seconds at 25 a second. Only that it went on
  // is checked: how many frames a loaded machine manages is not this test's matter.
  EXPECT_GE(sink.Count(kPattern) - before, 10u);
  EXPECT_EQ(sink.Count(kHung), 0u);
  // Clearing the list ends the hung grab instead of waiting for it.
  ASSERT_TRUE(WaitUntil([&] { return hung->hanging.load() > 0; }));
  const uint32_t cancelled = hung->cancelledHangs.load();
  list.Clear();
  EXPECT_EQ(hung->cancelledHangs.load(), cancelled + 1);
}

std::vector<MSGRECORD> EntriesTitled(const std::string& title) {
  std::vector<MSGRECORD> out;
  for (const auto& e : GetMsgList().Entries()) {
    if (e.title == title) out.push_back(e);
  }
  return out;
}

// A device that stays away is retried every 5 s for as long as the program runs: its
// first failure is logged under its name and raises the window, the rest are one line an
// hour and one when it is back.
TEST_F(DriverList, ADeviceThatStaysAwayIsLoggedOnceAndThenSummedUpHourly) {
  const struct {
    uint32_t index;
    const char* title;
    const char* reason;
  } cases[] = {{7, "Capture device 7", "no capture device 7"},
               {kRefusing, "Capture device 1 \"Fake 1\"", "refused"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    GetMsgList().RemoveAll();
    PopupCounter view;
    std::atomic<uint64_t> now{1000};
    CDriverInfoList list(&video, &sink);
    list.SetClock([&] { return now.load(); });
    DRIVERINFO* d = list.GetDriver(c.index);
    ASSERT_NE(d, nullptr);
    int tries = 1;  // the one GetDriver made
    const auto retry = [&](uint64_t every, int times) {
      for (int i = 0; i < times; ++i, ++tries) {
        now += every;
        EXPECT_FALSE(list.Connect(d));
      }
    };
    retry(CDriverInfoList::kConnectRetryMs, 721);  // an hour, and the try that writes its sum
    retry(2 * CDriverInfoList::kConnectRetryMs, 360);  // another hour, tried half as often
    const auto lines = EntriesTitled(c.title);
    ASSERT_EQ(lines.size(), 3u) << "the first failure and two hourly sums";
    EXPECT_EQ(lines[0].message, std::string("Unable to connect capture device: ") + c.reason +
                                    "; it is tried again every 5 s");
    EXPECT_EQ(lines[0].flags & 0xF0, kLogError);
    EXPECT_EQ(lines[1].message, "Unable to connect capture device: 720 more failed tries in the last 60 minutes");
    EXPECT_EQ(lines[2].message, "Unable to connect capture device: 360 more failed tries in the last 60 minutes");
    EXPECT_EQ(GetMsgList().Count(), 3u) << "nothing else was logged";
    EXPECT_EQ(view.popups.load(), 1);
    if (c.index == kRefusing) {
      refusing->failOpen = false;
      now += CDriverInfoList::kConnectRetryMs;
      EXPECT_TRUE(list.Connect(d));
      const auto back = EntriesTitled(c.title);
      ASSERT_EQ(back.size(), 4u);
      EXPECT_EQ(back[3].message, "Connected again after " + std::to_string(tries) + " failed tries");
      // Away again later: a new outage is told, and raises the window, once more.
      refusing->failOpen = true;
      d->grabThread->Disconnect();
      now += CDriverInfoList::kConnectRetryMs;
      EXPECT_FALSE(list.Connect(d));
      EXPECT_EQ(EntriesTitled(c.title).size(), 5u);
      EXPECT_EQ(view.popups.load(), 2);
    }
  }
}

TEST_F(DriverList, FrameRatesAndMissingSettings) {
  CDriverInfoList list(&video, &sink);
  DRIVERINFO* a = list.GetDriver(kPlain);
  DRIVERINFO* b = list.GetDriver(kPattern);
  ASSERT_TRUE(a && b);
  // No "Driver %lu" key: rate 30, weight 0, thresholds 500, detection off.
  EXPECT_EQ(a->FrameRate.load(), 30u);
  EXPECT_EQ(a->FrameAvgWeight.load(), 0u);
  EXPECT_EQ(a->motion.thMotion, 500);
  EXPECT_EQ(a->motion.thBright, 500);
  EXPECT_EQ(a->motion.enabled, 0u);
  EXPECT_FALSE(list.LoadSettings(a));

  a->inUse = 1;
  a->FrameRate = 12;
  b->inUse = 0;
  list.ApplyFrameRate(-1);
  EXPECT_EQ(a->grabThread->GetFrameRate(), 12u);
  EXPECT_EQ(b->grabThread->GetFrameRate(), 0u);
  list.ApplyFrameRate(5);
  EXPECT_EQ(a->grabThread->GetFrameRate(), 5u);
  EXPECT_EQ(list.GetFrameRate(kPlain), 12u);
  EXPECT_FALSE(list.SetFrameRate(9, 10));
  EXPECT_TRUE(list.SetFrameRate(kPlain, 7));
  EXPECT_EQ(a->grabThread->GetFrameRate(), 7u);
}

TEST_F(DriverList, VideoCfgRoundTrip) {
  TempDir dir;
  const std::string file = dir.File("Video.cfg");
  const std::string sound = "C:\\Sounds\\Klänge\\alarm.wav";
  {
    CKeyTree tree;
    CDriverInfoList list(&tree, nullptr);
    DRIVERINFO* d = list.GetDriver(kPlain);
    ASSERT_NE(d, nullptr);
    d->motion.thMotion = 321;
    d->motion.thBright = 1000;
    d->motion.scanType = 1;
    d->motion.enabled = 1;
    d->FrameAvgWeight = 75;
    d->FrameRate = 15;
    d->Flags1 = kDriverMotionMap | kDriverFrameAveraging;
    d->MotionSound = sound;
    d->effects->Functions().AddFunction(5, GetEffectParams(5));  // Negative
    d->effects->Functions().AddFunction(4, GetEffectParams(4));  // Rotate
    d->effects->Functions().SetParam(d->effects->Functions().LastItem(), 0, 90.5);
    list.SaveAll();
    const std::string text = tree.RenderRegText();
    // The values in their order.
    const char* order[] = {"\"THMotion\"", "\"THBright\"", "\"ScanType\"", "\"EnableMotionDetection\"",
                           "\"FrameAvgWeight\"", "\"FrameRate\"", "\"Flags1\"", "\"MotionSound\"", "\"ImageFx\""};
    size_t at = text.find("[Driver 2]");
    ASSERT_NE(at, std::string::npos) << text;
    for (const char* name : order) {
      const size_t next = text.find(name, at);
      ASSERT_NE(next, std::string::npos) << name;
      at = next;
    }
    EXPECT_NE(text.find("\"THMotion\"=dword:00000141"), std::string::npos) << text;
    EXPECT_EQ(text.find("FrameWidth"), std::string::npos);  // no size chosen
    ASSERT_TRUE(tree.SaveRegFile(file.c_str()));
  }
  CKeyTree tree;
  ASSERT_TRUE(tree.LoadRegFile(file.c_str()));
  CDriverInfoList list(&tree, nullptr);
  DRIVERINFO* d = list.GetDriver(kPlain);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->motion.thMotion, 321);
  EXPECT_EQ(d->motion.thBright, 1000);
  EXPECT_EQ(d->motion.scanType, 1u);
  EXPECT_EQ(d->motion.enabled, 1u);
  EXPECT_EQ(d->motion.cellStep, 10u);
  EXPECT_EQ(d->FrameAvgWeight.load(), 75u);
  EXPECT_EQ(d->FrameRate.load(), 15u);
  EXPECT_EQ(d->Flags1.load(), kDriverMotionMap | kDriverFrameAveraging);
  EXPECT_EQ(d->MotionSound, sound);
  ASSERT_EQ(d->effects->Functions().Count(), 2u);
  EXPECT_EQ(d->effects->Functions().FirstItem()->effect, 5);
  EXPECT_FLOAT_EQ(d->effects->Functions().GetParam(d->effects->Functions().LastItem(), 0), 90.5f);

  // Defaults for values that are missing from a key that exists.
  CKeyTree sparse;
  sparse.GetOrAddKey("Driver 2")->SetDword("FrameRate", 8);
  CDriverInfoList other(&sparse, nullptr);
  DRIVERINFO* s = other.GetDriver(kPlain);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->FrameRate.load(), 8u);
  EXPECT_EQ(s->FrameAvgWeight.load(), 50u);
  EXPECT_EQ(s->motion.thMotion, 500);
  EXPECT_TRUE(s->MotionSound.empty());
  EXPECT_EQ(s->effects->Functions().Count(), 0u);
}

// A chosen frame size is asked of the device at connect and kept in the driver's key.
TEST_F(DriverList, FrameSizeIsAppliedAndStored) {
  CKeyTree tree;
  tree.GetOrAddKey("Driver 3")->SetDword("FrameWidth", 320);
  tree.GetOrAddKey("Driver 3")->SetDword("FrameHeight", 240);
  CDriverInfoList list(&tree, nullptr);
  DRIVERINFO* d = list.GetDriver(kPattern);
  ASSERT_NE(d, nullptr);
  CMutexGuard frame(d->frameLock);
  EXPECT_EQ(d->frameCanvas->Width(), 320);
  EXPECT_EQ(d->frameCanvas->Height(), 240);
  frame.Release();
  ASSERT_TRUE(list.SaveSettings(d));
  EXPECT_NE(tree.RenderRegText().find("\"FrameWidth\"=dword:00000140"), std::string::npos);
}

// The per-frame work on a record: averaging, motion and its sound, the map.
TEST_F(DriverList, PerFrameWork) {
  TempDir dir;
  DRIVERINFO d;
  d.frameCanvas = std::make_unique<COffscreenCanvas>();
  d.averageCanvas = std::make_unique<COffscreenCanvas>();
  MotionInit(&d.motion);
  DRIVERFRAMERESULT r;
  EXPECT_FALSE(ProcessDriverFrame(&d, &r));  // no frame yet
  ASSERT_TRUE(d.frameCanvas->Create(nullptr, 0, 0, 40, 30));
  RECT all = d.frameCanvas->GetRect();

  // Averaging: the first frame is copied, the next blended at the weight.
  d.Flags1 = kDriverFrameAveraging;
  d.FrameAvgWeight = 50;
  FillSolid(d.frameCanvas.get(), &all, RGB(200, 200, 200));
  ASSERT_TRUE(ProcessDriverFrame(&d, &r));
  EXPECT_EQ(d.averageCanvas->GetPixel(3, 3), RGB(200, 200, 200));
  FillSolid(d.frameCanvas.get(), &all, RGB(0, 0, 0));
  ASSERT_TRUE(ProcessDriverFrame(&d, &r));
  EXPECT_EQ(d.averageCanvas->GetPixel(3, 3), RGB(100, 100, 100));
  EXPECT_EQ(DriverPicture(d), d.averageCanvas.get());

  // Weight 0 counts as 1 and is stored back; a new frame size starts a new average.
  d.FrameAvgWeight = 0;
  ASSERT_TRUE(ProcessDriverFrame(&d, &r));
  EXPECT_EQ(d.FrameAvgWeight.load(), 1u);
  ASSERT_TRUE(d.frameCanvas->Create(nullptr, 0, 0, 20, 10));
  all = d.frameCanvas->GetRect();
  FillSolid(d.frameCanvas.get(), &all, RGB(9, 9, 9));
  ASSERT_TRUE(ProcessDriverFrame(&d, &r));
  EXPECT_EQ(d.averageCanvas->Width(), 20);
  EXPECT_EQ(d.averageCanvas->GetPixel(1, 1), RGB(9, 9, 9));

  // Averaging off: the average goes, consumers take the frame.
  d.Flags1 = 0;
  ASSERT_TRUE(ProcessDriverFrame(&d, &r));
  EXPECT_FALSE(d.averageCanvas->IsCreated());
  EXPECT_EQ(DriverPicture(d), d.frameCanvas.get());

  // The driver's effects run on the frame itself.
  d.effects = std::make_unique<CImageFx>();
  d.effects->Functions().AddFunction(5, GetEffectParams(5));  // Negative
  FillSolid(d.frameCanvas.get(), &all, RGB(10, 20, 30));
  ASSERT_TRUE(ProcessDriverFrame(&d, &r));
  EXPECT_EQ(d.frameCanvas->GetPixel(2, 2), RGB(245, 235, 225));
  d.effects->Functions().Clear();

  // Motion with the sound bit: the built-in sound when the file is missing, else the file.
  const std::string wave = dir.Write("bell.wav", "RIFF");
  struct Case {
    std::string sound;
    std::string expected;
  };
  for (const Case& c : {Case{"", ""}, Case{dir.File("missing.wav"), ""}, Case{wave, wave}}) {
    SCOPED_TRACE(c.sound);
    MotionInit(&d.motion);
    d.motion.enabled = 1;
    d.Flags1 = kDriverMotionSound | kDriverMotionMap;
    d.MotionSound = c.sound;
    bool seen = false;
    for (int pass = 0; pass < 14 && !seen; ++pass) {
      RECT left{0, 0, 10, 10}, right{10, 0, 20, 10};
      FillSolid(d.frameCanvas.get(), &left, pass % 2 ? 0 : RGB(255, 255, 255));
      FillSolid(d.frameCanvas.get(), &right, pass % 2 ? RGB(255, 255, 255) : 0);
      ASSERT_TRUE(ProcessDriverFrame(&d, &r));
      seen = r.motion;
    }
    ASSERT_TRUE(seen);
    EXPECT_TRUE(r.playSound);
    EXPECT_EQ(r.soundFile, c.expected);
  }
  MotionFree(&d.motion);
}

// The blend of a frame into its average, every byte against the formula, at widths that
// end inside and between the vector steps, and at the weights' ends.
TEST_F(DriverList, FrameAveragingMatchesTheFormulaAtEveryWidth) {
  for (int width : {1, 5, 11, 16, 37, 643}) {
    for (uint32_t weight : {1u, 37u, 99u}) {
      SCOPED_TRACE(::testing::Message() << width << " x 3 at " << weight);
      DRIVERINFO d;
      d.frameCanvas = std::make_unique<COffscreenCanvas>();
      d.averageCanvas = std::make_unique<COffscreenCanvas>();
      ASSERT_TRUE(d.frameCanvas->Create(nullptr, 0, 0, width, 3));
      d.Flags1 = kDriverFrameAveraging;
      d.FrameAvgWeight = weight;
      uint32_t seed = 7u + static_cast<uint32_t>(width);
      auto fill = [&] {
        for (int y = 0; y < 3; ++y)
          for (int x = 0; x < width * 3; ++x) d.frameCanvas->Row(y)[x] = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
      };
      fill();
      ASSERT_TRUE(ProcessDriverFrame(&d, nullptr));  // the first frame is copied
      std::vector<uint8_t> expected;
      const unsigned b = (((10000 - 100 * weight) * 255u / 10000u) & 0xFFu) + 1u;
      fill();
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < width * 3; ++x)
          expected.push_back(static_cast<uint8_t>((d.frameCanvas->Row(y)[x] * (256 - b) + d.averageCanvas->Row(y)[x] * b) >> 8));
      ASSERT_TRUE(ProcessDriverFrame(&d, nullptr));
      std::vector<uint8_t> got;
      for (int y = 0; y < 3; ++y) got.insert(got.end(), d.averageCanvas->Row(y), d.averageCanvas->Row(y) + width * 3);
      EXPECT_EQ(got, expected);
    }
  }
}

}  // namespace
