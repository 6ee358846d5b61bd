#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/event.h"

// A 24-bit BGR picture, rows top-down, each row padded to a multiple of 4 bytes: what a
// capture driver delivers a frame into.
struct CaptureImage {
  uint32_t width = 0;
  uint32_t height = 0;
  size_t stride = 0;
  std::vector<uint8_t> pixels;
  // What the driver that drew these bytes noted of them, so that its next grab into them
  // writes only what changed; 0 when nobody knows what they hold. Whoever gives the image
  // other bytes sets it to what those hold, or 0.
  uint64_t note = 0;

  static size_t StrideFor(uint32_t width) { return (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3); }
  // Keeps the bytes when the size does not change.
  void Resize(uint32_t w, uint32_t h) {
    if (w == width && h == height && !pixels.empty()) return;
    width = w;
    height = h;
    stride = StrideFor(w);
    pixels.assign(stride * h, 0);
    note = 0;
  }
  uint8_t* Row(uint32_t y) { return pixels.data() + stride * y; }
  const uint8_t* Row(uint32_t y) const { return pixels.data() + stride * y; }
};

// A setting the device offers for its "video source" dialog (brightness, contrast ...).
struct CAPTURECONTROL {
  uint32_t id = 0;
  std::string name;
  int32_t minimum = 0;
  int32_t maximum = 0;
  int32_t step = 1;
  int32_t defaultValue = 0;
  int32_t value = 0;
};

enum class GrabStatus { kFrame, kTimeout, kError };

// One capture device. The driver list and the grab thread talk to every device through
// this interface only; V4L2 devices and the built-in test pattern are two implementations.
// A driver is used by one thread at a time (the capture window serialises its callers).
class ICaptureDriver {
 public:
  virtual ~ICaptureDriver() = default;

  virtual bool Open(std::string* error) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;

  virtual bool GetFrameSize(uint32_t& width, uint32_t& height) = 0;
  // Asks for a frame size; the device may take another one (read it back).
  virtual bool SetFrameSize(uint32_t width, uint32_t height) = 0;
  virtual std::vector<std::pair<uint32_t, uint32_t>> FrameSizes() = 0;
  virtual std::vector<CAPTURECONTROL> Controls() = 0;
  virtual bool SetControl(uint32_t id, int32_t value) = 0;
  // The rate the grab thread paces at, for devices that shape their output by it.
  virtual void SetFrameRate(uint32_t fps) = 0;

  // Delivers the newest frame into out (resized to the frame's size). Waits at most
  // timeoutMs and returns early with kTimeout when cancel is set; kError means the
  // device failed or vanished and needs reopening.
  virtual GrabStatus Grab(CaptureImage& out, const platform::Event& cancel, uint32_t timeoutMs,
                          std::string* error) = 0;
};

// One entry of the driver table, copied whole to callers.
struct DRIVERENTRY {
  uint32_t index = 0;    // the index Connect takes
  std::string name;      // at most 259 bytes
  std::string version;   // at most 259 bytes
};

// What devices exist and how to make a driver for one. Indexes are the positions in
// the table: the capture devices in ascending node order, then the test pattern.
// Any thread may call it.
class ICaptureCatalog {
 public:
  static constexpr uint32_t kMaxDrivers = 10;

  virtual ~ICaptureCatalog() = default;
  virtual std::vector<DRIVERENTRY> Enumerate() = 0;
  // A closed driver for the index, or null when there is no such device.
  virtual std::unique_ptr<ICaptureDriver> CreateDriver(uint32_t index) = 0;
};

// The process's catalog: the system's unless a test installed its own.
std::shared_ptr<ICaptureCatalog> GetCaptureCatalog();
// Installs a catalog; null restores the system's.
void SetCaptureCatalog(std::shared_ptr<ICaptureCatalog> catalog);
// The system's catalog: every V4L2 capture node of `devFolder` (at most nine), then the test
// pattern. A node that cannot be opened is left out and said once in the event log, with the
// reason.
std::shared_ptr<ICaptureCatalog> MakeSystemCaptureCatalog(const std::string& devFolder = "/dev");
