#pragma once
// The whole program on a private X server, driven as a user drives it: XTEST input through
// xdotool, pictures of the screen through ImageMagick's import. No window manager runs, so
// windows are found by their names and given the keyboard focus explicitly. Every wait is
// bounded.
#include <sys/types.h>

#include <string>
#include <vector>

#include "support/peer_process.h"
#include "support/xvfb_server.h"

// Where the tests keep what they saw, beside ctest's own log.
inline const std::string kKeepFolder = PELTRANE_BINARY_DIR "/Testing/Temporary";
inline const char* const kProgram = PELTRANE_BINARY_DIR "/bin/peltrane";

// Why the X tools cannot run here ("" when Xvfb, xdotool and import are all installed).
std::string MissingXTools();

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
  // Starts a private Xvfb and points DISPLAY at it; Display() is empty on failure.
  explicit XSession(const char* screen = "1280x1024x24");
  const std::string& Display() const { return server_.Display(); }

  // Visible windows whose name matches the regular expression (xdotool's --name).
  std::vector<std::string> FindWindows(const std::string& nameRegex);
  // The first visible window of that name within the time-out; "" when none showed.
  std::string WaitForWindow(const std::string& nameRegex, int timeoutMs = 15000);
  bool WaitWindowGone(const std::string& nameRegex, int timeoutMs = 15000);
  bool Geometry(const std::string& window, WindowGeometry* geometry);

  // Input. Positions are relative to the window's top-left corner. Keys are xdotool's
  // names ("Tab", "ctrl+a", "Return").
  bool Focus(const std::string& window);
  bool Click(const std::string& window, int x, int y);
  bool Key(const std::string& window, const std::vector<std::string>& keys);
  bool Type(const std::string& window, const std::string& text);

  // The window's pixels (a PPM, no time stamps in it), "" when it cannot be read.
  std::string Grab(const std::string& window);
  // Waits until the window's picture differs from `before` and then, when `settle`, holds
  // still for two grabs in a row (the window has drawn what the last input did); the
  // picture last grabbed. A window with a live picture never holds still: no `settle`.
  std::string WaitForChange(const std::string& window, const std::string& before, bool settle = true,
                            int timeoutMs = 10000);
  // Waits until the picture holds still for two grabs in a row.
  std::string WaitForStill(const std::string& window, int timeoutMs = 10000);
  // A PNG of the window ("root": the whole screen) kept under kKeepFolder.
  bool Screenshot(const std::string& window, const std::string& fileName);

 private:
  bool Xdotool(std::vector<std::string> args, std::string* out = nullptr, int timeoutMs = 10000);
  XvfbServer server_;
};
