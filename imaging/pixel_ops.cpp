#include "imaging/pixel_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "imaging/row_copy.h"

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
  const size_t rowBytes = static_cast<size_t>(w) * 3;
  if (src.stride == rowBytes && dst.stride == rowBytes)
    return CopyBlock(src.Row(0), dst.Row(0), rowBytes * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) CopyRow(src.Row(y), dst.Row(y), rowBytes);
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

// Byte and 16-bit vectors of kLanes lanes. gcc drops a vector_size that depends on a
// template parameter, so each width is spelt out once.
template <size_t kLanes>
struct Lanes;
template <>
struct Lanes<8> {
  typedef uint8_t Bytes __attribute__((vector_size(8)));
  typedef uint16_t Words __attribute__((vector_size(16)));
};
template <>
struct Lanes<16> {
  typedef uint8_t Bytes __attribute__((vector_size(16)));
  typedef uint16_t Words __attribute__((vector_size(32)));
};
template <>
struct Lanes<32> {
  typedef uint8_t Bytes __attribute__((vector_size(32)));
  typedef uint16_t Words __attribute__((vector_size(64)));
};

// The last few bytes of a row, after the vectors: a loop better left scalar (gcc before 14
// has no pragma for it).
#if defined(__clang__)
#define PELTRANE_SCALAR_TAIL _Pragma("clang loop vectorize(disable)")
#else
#define PELTRANE_SCALAR_TAIL
#endif

// out = (s * ws + d * wd) >> 8 with ws + wd = 256: the sum is at most 255 * 256, so it is
// worked in 16-bit lanes, a vector of kLanes bytes at a time (twice the lanes 32-bit
// products would give). The same integer formula in every build, so the same results.
template <size_t kLanes>
__attribute__((always_inline)) inline void BlendLanes(const uint8_t* s, uint8_t* d, size_t n, uint16_t ws,
                                                      uint16_t wd) {
  using Bytes = typename Lanes<kLanes>::Bytes;
  using Words = typename Lanes<kLanes>::Words;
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
PELTRANE_SCALAR_TAIL
    for (; i < n; ++i) d[i] = static_cast<uint8_t>((s[i] * ws + d[i] * wd) >> 8);
  }
}

#if defined(__x86_64__)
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


namespace {

// Coverage blends, 16 pixels (48 bytes, three vectors of 16) a step. Per byte, with
// diff = |c - d|: d + q where c >= d, d - q otherwise, q = (diff * cov + 127) / 255, which
// is the pixel formula's (its division truncates towards 0). diff * cov + 127 <= 65152,
// so it is worked in 16-bit lanes, where x / 255 = (x + 1 + (x >> 8)) >> 8 holds.
typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef uint16_t Words16 __attribute__((vector_size(32)));

// The coverage of the pixels whose bytes make up the chunk-th 16 bytes of the step.
template <int kChunk, size_t... J>
__attribute__((always_inline)) inline Bytes16 SpreadCoverage(Bytes16 cov, std::index_sequence<J...>) {
  return __builtin_shufflevector(cov, cov, static_cast<int>((kChunk * 16 + J) / 3)...);
}

template <int kChunk>
__attribute__((always_inline)) inline void BlendCoverageChunk(uint8_t* d, Bytes16 cov, Bytes16 c) {
  Bytes16 dv;
  memcpy(&dv, d + kChunk * 16, 16);
  const Bytes16 k = SpreadCoverage<kChunk>(cov, std::make_index_sequence<16>());
  const Bytes16 up = reinterpret_cast<Bytes16>(c >= dv);  // 0xFF where the byte rises
  const Bytes16 diff = ((c - dv) & up) | ((dv - c) & ~up);
  const Words16 x = __builtin_convertvector(diff, Words16) * __builtin_convertvector(k, Words16) + 127;
  const Bytes16 q = __builtin_convertvector((x + 1 + (x >> 8)) >> 8, Bytes16);
  const Bytes16 out = dv + (q & up) - (q & ~up);
  memcpy(d + kChunk * 16, &out, 16);
}

__attribute__((always_inline)) inline void BlendCoverageSteps(uint8_t* dst, const uint8_t* coverage, size_t pixels,
                                                              const uint8_t bgr[3]) {
  uint8_t pattern[48];
  for (int i = 0; i < 48; ++i) pattern[i] = bgr[i % 3];
  Bytes16 c0, c1, c2;
  memcpy(&c0, pattern, 16);
  memcpy(&c1, pattern + 16, 16);
  memcpy(&c2, pattern + 32, 16);
  size_t i = 0;
  for (; i + 16 <= pixels; i += 16) {
    uint64_t half[2];
    memcpy(half, coverage + i, 16);
    if ((half[0] | half[1]) == 0) continue;  // most of a text's box is bare
    Bytes16 cov;
    memcpy(&cov, coverage + i, 16);
    uint8_t* d = dst + i * 3;
    BlendCoverageChunk<0>(d, cov, c0);
    BlendCoverageChunk<1>(d, cov, c1);
    BlendCoverageChunk<2>(d, cov, c2);
  }
  for (; i < pixels; ++i)
    if (coverage[i]) BlendCoveragePixel(dst + i * 3, bgr, coverage[i]);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void BlendCoverageAvx2(uint8_t* dst, const uint8_t* coverage, size_t pixels,
                                                       const uint8_t bgr[3]) {
  BlendCoverageSteps(dst, coverage, pixels, bgr);
}
#endif

}  // namespace

void BlendCoverageRow(uint8_t* dst, const uint8_t* coverage, size_t pixels, const uint8_t bgr[3], Kernels kernels) {
#if defined(__x86_64__)
  if (Runnable(kernels) == Kernels::kAvx2) return BlendCoverageAvx2(dst, coverage, pixels, bgr);
#else
  (void)kernels;
#endif
  BlendCoverageSteps(dst, coverage, pixels, bgr);
}

namespace {

// Pixel-weighted blends, 16 pixels (three vectors of 16 bytes) a step: each pixel's weight
// spread over its three bytes as the coverage is, the formula worked in 16-bit lanes
// (s * w + u * (256 - w) is at most 255 * 256).
template <int kChunk>
__attribute__((always_inline)) inline void BlendPixelWeightsChunk(const uint8_t* s, const uint8_t* u, uint8_t* d,
                                                                  Bytes16 weights) {
  Bytes16 sv, uv;
  memcpy(&sv, s + kChunk * 16, 16);
  memcpy(&uv, u + kChunk * 16, 16);
  const Words16 w = __builtin_convertvector(SpreadCoverage<kChunk>(weights, std::make_index_sequence<16>()), Words16);
  const Words16 all = Words16{} + 256;
  const Words16 out = (__builtin_convertvector(sv, Words16) * w + __builtin_convertvector(uv, Words16) * (all - w)) >> 8;
  const Bytes16 packed = __builtin_convertvector(out, Bytes16);
  memcpy(d + kChunk * 16, &packed, 16);
}

// Pixels from..pixels one at a time.
__attribute__((always_inline)) inline void BlendPixelWeightsTail(const uint8_t* s, const uint8_t* u, uint8_t* d,
                                                                 const uint8_t* weight, size_t from, size_t pixels) {
  for (size_t i = from; i < pixels; ++i) {
    const unsigned w = weight[i];
    for (size_t c = i * 3; c < i * 3 + 3; ++c) d[c] = static_cast<uint8_t>((s[c] * w + u[c] * (256 - w)) >> 8);
  }
}

template <int kChunk>
__attribute__((always_inline)) inline void BlendAlmostOpaqueChunk(const uint8_t* s, const uint8_t* u, uint8_t* d) {
  Bytes16 sv, uv;
  memcpy(&sv, s + kChunk * 16, 16);
  memcpy(&uv, u + kChunk * 16, 16);
  const Bytes16 out = sv + reinterpret_cast<Bytes16>(uv < sv);  // adds 0xFF, that is -1, where u < s
  memcpy(d + kChunk * 16, &out, 16);
}

__attribute__((always_inline)) inline void BlendPixelWeightsSteps(const uint8_t* s, const uint8_t* u, uint8_t* d,
                                                                  const uint8_t* weight, size_t pixels) {
  size_t i = 0;
  for (; i + 16 <= pixels; i += 16) {
    const size_t at = i * 3;
    uint64_t half[2];
    memcpy(half, weight + i, 16);
    if ((half[0] | half[1]) == 0) {
      // Sixteen key pixels (a keyed picture's holes are wide): the backdrop as it is.
      if (u != d) memcpy(d + at, u + at, 48);
      continue;
    }
    Bytes16 w;
    memcpy(&w, weight + i, 16);
    if (half[0] == ~uint64_t{0} && half[1] == ~uint64_t{0}) {
      // Sixteen pixels of weight 255 (the opaque inside of a keyed draw): (255 s + u) >> 8
      // is s, less 1 where u < s.
      BlendAlmostOpaqueChunk<0>(s + at, u + at, d + at);
      BlendAlmostOpaqueChunk<1>(s + at, u + at, d + at);
      BlendAlmostOpaqueChunk<2>(s + at, u + at, d + at);
      continue;
    }
    BlendPixelWeightsChunk<0>(s + at, u + at, d + at, w);
    BlendPixelWeightsChunk<1>(s + at, u + at, d + at, w);
    BlendPixelWeightsChunk<2>(s + at, u + at, d + at, w);
  }
  BlendPixelWeightsTail(s, u, d, weight, i, pixels);
}

// The key test, 16 pixels a step: each byte against its channel's range (lo <= v <= hi is
// v - lo <= hi - lo in bytes that wrap), then each pixel's three results together. The
// range of byte j of a step is that of channel j % 3, so a step's three vectors each have
// their own pattern.
struct KeyPatterns {
  Bytes16 lo[3];
  Bytes16 span[3];
  explicit KeyPatterns(const KeyRange& key) {
    uint8_t lows[48], spans[48];
    for (int i = 0; i < 48; ++i) {
      lows[i] = key.lo[i % 3];
      spans[i] = static_cast<uint8_t>(key.hi[i % 3] - key.lo[i % 3]);
    }
    for (int k = 0; k < 3; ++k) {
      memcpy(&lo[k], lows + k * 16, 16);
      memcpy(&span[k], spans + k * 16, 16);
    }
  }
};

template <int kChunk>
__attribute__((always_inline)) inline Bytes16 BytesInRange(const uint8_t* p, const KeyPatterns& k) {
  Bytes16 v;
  memcpy(&v, p + kChunk * 16, 16);
  return reinterpret_cast<Bytes16>((v - k.lo[kChunk]) <= k.span[kChunk]);
}

// Key flags (0 or 1) of the step's 16 pixels.
__attribute__((always_inline)) inline Bytes16 KeyStep(const uint8_t* p, const KeyPatterns& k) {
  const Bytes16 m0 = BytesInRange<0>(p, k), m1 = BytesInRange<1>(p, k), m2 = BytesInRange<2>(p, k);
  // At each pixel's first byte: its three bytes' results together (the other bytes of t
  // are not used).
  const Bytes16 t0 = m0 & __builtin_shufflevector(m0, m1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16) &
                     __builtin_shufflevector(m0, m1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17);
  const Bytes16 t1 = m1 & __builtin_shufflevector(m1, m2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16) &
                     __builtin_shufflevector(m1, m2, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17);
  const Bytes16 t2 = m2 & __builtin_shufflevector(m2, m2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15) &
                     __builtin_shufflevector(m2, m2, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15, 15);
  // Pixels 0-5 start in the first vector, 6-10 in the second, 11-15 in the third.
  const Bytes16 first =
      __builtin_shufflevector(t0, t1, 0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 30, 30, 30, 30, 30);
  const Bytes16 all =
      __builtin_shufflevector(first, t2, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17, 20, 23, 26, 29);
  return all & 1;
}

__attribute__((always_inline)) inline void KeySteps(const uint8_t* bgr, size_t pixels, const KeyRange& key,
                                                    uint8_t* keys) {
  const KeyPatterns patterns(key);
  size_t i = 0;
  for (; i + 16 <= pixels; i += 16) {
    const Bytes16 k = KeyStep(bgr + i * 3, patterns);
    memcpy(keys + i, &k, 16);
  }
  for (; i < pixels; ++i) keys[i] = key.Matches(bgr + i * 3) ? 1 : 0;
}

// The keyed copy, 16 pixels a step: each pixel's key flag and black flag (the key test
// against black) spread over its bytes.
template <int kChunk>
__attribute__((always_inline)) inline void KeyedCopyChunk(const uint8_t* s, const uint8_t* u, uint8_t* d, Bytes16 keys,
                                                          Bytes16 black) {
  Bytes16 sv, uv;
  memcpy(&sv, s + kChunk * 16, 16);
  memcpy(&uv, u + kChunk * 16, 16);
  const Bytes16 keep = Bytes16{} - SpreadCoverage<kChunk>(keys, std::make_index_sequence<16>());  // 0xFF on a key
  const Bytes16 lift = SpreadCoverage<kChunk>(black, std::make_index_sequence<16>());
  const Bytes16 out = (keep & uv) | (~keep & (sv | lift));
  memcpy(d + kChunk * 16, &out, 16);
}

// black: 1 for each pixel of s that is pure black.
__attribute__((always_inline)) inline void KeyedCopySteps(const uint8_t* s, const uint8_t* u, uint8_t* d,
                                                          const uint8_t* keys, const uint8_t* black, size_t pixels) {
  size_t i = 0;
  for (; i + 16 <= pixels; i += 16) {
    const size_t at = i * 3;
    Bytes16 k, lift;
    memcpy(&k, keys + i, 16);
    memcpy(&lift, black + i, 16);
    KeyedCopyChunk<0>(s + at, u + at, d + at, k, lift);
    KeyedCopyChunk<1>(s + at, u + at, d + at, k, lift);
    KeyedCopyChunk<2>(s + at, u + at, d + at, k, lift);
  }
  for (; i < pixels; ++i) {
    const uint8_t* p = keys[i] ? u + i * 3 : s + i * 3;
    const uint8_t lift = !keys[i] && black[i];
    for (int c = 0; c < 3; ++c) d[i * 3 + c] = static_cast<uint8_t>(p[c] | lift);
  }
}

// The keyed copy in blocks, each with its black pixels found first by `findBlack`, one of
// the key-row builds.
template <typename FindBlack>
__attribute__((always_inline)) inline void KeyedCopyBlocks(const uint8_t* s, const uint8_t* u, uint8_t* d,
                                                           const uint8_t* keys, size_t pixels, FindBlack findBlack) {
  constexpr size_t kBlock = 256;
  const KeyRange black{};
  uint8_t flags[kBlock];
  for (size_t i = 0; i < pixels; i += kBlock) {
    const size_t n = std::min(kBlock, pixels - i);
    findBlack(s + i * 3, n, black, flags);
    KeyedCopySteps(s + i * 3, u + i * 3, d + i * 3, keys + i, flags, n);
  }
}

// The soft-edge weights of kLanes pixels a vector: the neighbours' flags summed, the
// weight of each count picked by comparison, 0 on a key pixel.
template <size_t kLanes>
__attribute__((always_inline)) inline void SoftEdgeLanes(const uint8_t* above, const uint8_t* keys,
                                                         const uint8_t* below, size_t n, const uint8_t weight[5],
                                                         uint8_t* out) {
  using Bytes = typename Lanes<kLanes>::Bytes;
  size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    Bytes self, left, right, up, down;
    memcpy(&self, keys + i, kLanes);
    memcpy(&left, keys + i - 1, kLanes);
    memcpy(&right, keys + i + 1, kLanes);
    memcpy(&up, above + i, kLanes);
    memcpy(&down, below + i, kLanes);
    const Bytes count = left + right + up + down;
    Bytes w = Bytes{};
    for (uint8_t c = 0; c <= 4; ++c) w |= reinterpret_cast<Bytes>(count == c) & weight[c];
    w &= reinterpret_cast<Bytes>(self == 0);
    memcpy(out + i, &w, kLanes);
  }
  if constexpr (kLanes > 8) {
    SoftEdgeLanes<kLanes / 2>(above + i, keys + i, below + i, n - i, weight, out + i);
  } else {
PELTRANE_SCALAR_TAIL
    for (; i < n; ++i) {
      const uint8_t* k = keys + i;  // k[-1]: keys[-1] is the caller's
      out[i] = k[0] ? 0 : weight[k[-1] + k[1] + above[i] + below[i]];
    }
  }
}

#if defined(__x86_64__)
__attribute__((target("avx2"), always_inline)) inline __m256i Load32(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"), always_inline)) inline __m128i Load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The pixel-weighted blend in whole AVX2 registers: a step of sixteen pixels at weight 0
// or 255 as 32 + 16 bytes, where (255 s + u) >> 8 is min(s, max(u, s - 1)) (s - 1 held
// at 0); any other step as three 16-byte chunks with the weights spread over them.
__attribute__((target("avx2"))) void BlendPixelWeightsAvx2(const uint8_t* s, const uint8_t* u, uint8_t* d,
                                                           const uint8_t* weight, size_t pixels) {
  const __m128i spread[3] = {_mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5),
                             _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10),
                             _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15)};
  const __m256i full = _mm256_set1_epi16(256);
  const __m256i one = _mm256_set1_epi8(1);
  const __m128i ones = _mm_set1_epi8(-1);
  size_t i = 0;
  for (; i + 16 <= pixels; i += 16) {
    const size_t at = i * 3;
    const __m128i w = Load16(weight + i);
    if (_mm_testz_si128(w, w)) {
      if (u != d) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + at), Load32(u + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + at + 32), Load16(u + at + 32));
      }
      continue;
    }
    if (_mm_testc_si128(w, ones)) {
      const __m256i s0 = Load32(s + at);
      const __m128i s1 = Load16(s + at + 32);
      const __m256i r0 = _mm256_min_epu8(s0, _mm256_max_epu8(Load32(u + at), _mm256_subs_epu8(s0, one)));
      const __m128i r1 =
          _mm_min_epu8(s1, _mm_max_epu8(Load16(u + at + 32), _mm_subs_epu8(s1, _mm256_castsi256_si128(one))));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + at), r0);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + at + 32), r1);
      continue;
    }
    for (int k = 0; k < 3; ++k) {
      const size_t b = at + static_cast<size_t>(k) * 16;
      const __m256i wk = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(w, spread[k]));
      const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_cvtepu8_epi16(Load16(s + b)), wk),
                                           _mm256_mullo_epi16(_mm256_cvtepu8_epi16(Load16(u + b)),
                                                              _mm256_sub_epi16(full, wk)));
      const __m256i r = _mm256_srli_epi16(sum, 8);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + b),
                       _mm_packus_epi16(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1)));
    }
  }
  BlendPixelWeightsTail(s, u, d, weight, i, pixels);
}

// All ones in each 32-bit lane whose four bytes lie in their ranges (lo <= v <= lo + span).
__attribute__((target("avx2"), always_inline)) inline __m256i PixelsInRange(__m256i v, __m256i lo, __m256i span) {
  const __m256i d = _mm256_sub_epi8(v, lo);
  return _mm256_cmpeq_epi32(_mm256_cmpeq_epi8(_mm256_min_epu8(d, span), d), _mm256_set1_epi8(-1));
}

// The key test with each pixel in a 32-bit lane (B G R and its R again, whose range takes
// every value), 16 pixels a step: the pixel matches where its four bytes do. Each half of
// a register is loaded on its own, pixels 0-3 and 8-11 in one register and 4-7 and 12-15
// in the other, so that packing the two gives the pixels in order; the last half is
// loaded from the step's last 16 bytes, its pixels 4 bytes in.
__attribute__((target("avx2"))) void KeyRowAvx2(const uint8_t* bgr, size_t pixels, const KeyRange& key,
                                                uint8_t* keys) {
  auto word = [](unsigned b, unsigned g, unsigned r, unsigned x) {
    return static_cast<int>(b | g << 8 | r << 16 | x << 24);
  };
  const __m256i lo = _mm256_set1_epi32(word(key.lo[0], key.lo[1], key.lo[2], 0));
  const __m256i span = _mm256_set1_epi32(
      word(key.hi[0] - key.lo[0], key.hi[1] - key.lo[1], key.hi[2] - key.lo[2], 255));
  const __m256i spreadA = _mm256_setr_epi8(0, 1, 2, 2, 3, 4, 5, 5, 6, 7, 8, 8, 9, 10, 11, 11,  //
                                           0, 1, 2, 2, 3, 4, 5, 5, 6, 7, 8, 8, 9, 10, 11, 11);
  const __m256i spreadB = _mm256_setr_epi8(0, 1, 2, 2, 3, 4, 5, 5, 6, 7, 8, 8, 9, 10, 11, 11,  //
                                           4, 5, 6, 6, 7, 8, 9, 9, 10, 11, 12, 12, 13, 14, 15, 15);
  const __m128i one = _mm_set1_epi8(1);
  size_t i = 0;
  for (; i + 16 <= pixels; i += 16) {
    const uint8_t* p = bgr + i * 3;
    const __m256i a = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 24), reinterpret_cast<const __m128i*>(p));
    const __m256i b =
        _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 32), reinterpret_cast<const __m128i*>(p + 12));
    const __m256i ka = PixelsInRange(_mm256_shuffle_epi8(a, spreadA), lo, span);
    const __m256i kb = PixelsInRange(_mm256_shuffle_epi8(b, spreadB), lo, span);
    const __m256i words = _mm256_packs_epi32(ka, kb);
    const __m128i bytes = _mm_packs_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(keys + i), _mm_and_si128(bytes, one));
  }
  for (; i < pixels; ++i) keys[i] = key.Matches(bgr + i * 3) ? 1 : 0;
}

__attribute__((target("avx2"))) void KeyedCopyAvx2(const uint8_t* s, const uint8_t* u, uint8_t* d, const uint8_t* keys,
                                                   size_t pixels) {
  KeyedCopyBlocks(s, u, d, keys, pixels, KeyRowAvx2);
}

// The soft-edge weights with the weight picked by a byte shuffle: the neighbours' count,
// plus 8 on a key pixel (whose entries are 0), indexes the table.
__attribute__((target("avx2"))) void SoftEdgeRowAvx2(const uint8_t* above, const uint8_t* keys, const uint8_t* below,
                                                     size_t n, const uint8_t weight[5], uint8_t* out) {
  uint8_t entries[32] = {};
  for (int half = 0; half < 32; half += 16)
    for (int c = 0; c <= 4; ++c) entries[half + c] = weight[c];
  const __m256i table = Load32(entries);
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i count = _mm256_add_epi8(_mm256_add_epi8(Load32(keys + i - 1), Load32(keys + i + 1)),
                                          _mm256_add_epi8(Load32(above + i), Load32(below + i)));
    // Flags are 0 or 1, so a 16-bit shift moves each byte's flag within its byte.
    const __m256i index = _mm256_or_si256(count, _mm256_slli_epi16(Load32(keys + i), 3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_shuffle_epi8(table, index));
  }
  SoftEdgeLanes<16>(above + i, keys + i, below + i, n - i, weight, out + i);
}
#endif

}  // namespace

void BlendRowPixelWeights(const uint8_t* src, const uint8_t* under, uint8_t* dst, const uint8_t* pixelWeight,
                          size_t pixels, Kernels kernels) {
#if defined(__x86_64__)
  if (Runnable(kernels) == Kernels::kAvx2) return BlendPixelWeightsAvx2(src, under, dst, pixelWeight, pixels);
#else
  (void)kernels;
#endif
  BlendPixelWeightsSteps(src, under, dst, pixelWeight, pixels);
}

void KeyedCopyRow(const uint8_t* src, const uint8_t* under, uint8_t* dst, const uint8_t* keys, size_t pixels,
                  Kernels kernels) {
#if defined(__x86_64__)
  if (Runnable(kernels) == Kernels::kAvx2) return KeyedCopyAvx2(src, under, dst, keys, pixels);
#else
  (void)kernels;
#endif
  KeyedCopyBlocks(src, under, dst, keys, pixels, KeySteps);
}

void KeyRow(const uint8_t* bgr, size_t pixels, const KeyRange& key, uint8_t* keys, Kernels kernels) {
#if defined(__x86_64__)
  if (Runnable(kernels) == Kernels::kAvx2) return KeyRowAvx2(bgr, pixels, key, keys);
#else
  (void)kernels;
#endif
  KeySteps(bgr, pixels, key, keys);
}

void SoftEdgeRow(const uint8_t* above, const uint8_t* keys, const uint8_t* below, size_t pixels,
                 const uint8_t weight[5], uint8_t* out, Kernels kernels) {
#if defined(__x86_64__)
  if (Runnable(kernels) == Kernels::kAvx2) return SoftEdgeRowAvx2(above, keys, below, pixels, weight, out);
#else
  (void)kernels;
#endif
  SoftEdgeLanes<16>(above, keys, below, pixels, weight, out);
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

// The vertical pass of one output row: the horizontally filtered rows it takes with their
// weights, rounded from 8.8 + kWeightBits fixed point into bytes.
constexpr int kVerticalShift = kWeightBits + 8;
constexpr uint32_t kVerticalHalf = 1u << (kVerticalShift - 1);

void VerticalRow(const uint16_t* const* rows, const uint32_t* weights, int taps, uint8_t* d, size_t n) {
  thread_local std::vector<uint32_t> acc;
  acc.resize(n);
  uint32_t* a = acc.data();
  if (taps == 0) std::fill(acc.begin(), acc.end(), kVerticalHalf);
  for (int k = 0; k < taps; ++k) {
    const uint16_t* s = rows[k];
    const uint32_t w = weights[k];
    if (k == 0) {
      for (size_t i = 0; i < n; ++i) a[i] = kVerticalHalf + s[i] * w;
    } else {
      for (size_t i = 0; i < n; ++i) a[i] += s[i] * w;
    }
  }
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(std::min<uint32_t>(255, a[i] >> kVerticalShift));
}

#if defined(__x86_64__)
// The horizontal taps as the AVX2 pass takes them: two 16-bit weights to a word, taps
// 2j and 2j + 1 of output x at [j * width + x] (an odd last tap beside a 0). Past one pair
// the count is made even, as the pass takes two pairs from each load.
struct PairTaps {
  int pairs = 1;
  bool halves = false;  // each output the even mean of source pixels 2x and 2x + 1
  std::vector<uint32_t> weight;
};

PairTaps MakePairTaps(const Taps& h, int dstWidth) {
  PairTaps p;
  const int n = h.perOutput;
  p.pairs = (n + 1) / 2;
  if (p.pairs > 1) p.pairs += p.pairs % 2;
  p.weight.assign(static_cast<size_t>(p.pairs) * dstWidth, 0);
  for (int x = 0; x < dstWidth; ++x)
    for (int k = 0; k < n; ++k) {
      // A strong shrink's rounding can leave a tap's weight below 0: 16 bits of two's complement.
      const uint32_t w = static_cast<uint32_t>(h.weight[static_cast<size_t>(x) * n + k]) & 0xFFFFu;
      p.weight[static_cast<size_t>(k / 2) * dstWidth + x] |= w << (16 * (k % 2));
    }
  constexpr uint32_t kHalfPair = (kOne / 2) | (kOne / 2) << 16;
  p.halves = n == 2;
  for (int x = 0; x < dstWidth && p.halves; ++x) p.halves = h.first[x] == 2 * x && p.weight[x] == kHalfPair;
  return p;
}

// Bytes a row needs after it for the AVX2 horizontal pass's loads (taps past the end
// weigh 0, so what they read does not matter).
size_t PairTapsPadding(const PairTaps& p) { return static_cast<size_t>(p.pairs) * 6 + 16; }

// The last outputs of a row, from `x` on, one pixel at a time.
__attribute__((always_inline)) inline void HorizontalTail(const uint8_t* row, uint16_t* d, const Taps& h, int x,
                                                          int dstWidth) {
  const int n = h.perOutput;
  for (; x < dstWidth; ++x) {
    const uint8_t* s = row + static_cast<size_t>(h.first[x]) * 3;
    const int* wt = h.weight.data() + static_cast<size_t>(x) * n;
    for (int c = 0; c < 3; ++c) {
      uint32_t sum = 0;
      for (int k = 0; k < n; ++k) sum += s[k * 3 + c] * static_cast<uint32_t>(wt[k]);
      d[x * 3 + c] = static_cast<uint16_t>(sum >> (kWeightBits - 8));
    }
  }
}

// One source row (with PairTapsPadding bytes after it) through the horizontal taps into
// 8.8 fixed point, four output pixels at a time. A 16-byte load at a tap's pixel holds
// the bytes of four taps; one shuffle spreads two of them into 16-bit words
// (B B' G G' R R' 0 0) and one multiply-add by the two taps' weights gives the three
// channels' sums, exactly the integer sums of the plain pass. Writes up to 4 values past
// the row's end.
template <bool kOnePair>
__attribute__((target("avx2"), always_inline)) inline void HorizontalLanes(const uint8_t* row, uint16_t* d,
                                                                          const Taps& h, const PairTaps& p,
                                                                          int dstWidth) {
  const __m256i spread0 = _mm256_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1,  //
                                           0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1);
  const __m256i spread1 = _mm256_setr_epi8(6, -1, 9, -1, 7, -1, 10, -1, 8, -1, 11, -1, -1, -1, -1, -1,  //
                                           6, -1, 9, -1, 7, -1, 10, -1, 8, -1, 11, -1, -1, -1, -1, -1);
  // Two pixels' B G R 0 words to B G R B G R in each half, then both halves' 12 bytes together.
  const __m256i compact = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1,  //
                                           0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1);
  const __m256i together = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  // Pixels x and x + 2 go in one register (a), x + 1 and x + 3 in the other (b), so that
  // packing the two gives x, x + 1 | x + 2, x + 3.
  const __m256i pickA = _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2);
  const __m256i pickB = _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3);
  const int* first = h.first.data();
  const size_t pairStride = static_cast<size_t>(dstWidth);
  int x = 0;
  for (; x + 4 <= dstWidth; x += 4) {
    const uint8_t* s0 = row + static_cast<size_t>(first[x]) * 3;
    const uint8_t* s1 = row + static_cast<size_t>(first[x + 1]) * 3;
    const uint8_t* s2 = row + static_cast<size_t>(first[x + 2]) * 3;
    const uint8_t* s3 = row + static_cast<size_t>(first[x + 3]) * 3;
    const uint32_t* w = p.weight.data() + x;
    __m256i accA = _mm256_setzero_si256();
    __m256i accB = _mm256_setzero_si256();
    for (int j = 0; j < p.pairs; j += 2) {
      const size_t at = static_cast<size_t>(j) * 6;
      const __m256i a = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s0 + at))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(s2 + at)), 1);
      const __m256i b = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s1 + at))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(s3 + at)), 1);
      const __m256i w0 =
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + j * pairStride)));
      accA = _mm256_add_epi32(accA, _mm256_madd_epi16(_mm256_shuffle_epi8(a, spread0),
                                                      _mm256_permutevar8x32_epi32(w0, pickA)));
      accB = _mm256_add_epi32(accB, _mm256_madd_epi16(_mm256_shuffle_epi8(b, spread0),
                                                      _mm256_permutevar8x32_epi32(w0, pickB)));
      if constexpr (kOnePair) break;
      const __m256i w1 =
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + (j + 1) * pairStride)));
      accA = _mm256_add_epi32(accA, _mm256_madd_epi16(_mm256_shuffle_epi8(a, spread1),
                                                      _mm256_permutevar8x32_epi32(w1, pickA)));
      accB = _mm256_add_epi32(accB, _mm256_madd_epi16(_mm256_shuffle_epi8(b, spread1),
                                                      _mm256_permutevar8x32_epi32(w1, pickB)));
    }
    const __m256i packed = _mm256_packus_epi32(_mm256_srli_epi32(accA, kWeightBits - 8),
                                               _mm256_srli_epi32(accB, kWeightBits - 8));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + static_cast<size_t>(x) * 3),
                        _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(packed, compact), together));
  }
  HorizontalTail(row, d, h, x, dstWidth);
}

// A row halved (a 720p frame on a 640-wide image): output x is (a * kOne / 2 + b * kOne / 2)
// >> 4 for the bytes a and b of pixels 2x and 2x + 1, that is (a + b) << 7, which one
// multiply-add of bytes by 1 into 16-bit words and a shift give with no 32-bit sums. Four
// outputs a step from 24 contiguous bytes; reads 4 bytes past the row and writes up to 4
// values past its end, as the general pass.
__attribute__((target("avx2"))) void HalvedRowAvx2(const uint8_t* row, uint16_t* d, const Taps& h, int dstWidth) {
  constexpr int kHalfShift = (kWeightBits - 1) - (kWeightBits - 8);
  // In each half the bytes of two outputs' pixel pairs side by side (B B' G G' R R'), then zeros.
  const __m256i pairs = _mm256_setr_epi8(0, 3, 1, 4, 2, 5, 6, 9, 7, 10, 8, 11, -1, -1, -1, -1,  //
                                         0, 3, 1, 4, 2, 5, 6, 9, 7, 10, 8, 11, -1, -1, -1, -1);
  const __m256i ones = _mm256_set1_epi8(1);
  const __m256i together = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  int x = 0;
  for (; x + 4 <= dstWidth; x += 4) {
    const uint8_t* s = row + static_cast<size_t>(x) * 6;
    const __m256i a = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 12)), 1);
    const __m256i sums = _mm256_maddubs_epi16(_mm256_shuffle_epi8(a, pairs), ones);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + static_cast<size_t>(x) * 3),
                        _mm256_permutevar8x32_epi32(_mm256_slli_epi16(sums, kHalfShift), together));
  }
  HorizontalTail(row, d, h, x, dstWidth);
}

__attribute__((target("avx2"))) void HorizontalRowAvx2(const uint8_t* row, uint16_t* d, const Taps& h,
                                                       const PairTaps& p, int dstWidth) {
  if (p.halves) return HalvedRowAvx2(row, d, h, dstWidth);
  if (p.pairs == 1) return HorizontalLanes<true>(row, d, h, p, dstWidth);
  HorizontalLanes<false>(row, d, h, p, dstWidth);
}

// The vertical pass of one output row, sixteen values at a time, every tap summed in
// registers: the same integer sums as VerticalRow.
__attribute__((target("avx2"))) void VerticalRowAvx2(const uint16_t* const* rows, const uint32_t* weights, int taps,
                                                     uint8_t* d, size_t n) {
  const __m256i half = _mm256_set1_epi32(static_cast<int>(kVerticalHalf));
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256i lo = half;
    __m256i hi = half;
    for (int k = 0; k < taps; ++k) {
      const __m256i w = _mm256_set1_epi32(static_cast<int>(weights[k]));
      const uint16_t* s = rows[k] + i;
      lo = _mm256_add_epi32(
          lo, _mm256_mullo_epi32(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s))), w));
      hi = _mm256_add_epi32(
          hi,
          _mm256_mullo_epi32(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8))), w));
    }
    // Packing saturates at 255 as the plain pass's min does.
    const __m256i words = _mm256_permute4x64_epi64(
        _mm256_packus_epi32(_mm256_srli_epi32(lo, kVerticalShift), _mm256_srli_epi32(hi, kVerticalShift)), 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                     _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1)));
  }
  for (; i < n; ++i) {
    uint32_t a = kVerticalHalf;
    for (int k = 0; k < taps; ++k) a += rows[k][i] * weights[k];
    d[i] = static_cast<uint8_t>(std::min<uint32_t>(255, a >> kVerticalShift));
  }
}
#endif

}  // namespace

void StretchHalftone(ConstPixelView src, PixelView dst, Kernels kernels) {
  if (src.width <= 0 || src.height <= 0 || dst.width <= 0 || dst.height <= 0) return;
  if (src.width == dst.width && src.height == dst.height) {
    CopyPixels(src, dst);
    return;
  }
  const Taps h = MakeTaps(src.width, dst.width);
  const Taps v = MakeTaps(src.height, dst.height);
#if defined(__x86_64__)
  const bool avx2 = Runnable(kernels) == Kernels::kAvx2;
  PairTaps pairs;
  thread_local std::vector<uint8_t> padded;  // a source row with room after it for the loads
  if (avx2 && h.perOutput > 1) {
    pairs = MakePairTaps(h, dst.width);
    padded.assign(static_cast<size_t>(src.width) * 3 + PairTapsPadding(pairs), 0);
  }
#else
  (void)kernels;
#endif
  // Horizontal pass first, per source row, into 8.8 fixed-point rows; then the vertical
  // pass combines a few of those rows per output row. Output rows read source rows in
  // rising order, so a ring of the last few horizontal rows (kept in cache) is enough:
  // each source row is filtered once, when the first output row needs it. Each slot has
  // room after its row for the vector pass's last store.
  const size_t rowValues = static_cast<size_t>(dst.width) * 3;
  const size_t slotValues = rowValues + 16;
  const int ring = v.perOutput;
  thread_local std::vector<uint16_t> rows;
  rows.resize(slotValues * ring);
  std::vector<int> held(ring, -1);  // which source row each ring slot holds
  const size_t srcRowBytes = static_cast<size_t>(src.width) * 3;
  const int ahead = RowsAhead(srcRowBytes);
  auto rowOf = [&](int sy) -> const uint16_t* {
    uint16_t* slot = &rows[slotValues * (sy % ring)];
    if (held[sy % ring] != sy) {
      if (sy + ahead < src.height) PrefetchBytes(src.Row(sy + ahead), srcRowBytes);
#if defined(__x86_64__)
      if (avx2 && h.perOutput > 1) {
        // Rows with a source row after them are read in place (the loads past the row's
        // end stay inside the next one); the others are copied first.
        const uint8_t* row = src.Row(sy);
        if (static_cast<size_t>(src.height - 1 - sy) * src.stride < PairTapsPadding(pairs)) {
          memcpy(padded.data(), row, static_cast<size_t>(src.width) * 3);
          row = padded.data();
        }
        HorizontalRowAvx2(row, slot, h, pairs, dst.width);
      } else {
        HorizontalPass(src.Row(sy), slot, h, src.width, dst.width);
      }
#else
      HorizontalPass(src.Row(sy), slot, h, src.width, dst.width);
#endif
      held[sy % ring] = sy;
    }
    return slot;
  };
  std::vector<const uint16_t*> tapRows(v.perOutput);
  std::vector<uint32_t> tapWeights(v.perOutput);
  for (int y = 0; y < dst.height; ++y) {
    int taps = 0;
    for (int k = 0; k < v.perOutput; ++k) {
      const uint32_t w = static_cast<uint32_t>(v.weight[static_cast<size_t>(y) * v.perOutput + k]);
      const int sy = v.first[y] + k;
      if (w == 0 || sy >= src.height) continue;
      tapRows[taps] = rowOf(sy);
      tapWeights[taps++] = w;
    }
#if defined(__x86_64__)
    if (avx2) {
      VerticalRowAvx2(tapRows.data(), tapWeights.data(), taps, dst.Row(y), rowValues);
      continue;
    }
#endif
    VerticalRow(tapRows.data(), tapWeights.data(), taps, dst.Row(y), rowValues);
  }
}

}  // namespace imaging
