#pragma once
// Row-level pixel work on 24-bit BGR surfaces, shared by the canvas, the image
// object and the packed DIB. Views never own their pixels.
#include <cstddef>
#include <cstdint>

#include "imaging/gdi_types.h"

namespace imaging {

struct PixelView {
  uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  size_t stride = 0;
  uint8_t* Row(int y) const { return data + static_cast<size_t>(y) * stride; }
};

struct ConstPixelView {
  const uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  size_t stride = 0;
  ConstPixelView() = default;
  ConstPixelView(const uint8_t* d, int w, int h, size_t s) : data(d), width(w), height(h), stride(s) {}
  ConstPixelView(const PixelView& v) : data(v.data), width(v.width), height(v.height), stride(v.stride) {}  // NOLINT
  const uint8_t* Row(int y) const { return data + static_cast<size_t>(y) * stride; }
};

// The key test: per channel lo <= value <= hi. With both tolerances 0 the range is
// the key itself, which is the exact comparison.
struct KeyRange {
  uint8_t lo[3];  // blue, green, red
  uint8_t hi[3];
  static KeyRange Make(COLORREF key, int upper, int lower);
  bool Matches(const uint8_t* bgr) const {
    return bgr[0] >= lo[0] && bgr[0] <= hi[0] && bgr[1] >= lo[1] && bgr[1] <= hi[1] && bgr[2] >= lo[2] &&
           bgr[2] <= hi[2];
  }
};

// The instruction sets the hot loops below come in: the plain C++ build and one for
// processors with AVX2. The calls take the best this processor runs unless told (tests
// run each and compare); every one gives the same bytes. One the processor lacks runs
// the plain build.
enum class Kernels { kPortable, kAvx2 };
Kernels BestKernels();

// Halftone stretch: area averaging where a side shrinks, bilinear where it grows.
// The whole source goes into the whole destination.
void StretchHalftone(ConstPixelView src, PixelView dst, Kernels kernels = BestKernels());

// Copies same-sized views row by row.
void CopyPixels(ConstPixelView src, PixelView dst);

// out = (src * (256 - b) + dst * b) >> 8 per channel, b the destination weight 1..256.
void BlendRow(const uint8_t* src, uint8_t* dst, size_t bytes, unsigned b, Kernels kernels = BestKernels());

// A colour drawn through a coverage mask (text): each channel d of the pixel moves
// towards the colour's channel c by cov / 255 of the way, rounded; cov 0 leaves the
// pixel, 255 gives the colour.
inline void BlendCoveragePixel(uint8_t* d, const uint8_t bgr[3], unsigned cov) {
  for (int k = 0; k < 3; ++k) {
    const int c = bgr[k];
    d[k] = static_cast<uint8_t>(d[k] + ((c - d[k]) * static_cast<int>(cov) + (c >= d[k] ? 127 : -127)) / 255);
  }
}

// out = (src * w + under * (256 - w)) >> 8 per channel, w = pixelWeight[x] the weight of
// pixel x's three bytes (0 leaves under's bytes). under may be dst itself, for a blend in
// place; src never overlaps dst otherwise.
void BlendRowPixelWeights(const uint8_t* src, const uint8_t* under, uint8_t* dst, const uint8_t* pixelWeight,
                          size_t pixels, Kernels kernels = BestKernels());

// The key test over a row: keys[x] = 1 where pixel x matches the key, else 0.
void KeyRow(const uint8_t* bgr, size_t pixels, const KeyRange& key, uint8_t* keys,
            Kernels kernels = BestKernels());

// A keyed copy of a row: where keys[x] is set dst takes under's pixel, elsewhere src's,
// pure black lifted to (1, 1, 1) (as a masked draw has always shown it). under may be dst
// itself.
void KeyedCopyRow(const uint8_t* src, const uint8_t* under, uint8_t* dst, const uint8_t* keys, size_t pixels,
                  Kernels kernels = BestKernels());

// The weights of a row of pixels from key flags (0 or 1): out[x] = 0 where keys[x] is
// set, else weight[the number of key pixels among its left, right, upper and lower
// neighbours]. keys[-1] and keys[pixels] are read (0 where the row ends); above and below
// are the rows' neighbours (all 0 beyond the picture's edges).
void SoftEdgeRow(const uint8_t* above, const uint8_t* keys, const uint8_t* below, size_t pixels,
                 const uint8_t weight[5], uint8_t* out, Kernels kernels = BestKernels());

// BlendCoveragePixel over a row of pixels: dst holds 3 * pixels bytes, coverage one per
// pixel.
void BlendCoverageRow(uint8_t* dst, const uint8_t* coverage, size_t pixels, const uint8_t bgr[3],
                      Kernels kernels = BestKernels());

// Clamps a value to a byte.
inline uint8_t ClampByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace imaging
