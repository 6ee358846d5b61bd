#pragma once
// CWindowDocker: lets the user move a borderless window by dragging its client area and,
// with edge resizing on, resize it by its edges and corners (5-pixel zones, with the
// matching cursors) within a minimum and maximum size; optionally it snaps the window to
// the edges of a container window or the screen's work area. The window's own mouse
// handlers call it. Under Wayland, where a client cannot place its own window, the move
// and the resize are handed to the compositor (the minimum size still holds).
// Interface thread only.
#include <QPointer>

#include <climits>

#include "imaging/gdi_types.h"

class QWidget;

namespace docker {

enum Zone {
  kNone = 0,
  kInside,
  kLeft,
  kRight,
  kTop,
  kBottom,
  kTopLeft,
  kTopRight,
  kBottomLeft,
  kBottomRight,
};
enum : unsigned { kDockLeft = 1, kDockTop = 2, kDockRight = 4, kDockBottom = 8 };

// The zone of a screen point for a window rectangle; edges toward docked sides give none.
Zone ZoneAt(const RECT& window, POINT point, unsigned dockedEdges);
// The cursor for a zone (a Qt::CursorShape value).
int CursorFor(Zone zone);
// The rectangle after moving the zone's edges by (dx, dy) from the start rectangle; an
// edge that would break the minimum or maximum size stops there, the opposite edge stays.
RECT ResizeRect(const RECT& start, Zone zone, int dx, int dy, int minWidth, int minHeight, int maxWidth,
                int maxHeight);
// Where a window moved to `moved` goes with snapping: near an edge of the bounds (closer
// than the snap distance) it is placed just outside it by the frame size. Sets the edges
// it snapped to.
RECT SnapRect(const RECT& moved, const RECT& bounds, int snapX, int snapY, int frameX, int frameY,
              unsigned* dockedEdges);

}  // namespace docker

class CWindowDocker {
 public:
  CWindowDocker() = default;
  virtual ~CWindowDocker() = default;

  // Set by the owner.
  QWidget* window = nullptr;  // remembered at each press as well
  bool edgeResize = false;
  int snapX = 0, snapY = 0;  // 0: no snapping
  QPointer<QWidget> container;  // bounds for snapping; none: the work area
  int minWidth = 32, minHeight = 32;
  int maxWidth = INT_MAX, maxHeight = INT_MAX;

  // Called by the window's mouse handlers; points in the window's client coordinates.
  void OnLButtonDown(QWidget* window, POINT point, QWidget* capture);
  void OnMouseMove(unsigned keyFlags, POINT point);
  void OnLButtonUp();

  unsigned DockedEdges() const { return docked_; }
  bool Held() const { return held_; }
  docker::Zone ResizeZone() const { return zone_; }

 private:
  RECT WindowRect() const;
  void SetWindowRect(const RECT& rect, bool move);
  RECT SnapBounds() const;

  QPointer<QWidget> window_;
  QPointer<QWidget> capture_;
  POINT press_{};
  POINT last_{};
  bool held_ = false;
  docker::Zone zone_ = docker::kNone;
  bool resizeStarted_ = false;
  POINT anchor_{};
  RECT resizeStart_{};
  RECT dragStart_{};
  unsigned docked_ = 0;
  unsigned dockedAtPress_ = 0;
};
