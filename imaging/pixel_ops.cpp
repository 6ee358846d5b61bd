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
    // An interval of `scale` pixels touches ceil(scale) of them, one more when it can
    // start off a pixel boundary.
    const bool aligned = srcLen % dstLen == 0;
    t.perOutput = static_cast<int>(std::ceil(scale)) + (aligned ? 0 : 1);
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
  // Horizontal pass first, once per source row, into 8.8 fixed-point rows; then the
  // vertical pass combines a few of those rows per output row.
  const int hk = h.perOutput;
  std::vector<int> hIndex(static_cast<size_t>(dst.width) * hk);
  for (int x = 0; x < dst.width; ++x)
    for (int k = 0; k < hk; ++k) hIndex[static_cast<size_t>(x) * hk + k] = std::min(h.first[x] + k, src.width - 1) * 3;
  const size_t rowValues = static_cast<size_t>(dst.width) * 3;
  thread_local std::vector<uint16_t> rows;
  rows.resize(rowValues * src.height);
  // Only the source rows that some output row reads.
  std::vector<uint8_t> needed(src.height, 0);
  for (int y = 0; y < dst.height; ++y)
    for (int k = 0; k < v.perOutput; ++k)
      if (v.weight[static_cast<size_t>(y) * v.perOutput + k] && v.first[y] + k < src.height) needed[v.first[y] + k] = 1;
  for (int sy = 0; sy < src.height; ++sy) {
    if (!needed[sy]) continue;
    const uint8_t* s = src.Row(sy);
    uint16_t* d = &rows[rowValues * sy];
    if (hk == 1) {
      for (int x = 0; x < dst.width; ++x)
        for (int c = 0; c < 3; ++c) d[x * 3 + c] = static_cast<uint16_t>(s[hIndex[x] + c] << 8);
      continue;
    }
    for (int x = 0; x < dst.width; ++x) {
      const int* idx = &hIndex[static_cast<size_t>(x) * hk];
      const int* wt = &h.weight[static_cast<size_t>(x) * hk];
      uint32_t b = 0, g = 0, r = 0;
      for (int k = 0; k < hk; ++k) {
        const uint32_t w = static_cast<uint32_t>(wt[k]);
        const uint8_t* p = s + idx[k];
        b += p[0] * w;
        g += p[1] * w;
        r += p[2] * w;
      }
      d[x * 3] = static_cast<uint16_t>(b >> (kWeightBits - 8));
      d[x * 3 + 1] = static_cast<uint16_t>(g >> (kWeightBits - 8));
      d[x * 3 + 2] = static_cast<uint16_t>(r >> (kWeightBits - 8));
    }
  }
  std::vector<uint32_t> acc(rowValues);
  constexpr int shift = kWeightBits + 8;
  constexpr uint32_t half = 1u << (shift - 1);
  for (int y = 0; y < dst.height; ++y) {
    std::fill(acc.begin(), acc.end(), half);
    for (int k = 0; k < v.perOutput; ++k) {
      const uint32_t w = static_cast<uint32_t>(v.weight[static_cast<size_t>(y) * v.perOutput + k]);
      const int sy = v.first[y] + k;
      if (w == 0 || sy >= src.height) continue;
      const uint16_t* s = &rows[rowValues * sy];
      for (size_t i = 0; i < rowValues; ++i) acc[i] += s[i] * w;
    }
    uint8_t* d = dst.Row(y);
    for (size_t i = 0; i < rowValues; ++i) d[i] = static_cast<uint8_t>(std::min<uint32_t>(255, acc[i] >> shift));
  }
}

}  // namespace imaging
