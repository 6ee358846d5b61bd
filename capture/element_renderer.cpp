#include <cstdint>
#include <exception>
#include <functional>

#include "capture/element_types.h"
#include "capture/overlay.h"
#include "capture/overlay_services.h"
#include "imaging/gdi_functions.h"
#include "imaging/offscreen_canvas.h"

namespace {

OverlayServices g_services;

// An element reaching further than this is not drawn: nothing of it could be seen
// that a smaller one would not show, and its lines and fills would take unbounded time.
constexpr int32_t kMaxRenderedCoordinate = 32768;
constexpr int32_t kMaxElementSide = 16384;

bool Hides(const RECT& outer, const RECT& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right && outer.bottom >= inner.bottom;
}

bool Drawable(const RECT& r) {
  auto inRange = [](int32_t v) { return v >= -kMaxRenderedCoordinate && v <= kMaxRenderedCoordinate; };
  return inRange(r.left) && inRange(r.top) && inRange(r.right) && inRange(r.bottom) &&
         r.right - r.left <= kMaxElementSide && r.bottom - r.top <= kMaxElementSide;
}

// Rect follows a change of the frame: each coordinate times the new size over the
// size it was made for, truncated toward zero. It is computed from where the element
// was last placed by hand (or loaded), not from the last rescale's result, so going
// through several sizes truncates once.
void RescaleElement(OVERLAYELEMENT* e, const RECT& frame) {
  if (e->Scale == frame) return;
  // An element without the size it was made for is taken as made for this frame, so that it
  // follows the next change of size.
  if (e->Scale.right <= e->Scale.left || e->Scale.bottom <= e->Scale.top) {
    e->Scale = frame;
    e->rescaled = false;
    return;
  }
  if (!e->rescaled || e->Rect != e->rescaledRect || e->Scale != e->rescaledScale) {
    e->rescaleFrom = e->Rect;
    e->rescaleFromScale = e->Scale;
  }
  const RECT& from = e->rescaleFrom;
  const RECT& scale = e->rescaleFromScale;
  const int64_t sw = static_cast<int64_t>(scale.right) - scale.left;
  const int64_t sh = static_cast<int64_t>(scale.bottom) - scale.top;
  const int64_t fw = static_cast<int64_t>(frame.right) - frame.left, fh = static_cast<int64_t>(frame.bottom) - frame.top;
  auto scaled = [](int64_t size, int32_t v, int64_t old) {
    const int64_t r = size * v / old;  // truncated toward zero
    constexpr int64_t kLimit = 1 << 28;
    return static_cast<int32_t>(r < -kLimit ? -kLimit : r > kLimit ? kLimit : r);
  };
  RECT r = e->Rect;
  if (sw != 0) {
    r.left = scaled(fw, from.left, sw);
    r.right = scaled(fw, from.right, sw);
  }
  if (sh != 0) {
    r.top = scaled(fh, from.top, sh);
    r.bottom = scaled(fh, from.bottom, sh);
  }
  e->Rect = r;
  e->Scale = frame;
  e->rescaledRect = r;
  e->rescaledScale = frame;
  e->rescaled = true;
}

}  // namespace

void SetOverlayServices(const OverlayServices& services) { g_services = services; }
const OverlayServices& GetOverlayServices() { return g_services; }

void DrawElementPlaceholder(COffscreenCanvas* dc, const RECT& rect) { DrawDottedRect(dc, &rect, 0x0000FF, 0x000000); }

void DrawElementFrame3D(COffscreenCanvas* dc, const RECT& rect, uint32_t f1) {
  if (f1 & kF1Frame3D) DrawFrame3D(dc, &rect, 2, 0xC8C8C8, 0x282828, (f1 & kF1FrameSunken) != 0);
}

void DrawRectangleElement(const ElementDrawCall& call) {
  FillSolid(call.dc, &call.element->Rect, call.element->BackgroundColor);
  if (call.covered) *call.covered = true;
}

int COverlay::Draw(COffscreenCanvas* dc, const RECT* frame, bool placeholder, bool refresh,
                   const std::function<void()>& fillUnder, bool changedFilesOnly, uint64_t generation) {
  if (!dc || !frame) return 1;
  frame_ = *frame;
  bool filled = !fillUnder;
  auto fill = [&] {
    if (!filled) fillUnder();
    filled = true;
  };
  for (OVERLAYELEMENT* e = first_; e; e = e->next) {
    // One failing element leaves the others drawn.
    try {
      ClampElementRect(e->Rect);  // edits may have put anything there
      RescaleElement(e, *frame);
      if (!Drawable(e->Rect)) continue;
      const ElementTypeInfo* type = FindElementType(e->Type);
      if (!type || !type->draw) continue;
      if (!filled && e == first_ && type->mayCover && Hides(e->Rect, *frame)) {
        // A first element that hides the whole frame (a live video over all of it) leaves
        // nothing of what lies under it to be seen: the fill is only made when it did not.
        bool covered = false;
        type->draw(ElementDrawCall{e, dc, *frame, placeholder, refresh, &covered, changedFilesOnly, generation});
        if (covered) {
          filled = true;
          continue;
        }
      }
      fill();
      type->draw(ElementDrawCall{e, dc, *frame, placeholder, refresh, nullptr, changedFilesOnly, generation});
    } catch (const std::exception&) {
    }
  }
  fill();
  return 1;
}

bool AutoSizeElement(OVERLAYELEMENT* e) {
  if (!e) return false;
  bool grew = false;
  const bool small = e->Rect.right - e->Rect.left < 15 || e->Rect.bottom - e->Rect.top < 15;
  if (e->Rect.right - e->Rect.left < 15) e->Rect.right = e->Rect.left + 15, grew = true;
  if (e->Rect.bottom - e->Rect.top < 15) e->Rect.bottom = e->Rect.top + 15, grew = true;
  if (e->F1 & kF1FixedSize) return grew;
  if (e->Type == kElementVideo && small) {
    e->Rect.right = e->Rect.left + 32;
    e->Rect.bottom = e->Rect.top + 24;
    return true;
  }
  const ElementTypeInfo* type = FindElementType(e->Type);
  if (!type || !type->textKind || e->Data.empty()) return grew;
  int w = 0, h = 0;
  if (!MeasureElementText(*e, w, h)) return grew;
  const int width = e->Rect.right - e->Rect.left, height = e->Rect.bottom - e->Rect.top;
  if (width < w + 16) {
    const int d = w + 16 - width;
    e->Rect.left -= d / 2;
    e->Rect.right += d - d / 2;
    grew = true;
  }
  if (height < h + 4) {
    const int d = h + 4 - height;
    e->Rect.top -= d / 2;
    e->Rect.bottom += d - d / 2;
    grew = true;
  }
  return grew;
}
