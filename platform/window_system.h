#pragma once
// Why the window system the toolkit tried cannot be reached, asked once the toolkit has
// failed to connect: it would end the process with an abort, where a desktop program should
// say why and end with a failure status.
//
// Threads: any thread.
#include <cstdint>
#include <string>

namespace platform {

// Why none of the toolkit's platforms in `platforms` (its list, "xcb", "wayland;xcb") can
// be reached; "" when one can. "xcb" needs the X server `x11Display` (empty: $DISPLAY) to
// accept a connection; "wayland..." needs the compositor's socket ($WAYLAND_DISPLAY, by
// default "wayland-0", in $XDG_RUNTIME_DIR). Other platforms (offscreen, vnc, eglfs...)
// are taken as reachable: the toolkit reports their own problems.
std::string WindowSystemProblem(const std::string& platforms, const std::string& x11Display);

}  // namespace platform

namespace platform {

// A mouse button pressed on an X window, as read from one of the toolkit's X events.
struct X11ButtonPress {
  uint32_t window = 0;  // the window the press was reported to
  int button = 0;       // 1 left, 2 middle, 3 right
  int rootX = 0, rootY = 0;
};

// The X Input extension's major opcode on an xcb connection (the toolkit's), 0 without it.
int X11InputOpcode(void* xcbConnection);
// Reads a button press from an event the toolkit's native event filter hands over (an
// xcb_generic_event_t): the core event, or the X Input 2 one when `inputOpcode` is not 0.
bool ReadX11ButtonPress(const void* xcbEvent, int inputOpcode, X11ButtonPress* press);
// Whether an xcb connection (the toolkit's) to the X server has broken: the server has
// gone, and no window can be shown any more.
bool X11ConnectionBroken(void* xcbConnection);
// After the X server has gone: a call on the toolkit's Xlib display (a window made or named)
// no longer ends the process, as Xlib does on an I/O error, but does nothing, so that the
// program's own end can run. Only for a display whose server is gone.
void OutliveLostX11Display(void* xlibDisplay);

}  // namespace platform
