/*
 * Binds one capture driver at a time and passes its frames on to a canvas, a sink or both. The
 * driver is called under grabLock_, taken with a time-out so that a stuck grab cannot block a
 * caller for good; the Locked helpers expect it held. Create comes before Connect, and OnFrame
 * gets frames only after InstallCallbacks. A failed reopen sets lost_ and keeps the index, from
 * which RetryLostDriver connects again.
 */
#include "capture/capture_window.h"

#include <chrono>

#include "foundation/mutex_lock.h"
#include "imaging/offscreen_canvas.h"
#include "imaging/pixel_ops.h"

namespace {

// Holds a timed mutex for a scope when it could be taken in time.
class TimedHold {
 public:
  // The mutex is recursive, so a sink called during a grab can enter these methods again on the
  // same thread. A hold that timed out owns nothing and must be tested first.
  TimedHold(std::recursive_timed_mutex& m, uint32_t ms) : m_(m), held_(TryLockFor(m, ms)) {}
  ~TimedHold() {
    if (held_) m_.unlock();
  }
  explicit operator bool() const { return held_; }

 private:
  std::recursive_timed_mutex& m_;
  bool held_;
};

}  // namespace

CCaptureWindow::CCaptureWindow() = default;

CCaptureWindow::~CCaptureWindow() { Destroy(); }

int CCaptureWindow::OnStatus(int, const char*) { return 1; }
int CCaptureWindow::OnError(int, const char*) { return 1; }

bool CCaptureWindow::EnumDrivers() {
  drivers_.clear();
  auto table = GetCaptureCatalog()->Enumerate();
  for (auto& e : table) {
    if (drivers_.size() >= kMaxDrivers) break;
    drivers_.push_back(std::move(e));
  }
  return !drivers_.empty();
}

bool CCaptureWindow::GetDriver(uint32_t i, DRIVERENTRY* out) {
  if (drivers_.empty()) return false;
  // Lists again, so i is checked against the devices present now.
  if (!EnumDrivers()) return false;
  if (!out || i >= drivers_.size()) return false;
  *out = drivers_[i];
  return true;
}

bool CCaptureWindow::Create(const char* windowName) {
  Destroy();
  name_ = windowName ? windowName : "";
  created_ = true;
  return true;
}

bool CCaptureWindow::Connect(uint32_t driverIndex) {
  if (!IsWindow()) return false;
  TimedHold hold(grabLock_, kLockTimeoutMs);
  if (!hold) return false;
  return ConnectLocked(driverIndex);
}

bool CCaptureWindow::ConnectLocked(uint32_t driverIndex) {
  DisconnectLocked();
  lost_ = false;
  driver_ = GetCaptureCatalog()->CreateDriver(driverIndex);
  if (!driver_) {
    lastError_ = "no capture device " + std::to_string(driverIndex);
    return false;
  }
  driverIndex_ = driverIndex;
  if (!OpenDriverLocked()) {
    // lost_ stays false: a plain connect that fails is not retried, while RetryLostDriver sets the
    // flag again itself.
    driver_.reset();
    return false;
  }
  return true;
}

bool CCaptureWindow::OpenDriverLocked() {
  lastError_.clear();
  if (!driver_->Open(&lastError_)) return false;
  // Gives a reopened device its size back. The result is ignored, as a device that keeps another
  // size is still open.
  if (preferredWidth_ && preferredHeight_) driver_->SetFrameSize(preferredWidth_, preferredHeight_);
  appliedRate_ = rateHint_.load();
  driver_->SetFrameRate(appliedRate_);
  connected_ = true;
  return true;
}

bool CCaptureWindow::Reconnect() {
  if (!IsConnected()) return false;
  TimedHold hold(grabLock_, kLockTimeoutMs);
  if (!hold) return false;
  // Checked again, because another thread may have disconnected during the wait for the lock.
  if (!connected_ || !driver_) return false;
  // Closed directly and not through DisconnectLocked, which would also remove the callbacks.
  driver_->Close();
  connected_ = false;
  if (OpenDriverLocked()) return true;
  // The device is gone or refuses to open: keep the index so that it can come back.
  driver_.reset();
  lost_ = true;
  return false;
}

bool CCaptureWindow::RetryLostDriver() {
  if (!lost_ || !IsWindow()) return false;
  TimedHold hold(grabLock_, kLockTimeoutMs);
  if (!hold || !lost_) return false;
  const uint32_t index = driverIndex_;
  if (ConnectLocked(index)) return true;
  // ConnectLocked cleared the flag by way of DisconnectLocked; without it no further retry would
  // get past the first test.
  lost_ = true;
  driverIndex_ = index;
  return false;
}

void CCaptureWindow::Disconnect() {
  if (!IsWindow()) return;
  TimedHold hold(grabLock_, kLockTimeoutMs);
  // Without the lock a grab is still running; the flags below stop the next one.
  RemoveCallbacks();
  if (!hold) {
    connected_ = false;
    return;
  }
  DisconnectLocked();
}

void CCaptureWindow::DisconnectLocked() {
  RemoveCallbacks();
  if (driver_) {
    driver_->Close();
    driver_.reset();
  }
  connected_ = false;
  lost_ = false;
}

void CCaptureWindow::Destroy() {
  if (IsWindow()) Disconnect();
  TimedHold hold(grabLock_, kLockTimeoutMs);
  if (hold) {
    // These are cleared only under the lock, because a running grab uses the driver and OnFrame
    // reads the target pointers.
    driver_.reset();
    canvas_ = nullptr;
    canvasNote_ = CanvasNote{};
    drawLock_ = nullptr;
    sink_ = nullptr;
  }
  created_ = false;
  connected_ = false;
  lost_ = false;
  frameDone_.Reset();
  format_ = VIDEOFORMAT{};
  driverIndex_ = kNoDriver;
  drivers_.clear();
  frameCount_ = 0;
}

bool CCaptureWindow::GetVideoFormat(VIDEOFORMAT* format) {
  if (format) *format = VIDEOFORMAT{};
  if (!format || !IsConnected()) return false;
  TimedHold hold(grabLock_, kLockTimeoutMs);
  if (!hold || !driver_) return false;
  uint32_t w = 0, h = 0;
  if (!driver_->GetFrameSize(w, h) || w == 0 || h == 0) return false;
  format_.width = static_cast<int32_t>(w);
  format_.height = static_cast<int32_t>(h);
  format_.bitCount = 24;
  *format = format_;
  return true;
}

// Only stored here and applied at the next open; a zero in either value means no preference.
void CCaptureWindow::SetPreferredFrameSize(uint32_t width, uint32_t height) {
  TimedHold hold(grabLock_, kLockTimeoutMs);
  if (!hold) return;
  preferredWidth_ = width;
  preferredHeight_ = height;
}

std::vector<std::pair<uint32_t, uint32_t>> CCaptureWindow::GetFrameSizes() {
  TimedHold hold(grabLock_, kLockTimeoutMs);
  if (!hold || !driver_ || !connected_) return {};
  return driver_->FrameSizes();
}

bool CCaptureWindow::SetFrameSize(uint32_t width, uint32_t height) {
  TimedHold hold(grabLock_, kLockTimeoutMs);
  if (!hold || !driver_ || !connected_) return false;
  if (!driver_->SetFrameSize(width, height)) return false;
  // Remembered once the driver has accepted it, and as asked for, so that a reopen makes the same
  // request.
  preferredWidth_ = width;
  preferredHeight_ = height;
  return true;
}

std::vector<CAPTURECONTROL> CCaptureWindow::GetControls() {
  TimedHold hold(grabLock_, kLockTimeoutMs);
  if (!hold || !driver_ || !connected_) return {};
  return driver_->Controls();
}

bool CCaptureWindow::SetControl(uint32_t id, int32_t value) {
  TimedHold hold(grabLock_, kLockTimeoutMs);
  return hold && driver_ && connected_ && driver_->SetControl(id, value);
}

bool CCaptureWindow::HasDialog(int kind) {
  if (!IsConnected()) return false;
  switch (kind) {
    case kDialogSource:
      return !GetControls().empty();
    case kDialogFormat:
      return !GetFrameSizes().empty();
    default:  // no display or compression dialog here (clips are uncompressed or Motion JPEG)
      return false;
  }
}

// The target is stored even without a connected driver, so false does not mean it was refused,
// except when the lock timed out.
bool CCaptureWindow::SetFrameTarget(COffscreenCanvas* canvas, CMutexLock* drawLock, IFrameSink* sink,
                                    uint32_t message) {
  TimedHold hold(grabLock_, kLockTimeoutMs);
  if (!hold) return false;
  canvas_ = canvas;
  canvasNote_ = CanvasNote{};
  drawLock_ = drawLock;
  sink_ = sink;
  message_ = message;
  if (!connected_ || !driver_) return false;
  uint32_t w = 0, h = 0;
  return driver_->GetFrameSize(w, h) && w && h;
}

bool CCaptureWindow::InstallCallbacks() {
  if (!IsWindow()) return false;
  frameCount_ = 0;
  callbacks_ = true;
  return true;
}

void CCaptureWindow::RemoveCallbacks() { callbacks_ = false; }

// Returns 1 for a frame, -1 for a driver error and 0 otherwise: a time-out, no connected driver or
// a lock not obtained in time.
int CCaptureWindow::GrabFrame(const platform::Event* cancel) {
  frameDone_.Reset();
  TimedHold hold(grabLock_, kLockTimeoutMs);
  if (!hold) return 0;
  int result = 0;
  if (IsWindow() && connected_ && driver_) {
    const uint32_t rate = rateHint_.load();
    if (rate != appliedRate_) {
      appliedRate_ = rate;
      driver_->SetFrameRate(rate);
    }
    static const platform::Event never;
    lastError_.clear();
    const GrabStatus status = driver_->Grab(back_, cancel ? *cancel : never, kGrabTimeoutMs, &lastError_);
    if (status == GrabStatus::kFrame) {
      if (callbacks_) OnFrame(&back_);
      result = 1;
    } else if (status == GrabStatus::kError) {
      OnError(-1, lastError_.c_str());
      result = -1;
    }
  }
  frameDone_.Set();
  return result;
}

int CCaptureWindow::OnFrame(CaptureImage* frame) {
  // Only the call that gets this lock sets and clears inCallback_; one that finds it taken goes on
  // without waiting.
  std::unique_lock<std::timed_mutex> callback(callbackLock_, std::try_to_lock);
  if (callback.owns_lock()) inCallback_ = true;
  const uint32_t count = ++frameCount_;
  record_.frame = frame;
  record_.window = this;
  // With a canvas set, a frame that cannot get the draw lock is dropped without calling the sink,
  // yet counted: if frame 5 is dropped, the sink sees 4 and then 6.
  if (!canvas_) {
    if (sink_) sink_->OnCaptureFrame(message_, count, record_);
  } else if (drawLock_ && drawLock_->Lock(0)) {
    if (canvas_->IsCreated() && frame && frame->width && frame->height) {
      // A frame of the canvas's size trades bytes with it: the next grab writes into the
      // picture the canvas gave up, which no reader sees once the lock is let go.
      // The bytes given back are the ones this binding gave at its last trade when nothing
      // has written into the canvas since (a motion map, an effect, a new surface).
      const bool untouched = canvasNote_.canvas == canvas_ && canvasNote_.writes == canvas_->Writes();
      // Saved before the trade replaces it. If a frame noted 7 went into the canvas and one noted
      // 8 follows, the untouched canvas gives back the first one's bytes: frame->note becomes 7
      // and canvasNote_ keeps 8.
      const uint64_t given = frame->note;
      if (canvas_->ExchangePixels(frame->pixels, static_cast<int>(frame->width), static_cast<int>(frame->height),
                                  frame->stride)) {
        frame->note = untouched ? canvasNote_.note : 0;
        canvasNote_ = CanvasNote{canvas_, canvas_->Writes(), given};
        // After the trade the frame holds an older picture, so the sink must take the new one from
        // the canvas.
        record_.frame = nullptr;
      } else {
        // The canvas is about to get copied or stretched bytes, which the last trade's note does
        // not describe.
        canvasNote_ = CanvasNote{};
        const imaging::ConstPixelView src(frame->pixels.data(), static_cast<int>(frame->width),
                                          static_cast<int>(frame->height), frame->stride);
        const imaging::PixelView dst = canvas_->View();
        if (src.width == dst.width && src.height == dst.height) {
          imaging::CopyPixels(src, dst);
        } else {
          imaging::StretchHalftone(src, dst);
        }
      }
    }
    // Called with the draw lock still held, so the picture cannot change under the sink through
    // anyone who respects that lock.
    if (sink_) sink_->OnCaptureFrame(message_, count, record_);
    drawLock_->Unlock();
  }
  frameDone_.Set();
  if (callback.owns_lock()) inCallback_ = false;
  return 1;
}
