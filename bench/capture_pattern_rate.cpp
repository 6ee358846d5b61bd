// The test-pattern device's delivered frame rate through its grab thread, against the
// rate asked for, at 640 x 480 and 1280 x 720.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "capture/capture_thread.h"
#include "capture/frame_sink.h"
#include "capture/test_pattern_driver.h"
#include "foundation/mutex_lock.h"
#include "imaging/offscreen_canvas.h"
#include "platform/ticks.h"

namespace {

class CountingSink final : public IFrameSink {
 public:
  // Atomic because frames are counted from the grab thread while the benchmark thread reads the
  // total.
  std::atomic<uint32_t> frames{0};
  void OnCaptureFrame(uint32_t, uint32_t, const CAPFRAME&) override { ++frames; }
};

// The test pattern's index: after every real device.
uint32_t PatternIndex() {
  for (const auto& e : GetCaptureCatalog()->Enumerate()) {
    if (e.name == "Test Pattern") return e.index;
  }
  // With no entry of that name, the caller goes on to connect index 0.
  return 0;
}

void BM_TestPatternRate(benchmark::State& state) {
  const uint32_t width = static_cast<uint32_t>(state.range(0));
  const uint32_t height = static_cast<uint32_t>(state.range(1));
  const uint32_t rate = static_cast<uint32_t>(state.range(2));
  COffscreenCanvas canvas;
  canvas.Create(nullptr, 0, 0, static_cast<int>(width), static_cast<int>(height));
  CMutexLock lock;
  CountingSink sink;
  // Declared after the canvas, lock and sink it is handed by address, so that it is destroyed
  // before them.
  CCaptureThread grab;
  grab.Create("Live Video");
  grab.SetPreferredFrameSize(width, height);
  if (!grab.Connect(PatternIndex())) {
    state.SkipWithError("test pattern did not connect");
    return;
  }
  grab.SetFrameTarget(&canvas, &lock, &sink, WM_CAPTURE_FRAME);
  grab.InstallCallbacks();
  grab.SetFrameRate(rate);
  // Lets the thread run at the new rate for a while, so that its start does not count in the
  // measured window.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  double delivered = 0;
  for (auto _ : state) {
    const uint32_t before = sink.frames.load();
    const uint64_t start = platform::TickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    // The measured length is the divisor, since a sleep may overrun: 91 frames in 3030 ms give
    // 30.03 a second.
    const uint64_t ms = platform::TickCount() - start;
    delivered = (sink.frames.load() - before) * 1000.0 / static_cast<double>(ms);
  }
  grab.Stop();
  state.counters["asked_fps"] = rate;
  state.counters["delivered_fps"] = delivered;
}
// One iteration, since each already sleeps three seconds; real time, since a sleeping thread uses
// hardly any processor time.
BENCHMARK(BM_TestPatternRate)
    ->Args({640, 480, 30})
    ->Args({640, 480, 60})
    ->Args({1280, 720, 30})
    ->Args({1280, 720, 60})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
