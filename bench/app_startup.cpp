// The program's start-up and shutdown, measured from outside on a private Xvfb against a
// bare Qt Widgets program (one QMainWindow, bench/bare_window), each a fresh process,
// alternating so that a drift of the machine meets both; beside them the bare window with
// the main window's furniture (bench/bare_window/furnished_window.cpp), the toolkit's own
// price of what the program's first window shows:
// - start-up: the spawn to the map of the process's first top-level window (seen as the X
//   server's MapNotify), and the shared libraries mapped then (/proc/<pid>/maps);
// - with one image (the test pattern live, a time stamp) and with 1,000 such images
//   (640x480): the interface thread's longest stretch without waiting for events (sampled
//   from /proc every millisecond) over the first seconds after the map, the resident memory
//   then and at its peak;
// - shutdown on SIGTERM to the process's end, the first and the later runs on one folder.
// Usage: bench_app_startup [runs, default 11] [seconds watched after the map, default 8]
// bench_app_startup --fixture FOLDER COUNT writes such a folder and ends.
// PELTRANE_BENCH_PROGRAM names another build's program to measure in place of this build's;
// PELTRANE_BENCH_REFERENCE one to start beside it in every round of the start-up (a build
// before a change), on a folder of its own written alike: a folder keeps the icons of the
// build that ran on it last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/camera_home.h"
#include "platform/ticks.h"
#include "tests/support/xvfb_server.h"

extern char** environ;

namespace {

struct Child {
  pid_t pid = -1;
};

Child Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<std::string> all(env);
  for (char** e = environ; *e; ++e) all.emplace_back(*e);
  std::vector<char*> envp, args;
  for (auto& e : all) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!getenv("PELTRANE_BENCH_CHILD_STDERR")) {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  }
  Child c;
  if (posix_spawn(&c.pid, args[0], &fa, nullptr, args.data(), envp.data()) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return c;
}

long StatusKiB(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return 0;
}

int SharedLibraries(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  std::set<std::string> libs;
  std::string line;
  while (std::getline(in, line)) {
    const size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string path = line.substr(slash);
    if (path.find(".so") != std::string::npos) libs.insert(path);
  }
  return static_cast<int>(libs.size());
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

class XWatch {
 public:
  explicit XWatch(const std::string& display) {
    dpy_ = XOpenDisplay(display.c_str());
    if (!dpy_) return;
    root_ = DefaultRootWindow(dpy_);
    XSelectInput(dpy_, root_, SubstructureNotifyMask);
    pidAtom_ = XInternAtom(dpy_, "_NET_WM_PID", False);
    XSync(dpy_, False);
  }
  ~XWatch() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  bool Ok() const { return dpy_ != nullptr; }

  // The first top-level window of `pid` mapped within the time-out, or 0.
  Window WaitForMap(pid_t pid, uint64_t timeoutMs) {
    const uint64_t end = platform::TickCount() + timeoutMs;
    while (platform::TickCount() < end) {
      XEvent ev;
      if (!NextEvent(ev, end)) break;
      if (ev.type == MapNotify && !ev.xmap.override_redirect && WindowPid(ev.xmap.window) == pid) {
        if (getenv("PELTRANE_BENCH_DEBUG")) {
          char* name = nullptr;
          XFetchName(dpy_, ev.xmap.window, &name);
          std::fprintf(stderr, "mapped 0x%lx \"%s\"\n", ev.xmap.window, name ? name : "");
          if (name) XFree(name);
        }
        return ev.xmap.window;
      }
    }
    return 0;
  }

  void Drain() {
    while (XPending(dpy_)) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
    }
  }

 private:
  bool NextEvent(XEvent& ev, uint64_t endMs) {
    while (!XPending(dpy_)) {
      const uint64_t now = platform::TickCount();
      if (now >= endMs) return false;
      pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
      poll(&p, 1, static_cast<int>(std::min<uint64_t>(endMs - now, 100)));
    }
    XNextEvent(dpy_, &ev);
    return true;
  }

  pid_t WindowPid(Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    pid_t pid = -1;
    if (XGetWindowProperty(dpy_, w, pidAtom_, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
            Success &&
        data && n == 1 && format == 32)
      pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return pid;
  }

  Display* dpy_ = nullptr;
  Window root_ = 0;
  Atom pidAtom_ = 0;
};

// A program folder with `count` images, each the test pattern live at 640x480 with a time
// stamp, as users set up cameras; PELTRANE_HOME is set on each child, not here.
void WriteFixture(const std::string& home, int count) {
  bench::WriteCameraHome(home, count);
  unsetenv("PELTRANE_HOME");
}

struct Figures {
  std::vector<double> shown, libs, shutdown, busyMax, rss, peak;
};

// One run: spawn, wait for the window, optionally watch the interface thread for `watchSeconds`, SIGTERM, wait.
bool RunOnce(XWatch& x, const std::vector<std::string>& argv, const std::vector<std::string>& env, int watchSeconds,
             Figures& f) {
  x.Drain();
  // Steady microseconds: the start-up figures differ by fractions of a millisecond.
  const auto spawned = std::chrono::steady_clock::now();
  Child c = Spawn(argv, env);
  if (c.pid < 0) return false;
  const Window w = x.WaitForMap(c.pid, 120000);
  if (!w) {
    kill(c.pid, SIGKILL);
    waitpid(c.pid, nullptr, 0);
    return false;
  }
  f.shown.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - spawned).count());
  f.libs.push_back(SharedLibraries(c.pid));
  if (watchSeconds > 0) {
    // The interface thread is the process's first: its longest stretch never seen waiting
    // for events (state S, in its poll) is the longest the interface did not answer.
    const std::string stat = "/proc/" + std::to_string(c.pid) + "/task/" + std::to_string(c.pid) + "/stat";
    double worst = 0;
    uint64_t busySince = 0;
    const uint64_t end = platform::TickCount() + static_cast<uint64_t>(watchSeconds) * 1000;
    while (platform::TickCount() < end) {
      std::ifstream in(stat);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const size_t paren = text.rfind(')');
      const char state = paren != std::string::npos && paren + 2 < text.size() ? text[paren + 2] : '?';
      const uint64_t now = platform::TickCount();
      if (state == 'S') {
        busySince = 0;
      } else {
        if (!busySince) busySince = now;
        worst = std::max(worst, static_cast<double>(now - busySince));
      }
      usleep(1000);
    }
    f.busyMax.push_back(worst);
    f.rss.push_back(StatusKiB(c.pid, "VmRSS:") / 1024.0);
    f.peak.push_back(StatusKiB(c.pid, "VmHWM:") / 1024.0);
  }
  const uint64_t s0 = platform::TickCount();
  kill(c.pid, SIGTERM);
  waitpid(c.pid, nullptr, 0);
  f.shutdown.push_back(static_cast<double>(platform::TickCount() - s0));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--fixture") {  // a folder to run the program on by hand
    WriteFixture(argv[2], std::atoi(argv[3]));
    return 0;
  }
  const int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 11;
  const int watchSeconds = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 8;
  const XvfbServer xvfb("1280x1024x24");
  const std::string display = xvfb.Display();
  if (display.empty()) return 1;
  auto watch = std::make_unique<XWatch>(display);
  XWatch& x = *watch;
  if (!x.Ok()) return 1;

  char scratch[] = "/tmp/peltrane-bench-startup-XXXXXX";
  const std::string root = mkdtemp(scratch);
  const std::string one = root + "/one", many = root + "/many", profile = root + "/profile",
                    oneReference = root + "/one-reference";
  for (const auto& d : {one, many, profile, oneReference}) std::filesystem::create_directories(d);
  WriteFixture(one, 1);
  WriteFixture(oneReference, 1);
  const std::vector<std::string> env = {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "PELTRANE_SOUND_DEVICE=null",
                                        "XDG_CONFIG_HOME=" + profile};
  auto with = [&](const std::string& home) {
    std::vector<std::string> e = env;
    e.push_back("PELTRANE_HOME=" + home);
    return e;
  };
  const char* other = getenv("PELTRANE_BENCH_PROGRAM");
  const std::vector<std::string> bare = {PELTRANE_BARE_WINDOW}, furnished = {PELTRANE_FURNISHED_WINDOW},
                                 program = {other && *other ? other : PELTRANE_PROGRAM};

  const char* referenceName = getenv("PELTRANE_BENCH_REFERENCE");
  const std::vector<std::string> reference = {referenceName && *referenceName ? referenceName : ""};
  Figures b, f, p, r;
  for (int i = 0; i < runs; ++i) {
    if (!RunOnce(x, bare, env, 0, b) || !RunOnce(x, furnished, env, 0, f) || !RunOnce(x, program, with(one), 0, p) ||
        (!reference[0].empty() && !RunOnce(x, reference, with(oneReference), 0, r))) {
      std::fprintf(stderr, "a window did not appear\n");
      return 1;
    }
  }
  std::printf("start-up to the first window mapped (median of %d, interleaved): program with 1 image %.1f ms "
              "(%.0f shared libraries), bare QMainWindow %.1f ms (%.0f): %.2fx\n",
              runs, Median(p.shown), Median(p.libs), Median(b.shown), Median(b.libs), Median(p.shown) / Median(b.shown));
  std::printf("  the bare window with the main window's furniture %.1f ms (%.2fx the bare window); the program "
              "%.2fx of it\n",
              Median(f.shown), Median(f.shown) / Median(b.shown), Median(p.shown) / Median(f.shown));
  if (!r.shown.empty())
    std::printf("  the reference %s %.1f ms (%.2fx the bare window); the program %.2fx of it\n", reference[0].c_str(),
                Median(r.shown), Median(r.shown) / Median(b.shown), Median(p.shown) / Median(r.shown));
  std::printf("shutdown on SIGTERM with 1 image (median): %.0f ms (worst %.0f ms)\n", Median(p.shutdown),
              *std::max_element(p.shutdown.begin(), p.shutdown.end()));
  std::fflush(stdout);

  // 1,000 images: the first run on a fresh folder, then the later ones; each beside a bare run.
  constexpr int kMany = 1000;
  WriteFixture(many, kMany);
  Figures mb, mp;
  const int manyRuns = std::max(2, runs / 3);
  for (int i = 0; i < manyRuns; ++i) {
    if (!RunOnce(x, bare, env, 0, mb) || !RunOnce(x, program, with(many), watchSeconds, mp)) {
      std::fprintf(stderr, "a window did not appear with %d images\n", kMany);
      return 1;
    }
    std::printf("  %d images, run %d: shown %.0f ms (bare %.0f ms), interface busy at most %.0f ms, rss %.0f MB (peak %.0f MB), "
                "shutdown %.0f ms\n",
                kMany, i + 1, mp.shown.back(), mb.shown.back(), mp.busyMax.back(), mp.rss.back(), mp.peak.back(),
                mp.shutdown.back());
    std::fflush(stdout);
  }
  std::printf("%d images (median of %d): shown %.0f ms against the bare window's %.0f ms: %.2fx; interface thread busy over %d s "
              "at most %.0f ms (worst %.0f); rss %.0f MB, peak %.0f MB; shutdown first run %.0f ms, later runs %.0f ms\n",
              kMany, manyRuns, Median(mp.shown), Median(mb.shown), Median(mp.shown) / Median(mb.shown), watchSeconds,
              Median(mp.busyMax), *std::max_element(mp.busyMax.begin(), mp.busyMax.end()), Median(mp.rss),
              Median(mp.peak), mp.shutdown.front(),
              Median(std::vector<double>(mp.shutdown.begin() + 1, mp.shutdown.end())));
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3) std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);

  watch.reset();  // before its server goes
  std::filesystem::remove_all(root);
  return 0;
}
