#include "capture/test_pattern_driver.h"

#include <algorithm>
#include <cstring>

#include "imaging/row_copy.h"
#include "platform/ticks.h"

namespace {

// Eight bars: white, yellow, cyan, green, magenta, red, blue, black (B, G, R).
constexpr uint8_t kBars[8][3] = {{235, 235, 235}, {16, 235, 235}, {235, 235, 16}, {16, 235, 16},
                                 {235, 16, 235},  {16, 16, 235},  {235, 16, 16},  {16, 16, 16}};
constexpr uint8_t kBlock[3] = {40, 120, 250};

// Position along a back-and-forth path of the given length.
uint32_t Bounce(uint64_t t, uint32_t range) {
  if (range == 0) return 0;
  const uint64_t period = 2ull * range;
  const uint64_t p = t % period;
  return static_cast<uint32_t>(p < range ? p : period - p);
}

void FillPixels(uint8_t* row, uint32_t x0, uint32_t x1, const uint8_t* bgr) {
  for (uint8_t* p = row + static_cast<size_t>(x0) * 3; x0 < x1; ++x0, p += 3) {
    p[0] = bgr[0];
    p[1] = bgr[1];
    p[2] = bgr[2];
  }
}

// Makes row hold want, writing only the span from its first to its last differing block
// of 64 bytes. The bytes grabbed into are mostly the picture of a moment ago (the canvas
// gives back its previous one), of which only the strip and the block's edges differ, and
// a store costs far more than the load that checks it. Whatever the row held before
// (another size's picture, a motion map drawn over it), it ends up exactly want.
void WriteWhereDifferent(const uint8_t* want, uint8_t* row, size_t n) {
  constexpr size_t kBlock = 64;
  size_t first = 0;
  while (first + kBlock <= n && std::memcmp(want + first, row + first, kBlock) == 0) first += kBlock;
  if (first + kBlock > n) {
    if (first < n && std::memcmp(want + first, row + first, n - first) != 0) std::memcpy(row + first, want + first, n - first);
    return;
  }
  size_t last = n;
  const size_t tail = n % kBlock;
  if (tail != 0 && last - tail >= first + kBlock && std::memcmp(want + last - tail, row + last - tail, tail) == 0)
    last -= tail;
  if (last % kBlock == 0) {
    while (last >= first + 2 * kBlock && std::memcmp(want + last - kBlock, row + last - kBlock, kBlock) == 0)
      last -= kBlock;
  }
  imaging::CopyRow(want + first, row + first, last - first);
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
  Render(out, width_, height_, platform::TickCount() - openedAt_, frames_++, brightness_, contrast_);
  return GrabStatus::kFrame;
}

void CTestPatternDriver::Render(CaptureImage& out, uint32_t width, uint32_t height, uint64_t elapsedMs,
                                uint64_t frameNumber, int32_t brightness, int32_t contrast) {
  out.Resize(width, height);
  // Brightness and contrast change each of the few colours, not each pixel.
  uint8_t level[256];
  for (int v = 0; v < 256; ++v) level[v] = static_cast<uint8_t>(std::clamp((v - 128) * contrast / 100 + 128 + brightness, 0, 255));
  auto colour = [&](const uint8_t* bgr, uint8_t* outBgr) {
    for (int i = 0; i < 3; ++i) outBgr[i] = level[bgr[i]];
  };
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  // The rows the picture is made of: the bars, the bars with the block, the strip, and the
  // strip's top with the frame-count tick.
  std::vector<uint8_t> bars(rowBytes), blockRow(rowBytes), strip(rowBytes), tickRow(rowBytes);
  for (uint32_t x = 0; x < width; ++x) colour(kBars[static_cast<size_t>(x) * 8 / width], &bars[static_cast<size_t>(x) * 3]);
  const uint32_t barsBottom = height - height / 4;

  // The moving block: crosses the picture in about three seconds, bouncing up and down.
  const uint32_t bw = std::max<uint32_t>(4, width / 8);
  const uint32_t bh = std::max<uint32_t>(4, height / 6);
  const uint32_t rangeX = width > bw ? width - bw : 0;
  const uint32_t rangeY = barsBottom > bh ? barsBottom - bh : 0;
  const uint32_t bx = Bounce(elapsedMs * width / 3000, rangeX);
  const uint32_t by = Bounce(elapsedMs * height / 4000, rangeY);
  uint8_t block[3];
  colour(kBlock, block);
  blockRow = bars;
  FillPixels(blockRow.data(), bx, std::min(bx + bw, width), block);

  // Bottom quarter: a grey strip whose level cycles every 4 seconds.
  const uint8_t grey = static_cast<uint8_t>(Bounce(elapsedMs / 16, 200) + 28);
  const uint8_t greyBgr[3] = {grey, grey, grey};
  uint8_t stripColour[3];
  colour(greyBgr, stripColour);
  FillPixels(strip.data(), 0, width, stripColour);

  // A frame-count tick in the strip, so two grabs within one millisecond still differ.
  const uint32_t tick = std::max<uint32_t>(1, width / 64);
  const uint8_t blackBgr[3] = {0, 0, 0}, whiteBgr[3] = {255, 255, 255};
  uint8_t black[3], white[3];
  colour(blackBgr, black);
  colour(whiteBgr, white);
  tickRow = strip;
  for (uint32_t bit = 0; bit < 8; ++bit)
    FillPixels(tickRow.data(), std::min(bit * tick, width), std::min(bit * tick + tick, width), (frameNumber >> bit) & 1 ? white : black);
  const uint32_t tickBottom = barsBottom + std::max<uint32_t>(1, height / 32);

  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* want = y >= barsBottom ? (y < tickBottom ? tickRow.data() : strip.data())
                                          : (y >= by && y < by + bh ? blockRow.data() : bars.data());
    WriteWhereDifferent(want, out.Row(y), rowBytes);
  }
}
