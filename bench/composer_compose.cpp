// Composition of a typical image (a live frame from the test-pattern device, a text,
// a time stamp, a keyed picture, a translucent picture and a rectangle) followed by
// its JPEG encoding (also with a 720p frame stretched into a 640 x 480 image), against
// the JPEG encoding alone of a picture of the same size, both through the image object and with libjpeg-turbo called directly on the same pixels (the
// reference no wrapper of ours can flatter). The program's paths are the window's (a
// composition without a grab, then the encoding of the canvas) and the publish path's (a new
// frame, then the image list's shared encode, EncodeShared); each runs also on a scene whose
// background is the live video through the image's colour key, a key picture file showing
// where the frame has the key colour. The window's path runs also after a wait for a new
// frame, as the publish path's does: what the two differ by beyond that is the publish path's
// own work.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>

#include "bench/direct_jpeg.h"
#include "capture/capture_driver.h"
#include "capture/driver_info_list.h"
#include "capture/image_list.h"
#include "capture/overlay.h"
#include "capture/overlay_services.h"
#include "capture/test_pattern_driver.h"
#include "capture/video_settling.h"
#include "foundation/config_file.h"
#include "imaging/image_wrapper.h"
#include "imaging/offscreen_canvas.h"

namespace {

class PatternCatalog final : public ICaptureCatalog {
 public:
  std::vector<DRIVERENTRY> Enumerate() override { return {DRIVERENTRY{0, "Test Pattern", "1"}}; }
  std::unique_ptr<ICaptureDriver> CreateDriver(uint32_t index) override {
    return index == 0 ? std::make_unique<CTestPatternDriver>() : nullptr;
  }
};

std::string WritePicture(const std::string& folder, const char* name, int w, int h, bool withKey) {
  COffscreenCanvas c;
  RECT r{0, 0, w, h};
  c.Create(nullptr, &r);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool key = withKey && ((x / 16 + y / 16) % 3 == 0);
      c.SetPixel(x, y, key ? 0x00FF00 : RGB(x * 255 / w, y * 255 / h, 128));
    }
  CImageWrapper img;
  img.FromBitmap(&c);
  const std::string path = folder + "/" + name;
  img.Save(path.c_str());
  return path;
}

struct Scene {
  std::string folder;
  std::unique_ptr<CDriverInfoList> drivers;
  CImgList list;
  IMGINFO* image = nullptr;
  int frameWidth = 0;

  // The device's frame is frameWidth x frameHeight when given, else the image's size. A keyed
  // scene has the live video as the image's background, keyed to a picture file, in place of
  // the video element.
  Scene(int width, int height, int frameW = 0, int frameH = 0, bool keyed = false) {
    folder = (std::filesystem::temp_directory_path() / ("peltrane-bench-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(folder);
    setenv("PELTRANE_HOME", folder.c_str(), 1);
    SetCaptureCatalog(std::make_shared<PatternCatalog>());
    SetVideoSettling(false);
    drivers = std::make_unique<CDriverInfoList>();
    OverlayServices s;
    s.drivers = drivers.get();
    SetOverlayServices(s);
    if (DRIVERINFO* d = drivers->GetDriver(0)) {
      // Connected again at the benchmark's size.
      d->frameWidth = static_cast<uint32_t>(frameW > 0 ? frameW : width);
      d->frameHeight = static_cast<uint32_t>(frameH > 0 ? frameH : height);
      d->grabThread->Disconnect();
      drivers->Connect(d);
      d->grabThread->RequestFrame();
      d->grabThread->WaitFrame(3000);
      drivers->SetFrameRate(0, 0);  // idle: the frame stays, no grabs compete
      CMutexGuard lock(d->frameLock);
      if (const COffscreenCanvas* f = DriverPicture(*d)) frameWidth = f->Width();
    }
    image = list.AddImage("Bench");
    image->Rect = RECT{0, 0, width, height};
    image->Flags1 = kImageOwnRect;
    image->settings->SetGroupString("Settings", "Type", keyed ? "1" : "0");
    if (keyed) {
      image->settings->SetGroupString("Settings", "Driver", "0");
      image->Flags1 |= kImageColorKey | kImageKeyFile;
      image->KeyImg = WritePicture(folder, "key.bmp", width, height, false);
      image->rgbKey = KeyColorOfFrame();
      image->CPos = image->CNeg = 40;
    }
    const RECT frame = image->Rect;
    auto add = [&](uint32_t type, RECT r) {
      OVERLAYELEMENT e;
      e.Type = type;
      e.Rect = r;
      e.Scale = frame;
      return image->overlay->AddElement(&e);
    };
    if (!keyed) add(kElementVideo, frame);  // the live frame over the whole image
    OVERLAYELEMENT* text = add(kElementText, RECT{20, 20, 420, 70});
    text->Data = "Peltrane live camera";
    text->Color = 0xFFFFFF;
    text->Shadow = 2;
    text->Flags = 0x25;
    text->Font.lfHeight = -28;
    std::strcpy(text->Font.lfFaceName, "DejaVu Sans");
    OVERLAYELEMENT* time = add(kElementTime, RECT{20, height - 60, 320, height - 20});
    time->Color = 0x00FFFF;
    time->Flags = 0x24;
    time->Font = text->Font;
    OVERLAYELEMENT* logo = add(kElementImageFile, RECT{width - 220, 20, width - 20, 170});
    logo->Data = WritePicture(folder, "keyed.bmp", 200, 150, true);
    logo->F1 = kF1Transparent;
    logo->TransparentColor = 0x00FF00;
    logo->ChromaPositive = logo->ChromaNegative = 10;
    OVERLAYELEMENT* glass = add(kElementWatermark, RECT{width - 220, height - 170, width - 20, height - 20});
    glass->Data = WritePicture(folder, "glass.bmp", 200, 150, false);
    glass->Translucency = 6000;
    OVERLAYELEMENT* box = add(kElementRectangle, RECT{width / 2 - 40, 20, width / 2 + 40, 60});
    box->BackgroundColor = 0x2020C0;
    list.BuildImage(image, false);
  }
  // The colour of the device's frame at its middle: the key, so that part of every frame
  // shows the key picture.
  COLORREF KeyColorOfFrame() {
    DRIVERINFO* d = drivers->GetDriver(0);
    if (!d) return 0;
    CMutexGuard lock(d->frameLock);
    const COffscreenCanvas* f = DriverPicture(*d);
    return f ? f->GetPixel(f->Width() / 2, f->Height() / 2) : 0;
  }
  ~Scene() {
    list.Clear();
    SetOverlayServices(OverlayServices{});
    drivers.reset();
    SetCaptureCatalog(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

void ComposeAndEncode(benchmark::State& state) {
  Scene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  CImageWrapper out;
  size_t bytes = 0;
  for (auto _ : state) {
    scene.list.BuildImage(scene.image, false);
    scene.list.CopyImage("Bench", &out);
    out.SetJpegQuality(52);
    uint8_t* data = nullptr;
    size_t size = 0;
    out.Encode(&data, &size, "jpg");
    bytes = size;
    benchmark::DoNotOptimize(data);
  }
  state.counters["jpeg_bytes"] = static_cast<double>(bytes);
  state.counters["frame_width"] = scene.frameWidth;
}

void ComposeOnly(benchmark::State& state) {
  Scene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(scene.list.BuildImage(scene.image, false));
}

// A 720p camera on a 640 x 480 image: the frame is stretched at every compose.
void ComposeOnly720pFrame(benchmark::State& state) {
  Scene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 1280, 720);
  for (auto _ : state) benchmark::DoNotOptimize(scene.list.BuildImage(scene.image, false));
  state.counters["frame_width"] = scene.frameWidth;
}

void EncodeOnly(benchmark::State& state) {
  Scene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  CImageWrapper out;
  scene.list.CopyImage("Bench", &out);
  for (auto _ : state) {
    out.SetJpegQuality(52);
    uint8_t* data = nullptr;
    size_t size = 0;
    out.Encode(&data, &size, "jpg");
    benchmark::DoNotOptimize(data);
  }
}

// libjpeg-turbo alone on the composed pixels: BGR rows in place, the library's defaults at
// quality 52, into memory.
void LibjpegDirect(benchmark::State& state) {
  Scene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), static_cast<int>(state.range(2)),
              static_cast<int>(state.range(3)));
  const COffscreenCanvas& canvas = *scene.image->composed;
  unsigned long bytes = 0;
  for (auto _ : state) {
    bytes = bench::EncodeJpegDirect(canvas);
  }
  state.counters["jpeg_bytes"] = static_cast<double>(bytes);
}

long ThreadMinorFaults() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_minflt;
}

double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// One libjpeg-turbo encoding of the composed pixels, then one run of the program's path, in
// turn, both on this thread's processor clock; the time reported is the program's. `prepare`
// runs outside the clocks; `program` returns the size of what it encoded. The page faults of
// each are counted too: a buffer made afresh at each run shows there.
void AlternateWithDirect(benchmark::State& state, Scene& scene, const std::function<void()>& prepare,
                         const std::function<size_t()>& program) {
  double direct = 0, own = 0;
  long directFaults = 0, ownFaults = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    prepare();
    const long f0 = ThreadMinorFaults();
    const double t0 = ThreadCpuMs();
    benchmark::DoNotOptimize(bench::EncodeJpegDirect(*scene.image->composed));
    const double t1 = ThreadCpuMs();
    const long f1 = ThreadMinorFaults();
    bytes = program();
    const double t2 = ThreadCpuMs();
    const long f2 = ThreadMinorFaults();
    direct += t1 - t0;
    own += t2 - t1;
    directFaults += f1 - f0;
    ownFaults += f2 - f1;
    state.SetIterationTime((t2 - t1) / 1e3);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["direct_ms"] = direct / n;
  state.counters["program_ms"] = own / n;
  state.counters["ratio"] = direct > 0 ? own / direct : 0;
  state.counters["direct_faults"] = static_cast<double>(directFaults) / n;
  state.counters["program_faults"] = static_cast<double>(ownFaults) / n;
  state.counters["jpeg_bytes"] = static_cast<double>(bytes);
}

// A new frame from the device, grabbed on its own thread; this thread waits for it.
void NewFrame(Scene& scene) {
  if (DRIVERINFO* device = scene.drivers->GetDriver(0)) {
    device->grabThread->RequestFrame();
    device->grabThread->WaitFrame(3000);
  }
}

// Composition of the image (no grab, so pictures stay prepared, as the interface and the
// floating views compose at every frame) and the encoding of the composed canvas where it
// lies (as the shared picture is encoded); with newFrame after the device delivered a new
// frame, outside the clocks.
void ComposeEncodeScene(benchmark::State& state, bool newFrame) {
  Scene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 0, 0, state.range(2) != 0);
  std::vector<uint8_t> bytes;
  std::string error;
  AlternateWithDirect(
      state, scene,
      [&] {
        if (newFrame) NewFrame(scene);
      },
      [&] {
        scene.list.BuildImage(scene.image, false);
        CImageWrapper::EncodeCanvas(*scene.image->composed, "live.jpg", 52, bytes, error);
        return bytes.size();
      });
}

void ComposeEncodeVsDirect(benchmark::State& state) { ComposeEncodeScene(state, false); }

// The wait for the grab leaves this thread idle for a while (the device takes requests at
// most 60 a second). Both the reference and the program run slower after it, and the
// program, which reads more pictures than the one encoded (the frame, a key picture), the
// more: the processor no longer holds them near.
void ComposeEncodeNewFrameVsDirect(benchmark::State& state) { ComposeEncodeScene(state, true); }

// The program's own path for a picture of a new frame (what a web visitor or a publish task
// gets: a fresh composition of the image with a grab, which also loads its pictures again,
// and its encoding, EncodeShared). The device's grab runs on its own thread.
void PublishScene(benchmark::State& state, Scene& scene) {
  const uint64_t before = scene.list.SharedCompositions("Bench");
  SharedBytes bytes;
  AlternateWithDirect(
      state, scene,
      // A new frame, so that the picture is composed anew.
      [&] { NewFrame(scene); },
      [&] {
        scene.list.EncodeShared("Bench", "live.jpg", 52, bytes);
        return bytes ? bytes->size() : size_t{0};
      });
  // 1 when every call composed anew, as the figure assumes.
  state.counters["compositions"] =
      static_cast<double>(scene.list.SharedCompositions("Bench") - before) / static_cast<double>(state.iterations());
}

void PublishVsDirect(benchmark::State& state) {
  Scene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 0, 0, state.range(2) != 0);
  PublishScene(state, scene);
}

// The keyed live-video background from a 720p camera on a 640 x 480 image: the frame is
// stretched to the image at every composition.
void PublishKeyed720pFrameVsDirect(benchmark::State& state) {
  Scene scene(640, 480, 1280, 720, true);
  PublishScene(state, scene);
}

// The window's path after a new frame, its two halves timed apart: the composition and the
// encoding of the composed canvas, beside the reference before them (on pixels left cold by
// the wait) and again after them (on pixels the encodings just read). The time reported is
// the program's, as in ComposeEncodeNewFrameVsDirect.
void ComposeThenEncodeNewFrame(benchmark::State& state) {
  Scene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 0, 0, state.range(2) != 0);
  std::vector<uint8_t> bytes;
  std::string error;
  double direct = 0, compose = 0, encode = 0, directAgain = 0;
  for (auto _ : state) {
    NewFrame(scene);
    const double t0 = ThreadCpuMs();
    benchmark::DoNotOptimize(bench::EncodeJpegDirect(*scene.image->composed));
    const double t1 = ThreadCpuMs();
    scene.list.BuildImage(scene.image, false);
    const double t2 = ThreadCpuMs();
    CImageWrapper::EncodeCanvas(*scene.image->composed, "live.jpg", 52, bytes, error);
    const double t3 = ThreadCpuMs();
    benchmark::DoNotOptimize(bench::EncodeJpegDirect(*scene.image->composed));
    const double t4 = ThreadCpuMs();
    direct += t1 - t0;
    compose += t2 - t1;
    encode += t3 - t2;
    directAgain += t4 - t3;
    state.SetIterationTime((t3 - t1) / 1e3);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["direct_ms"] = direct / n;
  state.counters["compose_ms"] = compose / n;
  state.counters["encode_ms"] = encode / n;
  state.counters["direct_again_ms"] = directAgain / n;
}

// Arguments: width, height, 1 for the keyed live-video background; the two camera sizes on
// each background.
void SizesAndBackgrounds(benchmark::internal::Benchmark* b) {
  b->ArgNames({"w", "h", "keyed"})
      ->Args({640, 480, 0})
      ->Args({1280, 720, 0})
      ->Args({640, 480, 1})
      ->Args({1280, 720, 1});
}

}  // namespace

BENCHMARK(ComposeEncodeVsDirect)
    ->Apply(SizesAndBackgrounds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ComposeEncodeNewFrameVsDirect)
    ->Apply(SizesAndBackgrounds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(PublishVsDirect)
    ->Apply(SizesAndBackgrounds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(PublishKeyed720pFrameVsDirect)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ComposeThenEncodeNewFrame)->Apply(SizesAndBackgrounds)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LibjpegDirect)->Args({640, 480, 0, 0})->Args({1280, 720, 0, 0})->Args({640, 480, 1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(EncodeOnly)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(ComposeAndEncode)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(ComposeOnly)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(ComposeOnly720pFrame)->Args({640, 480})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
