// Per-frame work of a 640 x 480 capture frame (motion detection plus frame averaging)
// against one JPEG encode of the same frame, in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench/direct_jpeg.h"
#include "capture/driver_info_list.h"
#include "capture/frame_processing.h"
#include "capture/motion_detector.h"
#include "capture/test_pattern_driver.h"
#include "imaging/offscreen_canvas.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// The test pattern with sensor-like noise on every pixel, so that the encoder sees the
// detail of a camera picture rather than flat bars.
void FillFrame(COffscreenCanvas& canvas, uint64_t ms) {
  CaptureImage img;
  CTestPatternDriver::Render(img, kWidth, kHeight, ms, ms / 33);
  uint32_t seed = 12345u + static_cast<uint32_t>(ms);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* d = canvas.Row(y);
    const uint8_t* s = img.Row(y);
    for (int x = 0; x < kWidth * 3; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int v = s[x] + static_cast<int>((seed >> 24) % 25) - 12 + ((x / 3 + y) % 32) - 16;
      d[x] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
  }
}

void BM_MotionDetect(benchmark::State& state) {
  COffscreenCanvas frame;
  frame.Create(nullptr, 0, 0, kWidth, kHeight);
  FillFrame(frame, 0);
  const RECT rect = frame.GetRect();
  MotionDetectorState s;
  MotionInit(&s);
  for (auto _ : state) benchmark::DoNotOptimize(MotionDetect(&s, &frame, &rect));
  MotionFree(&s);
}
BENCHMARK(BM_MotionDetect);

void BM_FrameAveraging(benchmark::State& state) {
  COffscreenCanvas frame, average;
  frame.Create(nullptr, 0, 0, kWidth, kHeight);
  FillFrame(frame, 0);
  average.Create(nullptr, 0, 0, kWidth, kHeight);
  FillFrame(average, 500);
  const RECT rect = frame.GetRect();
  for (auto _ : state) benchmark::DoNotOptimize(frame.DrawTranslucent(&average, &rect, 10000 - 100 * 50));
}
BENCHMARK(BM_FrameAveraging);  // the canvas's general translucent draw, for comparison

// The whole per-frame work of a driver with motion detection and averaging on.
void BM_MotionPlusAveraging(benchmark::State& state) {
  DRIVERINFO d;
  d.frameCanvas = std::make_unique<COffscreenCanvas>();
  d.averageCanvas = std::make_unique<COffscreenCanvas>();
  d.frameCanvas->Create(nullptr, 0, 0, kWidth, kHeight);
  MotionInit(&d.motion);
  d.motion.enabled = 1;
  d.Flags1 = kDriverFrameAveraging;
  d.FrameAvgWeight = 50;
  FillFrame(*d.frameCanvas, 0);
  DRIVERFRAMERESULT r;
  ProcessDriverFrame(&d, &r);  // makes the average and the grid
  for (auto _ : state) benchmark::DoNotOptimize(ProcessDriverFrame(&d, &r));
  MotionFree(&d.motion);
}
BENCHMARK(BM_MotionPlusAveraging);

// One JPEG encode of the same frame at the program's default quality (52), BGR input.
void BM_JpegEncode(benchmark::State& state) {
  COffscreenCanvas frame;
  frame.Create(nullptr, 0, 0, kWidth, kHeight);
  FillFrame(frame, 0);
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = bench::EncodeJpegDirect(frame);
  }
  state.counters["jpeg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_JpegEncode);

}  // namespace

BENCHMARK_MAIN();
