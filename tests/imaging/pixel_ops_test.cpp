// The row loops against the plain formulas they stand for, in the plain build and in
// the processor's best, on lengths that leave every kind of remainder after the vectors.
#include <gtest/gtest.h>

#include <algorithm>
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

// Pixel weights: in place and from a separate backdrop, at every remainder after the
// 16-pixel steps, with runs of weight 0 (the key's holes) and of 255 (a keyed draw's
// opaque inside) long enough to be worked whole.
TEST(PixelOps, BlendRowPixelWeightsIsTheFormula) {
  std::mt19937 gen(11);
  for (Kernels k : KernelsToTry()) {
    for (size_t n : {size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{33}, size_t{48}, size_t{641}}) {
      const std::vector<uint8_t> src = RandomBytes(n * 3 + 1, static_cast<uint32_t>(n));
      const std::vector<uint8_t> under = RandomBytes(n * 3 + 2, static_cast<uint32_t>(n) + 3);
      const std::vector<uint8_t> start = RandomBytes(n * 3 + 2, static_cast<uint32_t>(n) + 7);
      std::vector<uint8_t> weight(n + 1);
      for (size_t i = 0; i < weight.size(); ++i) {
        const size_t run = i / 40 % 3;
        weight[i] = run == 0 ? 0 : run == 1 ? 255 : static_cast<uint8_t>(gen());
      }
      for (bool inPlace : {true, false}) {
        std::vector<uint8_t> dst = inPlace ? under : start;
        imaging::BlendRowPixelWeights(src.data() + 1, inPlace ? dst.data() + 1 : under.data() + 1, dst.data() + 1,
                                      weight.data() + 1, n, k);
        ASSERT_EQ(dst[0], inPlace ? under[0] : start[0]);
        ASSERT_EQ(dst[n * 3 + 1], inPlace ? under[n * 3 + 1] : start[n * 3 + 1]) << "written past the row";
        for (size_t i = 1; i <= n * 3; ++i) {
          const unsigned w = weight[(i - 1) / 3 + 1];
          ASSERT_EQ(dst[i], (src[i] * w + under[i] * (256 - w)) >> 8)
              << "kernels " << static_cast<int>(k) << ", " << n << " pixels, " << (inPlace ? "in place" : "apart")
              << ", byte " << i - 1;
        }
      }
    }
  }
}

// The keyed copy: key pixels keep the backdrop, the others take the source with pure black
// (and only pure black) lifted to (1, 1, 1); in place and from a separate backdrop.
TEST(PixelOps, KeyedCopyRowKeepsTheBackdropAndLiftsBlack) {
  std::mt19937 gen(17);
  for (Kernels k : KernelsToTry()) {
    for (size_t n : kLengths) {
      std::vector<uint8_t> src = RandomBytes(n * 3, static_cast<uint32_t>(n));
      std::vector<uint8_t> keys(n);
      for (size_t x = 0; x < n; ++x) {
        const uint32_t r = gen() % 4;
        keys[x] = r == 0;
        // Black, and near black in one channel only.
        if (r == 1) src[x * 3] = src[x * 3 + 1] = src[x * 3 + 2] = 0;
        if (r == 2) src[x * 3] = src[x * 3 + 1] = 0, src[x * 3 + 2] = 1;
      }
      const std::vector<uint8_t> under = RandomBytes(n * 3 + 1, static_cast<uint32_t>(n) + 5);
      for (bool inPlace : {true, false}) {
        std::vector<uint8_t> dst = inPlace ? under : RandomBytes(n * 3 + 1, 3);
        const uint8_t last = dst[n * 3];
        imaging::KeyedCopyRow(src.data(), inPlace ? dst.data() : under.data(), dst.data(), keys.data(), n, k);
        ASSERT_EQ(dst[n * 3], last) << "written past the row";
        for (size_t x = 0; x < n; ++x) {
          const uint8_t* s = &src[x * 3];
          const bool black = (s[0] | s[1] | s[2]) == 0;
          for (int c = 0; c < 3; ++c) {
            const int want = keys[x] ? under[x * 3 + c] : black ? 1 : s[c];
            ASSERT_EQ(dst[x * 3 + c], want) << "kernels " << static_cast<int>(k) << ", " << n << " pixels, "
                                            << (inPlace ? "in place" : "apart") << ", pixel " << x;
          }
        }
      }
    }
  }
}

// The key test of a row against its rule (per channel -lower <= pixel - key <= upper;
// both tolerances 0: equal), for tolerances that reach past 0 and 255, one that takes
// the whole channel, and keys at the channels' ends. Each row holds the pixels one step
// inside and outside every channel's limits, beside pixels differing in one channel only,
// so a build that tests a byte against another channel's range, or a pixel's bytes
// against another pixel's, shows.
TEST(PixelOps, KeyRowIsTheKeyRule) {
  struct Case {
    COLORREF key;
    int upper, lower;
  } cases[] = {
      {RGB(100, 150, 200), 0, 0},  {RGB(100, 150, 200), 10, 0}, {RGB(100, 150, 200), 0, 7},
      {RGB(100, 150, 200), 3, 9},  {RGB(0, 255, 0), 20, 20},    {RGB(255, 0, 255), 0, 0},
      {RGB(250, 5, 128), 40, 40},  {RGB(30, 60, 90), 300, 0},   {RGB(0, 0, 0), 0, 255},
  };
  auto matches = [](const uint8_t* p, const Case& c) {
    const int key[3] = {GetBValue(c.key), GetGValue(c.key), GetRValue(c.key)};
    for (int ch = 0; ch < 3; ++ch) {
      const int d = p[ch] - key[ch];
      if (d < -c.lower || d > c.upper) return false;
    }
    return true;
  };
  std::mt19937 gen(3);
  for (const Case& c : cases) {
    const int key[3] = {GetBValue(c.key), GetGValue(c.key), GetRValue(c.key)};
    std::vector<uint8_t> pixels;
    auto add = [&](int b, int g, int r) {
      for (int v : {b, g, r}) pixels.push_back(static_cast<uint8_t>(std::clamp(v, 0, 255)));
    };
    for (int ch = 0; ch < 3; ++ch)
      for (int d : {-c.lower - 1, -c.lower, 0, c.upper, c.upper + 1}) {
        int v[3] = {key[0], key[1], key[2]};
        v[ch] += d;
        add(v[0], v[1], v[2]);
        add(key[0] + (ch == 0 ? 0 : d), key[1] + (ch == 1 ? 0 : d), key[2] + (ch == 2 ? 0 : d));
      }
    while (pixels.size() < 3 * 700) {
      const uint32_t r = gen();
      // Mostly near the key, where its limits are.
      add(key[0] + static_cast<int>(r % 61) - 30, key[1] + static_cast<int>(r / 61 % 61) - 30,
          key[2] + static_cast<int>(r / 3721 % 61) - 30);
      if (r % 5 == 0) add(static_cast<int>(r >> 8 & 255), static_cast<int>(r >> 16 & 255), static_cast<int>(r >> 24));
    }
    const imaging::KeyRange range = imaging::KeyRange::Make(c.key, c.upper, c.lower);
    for (Kernels k : KernelsToTry()) {
      for (size_t n : kLengths) {
        if (n * 3 > pixels.size()) continue;
        // The row ends where the buffer does, so a read past it shows under AddressSanitizer.
        const std::vector<uint8_t> row(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(n * 3));
        std::vector<uint8_t> keys(n + 1, 7);
        imaging::KeyRow(row.data(), n, range, keys.data(), k);
        ASSERT_EQ(keys[n], 7) << "written past the row";
        for (size_t x = 0; x < n; ++x)
          ASSERT_EQ(keys[x], matches(&row[x * 3], c) ? 1 : 0)
              << "kernels " << static_cast<int>(k) << ", key " << std::hex << c.key << std::dec << " +" << c.upper
              << "/-" << c.lower << ", pixel " << x << " (" << int{row[x * 3]} << "," << int{row[x * 3 + 1]} << ","
              << int{row[x * 3 + 2]} << ")";
      }
    }
  }
}

// Every arrangement of a pixel's key flag and its four neighbours', at every remainder
// after the vectors: the weight of its count, 0 on a key pixel; the row's ends read the
// flags beside them.
TEST(PixelOps, SoftEdgeRowWeighsByTheKeyNeighbours) {
  const uint8_t weight[5] = {255, 143, 111, 47, 9};
  std::mt19937 gen(9);
  for (Kernels k : KernelsToTry()) {
    for (size_t n : kLengths) {
      std::vector<uint8_t> above(n + 2), row(n + 2), below(n + 2);
      for (size_t i = 0; i < n + 2; ++i) {
        const uint32_t bits = gen();
        row[i] = bits & 1;
        above[i] = bits >> 1 & 1;
        below[i] = bits >> 2 & 1;
      }
      // Every third pixel from the first takes the next of the 32 arrangements (its left
      // and right neighbours are its own).
      for (uint32_t a = 0; a < 32 && 3 * a + 2 < n + 2; ++a) {
        const size_t i = 1 + 3 * a;
        row[i] = a & 1;
        row[i - 1] = a >> 1 & 1;
        row[i + 1] = a >> 2 & 1;
        above[i] = a >> 3 & 1;
        below[i] = a >> 4 & 1;
      }
      std::vector<uint8_t> out(n + 1, 7);
      imaging::SoftEdgeRow(above.data() + 1, row.data() + 1, below.data() + 1, n, weight, out.data(), k);
      ASSERT_EQ(out[n], 7) << "written past the row";
      for (size_t x = 0; x < n; ++x) {
        const size_t i = x + 1;
        const uint8_t want = row[i] ? 0 : weight[row[i - 1] + row[i + 1] + above[i] + below[i]];
        ASSERT_EQ(out[x], want) << "kernels " << static_cast<int>(k) << ", " << n << " pixels, pixel " << x;
      }
    }
  }
}

// Text's blend as it has always been worked, one pixel at a time.
uint8_t CoverageByte(int d, int c, int cov) {
  return static_cast<uint8_t>(d + ((c - d) * cov + (c >= d ? 127 : -127)) / 255);
}

// Every colour byte over every pixel byte at every coverage: pixel i of the row holds
// d = i % 256 in each channel and has coverage (i / 256 + 97 * d) % 256, which differs from
// its neighbours' so that a build spreading the coverage over the wrong bytes shows; the
// colour's three channels are three consecutive bytes.
TEST(PixelOps, CoverageBlendIsThePixelFormulaForEveryByteAndCoverage) {
  constexpr size_t kPixels = 256 * 256;
  std::vector<uint8_t> start(kPixels * 3), coverage(kPixels);
  for (size_t i = 0; i < kPixels; ++i) {
    start[i * 3] = start[i * 3 + 1] = start[i * 3 + 2] = static_cast<uint8_t>(i % 256);
    coverage[i] = static_cast<uint8_t>((i / 256 + 97 * (i % 256)) % 256);
  }
  std::vector<uint8_t> expected(kPixels * 3);
  for (int first = 0; first < 256; first += 3) {
    const uint8_t colour[3] = {static_cast<uint8_t>(first), static_cast<uint8_t>((first + 1) % 256),
                               static_cast<uint8_t>((first + 2) % 256)};
    for (size_t i = 0; i < kPixels * 3; ++i) expected[i] = CoverageByte(start[i], colour[i % 3], coverage[i / 3]);
    for (Kernels k : KernelsToTry()) {
      std::vector<uint8_t> dst = start;
      imaging::BlendCoverageRow(dst.data(), coverage.data(), kPixels, colour, k);
      if (dst == expected) continue;
      const size_t i = static_cast<size_t>(std::mismatch(dst.begin(), dst.end(), expected.begin()).first - dst.begin());
      FAIL() << "kernels " << static_cast<int>(k) << ": colour byte " << int{colour[i % 3]} << " over "
             << int{start[i]} << " at coverage " << int{coverage[i / 3]} << " gives " << int{dst[i]} << ", not "
             << int{expected[i]};
    }
  }
}

// Rows of every remainder after the vectors, starting off alignment, with coverage as a
// glyph row has it (bare runs, solid runs, edges between): the pixels around stay.
TEST(PixelOps, CoverageBlendKeepsToItsRow) {
  std::mt19937 gen(5);
  for (Kernels k : KernelsToTry()) {
    for (size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{5}, size_t{15}, size_t{16}, size_t{17}, size_t{31},
                     size_t{32}, size_t{33}, size_t{47}, size_t{48}, size_t{49}, size_t{95}, size_t{641}}) {
      std::vector<uint8_t> coverage(n + 1);
      for (size_t i = 0; i < coverage.size(); ++i) {
        const uint32_t r = gen() % 8;
        coverage[i] = r < 4 ? 0 : r < 6 ? 255 : static_cast<uint8_t>(gen());
      }
      const std::vector<uint8_t> start = RandomBytes(n * 3 + 2, static_cast<uint32_t>(n) + 3);
      const uint8_t colour[3] = {20, 200, 255};
      std::vector<uint8_t> dst = start;
      imaging::BlendCoverageRow(dst.data() + 1, coverage.data() + 1, n, colour, k);
      ASSERT_EQ(dst[0], start[0]);
      ASSERT_EQ(dst[n * 3 + 1], start[n * 3 + 1]) << "written past the row";
      for (size_t i = 0; i < n * 3; ++i)
        ASSERT_EQ(dst[i + 1], CoverageByte(start[i + 1], colour[i % 3], coverage[i / 3 + 1]))
            << "kernels " << static_cast<int>(k) << ", " << n << " pixels, byte " << i;
    }
  }
}

// Every build of the stretch against the plain one, byte for byte: shrinks by whole and
// odd factors, strong shrinks (many taps, a weight below 0), growth, one side each way,
// one-pixel sides, widths of every remainder after four pixels. The source rows are
// packed with the buffer ending at the last one (any read past it shows under
// AddressSanitizer); the destination sits inside a larger buffer that must stay
// untouched around it.
TEST(PixelOps, StretchHalftoneBuildsGiveTheSameBytes) {
  struct Size {
    int sw, sh, dw, dh;
  } sizes[] = {
      {128, 72, 64, 48},  {1280, 720, 640, 480}, {37, 29, 11, 13}, {200, 150, 7, 5},  {61, 3, 17, 3},
      {5, 4, 17, 13},     {9, 9, 33, 2},         {40, 7, 9, 31},   {1, 9, 9, 4},      {9, 1, 4, 9},
      {1, 1, 3, 3},       {6, 6, 1, 1},          {3, 5, 1, 7},     {66, 20, 65, 21},  {23, 17, 23, 40},
      {23, 17, 22, 17},   {1000, 3, 999, 2},     {8, 8, 5, 5},     {8, 8, 6, 6},      {8, 8, 7, 7},
      {689, 3, 4, 2},  // rounding leaves a tap of weight below 0
      {38, 6, 19, 4},  // halved, with outputs after the last whole step
  };
  const std::vector<Kernels> kernels = KernelsToTry();
  for (const Size& z : sizes) {
    SCOPED_TRACE(testing::Message() << z.sw << "x" << z.sh << " to " << z.dw << "x" << z.dh);
    const size_t srcStride = static_cast<size_t>(z.sw) * 3;
    const std::vector<uint8_t> src =
        RandomBytes(srcStride * z.sh, static_cast<uint32_t>(z.sw * 31 + z.sh * 7 + z.dw));
    const imaging::ConstPixelView sv(src.data(), z.sw, z.sh, srcStride);
    // Two guard rows above and below, and bytes beside each row.
    const size_t dstStride = static_cast<size_t>(z.dw) * 3 + 7;
    const std::vector<uint8_t> guard = RandomBytes(dstStride * (z.dh + 4), 99);
    std::vector<uint8_t> plain;
    for (Kernels k : kernels) {
      std::vector<uint8_t> out = guard;
      imaging::StretchHalftone(sv, imaging::PixelView{out.data() + 2 * dstStride + 3, z.dw, z.dh, dstStride}, k);
      for (size_t i = 0; i < out.size(); ++i) {
        const size_t row = i / dstStride, col = i % dstStride;
        const bool inside = row >= 2 && row < static_cast<size_t>(z.dh) + 2 && col >= 3 &&
                            col < 3 + static_cast<size_t>(z.dw) * 3;
        if (!inside) {
          ASSERT_EQ(out[i], guard[i]) << "written outside the destination at " << row << "," << col;
        }
      }
      if (k == Kernels::kPortable) {
        plain = out;
        continue;
      }
      for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], plain[i]) << "kernels " << static_cast<int>(k) << " differ at byte "
                                    << (i % dstStride - 3) << " of row " << (i / dstStride - 2);
    }
  }
}

}  // namespace
