// JPEG encoding of a 640x480 frame at quality 52: through CImageWrapper against
// libjpeg-turbo called directly on the same pixels.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <jpeglib.h>

#include "imaging/image_wrapper.h"

namespace {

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
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    length = 0;
    jpeg_mem_dest(&cinfo, &buffer, &length);
    cinfo.image_width = 640;
    cinfo.image_height = 480;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 52, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
      JSAMPROW row = const_cast<JSAMPROW>(c.Row(static_cast<int>(cinfo.next_scanline)));
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    benchmark::DoNotOptimize(buffer);
    free(buffer);
  }
  state.counters["bytes"] = static_cast<double>(length);
  state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_JpegLibjpegDirect);

}  // namespace

BENCHMARK_MAIN();
