// A clip of 300 frames written with Motion JPEG, against the same frames encoded to
// JPEG alone (the image object's encoder and the AVI writer's own).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <vector>

#include "capture/avi_writer.h"
#include "capture/avi_writer_mjpeg.h"
#include "imaging/image_wrapper.h"
#include "imaging/offscreen_canvas.h"

namespace {

constexpr int kFrames = 300;

// A moving picture: a gradient with a block that moves a little every frame.
void MakeFrame(COffscreenCanvas& c, int w, int h, int n) {
  RECT r{0, 0, w, h};
  c.Create(nullptr, &r);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = c.Row(y);
    for (int x = 0; x < w; ++x) {
      // The left edge advances 4 pixels a frame and wraps at the width: at 640 wide, frame 159
      // starts at column 636 and shows only 4 columns of the block, and frame 160 starts again at
      // 0.
      const bool block = x >= (n * 4) % w && x < (n * 4) % w + 80 && y >= h / 3 && y < h / 3 + 80;
      row[x * 3] = static_cast<uint8_t>(block ? 255 : x * 255 / w);
      row[x * 3 + 1] = static_cast<uint8_t>(block ? 255 : y * 255 / h);
      row[x * 3 + 2] = static_cast<uint8_t>(block ? 0 : 96);
    }
  }
}

// Drawn on the first call and then shared by the benchmarks, which call this before their timed
// loops so that the drawing is not timed. The frames stay in memory until exit: 640 x 480 x 3
// bytes each, about 276 MB for the 300.
std::vector<std::unique_ptr<COffscreenCanvas>>& Frames() {
  static std::vector<std::unique_ptr<COffscreenCanvas>> frames;
  if (frames.empty())
    for (int i = 0; i < kFrames; ++i) {
      frames.push_back(std::make_unique<COffscreenCanvas>());
      MakeFrame(*frames.back(), 640, 480, i);
    }
  return frames;
}

void AviClipMjpg(benchmark::State& state) {
  auto& frames = Frames();
  const std::string path =
      (std::filesystem::temp_directory_path() / ("peltrane-bench-" + std::to_string(getpid()) + ".avi")).string();
  // Every pass writes to the same path, so the size read after the loop is that of one clip. Close
  // is inside the pass, which makes finishing the file part of the time.
  for (auto _ : state) {
    CAviWriter w;
    w.Open(path, 640, 480, 8, 1, kFourCCMjpg);
    for (auto& f : frames) w.WriteFrame(f.get());
    w.Close();
  }
  // The overloads with an error code keep a failed size query or removal from throwing out of the
  // benchmark.
  std::error_code ec;
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path, ec));
  std::filesystem::remove(path, ec);
}

void JpegAloneImageObject(benchmark::State& state) {
  auto& frames = Frames();
  CImageWrapper img;
  for (auto _ : state) {
    for (auto& f : frames) {
      img.FromBitmap(f.get());
      uint8_t* data = nullptr;
      size_t size = 0;
      img.Encode(&data, &size, "jpg");  // quality 75, as the clip's
      benchmark::DoNotOptimize(data);
    }
  }
}

void JpegAloneClipEncoder(benchmark::State& state) {
  auto& frames = Frames();
  // One encoder serves all frames and passes, so its construction is not timed.
  CMjpegEncoder enc(75);
  for (auto _ : state)
    for (auto& f : frames) {
      enc.Encode(f->Bits(), 640, 480, static_cast<ptrdiff_t>(f->Stride()));
      benchmark::DoNotOptimize(enc.Data());
    }
}

}  // namespace

BENCHMARK(AviClipMjpg)->Unit(benchmark::kMillisecond);
BENCHMARK(JpegAloneImageObject)->Unit(benchmark::kMillisecond);
BENCHMARK(JpegAloneClipEncoder)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
