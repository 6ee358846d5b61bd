/*
 * Reads window titles and screen pixels from an X server through Xlib. A public call takes
 * g_captureMutex, opens a Connection, finds its window or windows starting from the root, and
 * copies out strings or pixels before the Connection closes. Both picture calls end in ReadArea,
 * which is given the root window, so a window's picture is its rectangle of the screen with
 * whatever lies over it. The lock must be taken before the Connection is made, so that it is
 * released only after the error handler is put back.
 */
#include "platform/x11_capture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

// Xlib has one error handler per process: two overlapping connections could put the handlers back
// in the wrong order and leave IgnoreXError installed.
std::mutex g_captureMutex;

// Xlib's default handler ends the process on a protocol error, and a window can close between
// being listed and being asked about. With this handler the failed call just returns its failure
// value.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// One connection per call, closed again: a display that goes away later cannot take
// the program down through Xlib's I/O error exit.
class Connection {
 public:
  explicit Connection(std::string* reason) {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
      if (reason) *reason = "no X11 display (DISPLAY is not set; screen capture needs X11, not Wayland alone)";
      return;
    }
    display_ = XOpenDisplay(name);
    if (!display_) {
      if (reason) *reason = std::string("the X11 display \"") + name + "\" cannot be opened";
      return;
    }
    oldHandler_ = XSetErrorHandler(IgnoreXError);
  }
  ~Connection() {
    if (display_) {
      // Waits until the server has dealt with the requests sent, so that a late error still
      // reaches IgnoreXError and not the handler restored next.
      XSync(display_, False);
      XSetErrorHandler(oldHandler_);
      XCloseDisplay(display_);
    }
  }
  Display* get() const { return display_; }

 private:
  Display* display_ = nullptr;
  int (*oldHandler_)(Display*, XErrorEvent*) = nullptr;
};

// The position of the mask's lowest set bit: 0xFF00 gives 8. A zero mask gives 0; without that
// test the loop would never end.
int MaskShift(unsigned long mask) {
  int s = 0;
  while (mask && !(mask & 1)) mask >>= 1, ++s;
  return s;
}

bool ReadArea(Display* d, Window root, int x, int y, int w, int h, ScreenPicture& out) {
  XWindowAttributes ra;
  if (!XGetWindowAttributes(d, root, &ra)) return false;
  // Clip to the screen.
  int x2 = x + w, y2 = y + h;
  // The right and bottom edges are already fixed, so moving the left edge in narrows the area: x =
  // -10 with w = 100 gives x2 = 90, then x = 0 and w = 90.
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  if (x2 > ra.width) x2 = ra.width;
  if (y2 > ra.height) y2 = ra.height;
  // An area wholly off the screen ends here; XGetImage would answer a rectangle outside the root
  // with a BadMatch error.
  if (x2 <= x || y2 <= y) return false;
  w = x2 - x, h = y2 - y;
  XImage* img = XGetImage(d, root, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (!img) return false;
  out.width = w;
  out.height = h;
  // Rounds the row's bytes up to a multiple of 4: w = 5 gives 15 + 3 = 18, cut down to 16.
  out.stride = (static_cast<size_t>(w) * 3 + 3) & ~static_cast<size_t>(3);
  out.bgr.assign(out.stride * static_cast<size_t>(h), 0);
  const int rs = MaskShift(img->red_mask), gs = MaskShift(img->green_mask), bs = MaskShift(img->blue_mask);
  // A 32-bit pixel with this byte order and these masks lies in memory as blue, green, red and one
  // unused byte, so three bytes are copied as they are. Other layouts take the slower XGetPixel
  // path.
  const bool fast = img->bits_per_pixel == 32 && img->byte_order == LSBFirst && img->red_mask == 0xFF0000 &&
                    img->green_mask == 0xFF00 && img->blue_mask == 0xFF;
  for (int row = 0; row < h; ++row) {
    uint8_t* dst = out.bgr.data() + static_cast<size_t>(row) * out.stride;
    if (fast) {
      const uint8_t* src = reinterpret_cast<const uint8_t*>(img->data) + static_cast<size_t>(row) * img->bytes_per_line;
      for (int col = 0; col < w; ++col) {
        dst[col * 3] = src[col * 4];
        dst[col * 3 + 1] = src[col * 4 + 1];
        dst[col * 3 + 2] = src[col * 4 + 2];
      }
    } else {
      for (int col = 0; col < w; ++col) {
        unsigned long p = XGetPixel(img, col, row);
        dst[col * 3] = static_cast<uint8_t>((p & img->blue_mask) >> bs);
        dst[col * 3 + 1] = static_cast<uint8_t>((p & img->green_mask) >> gs);
        dst[col * 3 + 2] = static_cast<uint8_t>((p & img->red_mask) >> rs);
      }
    }
  }
  XDestroyImage(img);
  return true;
}

std::string WindowTitle(Display* d, Window w) {
  Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string title;
  // The length 1024 counts 32-bit units, so up to 4096 bytes are read. Type and format are checked
  // because a missing property, or one of another type, also returns Success.
  if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
      data && type == utf8 && format == 8) {
    title.assign(reinterpret_cast<char*>(data), count);
  }
  if (data) XFree(data);
  if (title.empty()) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) title = name;
    if (name) XFree(name);
  }
  if (title.size() > 1023) title.resize(1023);
  return title;
}

Window ActiveWindow(Display* d, Window root) {
  Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", True);
  Window result = 0;
  if (active != None) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // Xlib hands format-32 items back as an array of long, 8 bytes each on 64-bit Linux, hence the
    // cast to unsigned long and not to uint32_t.
    if (XGetWindowProperty(d, root, active, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        data && count == 1 && format == 32)
      result = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
  }
  if (!result) {  // no window manager: the input focus
    Window focus;
    int revert;
    XGetInputFocus(d, &focus, &revert);
    if (focus != None && focus != PointerRoot) result = focus;
  }
  if (result == root) return 0;
  // Up to the top-level window (the child of the root).
  Window w = result;
  // Climbs until the parent is the root. Under a window manager that wraps windows in frames this
  // ends on the frame, which may have no title of its own; GetForegroundWindowTitle then looks in
  // its children.
  while (w) {
    Window r, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &r, &parent, &children, &n)) return 0;
    if (children) XFree(children);
    if (parent == root || parent == 0) break;
    w = parent;
  }
  return w;
}

// The top-level window titled `title`: the window manager's client list, else the
// root's children and their direct children (frames).
Window FindWindowByTitle(Display* d, Window root, const std::string& title) {
  Window r, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, root, &r, &parent, &children, &n)) return 0;
  Window found = 0;
  // XQueryTree gives children bottom first, and each is tested before its own direct children, so
  // among equal titles the lowest in the stack is found. Deeper windows are not searched.
  for (unsigned i = 0; i < n && !found; ++i) {
    if (WindowTitle(d, children[i]) == title) {
      found = children[i];
      break;
    }
    Window r2, p2, *inner = nullptr;
    unsigned m = 0;
    if (XQueryTree(d, children[i], &r2, &p2, &inner, &m)) {
      for (unsigned j = 0; j < m; ++j)
        if (WindowTitle(d, inner[j]) == title) {
          found = inner[j];
          break;
        }
      if (inner) XFree(inner);
    }
  }
  if (children) XFree(children);
  return found;
}

// The window manager's client list, bottom first; false when there is none.
bool ClientList(Display* d, Window root, std::vector<Window>& out) {
  Atom list = XInternAtom(d, "_NET_CLIENT_LIST_STACKING", True);
  if (list == None) list = XInternAtom(d, "_NET_CLIENT_LIST", True);
  if (list == None) return false;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  bool ok = false;
  if (XGetWindowProperty(d, root, list, 0, 4096, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
          Success &&
      data && format == 32) {
    const auto* ids = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long i = 0; i < count; ++i) out.push_back(static_cast<Window>(ids[i]));
    // Set whatever the count is: a list that is present but empty is still an answer, and
    // ListWindowTitles then does not walk the tree.
    ok = true;
  }
  if (data) XFree(data);
  return ok;
}

}  // namespace

ScreenCaptureResult ListWindowTitles(std::vector<std::string>& titles, std::string* reason) {
  titles.clear();
  std::lock_guard<std::mutex> lock(g_captureMutex);
  Connection c(reason);
  if (!c.get()) return ScreenCaptureResult::kNoDisplay;
  Display* d = c.get();
  Window root = DefaultRootWindow(d);
  std::vector<Window> windows;
  if (!ClientList(d, root, windows)) {
    // No window manager list: the root's children (bottom first) and their direct children.
    Window r, parent, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, root, &r, &parent, &children, &n)) {
      for (unsigned i = 0; i < n; ++i) {
        windows.push_back(children[i]);
        Window r2, p2, *inner = nullptr;
        unsigned m = 0;
        if (XQueryTree(d, children[i], &r2, &p2, &inner, &m)) {
          // Added after its parent, so the reversed pass below names an inner window before the
          // frame around it.
          for (unsigned j = 0; j < m; ++j) windows.push_back(inner[j]);
          if (inner) XFree(inner);
        }
      }
      if (children) XFree(children);
    }
  }
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {  // topmost first, as Z order lists them
    std::string title = WindowTitle(d, *it);
    if (title.empty()) continue;
    titles.push_back(std::move(title));
  }
  return ScreenCaptureResult::kOk;
}

bool WindowTitleExists(const std::string& title) {
  // An untitled window reads back as an empty string, so an empty title would match the first one
  // met.
  if (title.empty()) return false;
  std::lock_guard<std::mutex> lock(g_captureMutex);
  Connection c(nullptr);
  if (!c.get()) return false;
  return FindWindowByTitle(c.get(), DefaultRootWindow(c.get()), title) != 0;
}

ScreenCaptureResult CaptureScreen(ScreenPicture& out, std::string* reason) {
  std::lock_guard<std::mutex> lock(g_captureMutex);
  Connection c(reason);
  if (!c.get()) return ScreenCaptureResult::kNoDisplay;
  Window root = DefaultRootWindow(c.get());
  XWindowAttributes ra;
  if (!XGetWindowAttributes(c.get(), root, &ra) || !ReadArea(c.get(), root, 0, 0, ra.width, ra.height, out)) {
    if (reason) *reason = "the screen cannot be read";
    return ScreenCaptureResult::kFailed;
  }
  return ScreenCaptureResult::kOk;
}

// `title` is used only when `active` is false. The window must be viewable, as its pixels are
// taken from the screen.
ScreenCaptureResult CaptureWindow(const std::string& title, bool active, ScreenPicture& out, std::string* reason) {
  std::lock_guard<std::mutex> lock(g_captureMutex);
  Connection c(reason);
  if (!c.get()) return ScreenCaptureResult::kNoDisplay;
  Display* d = c.get();
  Window root = DefaultRootWindow(d);
  Window w = active ? ActiveWindow(d, root) : FindWindowByTitle(d, root, title);
  XWindowAttributes wa;
  if (!w || !XGetWindowAttributes(d, w, &wa) || wa.map_state != IsViewable) {
    if (reason) *reason = "the window does not exist or is not visible";
    return ScreenCaptureResult::kNoWindow;
  }
  int x = 0, y = 0;
  Window child;
  // The position in `wa` is relative to the parent, which may be a frame, so the window's own
  // corner (0, 0) is translated to root coordinates instead.
  XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child);
  // Read from the root, as a composited window's own pixels may not be kept.
  if (!ReadArea(d, root, x, y, wa.width, wa.height, out)) {
    if (reason) *reason = "the window's area cannot be read";
    return ScreenCaptureResult::kFailed;
  }
  return ScreenCaptureResult::kOk;
}

ScreenCaptureResult GetForegroundWindowTitle(std::string& title, std::string* reason) {
  title.clear();
  std::lock_guard<std::mutex> lock(g_captureMutex);
  Connection c(reason);
  if (!c.get()) return ScreenCaptureResult::kNoDisplay;
  Window w = ActiveWindow(c.get(), DefaultRootWindow(c.get()));
  if (!w) return ScreenCaptureResult::kNoWindow;
  title = WindowTitle(c.get(), w);
  if (title.empty()) {  // a frame without a title: its first titled child
    Window r, p, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(c.get(), w, &r, &p, &children, &n)) {
      for (unsigned i = 0; i < n && title.empty(); ++i) title = WindowTitle(c.get(), children[i]);
      if (children) XFree(children);
    }
  }
  // A window with no title, on itself or its direct children, still gives kOk with `title` empty;
  // kNoWindow means that no active window was found.
  return ScreenCaptureResult::kOk;
}

}  // namespace platform
