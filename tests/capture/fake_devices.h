#pragma once
#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_driver.h"
#include "capture/capture_window.h"
#include "capture/frame_sink.h"
#include "capture/test_pattern_driver.h"

// How a fake device behaves; shared with the test, which reads the counters.
struct FakeBehaviour {
  std::atomic<bool> failOpen{false};
  std::atomic<bool> hang{false};          // a grab waits hangMs (or the cancel) and brings nothing
  std::atomic<uint32_t> hangMs{2500};
  std::atomic<int> hanging{0};             // grabs waiting in the hang now
  std::atomic<uint32_t> cancelledHangs{0};  // hangs that the cancel (a stop) ended
  std::atomic<int> errorsLeft{0};         // grabs that report a device error
  std::atomic<int> throwsLeft{0};         // grabs that throw
  std::atomic<uint32_t> opens{0};
  std::atomic<uint32_t> openAttempts{0};
  std::atomic<uint32_t> grabs{0};
  std::atomic<uint32_t> lastRate{0};
  std::function<void()> onGrab;           // runs inside every grab (a fake clock advances here)
  uint32_t width = 64;
  uint32_t height = 48;
};

class FakeDriver final : public ICaptureDriver {
 public:
  explicit FakeDriver(std::shared_ptr<FakeBehaviour> b) : b_(std::move(b)) {}
  bool Open(std::string* error) override {
    ++b_->openAttempts;
    if (b_->failOpen) {
      if (error) *error = "refused";
      return false;
    }
    ++b_->opens;
    open_ = true;
    return true;
  }
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  bool GetFrameSize(uint32_t& w, uint32_t& h) override {
    w = b_->width;
    h = b_->height;
    return true;
  }
  bool SetFrameSize(uint32_t, uint32_t) override { return false; }
  std::vector<std::pair<uint32_t, uint32_t>> FrameSizes() override { return {}; }
  std::vector<CAPTURECONTROL> Controls() override { return {}; }
  bool SetControl(uint32_t, int32_t) override { return false; }
  void SetFrameRate(uint32_t fps) override { b_->lastRate = fps; }
  GrabStatus Grab(CaptureImage& out, const platform::Event& cancel, uint32_t timeoutMs, std::string* error) override {
    ++b_->grabs;
    if (b_->onGrab) b_->onGrab();
    if (b_->throwsLeft > 0) {
      --b_->throwsLeft;
      throw std::runtime_error("driver fault");
    }
    if (b_->errorsLeft > 0) {
      --b_->errorsLeft;
      if (error) *error = "device vanished";
      return GrabStatus::kError;
    }
    if (b_->hang) {
      ++b_->hanging;
      if (cancel.Wait(std::min<uint32_t>(b_->hangMs, timeoutMs))) ++b_->cancelledHangs;
      --b_->hanging;
      return GrabStatus::kTimeout;
    }
    out.Resize(b_->width, b_->height);
    const uint8_t v = static_cast<uint8_t>(b_->grabs.load() * 10);
    for (uint32_t y = 0; y < out.height; ++y)
      for (uint32_t x = 0; x < out.width * 3; ++x) out.Row(y)[x] = v;
    return GrabStatus::kFrame;
  }

 private:
  std::shared_ptr<FakeBehaviour> b_;
  bool open_ = false;
};

// A catalog of fake devices (each index has its behaviour) optionally followed by the
// real test pattern; installed for the life of the object.
class FakeCatalog final : public ICaptureCatalog {
 public:
  std::vector<std::shared_ptr<FakeBehaviour>> devices;
  bool withPattern = true;
  std::function<std::unique_ptr<ICaptureDriver>(uint32_t)> extra;  // overrides an index when it returns a driver

  std::vector<DRIVERENTRY> Enumerate() override {
    std::vector<DRIVERENTRY> t;
    for (size_t i = 0; i < devices.size(); ++i) t.push_back({static_cast<uint32_t>(i), "Fake " + std::to_string(i), "1.0"});
    if (withPattern) t.push_back({static_cast<uint32_t>(devices.size()), "Test Pattern", "1.99013"});
    return t;
  }
  std::unique_ptr<ICaptureDriver> CreateDriver(uint32_t index) override {
    if (extra) {
      if (auto d = extra(index)) return d;
    }
    if (index < devices.size()) return std::make_unique<FakeDriver>(devices[index]);
    if (withPattern && index == devices.size()) return std::make_unique<CTestPatternDriver>();
    return nullptr;
  }
};

// Installs a catalog for a test's life and restores the system's afterwards.
class ScopedCatalog {
 public:
  explicit ScopedCatalog(std::shared_ptr<ICaptureCatalog> c) { SetCaptureCatalog(std::move(c)); }
  ~ScopedCatalog() { SetCaptureCatalog(nullptr); }
};

// A frame sink that counts frames per driver and remembers the delivering thread.
class RecordingSink final : public IFrameSink {
 public:
  void OnCaptureFrame(uint32_t message, uint32_t frameCount, const CAPFRAME& frame) override {
    std::lock_guard<std::mutex> hold(mutex_);
    lastMessage = message;
    lastFrameCount = frameCount;
    const uint32_t index = frame.window ? frame.window->DriverIndex() : 0xFFFF;
    if (index < counts.size()) ++counts[index];
    threads.push_back(std::this_thread::get_id());
    if (hook) hook(index);
  }
  uint32_t Count(uint32_t index) {
    std::lock_guard<std::mutex> hold(mutex_);
    return index < counts.size() ? counts[index] : 0;
  }
  std::vector<std::thread::id> Threads() {
    std::lock_guard<std::mutex> hold(mutex_);
    return threads;
  }
  std::function<void(uint32_t)> hook;
  uint32_t lastMessage = 0;
  uint32_t lastFrameCount = 0;

 private:
  std::mutex mutex_;
  std::vector<uint32_t> counts = std::vector<uint32_t>(16, 0);
  std::vector<std::thread::id> threads;
};
