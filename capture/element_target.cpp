/*
 * Chooses the canvas an element draws into when it is constructed, and fills the background there
 * if the element asks for it. Callers draw through Canvas() and Rect(), then call Finish(),
 * without which a translucent element never reaches the composed canvas.
 */
#include "capture/element_target.h"

#include "imaging/gdi_functions.h"

CElementTarget::CElementTarget(COffscreenCanvas* dc, const OVERLAYELEMENT& e)
    : dc_(dc), visible_(IntersectRects(e.Rect, dc->GetRect())), rect_(e.Rect),
      translucency_(static_cast<int>(e.Translucency)) {
  if (translucency_ > 0 && !visible_.IsEmpty()) {
    RECT area{0, 0, visible_.Width(), visible_.Height()};
    if (tempCanvas_.Create(dc, &area)) {
      tempCanvas_.CopyFrom(dc, &visible_, 0);
      // From here Canvas() returns the copy, so the background fill below lands in it and is
      // blended with the rest.
      temp_ = true;
      // Rect in the copy's coordinates; it may reach past the copy's edges.
      rect_ = RECT{e.Rect.left - visible_.left, e.Rect.top - visible_.top, e.Rect.right - visible_.left,
                   e.Rect.bottom - visible_.top};
    }
  }
  if (e.F1 & kF1FillBackground) FillSolid(Canvas(), &rect_, e.BackgroundColor);
}

void CElementTarget::Finish() {
  if (!temp_) return;
  // With either option on, some pixels of the copy could be keyed out instead of blended.
  tempCanvas_.transparent = false;
  tempCanvas_.softEdges = false;
  tempCanvas_.DrawTranslucent(dc_, &visible_, translucency_);
  temp_ = false;
}
