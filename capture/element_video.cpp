// Live-video elements, and the drawing that screen-capture elements share with them.
#include "capture/composer_driver_frames.h"
#include "capture/element_types.h"
#include "capture/overlay_element.h"
#include "capture/overlay_services.h"
#include "imaging/gdi_functions.h"
#include "imaging/offscreen_canvas.h"

void DrawVideoSource(const ElementDrawCall& call, const COffscreenCanvas& source) {
  const OVERLAYELEMENT& e = *call.element;
  RECT r = e.Rect;
  if (e.F1 & kF1KeepAspect) FitRectToAspect(&r, source.Width(), source.Height());
  if (!(e.F1 & kF1Transparent) && e.Translucency == 0) {
    const bool drawn = source.DrawWith(call.dc, &r, 1, CanvasDrawOptions{});
    DrawElementFrame3D(call.dc, r, e.F1);
    if (call.covered) *call.covered = drawn && r == e.Rect;
    return;
  }
  // The source is shared with other threads: keyed drawing reads it and never
  // changes it; a copy of R's size carries the frame when one is wanted.
  if (r.Width() != source.Width() || r.Height() != source.Height() || (e.F1 & kF1Frame3D)) {
    COffscreenCanvas copy;
    RECT at{0, 0, r.Width(), r.Height()};
    if (!copy.Create(&source, &at)) return;
    source.DrawWith(&copy, &at, 1, CanvasDrawOptions{});
    DrawElementFrame3D(&copy, at, e.F1);
    DrawElementPicture(call, copy, r, 0);
  } else {
    DrawElementPicture(call, source, r, 1);
  }
}

void DrawVideoElement(const ElementDrawCall& call) {
  bool drawn = WithDriverPicture(GetOverlayServices().drivers, call.element->Driver, false,
                                 [&](const COffscreenCanvas* source) {
                                   if (source && source->IsCreated()) DrawVideoSource(call, *source);
                                 });
  if (!drawn && call.placeholder) DrawElementPlaceholder(call.dc, call.element->Rect);
}
