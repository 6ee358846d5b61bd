#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "capture/capture_thread.h"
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
