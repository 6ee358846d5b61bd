/*
 * Drives a camera through a stream object and turns its raw buffers into BGR images. The format
 * obtained from the stream is kept in format_, and Grab decodes each buffer by it, so format_ has
 * to be current before the next grab. Size, control and grab calls fail or return nothing while
 * the stream is closed, whereas a frame rate set then is remembered and applied at the next open.
 */
#include "capture/v4l2_driver.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cstring>

namespace {

inline uint8_t Clip(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// BT.601 limited range, integer arithmetic.
inline void YuvToBgr(int y, int u, int v, uint8_t* out) {
  // Values are scaled by 256, and the 128 added below rounds before the shift. White, y 235 with u
  // and v at 128, gives 298 * 219 = 65262, which becomes 255. With y 255 the result is 278, which
  // Clip brings down to 255.
  const int c = 298 * (y - 16);
  const int d = u - 128;
  const int e = v - 128;
  out[0] = Clip((c + 516 * d + 128) >> 8);
  out[1] = Clip((c - 100 * d - 208 * e + 128) >> 8);
  out[2] = Clip((c + 409 * e + 128) >> 8);
}

// 0 marks a format the converter refuses. A format added here also needs a case in
// ConvertV4l2Frame, whose switch has no default and would leave the rows unfilled.
uint32_t BytesPerPixel(uint32_t pixelFormat) {
  switch (pixelFormat) {
    case V4L2_PIX_FMT_RGB24:
    case V4L2_PIX_FMT_BGR24:
      return 3;
    case V4L2_PIX_FMT_YUYV:
    case V4L2_PIX_FMT_UYVY:
      return 2;
    case V4L2_PIX_FMT_GREY:
      return 1;
    default:
      return 0;
  }
}

}  // namespace

bool ConvertV4l2Frame(const platform::V4l2FrameFormat& format, const uint8_t* data, size_t size, CaptureImage& out) {
  const uint32_t bpp = BytesPerPixel(format.pixelFormat);
  const uint32_t w = format.width;
  const uint32_t h = format.height;
  if (!bpp || !data || w == 0 || h == 0 || w > 16384 || h > 16384) return false;
  const size_t rowBytes = static_cast<size_t>(w) * bpp;
  const size_t stride = format.bytesPerLine ? format.bytesPerLine : rowBytes;
  // The last row may come without its padding: YUYV at 640x480 with a stride of 1344 needs 1344 *
  // 479 + 1280 = 645056 bytes, not 645120.
  if (stride < rowBytes || size < stride * (h - 1) + rowBytes) return false;
  if (bpp == 2 && (w & 1)) return false;  // packed 4:2:2 needs pixel pairs
  out.Resize(w, h);
  out.note = 0;  // a camera's picture: nothing known to a driver that keeps notes
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* s = data + stride * y;
    uint8_t* d = out.Row(y);
    switch (format.pixelFormat) {
      case V4L2_PIX_FMT_BGR24:
        std::memcpy(d, s, rowBytes);
        break;
      case V4L2_PIX_FMT_RGB24:
        for (uint32_t x = 0; x < w; ++x, s += 3, d += 3) {
          d[0] = s[2];
          d[1] = s[1];
          d[2] = s[0];
        }
        break;
      case V4L2_PIX_FMT_YUYV:
        // Four bytes Y U Y V make two pixels that share one U and one V, hence the steps of 2, 4
        // and 6.
        for (uint32_t x = 0; x < w; x += 2, s += 4, d += 6) {
          YuvToBgr(s[0], s[1], s[3], d);
          YuvToBgr(s[2], s[1], s[3], d + 3);
        }
        break;
      case V4L2_PIX_FMT_UYVY:
        for (uint32_t x = 0; x < w; x += 2, s += 4, d += 6) {
          YuvToBgr(s[1], s[0], s[2], d);
          YuvToBgr(s[3], s[0], s[2], d + 3);
        }
        break;
      case V4L2_PIX_FMT_GREY:
        for (uint32_t x = 0; x < w; ++x, ++s, d += 3) d[0] = d[1] = d[2] = *s;
        break;
    }
  }
  return true;
}

bool CV4l2Driver::Open(std::string* error) {
  if (!stream_) return false;
  if (!stream_->Open(error)) return false;
  if (!stream_->GetFormat(format_)) {
    if (error) *error = "cannot read the video format";
    stream_->Close();
    return false;
  }
  // Applies a rate chosen while the device was closed; 0 leaves the stream's own rate alone.
  if (fps_) stream_->SetFrameRate(fps_);
  return true;
}

void CV4l2Driver::Close() {
  if (stream_) stream_->Close();
}

bool CV4l2Driver::GetFrameSize(uint32_t& width, uint32_t& height) {
  if (!IsOpen() || !stream_->GetFormat(format_)) return false;
  width = format_.width;
  height = format_.height;
  return width && height;
}

bool CV4l2Driver::SetFrameSize(uint32_t width, uint32_t height) {
  if (!IsOpen() || !width || !height) return false;
  return stream_->SetFormat(width, height, format_);
}

std::vector<std::pair<uint32_t, uint32_t>> CV4l2Driver::FrameSizes() {
  if (!IsOpen()) return {};
  return stream_->FrameSizes();
}

std::vector<CAPTURECONTROL> CV4l2Driver::Controls() {
  std::vector<CAPTURECONTROL> list;
  if (!IsOpen()) return list;
  for (const auto& c : stream_->Controls()) {
    // Other V4L2 kinds, such as buttons and strings, do not fit a plain integer range and are left
    // out.
    if (c.type != V4L2_CTRL_TYPE_INTEGER && c.type != V4L2_CTRL_TYPE_BOOLEAN && c.type != V4L2_CTRL_TYPE_MENU) continue;
    CAPTURECONTROL k;
    k.id = c.id;
    k.name = c.name;
    k.minimum = c.minimum;
    k.maximum = c.maximum;
    k.step = c.step ? c.step : 1;
    k.defaultValue = c.defaultValue;
    k.value = c.value;
    list.push_back(std::move(k));
  }
  return list;
}

bool CV4l2Driver::SetControl(uint32_t id, int32_t value) { return IsOpen() && stream_->SetControl(id, value); }

void CV4l2Driver::SetFrameRate(uint32_t fps) {
  if (fps == fps_) return;
  fps_ = fps;
  // A rate of 0 is stored but not sent, so a running stream gets no new request.
  if (IsOpen() && fps) stream_->SetFrameRate(fps);
}

GrabStatus CV4l2Driver::Grab(CaptureImage& out, const platform::Event& cancel, uint32_t timeoutMs, std::string* error) {
  if (!IsOpen()) {
    if (error) *error = "device not open";
    return GrabStatus::kError;
  }
  const uint8_t* data = nullptr;
  size_t size = 0;
  const int rc = stream_->NextFrame(cancel, timeoutMs, &data, &size, error);
  if (rc < 0) return GrabStatus::kError;
  if (rc == 0) return GrabStatus::kTimeout;
  if (!ConvertV4l2Frame(format_, data, size, out)) {
    // A short buffer (a torn frame) is skipped; the next one may be whole.
    if (error) *error = "frame does not match the video format";
    // The error text is filled although the status is kTimeout, so callers must go by the status.
    return GrabStatus::kTimeout;
  }
  return GrabStatus::kFrame;
}
