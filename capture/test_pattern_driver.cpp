#include "capture/test_pattern_driver.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <vector>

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
// of 64 bytes: bytes of unknown content are often still mostly the pattern (a motion map
// or an effect drawn over an earlier frame), and a store costs more than the load that
// checks it. Whatever the row held before, it ends up exactly want.
void WriteWhereDifferent(const uint8_t* want, uint8_t* row, size_t n) {
  constexpr size_t kChunk = 64;
  size_t first = 0;
  while (first + kChunk <= n && std::memcmp(want + first, row + first, kChunk) == 0) first += kChunk;
  if (first + kChunk > n) {
    if (first < n && std::memcmp(want + first, row + first, n - first) != 0) std::memcpy(row + first, want + first, n - first);
    return;
  }
  size_t last = n;
  const size_t tail = n % kChunk;
  if (tail != 0 && last - tail >= first + kChunk && std::memcmp(want + last - tail, row + last - tail, tail) == 0)
    last -= tail;
  if (last % kChunk == 0) {
    while (last >= first + 2 * kChunk && std::memcmp(want + last - kChunk, row + last - kChunk, kChunk) == 0)
      last -= kChunk;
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

namespace {

// The rows one moment's picture is made of, and where they go.
struct Picture {
  CTestPatternDriver::Moment moment;
  uint32_t barsBottom = 0, tickBottom = 0, tickRight = 0, blockWidth = 0, blockHeight = 0;
  std::vector<uint8_t> bars, blockRow, strip, tickRow;

  const uint8_t* RowFor(uint32_t y) const {
    if (y >= barsBottom) return y < tickBottom ? tickRow.data() : strip.data();
    return y >= moment.blockY && y < moment.blockY + blockHeight ? blockRow.data() : bars.data();
  }
};

Picture MakePicture(uint32_t width, uint32_t height, uint64_t elapsedMs, uint64_t frameNumber, int32_t brightness,
                    int32_t contrast) {
  Picture p;
  CTestPatternDriver::Moment& m = p.moment;
  m.width = width;
  m.height = height;
  m.brightness = brightness;
  m.contrast = contrast;
  // Brightness and contrast change each of the few colours, not each pixel.
  uint8_t level[256];
  for (int v = 0; v < 256; ++v) level[v] = static_cast<uint8_t>(std::clamp((v - 128) * contrast / 100 + 128 + brightness, 0, 255));
  auto colour = [&](const uint8_t* bgr, uint8_t* outBgr) {
    for (int i = 0; i < 3; ++i) outBgr[i] = level[bgr[i]];
  };
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  p.bars.resize(rowBytes);
  for (uint32_t x = 0; x < width; ++x) colour(kBars[static_cast<size_t>(x) * 8 / width], &p.bars[static_cast<size_t>(x) * 3]);
  p.barsBottom = height - height / 4;

  // The moving block: crosses the picture in about three seconds, bouncing up and down.
  p.blockWidth = std::max<uint32_t>(4, width / 8);
  p.blockHeight = std::max<uint32_t>(4, height / 6);
  const uint32_t rangeX = width > p.blockWidth ? width - p.blockWidth : 0;
  const uint32_t rangeY = p.barsBottom > p.blockHeight ? p.barsBottom - p.blockHeight : 0;
  m.blockX = Bounce(elapsedMs * width / 3000, rangeX);
  m.blockY = Bounce(elapsedMs * height / 4000, rangeY);
  uint8_t block[3];
  colour(kBlock, block);
  p.blockRow = p.bars;
  FillPixels(p.blockRow.data(), m.blockX, std::min(m.blockX + p.blockWidth, width), block);

  // Bottom quarter: a grey strip whose level cycles every 4 seconds.
  m.grey = static_cast<uint8_t>(Bounce(elapsedMs / 16, 200) + 28);
  const uint8_t greyBgr[3] = {m.grey, m.grey, m.grey};
  uint8_t stripColour[3];
  colour(greyBgr, stripColour);
  p.strip.resize(rowBytes);
  FillPixels(p.strip.data(), 0, width, stripColour);

  // A frame-count tick in the strip, so two grabs within one millisecond still differ.
  m.tick = static_cast<uint8_t>(frameNumber);
  const uint32_t tick = std::max<uint32_t>(1, width / 64);
  const uint8_t blackBgr[3] = {0, 0, 0}, whiteBgr[3] = {255, 255, 255};
  uint8_t black[3], white[3];
  colour(blackBgr, black);
  colour(whiteBgr, white);
  p.tickRow = p.strip;
  p.tickRight = std::min(8 * tick, width);
  for (uint32_t bit = 0; bit < 8; ++bit)
    FillPixels(p.tickRow.data(), std::min(bit * tick, width), std::min(bit * tick + tick, width), (m.tick >> bit) & 1 ? white : black);
  p.tickBottom = p.barsBottom + std::max<uint32_t>(1, height / 32);
  return p;
}

// Bytes of unknown content: every row is checked.
void DrawWhole(const Picture& p, CaptureImage& out) {
  out.Resize(p.moment.width, p.moment.height);
  const size_t rowBytes = static_cast<size_t>(p.moment.width) * 3;
  for (uint32_t y = 0; y < out.height; ++y) WriteWhereDifferent(p.RowFor(y), out.Row(y), rowBytes);
}

// Bytes that hold the picture of the moment before, of the same size and controls: only
// the block's old and new places, and the strip or its tick when they changed, are written.
void DrawChanges(const CTestPatternDriver::Moment& before, const Picture& p, CaptureImage& out) {
  const CTestPatternDriver::Moment& now = p.moment;
  const size_t rowBytes = static_cast<size_t>(now.width) * 3;
  if (before.blockX != now.blockX || before.blockY != now.blockY) {
    const uint32_t x0 = std::min(before.blockX, now.blockX);
    const uint32_t x1 = std::min(std::max(before.blockX, now.blockX) + p.blockWidth, now.width);
    const uint32_t y1 = std::min(std::max(before.blockY, now.blockY) + p.blockHeight, p.barsBottom);
    for (uint32_t y = std::min(before.blockY, now.blockY); y < y1; ++y)
      imaging::CopyRow(p.RowFor(y) + size_t{x0} * 3, out.Row(y) + size_t{x0} * 3, size_t{x1 - x0} * 3);
  }
  if (before.grey != now.grey) {
    for (uint32_t y = p.barsBottom; y < now.height; ++y) imaging::CopyRow(p.RowFor(y), out.Row(y), rowBytes);
  } else if (before.tick != now.tick) {
    for (uint32_t y = p.barsBottom; y < p.tickBottom; ++y) imaging::CopyRow(p.RowFor(y), out.Row(y), size_t{p.tickRight} * 3);
  }
}

// Notes are unique in the process: bytes noted by one driver mean nothing to another.
std::atomic<uint64_t> gNextNote{1};

}  // namespace

GrabStatus CTestPatternDriver::Grab(CaptureImage& out, const platform::Event&, uint32_t, std::string* error) {
  if (!open_) {
    if (error) *error = "device not open";
    return GrabStatus::kError;
  }
  lastMs_ = platform::TickCount() - openedAt_;
  const Picture picture = MakePicture(width_, height_, lastMs_, frames_++, brightness_, contrast_);
  const Moment* before = nullptr;
  if (out.note != 0 && out.width == width_ && out.height == height_) {
    for (const Moment& m : drawn_) {
      if (m.note == out.note && m.width == width_ && m.height == height_ && m.brightness == brightness_ &&
          m.contrast == contrast_)
        before = &m;
    }
  }
  if (before) {
    DrawChanges(*before, picture, out);
  } else {
    DrawWhole(picture, out);
  }
  out.note = gNextNote.fetch_add(1);
  Moment& slot = drawn_[nextSlot_++ % std::size(drawn_)];
  slot = picture.moment;
  slot.note = out.note;
  return GrabStatus::kFrame;
}

void CTestPatternDriver::Render(CaptureImage& out, uint32_t width, uint32_t height, uint64_t elapsedMs,
                                uint64_t frameNumber, int32_t brightness, int32_t contrast) {
  DrawWhole(MakePicture(width, height, elapsedMs, frameNumber, brightness, contrast), out);
  // The caller may change the bytes: they carry no note.
  out.note = 0;
}
