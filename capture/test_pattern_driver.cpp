#include "capture/test_pattern_driver.h"

#include <algorithm>
#include <cstring>

#include "imaging/row_copy.h"
#include "platform/ticks.h"

namespace {

// Eight bars: white, yellow, cyan, green, magenta, red, blue, black (B, G, R).
constexpr uint8_t kBars[8][3] = {{235, 235, 235}, {16, 235, 235}, {235, 235, 16}, {16, 235, 16},
                                 {235, 16, 235},  {16, 16, 235},  {235, 16, 16},  {16, 16, 16}};

void FillRect(CaptureImage& img, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint8_t b, uint8_t g, uint8_t r) {
  x1 = std::min(x1, img.width);
  y1 = std::min(y1, img.height);
  for (uint32_t y = y0; y < y1; ++y) {
    uint8_t* p = img.Row(y) + static_cast<size_t>(x0) * 3;
    for (uint32_t x = x0; x < x1; ++x, p += 3) {
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
  }
}

// Position along a back-and-forth path of the given length.
uint32_t Bounce(uint64_t t, uint32_t range) {
  if (range == 0) return 0;
  const uint64_t period = 2ull * range;
  const uint64_t p = t % period;
  return static_cast<uint32_t>(p < range ? p : period - p);
}

}  // namespace

bool CTestPatternDriver::Open(std::string*) {
  open_ = true;
  openedAt_ = platform::TickCount();
  frames_ = 0;
  return true;
}

void CTestPatternDriver::Close() { open_ = false; }

bool CTestPatternDriver::GetFrameSize(uint32_t& width, uint32_t& height) {
  width = width_;
  height = height_;
  return true;
}

bool CTestPatternDriver::SetFrameSize(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return false;
  width_ = std::clamp(width, kMinSize, kMaxWidth);
  height_ = std::clamp(height, kMinSize, kMaxHeight);
  return true;
}

std::vector<std::pair<uint32_t, uint32_t>> CTestPatternDriver::FrameSizes() {
  return {{160, 120}, {176, 144}, {320, 240}, {352, 288}, {640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1920, 1080}};
}

std::vector<CAPTURECONTROL> CTestPatternDriver::Controls() {
  CAPTURECONTROL brightness{kControlBrightness, "Brightness", -100, 100, 1, 0, brightness_};
  CAPTURECONTROL contrast{kControlContrast, "Contrast", 0, 200, 1, 100, contrast_};
  return {brightness, contrast};
}

bool CTestPatternDriver::SetControl(uint32_t id, int32_t value) {
  if (id == kControlBrightness && value >= -100 && value <= 100) {
    brightness_ = value;
    return true;
  }
  if (id == kControlContrast && value >= 0 && value <= 200) {
    contrast_ = value;
    return true;
  }
  return false;
}

GrabStatus CTestPatternDriver::Grab(CaptureImage& out, const platform::Event&, uint32_t, std::string* error) {
  if (!open_) {
    if (error) *error = "device not open";
    return GrabStatus::kError;
  }
  Render(out, width_, height_, platform::TickCount() - openedAt_, frames_++);
  if (brightness_ != 0 || contrast_ != 100) {
    uint8_t table[256];
    for (int v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>(std::clamp((v - 128) * contrast_ / 100 + 128 + brightness_, 0, 255));
    for (uint32_t y = 0; y < out.height; ++y) {
      uint8_t* p = out.Row(y);
      for (size_t i = 0; i < static_cast<size_t>(out.width) * 3; ++i) p[i] = table[p[i]];
    }
  }
  return GrabStatus::kFrame;
}

void CTestPatternDriver::Render(CaptureImage& out, uint32_t width, uint32_t height, uint64_t elapsedMs,
                                uint64_t frameNumber) {
  out.Resize(width, height);
  // Bars: the first row is built once and copied down.
  uint8_t* first = out.Row(0);
  for (uint32_t x = 0; x < width; ++x) {
    const uint8_t* c = kBars[static_cast<size_t>(x) * 8 / width];
    first[x * 3 + 0] = c[0];
    first[x * 3 + 1] = c[1];
    first[x * 3 + 2] = c[2];
  }
  const uint32_t barsBottom = height - height / 4;
  for (uint32_t y = 1; y < barsBottom; ++y) imaging::CopyRow(first, out.Row(y), static_cast<size_t>(width) * 3);

  // Bottom quarter: a grey strip whose level cycles every 4 seconds.
  const uint8_t level = static_cast<uint8_t>(Bounce(elapsedMs / 16, 200) + 28);
  FillRect(out, 0, barsBottom, width, height, level, level, level);

  // A frame-count tick in the strip, so two grabs within one millisecond still differ.
  const uint32_t tick = std::max<uint32_t>(1, width / 64);
  FillRect(out, 0, barsBottom, tick * 8, barsBottom + std::max<uint32_t>(1, height / 32), 0, 0, 0);
  for (uint32_t bit = 0; bit < 8; ++bit) {
    if ((frameNumber >> bit) & 1) {
      FillRect(out, bit * tick, barsBottom, bit * tick + tick, barsBottom + std::max<uint32_t>(1, height / 32), 255,
               255, 255);
    }
  }

  // The moving block: crosses the picture in about three seconds, bouncing up and down.
  const uint32_t bw = std::max<uint32_t>(4, width / 8);
  const uint32_t bh = std::max<uint32_t>(4, height / 6);
  const uint32_t rangeX = width > bw ? width - bw : 0;
  const uint32_t rangeY = barsBottom > bh ? barsBottom - bh : 0;
  const uint32_t bx = Bounce(elapsedMs * width / 3000, rangeX);
  const uint32_t by = Bounce(elapsedMs * height / 4000, rangeY);
  FillRect(out, bx, by, bx + bw, by + bh, 40, 120, 250);
}
