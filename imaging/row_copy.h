#pragma once
// Copies of picture rows that do not hang on the C library's choice of method. glibc's
// memcpy moves blocks of a picture row's size (a few KB) with "rep movsb", whose speed
// depends on how source and destination lie relative to each other in memory: the same
// 720p copy ran 7 times slower in one layout than in another. These loops move vectors.
// Any thread may call.
#include <cstddef>
#include <cstdint>

namespace imaging {

// n bytes from s to d; the two ranges do not overlap.
void CopyRow(const uint8_t* s, uint8_t* d, size_t n);

// n bytes from s to d, a whole picture's rows that lie end to end in both. Where the
// processor says it moves strings fast, a block this large goes by one "rep movsb": a
// 640x480 frame copied after an idle took 0.11-0.14 ms so against 0.13-0.17 ms by rows of
// vector moves (720p 0.35-0.42 against 0.40-0.48 ms), and the blocks of whole pictures ran
// alike at every offset of source and destination within a page. Smaller blocks, and other
// processors, go by CopyRow.
inline constexpr size_t kStringMoveBytes = 64 * 1024;
void CopyBlock(const uint8_t* s, uint8_t* d, size_t n);

// The loops themselves, for tests that hold each build to the plain copy.
void CopyRowVector16(const uint8_t* s, uint8_t* d, size_t n);
void CopyRowVector32(const uint8_t* s, uint8_t* d, size_t n);  // needs AVX2
bool CpuCopiesWithAvx2();

// Prefetching for loops that walk down a picture a row at a time. After an idle of a few
// milliseconds this processor has let a thread's pictures out of its caches, and its own
// prefetcher then streams them in at half the speed that asking about 8 KB ahead, into the
// second-level cache, reaches. Asking into the first level or past the caches, or only a
// row ahead, gains nothing; so does a whole row's lines asked at once: the requests keep
// pace with the work, a few lines of row y + RowsAhead(bytes of a row) before each piece of
// row y.
inline constexpr size_t kPrefetchDistance = 8192;
inline int RowsAhead(size_t rowBytes) {
  return rowBytes == 0 || rowBytes >= kPrefetchDistance ? 1 : static_cast<int>(kPrefetchDistance / rowBytes);
}
// Asks for the cache lines of n bytes from p, to be read (or with `write`, written).
inline void PrefetchBytes(const uint8_t* p, size_t n, bool write = false) {
  if (n == 0) return;
  const uintptr_t first = reinterpret_cast<uintptr_t>(p) & ~uintptr_t{63};
  const uintptr_t end = reinterpret_cast<uintptr_t>(p) + n;
  for (uintptr_t line = first; line < end; line += 64) {
    if (write) __builtin_prefetch(reinterpret_cast<const void*>(line), 1, 2);
    else __builtin_prefetch(reinterpret_cast<const void*>(line), 0, 2);
  }
}

}  // namespace imaging
