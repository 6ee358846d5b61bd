#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "capture/capture_thread.h"
#include "capture/test_pattern_driver.h"
#include "capture/video_settling.h"
#include "fake_devices.h"
#include "foundation/event_log.h"
#include "imaging/offscreen_canvas.h"
#include "platform/ticks.h"
#include "support/wait_until.h"

namespace {

size_t CountLog(const char* message) {
  size_t n = 0;
  for (const auto& e : GetMsgList().Entries()) {
    if (e.message == message && e.title == "Capture Driver Error" && (e.flags & 0xF0) == kLogError) ++n;
  }
  return n;
}

// A grab thread whose pacing and watchdog read a clock the test moves.
class ClockedThread final : public CCaptureThread {
 public:
  std::atomic<uint64_t> now{100000};
  ~ClockedThread() override { Stop(); }

 protected:
  uint64_t Ticks() const override { return now.load(); }
};


class GrabThread : public ::testing::Test {
 protected:
  std::shared_ptr<FakeCatalog> catalog = std::make_shared<FakeCatalog>();
  std::shared_ptr<FakeBehaviour> dev = std::make_shared<FakeBehaviour>();
  std::unique_ptr<ScopedCatalog> scope;
  void SetUp() override {
    catalog->devices.push_back(dev);
    scope = std::make_unique<ScopedCatalog>(catalog);
    LogMessage("test", "start of a test");  // so that no entry counts as a repeat of the last test's
    GetMsgList().RemoveAll();
    SetVideoSettling(false);
  }
  void TearDown() override { SetVideoSettling(false); }
  void Bind(CCaptureThread& t) {
    ASSERT_TRUE(t.Create("Live Video 0"));
    ASSERT_TRUE(t.Connect(0));
    ASSERT_TRUE(t.InstallCallbacks());
  }
};

// A cycle that takes exactly 2000 ms is no time-out, 2001 ms is; settling suppresses it.
TEST_F(GrabThread, WatchdogBoundaryAndSettling) {
  ClockedThread t;
  Bind(t);
  std::atomic<uint32_t> grabCost{0};
  dev->onGrab = [&] { t.now += grabCost.load(); };
  t.SetFrameRate(0);
  struct Case {
    const char* name;
    uint32_t cost;
    bool settling;
    size_t entries;
    uint32_t opens;
  };
  const Case cases[] = {{"2000 ms", 2000, false, 0, 1},
                        {"5000 ms while settling", 5000, true, 0, 1},
                        {"2001 ms", 2001, false, 1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    grabCost = c.cost;
    SetVideoSettling(c.settling);
    t.RequestFrame();
    ASSERT_TRUE(t.WaitFrame(60000));
    EXPECT_EQ(CountLog("Capture Driver Timeout : Restarting"), c.entries);
    EXPECT_EQ(dev->opens.load(), c.opens);
    EXPECT_TRUE(t.IsConnected());
  }
}

TEST_F(GrabThread, RateIsClampedAndIdleGrabsOnlyOnRequest) {
  CCaptureThread t;
  Bind(t);
  t.SetFrameRate(90);
  ASSERT_TRUE(WaitUntil([&] { return dev->grabs.load() >= 2; }));
  EXPECT_EQ(t.GetFrameRate(), 60u);
  EXPECT_EQ(dev->lastRate.load(), 60u);  // the driver hears the clamped rate

  t.SetFrameRate(0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const uint32_t before = dev->grabs.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(dev->grabs.load(), before);
  t.RequestFrame();
  EXPECT_TRUE(t.WaitFrame(60000));
  EXPECT_EQ(dev->grabs.load(), before + 1);
  EXPECT_EQ(t.FrameCount() > 0, true);
}

TEST_F(GrabThread, FailingDriverIsRestartedAndTheCycleCompletes) {
  CCaptureThread t;
  Bind(t);
  t.SetFrameRate(0);
  dev->errorsLeft = 1;
  t.RequestFrame();
  ASSERT_TRUE(t.WaitFrame(60000));
  EXPECT_EQ(CountLog("Capture Driver Crashed : Restarting"), 1u);
  EXPECT_EQ(dev->opens.load(), 2u);

  // A driver that throws is treated the same way and never takes the thread down.
  dev->throwsLeft = 1;
  t.RequestFrame();
  ASSERT_TRUE(t.WaitFrame(60000));
  EXPECT_EQ(dev->opens.load(), 3u);
  t.RequestFrame();
  ASSERT_TRUE(t.WaitFrame(60000));
  EXPECT_TRUE(t.IsConnected());
}

// A device that vanishes fails its reopen; the thread tries again while it paces it.
TEST_F(GrabThread, VanishedDeviceComesBack) {
  ClockedThread t;
  Bind(t);
  dev->errorsLeft = 1;
  dev->failOpen = true;
  t.SetFrameRate(50);
  ASSERT_TRUE(WaitUntil([&] { return dev->openAttempts.load() >= 2; }));
  ASSERT_TRUE(WaitUntil([&] { return !t.IsConnected(); }));
  EXPECT_EQ(CountLog("Capture Driver Crashed : Restarting"), 1u);
  dev->failOpen = false;
  t.now += 6000;
  ASSERT_TRUE(WaitUntil([&] { return t.IsConnected(); }));
  const uint32_t grabs = dev->grabs.load();
  EXPECT_TRUE(WaitUntil([&] { return dev->grabs.load() > grabs + 2; }));
}

// A device that never delivers is restarted by the watchdog, and stopping its thread
// does not wait for the hung grab.
TEST_F(GrabThread, HungDeviceIsRestartedAndStopsPromptly) {
  CCaptureThread t;
  Bind(t);
  dev->hang = true;
  dev->hangMs = 2200;
  t.SetFrameRate(0);
  t.RequestFrame();
  ASSERT_TRUE(t.WaitFrame(60000));
  EXPECT_EQ(CountLog("Capture Driver Timeout : Restarting"), 1u);
  EXPECT_EQ(dev->opens.load(), 2u);
  t.RequestFrame();
  ASSERT_TRUE(WaitUntil([&] { return dev->hanging.load() > 0; }));
  const uint32_t cancelled = dev->cancelledHangs.load();
  t.Stop();
  EXPECT_EQ(dev->cancelledHangs.load(), cancelled + 1) << "the stop waited for the hung grab instead of ending it";
}

// A frame that arrives while its canvas is locked elsewhere is counted and completes the
// grab, but is neither drawn nor announced.
TEST_F(GrabThread, BusyCanvasSkipsDrawingButCounts) {
  COffscreenCanvas canvas;
  ASSERT_TRUE(canvas.Create(nullptr, 0, 0, 64, 48));
  CMutexLock lock;
  RecordingSink sink;
  CCaptureThread t;
  ASSERT_TRUE(t.Create("Live Video 0"));
  ASSERT_TRUE(t.Connect(0));
  ASSERT_TRUE(t.SetFrameTarget(&canvas, &lock, &sink, WM_CAPTURE_FRAME));
  ASSERT_TRUE(t.InstallCallbacks());
  t.SetFrameRate(0);
  t.RequestFrame();
  ASSERT_TRUE(t.WaitFrame(60000));
  EXPECT_EQ(sink.Count(0), 1u);
  EXPECT_EQ(sink.lastMessage, WM_CAPTURE_FRAME);
  EXPECT_EQ(canvas.Pixel(0, 0)[0], 10);  // first fake frame is all 10
  ASSERT_NE(sink.Threads()[0], std::this_thread::get_id());

  ASSERT_TRUE(lock.Lock());
  t.RequestFrame();
  ASSERT_TRUE(t.WaitFrame(60000));
  lock.Unlock();
  EXPECT_EQ(t.FrameCount(), 2u);
  EXPECT_EQ(sink.Count(0), 1u);
  EXPECT_EQ(canvas.Pixel(0, 0)[0], 10);
  t.Stop();
  t.SetFrameTarget(nullptr, nullptr, nullptr, 0);
}

// A device that writes frame n (all bytes Shade(n)) in two halves and calls `between`
// once the top half is written, so a test can look at the canvas mid-grab.
struct StagedFrames {
  uint32_t width = 64;
  uint32_t height = 48;
  std::atomic<uint32_t> grabs{0};
  std::atomic<uint32_t> noted{0};           // grabs into bytes that came back with a note
  std::atomic<uint32_t> brokenPromises{0};  // bytes that did not hold what their note said
  std::function<void(uint32_t)> between;
  static uint8_t Shade(uint32_t n) { return static_cast<uint8_t>(1 + n * 37 % 250); }
};

class StagedDriver final : public ICaptureDriver {
 public:
  explicit StagedDriver(StagedFrames& f) : f_(f) {}
  bool Open(std::string*) override { return open_ = true; }
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  bool GetFrameSize(uint32_t& w, uint32_t& h) override {
    w = f_.width;
    h = f_.height;
    return true;
  }
  bool SetFrameSize(uint32_t, uint32_t) override { return false; }
  std::vector<std::pair<uint32_t, uint32_t>> FrameSizes() override { return {}; }
  std::vector<CAPTURECONTROL> Controls() override { return {}; }
  bool SetControl(uint32_t, int32_t) override { return false; }
  void SetFrameRate(uint32_t) override {}
  GrabStatus Grab(CaptureImage& out, const platform::Event&, uint32_t, std::string*) override {
    const uint32_t n = ++f_.grabs;
    out.Resize(f_.width, f_.height);
    // A note the bytes come back with promises they still hold that grab's picture.
    if (out.note != 0) {
      ++f_.noted;
      for (uint32_t y = 0; y < out.height; ++y)
        for (uint32_t x = 0; x < out.width * 3; ++x)
          if (out.Row(y)[x] != StagedFrames::Shade(static_cast<uint32_t>(out.note))) ++f_.brokenPromises;
    }
    out.note = n;
    const uint8_t v = StagedFrames::Shade(n);
    for (uint32_t y = 0; y < out.height; ++y) {
      if (y == out.height / 2 && f_.between) f_.between(n);
      std::memset(out.Row(y), v, static_cast<size_t>(out.width) * 3);
    }
    return GrabStatus::kFrame;
  }

 private:
  StagedFrames& f_;
  bool open_ = false;
};

// The shade every pixel of the canvas has, or -1 when they differ (a torn picture).
int UniformShade(const COffscreenCanvas& c) {
  const int v = c.Row(0)[0];
  for (int y = 0; y < c.Height(); ++y) {
    const uint8_t* row = c.Row(y);
    for (int x = 0; x < c.Width() * 3; ++x)
      if (row[x] != v) return -1;
  }
  return v;
}

class LiveCanvas : public GrabThread {
 protected:
  StagedFrames frames;
  COffscreenCanvas canvas;
  CMutexLock lock;
  RecordingSink sink;
  CCaptureWindow w;
  void Start(int canvasWidth, int canvasHeight) {
    catalog->extra = [this](uint32_t i) -> std::unique_ptr<ICaptureDriver> {
      return i == 0 ? std::make_unique<StagedDriver>(frames) : nullptr;
    };
    ASSERT_TRUE(canvas.Create(nullptr, 0, 0, canvasWidth, canvasHeight));
    ASSERT_TRUE(w.EnumDrivers());
    ASSERT_TRUE(w.Create("Live Video 0"));
    ASSERT_TRUE(w.Connect(0));
    ASSERT_TRUE(w.SetFrameTarget(&canvas, &lock, &sink, WM_CAPTURE_FRAME));
    ASSERT_TRUE(w.InstallCallbacks());
  }
  void TearDown() override {
    w.SetFrameTarget(nullptr, nullptr, nullptr, 0);
    GrabThread::TearDown();
  }
};

// Every frame shows whole in the canvas, already when the sink is told, whether the frame
// has the canvas's size (rows with and without padding) or is stretched to it; a frame
// skipped for a busy canvas leaves the last one shown, and the next one still arrives.
TEST_F(LiveCanvas, EveryFrameReachesTheCanvasWhole) {
  struct Case {
    uint32_t frameWidth, frameHeight;
    int canvasWidth, canvasHeight;
  };
  for (const Case& c : {Case{64, 48, 64, 48}, Case{65, 31, 65, 31}, Case{64, 48, 32, 24}, Case{30, 20, 61, 41}}) {
    SCOPED_TRACE(testing::Message() << c.frameWidth << "x" << c.frameHeight << " into " << c.canvasWidth << "x"
                                    << c.canvasHeight);
    frames.width = c.frameWidth;
    frames.height = c.frameHeight;
    frames.grabs = 0;
    canvas.Destroy();
    Start(c.canvasWidth, c.canvasHeight);
    std::vector<int> seenBySink;
    sink.hook = [&](uint32_t) { seenBySink.push_back(UniformShade(canvas)); };
    for (uint32_t n = 1; n <= 4; ++n) {
      ASSERT_EQ(w.GrabFrame(), 1);
      EXPECT_EQ(UniformShade(canvas), StagedFrames::Shade(n)) << "frame " << n;
    }
    ASSERT_TRUE(lock.Lock());
    std::thread([&] { EXPECT_EQ(w.GrabFrame(), 1); }).join();  // frame 5 finds the canvas busy
    lock.Unlock();
    EXPECT_EQ(UniformShade(canvas), StagedFrames::Shade(4));
    ASSERT_EQ(w.GrabFrame(), 1);
    EXPECT_EQ(UniformShade(canvas), StagedFrames::Shade(6));
    EXPECT_EQ(seenBySink, (std::vector<int>{StagedFrames::Shade(1), StagedFrames::Shade(2), StagedFrames::Shade(3),
                                            StagedFrames::Shade(4), StagedFrames::Shade(6)}));
    sink.hook = nullptr;
    w.Disconnect();
  }
}

// While the next frame is being grabbed, a reader under the frame lock (the composer, a
// preview) sees an earlier frame whole, never the top of the next one over it: at each
// grab's midpoint, and all along from a reader that keeps looking (and so makes some
// frames find the canvas busy).
TEST_F(LiveCanvas, AFrameBeingGrabbedNeverShows) {
  Start(64, 48);
  platform::Event half, looked;
  frames.between = [&](uint32_t) {
    half.Set();
    looked.Wait(kPatienceMs);
    looked.Reset();
  };
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      {
        CMutexGuard hold(lock, 10);
        if (hold && UniformShade(canvas) < 0) ++torn;
      }
      std::this_thread::yield();
    }
  });
  constexpr uint32_t kFrames = 12;
  std::thread grabber([&] {
    for (uint32_t n = 0; n < kFrames; ++n) w.GrabFrame();
  });
  std::vector<int> earlier{0};  // the canvas starts black
  for (uint32_t n = 1; n <= kFrames; ++n) {
    ASSERT_TRUE(half.Wait(kPatienceMs));
    half.Reset();
    {
      CMutexGuard hold(lock, kPatienceMs);
      ASSERT_TRUE(hold);
      const int shade = UniformShade(canvas);
      EXPECT_NE(std::find(earlier.begin(), earlier.end(), shade), earlier.end())
          << "while frame " << n << " is grabbed the canvas shows " << shade;
    }
    earlier.push_back(StagedFrames::Shade(n));
    looked.Set();
  }
  grabber.join();
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  frames.between = nullptr;
  ASSERT_EQ(w.GrabFrame(), 1);
  EXPECT_EQ(UniformShade(canvas), StagedFrames::Shade(kFrames + 1));
}

// The bytes a grab gets back from the canvas carry the note of the frame they hold only
// while nothing else wrote into the canvas: the frame handler drawing over the frame (a
// motion map, an effect), a new surface, a stretched frame of another size, or a canvas
// that was busy. Without such a write the notes come back, so a driver can draw less.
TEST_F(LiveCanvas, BytesComeBackWithTheirNoteOnlyWhileNothingWroteIntoTheCanvas) {
  Start(64, 48);
  struct Step {
    const char* name;
    std::function<void()> disturb;  // under the frame lock, after a frame reached the canvas
  };
  const Step steps[] = {
      {"nothing", nullptr},
      {"a dot drawn over the frame", [&] { canvas.SetPixel(3, 4, RGB(1, 2, 3)); }},
      {"a row written", [&] { canvas.Row(10)[0] = 9; }},
      {"a new surface", [&] { canvas.Destroy(); canvas.Create(nullptr, 0, 0, 64, 48); }},
      {"a surface of another size", [&] { canvas.Destroy(); canvas.Create(nullptr, 0, 0, 32, 24); }},
      {"the first size again", [&] { canvas.Destroy(); canvas.Create(nullptr, 0, 0, 64, 48); }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    sink.hook = [&](uint32_t) {
      if (s.disturb) s.disturb();
    };
    for (int i = 0; i < 3; ++i) ASSERT_EQ(w.GrabFrame(), 1);
    sink.hook = nullptr;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(w.GrabFrame(), 1);
    ASSERT_TRUE(lock.Lock());
    std::thread([&] { EXPECT_EQ(w.GrabFrame(), 1); }).join();  // the canvas is busy
    lock.Unlock();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(w.GrabFrame(), 1);
    EXPECT_EQ(UniformShade(canvas), StagedFrames::Shade(frames.grabs));
  }
  EXPECT_EQ(frames.brokenPromises.load(), 0u);
  EXPECT_GT(frames.noted.load(), frames.grabs.load() / 3) << "the notes never came back";
}

// The test pattern draws only what changed since the moment its bytes hold: whatever
// writes into the canvas meanwhile, every frame is exactly the picture of its moment.
TEST_F(GrabThread, TestPatternFramesStayExactWhateverDrawsIntoTheCanvas) {
  CTestPatternDriver* pattern = nullptr;
  catalog->extra = [&](uint32_t i) -> std::unique_ptr<ICaptureDriver> {
    if (i != 0) return nullptr;
    auto d = std::make_unique<CTestPatternDriver>();
    pattern = d.get();
    return d;
  };
  COffscreenCanvas canvas;
  CMutexLock lock;
  RecordingSink sink;
  CCaptureWindow w;
  ASSERT_TRUE(w.EnumDrivers());
  ASSERT_TRUE(w.Create("Live Video 0"));
  ASSERT_TRUE(w.Connect(0));
  ASSERT_NE(pattern, nullptr);
  const uint32_t width = 320, height = 240;
  ASSERT_TRUE(pattern->SetFrameSize(width, height));
  ASSERT_TRUE(canvas.Create(nullptr, 0, 0, width, height));
  ASSERT_TRUE(w.SetFrameTarget(&canvas, &lock, &sink, WM_CAPTURE_FRAME));
  ASSERT_TRUE(w.InstallCallbacks());
  int32_t brightness = 0, contrast = 100;
  // A frame shows whole in the canvas as the sink is told: the picture of its moment.
  auto exact = [&] {
    const COffscreenCanvas& shown = canvas;  // read only: a writable row would count as a write
    CaptureImage want;
    CTestPatternDriver::Render(want, width, height, pattern->LastElapsedMs(), pattern->LastFrameNumber(), brightness, contrast);
    for (uint32_t y = 0; y < height; ++y)
      if (std::memcmp(shown.Row(static_cast<int>(y)), want.Row(y), size_t{width} * 3) != 0) return false;
    return true;
  };
  std::function<void()> disturb;
  sink.hook = [&](uint32_t) {
    EXPECT_TRUE(exact());
    if (disturb) disturb();
  };
  struct Step {
    const char* name;
    std::function<void()> disturb;
  };
  const Step steps[] = {
      {"a motion map's dots over the bars and the strip",
       [&] {
         for (int x = 0; x < static_cast<int>(width); x += 7) canvas.SetPixel(x, x % 170, RGB(0, 255, 0));
         canvas.SetPixel(5, 230, RGB(0, 255, 0));
       }},
      {"an effect over the whole frame", [&] { std::memset(canvas.Bits(), 0x55, canvas.SizeBytes()); }},
      {"a new surface", [&] { canvas.Destroy(); canvas.Create(nullptr, 0, 0, width, height); }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    disturb = s.disturb;
    for (int i = 0; i < 2; ++i) ASSERT_EQ(w.GrabFrame(), 1);
    disturb = nullptr;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(w.GrabFrame(), 1);
  }
  brightness = 30;
  contrast = 80;
  ASSERT_TRUE(w.SetControl(CTestPatternDriver::kControlBrightness, brightness));
  ASSERT_TRUE(w.SetControl(CTestPatternDriver::kControlContrast, contrast));
  // Frames go on until the block has moved and the strip changed its level several times.
  std::vector<uint64_t> moments;
  ASSERT_TRUE(WaitUntil([&] {
    EXPECT_EQ(w.GrabFrame(), 1);
    const uint64_t ms = pattern->LastElapsedMs();
    if (moments.empty() || ms / 40 != moments.back() / 40) moments.push_back(ms);
    return moments.size() >= 6;
  }));
  EXPECT_GT(sink.Count(0), 20u);
  sink.hook = nullptr;
  w.SetFrameTarget(nullptr, nullptr, nullptr, 0);
}

TEST_F(GrabThread, DriverTableAndDialogs) {
  CCaptureWindow w;
  DRIVERENTRY e;
  EXPECT_FALSE(w.GetDriver(0, &e));  // nothing enumerated yet
  catalog->devices.push_back(std::make_shared<FakeBehaviour>());
  ASSERT_TRUE(w.EnumDrivers());
  ASSERT_EQ(w.GetDriverCount(), 3u);
  ASSERT_TRUE(w.GetDriver(2, &e));
  EXPECT_EQ(e.index, 2u);
  EXPECT_EQ(e.name, "Test Pattern");  // always after the devices
  EXPECT_FALSE(w.GetDriver(3, &e));
  EXPECT_FALSE(w.GetDriver(0, nullptr));

  EXPECT_FALSE(w.Connect(0));  // no window yet
  ASSERT_TRUE(w.Create("Live Video 2"));
  EXPECT_FALSE(w.Connect(7));  // no such device
  ASSERT_TRUE(w.Connect(2));
  VIDEOFORMAT f;
  ASSERT_TRUE(w.GetVideoFormat(&f));
  EXPECT_EQ(f.width, 640);
  EXPECT_EQ(f.height, 480);
  EXPECT_EQ(f.bitCount, 24);
  EXPECT_TRUE(w.HasDialog(CCaptureWindow::kDialogFormat));
  EXPECT_TRUE(w.HasDialog(CCaptureWindow::kDialogSource));  // its brightness and contrast
  EXPECT_FALSE(w.HasDialog(CCaptureWindow::kDialogDisplay));
  EXPECT_FALSE(w.HasDialog(CCaptureWindow::kDialogCompression));  // none here
  EXPECT_FALSE(w.HasDialog(9));
  ASSERT_TRUE(w.SetFrameSize(320, 240));
  ASSERT_TRUE(w.GetVideoFormat(&f));
  EXPECT_EQ(f.width, 320);
  w.Disconnect();
  EXPECT_FALSE(w.GetVideoFormat(&f));
  EXPECT_FALSE(w.HasDialog(CCaptureWindow::kDialogFormat));
}

}  // namespace

// Stopped and started again, the grab thread paces the driver anew, and no other thread
// is taken for it.
TEST_F(GrabThread, StopAndStartAgainGrabsAgain) {
  CCaptureThread t;
  Bind(t);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    t.SetFrameRate(0);  // starts the thread when it is not running
    EXPECT_TRUE(t.IsRunning());
    t.RequestFrame();
    ASSERT_TRUE(t.WaitFrame(60000));
    bool taken = true;
    std::thread([&] { taken = t.IsWorkerThread(); }).join();
    EXPECT_FALSE(taken);
    EXPECT_TRUE(t.Stop());
    EXPECT_FALSE(t.IsRunning());
  }
}
