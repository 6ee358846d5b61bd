#include "program/x_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "platform/ticks.h"
#include "support/wait_until.h"

namespace {


}  // namespace

std::string MissingXTools() {
  std::string missing;
  for (const char* tool : {"Xvfb", "xdotool", "import"})
    if (!OnPath(tool)) missing += std::string(missing.empty() ? "" : ", ") + tool;
  return missing;
}

ProgramChild::~ProgramChild() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool ProgramChild::Start(const std::vector<std::string>& argv, const std::string& logPath) {
  const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log < 0) return false;
  pid_ = SpawnTied(argv, log, log);
  close(log);
  return pid_ > 0;
}

int ProgramChild::WaitExit(int timeoutMs) {
  int status = 0;
  const bool ended = WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeoutMs);
  if (!ended) return -1;
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ProgramChild::Running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

bool Fetch(const std::string& url, const std::string& out) {
  std::string ignored;
  return RunCapture({"/usr/bin/curl", "-s", "-f", "--noproxy", "*", "--max-time", "10", "-o", out, url}, &ignored,
                    15000);
}

XSession::XSession(const char* screen) : server_(screen) {
  // xdotool and the program find the server through the environment.
  if (!Display().empty()) setenv("DISPLAY", Display().c_str(), 1);
}

bool XSession::Xdotool(std::vector<std::string> args, std::string* out, int timeoutMs) {
  std::string ignored;
  args.insert(args.begin(), "xdotool");
  return RunCapture(args, out ? out : &ignored, timeoutMs);
}

std::vector<std::string> XSession::FindWindows(const std::string& nameRegex) {
  std::string out;
  std::vector<std::string> ids;
  // xdotool exits 1 when nothing matches.
  Xdotool({"search", "--onlyvisible", "--name", nameRegex}, &out, 5000);
  std::istringstream lines(out);
  std::string id;
  while (std::getline(lines, id))
    if (!id.empty()) ids.push_back(id);
  return ids;
}

std::string XSession::WaitForWindow(const std::string& nameRegex, int timeoutMs) {
  std::string found;
  WaitUntil(
      [&] {
        const std::vector<std::string> ids = FindWindows(nameRegex);
        if (!ids.empty()) found = ids.front();
        else platform::SleepMs(100);
        return !found.empty();
      },
      static_cast<uint64_t>(timeoutMs));
  return found;
}

bool XSession::WaitWindowGone(const std::string& nameRegex, int timeoutMs) {
  return WaitUntil(
      [&] {
        if (FindWindows(nameRegex).empty()) return true;
        platform::SleepMs(100);
        return false;
      },
      static_cast<uint64_t>(timeoutMs));
}

bool XSession::Geometry(const std::string& window, WindowGeometry* g) {
  std::string out;
  if (!Xdotool({"getwindowgeometry", "--shell", window}, &out)) return false;
  std::istringstream lines(out);
  std::string line;
  int found = 0;
  while (std::getline(lines, line)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const int value = std::atoi(line.c_str() + eq + 1);
    if (key == "X") g->x = value, ++found;
    else if (key == "Y") g->y = value, ++found;
    else if (key == "WIDTH") g->width = value, ++found;
    else if (key == "HEIGHT") g->height = value, ++found;
  }
  return found == 4;
}

bool XSession::Focus(const std::string& window) { return Xdotool({"windowfocus", "--sync", window}, nullptr, 5000); }

bool XSession::Click(const std::string& window, int x, int y) {
  // The pointer is moved first and the press sent only once the server has it there, so a
  // press never lands where the pointer was before (xdotool's own --sync never ends when
  // the pointer is there already).
  WindowGeometry g;
  if (!Geometry(window, &g)) return false;
  const std::string at = "x:" + std::to_string(g.x + x) + " y:" + std::to_string(g.y + y) + " ";
  if (!Xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y)})) return false;
  const bool there = WaitUntil(
      [&] {
        std::string where;
        if (Xdotool({"getmouselocation"}, &where) && where.rfind(at, 0) == 0) return true;
        platform::SleepMs(20);
        return false;
      },
      3000);
  return there && Xdotool({"click", "1"});
}

bool XSession::Key(const std::string& window, const std::vector<std::string>& keys) {
  if (!Focus(window)) return false;
  std::vector<std::string> args{"key", "--delay", "30"};
  args.insert(args.end(), keys.begin(), keys.end());
  return Xdotool(args);
}

bool XSession::Type(const std::string& window, const std::string& text) {
  return Focus(window) && Xdotool({"type", "--delay", "30", text});
}

std::string XSession::Grab(const std::string& window) {
  std::string out;
  if (!RunCapture({"import", "-display", Display(), "-window", window, "ppm:-"}, &out, 10000)) return "";
  return out;
}

std::string XSession::WaitForChange(const std::string& window, const std::string& before, bool settle,
                                   int timeoutMs) {
  std::string last;
  bool changed = false;
  WaitUntil(
      [&] {
        const std::string now = Grab(window);
        if (now.empty()) return false;
        if (!changed) {
          changed = now != before;
          if (changed && !settle) {
            last = now;
            return true;
          }
        } else if (now == last) {
          return true;
        }
        last = now;
        platform::SleepMs(50);
        return false;
      },
      static_cast<uint64_t>(timeoutMs));
  return last;
}

std::string XSession::WaitForStill(const std::string& window, int timeoutMs) {
  std::string last;
  WaitUntil(
      [&] {
        const std::string now = Grab(window);
        if (!now.empty() && now == last) return true;
        last = now;
        platform::SleepMs(50);
        return false;
      },
      static_cast<uint64_t>(timeoutMs));
  return last;
}

bool XSession::Screenshot(const std::string& window, const std::string& fileName) {
  std::string ignored;
  return RunCapture({"import", "-display", Display(), "-window", window, kKeepFolder + "/" + fileName}, &ignored,
                    20000);
}
