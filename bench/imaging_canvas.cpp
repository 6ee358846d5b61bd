// Canvas drawing speeds in megapixels per second (items/s are pixels), each next to
// a plain memcpy of the same bytes in the same run; the stretch of a 720p frame to a
// 640 x 480 image also next to libjpeg-turbo encoding those 640 x 480 pixels.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/direct_jpeg.h"
#include "imaging/gdi_functions.h"
#include "imaging/offscreen_canvas.h"
#include "imaging/text_style.h"

namespace {

// Times single drawing operations between canvases filled with a computed pattern. Each benchmark
// builds its canvases, options and font before the loop, so only the draw, encode or copy is
// timed. The destination is not refilled between passes, so each draw lands on the result of the
// one before. The pattern takes red from x, green from y and blue from their product, each cut to
// 8 bits: pixel (300, 2) becomes RGB(44, 2, 88).
void Pattern(COffscreenCanvas& c, int w, int h) {
  c.Create(nullptr, 0, 0, w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) c.SetPixel(x, y, RGB(x & 255, y & 255, (x * y) & 255));
}

void BM_HalftoneStretch1280x720To640x480(benchmark::State& state) {
  COffscreenCanvas src, dst;
  Pattern(src, 1280, 720);
  dst.Create(nullptr, 0, 0, 640, 480);
  RECT r = dst.GetRect();
  for (auto _ : state) {
    src.Draw(&dst, &r, 1, SRCCOPY);
    benchmark::ClobberMemory();
  }
  // Counts the 307,200 pixels written, not the 921,600 read from the source.
  state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_HalftoneStretch1280x720To640x480);

// The reference: libjpeg-turbo called directly at quality 52 on the stretched pixels.
void BM_LibjpegEncode640x480(benchmark::State& state) {
  COffscreenCanvas src, dst;
  Pattern(src, 1280, 720);
  dst.Create(nullptr, 0, 0, 640, 480);
  RECT r = dst.GetRect();
  // Stretched once, ahead of the loop, so that the encoder alone is timed.
  src.Draw(&dst, &r, 1, SRCCOPY);
  for (auto _ : state) {
    benchmark::DoNotOptimize(bench::EncodeJpegDirect(dst));
  }
  state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_LibjpegEncode640x480);

void BM_Translucent640x480(benchmark::State& state) {
  COffscreenCanvas src, dst;
  Pattern(src, 640, 480);
  Pattern(dst, 640, 480);
  RECT r = dst.GetRect();
  for (auto _ : state) {
    // Both canvases start with equal pixels, so the time speaks for the work per pixel and not for
    // a visible change.
    src.DrawTranslucent(&dst, &r, 5000);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_Translucent640x480);

void BM_Keyed640x480(benchmark::State& state) {
  COffscreenCanvas src, dst;
  Pattern(src, 640, 480);
  Pattern(dst, 640, 480);
  RECT r = dst.GetRect();
  CanvasDrawOptions o;
  o.transparent = true;
  // Few pixels of the pattern come near this key: (4, 4) is RGB(4, 4, 16), but (10, 10) already
  // has a blue of 100. Most of the frame therefore goes the way of pixels that are kept.
  o.keyColor = RGB(10, 10, 10);
  o.upperTolerance = 20;
  o.lowerTolerance = 10;
  for (auto _ : state) {
    src.DrawWith(&dst, &r, 0, o);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_Keyed640x480);

void BM_SoftEdgeKeyed640x480(benchmark::State& state) {
  COffscreenCanvas src, dst;
  Pattern(src, 640, 480);
  Pattern(dst, 640, 480);
  RECT r = dst.GetRect();
  CanvasDrawOptions o;
  o.transparent = true;
  o.softEdges = true;
  o.keyColor = RGB(10, 10, 10);
  // Only the upper tolerance is set here; the lower one keeps the default of CanvasDrawOptions.
  o.upperTolerance = 20;
  for (auto _ : state) {
    src.DrawWith(&dst, &r, 0, o);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_SoftEdgeKeyed640x480);

void BM_RotatedText24pt(benchmark::State& state) {
  CTextStyle s;
  // Windows fonts give this angle in tenths of a degree, so 300 is 30 degrees. It is set before
  // CreateFont is called.
  s.escapement = 300;
  s.CreateFont(-32, "Arial");  // 24 points at 96 dpi
  s.color = RGB(255, 255, 0);
  s.format = kTextCentreBox | kTextRotateAboutCentre | DT_SINGLELINE | DT_NOCLIP;
  COffscreenCanvas dst;
  Pattern(dst, 640, 480);
  RECT r = dst.GetRect();
  // A copy for CalcTextRect to change, while r stays the whole canvas for DrawText. The measured
  // box gives the pixel count below.
  RECT box = r;
  s.CalcTextRect(&dst, "Peltrane 12/16/2026 - 08:07:29 live", &box);
  for (auto _ : state) {
    s.DrawText(&dst, "Peltrane 12/16/2026 - 08:07:29 live", &r);
    benchmark::ClobberMemory();
  }
  // Pixels of the text's own box.
  state.SetItemsProcessed(state.iterations() * box.Width() * box.Height());
  state.counters["box_px"] = box.Width() * box.Height();
}
BENCHMARK(BM_RotatedText24pt);

void BM_Memcpy640x480x24(benchmark::State& state) {
  // A row of 640 pixels takes 1,920 bytes, already a multiple of four, so the copy is 921,600
  // bytes.
  const size_t n = DibRowStride24(640) * 480;
  // Filling both buffers touches their memory before the loop, which keeps first-use page faults
  // out of the timing.
  std::vector<uint8_t> a(n, 1), b(n, 2);
  for (auto _ : state) {
    memcpy(b.data(), a.data(), n);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_Memcpy640x480x24);

}  // namespace

BENCHMARK_MAIN();
