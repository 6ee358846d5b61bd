#pragma once
#include <cstdint>

struct CaptureImage;
class CCaptureWindow;

// The frame message of a capture window to the main window (WM_USER+801).
constexpr uint32_t WM_CAPTURE_FRAME = 0x0400 + 801;

// What the frame message carries: the frame as the driver delivered it (null when its
// bytes went into the frame canvas, where the picture is read under the draw lock) and
// the capture window whose driver index names the driver. Valid only during the call.
struct CAPFRAME {
  const CaptureImage* frame = nullptr;
  CCaptureWindow* window = nullptr;
};

// The frame handler's side of a capture window: the main window implements it.
// Called on the driver's grab thread after the frame was drawn into the frame canvas,
// with the canvas's draw lock held; it runs the per-frame work there and only queues
// work for the interface thread, never waits for it.
class IFrameSink {
 public:
  virtual ~IFrameSink() = default;
  virtual void OnCaptureFrame(uint32_t message, uint32_t frameCount, const CAPFRAME& frame) = 0;
};
