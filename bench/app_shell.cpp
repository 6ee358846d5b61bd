// The application shell's figures, under a private Xvfb:
// - start-up to the main window shown, with ten images over the test-pattern device,
//   against a bare QApplication showing an empty QMainWindow (each a fresh process);
// - shutdown on SIGTERM to the process's end, with those ten images and with 1,000
//   camera-size images (640 x 480, the test pattern with a time stamp) that nothing changed
//   since they were read (the worst case is reported too);
// - the test-pattern device at 30 frames a second feeding ten images: frame notices
//   handled by the interface thread against frames delivered, the queue over the run,
//   and the interface thread's processor time;
// - resident memory of the program against the bare window's.
// Usage: bench_app_shell [seconds of the frame run, default 60]
#include <QApplication>
#include <QMainWindow>
#include <QTest>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/main_frame.h"
#include "app/zr_app.h"
#include "bench/camera_home.h"
#include "capture/capture_driver.h"
#include "capture/image_list.h"
#include "capture/overlay.h"
#include "controls/ui_thread.h"
#include "platform/ticks.h"
#include "tests/support/xvfb_server.h"

extern char** environ;

namespace {

constexpr int kImages = 10;
constexpr int kStartRuns = 11;
constexpr int kManyImages = 1000;
constexpr int kManyRuns = 5;

std::string SelfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

long RssKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// ---- the children ----

int ChildBare(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.resize(1024, 720);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window, 10000)) return 2;
  printf("shown %ld\n", RssKiB());
  fflush(stdout);
  QTest::qWait(3000);
  printf("rss %ld\n", RssKiB());
  fflush(stdout);
  return 0;
}

int ChildProgram(int argc, char** argv, bool frameRun, int seconds) {
  QApplication qapp(argc, argv);
  qapp.setQuitOnLastWindowClosed(false);
  ui::InitUiThread();
  int rc = 0;
  {
    CZrApp app;
    if (!app.InitInstance()) return 3;
    CMainFrame* frame = app.MainFrame();
    if (!QTest::qWaitForWindowExposed(frame, 10000)) return 2;
    printf("shown %ld\n", RssKiB());
    fflush(stdout);
    if (!frameRun) {
      QTest::qWait(3000);
      printf("rss %ld\n", RssKiB());
      fflush(stdout);
      rc = QApplication::exec();  // until SIGTERM
    } else {
      DRIVERINFO* driver = nullptr;
      for (int i = 0; i < 200 && !driver; ++i) {
        QTest::qWait(10);
        driver = frame->Drivers().FirstItem();
      }
      if (!driver) return 4;
      QTest::qWait(1000);  // the device settles at its rate
      const uint32_t delivered0 = driver->grabThread ? driver->grabThread->FrameCount() : 0;
      const uint64_t handled0 = frame->FramesHandled();
      const double cpu0 = ThreadCpuMs();
      const uint64_t t0 = platform::TickCount();
      size_t maxPending = 0, pendingAtEnd = 0;
      while (platform::TickCount() - t0 < static_cast<uint64_t>(seconds) * 1000) {
        QTest::qWait(100);
        maxPending = std::max(maxPending, ui::PendingUiCalls());
      }
      pendingAtEnd = ui::PendingUiCalls();
      const double ms = static_cast<double>(platform::TickCount() - t0);
      const double cpu = ThreadCpuMs() - cpu0;
      const uint32_t delivered = (driver->grabThread ? driver->grabThread->FrameCount() : 0) - delivered0;
      const uint64_t handled = frame->FramesHandled() - handled0;
      printf("frames delivered %u (%.1f fps), notices handled %llu: %.3f of frames; queue max %zu, at end %zu; "
             "interface thread %.1f%% of one core; rss %ld KiB\n",
             delivered, delivered * 1000.0 / ms, static_cast<unsigned long long>(handled),
             delivered ? static_cast<double>(handled) / delivered : 0.0, maxPending, pendingAtEnd, cpu * 100.0 / ms,
             RssKiB());
      fflush(stdout);
    }
    app.ExitInstance();
  }
  ui::ShutdownUiThread();
  return rc;
}

// ---- the parent ----

struct Run {
  pid_t pid = -1;
  FILE* out = nullptr;
};

Run Spawn(const std::vector<std::string>& argv) {
  int fds[2];
  Run r;
  if (pipe(fds) != 0) return r;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  // The children's own messages are dropped unless asked for.
  if (!getenv("PELTRANE_BENCH_CHILD_STDERR")) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn(&r.pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  r.out = fdopen(fds[0], "r");
  return r;
}

bool ReadLine(Run& r, std::string& line) {
  char buf[1024];
  if (!fgets(buf, sizeof buf, r.out)) return false;
  line = buf;
  return true;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--bare") return ChildBare(argc, argv);
  if (argc >= 2 && std::string(argv[1]) == "--program") return ChildProgram(argc, argv, false, 0);
  if (argc >= 3 && std::string(argv[1]) == "--frames") return ChildProgram(argc, argv, true, std::atoi(argv[2]));
  const int seconds = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 60;

  // A private X server.
  const XvfbServer xvfb("1280x1024x24");
  const std::string display = xvfb.Display();
  if (display.empty()) return 1;
  setenv("DISPLAY", display.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  setenv("PELTRANE_SOUND_DEVICE", "null", 1);
  char profile[] = "/tmp/peltrane-bench-profile-XXXXXX";
  char home[] = "/tmp/peltrane-bench-home-XXXXXX";
  setenv("XDG_CONFIG_HOME", mkdtemp(profile), 1);
  bench::WriteCameraHome(mkdtemp(home), kImages);  // 30 frames a second each
  const std::string self = SelfPath();

  // Start-up, each a fresh process, alternating so that a drift of the machine meets both.
  std::vector<double> bare, program, shutdown;
  long bareRss = 0, programRss = 0;
  for (int i = 0; i < kStartRuns; ++i) {
    for (int which = 0; which < 2; ++which) {
      const uint64_t t0 = platform::TickCount();
      Run r = Spawn({self, which == 0 ? "--bare" : "--program"});
      std::string line;
      if (!ReadLine(r, line) || line.rfind("shown", 0) != 0) {
        fprintf(stderr, "child did not show its window\n");
        return 1;
      }
      (which == 0 ? bare : program).push_back(static_cast<double>(platform::TickCount() - t0));
      if (ReadLine(r, line)) (which == 0 ? bareRss : programRss) = std::atol(line.c_str() + 4);
      if (which == 1) {
        const uint64_t s0 = platform::TickCount();
        kill(r.pid, SIGTERM);
        waitpid(r.pid, nullptr, 0);
        shutdown.push_back(static_cast<double>(platform::TickCount() - s0));
      } else {
        waitpid(r.pid, nullptr, 0);
      }
      fclose(r.out);
    }
  }
  printf("start-up to the main window shown (median of %d): program with %d images %.0f ms, bare QMainWindow %.0f ms: "
         "%.2fx\n",
         kStartRuns, kImages, Median(program), Median(bare), Median(program) / Median(bare));
  printf("shutdown on SIGTERM to the process's end (median): %.0f ms (worst %.0f ms)\n", Median(shutdown),
         *std::max_element(shutdown.begin(), shutdown.end()));
  printf("resident memory 3 s after shown: program %ld KiB, bare QMainWindow %ld KiB\n", programRss, bareRss);
  fflush(stdout);

  // Shutdown with many unchanged images; the first run writes what a first start adds.
  char many[] = "/tmp/peltrane-bench-many-XXXXXX";
  bench::WriteCameraHome(mkdtemp(many), kManyImages, "Image ");
  std::vector<double> manyShutdown;
  for (int i = 0; i <= kManyRuns; ++i) {
    Run r = Spawn({self, "--program"});
    std::string line;
    if (!ReadLine(r, line) || line.rfind("shown", 0) != 0 || !ReadLine(r, line)) {
      fprintf(stderr, "child with %d images did not show its window\n", kManyImages);
      return 1;
    }
    const uint64_t s0 = platform::TickCount();
    kill(r.pid, SIGTERM);
    waitpid(r.pid, nullptr, 0);
    if (i > 0) manyShutdown.push_back(static_cast<double>(platform::TickCount() - s0));
    fclose(r.out);
  }
  printf("shutdown on SIGTERM with %d unchanged images (median of %d): %.0f ms (worst %.0f ms)\n", kManyImages,
         kManyRuns, Median(manyShutdown), *std::max_element(manyShutdown.begin(), manyShutdown.end()));
  fflush(stdout);
  std::filesystem::remove_all(many);
  setenv("PELTRANE_HOME", home, 1);

  // The frame run.
  Run r = Spawn({self, "--frames", std::to_string(seconds)});
  std::string line;
  while (ReadLine(r, line)) {
    if (line.rfind("frames", 0) == 0) printf("frame run of %d s: %s", seconds, line.c_str());
  }
  waitpid(r.pid, nullptr, 0);
  fclose(r.out);

  std::filesystem::remove_all(home);
  std::filesystem::remove_all(profile);
  return 0;
}
