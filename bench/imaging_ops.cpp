// Per-frame image operations on 640x480 (items/s are pixels).
#include <benchmark/benchmark.h>

#include "imaging/image_wrapper.h"

namespace {

// Times filters on a patterned frame: Run builds the image once, then applies the given operation
// with the benchmark's argument on every pass.
void Frame(CImageWrapper& img) {
  COffscreenCanvas c;
  c.Create(nullptr, 0, 0, 640, 480);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) c.SetPixel(x, y, RGB(x & 255, y & 255, (x * 7 + y * 3) & 255));
  img.FromBitmap(&c);
}

template <typename Op>
void Run(benchmark::State& state, Op op) {
  CImageWrapper img;
  Frame(img);
  for (auto _ : state) {
    // The image is not rebuilt between passes, so only the first one sees the fresh pattern and
    // later ones filter an already filtered image.
    op(img, static_cast<int>(state.range(0)));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 640 * 480);
}

void BM_Median(benchmark::State& s) { Run(s, [](CImageWrapper& i, int n) { i.Median(n); }); }
void BM_Erode(benchmark::State& s) { Run(s, [](CImageWrapper& i, int n) { i.Erode(n); }); }
void BM_Dilate(benchmark::State& s) { Run(s, [](CImageWrapper& i, int n) { i.Dilate(n); }); }
// Each Arg is a separate run, and its value reaches the filter through state.range(0).
BENCHMARK(BM_Median)->Arg(3)->Arg(8);
BENCHMARK(BM_Erode)->Arg(3)->Arg(20);
BENCHMARK(BM_Dilate)->Arg(3)->Arg(20);

}  // namespace

BENCHMARK_MAIN();
