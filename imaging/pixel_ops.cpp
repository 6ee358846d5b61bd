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

namespace {

#if defined(__x86_64__)
bool CpuHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#endif

// The kernels to run for those asked: the plain build where the processor lacks them.
Kernels Runnable(Kernels asked) { return asked == BestKernels() ? asked : Kernels::kPortable; }

// out = (s * ws + d * wd) >> 8 with ws + wd = 256: the sum is at most 255 * 256, so it is
// worked in 16-bit lanes, a vector of kLanes bytes at a time (twice the lanes 32-bit
// products would give). The same integer formula in every build, so the same results.
template <size_t kLanes>
__attribute__((always_inline)) inline void BlendLanes(const uint8_t* s, uint8_t* d, size_t n, uint16_t ws,
                                                      uint16_t wd) {
  using Bytes = uint8_t __attribute__((vector_size(kLanes)));
  using Words = uint16_t __attribute__((vector_size(kLanes * 2)));
  const Words vs = Words{} + ws;
  const Words vd = Words{} + wd;
  size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    Bytes sv, dv;
    memcpy(&sv, s + i, kLanes);
    memcpy(&dv, d + i, kLanes);
    const Words out = (__builtin_convertvector(sv, Words) * vs + __builtin_convertvector(dv, Words) * vd) >> 8;
    const Bytes packed = __builtin_convertvector(out, Bytes);
    memcpy(d + i, &packed, kLanes);
  }
  if constexpr (kLanes > 8) {
    BlendLanes<kLanes / 2>(s + i, d + i, n - i, ws, wd);
  } else {
#pragma clang loop vectorize(disable)
    for (; i < n; ++i) d[i] = static_cast<uint8_t>((s[i] * ws + d[i] * wd) >> 8);
  }
}

// The same with the source's weight per byte: out = (s * w + d * (256 - w)) >> 8.
template <size_t kLanes>
__attribute__((always_inline)) inline void BlendWeightedLanes(const uint8_t* s, uint8_t* d, const uint8_t* w,
                                                              size_t n) {
  using Bytes = uint8_t __attribute__((vector_size(kLanes)));
  using Words = uint16_t __attribute__((vector_size(kLanes * 2)));
  const Words all = Words{} + 256;
  size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    Bytes sv, dv, wv;
    memcpy(&sv, s + i, kLanes);
    memcpy(&dv, d + i, kLanes);
    memcpy(&wv, w + i, kLanes);
    const Words ws = __builtin_convertvector(wv, Words);
    const Words out =
        (__builtin_convertvector(sv, Words) * ws + __builtin_convertvector(dv, Words) * (all - ws)) >> 8;
    const Bytes packed = __builtin_convertvector(out, Bytes);
    memcpy(d + i, &packed, kLanes);
  }
  if constexpr (kLanes > 8) {
    BlendWeightedLanes<kLanes / 2>(s + i, d + i, w + i, n - i);
  } else {
#pragma clang loop vectorize(disable)
    for (; i < n; ++i) d[i] = static_cast<uint8_t>((s[i] * w[i] + d[i] * (256 - w[i])) >> 8);
  }
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void BlendWeightedAvx2(const uint8_t* s, uint8_t* d, const uint8_t* w, size_t n) {
  BlendWeightedLanes<32>(s, d, w, n);
}

__attribute__((target("avx2"))) void BlendRowAvx2(const uint8_t* s, uint8_t* d, size_t n, uint16_t ws,
                                                  uint16_t wd) {
  BlendLanes<32>(s, d, n, ws, wd);
}
#endif

}  // namespace

Kernels BestKernels() {
#if defined(__x86_64__)
  static const Kernels best = CpuHasAvx2() ? Kernels::kAvx2 : Kernels::kPortable;
  return best;
#else
  return Kernels::kPortable;
#endif
}

void BlendRow(const uint8_t* src, uint8_t* dst, size_t bytes, unsigned b, Kernels kernels) {
  const uint16_t ws = static_cast<uint16_t>(256 - b);
  const uint16_t wd = static_cast<uint16_t>(b);
#if defined(__x86_64__)
  if (Runnable(kernels) == Kernels::kAvx2) return BlendRowAvx2(src, dst, bytes, ws, wd);
#else
  (void)kernels;
#endif
  BlendLanes<16>(src, dst, bytes, ws, wd);
}

void BlendRowWeighted(const uint8_t* src, uint8_t* dst, const uint8_t* srcWeight, size_t bytes, Kernels kernels) {
#if defined(__x86_64__)
  if (Runnable(kernels) == Kernels::kAvx2) return BlendWeightedAvx2(src, dst, srcWeight, bytes);
#else
  (void)kernels;
#endif
  BlendWeightedLanes<16>(src, dst, srcWeight, bytes);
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

// A pixel's three channels 21 bits apart in one word: a weighted sum of pixels with
// weights summing to kOne stays below 2^20 per channel, so one multiply-add per tap
// filters all three without carries between them.
constexpr int kLane = 21;
constexpr uint64_t kLaneMask = (uint64_t{1} << kLane) - 1;
static_assert(255u * kOne < (1u << kLane) / 2);

// One source row through the horizontal taps into 8.8 fixed point. N is the filter's
// width when known at compile time (0: h.perOutput). The row is followed by copies of
// its last pixel for the taps that reach past its end (weight 0 there).
template <int N>
void HorizontalRow(const uint64_t* s, uint16_t* d, const Taps& h, int dstWidth) {
  const int hk = N ? N : h.perOutput;
  const int* first = h.first.data();
  const int* weight = h.weight.data();
  for (int x = 0; x < dstWidth; ++x) {
    const int* wt = weight + static_cast<size_t>(x) * hk;
    const uint64_t* p = s + first[x];
    uint64_t sum = 0;
    for (int k = 0; k < hk; ++k) sum += p[k] * static_cast<uint64_t>(wt[k]);
    d[x * 3] = static_cast<uint16_t>((sum & kLaneMask) >> (kWeightBits - 8));
    d[x * 3 + 1] = static_cast<uint16_t>(((sum >> kLane) & kLaneMask) >> (kWeightBits - 8));
    d[x * 3 + 2] = static_cast<uint16_t>((sum >> (2 * kLane)) >> (kWeightBits - 8));
  }
}

void HorizontalPass(const uint8_t* row, uint16_t* d, const Taps& h, int srcWidth, int dstWidth) {
  if (h.perOutput == 1) {
    for (int x = 0; x < dstWidth; ++x) {
      const uint8_t* p = row + static_cast<size_t>(std::min(h.first[x], srcWidth - 1)) * 3;
      for (int c = 0; c < 3; ++c) d[x * 3 + c] = static_cast<uint16_t>(p[c] << 8);
    }
    return;
  }
  thread_local std::vector<uint64_t> lanes;
  lanes.resize(static_cast<size_t>(srcWidth + h.perOutput));
  uint64_t* s = lanes.data();
  for (int i = 0; i < srcWidth; ++i, row += 3)
    s[i] = row[0] | (static_cast<uint64_t>(row[1]) << kLane) | (static_cast<uint64_t>(row[2]) << (2 * kLane));
  std::fill(s + srcWidth, s + srcWidth + h.perOutput, s[srcWidth - 1]);
  switch (h.perOutput) {
    case 2: return HorizontalRow<2>(s, d, h, dstWidth);
    case 3: return HorizontalRow<3>(s, d, h, dstWidth);
    case 4: return HorizontalRow<4>(s, d, h, dstWidth);
    default: return HorizontalRow<0>(s, d, h, dstWidth);
  }
}

}  // namespace

__attribute__((target_clones("avx2", "default"))) void StretchHalftone(ConstPixelView src, PixelView dst) {
  if (src.width <= 0 || src.height <= 0 || dst.width <= 0 || dst.height <= 0) return;
  if (src.width == dst.width && src.height == dst.height) {
    CopyPixels(src, dst);
    return;
  }
  const Taps h = MakeTaps(src.width, dst.width);
  const Taps v = MakeTaps(src.height, dst.height);
  // Horizontal pass first, per source row, into 8.8 fixed-point rows; then the vertical
  // pass combines a few of those rows per output row. Output rows read source rows in
  // rising order, so a ring of the last few horizontal rows (kept in cache) is enough:
  // each source row is filtered once, when the first output row needs it.
  const size_t rowValues = static_cast<size_t>(dst.width) * 3;
  const int ring = v.perOutput;
  thread_local std::vector<uint16_t> rows;
  rows.resize(rowValues * ring);
  std::vector<int> held(ring, -1);  // which source row each ring slot holds
  auto rowOf = [&](int sy) -> const uint16_t* {
    uint16_t* slot = &rows[rowValues * (sy % ring)];
    if (held[sy % ring] != sy) {
      HorizontalPass(src.Row(sy), slot, h, src.width, dst.width);
      held[sy % ring] = sy;
    }
    return slot;
  };
  thread_local std::vector<uint32_t> acc;
  acc.resize(rowValues);
  constexpr int shift = kWeightBits + 8;
  constexpr uint32_t half = 1u << (shift - 1);
  uint32_t* a = acc.data();
  for (int y = 0; y < dst.height; ++y) {
    bool started = false;
    for (int k = 0; k < v.perOutput; ++k) {
      const uint32_t w = static_cast<uint32_t>(v.weight[static_cast<size_t>(y) * v.perOutput + k]);
      const int sy = v.first[y] + k;
      if (w == 0 || sy >= src.height) continue;
      const uint16_t* s = rowOf(sy);
      if (!started) {
        for (size_t i = 0; i < rowValues; ++i) a[i] = half + s[i] * w;
        started = true;
      } else {
        for (size_t i = 0; i < rowValues; ++i) a[i] += s[i] * w;
      }
    }
    if (!started) std::fill(acc.begin(), acc.end(), half);
    uint8_t* d = dst.Row(y);
    for (size_t i = 0; i < rowValues; ++i) d[i] = static_cast<uint8_t>(std::min<uint32_t>(255, a[i] >> shift));
  }
}

}  // namespace imaging
