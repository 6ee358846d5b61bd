// The row loops against the plain formulas they stand for, in the plain build and in
// the processor's best, on lengths that leave every kind of remainder after the vectors.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "imaging/pixel_ops.h"

namespace {

using imaging::Kernels;

// The plain build and, where the processor has more, its best.
std::vector<Kernels> KernelsToTry() {
  std::vector<Kernels> k{Kernels::kPortable};
  if (imaging::BestKernels() != Kernels::kPortable) k.push_back(imaging::BestKernels());
  return k;
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(n);
  // Extremes often, so the largest products and sums are there.
  for (auto& b : v) {
    const uint32_t r = gen();
    b = (r & 7) == 0 ? 255 : (r & 7) == 1 ? 0 : static_cast<uint8_t>(r >> 8);
  }
  return v;
}

constexpr size_t kLengths[] = {1, 2, 3, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 97, 1921};

TEST(PixelOps, BlendRowIsTheFormulaForEveryWeight) {
  for (Kernels k : KernelsToTry()) {
    for (size_t n : kLengths) {
      // One byte into the buffers, so no vector load is aligned.
      const std::vector<uint8_t> src = RandomBytes(n + 1, static_cast<uint32_t>(n));
      const std::vector<uint8_t> start = RandomBytes(n + 2, static_cast<uint32_t>(n) + 7);
      for (unsigned b = 1; b <= 256; ++b) {
        std::vector<uint8_t> dst = start;
        imaging::BlendRow(src.data() + 1, dst.data() + 1, n, b, k);
        ASSERT_EQ(dst[0], start[0]);
        ASSERT_EQ(dst[n + 1], start[n + 1]) << "written past the row";
        for (size_t i = 0; i < n; ++i)
          ASSERT_EQ(dst[i + 1], (src[i + 1] * (256 - b) + start[i + 1] * b) >> 8)
              << "kernels " << static_cast<int>(k) << ", " << n << " bytes, b " << b << ", byte " << i;
      }
    }
  }
}

TEST(PixelOps, BlendRowWeightedIsTheFormula) {
  for (Kernels k : KernelsToTry()) {
    for (size_t n : kLengths) {
      const std::vector<uint8_t> src = RandomBytes(n + 1, static_cast<uint32_t>(n));
      const std::vector<uint8_t> start = RandomBytes(n + 2, static_cast<uint32_t>(n) + 7);
      const std::vector<uint8_t> weight = RandomBytes(n + 1, static_cast<uint32_t>(n) + 13);
      std::vector<uint8_t> dst = start;
      imaging::BlendRowWeighted(src.data() + 1, dst.data() + 1, weight.data() + 1, n, k);
      ASSERT_EQ(dst[0], start[0]);
      ASSERT_EQ(dst[n + 1], start[n + 1]) << "written past the row";
      for (size_t i = 1; i <= n; ++i)
        ASSERT_EQ(dst[i], (src[i] * weight[i] + start[i] * (256 - weight[i])) >> 8)
            << "kernels " << static_cast<int>(k) << ", " << n << " bytes, byte " << i;
    }
  }
}

}  // namespace
