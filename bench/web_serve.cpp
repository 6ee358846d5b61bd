// The web server under `ab -n 5000 -c 20` (HTTP/1.0, one request per connection) on
// loopback: a mapped 30 KB JPEG against nginx (one worker) serving the same file in
// the same run; and a live image of the test-pattern device, composed through the image
// list and encoded per request, against the rate that the same compose-and-encode
// allows alone, while the device's delivered frame rate is counted against the 30 a
// second asked of it. The hosts here are the benchmarks' own, over the engine's image list
// (a composition per request as the reference, and the shared picture); the program's own
// host, the main window's, is measured by app_web_host.cpp.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "bench/net_peer.h"
#include "bench/scratch_dir.h"
#include "bench/web_bench_host.h"
#include "capture/capture_driver.h"
#include "capture/capture_thread.h"
#include "capture/driver_info_list.h"
#include "capture/image_list.h"
#include "capture/overlay.h"
#include "capture/overlay_element.h"
#include "capture/overlay_services.h"
#include "capture/test_pattern_driver.h"
#include "capture/video_settling.h"
#include "foundation/config_file.h"
#include "imaging/image_wrapper.h"
#include "imaging/offscreen_canvas.h"
#include "platform/ticks.h"
#include "tests/support/live_image.h"
#include "webserver/server_log.h"
#include "webserver/web_host.h"
#include "webserver/web_server.h"

extern char** environ;

namespace {


constexpr int kRequests = 5000;
constexpr int kConcurrency = 20;

// A moving pattern drawn into a 640 x 480 canvas and encoded as JPEG: the source of the
// mapped file.
class LivePicture {
 public:
  LivePicture() { canvas_.CreateDib(nullptr, 640, 480, 24, nullptr); }
  bool ComposeAndEncode(std::vector<uint8_t>& out) {
    std::lock_guard<std::mutex> l(mutex_);
    ++frame_;
    for (int y = 0; y < canvas_.Height(); ++y) {
      uint8_t* row = canvas_.Row(y);
      for (int x = 0; x < canvas_.Width(); ++x) {
        row[x * 3] = static_cast<uint8_t>(x + frame_);
        row[x * 3 + 1] = static_cast<uint8_t>(y * 2);
        row[x * 3 + 2] = static_cast<uint8_t>((x ^ y) + frame_ * 3);
      }
    }
    CImageWrapper image;
    image.SetJpegQuality(52);
    uint8_t* data = nullptr;
    size_t size = 0;
    if (!image.FromBitmap(&canvas_) || !image.Encode(&data, &size, "file.jpg")) return false;
    out.assign(data, data + size);
    return true;
  }

 private:
  std::mutex mutex_;
  COffscreenCanvas canvas_;
  int frame_ = 0;
};

using netbench::BenchHost;

// The file benchmarks map the live image too, so that every request pays the same look-up.
const std::vector<std::pair<std::string, std::string>> kImageMap = {{"live.jpg", "Camera"}};


struct Workspace {
  bench::ScratchDir scratch;
  std::string root;
  Workspace() {
    if (!scratch.Make("/tmp/peltrane-webbench-XXXXXX")) return;
    root = scratch.path();
    std::filesystem::create_directories(root + "/docs");
    std::filesystem::create_directories(root + "/program");
    std::filesystem::create_directories(root + "/nginx/tmp");
    // A real JPEG of at most 30 KB.
    LivePicture picture;
    std::vector<uint8_t> jpeg;
    picture.ComposeAndEncode(jpeg);
    CImageWrapper image;
    image.Decode(jpeg.data(), jpeg.size(), "file.jpg");
    image.Resample(400, 300, 0);
    for (int q = 95; q > 5; q -= 5) {
      image.SetJpegQuality(q);
      uint8_t* data = nullptr;
      size_t size = 0;
      if (!image.Encode(&data, &size, "file.jpg")) break;
      jpeg.assign(data, data + size);
      if (jpeg.size() <= 30 * 1024) break;
    }
    std::ofstream(root + "/docs/pic.jpg", std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()),
                                                                  static_cast<std::streamsize>(jpeg.size()));
    fileSize = jpeg.size();
  }
  size_t fileSize = 0;
};

Workspace& Space() {
  static Workspace w;
  return w;
}

// Runs ab and returns its requests per second; 0 when it failed or any request failed.
// Live pictures differ in length from one to the next, which ab counts as failures
// of their own kind; those are allowed when asked.
double RunAb(const std::string& url, int requests, std::string& error, bool lengthsVary = false,
             int concurrency = kConcurrency) {
  const netbench::AbResult r = netbench::RunAb(url, requests, concurrency);
  double failed = r.failed;
  if (lengthsVary && failed > 0 && r.lengthFailed == failed) failed = 0;
  if (!r.finished || failed != 0 || r.non2xx > 0) {
    error = r.output;
    return 0;
  }
  return r.rps;
}

void BM_WebServerMappedJpeg(benchmark::State& state) {
  Workspace& w = Space();
  BenchHost host;
  host.folder = w.root + "/program";
  host.docs = w.root + "/docs";
  host.imageMap = kImageMap;
  CServerLog log;
  CWebServer server(&host, &log);
  if (!server.Start(0, 128)) {
    state.SkipWithError("the web server did not start");
    return;
  }
  double rps = 0;
  std::string error;
  for (auto _ : state) rps = RunAb("http://127.0.0.1:" + std::to_string(server.Port()) + "/pic.jpg", kRequests, error);
  server.Stop();
  if (rps == 0) state.SkipWithError(("ab failed: " + error).c_str());
  state.counters["req_per_s"] = rps;
  state.counters["file_bytes"] = static_cast<double>(w.fileSize);
}
BENCHMARK(BM_WebServerMappedJpeg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NginxMappedJpeg(benchmark::State& state) {
  Workspace& w = Space();
  if (access("/usr/sbin/nginx", X_OK) != 0) {
    state.SkipWithError("nginx is not installed");
    return;
  }
  PeerProcess nginx;
  const int port = netbench::StartNginxForFiles(w.root + "/nginx", w.root + "/docs", &nginx);
  if (port == 0) {
    state.SkipWithError("nginx did not start");
    return;
  }
  double rps = 0;
  std::string error;
  for (auto _ : state) rps = RunAb("http://127.0.0.1:" + std::to_string(port) + "/pic.jpg", kRequests, error);
  nginx.Kill();
  if (rps == 0) state.SkipWithError(("ab failed: " + error).c_str());
  state.counters["req_per_s"] = rps;
}
BENCHMARK(BM_NginxMappedJpeg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the live image of the test-pattern device ----

constexpr uint32_t kAskedFps = 30;
constexpr int kJpegQuality = 52;
constexpr uint64_t kAloneMs = 3000;
constexpr uint64_t kIdleMs = 2000;

class PatternCatalog final : public ICaptureCatalog {
 public:
  std::vector<DRIVERENTRY> Enumerate() override { return {DRIVERENTRY{0, "Test Pattern", "1"}}; }
  std::unique_ptr<ICaptureDriver> CreateDriver(uint32_t index) override {
    return index == 0 ? std::make_unique<CTestPatternDriver>() : nullptr;
  }
};

// The program's capture side as the main window keeps it: one driver list with the
// test-pattern device at 640 x 480 and 30 frames a second, and an image list with one
// image, "Camera", whose background is that device's live frame, with a time stamp over it.
class LiveScene {
 public:
  explicit LiveScene(const std::string& programFolder) {
    setenv("PELTRANE_HOME", programFolder.c_str(), 1);
    SetCaptureCatalog(std::make_shared<PatternCatalog>());
    SetVideoSettling(false);
    drivers_ = std::make_unique<CDriverInfoList>();
    OverlayServices services;
    services.drivers = drivers_.get();
    SetOverlayServices(services);

    IMGINFO* image = images_.AddImage("Camera");
    if (!image) return;
    testimage::SetLiveVideo(*image, 0);
    OVERLAYELEMENT stamp;
    stamp.Type = kElementTime;
    stamp.Rect = RECT{10, 10, 330, 60};
    stamp.Scale = RECT{0, 0, 640, 480};
    stamp.Format = "%h:%m:%s";
    stamp.Color = 0xFFFFFF;
    stamp.Font.lfHeight = -36;
    std::strcpy(stamp.Font.lfFaceName, "DejaVu Sans");
    image->overlay->AddElement(&stamp);
    images_.MarkDriversInUse(image);

    driver_ = drivers_->GetDriver(0);
    if (!driver_ || !driver_->grabThread) return;
    if (driver_->grabThread->IsConnected() == false) return;
    {
      CMutexGuard lock(driver_->frameLock);
      if (const COffscreenCanvas* f = lock ? DriverPicture(*driver_) : nullptr) {
        frameWidth_ = f->Width();
        frameHeight_ = f->Height();
      }
    }
    drivers_->SetFrameRate(0, kAskedFps);
    ok_ = images_.BuildImageByName("Camera", true) > 0;
  }
  ~LiveScene() {
    images_.Clear();
    SetOverlayServices(OverlayServices{});
    drivers_.reset();
    SetCaptureCatalog(nullptr);
  }
  LiveScene(const LiveScene&) = delete;
  LiveScene& operator=(const LiveScene&) = delete;

  bool ok() const { return ok_ && frameWidth_ == 640 && frameHeight_ == 480; }
  int frameWidth() const { return frameWidth_; }
  int frameHeight() const { return frameHeight_; }
  // Frames the device delivered since it was connected.
  uint32_t FramesDelivered() const { return driver_->grabThread->FrameCount(); }

  // What the web host did for a live image before the shared picture: a fresh composition (with a
  // grab asked of the device when `grab`), copied out and encoded at the JPEG quality.
  LiveImageResult ComposeAndEncode(const std::string& name, const std::string& typeName, bool grab,
                                   std::vector<uint8_t>& out) {
    if (!images_.FindImage(name.c_str())) return LiveImageResult::kInvalidImage;
    if (images_.BuildImageByName(name.c_str(), grab) <= 0) return LiveImageResult::kComposeFailed;
    CImageWrapper picture;
    if (!images_.CopyImage(name.c_str(), &picture)) return LiveImageResult::kComposeFailed;
    picture.SetJpegQuality(kJpegQuality);
    uint8_t* data = nullptr;
    size_t size = 0;
    if (!picture.Encode(&data, &size, typeName.c_str())) return LiveImageResult::kEncodeFailed;
    out.assign(data, data + size);
    return LiveImageResult::kOk;
  }
  // What the application's web host does now: the image's shared picture.
  LiveImageResult EncodeShared(const std::string& name, const std::string& typeName, std::vector<uint8_t>& out) {
    SharedBytes bytes;
    switch (images_.EncodeShared(name.c_str(), typeName.c_str(), kJpegQuality, bytes)) {
      case SharedPictureResult::kOk: break;
      case SharedPictureResult::kNoImage: return LiveImageResult::kInvalidImage;
      case SharedPictureResult::kComposeFailed: return LiveImageResult::kComposeFailed;
      case SharedPictureResult::kEncodeFailed: return LiveImageResult::kEncodeFailed;
    }
    out.assign(bytes->begin(), bytes->end());
    return LiveImageResult::kOk;
  }
  uint64_t SharedCompositions() { return images_.SharedCompositions("Camera"); }

 private:
  std::unique_ptr<CDriverInfoList> drivers_;
  CImgList images_;
  DRIVERINFO* driver_ = nullptr;
  int frameWidth_ = 0;
  int frameHeight_ = 0;
  bool ok_ = false;
};

// The web host's live-image side on top of the image list; the rest as the file host.
class LiveHost final : public BenchHost {
 public:
  LiveHost(LiveScene& scene, bool grab) : scene_(scene), grab_(grab) {}
  LiveImageResult ComposeImage(const std::string& imageName, const std::string& typeName,
                               std::vector<uint8_t>& out) override {
    return scene_.ComposeAndEncode(imageName, typeName, grab_, out);
  }
  std::string FirstImageName() override { return "Camera"; }

 private:
  LiveScene& scene_;
  bool grab_;
};

// The shared picture, as the application's web host hands it out.
class SharedLiveHost final : public BenchHost {
 public:
  explicit SharedLiveHost(LiveScene& scene) : scene_(scene) {}
  LiveImageResult ComposeImage(const std::string& imageName, const std::string& typeName,
                               std::vector<uint8_t>& out) override {
    return scene_.EncodeShared(imageName, typeName, out);
  }
  std::string FirstImageName() override { return "Camera"; }

 private:
  LiveScene& scene_;
};

// Frames per second the device delivered over the span since `frames` at `since`.
double DeliveredFps(const LiveScene& scene, uint32_t frames, uint64_t since) {
  const uint64_t ms = platform::TickCount() - since;
  return ms == 0 ? 0 : (scene.FramesDelivered() - frames) * 1000.0 / static_cast<double>(ms);
}

// Argument: 1 when every live request asks the device for a fresh grab (as the web host
// does), 0 when the device only grabs at its own pace (the frame rate shows what the
// load leaves the grab thread).
void BM_WebServerLiveImage(benchmark::State& state) {
  Workspace& w = Space();
  const bool grab = state.range(0) != 0;
  LiveScene scene(w.root + "/program");
  if (!scene.ok()) {
    state.SkipWithError("the test-pattern image could not be composed at 640 x 480");
    return;
  }
  std::vector<uint8_t> jpeg;

  // The device alone, with nothing composing.
  platform::SleepMs(300);
  uint32_t frames = scene.FramesDelivered();
  uint64_t start = platform::TickCount();
  platform::SleepMs(kIdleMs);
  const double idleFps = DeliveredFps(scene, frames, start);

  // The ceiling: the same compose-and-encode in a tight loop, one thread; run before and
  // after the load and averaged, so that a drift of the machine's speed meets both sides.
  double aloneFps = 0;
  auto alone = [&]() -> double {
    uint64_t composed = 0;
    const uint32_t before = scene.FramesDelivered();
    const uint64_t from = platform::TickCount();
    while (platform::TickCount() - from < kAloneMs) {
      if (scene.ComposeAndEncode("Camera", "file.jpg", grab, jpeg) != LiveImageResult::kOk) return 0;
      ++composed;
    }
    const uint64_t ms = platform::TickCount() - from;
    aloneFps = DeliveredFps(scene, before, from);
    return static_cast<double>(composed) * 1000.0 / static_cast<double>(ms);
  };
  const double aloneBefore = alone();
  if (aloneBefore == 0) {
    state.SkipWithError("compose-and-encode failed");
    return;
  }

  LiveHost host(scene, grab);
  host.folder = w.root + "/program";
  host.docs = w.root + "/docs";
  host.imageMap = kImageMap;
  CServerLog log;
  CWebServer server(&host, &log);
  if (!server.Start(0, 128)) {
    state.SkipWithError("the web server did not start");
    return;
  }
  double rps = 0;
  double loadFps = 0;
  std::string error;
  for (auto _ : state) {
    frames = scene.FramesDelivered();
    start = platform::TickCount();
    rps = RunAb("http://127.0.0.1:" + std::to_string(server.Port()) + "/live.jpg", kRequests, error, true);
    loadFps = DeliveredFps(scene, frames, start);
  }
  server.Stop();
  const double aloneAfter = alone();
  const double alonePerS = aloneAfter > 0 ? (aloneBefore + aloneAfter) / 2 : aloneBefore;
  if (rps == 0) state.SkipWithError(("ab failed: " + error).c_str());
  state.counters["req_per_s"] = rps;
  state.counters["alone_before"] = aloneBefore;
  state.counters["alone_after"] = aloneAfter;
  state.counters["alone_per_s"] = alonePerS;
  state.counters["ratio"] = alonePerS > 0 ? rps / alonePerS : 0;
  state.counters["asked_fps"] = kAskedFps;
  state.counters["idle_fps"] = idleFps;
  state.counters["alone_fps"] = aloneFps;
  state.counters["load_fps"] = loadFps;
  state.counters["jpeg_bytes"] = static_cast<double>(jpeg.size());
}
BENCHMARK(BM_WebServerLiveImage)
    ->ArgName("grab")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 100 clients at once fetching the 640 x 480 live image (the device at its 30 frames a
// second, a running time stamp over it): the processor time this process spends per
// request, the device's own grabbing included. Argument 0: composed and encoded for every
// request (what the web host did before the shared picture; the reference); 1: the
// shared picture. Run both in one go (they alternate with repetitions) and compare.
void BM_WebServerLiveImageCpu(benchmark::State& state) {
  Workspace& w = Space();
  const bool shared = state.range(0) != 0;
  LiveScene scene(w.root + "/program");
  if (!scene.ok()) {
    state.SkipWithError("the test-pattern image could not be composed at 640 x 480");
    return;
  }
  LiveHost perRequest(scene, true);
  SharedLiveHost sharedHost(scene);
  BenchHost& host = shared ? static_cast<BenchHost&>(sharedHost) : static_cast<BenchHost&>(perRequest);
  host.folder = w.root + "/program";
  host.docs = w.root + "/docs";
  host.imageMap = kImageMap;
  CServerLog log;
  CWebServer server(&host, &log);
  if (!server.Start(0, 256)) {
    state.SkipWithError("the web server did not start");
    return;
  }
  constexpr int kClients = 100;
  const int requests = shared ? 20000 : 3000;
  double rps = 0, cpuPerRequest = 0;
  const uint64_t composedBefore = scene.SharedCompositions();
  std::string error;
  for (auto _ : state) {
    const double cpu = netbench::OwnCpuSeconds();
    rps = RunAb("http://127.0.0.1:" + std::to_string(server.Port()) + "/live.jpg", requests, error, true, kClients);
    cpuPerRequest = (netbench::OwnCpuSeconds() - cpu) / requests;
  }
  server.Stop();
  if (rps == 0) state.SkipWithError(("ab failed: " + error).c_str());
  state.counters["req_per_s"] = rps;
  state.counters["cpu_ms_per_req"] = cpuPerRequest * 1000;
  state.counters["compositions"] = static_cast<double>(scene.SharedCompositions() - composedBefore);
}
BENCHMARK(BM_WebServerLiveImageCpu)
    ->ArgName("shared")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
