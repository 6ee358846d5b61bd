// Row copies: every build moves exactly the bytes asked for, at any length and alignment,
// and nothing past the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imaging/row_copy.h"

namespace {

TEST(RowCopy, EveryBuildCopiesExactlyTheRangeAtAnyLengthAndAlignment) {
  struct Build {
    const char* name;
    void (*copy)(const uint8_t*, uint8_t*, size_t);
    bool runs;
  } builds[] = {{"chosen", imaging::CopyRow, true},
                {"16-byte", imaging::CopyRowVector16, true},
                {"32-byte", imaging::CopyRowVector32, imaging::CpuCopiesWithAvx2()}};
  std::vector<uint8_t> source(8192 + 64);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 131 + 7);
  const size_t lengths[] = {0, 1, 3, 15, 16, 17, 31, 32, 33, 63, 64, 127, 128, 129, 255, 256, 257, 1917, 1920, 3840, 8192};
  for (const Build& b : builds) {
    if (!b.runs) continue;
    for (size_t n : lengths)
      for (size_t from : {0, 1, 5, 31})
        for (size_t to : {0, 3, 16, 33}) {
          std::vector<uint8_t> dest(n + 80, 0xEE);
          b.copy(source.data() + from, dest.data() + to, n);
          for (size_t i = 0; i < dest.size(); ++i) {
            const uint8_t want = i >= to && i < to + n ? source[from + i - to] : 0xEE;
            ASSERT_EQ(dest[i], want) << b.name << " length " << n << " from +" << from << " to +" << to
                                     << ": first difference at byte " << i;
          }
        }
  }
}

}  // namespace
