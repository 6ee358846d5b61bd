/*
 * Tells whether a usable X or Wayland display is present, reads button presses from raw xcb
 * events, and keeps the process alive when the X server goes away. The display check works from
 * names and the environment, opening its own short-lived X connection; the other functions act on
 * a connection or event the caller passes in as an untyped pointer. X11InputOpcode supplies the
 * number that ReadX11ButtonPress needs to recognise X Input 2 events.
 */
#include "platform/window_system.h"

#include <X11/Xlib.h>
#include <xcb/xcb.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

namespace platform {

namespace {

std::string Env(const char* name) {
  const char* value = getenv(name);
  return value ? value : "";
}

bool XServerAnswers(const std::string& name) {
  if (name.empty()) return false;
  // Connects for real, since a display name that is set does not prove that a server is listening.
  Display* display = XOpenDisplay(name.c_str());
  if (!display) return false;
  XCloseDisplay(display);
  return true;
}

bool WaylandSocketExists() {
  std::string name = Env("WAYLAND_DISPLAY");
  if (name.empty()) name = "wayland-0";
  // A relative name lies in the runtime folder: wayland-1 with /run/user/1000 becomes
  // /run/user/1000/wayland-1. An absolute one is used as it is.
  if (name.front() != '/') {
    const std::string runtime = Env("XDG_RUNTIME_DIR");
    if (runtime.empty()) return false;
    name = runtime + "/" + name;
  }
  struct stat st {};
  return stat(name.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

// Returns an empty string as soon as one entry is usable, dropping reasons gathered before it;
// otherwise the reasons are joined with "; ". An empty list gives an empty string too.
std::string WindowSystemProblem(const std::string& platforms, const std::string& x11Display) {
  const std::string x11 = x11Display.empty() ? Env("DISPLAY") : x11Display;
  std::string why;
  std::stringstream list(platforms);
  std::string entry;
  while (std::getline(list, entry, ';')) {
    // "xcb:option=value" carries the platform's arguments after a colon.
    const std::string name = entry.substr(0, entry.find(':'));
    if (name.empty()) continue;
    if (name == "xcb") {
      if (XServerAnswers(x11)) return {};
      if (!why.empty()) why += "; ";
      why += x11.empty() ? "no X display is set (DISPLAY)" : "the X display \"" + x11 + "\" does not answer";
    } else if (name.rfind("wayland", 0) == 0) {
      if (WaylandSocketExists()) return {};
      if (!why.empty()) why += "; ";
      why += Env("WAYLAND_DISPLAY").empty() ? "no Wayland display is set (WAYLAND_DISPLAY)"
                                            : "the Wayland display \"" + Env("WAYLAND_DISPLAY") + "\" is not there";
    } else {
      // Other platforms are not checked here and count as usable.
      return {};
    }
  }
  return why;
}

}  // namespace platform

namespace platform {

namespace {

// The X Input 2 button event (XIDeviceEvent) as xcb delivers it: the generic event's first
// 32 bytes, the full sequence number xcb inserts after them, then the rest of the event.
struct XiButtonEvent {
  uint8_t responseType;
  uint8_t extension;
  uint16_t sequence;
  uint32_t length;
  uint16_t eventType;
  uint16_t deviceId;
  uint32_t time;
  uint32_t detail;
  uint32_t root;
  uint32_t event;
  uint32_t child;
  uint32_t fullSequence;
  // 6586368 is 100.5, which the shift by 16 in ReadX11ButtonPress turns into 100.
  int32_t rootX;  // 16.16 fixed point
  int32_t rootY;
};
// The struct is filled by a raw copy, so padding would shift its fields: 32 + 4 + 8 bytes.
static_assert(sizeof(XiButtonEvent) == 44);
constexpr uint16_t kXiButtonPress = 4;

}  // namespace

// The server assigns extension opcodes at run time, so it must be asked, which waits for a reply.
// 0 means no extension or no working connection.
int X11InputOpcode(void* xcbConnection) {
  auto* connection = static_cast<xcb_connection_t*>(xcbConnection);
  if (!connection || xcb_connection_has_error(connection)) return 0;
  constexpr const char kName[] = "XInputExtension";
  const xcb_query_extension_cookie_t cookie = xcb_query_extension(connection, sizeof kName - 1, kName);
  std::unique_ptr<xcb_query_extension_reply_t, decltype(&free)> reply(
      xcb_query_extension_reply(connection, cookie, nullptr), &free);
  return reply && reply->present ? reply->major_opcode : 0;
}

bool ReadX11ButtonPress(const void* xcbEvent, int inputOpcode, X11ButtonPress* press) {
  if (!xcbEvent) return false;
  const auto* generic = static_cast<const xcb_generic_event_t*>(xcbEvent);
  // The top bit only marks events sent by another client.
  const uint8_t type = generic->response_type & 0x7F;
  if (type == XCB_BUTTON_PRESS) {
    const auto* e = static_cast<const xcb_button_press_event_t*>(xcbEvent);
    *press = X11ButtonPress{e->event, e->detail, e->root_x, e->root_y};
    return true;
  }
  if (type != XCB_GE_GENERIC || inputOpcode == 0) return false;
  XiButtonEvent e;
  std::memcpy(&e, xcbEvent, sizeof e);
  if (e.extension != inputOpcode || e.eventType != kXiButtonPress) return false;
  *press = X11ButtonPress{e.event, static_cast<int>(e.detail), e.rootX >> 16, e.rootY >> 16};
  return true;
}

namespace {

// Replaces Xlib's default handler, which prints a message and exits.
int QuietIOError(Display*) { return 0; }
void NoExit(Display*, void*) {}

}  // namespace

void OutliveLostX11Display(void* xlibDisplay) {
  if (!xlibDisplay) return;
  // Xlib marks the display dead once these return; every later request is dropped.
  XSetIOErrorHandler(QuietIOError);
  // Set for this display only, unlike the handler above, which serves the whole process. Without
  // it Xlib would still exit after the handler returned.
  XSetIOErrorExitHandler(static_cast<Display*>(xlibDisplay), NoExit, nullptr);
}

// A null connection counts as not broken.
bool X11ConnectionBroken(void* xcbConnection) {
  return xcbConnection && xcb_connection_has_error(static_cast<xcb_connection_t*>(xcbConnection)) != 0;
}

}  // namespace platform
