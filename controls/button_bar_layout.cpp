/*
 * Turns item sizes and a bar rectangle into button cells, hit cells and slanted outlines.
 * ComputeLayout packs items from both ends of the bar towards the middle, and the room left
 * between the two runs can become the end area. ShapeOf builds an outline from a cell, and
 * ShapeContains asks ShapeSpan for the pixels of one line, so a hit test follows the same edges as
 * a span fill. Nothing is kept between calls.
 */
#include "controls/button_bar_layout.h"

namespace buttonbar {
namespace {

constexpr int kRunInset = 4;
constexpr int kSeparatorAdvance = 4;

}  // namespace

Shape ShapeOf(const RECT& c, int slant, bool horizontal) {
  Shape s;
  s.horizontal = horizontal;
  // With slant 8, a horizontal cell from (0, 0) to (36, 20) gives (0, 20), (8, 0), (36, 0), (28,
  // 20).
  if (horizontal) {
    s.p[0] = {c.left, c.bottom};
    s.p[1] = {c.left + slant, c.top};
    s.p[2] = {c.right, c.top};
    s.p[3] = {c.right - slant, c.bottom};
  } else {
    s.p[0] = {c.left, c.bottom - slant};
    s.p[1] = {c.left, c.top};
    s.p[2] = {c.right, c.top + slant};
    s.p[3] = {c.right, c.bottom};
  }
  return s;
}

// A horizontal shape is a run of rows whose left end moves from p0.x at the bottom to
// p1.x at the top, the right end from p3.x to p2.x; a vertical one the same by columns.
// Each row takes the pixels whose centres lie inside, as a filled region does.
bool ShapeSpan(const Shape& s, int line, int* from, int* to) {
  if (s.horizontal) {
    const int top = s.p[1].y, bottom = s.p[0].y, h = bottom - top;
    // The bottom row is excluded, and an empty height must leave here because h is a divisor
    // below.
    if (h <= 0 || line < top || line >= bottom) return false;
    // Distance of the row's centre above the bottom edge, in half pixels.
    const int up2 = 2 * (bottom - line) - 1;
    // Adding h before dividing by 2 * h rounds to the nearest pixel. For slant 8 and height 20,
    // the bottom row has up2 = 1 and moves (8 + 20) / 40 = 0, the top row has up2 = 39 and moves
    // (312 + 20) / 40 = 8.
    const int l = s.p[0].x + ((s.p[1].x - s.p[0].x) * up2 + h) / (2 * h);
    const int r = s.p[3].x + ((s.p[2].x - s.p[3].x) * up2 + h) / (2 * h);
    if (r <= l) return false;
    *from = l;
    *to = r;
    return true;
  }
  const int left = s.p[1].x, right = s.p[2].x, w = right - left;
  if (w <= 0 || line < left || line >= right) return false;
  const int across2 = 2 * (line - left) + 1;
  const int t = s.p[1].y + ((s.p[2].y - s.p[1].y) * across2 + w) / (2 * w);
  const int b = s.p[0].y + ((s.p[3].y - s.p[0].y) * across2 + w) / (2 * w);
  if (b <= t) return false;
  *from = t;
  *to = b;
  return true;
}

bool ShapeContains(const Shape& s, int x, int y) {
  int from = 0, to = 0;
  if (s.horizontal) return ShapeSpan(s, y, &from, &to) && x >= from && x < to;
  return ShapeSpan(s, x, &from, &to) && y >= from && y < to;
}

Layout ComputeLayout(const LayoutParams& p, const std::vector<LayoutItem>& items) {
  Layout out;
  const RECT& bar = p.bar;
  // A square bar counts as horizontal.
  out.horizontal = !(bar.Height() > bar.Width());
  const int slant = p.slant;
  if (p.iconWidth > 0 || p.iconHeight > 0) {
    if (out.horizontal) {
      // A 16 by 16 icon with slant 8 gives a cell of 36 by 20. Without any icon size the defaults
      // of Layout stay.
      out.cellWidth = p.iconWidth + 2 * slant + 4;
      out.cellHeight = p.iconHeight + 4;
    } else {
      out.cellWidth = p.iconWidth + 6;
      out.cellHeight = p.iconHeight + 2 * slant + 4;
    }
  }
  // Across the bar the cells are centred; the hit cells of a horizontal bar are taller.
  const int thickness = out.horizontal ? bar.Height() : bar.Width();
  const int cellThickness = out.horizontal ? out.cellHeight : out.cellWidth;
  const int crossOrigin = out.horizontal ? bar.top : bar.left;
  // Never negative: in a bar thinner than the cell, the cell starts at the bar's edge and runs
  // past the other side.
  const int inset = thickness > cellThickness ? (thickness - cellThickness) >> 1 : 0;
  out.crossStart = crossOrigin + inset;
  out.crossEnd = out.crossStart + cellThickness;
  int hitStart = out.crossStart, hitEnd = out.crossEnd;
  if (out.horizontal) {
    out.hitCellHeight = (p.iconHeight > 0 ? p.iconHeight : out.cellHeight - 4) + 6;
    // For an icon height of 16 in a bar 30 high, the drawn cell covers 5 to 25 and the hit cell 4
    // to 26.
    const int hitInset = thickness > out.hitCellHeight ? (thickness - out.hitCellHeight) >> 1 : 0;
    hitStart = crossOrigin + hitInset;
    hitEnd = hitStart + out.hitCellHeight;
  }

  int start = (out.horizontal ? bar.left : bar.top) + kRunInset;
  int end = (out.horizontal ? bar.right : bar.bottom) - kRunInset;
  const int cellLength = out.horizontal ? out.cellWidth : out.cellHeight;
  auto cellRect = [&](int from, int to, int a, int b) {
    return out.horizontal ? RECT{from, a, to, b} : RECT{a, from, b, to};
  };

  out.items.resize(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const LayoutItem& it = items[i];
    ItemPlace& place = out.items[i];
    if (!it.hasIcon) {
      place.separatorAt = start;
      // An item that does not fit still gets its place and moves the run on; only the visible flag
      // tells the two cases apart.
      place.visible = start + kSeparatorAdvance < end;
      start += kSeparatorAdvance;
      continue;
    }
    int length = cellLength;
    if (out.horizontal && it.labelWidth > 0) length += it.labelWidth + 6;
    place.visible = start + length < end;
    const int from = it.farEnd ? end - length : start;
    place.rect = cellRect(from, from + length, out.crossStart, out.crossEnd);
    place.hitRect = cellRect(from, from + length, hitStart, hitEnd);
    // Neighbouring cells overlap by slant - 2 pixels, which leaves a 2 pixel gap between the
    // slanted edges. With slant 8 and length 36 the run moves by 30: a cell from 4 to 40 ends at
    // 32 on its bottom edge, and the next one starts at 34.
    if (it.farEnd)
      end -= length - slant + 2;
    else
      start += length - slant + 2;
  }
  out.startRun = start;
  out.endRun = end;

  const int minEnd = p.minEndArea > 0 ? p.minEndArea : 20;
  // The runs may have passed each other when items did not fit; the difference is then negative
  // and there is no end area.
  if (p.endArea && end - start >= minEnd) {
    out.hasEndArea = true;
    const int a = out.crossStart, b = out.crossEnd;
    if (out.horizontal) {
      out.endArea.horizontal = true;
      out.endArea.p[0] = {start + 4, b};
      out.endArea.p[1] = {start + slant + 4, a};
      out.endArea.p[2] = {end - 4, a};
      out.endArea.p[3] = {end - slant - 4, b};
      out.endTextRect = RECT{start + slant + 12, a, end - slant - 6, b};
      // The text width is end - start - 2 * slant - 18. With slant 8, a free length of 100 leaves
      // 66 pixels, while 54 leaves 20, which is not enough.
      out.hasEndText = out.endTextRect.Width() > 20;
    } else {
      out.endArea = ShapeOf(RECT{a, start + 4, b, end - 4}, slant, false);
    }
  }
  return out;
}

}  // namespace buttonbar
