/*
 * Decides whether a video frame moved or changed brightness, by comparing one pixel per grid cell
 * with that cell's running average. MotionInit must set up the state before MotionDetect sees the
 * first frame. MotionDetect allocates the grid when its cell count changes, then updates averages
 * and smoothed changes on each pass and turns their sums into two scores. MotionDrawMap paints
 * what the last pass left in the changes and the peak, so it shows nothing until a grid exists.
 */
#include "capture/motion_detector.h"

#include <algorithm>
#include <cmath>

#include "imaging/gdi_functions.h"
#include "imaging/offscreen_canvas.h"

namespace {

// Shared by all detectors and used only as a count, so relaxed order is enough: no other data is
// published through it.
std::atomic<uint32_t> g_motionCounter{0};

// The grey sum R + G + B of a pixel; false outside the canvas (an invalid colour).
inline bool SampleSum(const COffscreenCanvas& dc, int x, int y, int32_t& sum) {
  if (x < 0 || y < 0 || x >= dc.Width() || y >= dc.Height()) return false;
  const uint8_t* p = dc.Pixel(x, y);
  sum = static_cast<int32_t>(p[0]) + p[1] + p[2];
  return true;
}

// Visits every grid sample in order with its cell index (row * columns + column, so
// the last sample of a long row lands in the next row's first cell).
template <typename Fn>
void ForEachSample(const MotionDetectorState& s, const RECT& rect, Fn&& fn) {
  const int32_t step = static_cast<int32_t>(s.cellStep);
  if (step <= 0) return;
  const int32_t half = step >> 1;
  int32_t row = 0;
  for (int32_t y = rect.top + half; y < rect.bottom; y += step, ++row) {
    int32_t col = 0;
    for (int32_t x = rect.left + half; x < rect.right; x += step, ++col) {
      const int64_t index = static_cast<int64_t>(row) * s.columns + col;
      if (index < 0 || index >= static_cast<int64_t>(s.cellCount)) continue;
      fn(static_cast<size_t>(index), x, y);
    }
  }
}

// The loop ends only when both coordinates meet the end point at once, so callers must pass a
// horizontal or vertical line. Pixels off the canvas are skipped one by one.
void DrawLineExclusive(COffscreenCanvas& dc, int x1, int y1, int x2, int y2, COLORREF c) {
  // Horizontal or vertical, the end point left out as LineTo does.
  const int dx = (x2 > x1) - (x2 < x1);
  const int dy = (y2 > y1) - (y2 < y1);
  for (int x = x1, y = y1; x != x2 || y != y2; x += dx, y += dy) {
    if (x >= 0 && y >= 0 && x < dc.Width() && y < dc.Height()) {
      uint8_t* p = dc.Pixel(x, y);
      p[0] = GetBValue(c);
      p[1] = GetGValue(c);
      p[2] = GetRValue(c);
    }
  }
}

}  // namespace

uint32_t GetMotionCounter() { return g_motionCounter.load(std::memory_order_relaxed); }

void MotionInit(MotionDetectorState* s) {
  if (!s) return;
  MotionFree(s);
  s->enabled = 0;
  s->scanType = 0;
  s->brightnessLevel = 0;
  s->motionLevel = 0;
  s->detectionStamp = 0;
  s->peakChange = 0;
  s->cellCount = 0;
  s->columns = 0;
  s->rows = 0;
  s->passes = 0;
  s->cellStep = 10;
  s->weight = 8;
  s->noise = 10;
  s->thBright = 500;
  s->thMotion = 500;
}

void MotionFree(MotionDetectorState* s) {
  if (!s) return;
  // Swapping with a temporary gives the memory back, which clear() would not. The empty averages
  // also make the next MotionDetect start a new grid.
  std::vector<int32_t>().swap(s->averages);
  std::vector<int32_t>().swap(s->changes);
}

bool MotionDetect(MotionDetectorState* s, const COffscreenCanvas* dc, const RECT* rect) {
  if (!s || !dc || !rect) return false;
  g_motionCounter.fetch_add(1, std::memory_order_relaxed);

  const int32_t step = s->cellStep ? static_cast<int32_t>(s->cellStep) : 16;
  const int32_t columns = rect->Width() / step;
  const int32_t rows = rect->Height() / step;
  // One spare row and column hold the samples of a partly filled last cell. A 328 x 240 rectangle
  // at step 10 has 32 columns and 24 rows, so 33 * 25 = 825 cells.
  const int64_t cells64 = (static_cast<int64_t>(columns) + 1) * (static_cast<int64_t>(rows) + 1);
  if (columns < 0 || rows < 0 || cells64 > (1 << 24)) return false;
  const uint32_t cells = static_cast<uint32_t>(cells64);
  // The sample is a sum of three channels, so dividing by w + 3 makes a steady cell settle near
  // its mean grey: with w = 8, a sum of 600 settles near 200.
  const int32_t w = static_cast<int32_t>(s->weight);
  // (w + 3) is the divisor; a weight set so that it is 0 would divide by zero.
  const int32_t divisor = w + 3 == 0 ? 1 : w + 3;

  if (s->averages.empty() || s->cellCount != cells) {
    s->passes = 0;
    MotionFree(s);
    try {
      s->averages.assign(cells, 0);
      s->changes.assign(cells, 0);
    } catch (...) {
      // Left empty, the state makes the next call try the allocation again.
      MotionFree(s);
      return false;
    }
    s->cellCount = cells;
    s->columns = columns;
    s->rows = rows;
    if (s->cellStep == 0) s->cellStep = 10;
    ForEachSample(*s, *rect, [&](size_t i, int x, int y) {
      int32_t sum;
      if (!SampleSum(*dc, x, y, sum)) return;
      // Averages start from zero, so this first pass stores only a fraction of the grey level: 600
      // / 11 = 54 with w = 8.
      s->averages[i] = (sum + w * s->averages[i]) / divisor;
      s->changes[i] = 0;
    });
    return false;
  }

  s->peakChange = 0;
  float sumBright = 0.0f;
  float sumMotion = 0.0f;
  uint32_t n = 0;
  const int32_t noise = static_cast<int32_t>(s->noise);
  ForEachSample(*s, *rect, [&](size_t i, int x, int y) {
    // Counted before the canvas check, so samples outside the canvas still lower the mean.
    ++n;
    int32_t sum;
    if (!SampleSum(*dc, x, y, sum)) return;
    const int32_t a = s->averages[i];
    const int32_t now = (sum + w * a) / divisor;
    // d keeps its sign for brightness, so cells growing lighter and darker cancel out; o is the
    // size of the change once it exceeds the noise. Average 100, sum 600 and w = 8 give now = 127
    // and d = o = 27.
    const int32_t d = now - a;
    int32_t o = 0;
    if (now > a + noise) {
      o = d;
    } else if (a > now + noise) {
      o = a - now;
    }
    sumMotion += static_cast<float>(o);
    sumBright += static_cast<float>(d);
    s->averages[i] = now;
    // Halving lets a change fade over several passes: 40 followed by stillness reads 20, 10, 5, 2,
    // 1, 0.
    s->changes[i] = (o + s->changes[i]) / 2;
    s->peakChange = std::max(s->peakChange, s->changes[i]);
  });

  // No sample (a frame smaller than half a cell) scores nothing rather than 0 / 0.
  float motion = 0.0f;
  float bright = 0.0f;
  if (n > 0) {
    // A mean change of 2 grey levels scores 500 for motion; brightness needs a mean shift of 4 for
    // the same score.
    motion = std::fabs(sumMotion) / static_cast<float>(n) * 1000.0f * 0.25f;
    bright = std::fabs(sumBright) / static_cast<float>(n) * 1000.0f * 0.125f;
  }
  // Brightness damps motion first, and the damped motion then damps brightness, so the order
  // matters. Brightness 200 and motion 300 give motion 300 * 0.6 = 180, then brightness 200 * 0.64
  // = 128.
  const float b2 = 2.0f * bright;
  if (b2 > 1900.0f) {
    motion = 0.0f;
  } else if (b2 > 100.0f) {
    motion = motion * (1000.0f - b2) * 0.001f;
  }
  const float m2 = 2.0f * motion;
  if (m2 > 1900.0f) {
    bright = 0.0f;
  } else if (m2 > 100.0f) {
    bright = bright * (1000.0f - m2) * 0.001f;
  }
  // Scores can exceed 1000 on extreme frames; keep the stored level inside int range.
  s->brightnessLevel = static_cast<int32_t>(std::clamp(bright, -1.0e9f, 1.0e9f));
  s->motionLevel = static_cast<int32_t>(std::clamp(motion, -1.0e9f, 1.0e9f));
  s->passes += 1;
  // The first ten scored passes never report, as the averages are still climbing from zero. The
  // levels are stored all the same.
  if (s->passes <= 10) return false;

  if ((s->thMotion < 1000 && motion > static_cast<float>(s->thMotion)) ||
      (s->thBright < 1000 && bright > static_cast<float>(s->thBright))) {
    s->detectionStamp = g_motionCounter.load(std::memory_order_relaxed);
    return true;
  }
  return false;
}

bool MotionDrawMap(MotionDetectorState* s, COffscreenCanvas* dc, const RECT* rect) {
  if (!s || !dc || !rect || s->changes.empty() || s->columns <= 0 || s->rows <= 0) return false;
  int32_t c = s->thMotion * 255 / 1000;
  if (c == 0) c = -1;
  const int32_t W = rect->Width();
  const int32_t H = rect->Height();
  // The floor of 6 avoids a division by zero and keeps a nearly still frame from showing at full
  // strength.
  const int32_t peak = std::max(s->peakChange, 6);
  const bool boxes = s->scanType == 0;
  for (int32_t r = 0; r < s->rows; ++r) {
    for (int32_t k = 0; k < s->columns; ++k) {
      const size_t i = static_cast<size_t>(r) * static_cast<size_t>(s->columns) + static_cast<size_t>(k);
      if (i >= s->changes.size()) continue;
      int32_t level = static_cast<int32_t>(static_cast<int64_t>(s->changes[i]) * 255 / peak);
      level = boxes ? std::clamp(level, 6, 255) : std::clamp(level, 0, 255);
      if (level <= c) continue;
      const uint32_t red = static_cast<uint32_t>(level);
      const uint32_t green = level > 128 ? static_cast<uint32_t>((255 - level) / 2) : static_cast<uint32_t>((level + 128) % 256);
      const COLORREF colour = RGB(red, green, 0);
      // Edges are scaled from the cell number, so neighbours share them and rounding leaves no gap
      // at the far side.
      const int32_t x1 = k * W / s->columns;
      const int32_t y1 = r * H / s->rows;
      if (boxes) {
        const int32_t x2 = (k * W + W) / s->columns;
        const int32_t y2 = (r + 1) * H / s->rows;
        // Each side starts at the corner the side before it left out, so the four lines close the
        // box.
        DrawLineExclusive(*dc, x2, y1, x1, y1, colour);
        DrawLineExclusive(*dc, x1, y1, x1, y2, colour);
        DrawLineExclusive(*dc, x1, y2, x2, y2, colour);
        DrawLineExclusive(*dc, x2, y2, x2, y1, colour);
      } else {
        const int32_t z = level * 6 / 255;
        const RECT dot{x1 - 3, y1 - 3, x1 + z - 3, y1 + z - 3};
        DrawEllipse(dc, &dot, colour, colour);
      }
    }
  }
  return true;
}
