#pragma once
// CDragRect: moves and resizes one rectangle with the mouse. The press point picks a hit
// code (move, an edge, a corner); every step applies the mouse's whole offset since the press
// to the rectangle as it was at the press, so a rectangle that met a limit follows the mouse
// exactly again when it comes back. The rectangle keeps at least 15 x 15 pixels, at most the
// bounds' size, and at least 5 pixels inside the bounds. The edit window lets it work on the
// selected element's rectangle directly. Pure geometry plus the frame drawing; one thread.
#include "imaging/gdi_types.h"

class COffscreenCanvas;

// The system cursors the hit codes ask for.
enum : int {
  IDC_ARROW = 32512,
  IDC_SIZENWSE = 32642,
  IDC_SIZENESW = 32643,
  IDC_SIZEWE = 32644,
  IDC_SIZENS = 32645,
  IDC_SIZEALL = 32646,
};

class CDragRect {
 public:
  // Hit codes.
  enum : int {
    kHitNone = 0,
    kHitMove = 1,
    kHitLeft = 2,
    kHitRight = 3,
    kHitTop = 4,
    kHitBottom = 5,
    kHitTopLeft = 6,
    kHitTopRight = 7,
    kHitBottomLeft = 8,
    kHitBottomRight = 9,
  };
  static constexpr int kEdgeBand = 5;
  static constexpr int kMinimumSize = 15;
  // What of a rectangle dragged away stays inside the bounds: wider than both edge bands
  // (6 + 5), so the sliver can be grabbed to move it back, and wider than the 5 pixels at
  // or below which an overlay file leaves an element out.
  static constexpr int kKeepInside = 16;
  static constexpr int kHandleSize = 8;

  CDragRect() = default;
  virtual ~CDragRect() = default;

  // Starts a drag of rect (the tracker's own rectangle when null) pressed at point, inside
  // bounds. Without bounds (null or empty) the size and reach limits are not applied.
  int Begin(RECT* rect, const RECT* bounds, POINT point);
  // One mouse step; non-zero when the tracked rectangle changed and must be redrawn. While
  // idle it only sets the hit code from point against rect (for the cursor) and returns 0.
  int Track(POINT point, const RECT* rect);
  // Back to idle.
  void Reset();
  // The cursor of the current hit code (IDC_*).
  int GetCursor() const;
  // The focus frame of rect (left and top moved out by one, inverted dots, so drawing it
  // twice removes it) and with handles the eight handle squares. 0 without a canvas or rect.
  int Draw(COffscreenCanvas* dc, const RECT* clientRect, const RECT* rect, int handles);

  static int HitTest(const RECT& rect, POINT point);
  static int CursorOf(int hit);

  int HitCode() const { return m_nHit; }
  bool IsTracking() const { return m_pRect != nullptr; }
  RECT* Tracked() const { return m_pRect; }
  const RECT& StartRect() const { return m_rcStart; }

 private:
  RECT* m_pRect = nullptr;
  RECT m_rcStart{};
  RECT m_rcOwn{};
  RECT m_rcBounds{};
  POINT m_ptStart{};
  // The press point is recorded: a flag of its own, so a press at (0, 0) counts too.
  bool m_bStarted = false;
  int m_nHit = -1;
};

// The Qt cursor shape of a system cursor id.
int CursorShapeOf(int idc);
