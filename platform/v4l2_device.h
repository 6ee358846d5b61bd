#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/event.h"

namespace platform {

// One video capture node (/dev/videoN that can capture frames).
struct V4l2Node {
  uint32_t number = 0;   // N of /dev/videoN
  std::string path;      // "/dev/videoN"
  std::string card;      // the device's own name
  std::string driver;    // kernel driver name
  uint32_t version = 0;  // KERNEL_VERSION-encoded driver version
};

// A videoN node that could not be opened, and the reason (the error's text).
struct V4l2UnopenedNode {
  std::string path;
  int error = 0;  // errno of the open
  std::string reason;
};

// The capture nodes of `devFolder` in ascending node number, at most maxCount. Nodes that
// cannot capture (metadata, output, codecs) are skipped; those that cannot be opened
// (commonly EACCES: access is granted by the group "video") are skipped too and, when
// `unopened` is given, listed there.
std::vector<V4l2Node> ListV4l2CaptureNodes(size_t maxCount, std::vector<V4l2UnopenedNode>* unopened = nullptr,
                                           const std::string& devFolder = "/dev");

// "driver 6.1.0" from the driver name and its encoded version.
std::string FormatV4l2Version(const std::string& driver, uint32_t version);

struct V4l2FrameFormat {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t pixelFormat = 0;  // V4L2_PIX_FMT_*
  uint32_t bytesPerLine = 0;
  uint32_t sizeImage = 0;
};

// A control the device offers (brightness, contrast, ...), as VIDIOC_QUERYCTRL reports it.
struct V4l2Control {
  uint32_t id = 0;
  std::string name;
  uint32_t type = 0;  // V4L2_CTRL_TYPE_*
  int32_t minimum = 0;
  int32_t maximum = 0;
  int32_t step = 0;
  int32_t defaultValue = 0;
  int32_t value = 0;
};

// A frame stream from one capture node. The real stream talks to the node through
// libv4l2 (which converts every camera format to RGB24 on request); tests put
// recorded frames behind the same interface. Used by one thread at a time.
class V4l2Stream {
 public:
  virtual ~V4l2Stream() = default;

  virtual bool Open(std::string* error) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;

  virtual bool GetFormat(V4l2FrameFormat& out) = 0;
  // Asks for RGB24 at the size (0 x 0 keeps the current size) and reads back what the
  // device took, which may differ. Streaming restarts when it was on.
  virtual bool SetFormat(uint32_t width, uint32_t height, V4l2FrameFormat& out) = 0;
  // A hint; devices that cannot set their rate ignore it.
  virtual bool SetFrameRate(uint32_t fps) = 0;
  virtual std::vector<std::pair<uint32_t, uint32_t>> FrameSizes() = 0;
  virtual std::vector<V4l2Control> Controls() = 0;
  virtual bool SetControl(uint32_t id, int32_t value) = 0;

  // Waits up to timeoutMs, or until cancel is set, for a frame and gives the newest one
  // (older queued frames are dropped). The bytes stay valid until the next call.
  // Returns 1 for a frame, 0 for a time-out or cancel, -1 for a device error.
  virtual int NextFrame(const Event& cancel, uint32_t timeoutMs, const uint8_t** data, size_t* size,
                        std::string* error) = 0;
};

// A stream for the node at path; nothing is opened yet.
std::unique_ptr<V4l2Stream> MakeV4l2Stream(const std::string& path);

}  // namespace platform
