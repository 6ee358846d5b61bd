// JPEG encoding of a 640x480 frame at quality 52: through CImageWrapper against
// libjpeg-turbo called directly on the same pixels.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/direct_jpeg.h"
#include "imaging/image_wrapper.h"

namespace {

// Times two encoders on one shared frame, built on first use and kept for the whole run, so both
// read the same pixels. Each also reports the JPEG's size, which shows whether the speeds belong
// to comparable output.
CImageWrapper& Frame() {
  static CImageWrapper img;
  if (!img.IsValid()) {
    COffscreenCanvas c;
    c.Create(nullptr, 0, 0, 640, 480);
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) c.SetPixel(x, y, RGB(x * 255 / 640, y * 255 / 480, ((x ^ y) & 63) * 4));
    img.FromBitmap(&c);
  }
  return img;
}

void BM_JpegThroughImageWrapper(benchmark::State& state) {
  CImageWrapper& img = Frame();
  // Has to match the default quality of EncodeJpegDirect, which the direct benchmark relies on.
  img.SetJpegQuality(52);
  size_t bytes = 0;
  for (auto _ : state) {
    uint8_t* data = nullptr;
    img.Encode(&data, &bytes, "jpg");
    benchmark::DoNotOptimize(data);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_JpegThroughImageWrapper);

void BM_JpegLibjpegDirect(benchmark::State& state) {
  const COffscreenCanvas& c = Frame().Canvas();
  unsigned long length = 0;
  for (auto _ : state) {
    length = bench::EncodeJpegDirect(c);
  }
  // The size from the last pass; the frame does not change between passes.
  state.counters["bytes"] = static_cast<double>(length);
  state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_JpegLibjpegDirect);

}  // namespace

BENCHMARK_MAIN();
