#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capture/capture_driver.h"
#include "capture/frame_sink.h"
#include "foundation/mutex_lock.h"
#include "platform/event.h"

class COffscreenCanvas;

// The current video format of a connected driver.
struct VIDEOFORMAT {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bitCount = 24;
};

// One capture device binding: lists the drivers, connects one, reads its format,
// grabs frames on request and draws every frame into a target canvas, then tells the
// frame sink. There is no window on this platform; "Create" only names the binding.
//
// Threads: the grab thread calls GrabFrame; any thread may connect, reconnect or
// disconnect. A grab lock (bounded waits) serialises everything that touches the
// driver. The frame callback never blocks: it tries the draw lock and skips a frame
// whose canvas is in use elsewhere.
class CCaptureWindow {
 public:
  static constexpr uint32_t kNoDriver = 0xFFFF;
  static constexpr uint32_t kMaxDrivers = ICaptureCatalog::kMaxDrivers;
  // How long a grab may wait for its frame, and how long others wait for the grab lock.
  static constexpr uint32_t kGrabTimeoutMs = 3000;
  static constexpr uint32_t kLockTimeoutMs = 4000;

  // Dialog kinds of ShowDialog / HasDialog.
  enum : int { kDialogSource = 1, kDialogFormat = 2, kDialogDisplay = 3, kDialogCompression = 4 };

  CCaptureWindow();
  virtual ~CCaptureWindow();
  CCaptureWindow(const CCaptureWindow&) = delete;
  CCaptureWindow& operator=(const CCaptureWindow&) = delete;

  // Fills the driver table (at most ten); true when at least one driver exists.
  bool EnumDrivers();
  // Entry i of the table; fails on an empty table (EnumDrivers not run or found nothing).
  bool GetDriver(uint32_t i, DRIVERENTRY* out);
  uint32_t GetDriverCount() const { return static_cast<uint32_t>(drivers_.size()); }

  bool Create(const char* windowName);
  bool IsWindow() const { return created_.load(); }
  const std::string& WindowName() const { return name_; }
  bool Connect(uint32_t driverIndex);
  // Reopens the connected driver; on failure the binding ends up disconnected.
  bool Reconnect();
  void Disconnect();
  void Destroy();

  bool IsConnected() const { return connected_.load(); }
  uint32_t DriverIndex() const { return driverIndex_.load(); }
  bool GetVideoFormat(VIDEOFORMAT* format);

  // The frame size to ask for at every (re)connect; 0 x 0 keeps the device's own.
  void SetPreferredFrameSize(uint32_t width, uint32_t height);
  // What the driver dialogs offered: frame sizes and the device's controls.
  std::vector<std::pair<uint32_t, uint32_t>> GetFrameSizes();
  bool SetFrameSize(uint32_t width, uint32_t height);
  std::vector<CAPTURECONTROL> GetControls();
  bool SetControl(uint32_t id, int32_t value);
  // Whether the connected driver has the dialog: source (controls), format (frame
  // sizes), display (never here), compression (always).
  bool HasDialog(int kind);

  // Every frame is drawn into canvas (stretched to its size; one of the canvas's size
  // trades its bytes with the canvas instead) while drawLock is free,
  // then the sink gets `message`. The canvas and its lock belong to the caller and must
  // outlive the binding or be cleared first (null canvas: notify only).
  bool SetFrameTarget(COffscreenCanvas* canvas, CMutexLock* drawLock, IFrameSink* sink, uint32_t message);
  bool InstallCallbacks();
  void RemoveCallbacks();

  // Grabs one frame (the driver waits at most kGrabTimeoutMs, or until cancel is set).
  // 1 a frame was delivered, 0 none (not connected, time-out, lock busy), -1 the device failed.
  int GrabFrame(const platform::Event* cancel = nullptr);
  const platform::Event& FrameDoneEvent() const { return frameDone_; }
  uint32_t FrameCount() const { return frameCount_.load(); }
  bool InCallback() const { return inCallback_.load(); }
  const std::string& LastError() const { return lastError_; }

 protected:
  virtual int OnStatus(int id, const char* text);
  virtual int OnError(int id, const char* text);
  // The frame callback, on the grabbing thread. A frame of the canvas's size gives its
  // bytes to the canvas and gets the canvas's old ones, to be grabbed over.
  virtual int OnFrame(CaptureImage* frame);

  // True when a failed reconnect lost the driver (the binding may try again).
  bool DriverLost() const { return lost_.load(); }
  // Connects the kept driver index again after a lost driver.
  bool RetryLostDriver();
  // The rate hint given to the driver before its next grab.
  void SetDriverRateHint(uint32_t fps) { rateHint_.store(fps); }

 private:
  bool ConnectLocked(uint32_t driverIndex);
  void DisconnectLocked();
  bool OpenDriverLocked();

  std::atomic<bool> created_{false};
  std::string name_;
  std::atomic<bool> connected_{false};
  std::atomic<bool> lost_{false};
  std::atomic<uint32_t> driverIndex_{kNoDriver};
  std::vector<DRIVERENTRY> drivers_;
  std::unique_ptr<ICaptureDriver> driver_;
  uint32_t preferredWidth_ = 0;
  uint32_t preferredHeight_ = 0;
  std::atomic<uint32_t> rateHint_{0};
  uint32_t appliedRate_ = 0;
  VIDEOFORMAT format_;
  std::string lastError_;
  CaptureImage back_;

  // Frame target.
  COffscreenCanvas* canvas_ = nullptr;
  CMutexLock* drawLock_ = nullptr;
  IFrameSink* sink_ = nullptr;
  uint32_t message_ = 0;
  std::atomic<bool> callbacks_{false};
  std::atomic<uint32_t> frameCount_{0};
  CAPFRAME record_;
  // What the frame canvas holds since this binding's last trade with it: the note of the
  // bytes it was given, valid while the canvas's write count is the one after that trade.
  struct CanvasNote {
    const COffscreenCanvas* canvas = nullptr;
    uint64_t writes = 0;
    uint64_t note = 0;
  } canvasNote_;

  platform::Event frameDone_;
  // Recursive: a frame sink may ask the binding for its format from inside the callback.
  std::recursive_timed_mutex grabLock_;
  std::timed_mutex callbackLock_;
  std::atomic<bool> inCallback_{false};
};
