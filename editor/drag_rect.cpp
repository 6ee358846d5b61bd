/*
 * Drives one rectangle from mouse input and paints its frame. Begin stores the caller's pointer,
 * and Track writes straight through it until Reset or the next Begin, so the rectangle must stay
 * valid for the whole drag. Track also serves the idle mouse: without a tracked rectangle it only
 * refreshes the hit code, from which GetCursor picks the cursor. Draw takes its own rectangle and
 * shares no state with a drag.
 */
#include "editor/drag_rect.h"

#include <Qt>

#include <algorithm>

#include "controls/sys_colors.h"
#include "imaging/gdi_functions.h"
#include "imaging/offscreen_canvas.h"

namespace {
bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
}  // namespace

// Right and bottom lie outside, as usual for a RECT. For 0 to 100 the left band is 0 to 5 and the
// right one 95 to 99; in a narrow rectangle the left and top bands win, being tested first.
int CDragRect::HitTest(const RECT& r, POINT p) {
  if (p.x < r.left || p.x >= r.right || p.y < r.top || p.y >= r.bottom) return kHitNone;
  enum { kNoColumn, kLeftColumn, kRightColumn } column = kNoColumn;
  if (p.x <= r.left + kEdgeBand) {
    column = kLeftColumn;
  } else if (p.x >= r.right - kEdgeBand) {
    column = kRightColumn;
  }
  if (p.y <= r.top + kEdgeBand) {
    return column == kLeftColumn ? kHitTopLeft : column == kRightColumn ? kHitTopRight : kHitTop;
  }
  if (p.y >= r.bottom - kEdgeBand) {
    return column == kLeftColumn ? kHitBottomLeft : column == kRightColumn ? kHitBottomRight : kHitBottom;
  }
  return column == kLeftColumn ? kHitLeft : column == kRightColumn ? kHitRight : kHitMove;
}

int CDragRect::CursorOf(int hit) {
  switch (hit) {
    case kHitMove: return IDC_SIZEALL;
    case kHitLeft:
    case kHitRight: return IDC_SIZEWE;
    case kHitTop:
    case kHitBottom: return IDC_SIZENS;
    case kHitTopLeft:
    case kHitBottomRight: return IDC_SIZENWSE;
    case kHitTopRight:
    case kHitBottomLeft: return IDC_SIZENESW;
    default: return IDC_ARROW;
  }
}

int CDragRect::GetCursor() const { return CursorOf(m_nHit); }

void CDragRect::Reset() {
  m_pRect = nullptr;
  // -1 means not yet tested, unlike kHitNone, which is a tested miss.
  m_nHit = -1;
}

// The first Track runs idle, to take the hit code from the press and clear the last drag's start;
// the second, with m_pRect set, records the start rectangle and point. A press that misses still
// returns 1, but every later step then stops at kHitNone.
int CDragRect::Begin(RECT* rect, const RECT* bounds, POINT point) {
  if (m_pRect) Reset();
  Track(point, rect);
  m_pRect = rect ? rect : &m_rcOwn;
  m_rcBounds = bounds ? *bounds : RECT{};
  Track(point, nullptr);
  return 1;
}

int CDragRect::Track(POINT point, const RECT* rect) {
  // While tracking, the code from the press is kept, so the mouse may leave the edge it grabbed.
  if (!m_pRect || m_nHit == -1) m_nHit = rect ? HitTest(*rect, point) : kHitNone;
  if (!m_pRect || m_nHit == kHitNone) {
    m_bStarted = false;
    m_ptStart = POINT{};
    return 0;
  }
  if (!m_bStarted) {
    m_rcStart = *m_pRect;
    m_ptStart = point;
    m_bStarted = true;
    return 1;
  }
  const RECT old = *m_pRect;
  *m_pRect = m_rcStart;
  const int dx = point.x - m_ptStart.x;
  const int dy = point.y - m_ptStart.y;
  // Back at the press point the start rectangle stands as it is; the limits below are not applied
  // to it.
  if (dx == 0 && dy == 0) return 1;

  RECT n = m_rcStart;
  const RECT& s = m_rcStart;
  if (m_nHit == kHitMove) {
    n = RECT{s.left + dx, s.top + dy, s.right + dx, s.bottom + dy};
  } else {
    const bool left = m_nHit == kHitLeft || m_nHit == kHitTopLeft || m_nHit == kHitBottomLeft;
    const bool right = m_nHit == kHitRight || m_nHit == kHitTopRight || m_nHit == kHitBottomRight;
    const bool top = m_nHit == kHitTop || m_nHit == kHitTopLeft || m_nHit == kHitTopRight;
    const bool bottom = m_nHit == kHitBottom || m_nHit == kHitBottomLeft || m_nHit == kHitBottomRight;
    // An edge dragged onto or past the opposite one keeps its start value.
    if (left && s.left + dx < n.right) n.left = s.left + dx;
    if (right && s.right + dx > n.left) n.right = s.right + dx;
    if (top && s.top + dy < n.bottom) n.top = s.top + dy;
    if (bottom && s.bottom + dy > n.top) n.bottom = s.bottom + dy;
  }
  // Missing size is added at the right and bottom, whichever side is dragged: a left edge taken
  // from 100 to 195 against a right edge of 200 gives 195 to 210.
  if (n.right - n.left < kMinimumSize) n.right = n.left + kMinimumSize;
  if (n.bottom - n.top < kMinimumSize) n.bottom = n.top + kMinimumSize;
  if (!IsEmpty(m_rcBounds)) {
    const RECT& b = m_rcBounds;
    if (n.right - n.left > b.right - b.left) n.right = n.left + (b.right - b.left);
    if (n.bottom - n.top > b.bottom - b.top) n.bottom = n.top + (b.bottom - b.top);
    int shiftX = 0, shiftY = 0;
    // Shifts the whole rectangle, keeping its size. With bounds 0 to 640, a right edge at -30 is
    // moved by 46 to 16, and a left edge at 700 by -76 to 624.
    if (n.right < b.left + kKeepInside) {
      shiftX = b.left + kKeepInside - n.right;
    } else if (n.left > b.right - kKeepInside) {
      shiftX = b.right - kKeepInside - n.left;
    }
    if (n.bottom < b.top + kKeepInside) {
      shiftY = b.top + kKeepInside - n.bottom;
    } else if (n.top > b.bottom - kKeepInside) {
      shiftY = b.bottom - kKeepInside - n.top;
    }
    n = RECT{n.left + shiftX, n.top + shiftY, n.right + shiftX, n.bottom + shiftY};
  }
  *m_pRect = n;
  return n == old ? 0 : 1;
}

namespace {
// Inverts every other pixel of the rectangle's outline (the dotted focus frame).
void InvertDots(COffscreenCanvas* dc, const RECT& r, const RECT& clip) {
  auto invert = [&](int x, int y) {
    if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) return;
    // The pattern hangs on canvas coordinates, not on the rectangle, so a second pass hits the
    // same pixels and restores them.
    if (((x + y) & 1) != 0) return;
    uint8_t* p = dc->Pixel(x, y);
    p[0] = static_cast<uint8_t>(~p[0]);
    p[1] = static_cast<uint8_t>(~p[1]);
    p[2] = static_cast<uint8_t>(~p[2]);
  };
  if (IsEmpty(r)) return;
  // Only the part of each side inside the clip is walked: a rectangle far larger than the
  // window costs no more than the window.
  const int x0 = std::max(r.left, clip.left), x1 = std::min(r.right, clip.right);
  for (int x = x0; x < x1; ++x) {
    invert(x, r.top);
    // In an outline one row high both rows coincide; inverting twice would erase the dots.
    if (r.bottom - 1 != r.top) invert(x, r.bottom - 1);
  }
  const int y0 = std::max(r.top + 1, clip.top), y1 = std::min(r.bottom - 1, clip.bottom);
  for (int y = y0; y < y1; ++y) {
    invert(r.left, y);
    if (r.right - 1 != r.left) invert(r.right - 1, y);
  }
}

void DrawHandle(COffscreenCanvas* dc, const RECT& square, COLORREF fill) {
  FillSolid(dc, &square, fill);
  if (dc->pen.style != PS_NULL) DrawRectOutline(dc, &square, dc->pen.color);
}
}  // namespace

int CDragRect::Draw(COffscreenCanvas* dc, const RECT* clientRect, const RECT* rect, int handles) {
  if (!dc || !clientRect || !rect || !dc->IsCreated()) return 0;
  const RECT f{rect->left - 1, rect->top - 1, rect->right, rect->bottom};
  const RECT canvas = dc->GetRect();
  const RECT clip{std::max(canvas.left, clientRect->left), std::max(canvas.top, clientRect->top),
                  std::min(canvas.right, clientRect->right), std::min(canvas.bottom, clientRect->bottom)};
  InvertDots(dc, f, clip);
  // The handles are painted solid, so unlike the frame a second Draw does not remove them.
  if (handles) {
    const COLORREF fill = GetSysColor(COLOR_ACTIVECAPTION);
    const int h = kHandleSize;
    const int cx = f.left + (f.right - f.left) / 2;
    const int cy = f.top + (f.bottom - f.top) / 2;
    const RECT squares[8] = {
        {f.left, f.top, f.left + h, f.top + h},           {f.right - h, f.top, f.right, f.top + h},
        {f.left, f.bottom - h, f.left + h, f.bottom},     {f.right - h, f.bottom - h, f.right, f.bottom},
        {cx - h / 2, f.top, cx + h / 2, f.top + h},       {cx - h / 2, f.bottom - h, cx + h / 2, f.bottom},
        {f.left, cy - h / 2, f.left + h, cy + h / 2},     {f.right - h, cy - h / 2, f.right, cy + h / 2},
    };
    for (const RECT& sq : squares) DrawHandle(dc, sq, fill);
  }
  return 1;
}

// The result is a Qt::CursorShape held as an int; an id not listed gives the arrow.
int CursorShapeOf(int idc) {
  switch (idc) {
    case IDC_SIZEALL: return Qt::SizeAllCursor;
    case IDC_SIZEWE: return Qt::SizeHorCursor;
    case IDC_SIZENS: return Qt::SizeVerCursor;
    case IDC_SIZENWSE: return Qt::SizeFDiagCursor;
    case IDC_SIZENESW: return Qt::SizeBDiagCursor;
    default: return Qt::ArrowCursor;
  }
}
