#pragma once
#include <atomic>
#include <cstdint>

#include "capture/capture_window.h"
#include "foundation/worker_thread.h"
#include "platform/event.h"

// Paces the frame grabs of one capture driver and watches it: grabs at the frame rate
// (at most 60 a second; rate 0 grabs only on request), grabs at once on RequestFrame,
// and reopens a driver that fails or takes more than two seconds for a grab, unless
// the application's video-settling flag is set. A driver lost by a failed reopen is
// tried again every five seconds while the thread paces it.
//
// Threads: the grab thread runs the cycle and every frame callback; any thread may call
// SetFrameRate, RequestFrame and WaitFrame.
class CCaptureThread : public CWorkerThread, public CCaptureWindow {
 public:
  static constexpr uint32_t kMaxRate = 60;
  static constexpr uint64_t kWatchdogMs = 2000;
  static constexpr uint64_t kRetryLostMs = 5000;
  // A grab may wait its lock's whole time-out before the stop can end it, and an
  // abandoned thread would go on with this object freed: the stop waits that long too.
  static constexpr uint32_t kStopTimeoutMs = kLockTimeoutMs + kDefaultStopTimeoutMs;

  // Requests are served at the highest rate at most: a flood of them never grabs faster.
  static constexpr uint64_t kMinRequestGapMs = 1000 / kMaxRate;

  // The cycle paces itself: no pause of the base between steps, so a frame costs one wake-up.
  CCaptureThread() { stepWaitMs_ = 0; }
  ~CCaptureThread() override;

  bool Stop() override { return StopThread(true, kStopTimeoutMs); }

  // Stores the rate and starts the thread when it is not running.
  void SetFrameRate(uint32_t fps);
  uint32_t GetFrameRate() const { return rate_.load(); }
  // Asks for a fresh frame without waiting for it.
  virtual void RequestFrame();
  // True when a grab cycle completed within the time-out; false at once while a frame
  // callback runs (a caller inside the callback would wait for itself).
  bool WaitFrame(uint32_t timeoutMs);

 protected:
  bool InitThread(void* user) override;
  bool DoThread(void* user) override;
  // The clock of the pacing and the watchdog.
  virtual uint64_t Ticks() const;

 private:
  void Restart(const char* message);

  platform::Event grabRequest_;
  platform::Event grabDone_;
  std::atomic<uint32_t> rate_{0};
  std::atomic<uint64_t> lastGrab_{0};
  uint64_t lastRetry_ = 0;
  uint32_t periodCarry_ = 0;  // the grab thread's own
};
