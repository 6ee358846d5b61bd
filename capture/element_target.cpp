#include "capture/element_target.h"

#include "imaging/gdi_functions.h"

CElementTarget::CElementTarget(COffscreenCanvas* dc, const OVERLAYELEMENT& e)
    : dc_(dc), elementRect_(e.Rect), rect_(e.Rect), translucency_(static_cast<int>(e.Translucency)) {
  if (translucency_ > 0 && !e.Rect.IsEmpty()) {
    RECT area{0, 0, e.Rect.Width(), e.Rect.Height()};
    if (tempCanvas_.Create(dc, &area)) {
      tempCanvas_.CopyFrom(dc, &e.Rect, 0);
      temp_ = true;
      rect_ = area;
    }
  }
  if (e.F1 & kF1FillBackground) FillSolid(Canvas(), &rect_, e.BackgroundColor);
}

void CElementTarget::Finish() {
  if (!temp_) return;
  tempCanvas_.transparent = false;
  tempCanvas_.softEdges = false;
  tempCanvas_.DrawTranslucent(dc_, &elementRect_, translucency_);
  temp_ = false;
}
