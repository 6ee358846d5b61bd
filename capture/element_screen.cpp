// Screen-capture elements: the desktop, the active window or a window by title,
// captured through X11 into the element's cached canvas.
#include <strings.h>

#include <atomic>
#include <cstring>

#include "capture/element_types.h"
#include "capture/overlay_element.h"
#include "capture/overlay_services.h"
#include "foundation/config_file.h"
#include "foundation/event_log.h"
#include "imaging/offscreen_canvas.h"
#include "platform/x11_capture.h"

namespace {

// Set by the first capture that finds no display, so elements that are drawn again and again log
// it once per run. The exchange lets one thread win when several fail together.
std::atomic<bool> g_reportedNoDisplay{false};

// Gives the size the desktop picture is scaled to. 320 x 240 stands when there are no main
// settings or their lock is not gained.
void ScreenshotSize(uint32_t& w, uint32_t& h) {
  w = 320, h = 240;
  CConfigFile* settings = GetOverlayServices().mainSettings;
  if (!settings) return;
  CMutexGuard guard(settings->Mutex());
  if (!guard) return;
  settings->GetGroupDword("Settings", "SShotWidth", &w);
  settings->GetGroupDword("Settings", "SShotHeight", &h);
}

// Copies row by row because the rows of pic lie stride bytes apart, while a canvas row is found
// through Row(y). Each pixel takes 3 bytes.
bool ToCanvas(const platform::ScreenPicture& pic, COffscreenCanvas& out) {
  RECT r{0, 0, pic.width, pic.height};
  if (!out.Create(nullptr, &r)) return false;
  for (int y = 0; y < pic.height; ++y)
    std::memcpy(out.Row(y), pic.bgr.data() + static_cast<size_t>(y) * pic.stride, static_cast<size_t>(pic.width) * 3);
  return true;
}

void Capture(OVERLAYELEMENT& e) {
  uint32_t w, h;
  ScreenshotSize(w, h);
  // The size is checked for window captures too, although only the desktop is scaled to it.
  // Dropping the cached canvas makes the caller show the placeholder rather than an old picture.
  if (w == 0 || h == 0 || w > 5000 || h > 5000) {
    e.cached.reset();
    return;
  }
  platform::ScreenPicture pic;
  std::string reason;
  platform::ScreenCaptureResult result;
  const bool desktop = e.Data.empty() || e.Data == "< desktop >";
  if (desktop) result = platform::CaptureScreen(pic, &reason);
  else
    result = platform::CaptureWindow(e.Data, strcasecmp(e.Data.c_str(), "< active window >") == 0, pic, &reason);
  if (result == platform::ScreenCaptureResult::kNoDisplay && !g_reportedNoDisplay.exchange(true))
    LogMessage("Screen Capture", ("Screen capture elements show their outline: " + reason + ".").c_str(), nullptr,
               kLogWarning);
  if (result != platform::ScreenCaptureResult::kOk) {
    e.cached.reset();
    return;
  }
  if (!e.cached) e.cached = std::make_unique<COffscreenCanvas>();
  // The desktop goes through a canvas of its own size and from there into one of w x h; a window
  // keeps its captured size.
  if (desktop) {
    COffscreenCanvas whole;
    RECT size{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
    if (!ToCanvas(pic, whole) || !e.cached->Create(nullptr, &size) || !e.cached->CopyFrom(&whole, &whole.GetRect(), 1))
      e.cached.reset();
  } else if (!ToCanvas(pic, *e.cached)) {
    e.cached.reset();
  }
}

}  // namespace

void DrawScreenCaptureElement(const ElementDrawCall& call) {
  OVERLAYELEMENT& e = *call.element;
  // A failed capture leaves no cached canvas, so the next draw tries again even without refresh.
  if (call.refresh || !e.cached || !e.cached->IsCreated()) Capture(e);
  if (!e.cached || !e.cached->IsCreated()) {
    if (call.placeholder) DrawElementPlaceholder(call.dc, e.Rect);
    return;
  }
  DrawVideoSource(call, *e.cached);
}
