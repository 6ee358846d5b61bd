#pragma once
// Where a text, clock or calendar element draws. Opaque elements draw straight into
// the composed canvas at Rect. A translucent one draws into a copy of the area under
// Rect and blends that copy back: pixels the element left alone blend with themselves
// and stay exactly as they were, so a black or anti-aliased drawing keeps its colour
// and no key colour is needed. The copy covers only the part of Rect inside the
// composed canvas, so a huge Rect from a file costs no more than the frame.
#include "capture/overlay_element.h"
#include "imaging/offscreen_canvas.h"

class CElementTarget {
 public:
  CElementTarget(COffscreenCanvas* dc, const OVERLAYELEMENT& element);
  // The canvas to draw into and the element's rect in its coordinates.
  COffscreenCanvas* Canvas() { return temp_ ? &tempCanvas_ : dc_; }
  const RECT& Rect() const { return rect_; }
  // Blends a translucent element back; nothing to do for an opaque one.
  void Finish();

 private:
  COffscreenCanvas* dc_;
  RECT visible_;  // the part of Rect inside the composed canvas
  RECT rect_;
  int translucency_;
  bool temp_ = false;
  COffscreenCanvas tempCanvas_;
};
