// The seventeen image operations of CImageWrapper, on its 24-bit picture. Median,
// erode and dilate use sliding algorithms (a running histogram; van Herk/Gil-Werman
// min/max), so they run on every frame whatever the window size.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "imaging/codecs.h"
#include "imaging/image_wrapper.h"

using imaging::ClampByte;

namespace {

// Grey level of the kit's grey conversion.
inline uint8_t Grey(const uint8_t* p) { return static_cast<uint8_t>((p[0] * 117 + p[1] * 601 + p[2] * 306) >> 10); }

// Rows are fetched one at a time, so any padding at a row's end is stepped over. f gets a pointer
// to the pixel's three bytes in blue, green, red order and changes the picture by writing through
// it.
void ForEachPixel(COffscreenCanvas& c, auto f) {
  for (int y = 0; y < c.Height(); ++y) {
    uint8_t* p = c.Row(y);
    for (int x = 0; x < c.Width(); ++x) f(p + x * 3, x, y);
  }
}

// The grey weights 117, 601 and 306 add up to 1024, so the shift by 10 maps white (255, 255, 255)
// to exactly 255. Grey reads all three bytes before the first one is overwritten.
void ToGrey(COffscreenCanvas& c) {
  ForEachPixel(c, [](uint8_t* p, int, int) { p[0] = p[1] = p[2] = Grey(p); });
}

// One table serves all three channels, so this suits only operations that treat them alike; a grey
// pixel stays grey.
void ApplyLut(COffscreenCanvas& c, const uint8_t lut[256]) {
  for (int y = 0; y < c.Height(); ++y) {
    uint8_t* p = c.Row(y);
    for (int i = 0; i < c.Width() * 3; ++i) p[i] = lut[p[i]];
  }
}

// Window [i - n / 2, i - n / 2 + n) with edges repeated, min or max, on `len` values
// `step` apart; van Herk/Gil-Werman: three comparisons per value whatever n.
template <bool kMax>
void MinMax1D(uint8_t* data, int len, size_t step, int n, std::vector<uint8_t>& p, std::vector<uint8_t>& g,
              std::vector<uint8_t>& h) {
  // p becomes a padded copy of the line: n / 2 repeats of the first value, the line itself, then
  // repeats of the last value. With len 5 and n 3 it has 7 entries, and p[0] and p[1] both hold
  // data[0].
  if (n <= 1 || len <= 0) return;
  const int a = n / 2;
  const int plen = len + n - 1;
  p.resize(plen), g.resize(plen), h.resize(plen);
  for (int j = 0; j < plen; ++j) p[j] = data[std::clamp(j - a, 0, len - 1) * step];
  auto op = [](uint8_t x, uint8_t y) { return kMax ? std::max(x, y) : std::min(x, y); };
  // g restarts at each multiple of n, so g[j] covers its block from the block's start up to j.
  for (int j = 0, k = 0; j < plen; ++j, k = (k + 1 == n) ? 0 : k + 1) g[j] = k == 0 ? p[j] : op(g[j - 1], p[j]);
  // h runs backwards and covers j up to the end of its block. The last block may be shorter than
  // n, hence the extra test for plen - 1.
  for (int j = plen - 1, k = (plen - 1) % n; j >= 0; --j, k = (k == 0) ? n - 1 : k - 1)
    h[j] = (k == n - 1 || j == plen - 1) ? p[j] : op(h[j + 1], p[j]);
  // The window i to i + n - 1 touches at most two blocks, and h and g cover its two parts. With n
  // 3 and i 1, h[1] covers entries 1 and 2 and g[3] covers entry 3. Writing into data is possible
  // because g and h were built from the copy.
  for (int i = 0; i < len; ++i) data[i * step] = op(h[i], g[i + n - 1]);
}

// A square window's minimum or maximum equals a row pass followed by a column pass over its
// result, so the order below matters only in that the second pass must read the first one's
// output. Channels are filtered separately, so a result may combine bytes from different pixels.
template <bool kMax>
void MinMaxFilter(COffscreenCanvas& c, int n) {
  std::vector<uint8_t> p, g, h;
  for (int y = 0; y < c.Height(); ++y)
    for (int ch = 0; ch < 3; ++ch) MinMax1D<kMax>(c.Row(y) + ch, c.Width(), 3, n, p, g, h);
  // Columns: the same filter with whole rows as the values, so memory is read in order.
  const int rows = c.Height();
  const size_t bytes = static_cast<size_t>(c.Width()) * 3;
  const int a = n / 2;
  const int plen = rows + n - 1;
  // Kept per thread: a fresh 2 MB per frame costs more than the filter itself.
  thread_local std::vector<uint8_t> gr, hr;
  // The buffers only grow. Old contents do no harm, since every row used below is written before
  // it is read. Each kMax value has its own pair, as these are locals of a template.
  if (gr.size() < static_cast<size_t>(plen) * bytes) gr.resize(static_cast<size_t>(plen) * bytes);
  if (hr.size() < static_cast<size_t>(plen) * bytes) hr.resize(static_cast<size_t>(plen) * bytes);
  // Index j counts padded rows; clamping repeats the first and last row without copying them. This
  // reads the canvas itself, so both loops must finish before the last one starts writing rows.
  auto src = [&](int j) { return c.Row(std::clamp(j - a, 0, rows - 1)); };
  auto op = [](uint8_t x, uint8_t y) { return kMax ? std::max(x, y) : std::min(x, y); };
  for (int j = 0; j < plen; ++j) {
    uint8_t* gj = &gr[static_cast<size_t>(j) * bytes];
    const uint8_t* pj = src(j);
    if (j % n == 0) {
      memcpy(gj, pj, bytes);
    } else {
      const uint8_t* gp = gj - bytes;
      for (size_t i = 0; i < bytes; ++i) gj[i] = op(gp[i], pj[i]);
    }
  }
  // Backwards pass, the counterpart of h in MinMax1D: each row combines with the one after it
  // until the block ends.
  for (int j = plen - 1; j >= 0; --j) {
    uint8_t* hj = &hr[static_cast<size_t>(j) * bytes];
    const uint8_t* pj = src(j);
    if (j % n == n - 1 || j == plen - 1) {
      memcpy(hj, pj, bytes);
    } else {
      const uint8_t* hn = hj + bytes;
      for (size_t i = 0; i < bytes; ++i) hj[i] = op(hn[i], pj[i]);
    }
  }
  for (int y = 0; y < rows; ++y) {
    const uint8_t* hy = &hr[static_cast<size_t>(y) * bytes];
    // Padded row y + n - 1 is the window's last row. For y 0 and n 5 that is row 4, the end of the
    // first block, where both h and g cover the whole window.
    const uint8_t* gy = &gr[static_cast<size_t>(y + n - 1) * bytes];
    uint8_t* d = c.Row(y);
    for (size_t i = 0; i < bytes; ++i) d[i] = op(hy[i], gy[i]);
  }
}

// One generator per thread needs no lock. It is seeded when a thread first asks for it and then
// continues from call to call, so successive frames get different noise.
std::mt19937& Random() {
  thread_local std::mt19937 rng{std::random_device{}()};
  return rng;
}

// HSL with every component in 0..255.
void RgbToHsl(int r, int g, int b, int& h, int& s, int& l) {
  const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
  l = (mx + mn + 1) / 2;
  // Greys leave here, which also keeps the divisions below from dividing by zero: with mx above
  // mn, d, mx + mn and 510 - mx - mn are all at least 1.
  if (mx == mn) {
    h = s = 0;
    return;
  }
  const int d = mx - mn;
  // Pure red has mx 255 and mn 0, so l is 128 and the second form applies: (65025 + 127) / 255
  // gives 255, full saturation.
  s = l <= 127 ? (d * 255 + (mx + mn) / 2) / (mx + mn) : (d * 255 + (510 - mx - mn) / 2) / (510 - mx - mn);
  double hh;
  if (r == mx) hh = static_cast<double>(g - b) / d;
  else if (g == mx) hh = 2.0 + static_cast<double>(b - r) / d;
  else hh = 4.0 + static_cast<double>(r - g) / d;
  // hh counts sixths of the colour circle, starting at red. Pure blue gives 4, which becomes 4 *
  // 42.5 = 170. Hues just below red come out negative and are wrapped by adding a full circle.
  hh *= 255.0 / 6.0;
  if (hh < 0) hh += 255.0;
  h = static_cast<int>(hh + 0.5) % 256;
}

// Gives one channel's level between m1 (lowest) and m2 (highest) for a hue as a fraction of the
// circle. Callers shift the hue by at most a third, so a single wrap in either direction is
// enough.
double HueToRgb(double m1, double m2, double h) {
  if (h < 0) h += 1;
  if (h > 1) h -= 1;
  if (h * 6 < 1) return m1 + (m2 - m1) * h * 6;
  if (h * 2 < 1) return m2;
  if (h * 3 < 2) return m1 + (m2 - m1) * (2.0 / 3 - h) * 6;
  return m1;
}

void HslToRgb(int h, int s, int l, uint8_t* bgr) {
  const double hh = h / 255.0, ss = s / 255.0, ll = l / 255.0;
  if (s == 0) {
    bgr[0] = bgr[1] = bgr[2] = static_cast<uint8_t>(l);
    return;
  }
  // m2 is the strongest channel and m1 the weakest; their mean is the lightness. The three
  // channels then read the same curve a third of the circle apart, red ahead and blue behind.
  const double m2 = ll <= 0.5 ? ll * (1 + ss) : ll + ss - ll * ss;
  const double m1 = 2 * ll - m2;
  bgr[2] = ClampByte(static_cast<int>(HueToRgb(m1, m2, hh + 1.0 / 3) * 255 + 0.5));
  bgr[1] = ClampByte(static_cast<int>(HueToRgb(m1, m2, hh) * 255 + 0.5));
  bgr[0] = ClampByte(static_cast<int>(HueToRgb(m1, m2, hh - 1.0 / 3) * 255 + 0.5));
}

}  // namespace

bool CImageWrapper::Mirror() {
  if (!NeedPicture()) return false;
  for (int y = 0; y < GetHeight(); ++y) {
    uint8_t* r = image_.Row(y);
    // Swaps whole pixels from both ends inwards, keeping the byte order within each pixel. In an
    // odd width the middle column stays where it is.
    for (int a = 0, b = GetWidth() - 1; a < b; ++a, --b)
      for (int c = 0; c < 3; ++c) std::swap(r[a * 3 + c], r[b * 3 + c]);
  }
  return true;
}

// Swaps rows pairwise through one spare row. Whole strides are copied, so padding moves along with
// the pixels.
bool CImageWrapper::Flip() {
  if (!NeedPicture()) return false;
  std::vector<uint8_t> tmp(image_.Stride());
  for (int a = 0, b = GetHeight() - 1; a < b; ++a, --b) {
    memcpy(tmp.data(), image_.Row(a), tmp.size());
    memcpy(image_.Row(a), image_.Row(b), tmp.size());
    memcpy(image_.Row(b), tmp.data(), tmp.size());
  }
  return true;
}

bool CImageWrapper::Grayscale() {
  if (!NeedPicture()) return false;
  ToGrey(image_);
  // The pixels still take three bytes each; bpp_ is the depth that EncodeAs hands to the encoders.
  // A 1-bit picture stays at 1, since its pixels are already black or white.
  if (bpp_ > 8) bpp_ = 8;
  return true;
}

bool CImageWrapper::Negative() {
  if (!NeedPicture()) return false;
  for (int y = 0; y < GetHeight(); ++y) {
    uint8_t* p = image_.Row(y);
    for (int i = 0; i < GetWidth() * 3; ++i) p[i] = static_cast<uint8_t>(255 - p[i]);
  }
  return true;
}

// The result goes to `into`, or replaces this picture when that is null. It is built in a separate
// canvas, because each target pixel reads source pixels that an in-place turn would already have
// overwritten.
bool CImageWrapper::Rotate(float angle, CImageWrapper* into) {
  if (!NeedPicture()) return false;
  CImageWrapper& dst = into ? *into : *this;
  // Positive angles turn clockwise on the screen; corners outside are black.
  double a = std::fmod(static_cast<double>(angle), 360.0);
  // fmod keeps the sign, so -90 arrives here as -90 and becomes 270, the same as three clockwise
  // quarter turns.
  if (a < 0) a += 360.0;
  const int w = GetWidth(), h = GetHeight();
  COffscreenCanvas out;
  // The remainder folds 4 back to 0 for angles that round up to a full turn, such as 359.99999999.
  const int quarter = static_cast<int>(std::lround(a / 90.0)) % 4;
  if (std::fabs(a - std::lround(a / 90.0) * 90.0) < 1e-6) {
    // Quarter turns are exact.
    const int nw = (quarter % 2) ? h : w, nh = (quarter % 2) ? w : h;
    if (!out.Create(nullptr, 0, 0, nw, nh)) return false;
    for (int y = 0; y < nh; ++y)
      for (int x = 0; x < nw; ++x) {
        int sx, sy;
        // Each case finds the source pixel for a target pixel. For one clockwise turn of a 4 x 2
        // picture the target is 2 x 4, and its pixel (0, 0) comes from (0, 1), the bottom left
        // corner.
        switch (quarter) {
          case 1: sx = y, sy = h - 1 - x; break;
          case 2: sx = w - 1 - x, sy = h - 1 - y; break;
          case 3: sx = w - 1 - y, sy = x; break;
          default: sx = x, sy = y; break;
        }
        memcpy(out.Pixel(x, y), image_.Pixel(sx, sy), 3);
      }
  } else {
    const double rad = a * M_PI / 180.0;
    const double cs = std::cos(rad), sn = std::sin(rad);
    // The new size is the box around the turned picture: 100 x 100 at 45 degrees needs 141.42, so
    // 142. Taking off 1e-6 stops rounding noise from adding an empty column or row.
    const int nw = static_cast<int>(std::ceil(std::fabs(w * cs) + std::fabs(h * sn) - 1e-6));
    const int nh = static_cast<int>(std::ceil(std::fabs(w * sn) + std::fabs(h * cs) - 1e-6));
    // A turned box can be larger than the source, so its size is checked again; quarter turns only
    // swap the sides.
    if (!imaging::SizeAllowed(nw, nh) || !out.Create(nullptr, 0, 0, nw, nh)) return false;
    const double cx = w / 2.0, cy = h / 2.0, ncx = nw / 2.0, ncy = nh / 2.0;
    for (int y = 0; y < nh; ++y) {
      uint8_t* d = out.Row(y);
      for (int x = 0; x < nw; ++x) {
        // Inverse mapping with bilinear sampling.
        const double dx = x + 0.5 - ncx, dy = y + 0.5 - ncy;
        const double sx = dx * cs + dy * sn + cx - 0.5;
        const double sy = -dx * sn + dy * cs + cy - 0.5;
        // Skipped pixels keep what Create put there, and the black corners depend on that. The
        // half pixel of tolerance lets positions in the outer half of an edge pixel still count as
        // inside.
        if (sx < -0.5 || sy < -0.5 || sx > w - 0.5 || sy > h - 0.5) continue;
        // Near an edge the clamps make both neighbours the same pixel or set the weight to 0, so
        // the edge colour is repeated and no read leaves the picture.
        const int x0 = std::clamp(static_cast<int>(std::floor(sx)), 0, w - 1);
        const int y0 = std::clamp(static_cast<int>(std::floor(sy)), 0, h - 1);
        const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
        const double fx = std::clamp(sx - x0, 0.0, 1.0), fy = std::clamp(sy - y0, 0.0, 1.0);
        for (int c = 0; c < 3; ++c) {
          const double v = (image_.Pixel(x0, y0)[c] * (1 - fx) + image_.Pixel(x1, y0)[c] * fx) * (1 - fy) +
                           (image_.Pixel(x0, y1)[c] * (1 - fx) + image_.Pixel(x1, y1)[c] * fx) * fy;
          d[x * 3 + c] = ClampByte(static_cast<int>(v + 0.5));
        }
      }
    }
  }
  // Blending creates greys between black and white, so a 1-bit picture is marked as 8-bit. Exact
  // quarter turns get the same mark.
  const int bpp = bpp_ == 1 ? 8 : bpp_;
  out.CopyTo(dst.image_);
  dst.bpp_ = bpp;
  dst.GetRect();
  return true;
}

bool CImageWrapper::Resample(int newWidth, int newHeight, int mode) {
  if (!NeedPicture()) return false;
  if (newWidth <= 0 || newHeight <= 0 || !imaging::SizeAllowed(newWidth, newHeight)) {
    SetError("Bad size");
    return false;
  }
  // An unchanged size returns early, keeping both pixels and depth as they are.
  if (newWidth == GetWidth() && newHeight == GetHeight()) return true;
  COffscreenCanvas out;
  if (!out.Create(nullptr, 0, 0, newWidth, newHeight)) return false;
  if (mode == 1) {
    std::vector<int> xs(newWidth);
    // The source column for each target column is worked out once and reused for all rows. From
    // width 4 to 2, columns 0 and 1 read 0 and 2. The quotient stays below the old width, so the
    // index is in range.
    for (int x = 0; x < newWidth; ++x) xs[x] = static_cast<int>(static_cast<int64_t>(x) * GetWidth() / newWidth);
    for (int y = 0; y < newHeight; ++y) {
      const uint8_t* s = image_.Row(static_cast<int>(static_cast<int64_t>(y) * GetHeight() / newHeight));
      uint8_t* d = out.Row(y);
      for (int x = 0; x < newWidth; ++x) memcpy(d + x * 3, s + xs[x] * 3, 3);
    }
  } else {
    imaging::StretchHalftone(image_.View(), out.View());
    // Mode 1 only copies existing pixels and can keep a 1-bit depth; the halftone path can produce
    // levels in between, so the depth rises.
    if (bpp_ == 1) bpp_ = 8;
  }
  out.CopyTo(image_);
  GetRect();
  return true;
}

bool CImageWrapper::ResampleToRect(const RECT* rect, int mode) {
  if (!rect) return false;
  return Resample(rect->Width(), rect->Height(), mode);
}

bool CImageWrapper::Dither(int method) {
  if (!NeedPicture()) return false;
  // A picture already marked 1-bit holds only black and white, so dithering has nothing to do.
  if (bpp_ == 1) return true;
  const int w = GetWidth(), h = GetHeight();
  if (method == 1) {
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    ForEachPixel(image_, [&](uint8_t* p, int x, int y) {
      const int g = Grey(p);
      // The sixteen thresholds run from 8 to 248 in steps of 16, so 0 stays black and 255 stays
      // white. Grey 128 reaches eight of them and turns half of each 4 x 4 tile white.
      const uint8_t v = g >= bayer[y & 3][x & 3] * 16 + 8 ? 255 : 0;
      p[0] = p[1] = p[2] = v;
    });
  } else {
    // Floyd-Steinberg with 7, 3, 5, 1 sixteenths; 129 and above is white.
    std::vector<int> cur(w + 2), next(w + 2);
    for (int y = 0; y < h; ++y) {
      // After the swap below, next holds the finished row's errors and must be cleared. Slot x + 1
      // belongs to pixel x; the spare slot at each end takes errors pushed past the edge, which
      // saves edge tests.
      std::fill(next.begin(), next.end(), 0);
      uint8_t* row = image_.Row(y);
      for (int x = 0; x < w; ++x) {
        const int v = Grey(row + x * 3) + cur[x + 1];
        const int o = v >= 129 ? 255 : 0;
        // For v 100 the pixel turns black and e is 100: 43 goes right, 18 below left, 31 below and
        // 6 below right. Integer division drops the remaining 2.
        const int e = v - o;
        row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = static_cast<uint8_t>(o);
        cur[x + 2] += e * 7 / 16;
        next[x] += e * 3 / 16;
        next[x + 1] += e * 5 / 16;
        next[x + 2] += e / 16;
      }
      std::swap(cur, next);
    }
  }
  bpp_ = 1;
  return true;
}

bool CImageWrapper::Crop(int left, int top, int right, int bottom, CImageWrapper* into) {
  if (!NeedPicture()) return false;
  // The rectangle is clipped to the picture first, so a request reaching past an edge yields a
  // smaller result, and one wholly outside is an error.
  RECT r = IntersectRects(RECT{left, top, right, bottom}, image_.GetRect());
  if (r.IsEmpty()) {
    SetError("Empty crop rectangle");
    return false;
  }
  COffscreenCanvas out;
  if (!out.Create(nullptr, 0, 0, r.Width(), r.Height())) return false;
  out.CopyFrom(&image_, &r, 0);
  CImageWrapper& dst = into ? *into : *this;
  // Cropping creates no new colours, so the depth passes on unchanged.
  const int bpp = bpp_;
  out.CopyTo(dst.image_);
  dst.bpp_ = bpp;
  dst.GetRect();
  return true;
}

// Every byte gets its own random shift, so a grey picture turns coloured and its depth rises to
// 24. Level 40 moves a value by at most 20 either way, clamped to 0..255.
bool CImageWrapper::AddNoise(int level) {
  if (!NeedPicture()) return false;
  std::uniform_real_distribution<double> dist(0.0, 1.0);
  auto& rng = Random();
  for (int y = 0; y < GetHeight(); ++y) {
    uint8_t* p = image_.Row(y);
    for (int i = 0; i < GetWidth() * 3; ++i)
      p[i] = ClampByte(static_cast<int>(p[i] + (dist(rng) - 0.5) * level));
  }
  if (bpp_ < 24) bpp_ = 24;
  return true;
}

bool CImageWrapper::Median(int size) {
  if (!NeedPicture()) return false;
  if (size <= 1) return true;
  // The cap holds the window to 4096 pixels, because the search for the pixel to copy scans it for
  // each output pixel.
  if (size > 64) size = 64;
  const int w = GetWidth(), h = GetHeight();
  const int a = size / 2;
  // Brightness of every pixel, then a running histogram across each row.
  std::vector<uint8_t> bright(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = image_.Pixel(x, y);
      bright[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>((30 * p[2] + 59 * p[1] + 11 * p[0]) / 100);
    }
  COffscreenCanvas out;
  if (!out.Create(nullptr, 0, 0, w, h)) return false;
  // The median is the value with at most half others below it: for size 3, half is 4 and the fifth
  // smallest of nine is taken. An even count takes the upper of the two middle values.
  const int half = (size * size) / 2;
  auto at = [&](int x, int y) { return bright[static_cast<size_t>(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1)]; };
  for (int y = 0; y < h; ++y) {
    // Huang's running histogram: the median m moves by the few values that enter and
    // leave as the window slides; below counts the window's values under m.
    int hist[256] = {};
    for (int dy = -a; dy < size - a; ++dy)
      for (int dx = -a; dx < size - a; ++dx) ++hist[at(dx, y + dy)];
    int m = 0, below = 0;
    while (below + hist[m] <= half) below += hist[m++];
    for (int x = 0; x < w; ++x) {
      if (x > 0) {
        for (int dy = -a; dy < size - a; ++dy) {
          // For size 3 at x 5, column 3 leaves and column 6 enters. Clamping repeats edge columns
          // the same way on entry and exit, so the counts stay right. Here `out` is a brightness
          // and hides the canvas of that name.
          const int out = at(x - 1 - a, y + dy), in = at(x + size - a - 1, y + dy);
          --hist[out];
          // below is adjusted against the old m; only after the whole column is exchanged do the
          // two loops move m to the new median.
          if (out < m) --below;
          ++hist[in];
          if (in < m) ++below;
        }
        while (below > half) below -= hist[--m];
        while (below + hist[m] <= half) below += hist[m++];
      }
      // The window's first pixel of that brightness.
      const uint8_t* pick = nullptr;
      // A whole source pixel is copied, so no new colours appear. The histogram guarantees that
      // brightness m occurs in the window.
      for (int dy = -a; dy < size - a && !pick; ++dy)
        for (int dx = -a; dx < size - a; ++dx)
          if (at(x + dx, y + dy) == m) {
            pick = image_.Pixel(std::clamp(x + dx, 0, w - 1), std::clamp(y + dy, 0, h - 1));
            break;
          }
      memcpy(out.Pixel(x, y), pick ? pick : image_.Pixel(x, y), 3);
    }
  }
  out.CopyTo(image_);
  return true;
}

bool CImageWrapper::Gamma(float gamma) {
  if (!NeedPicture()) return false;
  if (!(gamma > 0.0f)) return true;  // no correction for 0 (the effect's minimum)
  uint8_t lut[256];
  // Both ends of the range stay fixed and a gamma above 1 brightens the middle: with gamma 2,
  // level 64 becomes 128.
  for (int i = 0; i < 256; ++i)
    lut[i] = ClampByte(static_cast<int>(255.0 * std::pow(i / 255.0, 1.0 / gamma) + 0.5));
  ApplyLut(image_, lut);
  return true;
}

// The arguments come as red, green, blue while the bytes lie as blue, green, red. Unequal shifts
// tint greys, so the depth becomes 24.
bool CImageWrapper::ShiftRgb(int red, int green, int blue) {
  if (!NeedPicture()) return false;
  ForEachPixel(image_, [&](uint8_t* p, int, int) {
    p[0] = ClampByte(p[0] + blue);
    p[1] = ClampByte(p[1] + green);
    p[2] = ClampByte(p[2] + red);
  });
  if (bpp_ < 24) bpp_ = 24;
  return true;
}

// The comparison is strict: level 255 turns everything black, and level 0 leaves only grey level 0
// black.
bool CImageWrapper::Threshold(uint8_t level) {
  if (!NeedPicture()) return false;
  ForEachPixel(image_, [&](uint8_t* p, int, int) {
    const uint8_t v = Grey(p) > level ? 255 : 0;
    p[0] = p[1] = p[2] = v;
  });
  bpp_ = 1;
  return true;
}

// Only the lightness of each pixel survives; its own hue and saturation are computed and dropped.
// Saturation 0 therefore gives a grey picture, though still marked 24-bit.
bool CImageWrapper::Colorize(uint8_t hue, uint8_t saturation) {
  if (!NeedPicture()) return false;
  ForEachPixel(image_, [&](uint8_t* p, int, int) {
    int h, s, l;
    RgbToHsl(p[2], p[1], p[0], h, s, l);
    HslToRgb(hue, saturation, l, p);
  });
  bpp_ = 24;
  return true;
}

bool CImageWrapper::Light(int level, int contrast) {
  if (!NeedPicture()) return false;
  uint8_t lut[256];
  // Contrast is a percentage around the middle level 128, and level is added on top. With level 10
  // and contrast 150, input 200 gives 10 + 108 + 128 = 246; contrast 0 flattens everything to 128
  // + level.
  for (int i = 0; i < 256; ++i) lut[i] = ClampByte(static_cast<int>(std::lround(level + contrast / 100.0 * (i - 128) + 128)));
  ApplyLut(image_, lut);
  if (bpp_ == 1) bpp_ = 8;
  return true;
}

// Takes the minimum, so dark areas grow. Sizes of 1 or less change nothing and sizes above 255
// count as 255.
bool CImageWrapper::Erode(int size) {
  if (!NeedPicture()) return false;
  if (size > 1) MinMaxFilter<false>(image_, std::min(size, 255));
  return true;
}

// Takes the maximum, so bright areas grow. An even size reaches one pixel further left and up than
// right and down, as in Erode.
bool CImageWrapper::Dilate(int size) {
  if (!NeedPicture()) return false;
  if (size > 1) MinMaxFilter<true>(image_, std::min(size, 255));
  return true;
}
