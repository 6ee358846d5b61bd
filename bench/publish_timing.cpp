// How late clock-aligned tasks publish: ten, a hundred and a thousand tasks on a one-second
// interval, each publishing a 640 x 480 image with a time stamp into a folder of the real
// disk, for six seconds on the real clock. A picture's lateness is taken when the file
// writer reports it on the disk (written, flushed and renamed into place), counted from the
// second it fired for; the firing's own lateness beside it. Pictures written are counted
// against firings and against the firings due (tasks x seconds). And the publishing
// thread's processor time per publish against one compose-and-encode of the same image.
#include <benchmark/benchmark.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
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

uint64_t RealMs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec / 1000000);
}

uint32_t MsIntoSecond() { return static_cast<uint32_t>(RealMs() % 1000); }

struct NoHost : IPublishHost {
  void SetStatus(const std::string&) override {}
  void PostGraphEvent(uint32_t) override {}
  void PlaySound(const std::string&) override {}
};

// Records each firing when it reaches its transport (its lateness and the publishing
// thread's CPU clock) and each picture when the file writer reports its outcome.
class Measuring : public IPublishTransports {
 public:
  explicit Measuring(IPublishTransports& real) : real_(real) {}
  bool PublishFtp(PUBINFO& t) override { return real_.PublishFtp(t); }
  bool PublishEmail(PUBINFO& t) override { return real_.PublishEmail(t); }
  bool PublishDisk(PUBINFO& t) override {
    const uint64_t now = RealMs();
    firedSecondMs_ = now - now % 1000;  // the second the firing is for
    const bool ok = real_.PublishDisk(t);
    std::lock_guard<std::mutex> l(m);
    fireLateMs.push_back(static_cast<uint32_t>(now - firedSecondMs_));
    cpuMs.push_back(ThreadCpuMs());
    if (!ok) ++failed;
    return ok;
  }
  // Asked by the firing right after PublishDisk returned true, on the same thread.
  bool TakePendingOutcome(OutcomeFn ended) override {
    const uint64_t second = firedSecondMs_;
    const bool pending = real_.TakePendingOutcome([this, second, ended = std::move(ended)](bool delivered) {
      Landed(second, delivered);
      ended(delivered);
    });
    if (!pending) Landed(second, true);
    return pending;
  }
  std::mutex m;
  std::vector<uint32_t> fireLateMs, landLateMs;
  std::vector<double> cpuMs;
  uint64_t failed = 0, notWritten = 0;

 private:
  void Landed(uint64_t secondMs, bool delivered) {
    const uint64_t now = RealMs();
    std::lock_guard<std::mutex> l(m);
    if (delivered) landLateMs.push_back(static_cast<uint32_t>(now - secondMs));
    else ++notWritten;
  }
  IPublishTransports& real_;
  uint64_t firedSecondMs_ = 0;
};

// Counts the files renamed into the folder (each a picture whole under its public name),
// read from inotify on a thread of its own until stopped.
class RenameCounter {
 public:
  explicit RenameCounter(const std::string& folder) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO);
    thread_ = std::thread([this] {
      alignas(inotify_event) char buf[64 * 1024];
      while (!stop_) {
        const ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) {
          usleep(1000);
          continue;
        }
        for (ssize_t at = 0; at < n;) {
          const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
          if (e->mask & IN_Q_OVERFLOW) overflowed_ = true;
          if (e->mask & IN_MOVED_TO) ++renames_;
          at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
      }
    });
  }
  ~RenameCounter() {
    stop_ = true;
    thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  uint64_t Renames() const { return renames_; }
  bool Overflowed() const { return overflowed_; }

 private:
  int fd_ = -1;
  std::atomic<bool> stop_{false}, overflowed_{false};
  std::atomic<uint64_t> renames_{0};
  std::thread thread_;
};

double LoadAverage() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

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
  const double loadBefore = LoadAverage();
  uint64_t renames = 0;
  for (auto _ : state) {
    RenameCounter counter(out);
    // Started just after a second turns: a one-second task fires on its first pass, so a
    // start in mid-second would count as lateness the time since that second began.
    platform::SleepMs(1000 - MsIntoSecond() + 2);
    CPublishThread thread(ctx);
    thread.Start();
    platform::SleepMs(static_cast<uint32_t>(seconds) * 1000 + 300);
    thread.Stop();
    // The pictures still on their way land before they are counted.
    transports.WaitForDiskWrites(60000);
    platform::SleepMs(100);
    renames = counter.Renames();
    if (counter.Overflowed()) state.SkipWithError("inotify lost events: the renames are not all counted");
  }
  std::lock_guard<std::mutex> lock(measuring.m);
  auto median = [](std::vector<uint32_t> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return static_cast<double>(v[v.size() / 2]);
  };
  auto worst = [](const std::vector<uint32_t>& v) {
    return v.empty() ? 0.0 : static_cast<double>(*std::max_element(v.begin(), v.end()));
  };
  const std::vector<double>& cpu = measuring.cpuMs;
  const double cpuPerPublish = cpu.size() > 1 ? (cpu.back() - cpu.front()) / static_cast<double>(cpu.size() - 1) : 0;
  state.counters["due"] = static_cast<double>(taskCount) * seconds;
  state.counters["firings"] = static_cast<double>(measuring.fireLateMs.size());
  state.counters["written"] = static_cast<double>(measuring.landLateMs.size());
  state.counters["not_written"] = static_cast<double>(measuring.notWritten + measuring.failed);
  state.counters["renames_seen"] = static_cast<double>(renames);
  state.counters["land_late_median_ms"] = median(measuring.landLateMs);
  state.counters["land_late_worst_ms"] = worst(measuring.landLateMs);
  state.counters["fire_late_median_ms"] = median(measuring.fireLateMs);
  state.counters["fire_late_worst_ms"] = worst(measuring.fireLateMs);
  state.counters["thread_cpu_ms_per_publish"] = cpuPerPublish;
  state.counters["load_before"] = loadBefore;
  state.counters["load_after"] = LoadAverage();
  // Tasks of one image firing in the same second share one composition.
  state.counters["compositions"] = static_cast<double>(rig.images.SharedCompositions("Bench") - composedBefore);
}
BENCHMARK(BM_ClockTaskLateness)
    ->ArgNames({"seconds", "tasks"})
    ->Args({6, 10})
    ->Args({6, 100})
    ->Args({6, 1000})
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
