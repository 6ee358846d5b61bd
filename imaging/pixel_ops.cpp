#include "imaging/pixel_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace imaging {

KeyRange KeyRange::Make(COLORREF key, int upper, int lower) {
  KeyRange r{};
  if (upper < 0) upper = 0;
  if (lower < 0) lower = 0;
  const int k[3] = {GetBValue(key), GetGValue(key), GetRValue(key)};
  for (int c = 0; c < 3; ++c) {
    r.lo[c] = ClampByte(k[c] - lower);
    r.hi[c] = ClampByte(k[c] + upper);
  }
  return r;
}

void CopyPixels(ConstPixelView src, PixelView dst) {
  const int w = std::min(src.width, dst.width);
  const int h = std::min(src.height, dst.height);
  if (w <= 0 || h <= 0) return;
  for (int y = 0; y < h; ++y) memcpy(dst.Row(y), src.Row(y), static_cast<size_t>(w) * 3);
}

void BlendRow(const uint8_t* src, uint8_t* dst, size_t bytes, unsigned b) {
  const unsigned a = 256 - b;
  for (size_t i = 0; i < bytes; ++i) dst[i] = static_cast<uint8_t>((src[i] * a + dst[i] * b) >> 8);
}

namespace {

constexpr int kWeightBits = 12;
constexpr int kOne = 1 << kWeightBits;

// Filter taps of one axis: for every output position the first source index and a
// fixed number of weights (zero-padded) that sum to kOne.
struct Taps {
  int perOutput = 1;
  std::vector<int> first;
  std::vector<int> weight;
};

Taps MakeTaps(int srcLen, int dstLen) {
  Taps t;
  t.first.resize(dstLen);
  if (srcLen == dstLen) {
    t.perOutput = 1;
    t.weight.assign(dstLen, kOne);
    for (int i = 0; i < dstLen; ++i) t.first[i] = i;
    return t;
  }
  if (srcLen > dstLen) {
    // Area average: output i covers [i * scale, (i + 1) * scale) of the source.
    const double scale = static_cast<double>(srcLen) / dstLen;
    t.perOutput = static_cast<int>(std::ceil(scale)) + 1;
    t.weight.assign(static_cast<size_t>(dstLen) * t.perOutput, 0);
    for (int i = 0; i < dstLen; ++i) {
      const double a = i * scale;
      const double b = std::min<double>((i + 1) * scale, srcLen);
      const int first = std::min(static_cast<int>(a), srcLen - 1);
      t.first[i] = first;
      int sum = 0;
      int best = 0;
      for (int k = 0; k < t.perOutput; ++k) {
        const int s = first + k;
        if (s >= srcLen) break;
        const double lo = std::max<double>(a, s);
        const double hi = std::min<double>(b, s + 1);
        if (hi <= lo) continue;
        const int w = static_cast<int>((hi - lo) / scale * kOne + 0.5);
        t.weight[static_cast<size_t>(i) * t.perOutput + k] = w;
        sum += w;
        if (w > t.weight[static_cast<size_t>(i) * t.perOutput + best]) best = k;
      }
      t.weight[static_cast<size_t>(i) * t.perOutput + best] += kOne - sum;
    }
    return t;
  }
  // Bilinear with pixel centres aligned.
  t.perOutput = 2;
  t.weight.assign(static_cast<size_t>(dstLen) * 2, 0);
  const double scale = static_cast<double>(srcLen) / dstLen;
  for (int i = 0; i < dstLen; ++i) {
    double s = (i + 0.5) * scale - 0.5;
    if (s < 0) s = 0;
    int i0 = static_cast<int>(s);
    if (i0 >= srcLen - 1) {
      t.first[i] = srcLen - 1;
      t.weight[i * 2] = kOne;
      continue;
    }
    const int w1 = static_cast<int>((s - i0) * kOne + 0.5);
    t.first[i] = i0;
    t.weight[i * 2] = kOne - w1;
    t.weight[i * 2 + 1] = w1;
  }
  return t;
}

}  // namespace

void StretchHalftone(ConstPixelView src, PixelView dst) {
  if (src.width <= 0 || src.height <= 0 || dst.width <= 0 || dst.height <= 0) return;
  if (src.width == dst.width && src.height == dst.height) {
    CopyPixels(src, dst);
    return;
  }
  const Taps h = MakeTaps(src.width, dst.width);
  const Taps v = MakeTaps(src.height, dst.height);
  const size_t rowValues = static_cast<size_t>(src.width) * 3;
  std::vector<uint32_t> acc(rowValues);
  for (int y = 0; y < dst.height; ++y) {
    // Vertical pass into one row of 8.8 fixed-point values.
    std::fill(acc.begin(), acc.end(), 0);
    const int first = v.first[y];
    for (int k = 0; k < v.perOutput; ++k) {
      const int w = v.weight[static_cast<size_t>(y) * v.perOutput + k];
      if (w == 0 || first + k >= src.height) continue;
      const uint8_t* s = src.Row(first + k);
      for (size_t i = 0; i < rowValues; ++i) acc[i] += s[i] * static_cast<uint32_t>(w);
    }
    for (size_t i = 0; i < rowValues; ++i) acc[i] >>= (kWeightBits - 8);
    // Horizontal pass.
    uint8_t* d = dst.Row(y);
    for (int x = 0; x < dst.width; ++x) {
      const int fx = h.first[x];
      uint32_t b = 0, g = 0, r = 0;
      const int* wt = &h.weight[static_cast<size_t>(x) * h.perOutput];
      for (int k = 0; k < h.perOutput; ++k) {
        const uint32_t w = static_cast<uint32_t>(wt[k]);
        if (w == 0 || fx + k >= src.width) continue;
        const uint32_t* a = &acc[static_cast<size_t>(fx + k) * 3];
        b += a[0] * w;
        g += a[1] * w;
        r += a[2] * w;
      }
      constexpr int shift = kWeightBits + 8;
      constexpr uint32_t half = 1u << (shift - 1);
      d[x * 3] = static_cast<uint8_t>(std::min<uint32_t>(255, (b + half) >> shift));
      d[x * 3 + 1] = static_cast<uint8_t>(std::min<uint32_t>(255, (g + half) >> shift));
      d[x * 3 + 2] = static_cast<uint8_t>(std::min<uint32_t>(255, (r + half) >> shift));
    }
  }
}

}  // namespace imaging
