#include "capture/capture_thread.h"

#include <algorithm>

#include "capture/video_settling.h"
#include "foundation/event_log.h"
#include "platform/ticks.h"

CCaptureThread::~CCaptureThread() {
  Stop();
  // The binding goes with the thread; nothing grabs any more.
  Destroy();
}

uint64_t CCaptureThread::Ticks() const { return platform::TickCount(); }

void CCaptureThread::SetFrameRate(uint32_t fps) {
  rate_ = fps;
  SetDriverRateHint(std::min(fps, kMaxRate));
  if (!IsRunning()) StartThread(nullptr, true);
}

void CCaptureThread::RequestFrame() {
  grabDone_.Reset();
  grabRequest_.Set();
}

bool CCaptureThread::WaitFrame(uint32_t timeoutMs) {
  if (InCallback()) return false;
  return grabDone_.Wait(timeoutMs);
}

bool CCaptureThread::InitThread(void*) { return true; }

void CCaptureThread::Restart(const char* message) {
  try {
    LogMessage("Capture Driver Error", message, nullptr, kLogError);
  } catch (...) {
    // A failing log must not keep the driver from being restarted.
  }
  Reconnect();
}

bool CCaptureThread::DoThread(void*) {
  uint32_t rate = rate_.load();
  uint64_t period = 1000;
  if (rate != 0) {
    if (rate > kMaxRate) {
      rate = kMaxRate;
      rate_ = rate;
    }
    // 1000 / rate ms apart on average: each period's remainder is carried into the next,
    // so that the rate is neither exceeded (16 ms would be 62.5 a second) nor missed by
    // more than the timer's slack.
    if (periodCarry_ >= rate) periodCarry_ = 0;
    period = (1000 + periodCarry_) / rate;
    const uint64_t now = Ticks();
    const uint64_t last = lastGrab_.load();
    if (now > last && now - last < period) period -= now - last;
  }
  const int woke = platform::WaitAny({&StopEvent(), &grabRequest_}, static_cast<uint32_t>(std::min<uint64_t>(period, 1000)));
  if (woke == 0) return false;
  if (woke < 0 && rate == 0) return true;
  if (woke > 0) {
    const uint64_t since = Ticks() - lastGrab_.load();
    if (since < kMinRequestGapMs && StopEvent().Wait(static_cast<uint32_t>(kMinRequestGapMs - since))) return false;
  }

  const uint64_t start = Ticks();
  lastGrab_ = start;
  if (rate != 0) periodCarry_ = (1000 + periodCarry_) % rate;
  if (IsConnected()) {
    int rc;
    try {
      rc = GrabFrame(&StopEvent());
      // Stopped meanwhile: nothing more of this object is touched (StopRequested reads
      // only the run's own control block).
      if (StopRequested()) return false;
      // A stop ends the wait for the frame's handling too: the thread must end within the
      // stop time-out, or it would be abandoned with its object about to go.
      if (rc >= 0) platform::WaitAny({&StopEvent(), &FrameDoneEvent()}, 3000);
    } catch (...) {
      rc = -1;
    }
    if (StopRequested()) return false;
    if (rc < 0) Restart("Capture Driver Crashed : Restarting");
  } else if (DriverLost() && rate != 0 && start - lastRetry_ >= kRetryLostMs) {
    lastRetry_ = start;
    RetryLostDriver();
  }
  if (Ticks() - lastGrab_.load() > kWatchdogMs && !IsVideoSettling()) {
    Restart("Capture Driver Timeout : Restarting");
  }
  // A restart that lost the device waits a while before the next attempt.
  if (DriverLost() && !IsConnected() && lastRetry_ < start) lastRetry_ = Ticks();
  grabRequest_.Reset();
  grabDone_.Set();
  return true;
}
