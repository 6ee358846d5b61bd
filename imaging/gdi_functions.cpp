/*
 * Draws fills, gradients, lines, frames, ellipses and grids straight into a canvas's 24-bit
 * pixels, stored blue, green, red, and does colour and rectangle arithmetic. Rectangular shapes
 * end in FillSolid, which clips to the canvas; gradients reach it as a run of solid bands paced by
 * WalkBands. Lines go through DrawPenLine, which writes plain thin ones directly and walks the
 * others pixel by pixel into Put, itself bounds-checked. Drawing calls return false for a canvas
 * that is null or not created, but true when the shape merely falls outside it. The pen saver
 * keeps the canvas's earlier pen so that it can be put back.
 */
#include "imaging/gdi_functions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imaging/offscreen_canvas.h"
#include "imaging/row_copy.h"

using imaging::ClampByte;

bool CPenHandle::Create(int style, int width, COLORREF color) {
  // Widths below 1 become 1, and the colour keeps its low 24 bits.
  pen_ = PEN{style, width < 1 ? 1 : width, color & 0xFFFFFF};
  valid_ = true;
  return true;
}

CDcObjectSaver::~CDcObjectSaver() {
  // Restoring comes first, while an owned canvas has not yet been destroyed.
  RestoreObjects();
  if (owning_ && dc_) dc_->Destroy();
}

// A pen selects, null restores. Restoring with nothing saved returns false and leaves the canvas's
// pen alone.
bool CDcObjectSaver::SelectPen(const PEN* pen) {
  if (!dc_) return false;
  if (pen) {
    // Saved at the first selection only: after selecting A and then B, null brings back the pen
    // from before A, not A.
    if (!saved_) {
      old_ = dc_->pen;
      saved_ = true;
    }
    dc_->pen = *pen;
    return true;
  }
  if (!saved_) return false;
  dc_->pen = old_;
  saved_ = false;
  return true;
}

namespace {

bool Usable(COffscreenCanvas* dc) { return dc && dc->IsCreated(); }

// SetPixel without the call: lines and grids set thousands of pixels per paint.
inline void Put(COffscreenCanvas* dc, int x, int y, COLORREF c) {
  // A negative coordinate turns into a huge unsigned number, so one comparison per axis rejects
  // both sides of the canvas.
  if (static_cast<unsigned>(x) >= static_cast<unsigned>(dc->Width()) ||
      static_cast<unsigned>(y) >= static_cast<unsigned>(dc->Height()))
    return;
  uint8_t* p = dc->Pixel(x, y);
  p[0] = GetBValue(c);
  p[1] = GetGValue(c);
  p[2] = GetRValue(c);
}

// The band colour of the gradient walk: c2 * (g - n) / g + c1 * n / g per channel,
// the two quotients truncated apart and the sum kept to 8 bits.
COLORREF BandColor(COLORREF c1, COLORREF c2, int g, int n) {
  // Here n is the weight of c1 out of g. From 200 to 100 with g = 100, n = 100 gives 200, n = 50
  // gives 50 + 100 = 150, and n = 2 gives 98 + 4 = 102.
  auto ch = [&](int a, int b) { return ((b * (g - n) / g) + (a * n / g)) & 0xFF; };
  return RGB(ch(GetRValue(c1), GetRValue(c2)), ch(GetGValue(c1), GetGValue(c2)), ch(GetBValue(c1), GetBValue(c2)));
}

int LargestChannelDiff(COLORREF a, COLORREF b) {
  return std::max({std::abs(GetRValue(a) - GetRValue(b)), std::abs(GetGValue(a) - GetGValue(b)),
                   std::abs(GetBValue(a) - GetBValue(b))});
}

// Walks the banded gradient over `length` rows or columns, calling band(start, end, n)
// for each band that gained rows; g is the largest channel difference.
template <typename F>
void WalkBands(int length, int g, F band) {
  // Error accumulation spreads the rows over about g / 2 steps without fractions. With length 10
  // and g = 4, each step adds 20 and yields 5 rows: band(0, 5, 4), then band(5, 10, 2). g must be
  // above zero, or the inner loop would never end.
  int err = 0;
  int n = g;
  int pos = 0;
  while (pos < length) {
    err += 2 * length;
    int rows = 0;
    while (err >= g) {
      err -= g;
      ++rows;
    }
    // When g is more than twice the length, some steps gain no row. They still lower n, so the
    // colour keeps pace with the position.
    if (rows > 0) {
      const int end = std::min(pos + rows, length);
      band(pos, end, n);
      pos = end;
    }
    // n stops at 2 or 1, so rows left over by rounding take the last band's colour, and the far
    // end comes close to c2 without having to equal it.
    if (n > 2) n -= 2;
  }
}

bool Gradient(COffscreenCanvas* dc, const RECT* rect, COLORREF c1, COLORREF c2, bool vertical) {
  if (!Usable(dc) || !rect || rect->left >= rect->right || rect->top >= rect->bottom) return false;
  // The unused high byte is dropped so that it cannot make equal colours compare as different.
  c1 &= 0xFFFFFF;
  c2 &= 0xFFFFFF;
  const int g = LargestChannelDiff(c1, c2);
  if (c1 == c2 || g == 0) return FillSolid(dc, rect, c1);
  const int length = vertical ? rect->Height() : rect->Width();
  // Bands are measured from the whole rectangle and clipped later by FillSolid, so a partly hidden
  // gradient keeps its colours in place.
  WalkBands(length, g, [&](int start, int end, int n) {
    RECT b = *rect;
    if (vertical) {
      b.top = rect->top + start;
      b.bottom = rect->top + end;
    } else {
      b.left = rect->left + start;
      b.right = rect->left + end;
    }
    FillSolid(dc, &b, BandColor(c1, c2, g, n));
  });
  return true;
}

}  // namespace

bool FillSolid(COffscreenCanvas* dc, const RECT* rect, COLORREF color) {
  if (!Usable(dc) || !rect) return false;
  // Pixel addresses are computed from here on, so the rectangle must first be cut to the canvas.
  RECT r = IntersectRects(*rect, dc->GetRect());
  if (r.IsEmpty()) return true;
  const uint8_t px[3] = {GetBValue(color), GetGValue(color), GetRValue(color)};
  uint8_t* first = dc->Pixel(r.left, r.top);
  for (int x = 0; x < r.Width(); ++x) memcpy(first + x * 3, px, 3);
  const size_t n = static_cast<size_t>(r.Width()) * 3;
  // The first row, once built, serves as the source for the rows below.
  for (int y = r.top + 1; y < r.bottom; ++y) imaging::CopyRow(first, dc->Pixel(r.left, y), n);
  return true;
}

bool GradientFillV(COffscreenCanvas* dc, const RECT* rect, COLORREF top, COLORREF bottom) {
  return Gradient(dc, rect, top, bottom, true);
}

bool GradientFillH(COffscreenCanvas* dc, const RECT* rect, COLORREF left, COLORREF right) {
  return Gradient(dc, rect, left, right, false);
}

bool GradientFill4(COffscreenCanvas* dc, const RECT* rect, COLORREF topLeft, COLORREF topRight,
                   COLORREF bottomLeft, COLORREF bottomRight) {
  if (!Usable(dc) || !rect || rect->left >= rect->right || rect->top >= rect->bottom) return false;
  if (topLeft == topRight && bottomLeft == bottomRight) return GradientFillV(dc, rect, topLeft, bottomLeft);
  if (topLeft == bottomLeft && topRight == bottomRight) return GradientFillH(dc, rect, topLeft, topRight);
  // Both edges step down the rect; they share the pace of the edge that changes most.
  const int gl = LargestChannelDiff(topLeft, bottomLeft);
  const int gr = LargestChannelDiff(topRight, bottomRight);
  const int g = std::max(gl, gr);
  // Each band of rows is itself a horizontal gradient between the two edge colours at that height.
  WalkBands(rect->Height(), g, [&](int start, int end, int n) {
    RECT b{rect->left, rect->top + start, rect->right, rect->top + end};
    // An unchanging edge skips BandColor, whose two truncations could darken it: 255 with g = 100
    // and n = 50 would give 127 + 127 = 254.
    const COLORREF l = gl == 0 ? topLeft : BandColor(topLeft, bottomLeft, g, n);
    const COLORREF r = gr == 0 ? topRight : BandColor(topRight, bottomRight, g, n);
    GradientFillH(dc, &b, l, r);
  });
  return true;
}

COLORREF BrightenColor(COLORREF color, int amount) {
  // The amount is in 256ths of the channel itself: 64 turns 100 into 125, and -128 turns it into
  // 50. Black stays black whatever the amount.
  auto ch = [&](int c) { return ClampByte(c + ((c * amount) >> 8)); };
  return RGB(ch(GetRValue(color)), ch(GetGValue(color)), ch(GetBValue(color)));
}

COLORREF BlendColor(COLORREF c1, COLORREF c2, int level) {
  // The level runs in thousandths from c1 at 0 to c2 at 1000; 250 between 100 and 200 gives 125.
  auto ch = [&](int a, int b) { return ClampByte(a + (b - a) * level / 1000); };
  return RGB(ch(GetRValue(c1), GetRValue(c2)), ch(GetGValue(c1), GetGValue(c2)), ch(GetBValue(c1), GetBValue(c2)));
}

int GetLuminance(COLORREF color) {
  // The weights add up to 1000, so the result spans 0 to 255 and a grey returns its own value.
  return (222 * GetRValue(color) + 707 * GetGValue(color) + 71 * GetBValue(color)) / 1000;
}

bool IsLightColor(COLORREF color) { return GetLuminance(color) > 128; }

bool CenterRect(RECT* rect, const RECT* outer, bool horizontally, bool vertically) {
  if (!rect || !outer) return false;
  const int w = rect->Width();
  const int h = rect->Height();
  if (horizontally) {
    // The shift rounds down, also when the rectangle is wider than the outer one: widths 13 and 10
    // give -3 >> 1 = -2.
    rect->left = outer->left + ((outer->Width() - w) >> 1);
    rect->right = rect->left + w;
  }
  if (vertically) {
    rect->top = outer->top + ((outer->Height() - h) >> 1);
    rect->bottom = rect->top + h;
  }
  return true;
}

// Shrinks the rectangle to the largest one of the given proportions inside it, then centres it
// there. A zero width or height leaves it unchanged and still returns true.
bool FitRectToAspect(RECT* rect, int width, int height) {
  if (!rect) return false;
  if (width == 0 || height == 0) return true;
  const RECT outer = *rect;
  // Full height is tried first, in 64 bits so that the product cannot overflow. For 16:9 in a 100
  // by 100 box, w is 177, too wide, so the height becomes 56 and the top moves down by 22.
  const int64_t w = static_cast<int64_t>(outer.Height()) * width / height;
  if (w > outer.Width()) {
    rect->bottom = rect->top + static_cast<int32_t>(static_cast<int64_t>(outer.Width()) * height / width);
  } else {
    rect->right = rect->left + static_cast<int32_t>(w);
  }
  return CenterRect(rect, &outer, true, true);
}

bool FitRectToRect(RECT* rect, const RECT* other) {
  if (!rect || !other) return false;
  return FitRectToAspect(rect, other->Width(), other->Height());
}

namespace {

// Both ends are drawn, in either order, unlike DrawPenLine, which leaves out its end point.
void HLine(COffscreenCanvas* dc, int x1, int x2, int y, COLORREF c) {
  if (x2 < x1) std::swap(x1, x2);
  RECT r{x1, y, x2 + 1, y + 1};
  FillSolid(dc, &r, c);
}

void VLine(COffscreenCanvas* dc, int x, int y1, int y2, COLORREF c) {
  if (y2 < y1) std::swap(y1, y2);
  RECT r{x, y1, x + 1, y2 + 1};
  FillSolid(dc, &r, c);
}

void Disc(COffscreenCanvas* dc, int cx, int cy, int width, COLORREF c) {
  const double r = width / 2.0;
  const int lo = -(width / 2);
  const int hi = lo + width;
  for (int dy = lo; dy < hi; ++dy)
    for (int dx = lo; dx < hi; ++dx) {
      // Offsets are taken from the pixel's middle for an odd width and from the corner between
      // pixels for an even one, which keeps the disc symmetric. Width 4 tests offsets of 0.5 and
      // 1.5, and drops the corners since 4.5 > 4.
      const double fx = dx + 0.5 - (width % 2 ? 0.5 : 0.0);
      const double fy = dy + 0.5 - (width % 2 ? 0.5 : 0.0);
      if (fx * fx + fy * fy <= r * r) Put(dc, cx + dx, cy + dy, c);
    }
}

// Bresenham from (x1, y1) up to, not including, (x2, y2) as GDI's LineTo; visit(x, y, index).
template <typename F>
void WalkLine(int x1, int y1, int x2, int y2, F visit) {
  // dy is held negative, so one err serves both axes. From (0, 0) to (3, 1) the visits are (0, 0),
  // (1, 0) and (2, 1). Equal end points visit nothing.
  int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
  int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
  int err = dx + dy;
  int i = 0;
  while (x1 != x2 || y1 != y2) {
    visit(x1, y1, i++);
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x1 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y1 += sy;
    }
  }
}

// Tells whether the pixel at index i along the line is inked. PS_DASHDOT, for example, repeats
// every 30 pixels: 18 on, 6 off, 3 on, 3 off. A style not listed counts as solid.
bool DotOn(int style, int i) {
  switch (style) {
    case PS_DOT:
      return (i % 2) == 0;
    case PS_DASH:
      return (i % 24) < 18;
    case PS_DASHDOT:
      return (i % 30) < 18 || ((i % 30) >= 24 && (i % 30) < 27);
    case PS_DASHDOTDOT:
      return (i % 36) < 18 || ((i % 36) >= 24 && (i % 36) < 27) || ((i % 36) >= 30 && (i % 36) < 33);
    default:
      return true;
  }
}

}  // namespace

bool DrawPenLine(COffscreenCanvas* dc, const PEN& pen, int x1, int y1, int x2, int y2) {
  if (!Usable(dc)) return false;
  if (pen.style == PS_NULL) return true;
  if (pen.style == PS_SOLID && pen.width <= 1 && y1 == y2 && x1 != x2) {
    // Solid horizontal and vertical lines (grids, frames): the walk's pixels, end point excluded.
    const int from = x1 < x2 ? x1 : x2 + 1, to = x1 < x2 ? x2 : x1 + 1;
    // The row is checked and the span clamped before a pixel address is taken, as this path
    // bypasses Put. Drawn from 5 to 2, the span is 3 up to but not including 6, which keeps the
    // starting pixel.
    if (y1 < 0 || y1 >= dc->Height()) return true;
    const int a = std::max(from, 0), b = std::min(to, dc->Width());
    if (a >= b) return true;
    uint8_t* p = dc->Pixel(a, y1);
    for (int x = a; x < b; ++x, p += 3) p[0] = GetBValue(pen.color), p[1] = GetGValue(pen.color), p[2] = GetRValue(pen.color);
    return true;
  }
  if (pen.style == PS_SOLID && pen.width <= 1 && x1 == x2 && y1 != y2) {
    const int from = y1 < y2 ? y1 : y2 + 1, to = y1 < y2 ? y2 : y1 + 1;
    if (x1 < 0 || x1 >= dc->Width()) return true;
    for (int y = std::max(from, 0); y < std::min(to, dc->Height()); ++y) {
      uint8_t* p = dc->Pixel(x1, y);
      p[0] = GetBValue(pen.color), p[1] = GetGValue(pen.color), p[2] = GetRValue(pen.color);
    }
    return true;
  }
  const bool opaque = dc->GetBkMode() == OPAQUE;
  const COLORREF bk = dc->GetBkColor();
  WalkLine(x1, y1, x2, y2, [&](int x, int y, int i) {
    // Patterned pens are drawn one pixel thick whatever their width. Gaps take the background
    // colour in OPAQUE mode and are otherwise left as they were.
    if (pen.style != PS_SOLID) {
      if (DotOn(pen.style, i))
        Put(dc, x, y, pen.color);
      else if (opaque)
        Put(dc, x, y, bk);
      return;
    }
    if (pen.width <= 1)
      Put(dc, x, y, pen.color);
    else
      Disc(dc, x, y, pen.width, pen.color);
  });
  return true;
}

bool DrawFrame3D(COffscreenCanvas* dc, const RECT* rect, int count, COLORREF light, COLORREF dark, bool sunken) {
  if (!Usable(dc) || !rect) return false;
  if (sunken) std::swap(light, dark);
  RECT r = *rect;
  // Each pass draws one ring and shrinks the rectangle by a pixel per side. The size test matters
  // because HLine and VLine swap reversed ends and would draw even for an empty ring.
  for (int i = 0; i < count && r.right - r.left >= 1 && r.bottom - r.top >= 1; ++i) {
    // Left and top in the light colour, right and bottom in the dark one.
    VLine(dc, r.left, r.top, r.bottom - 1, light);
    HLine(dc, r.left, r.right - 1, r.top, light);
    // Coming after the light sides, these take the shared top right and bottom left corners.
    VLine(dc, r.right - 1, r.top, r.bottom - 1, dark);
    HLine(dc, r.left, r.right - 1, r.bottom - 1, dark);
    r.left++, r.top++, r.right--, r.bottom--;
  }
  return true;
}

// Returns degrees counterclockwise from the right, with y growing downwards: straight up is 90,
// straight down 270, and two equal points give 0.
double GetVectorAngle(int x1, int y1, int x2, int y2) {
  const double dx = static_cast<double>(x2) - x1;
  const double dy = static_cast<double>(y2) - y1;
  if (dx == 0) return dy > 0 ? 270.0 : (dy < 0 ? 90.0 : 0.0);
  if (dy == 0) return dx < 0 ? 180.0 : 0.0;
  // The hyperbolic tangent, as the button bar has always turned its icons.
  const double t = 90.0 * std::tanh(std::fabs(dy) / std::fabs(dx));
  // t lies between 0 and 90 and is mirrored into the right quadrant. It is not the true angle: an
  // up-right diagonal gives 90 * tanh(1), about 68.5.
  if (dy < 0) return dx > 0 ? t : 180.0 - t;
  return dx < 0 ? 180.0 + t : 360.0 - t;
}

bool DrawDottedRect(COffscreenCanvas* dc, const RECT* rect, COLORREF color, COLORREF background) {
  if (!Usable(dc) || !rect) return false;
  // The gaps between dots use this colour when the canvas is in OPAQUE mode; the old one is put
  // back at the end.
  const COLORREF old = dc->SetBkColor(background);
  PEN pen{PS_DOT, 1, color};
  const int l = rect->left, t = rect->top, r = rect->right - 1, b = rect->bottom - 1;
  // The sides run head to tail. Each omits its end point, which the next side starts with, and the
  // pattern restarts there, so the corners are inked.
  DrawPenLine(dc, pen, l, t, r, t);
  DrawPenLine(dc, pen, r, t, r, b);
  DrawPenLine(dc, pen, r, b, l, b);
  DrawPenLine(dc, pen, l, b, l, t);
  dc->SetBkColor(old);
  return true;
}

bool DrawRectOutline(COffscreenCanvas* dc, const RECT* rect, COLORREF color) {
  if (!Usable(dc) || !rect || rect->IsEmpty()) return false;
  HLine(dc, rect->left, rect->right - 1, rect->top, color);
  HLine(dc, rect->left, rect->right - 1, rect->bottom - 1, color);
  VLine(dc, rect->left, rect->top, rect->bottom - 1, color);
  VLine(dc, rect->right - 1, rect->top, rect->bottom - 1, color);
  return true;
}

bool DrawEllipse(COffscreenCanvas* dc, const RECT* rect, COLORREF outline, COLORREF fill) {
  if (!Usable(dc) || !rect || rect->IsEmpty()) return false;
  // Inside the box (left, top, right - 1, bottom - 1), as GDI draws it.
  const double cx = (rect->left + rect->right - 1) / 2.0;
  const double cy = (rect->top + rect->bottom - 1) / 2.0;
  // The minimum of 0.5 avoids dividing by zero when the box is one pixel wide or high.
  const double a = std::max(0.5, (rect->Width() - 1) / 2.0);
  const double b = std::max(0.5, (rect->Height() - 1) / 2.0);
  auto inside = [&](int x, int y) {
    const double fx = (x - cx) / a, fy = (y - cy) / b;
    // The small tolerance keeps the outermost pixels, which lie exactly on the curve, from being
    // lost to rounding.
    return fx * fx + fy * fy <= 1.0 + 1e-9;
  };
  for (int y = rect->top; y < rect->bottom; ++y)
    for (int x = rect->left; x < rect->right; ++x) {
      if (!inside(x, y)) continue;
      // An inside pixel with an outside neighbour above, below, left or right is outline. The test
      // uses the shape, not the canvas, so clipping adds no false edge.
      const bool edge = !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
      Put(dc, x, y, edge ? outline : fill);
    }
  return true;
}

bool DrawLine(COffscreenCanvas* dc, COLORREF color, int width, int x1, int y1, int x2, int y2) {
  if (!Usable(dc)) return false;
  CPenHandle pen(PS_SOLID, width, color);
  return DrawPenLine(dc, *pen.Get(), x1, y1, x2, y2);
}

bool DrawGrid(COffscreenCanvas* dc, const RECT* rect, COLORREF color, int xStep, int yStep, int xOffset,
              int yOffset, int penStyle) {
  if (!Usable(dc) || !rect || (xStep == 0 && yStep == 0)) return false;
  PEN pen{penStyle, 1, color};
  // A step of zero or less skips that direction, which also keeps the loop from running forever.
  if (xStep > 0)
    for (int x = rect->left + xOffset; x < rect->right; x += xStep) DrawPenLine(dc, pen, x, rect->top, x, rect->bottom);
  if (yStep > 0)
    for (int y = rect->top + yOffset; y < rect->bottom; y += yStep) DrawPenLine(dc, pen, rect->left, y, rect->right, y);
  return true;
}

COLORREF HtmlToColor(const char* text) {
  // Null, short or unmarked text gives 0, which is black. Characters after the seventh are
  // ignored, and "#FF8000" gives 255, 128, 0.
  if (!text || text[0] != '#' || strlen(text) < 7) return 0;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;  // not a hex digit: adds nothing
  };
  auto pair = [&](int i) { return digit(text[i]) * 16 + digit(text[i + 1]); };
  return RGB(pair(1), pair(3), pair(5));
}

char* ColorToHtml(COLORREF color, char* buffer) {
  if (!buffer) return nullptr;
  // The caller's buffer must hold 8 bytes: the mark, six digits and the terminating zero.
  snprintf(buffer, 8, "#%02X%02X%02X", GetRValue(color), GetGValue(color), GetBValue(color));
  return buffer;
}
