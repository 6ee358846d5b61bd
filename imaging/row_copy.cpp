/*
 * Moves bytes by a path chosen from the block's size and the processor. On x86-64 CopyBlock hands
 * blocks below kStringMoveBytes to CopyRow, which takes memcpy under 256 bytes and above that the
 * 32-byte loop where AVX2 exists, else the 16-byte one. The wider loop passes its remainder to the
 * narrower, and that one to memcpy. The processor tests run once and their answers are kept. On
 * other processors the same functions are plain memcpy, so callers need no conditions of their
 * own.
 */
#include "imaging/row_copy.h"

#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace imaging {

#if defined(__x86_64__)

// The tail, under a vector's size, is left to memcpy: blocks that small never take its
// "rep movsb" path.
void CopyRowVector16(const uint8_t* s, uint8_t* d, size_t n) {
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 32));
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 48));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 16), b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 32), c);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 48), e);
  }
  for (; i + 16 <= n; i += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
  if (i < n) std::memcpy(d + i, s + i, n - i);
}

// The attribute lets this function use AVX2 whatever the build's own flags are, so callers must
// ask CpuCopiesWithAvx2 first: a processor without AVX2 faults on these instructions.
__attribute__((target("avx2"))) void CopyRowVector32(const uint8_t* s, uint8_t* d, size_t n) {
  size_t i = 0;
  for (; i + 128 <= n; i += 128) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 32));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 64));
    const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 96));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i + 32), b);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i + 64), c);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i + 96), e);
  }
  for (; i + 32 <= n; i += 32)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)));
  // Fewer than 32 bytes are left here. For n = 300 the first loop covers 256, the second 32, and
  // the last 12 go through CopyRowVector16 to memcpy.
  if (i < n) CopyRowVector16(s + i, d + i, n - i);
}

bool CpuCopiesWithAvx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}

void CopyRow(const uint8_t* s, uint8_t* d, size_t n) {
  if (n < 256) {
    std::memcpy(d, s, n);  // small blocks: memcpy's vector moves
  } else if (CpuCopiesWithAvx2()) {
    CopyRowVector32(s, d, n);
  } else {
    CopyRowVector16(s, d, n);
  }
}

namespace {

// The processor's "enhanced rep movsb" flag.
bool CpuMovesStringsFast() {
  static const bool erms = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // __get_cpuid_count gives 0 where the processor has no leaf 7; the flag then counts as absent
    // and CopyBlock stays with CopyRow.
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & (1u << 9)) != 0;
  }();
  return erms;
}

}  // namespace

void CopyBlock(const uint8_t* s, uint8_t* d, size_t n) {
  if (n < kStringMoveBytes || !CpuMovesStringsFast()) return CopyRow(s, d, n);
  // The instruction advances both pointers and counts n down to 0, hence the read-write operands;
  // "memory" tells the compiler that the bytes behind the pointers change.
  asm volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
}

#else

void CopyBlock(const uint8_t* s, uint8_t* d, size_t n) { std::memcpy(d, s, n); }
void CopyRowVector16(const uint8_t* s, uint8_t* d, size_t n) { std::memcpy(d, s, n); }
void CopyRowVector32(const uint8_t* s, uint8_t* d, size_t n) { std::memcpy(d, s, n); }
bool CpuCopiesWithAvx2() { return false; }
void CopyRow(const uint8_t* s, uint8_t* d, size_t n) { std::memcpy(d, s, n); }

#endif

}  // namespace imaging
