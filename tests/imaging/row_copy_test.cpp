// Row and block copies: every build moves exactly the bytes asked for, at any length and
// alignment, and nothing past the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "imaging/row_copy.h"

namespace {

// Only the bytes from to up to to + n may change: the rest of dest must still hold the 0xEE it was
// filled with, so a write before the range fails as well as one past its end.
TEST(RowCopy, EveryBuildCopiesExactlyTheRangeAtAnyLengthAndAlignment) {
  struct Build {
    const char* name;
    void (*copy)(const uint8_t*, uint8_t*, size_t);
    // When false the build is skipped; only the 32-byte one depends on the CPU.
    bool runs;
  } builds[] = {{"chosen", imaging::CopyRow, true},
                {"16-byte", imaging::CopyRowVector16, true},
                {"32-byte", imaging::CopyRowVector32, imaging::CpuCopiesWithAvx2()},
                {"block", imaging::CopyBlock, true}};
  // Past the block copy's threshold too, where it changes method.
  const size_t k = imaging::kStringMoveBytes;
  // The longest read is k * 15 bytes from offset 31, which ends 33 bytes before the end of source.
  std::vector<uint8_t> source(k * 15 + 64);
  // The values run 7, 138, 13 and so on, repeating only after 256 bytes, so a copy taken a few
  // bytes off shows.
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 131 + 7);
  const size_t lengths[] = {0, 1, 3, 15, 16, 17, 31, 32, 33, 63, 64, 127, 128, 129, 255, 256, 257, 1917, 1920, 3840, 8192, k - 1, k, k + 1, k * 15};
  for (const Build& b : builds) {
    if (!b.runs) continue;
    for (size_t n : lengths)
      for (size_t from : {0, 1, 5, 31})
        for (size_t to : {0, 3, 16, 33}) {
          std::vector<uint8_t> dest(n + 80, 0xEE);
          b.copy(source.data() + from, dest.data() + to, n);
          std::vector<uint8_t> want(n + 80, 0xEE);
          std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(from), n,
                      want.begin() + static_cast<std::ptrdiff_t>(to));
          if (dest == want) continue;
          const auto at = std::mismatch(dest.begin(), dest.end(), want.begin()).first - dest.begin();
          FAIL() << b.name << " length " << n << " from +" << from << " to +" << to << ": first difference at byte "
                 << at;
        }
  }
}

}  // namespace
