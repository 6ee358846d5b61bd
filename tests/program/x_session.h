#pragma once
// The whole program on a private X server, driven as a user drives it: XTEST input through
// xdotool, pictures of the screen through ImageMagick's import. A real window manager
// (openbox) places, stacks, focuses and minimises the windows as a desktop does, and a
// system tray host (trayer) shows tray icons when the run asks for one. Windows are found
// by their names and given the keyboard focus explicitly. Every wait is bounded, by a
// patience that only a hang reaches unless a caller asks for less.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "support/peer_process.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "support/xvfb_server.h"

// Where the tests keep what they saw, beside ctest's own log.
inline const std::string kKeepFolder = PELTRANE_BINARY_DIR "/Testing/Temporary";
inline const char* const kProgram = PELTRANE_BINARY_DIR "/bin/peltrane";

// Why the X tools cannot run here ("" when Xvfb, openbox, xdotool, xprop and import are all
// installed; with `tray`, trayer too).
std::string MissingXTools(bool tray = false);

// The environment of a whole-program run on the X session: its own profile folder, the silent
// sound device, the X platform and the leak check's suppressions.
void SetProgramEnvironment(const std::string& profileFolder);

// A child with its output appended to a log file; killed at the end if still running.
class ProgramChild {
 public:
  ~ProgramChild();
  bool Start(const std::vector<std::string>& argv, const std::string& logPath);
  // Waits (bounded) for the end; the exit status, or -1.
  int WaitExit(int timeoutMs);
  bool Running();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Fetches a URL with curl (bounded) into a file.
bool Fetch(const std::string& url, const std::string& out);

struct WindowGeometry {
  int x = 0, y = 0, width = 0, height = 0;
};

class XSession {
 public:
  enum class Tray { kNone, kHost };
  // Starts a private Xvfb with the window manager (and the tray host) and points DISPLAY at
  // it; Display() is empty when the server or the window manager did not start.
  explicit XSession(const char* screen = "1280x1024x24", Tray tray = Tray::kNone);
  const std::string& Display() const { return display_; }

  // Visible windows whose name matches the regular expression (xdotool's --name).
  std::vector<std::string> FindWindows(const std::string& nameRegex);
  // The first visible window of that name within the time-out; "" when none showed.
  std::string WaitForWindow(const std::string& nameRegex, int timeoutMs = kPatienceMs);
  bool WaitWindowGone(const std::string& nameRegex, int timeoutMs = kPatienceMs);
  bool Geometry(const std::string& window, WindowGeometry* geometry);

  // Input. Positions are relative to the window's top-left corner. Keys are xdotool's
  // names ("Tab", "ctrl+a", "Return").
  bool Focus(const std::string& window);
  bool Click(const std::string& window, int x, int y, int button = 1);
  // Minimises the window as its title bar's button does.
  bool Minimize(const std::string& window);
  bool Key(const std::string& window, const std::vector<std::string>& keys);
  bool Type(const std::string& window, const std::string& text);

  // The window's pixels (a PPM, no time stamps in it), "" when it cannot be read.
  std::string Grab(const std::string& window);
  // Waits until the window's picture differs from `before` and then, when `settle`, holds
  // still for two grabs in a row (the window has drawn what the last input did); the
  // picture last grabbed. A window with a live picture never holds still: no `settle`.
  std::string WaitForChange(const std::string& window, const std::string& before, bool settle = true,
                            int timeoutMs = kPatienceMs);
  // Waits until the picture holds still for two grabs in a row.
  std::string WaitForStill(const std::string& window, int timeoutMs = kPatienceMs);
  // A PNG of the window ("root": the whole screen) kept under kKeepFolder.
  bool Screenshot(const std::string& window, const std::string& fileName);
  // A PNG of every visible named window of the program and one of the screen, kept as
  // <prefix>-<title>.png and <prefix>-screen.png; the titles of the windows kept.
  std::vector<std::string> KeepWindows(pid_t program, const std::string& prefix);

  // The window that has the keyboard focus as the window manager says ("" when none).
  std::string ActiveWindow();
  // The window manager's stacking order of the managed windows, bottom first.
  std::vector<std::string> Stacking();
  // The window's title ("" without one) and the pid of the program that made it (-1: unknown).
  std::string WindowName(const std::string& window);
  pid_t WindowPid(const std::string& window);
  // The tray icon of the program whose windows have that class (WM_CLASS): the window the
  // tray host embeds, within the time-out; "" when none showed.
  std::string WaitForTrayIcon(const std::string& windowClass, int timeoutMs = kPatienceMs);

 private:
  bool Xdotool(std::vector<std::string> args, std::string* out = nullptr, int timeoutMs = kPatienceMs);
  XvfbServer server_;
  std::string display_;
  ProgramChild windowManager_, trayHost_;
};

// A program folder (PELTRANE_HOME) and a profile of their own, on an X session of their
// own; skipped where the X tools are missing.
class ProgramHomeOnX : public ::testing::Test {
 protected:
  void SetUp() override;
  // The start settings and one image, "Camera 0": the test pattern live at 640 x 480, with a
  // time stamp when asked.
  void WriteOneLiveImage(bool timeStamp);
  // Starts the program with its output appended to `log`, and waits until the start is over
  // as the program's log says ("Application Started"; the window may still change before).
  bool StartAndWait(ProgramChild& program, const std::string& log);

  TempDir profile_, home_;
  std::optional<XSession> x_;
};
