// Image file and watermark elements: a picture file prepared once into the element's
// cached canvas and drawn from there.
#include <strings.h>

#include "capture/element_types.h"
#include "capture/overlay_element.h"
#include "foundation/event_log.h"
#include "imaging/gdi_functions.h"
#include "imaging/image_fx.h"
#include "imaging/image_wrapper.h"
#include "imaging/offscreen_canvas.h"
#include "platform/file_version.h"
#include "platform/files.h"

namespace {

bool SameText(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// The size the prepared picture has: natural, or Rect fitted to the picture's aspect.
RECT PictureRect(const OVERLAYELEMENT& e) {
  if (e.F1 & kF1AnalogClock) return RECT{0, 0, e.PictureWidth, e.PictureHeight};  // natural size
  RECT r = e.Rect;
  if (e.F1 & kF1KeepAspect) FitRectToAspect(&r, e.PictureWidth, e.PictureHeight);
  return RECT{0, 0, r.right - r.left, r.bottom - r.top};
}

CanvasDrawOptions KeyOptions(const OVERLAYELEMENT& e) {
  CanvasDrawOptions o;
  o.transparent = (e.F1 & kF1Transparent) != 0;
  o.keyColor = e.TransparentColor;
  o.upperTolerance = e.ChromaPositive;
  o.lowerTolerance = e.ChromaNegative;
  o.softEdges = (e.F1 & kF1HardEdges) == 0;
  return o;
}

platform::FileVersion PictureVersion(const OVERLAYELEMENT& e) {
  return platform::FileVersionOf(platform::NativePath(e.Data));
}

bool NeedsRemake(const OVERLAYELEMENT& e, const ElementDrawCall& call) {
  if (call.refresh && (!call.changedFilesOnly || e.pictureGeneration != call.generation ||
                       !(e.pictureVersion == PictureVersion(e))))
    return true;
  if ((e.F1 ^ e.F1AtLastLoad) & (0x60000 | kF1Frame3D | kF1FrameSunken)) return true;
  if (!e.cached || !e.cached->IsCreated()) return true;
  if (!SameText(e.Data, e.PrevData)) return true;
  // Compared with the size the picture is prepared at (not Rect), so a fitted or
  // natural-size picture is not decoded again at every composition.
  const RECT want = PictureRect(e);
  return e.cached->Width() != want.right || e.cached->Height() != want.bottom;
}

void RemakePicture(const ElementDrawCall& call) {
  OVERLAYELEMENT& e = *call.element;
  e.F1AtLastLoad = e.F1;
  // Taken before the read: a file that changes meanwhile is read again next time.
  e.pictureVersion = PictureVersion(e);
  e.pictureGeneration = call.generation;
  e.cached.reset();
  e.keyMap.reset();
  CImageWrapper picture;
  if (e.Data.empty() || !picture.Load(e.Data.c_str())) return;
  e.PictureWidth = picture.GetWidth();
  e.PictureHeight = picture.GetHeight();
  const RECT r = PictureRect(e);
  if (r.right <= 0 || r.bottom <= 0) return;
  if (r.right != picture.GetWidth() || r.bottom != picture.GetHeight()) picture.Resample(r.right, r.bottom, 0);
  if (e.effects) e.effects->Apply(&picture);
  auto cache = std::make_unique<COffscreenCanvas>();
  RECT at{0, 0, r.right, r.bottom};
  if (!cache->Create(call.dc, &at) || !picture.Draw(cache.get(), &at, 1)) {
    LogMessage("Image", picture.GetLastError(), nullptr, kLogError);
    return;
  }
  DrawElementFrame3D(cache.get(), at, e.F1);
  e.PrevData = e.Data;
  e.cached = std::move(cache);
}

}  // namespace

bool DrawElementPicture(const ElementDrawCall& call, const COffscreenCanvas& source, const RECT& target,
                        int stretch, SoftKeyMap* keyMap) {
  const OVERLAYELEMENT& e = *call.element;
  CanvasDrawOptions options = KeyOptions(e);
  options.keyMap = keyMap;
  return source.DrawWith(call.dc, &target, stretch, options, static_cast<int>(e.Translucency));
}

void DrawPictureFileElement(const ElementDrawCall& call) {
  OVERLAYELEMENT& e = *call.element;
  if (NeedsRemake(e, call)) RemakePicture(call);
  if (e.F1 & kF1FillBackground) FillSolid(call.dc, &e.Rect, e.BackgroundColor);
  if (!e.cached || !e.cached->IsCreated()) {
    if (call.placeholder) DrawElementPlaceholder(call.dc, e.Rect);
    return;
  }
  // Centred in Rect at its own size.
  RECT at{0, 0, e.cached->Width(), e.cached->Height()};
  CenterRect(&at, &e.Rect, true, true);
  if (!e.keyMap) e.keyMap = std::make_unique<SoftKeyMap>();
  DrawElementPicture(call, *e.cached, at, 0, e.keyMap.get());
}
