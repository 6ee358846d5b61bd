#pragma once
// Screen and window pictures through X11 (Xlib), for the screen-capture overlay
// elements and the foreground-window special text. Under Wayland or without a display
// every call fails with kNoDisplay and a reason text.
//
// Threads: any thread; calls are serialised inside, each on its own short-lived
// display connection, so nothing here shares Xlib state with the user interface.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// BGR24 pixels, top row first, rows `stride` bytes apart (a multiple of 4).
struct ScreenPicture {
  int width = 0;
  int height = 0;
  size_t stride = 0;
  std::vector<uint8_t> bgr;
};

enum class ScreenCaptureResult { kOk, kNoDisplay, kNoWindow, kFailed };

// The whole screen (the root window).
ScreenCaptureResult CaptureScreen(ScreenPicture& out, std::string* reason);
// The client area of a visible top-level window: the active one, or the first whose
// title is exactly `title`. kNoWindow when there is none or it is not visible.
ScreenCaptureResult CaptureWindow(const std::string& title, bool active, ScreenPicture& out, std::string* reason);
// The title of the active top-level window; empty when there is none.
ScreenCaptureResult GetForegroundWindowTitle(std::string& title, std::string* reason);

// The titles of the top-level windows, topmost first (the window manager's stacking list,
// else the root's children and their direct children); empty titles are left out.
// kNoDisplay under Wayland or without a display, with the reason.
ScreenCaptureResult ListWindowTitles(std::vector<std::string>& titles, std::string* reason);
// Whether a top-level window has exactly this title (as CaptureWindow looks one up).
bool WindowTitleExists(const std::string& title);

}  // namespace platform
