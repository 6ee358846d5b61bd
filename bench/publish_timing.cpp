// How late clock-aligned tasks fire: ten (and a hundred) tasks on a one-second interval, each publishing a
// 640 x 480 image with a time stamp into a folder, for six seconds (60 publishes and more)
// on the real clock; and the publishing thread's processor time per publish against one
// compose-and-encode of the same image.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "capture/image_list.h"
#include "capture/overlay.h"
#include "capture/overlay_services.h"
#include "foundation/config_file.h"
#include "foundation/path_utils.h"
#include "imaging/image_wrapper.h"
#include "platform/ticks.h"
#include "publish/image_source.h"
#include "publish/publish_clock.h"
#include "publish/publish_factory.h"
#include "publish/publish_settings.h"
#include "publish/publish_thread.h"
#include "publish/publish_transports.h"
#include "tests/support/live_image.h"

namespace {

double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

uint32_t MsIntoSecond() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<uint32_t>(ts.tv_nsec / 1000000);
}

struct NoHost : IPublishHost {
  void SetStatus(const std::string&) override {}
  void PostGraphEvent(uint32_t) override {}
  void PlaySound(const std::string&) override {}
};

// Records when each firing reaches its transport and the publishing thread's CPU clock.
class Measuring : public IPublishTransports {
 public:
  explicit Measuring(IPublishTransports& real) : real_(real) {}
  bool PublishFtp(PUBINFO& t) override { return real_.PublishFtp(t); }
  bool PublishEmail(PUBINFO& t) override { return real_.PublishEmail(t); }
  bool PublishDisk(PUBINFO& t) override {
    const uint32_t late = MsIntoSecond();
    const bool ok = real_.PublishDisk(t);
    std::lock_guard<std::mutex> l(m);
    lateMs.push_back(late);
    cpuMs.push_back(ThreadCpuMs());
    return ok;
  }
  bool TakePendingOutcome(OutcomeFn ended) override { return real_.TakePendingOutcome(std::move(ended)); }
  std::mutex m;
  std::vector<uint32_t> lateMs;
  std::vector<double> cpuMs;

 private:
  IPublishTransports& real_;
};

struct Rig {
  std::string home;
  CConfigFile mainSettings, ftp, smtp;
  CImgList images;

  Rig() {
    char tmpl[] = "/tmp/peltrane-bench-publish-XXXXXX";
    home = mkdtemp(tmpl);
    setenv("PELTRANE_HOME", home.c_str(), 1);
    OverlayServices s;
    s.mainSettings = &mainSettings;
    SetOverlayServices(s);
    mainSettings.SetGroupString("Settings", "EnablePublishing", "1");
    IMGINFO* image = images.AddImage("Bench");
    image->Rect = RECT{0, 0, 640, 480};
    CFGGROUP* g = image->settings->FindOrAddGroup("Settings");
    image->settings->SetDword(g, "Type", kBackgroundColor);
    testimage::AddTimeStamp(*image, RECT{10, 10, 400, 70}, -40);
    OVERLAYELEMENT box;
    box.Type = kElementRectangle;
    box.Rect = RECT{100, 150, 500, 400};
    box.Scale = image->Rect;
    box.BackgroundColor = 0x3060C0;
    image->overlay->AddElement(&box);
  }
  ~Rig() {
    images.Clear();
    SetOverlayServices(OverlayServices{});
    DeleteDirectoryTree(home, false, true, false);
  }
};

void BM_ClockTaskLateness(benchmark::State& state) {
  Rig rig;
  const std::string out = rig.home + "/out";
  mkdir(out.c_str(), 0755);
  CPubList tasks;
  const int taskCount = static_cast<int>(state.range(1));
  for (int i = 0; i < taskCount; ++i) {
    PUBINFO t;
    InitPubInfo(t);
    t.type = kPubDisk;
    t.interval = 1;
    t.f1 = kPubClockAligned;
    t.image = "Bench";
    t.path = out;
    t.filename = "task" + std::to_string(i) + ".jpg";
    tasks.AddTask(t);
  }
  CSystemPublishClock clock;
  NoHost host;
  CConfigPublishSettings settings(rig.mainSettings, rig.ftp, rig.smtp);
  CImgListPublishImages pictures(rig.images, settings);
  CPublishObjectFactory factory(&pictures);
  CPublishTransports transports(settings, pictures, host, factory);
  Measuring measuring(transports);
  PublishContext ctx;
  ctx.list = &tasks;
  ctx.clock = &clock;
  ctx.host = &host;
  ctx.settings = &settings;
  ctx.images = &pictures;
  ctx.factory = &factory;
  ctx.transports = &measuring;
  ctx.cacheFolder = rig.home + "/Cache";
  const int seconds = static_cast<int>(state.range(0));
  const uint64_t composedBefore = rig.images.SharedCompositions("Bench");
  for (auto _ : state) {
    // Started just after a second turns: a one-second task fires on its first pass, so a
    // start in mid-second would count as lateness the time since that second began.
    platform::SleepMs(1000 - MsIntoSecond() + 2);
    CPublishThread thread(ctx);
    thread.Start();
    platform::SleepMs(static_cast<uint32_t>(seconds) * 1000 + 300);
    thread.Stop();
  }
  std::vector<uint32_t> late = measuring.lateMs;
  std::sort(late.begin(), late.end());
  const double cpuPerPublish = measuring.cpuMs.size() > 1
                                   ? (measuring.cpuMs.back() - measuring.cpuMs.front()) / (measuring.cpuMs.size() - 1)
                                   : 0;
  state.counters["publishes"] = static_cast<double>(late.size());
  state.counters["late_median_ms"] = late.empty() ? 0 : late[late.size() / 2];
  state.counters["late_worst_ms"] = late.empty() ? 0 : late.back();
  state.counters["thread_cpu_ms_per_publish"] = cpuPerPublish;
  // Tasks of one image firing in the same second share one composition.
  state.counters["compositions"] = static_cast<double>(rig.images.SharedCompositions("Bench") - composedBefore);
}
BENCHMARK(BM_ClockTaskLateness)
    ->ArgNames({"seconds", "tasks"})
    ->Args({6, 10})
    ->Args({6, 100})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One compose-and-encode of the same image: composition, the copy out and a JPEG in
// memory at the main settings' quality, measured on this thread's processor clock.
void BM_ComposeAndEncode(benchmark::State& state) {
  Rig rig;
  double cpu = 0;
  for (auto _ : state) {
    const double start = ThreadCpuMs();
    rig.images.BuildImageByName("Bench", false);
    CImageWrapper copy;
    rig.images.CopyImage("Bench", &copy);
    copy.SetJpegQuality(52);
    uint8_t* data = nullptr;
    size_t size = 0;
    copy.Encode(&data, &size, "x.jpg");
    benchmark::DoNotOptimize(data);
    cpu += ThreadCpuMs() - start;
  }
  state.counters["cpu_ms_per_compose_encode"] = cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ComposeAndEncode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
