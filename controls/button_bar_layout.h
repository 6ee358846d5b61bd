#pragma once
// Where the button bar's buttons go: cells, the two runs along the bar, the slanted
// button shapes, the separators and the end area. Plain arithmetic on rectangles, shared
// by painting and hit testing so both agree; no window needed.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/gdi_types.h"

namespace buttonbar {

// A slanted button outline: four corners in drawing order (see ShapeOf).
struct Shape {
  POINT p[4];
  bool horizontal = true;
};

struct LayoutItem {
  bool hasIcon = false;   // false: a separator
  bool farEnd = false;    // packed from the far end (flag 0x10)
  int labelWidth = 0;     // measured label width; 0 for no label
};

struct ItemPlace {
  bool visible = false;  // fits between the runs: drawn and clickable
  RECT rect{};           // the drawn cell (item rectangle)
  RECT hitRect{};        // the hit cell (one pixel taller at each side in horizontal bars)
  // Separators: the x (horizontal) or y (vertical) where the first line starts.
  int separatorAt = 0;
};

struct Layout {
  bool horizontal = true;
  int cellWidth = 40, cellHeight = 24;  // the drawn cell
  int hitCellHeight = 0;                // horizontal bars: icon height + 6
  int crossStart = 0, crossEnd = 0;     // the drawn cells across the bar
  int startRun = 0, endRun = 0;         // the runs after every item
  std::vector<ItemPlace> items;
  bool hasEndArea = false;              // room of at least the minimum end-area length
  Shape endArea{};
  RECT endTextRect{};                   // valid when wider than 20 pixels
  bool hasEndText = false;
};

struct LayoutParams {
  RECT bar{};
  int slant = 8;
  int iconWidth = 0, iconHeight = 0;  // of the first item with an icon; 0 when none
  bool endArea = true;                // the end-area flag (horizontal bars draw it)
  int minEndArea = 20;                // 0 or less means 20
};

Layout ComputeLayout(const LayoutParams& params, const std::vector<LayoutItem>& items);

// The parallelogram of a cell: horizontal (left, bottom), (left + slant, top), (right, top),
// (right - slant, bottom); vertical (left, bottom - slant), (left, top), (right, top + slant),
// (right, bottom).
Shape ShapeOf(const RECT& cell, int slant, bool horizontal);

// Whether the shape (as a filled region) contains the point.
bool ShapeContains(const Shape& shape, int x, int y);
// The pixels of the filled shape in one row (horizontal) or column (vertical): [from, to).
// False when the line crosses no pixel of it.
bool ShapeSpan(const Shape& shape, int line, int* from, int* to);

}  // namespace buttonbar
