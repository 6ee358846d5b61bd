#pragma once
// The editor's docked windows as the application sees them: the element panel in the
// "Properties" docking bar and the image list strip in the "Image List" docking bar. The
// overlay editor makes them through the main window's hooks. Interface thread only.
#include <cstdint>

struct OVERLAYELEMENT;

class IElementPanel {
 public:
  virtual ~IElementPanel() = default;
  // Relists the current image's elements and rebuilds the grid for `element` (may be null).
  virtual void SetElement(OVERLAYELEMENT* element) = 0;
  // Relists the current image's elements and re-formats the grid's values; its rows stay.
  virtual void RefreshValues() = 0;
};

class IImageListStrip {
 public:
  virtual ~IImageListStrip() = default;
  // The first timer tick after this time (interface clock, ms) rebuilds the thumbnails.
  virtual void SetRebuildDeadline(int64_t deadlineMs) = 0;
  // Rebuilds and repaints now (the image list changed).
  virtual void Redraw() = 0;
};
