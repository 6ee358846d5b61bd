/*
 * Drives an X session by running command-line tools and reading their text output, which becomes
 * window ids, geometry, pictures and yes/no answers. The XSession constructor brings up the
 * server, then the window manager, then the tray host if asked for, and fills display_ last, so an
 * empty Display() marks a session that did not come up. Windows pass between the methods as
 * decimal id strings, the form xdotool prints. Waiting methods repeat a tool call inside
 * WaitUntil. The tools and the tested program find their settings in this process's environment,
 * so it has to be set before they start.
 */
#include "program/x_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <sstream>

#include "capture/image_list.h"
#include "platform/ticks.h"
#include "support/live_image.h"
#include "support/program_settings.h"
#include "support/wait_until.h"

namespace {


}  // namespace

// Gives the absent tools as one comma-separated text for a skip message: without openbox and
// import on the path it returns "openbox, import".
std::string MissingXTools(bool tray) {
  std::string missing;
  std::vector<const char*> tools{"Xvfb", "openbox", "xdotool", "xprop", "xwininfo", "import"};
  if (tray) tools.push_back("trayer");
  for (const char* tool : tools)
    if (!OnPath(tool)) missing += std::string(missing.empty() ? "" : ", ") + tool;
  return missing;
}

ProgramChild::~ProgramChild() {
  // The guard matters because kill() with -1 would signal every process this user may signal.
  // SIGKILL cannot be caught, so the blocking waitpid ends, and it also reaps the child.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool ProgramChild::Start(const std::vector<std::string>& argv, const std::string& logPath) {
  // O_APPEND lets several runs share one log, and O_CLOEXEC keeps this descriptor from leaking
  // into other programs started meanwhile.
  const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log < 0) return false;
  pid_ = SpawnTied(argv, log, log);
  close(log);
  return pid_ > 0;
}

int ProgramChild::WaitExit(int timeoutMs) {
  int status = 0;
  // With WNOHANG, waitpid gives 0 while the child still runs and its pid once it has ended. On a
  // time-out pid_ stays set, so the destructor still kills the child.
  const bool ended = WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeoutMs);
  if (!ended) return -1;
  // The child is reaped and the system may give its number to another process, so the destructor
  // must not signal it any more.
  pid_ = -1;
  // Exit code 3 comes back as 3; a child ended by a signal gives -1, the same as a time-out.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ProgramChild::Running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

bool Fetch(const std::string& url, const std::string& out) {
  std::string ignored;
  // With -f an HTTP error status makes curl fail instead of saving the error page as the file, and
  // --noproxy "*" ignores proxies set in the environment.
  return RunCapture({"/usr/bin/curl", "-s", "-f", "--noproxy", "*", "--max-time", "60", "-o", out, url}, &ignored,
                    kPatienceMs);
}

XSession::XSession(const char* screen, Tray tray) : server_(screen) {
  if (server_.Display().empty()) return;
  // xdotool, the desktop's programs and the program find the server through the environment.
  setenv("DISPLAY", server_.Display().c_str(), 1);
  // The window manager announces itself on the root window once it manages the screen.
  std::string ignored;
  if (!windowManager_.Start({"openbox", "--sm-disable"}, "/dev/null") ||
      !WaitUntil(
          [&] {
            std::string out;
            RunCapture({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, &out, kPatienceMs);
            // The text is searched for because xprop prints "window id" only when the property
            // holds a window; before that it reports the property as not found.
            if (out.find("window id") != std::string::npos) return true;
            platform::SleepMs(50);
            return false;
          }))
    return;
  if (tray == Tray::kHost) {
    // A panel along the bottom edge that grows with its icons, as a desktop's tray.
    if (!trayHost_.Start({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request", "--height",
                          "24", "--SetDockType", "true", "--transparent", "false"},
                         "/dev/null") ||
        !WaitUntil(
            [&] {
              // The exit status is enough here, as xdotool's search fails until a window matches.
              if (Xdotool({"search", "--classname", "trayer"}, &ignored, kPatienceMs)) return true;
              platform::SleepMs(50);
              return false;
            }))
      return;
  }
  // Reached only when each requested part is up; the early returns above leave display_ empty.
  display_ = server_.Display();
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
  Xdotool({"search", "--onlyvisible", "--name", nameRegex}, &out, kPatienceMs);
  // One id comes on each line; no match leaves the text, and so the list, empty.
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

// Gone means no longer visible: FindWindows asks for visible windows only, so one that is unmapped
// but still exists counts as gone.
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
  // xwininfo's absolute corner: xdotool's is off by the frame the window manager puts around
  // a window.
  std::string out;
  if (!RunCapture({"xwininfo", "-id", window}, &out, kPatienceMs)) return false;
  std::istringstream lines(out);
  std::string line;
  int found = 0;
  // Reads the number after the key if the current line holds it: "  Width: 640" sets 640, as atoi
  // skips the blank. Case matters, since "Border width:" must not match "Width:".
  auto value = [&](const char* key, int* v) {
    const size_t at = line.find(key);
    if (at == std::string::npos) return;
    *v = std::atoi(line.c_str() + at + std::strlen(key));
    ++found;
  };
  while (std::getline(lines, line)) {
    value("Absolute upper-left X:", &g->x);
    value("Absolute upper-left Y:", &g->y);
    value("Width:", &g->width);
    value("Height:", &g->height);
  }
  // All four values must have been read; on false, g may be partly filled.
  return found == 4;
}

bool XSession::Focus(const std::string& window) {
  return Xdotool({"windowfocus", "--sync", window}, nullptr, kPatienceMs);
}

bool XSession::Minimize(const std::string& window) { return Xdotool({"windowminimize", "--sync", window}); }

bool XSession::Click(const std::string& window, int x, int y, int button) {
  // The pointer is moved first and the press sent only once the server has it there, so a
  // press never lands where the pointer was before (xdotool's own --sync never ends when
  // the pointer is there already).
  WindowGeometry g;
  if (!Geometry(window, &g)) return false;
  // For a window at 100,50 and a click at 10,20 this is "x:110 y:70 ", the start of what
  // getmouselocation prints. The closing blank keeps y:70 from matching y:700.
  const std::string at = "x:" + std::to_string(g.x + x) + " y:" + std::to_string(g.y + y) + " ";
  if (!Xdotool({"mousemove", std::to_string(g.x + x), std::to_string(g.y + y)})) return false;
  const bool there = WaitUntil(
      [&] {
        std::string where;
        if (Xdotool({"getmouselocation"}, &where) && where.rfind(at, 0) == 0) return true;
        platform::SleepMs(20);
        return false;
      });
  return there && Xdotool({"click", std::to_string(button)});
}

bool XSession::Key(const std::string& window, const std::vector<std::string>& keys) {
  // No window is named in the key command, so the keys go to whichever window has the focus;
  // without it nothing is sent.
  if (!Focus(window)) return false;
  std::vector<std::string> args{"key", "--delay", "30"};
  args.insert(args.end(), keys.begin(), keys.end());
  return Xdotool(args);
}

std::string XSession::ActiveWindow() {
  std::string out;
  // Trimmed of its line end below, the id can be compared directly with those from FindWindows.
  if (!Xdotool({"getactivewindow"}, &out, kPatienceMs)) return "";
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

bool XSession::Type(const std::string& window, const std::string& text) {
  return Focus(window) && Xdotool({"type", "--delay", "30", text});
}

std::string XSession::Grab(const std::string& window) {
  std::string out;
  // "ppm:-" writes the picture to standard output, so the string holds raw image bytes and
  // comparing two grabs compares the pictures.
  if (!RunCapture({"import", "-display", Display(), "-window", window, "ppm:-"}, &out, kPatienceMs)) return "";
  return out;
}

// Works in two phases: until `changed` is set, grabs are compared with `before`, afterwards with
// the previous grab. With `before` A and grabs A, B, C, C, the change is seen at B and the second
// C ends the wait. On a time-out the last good grab comes back, changed or not, or "" if none
// succeeded.
std::string XSession::WaitForChange(const std::string& window, const std::string& before, bool settle,
                                   int timeoutMs) {
  std::string last;
  bool changed = false;
  WaitUntil(
      [&] {
        const std::string now = Grab(window);
        // A failed grab is neither a change nor a still picture, so it leaves the state alone.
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
        // Two failed grabs are equal too, hence the test for empty. A failure between two good
        // grabs clears `last`, so the count starts again.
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
  // import picks the picture format from the extension of the file name.
  return RunCapture({"import", "-display", Display(), "-window", window, kKeepFolder + "/" + fileName}, &ignored,
                    kPatienceMs);
}

std::vector<std::string> XSession::KeepWindows(pid_t program, const std::string& prefix) {
  std::vector<std::string> titles;
  // "." matches any name of at least one character.
  for (const std::string& window : FindWindows(".")) {
    const std::string title = WindowName(window);
    if (title.empty() || WindowPid(window) != program) continue;
    std::string file;
    // With the prefix "run", the title "Camera 0" is kept as "run-camera-0.png". Titles that
    // differ only in case or punctuation share a file, and the later one replaces the earlier. The
    // cast is needed because isalnum is undefined for negative char values.
    for (char c : title) file += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '-';
    if (Screenshot(window, prefix + "-" + file + ".png")) titles.push_back(title);
  }
  Screenshot("root", prefix + "-screen.png");
  return titles;
}

std::vector<std::string> XSession::Stacking() {
  std::string out;
  std::vector<std::string> ids;
  if (!RunCapture({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"}, &out, kPatienceMs)) return ids;
  // "_NET_CLIENT_LIST_STACKING(WINDOW): window id # 0x400003, 0x600007": as decimal ids,
  // the way xdotool names windows.
  const size_t hash = out.find('#');
  if (hash == std::string::npos) return ids;
  std::istringstream list(out.substr(hash + 1));
  std::string item;
  while (std::getline(list, item, ',')) {
    // strtoul skips the leading blank and accepts the 0x, so " 0x400003" becomes "4194307". An
    // item without a number gives 0 and is left out, which covers an empty list.
    const unsigned long id = std::strtoul(item.c_str(), nullptr, 16);
    if (id) ids.push_back(std::to_string(id));
  }
  return ids;
}

std::string XSession::WindowName(const std::string& window) {
  std::string out;
  if (!Xdotool({"getwindowname", window}, &out, kPatienceMs)) return "";
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

pid_t XSession::WindowPid(const std::string& window) {
  std::string out;
  // The -1 matches no real process, so KeepWindows passes over windows without a known pid.
  if (!Xdotool({"getwindowpid", window}, &out, kPatienceMs)) return -1;
  return static_cast<pid_t>(std::atoi(out.c_str()));
}

std::string XSession::WaitForTrayIcon(const std::string& windowClass, int timeoutMs) {
  // The tray host reparents the program's icon window into its own: the window of the
  // program's class among the tray host's descendants (the icon window has no pid).
  const std::string classPart = "(\"" + windowClass + "\"";
  std::string icon;
  WaitUntil(
      [&] {
        std::string hosts, tree;
        Xdotool({"search", "--class", "trayer"}, &hosts, kPatienceMs);  // its panel: class "trayer", name "panel"
        std::istringstream lines(hosts);
        std::string host;
        while (icon.empty() && std::getline(lines, host)) {
          // A host window may vanish between the search and this call; it is skipped and the next
          // one tried.
          if (host.empty() || !RunCapture({"xwininfo", "-tree", "-id", host}, &tree, kPatienceMs)) continue;
          std::istringstream rows(tree);
          std::string row;
          while (icon.empty() && std::getline(rows, row)) {
            // The tree's rows: "     0x600006 "name": ("class" ...)  22x22+0+0  +1257+1001".
            const size_t at = row.find_first_not_of(' ');
            // Only indented rows that begin with a hexadecimal id describe a window in the tree;
            // headings and blank lines are passed over.
            if (at == 0 || at == std::string::npos || row.compare(at, 2, "0x") != 0) continue;
            const std::string id = std::to_string(std::strtoul(row.c_str() + at, nullptr, 16));
            // The match covers the opening parenthesis and both quotes, so it takes the first
            // string there as a whole: "cam" does not find ("camera".
            if (row.find(classPart) != std::string::npos) icon = id;
          }
        }
        if (icon.empty()) platform::SleepMs(100);
        return !icon.empty();
      },
      static_cast<uint64_t>(timeoutMs));
  return icon;
}

// Replaces values already set, and reaches only programs started afterwards, which inherit a copy.
void SetProgramEnvironment(const std::string& profileFolder) {
  setenv("XDG_CONFIG_HOME", profileFolder.c_str(), 1);
  setenv("PELTRANE_SOUND_DEVICE", "null", 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  setenv("LSAN_OPTIONS", "suppressions=" PELTRANE_SOURCE_DIR "/tests/program/lsan.supp", 1);
}

void ProgramHomeOnX::SetUp() {
  const std::string missing = MissingXTools();
  if (!missing.empty()) GTEST_SKIP() << "the whole-program run needs " << missing << " (not installed)";
  SetProgramEnvironment(profile_.path());
  // Built here and not with the fixture, so a skipped test starts no server.
  x_.emplace();
  ASSERT_FALSE(x_->Display().empty()) << "Xvfb did not start";
  std::filesystem::create_directories(kKeepFolder);
  setenv("PELTRANE_HOME", home_.path().c_str(), 1);
}

void ProgramHomeOnX::WriteOneLiveImage(bool timeStamp) {
  // A failed ASSERT leaves only this method; the calling test goes on unless it checks for a fatal
  // failure.
  ASSERT_TRUE(testhome::WriteStartSettings(home_.path(), {}));
  CImgList images;
  IMGINFO* image = images.AddImage("Camera 0");
  ASSERT_NE(image, nullptr);
  testimage::SetLiveVideo(*image, testimage::TestPatternDriver());
  image->Rect = RECT{0, 0, 640, 480};
  if (timeStamp) testimage::AddTimeStamp(*image, RECT{0, 0, 320, 48}, -32);
  ASSERT_TRUE(images.SaveAll());
}

bool ProgramHomeOnX::StartAndWait(ProgramChild& program, const std::string& log) {
  const std::string startLog = home_.File("Log.txt");
  // A line left by an earlier start in the same folder would otherwise end the wait at once. This
  // is the program's own log, apart from `log`, which takes its output.
  std::remove(startLog.c_str());
  if (!program.Start({kProgram}, log)) return false;
  return WaitUntil([&] { return TempDir::Read(startLog).find("Application Started") != std::string::npos; },
                   kPatienceMs);
}
