/*
 * Turns a button press and the mouse moves after it into moving or resizing a window. The docker
 * namespace holds the geometry: hit zones, cursors, resizing and snapping, computed from
 * rectangles alone. OnLButtonDown records the starting point, rectangle and zone, OnMouseMove
 * computes the target from a starting rectangle and the total travel, and OnLButtonUp ends the
 * gesture. Under Wayland the press hands the gesture to the compositor instead.
 */
#include "controls/window_docker.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

#include "controls/canvas_widget.h"
#include "controls/window_messages.h"

namespace docker {

constexpr int kZoneWidth = 5;

Zone ZoneAt(const RECT& w, POINT p, unsigned docked) {
  if (p.x < w.left || p.x >= w.right || p.y < w.top || p.y >= w.bottom) return kNone;
  // Right and bottom are exclusive: for a window from 0 to 100, x 4 is in the left zone, 94 inside
  // and 95 in the right zone.
  bool left = p.x < w.left + kZoneWidth, right = p.x >= w.right - kZoneWidth;
  bool top = p.y < w.top + kZoneWidth, bottom = p.y >= w.bottom - kZoneWidth;
  // Clearing docked sides before the corner tests turns a corner into its free edge: top-left with
  // the left side docked gives kTop.
  if (docked & kDockLeft) left = false;
  if (docked & kDockRight) right = false;
  if (docked & kDockTop) top = false;
  if (docked & kDockBottom) bottom = false;
  if (top && left) return kTopLeft;
  if (top && right) return kTopRight;
  if (bottom && left) return kBottomLeft;
  if (bottom && right) return kBottomRight;
  if (left) return kLeft;
  if (right) return kRight;
  if (top) return kTop;
  if (bottom) return kBottom;
  return kInside;
}

int CursorFor(Zone zone) {
  switch (zone) {
    case kLeft:
    case kRight: return Qt::SizeHorCursor;
    case kTop:
    case kBottom: return Qt::SizeVerCursor;
    case kTopLeft:
    case kBottomRight: return Qt::SizeFDiagCursor;
    case kTopRight:
    case kBottomLeft: return Qt::SizeBDiagCursor;
    default: return Qt::ArrowCursor;
  }
}

RECT ResizeRect(const RECT& s, Zone zone, int dx, int dy, int minW, int minH, int maxW, int maxH) {
  RECT r = s;
  const bool left = zone == kLeft || zone == kTopLeft || zone == kBottomLeft;
  const bool right = zone == kRight || zone == kTopRight || zone == kBottomRight;
  const bool top = zone == kTop || zone == kTopLeft || zone == kTopRight;
  const bool bottom = zone == kBottom || zone == kBottomLeft || zone == kBottomRight;
  // std::clamp needs its low bound not above the high one, so a maximum below the minimum is
  // raised to it and the minimum wins.
  auto clampLength = [](int64_t length, int lo, int hi) { return std::clamp<int64_t>(length, lo, std::max(lo, hi)); };
  // With left 100, right 300, dx 190 and a minimum of 32, the length would be 10; it is clamped to
  // 32, so left becomes 268 and right stays 300.
  if (left) r.left = static_cast<int>(s.right - clampLength(int64_t{s.right} - (s.left + dx), minW, maxW));
  if (right) r.right = static_cast<int>(s.left + clampLength(int64_t{s.right} + dx - s.left, minW, maxW));
  if (top) r.top = static_cast<int>(s.bottom - clampLength(int64_t{s.bottom} - (s.top + dy), minH, maxH));
  if (bottom) r.bottom = static_cast<int>(s.top + clampLength(int64_t{s.bottom} + dy - s.top, minH, maxH));
  return r;
}

RECT SnapRect(const RECT& m, const RECT& b, int snapX, int snapY, int frameX, int frameY, unsigned* docked) {
  RECT r = m;
  unsigned edges = 0;
  const int w = m.Width(), h = m.Height();
  if (snapX > 0) {
    // Strictly closer than the distance: with snapX 10, a gap of 9 snaps and 10 does not. The left
    // edge is tested first and wins when both are near.
    if (std::abs(m.left - b.left) < snapX) {
      r.left = b.left - frameX;
      edges |= kDockLeft;
    } else if (std::abs(b.right - m.right) < snapX) {
      r.left = b.right - w + frameX;
      edges |= kDockRight;
    }
    r.right = r.left + w;
  }
  if (snapY > 0) {
    if (std::abs(m.top - b.top) < snapY) {
      r.top = b.top - frameY;
      edges |= kDockTop;
    } else if (std::abs(b.bottom - m.bottom) < snapY) {
      r.top = b.bottom - h + frameY;
      edges |= kDockBottom;
    }
    r.bottom = r.top + h;
  }
  if (docked) *docked = edges;
  return r;
}

}  // namespace docker

namespace {

bool CompositorPlaces() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

Qt::Edges EdgesOf(docker::Zone zone) {
  switch (zone) {
    case docker::kLeft: return Qt::LeftEdge;
    case docker::kRight: return Qt::RightEdge;
    case docker::kTop: return Qt::TopEdge;
    case docker::kBottom: return Qt::BottomEdge;
    case docker::kTopLeft: return Qt::TopEdge | Qt::LeftEdge;
    case docker::kTopRight: return Qt::TopEdge | Qt::RightEdge;
    case docker::kBottomLeft: return Qt::BottomEdge | Qt::LeftEdge;
    case docker::kBottomRight: return Qt::BottomEdge | Qt::RightEdge;
    default: return {};
  }
}

}  // namespace

RECT CWindowDocker::WindowRect() const {
  if (!window_) return RECT{};
  const QPoint origin = window_->mapToGlobal(QPoint(0, 0));
  return RECT{origin.x(), origin.y(), origin.x() + window_->width(), origin.y() + window_->height()};
}

void CWindowDocker::SetWindowRect(const RECT& r, bool move) {
  if (!window_) return;
  QPoint topLeft(r.left, r.top);
  // A child widget is positioned in its parent's coordinates, while the rectangle is in screen
  // coordinates.
  if (!window_->isWindow() && window_->parentWidget()) topLeft = window_->parentWidget()->mapFromGlobal(topLeft);
  if (move)
    window_->move(topLeft);
  else
    window_->setGeometry(QRect(topLeft, QSize(r.Width(), r.Height())));
}

RECT CWindowDocker::SnapBounds() const {
  if (container) {
    const QPoint o = container->mapToGlobal(QPoint(0, 0));
    return RECT{o.x(), o.y(), o.x() + container->width(), o.y() + container->height()};
  }
  QScreen* screen = window_ ? window_->screen() : QGuiApplication::primaryScreen();
  if (!screen) return RECT{};
  QRect area = screen->availableGeometry();
  if (area.isEmpty()) area = screen->geometry();
  return ui::ToRect(area);
}

void CWindowDocker::OnLButtonDown(QWidget* w, POINT point, QWidget* capture) {
  if (!w) return;
  window = w;
  window_ = w;
  capture_ = capture ? capture : w;
  press_ = ui::ToPoint(w->mapToGlobal(ui::ToQPoint(point)));
  last_ = press_;
  dockedAtPress_ = docked_;
  held_ = true;
  resizeStarted_ = false;
  zone_ = docker::kNone;
  const RECT rect = WindowRect();
  if (edgeResize) {
    const docker::Zone zone = docker::ZoneAt(rect, press_, docked_);
    if (zone != docker::kInside && zone != docker::kNone) zone_ = zone;
  }
  // A widget without a native window of its own has no handle here and takes the ordinary path
  // below.
  if (CompositorPlaces() && window_->windowHandle()) {
    // The compositor moves and sizes the window; our own arithmetic cannot place it.
    window_->setMinimumSize(minWidth, minHeight);
    if (zone_ != docker::kNone)
      window_->windowHandle()->startSystemResize(EdgesOf(zone_));
    else
      window_->windowHandle()->startSystemMove();
    // Later mouse moves must not drag the window as well.
    held_ = false;
    return;
  }
  dragStart_ = rect;
}

void CWindowDocker::OnMouseMove(unsigned keyFlags, POINT point) {
  if (!window_) return;
  const POINT screen = ui::ToPoint(window_->mapToGlobal(ui::ToQPoint(point)));
  if (edgeResize) {
    // During a resize the pointer can leave the edge, for instance at the minimum size, so the
    // zone from the press keeps the cursor steady.
    const docker::Zone zone = held_ && zone_ != docker::kNone ? zone_ : docker::ZoneAt(WindowRect(), screen, docked_);
    window_->setCursor(static_cast<Qt::CursorShape>(docker::CursorFor(zone)));
  }
  // Also ends a gesture whose button release never reached this window.
  if (!(keyFlags & MK_LBUTTON)) {
    held_ = false;
    return;
  }
  // Moving the window can bring a new mouse event although the pointer stayed still on the screen;
  // comparing screen points ignores it.
  if (!held_ || (screen.x == last_.x && screen.y == last_.y)) return;
  last_ = screen;
  if (zone_ != docker::kNone) {
    // The first move only sets the anchor: if it arrives at x 103 and the next at 110, the edge
    // moves by 7, wherever the press was.
    if (!resizeStarted_) {
      resizeStarted_ = true;
      resizeStart_ = WindowRect();
      anchor_ = screen;
      return;
    }
    const RECT r = docker::ResizeRect(resizeStart_, zone_, screen.x - anchor_.x, screen.y - anchor_.y, minWidth,
                                      minHeight, maxWidth, maxHeight);
    SetWindowRect(r, false);
    return;
  }
  // Starts from the unsnapped rectangle of the press, so a snapped window comes free once the
  // mouse has travelled far enough.
  RECT moved = dragStart_;
  const int dx = screen.x - press_.x, dy = screen.y - press_.y;
  moved.left += dx, moved.right += dx, moved.top += dy, moved.bottom += dy;
  if (snapX > 0 || snapY > 0) {
    const QMargins frame = window_->isWindow() ? QMargins(window_->geometry().left() - window_->frameGeometry().left(),
                                                          window_->geometry().top() - window_->frameGeometry().top(), 0, 0)
                                               : QMargins();
    moved = docker::SnapRect(moved, SnapBounds(), snapX, snapY, frame.left(), frame.top(), &docked_);
  }
  SetWindowRect(moved, true);
}

void CWindowDocker::OnLButtonUp() {
  // docked_ is kept, so the next press still offers no resize zone on the docked sides.
  held_ = false;
  zone_ = docker::kNone;
  resizeStarted_ = false;
}
