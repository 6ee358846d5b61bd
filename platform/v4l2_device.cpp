/*
 * Finds the video capture nodes of a folder and streams RGB24 frames from one of them. Listing
 * asks the kernel directly with plain ioctls, while a stream sends its requests through libv4l2,
 * which is loaded on first open. A stream is opened, optionally given a size, a rate and control
 * values, and then polled with NextFrame, which sets up the driver's buffers when streaming is
 * off. Changing the format tears those buffers down and builds them again if streaming was on. The
 * methods share the descriptor, the mappings and the streaming flag without a lock.
 */
#include "platform/v4l2_device.h"

#include <dirent.h>
#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/late_library.h"
#include "platform/ticks.h"

namespace platform {
namespace {

// The number asked for; the driver may grant another, so later code goes by the count it returns.
constexpr uint32_t kBufferCount = 4;

// The capabilities that count for this node: the node's own when the driver reports them.
uint32_t NodeCaps(const v4l2_capability& cap) {
  // One device can own several nodes, and capabilities describes them all together. A metadata
  // node beside a camera can thus show VIDEO_CAPTURE there, but not in device_caps.
  return (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
}

// The kernel's name fields are fixed arrays, so the scan is bounded by size as well as by the
// terminator.
std::string CardText(const uint8_t* text, size_t size) {
  size_t n = 0;
  while (n < size && text[n]) ++n;
  return std::string(reinterpret_cast<const char*>(text), n);
}

// libv4l2 (and its converter), loaded when a camera is first opened rather than with the program.
struct LibV4l2 : LateTable {
  // decltype takes the signatures from the header without referring to the functions, so the
  // program does not need libv4l2 at link time.
  decltype(&::v4l2_fd_open) fd_open = nullptr;
  decltype(&::v4l2_close) close = nullptr;
  decltype(&::v4l2_ioctl) ioctl = nullptr;
  decltype(&::v4l2_mmap) mmap = nullptr;
  decltype(&::v4l2_munmap) munmap = nullptr;
};

const LibV4l2& V4l2() {
  // The static keeps the outcome of the first load, good or bad; a failed load is not tried again
  // while the program runs.
  static const LibV4l2 library = LoadLateTable<LibV4l2>("libv4l2.so.0", [](LateLibrary& lib, LibV4l2& t) {
    lib.Find("v4l2_fd_open", t.fd_open)
        .Find("v4l2_close", t.close)
        .Find("v4l2_ioctl", t.ioctl)
        .Find("v4l2_mmap", t.mmap)
        .Find("v4l2_munmap", t.munmap);
  });
  return library;
}

// Repeats a call that a signal interrupted, so that EINTR is not mistaken for a refusal by the
// device.
int RawIoctl(int fd, unsigned long request, void* arg) {
  int rc;
  do {
    rc = ioctl(fd, request, arg);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

// Owns the descriptor and the mapped buffers. streaming_ is true while buffers are set up and the
// stream is on; fd_ is -1 when closed.
class LibV4l2Stream final : public V4l2Stream {
 public:
  explicit LibV4l2Stream(std::string path) : path_(std::move(path)) {}
  ~LibV4l2Stream() override { Close(); }

  bool Open(std::string* error) override {
    // Opening again starts from a clean state, so an earlier descriptor is not leaked.
    Close();
    if (!V4l2().usable) return Fail(error, "cannot open " + path_ + ": " + V4l2().why);
    // O_NONBLOCK matters to NextFrame: an empty queue then answers EAGAIN instead of blocking past
    // the time limit and the cancel event.
    const int raw = OpenCloexec(path_, O_RDWR | O_NONBLOCK);
    if (raw < 0) return Fail(error, "cannot open " + path_ + ": " + ErrnoText(errno));
    // libv4l2 takes the descriptor over and closes it with v4l2_close.
    fd_ = V4l2().fd_open(raw, 0);
    if (fd_ < 0) {
      // The takeover failed, so the raw descriptor is still ours to close.
      close(raw);
      return Fail(error, "libv4l2 cannot use " + path_);
    }
    v4l2_capability cap{};
    if (Ioctl(VIDIOC_QUERYCAP, &cap) < 0) {
      Close();
      return Fail(error, path_ + " is not a video device");
    }
    const uint32_t caps = NodeCaps(cap);
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) {
      Close();
      return Fail(error, path_ + " cannot stream captured frames");
    }
    V4l2FrameFormat fmt;
    // 0 x 0 keeps the camera's current size and switches only the pixel format, which also proves
    // that RGB24 can be had.
    if (!SetFormat(0, 0, fmt)) {
      Close();
      return Fail(error, path_ + " refuses an RGB24 format");
    }
    return true;
  }

  void Close() override {
    // Must come before the descriptor is closed, because stopping and releasing the buffers are
    // requests on it.
    StopStreaming();
    if (fd_ >= 0) {
      V4l2().close(fd_);
      fd_ = -1;
    }
  }

  bool IsOpen() const override { return fd_ >= 0; }

  bool GetFormat(V4l2FrameFormat& out) override {
    if (fd_ < 0) return false;
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(VIDIOC_G_FMT, &f) < 0) return false;
    Copy(f, out);
    return true;
  }

  bool SetFormat(uint32_t width, uint32_t height, V4l2FrameFormat& out) override {
    if (fd_ < 0) return false;
    const bool wasStreaming = streaming_;
    // Drivers refuse a new format while buffers are allocated. If a later step fails, streaming
    // stays off until NextFrame starts it again.
    StopStreaming();
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Starting from the current format keeps the fields that are not set below, including the size
    // when either dimension is 0.
    if (Ioctl(VIDIOC_G_FMT, &f) < 0) return false;
    if (width && height) {
      f.fmt.pix.width = width;
      f.fmt.pix.height = height;
    }
    f.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
    f.fmt.pix.field = V4L2_FIELD_ANY;
    // 0 lets the driver work out the row length; the value just read belongs to the previous
    // format and size.
    f.fmt.pix.bytesperline = 0;
    if (Ioctl(VIDIOC_S_FMT, &f) < 0) return false;
    Copy(f, out);
    format_ = out;
    if (wasStreaming) return StartStreaming(nullptr);
    return true;
  }

  bool SetFrameRate(uint32_t fps) override {
    if (fd_ < 0 || fps == 0) return false;
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(VIDIOC_G_PARM, &parm) < 0) return false;
    // Without this capability the frame interval cannot be set.
    if (!(parm.parm.capture.capability & V4L2_CAP_TIMEPERFRAME)) return false;
    // The interval is in seconds per frame, the inverse of the rate: 30 fps is sent as 1/30.
    parm.parm.capture.timeperframe.numerator = 1;
    parm.parm.capture.timeperframe.denominator = fps;
    return Ioctl(VIDIOC_S_PARM, &parm) == 0;
  }

  std::vector<std::pair<uint32_t, uint32_t>> FrameSizes() override {
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    if (fd_ < 0) return sizes;
    // libv4l2 lists the emulated RGB24 sizes too.
    for (uint32_t i = 0; i < 64; ++i) {
      v4l2_frmsizeenum e{};
      e.index = i;
      e.pixel_format = V4L2_PIX_FMT_RGB24;
      // Failure is how the enumeration reports its end; the loop limit bounds a driver that never
      // does.
      if (Ioctl(VIDIOC_ENUM_FRAMESIZES, &e) < 0) break;
      if (e.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        sizes.emplace_back(e.discrete.width, e.discrete.height);
      } else {
        // A stepwise or continuous answer describes the whole range in a single entry, so its
        // largest and smallest sizes stand for it.
        sizes.emplace_back(e.stepwise.max_width, e.stepwise.max_height);
        sizes.emplace_back(e.stepwise.min_width, e.stepwise.min_height);
        break;
      }
    }
    return sizes;
  }

  std::vector<V4l2Control> Controls() override {
    std::vector<V4l2Control> list;
    if (fd_ < 0) return list;
    v4l2_queryctrl q{};
    // With this flag the driver returns the first control whose id is above the given one, so gaps
    // between ids need no probing.
    q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    while (Ioctl(VIDIOC_QUERYCTRL, &q) == 0 && list.size() < 256) {
      // Class entries are only headings for a group of controls and hold no value.
      if (!(q.flags & V4L2_CTRL_FLAG_DISABLED) && q.type != V4L2_CTRL_TYPE_CTRL_CLASS) {
        V4l2Control c;
        c.id = q.id;
        c.name = CardText(q.name, sizeof q.name);
        c.type = q.type;
        c.minimum = q.minimum;
        c.maximum = q.maximum;
        c.step = q.step;
        c.defaultValue = q.default_value;
        v4l2_control v{};
        v.id = q.id;
        // A control that cannot be read, such as a write-only one, is still listed, with value 0.
        if (Ioctl(VIDIOC_G_CTRL, &v) == 0) c.value = v.value;
        list.push_back(std::move(c));
      }
      // The driver has replaced id with that of the control it found, so the flag must be set
      // again to move past it.
      q.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
    }
    return list;
  }

  bool SetControl(uint32_t id, int32_t value) override {
    if (fd_ < 0) return false;
    v4l2_control v{};
    v.id = id;
    v.value = value;
    return Ioctl(VIDIOC_S_CTRL, &v) == 0;
  }

  // Drains the queue first and waits only if it was empty, so even a timeoutMs of 0 delivers a
  // frame that is already there.
  int NextFrame(const Event& cancel, uint32_t timeoutMs, const uint8_t** data, size_t* size,
                std::string* error) override {
    *data = nullptr;
    *size = 0;
    if (fd_ < 0) return Error(error, "device not open");
    if (!streaming_ && !StartStreaming(error)) return -1;
    const uint64_t deadline = TickCount() + timeoutMs;
    for (;;) {
      // Take every frame that is ready and keep only the newest.
      int got = -1;
      for (;;) {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        if (Ioctl(VIDIOC_DQBUF, &b) < 0) {
          if (errno == EAGAIN) break;
          return Error(error, "frame read failed: " + ErrnoText(errno));
        }
        // A newer frame has arrived, so the older buffer goes back to the driver. If buffers 2 and
        // 3 are ready, 2 is requeued unread and 3 is kept.
        if (got >= 0) Requeue(static_cast<uint32_t>(got));
        got = static_cast<int>(b.index);
        used_[b.index] = b.bytesused;
      }
      if (got >= 0) {
        const auto& m = maps_[static_cast<size_t>(got)];
        // bytesused can be less than the buffer's length; the minimum also keeps the copy inside
        // the mapping.
        const size_t n = std::min<size_t>(used_[static_cast<size_t>(got)], m.second);
        // Copied before the buffer is requeued, since the driver may overwrite it from then on.
        // The caller's pointer refers to this copy.
        frame_.assign(static_cast<const uint8_t*>(m.first), static_cast<const uint8_t*>(m.first) + n);
        Requeue(static_cast<uint32_t>(got));
        *data = frame_.data();
        *size = frame_.size();
        return 1;
      }
      const uint64_t now = TickCount();
      if (now >= deadline) return 0;
      // now is below deadline here, so the difference cannot wrap. After a wake-up the loop drains
      // again with the time that is left.
      const int rc = WaitFdOrEvent(fd_, POLLIN, cancel, static_cast<uint32_t>(deadline - now));
      if (rc == 0 || rc == 2) return 0;
      if (rc < 0) return Error(error, "waiting for a frame failed: " + ErrnoText(errno));
    }
  }

 private:
  int Ioctl(unsigned long request, void* arg) {
    int rc;
    do {
      rc = V4l2().ioctl(fd_, request, arg);
    } while (rc < 0 && errno == EINTR);
    return rc;
  }

  static bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
  }
  static int Error(std::string* error, const std::string& text) {
    if (error) *error = text;
    return -1;
  }

  static void Copy(const v4l2_format& f, V4l2FrameFormat& out) {
    out.width = f.fmt.pix.width;
    out.height = f.fmt.pix.height;
    out.pixelFormat = f.fmt.pix.pixelformat;
    out.bytesPerLine = f.fmt.pix.bytesperline;
    out.sizeImage = f.fmt.pix.sizeimage;
  }

  // Hands a buffer back for filling. Buffers that are not returned are lost to the driver, and
  // capture stalls once none are queued.
  void Requeue(uint32_t index) {
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    b.index = index;
    Ioctl(VIDIOC_QBUF, &b);
  }

  // Requests buffers, maps and queues them, then turns the stream on. Any failure after the
  // request goes through FailStreaming, which undoes the partial setup.
  bool StartStreaming(std::string* error) {
    v4l2_requestbuffers req{};
    req.count = kBufferCount;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (Ioctl(VIDIOC_REQBUFS, &req) < 0 || req.count == 0) return Fail(error, "no capture buffers");
    // Null entries mark buffers not mapped yet, so a failure halfway unmaps only the ones that
    // were.
    maps_.assign(req.count, {nullptr, 0});
    used_.assign(req.count, 0);
    for (uint32_t i = 0; i < req.count; ++i) {
      v4l2_buffer b{};
      b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      b.memory = V4L2_MEMORY_MMAP;
      b.index = i;
      if (Ioctl(VIDIOC_QUERYBUF, &b) < 0) return FailStreaming(error, "buffer query failed");
      // The offset from the buffer query is the driver's token for this buffer, not a position in
      // a file.
      void* p = V4l2().mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, b.m.offset);
      if (p == MAP_FAILED) return FailStreaming(error, "buffer map failed");
      maps_[i] = {p, b.length};
      if (Ioctl(VIDIOC_QBUF, &b) < 0) return FailStreaming(error, "buffer queue failed");
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(VIDIOC_STREAMON, &type) < 0) return FailStreaming(error, "stream start failed");
    streaming_ = true;
    return true;
  }

  bool FailStreaming(std::string* error, const std::string& text) {
    streaming_ = true;  // so that StopStreaming unmaps what was mapped
    StopStreaming();
    return Fail(error, text + ": " + ErrnoText(errno));
  }

  // Undoes StartStreaming in order: stream off, unmap, release. It does nothing when streaming is
  // off, so it can be called repeatedly.
  void StopStreaming() {
    if (!streaming_ || fd_ < 0) {
      streaming_ = false;
      return;
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    Ioctl(VIDIOC_STREAMOFF, &type);
    for (auto& m : maps_) {
      if (m.first) V4l2().munmap(m.first, m.second);
    }
    maps_.clear();
    used_.clear();
    v4l2_requestbuffers req{};
    // A count of 0 frees the driver's buffers, which lets a new format be set afterwards.
    req.count = 0;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    Ioctl(VIDIOC_REQBUFS, &req);
    streaming_ = false;
  }

  std::string path_;
  int fd_ = -1;
  bool streaming_ = false;
  V4l2FrameFormat format_;
  // Address and length of the mappings, indexed by the driver's buffer number.
  std::vector<std::pair<void*, size_t>> maps_;
  // Bytes filled in each buffer at its last dequeue, with the same index as maps_.
  std::vector<uint32_t> used_;
  std::vector<uint8_t> frame_;
};

}  // namespace

// Unpacks one byte per part: 396293 is 0x060C05 and gives "6.12.5" after the driver name.
std::string FormatV4l2Version(const std::string& driver, uint32_t version) {
  return driver + " " + std::to_string((version >> 16) & 0xFF) + "." + std::to_string((version >> 8) & 0xFF) + "." +
         std::to_string(version & 0xFF);
}

std::vector<V4l2Node> ListV4l2CaptureNodes(size_t maxCount, std::vector<V4l2UnopenedNode>* unopened,
                                           const std::string& devFolder) {
  std::vector<uint32_t> numbers;
  if (DIR* dir = opendir(devFolder.c_str())) {
    while (dirent* e = readdir(dir)) {
      const char* name = e->d_name;
      if (std::strncmp(name, "video", 5) != 0 || !name[5]) continue;
      uint32_t n = 0;
      bool digits = true;
      for (const char* p = name + 5; *p; ++p) {
        // Checking n before it grows keeps it at 1000009 or less, so a long run of digits cannot
        // overflow.
        if (*p < '0' || *p > '9' || n > 100000) {
          digits = false;
          break;
        }
        n = n * 10 + static_cast<uint32_t>(*p - '0');
      }
      if (digits) numbers.push_back(n);
    }
    closedir(dir);
  }
  // readdir gives no useful order; sorting as numbers puts video2 before video10.
  std::sort(numbers.begin(), numbers.end());
  std::vector<V4l2Node> nodes;
  for (uint32_t n : numbers) {
    if (nodes.size() >= maxCount) break;
    V4l2Node node;
    node.number = n;
    node.path = devFolder + "/video" + std::to_string(n);
    const int fd = OpenCloexec(node.path, O_RDWR | O_NONBLOCK);
    if (fd < 0) {
      // Saved at once, because building the strings below may change errno.
      const int error = errno;
      if (unopened) unopened->push_back({node.path, error, ErrnoText(error)});
      continue;
    }
    v4l2_capability cap{};
    const bool ok = RawIoctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
    close(fd);
    if (!ok) continue;
    const uint32_t caps = NodeCaps(cap);
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) continue;
    node.card = CardText(cap.card, sizeof cap.card);
    node.driver = CardText(cap.driver, sizeof cap.driver);
    node.version = cap.version;
    nodes.push_back(std::move(node));
  }
  return nodes;
}

std::unique_ptr<V4l2Stream> MakeV4l2Stream(const std::string& path) { return std::make_unique<LibV4l2Stream>(path); }

}  // namespace platform
