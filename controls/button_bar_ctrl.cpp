/*
 * Passes Qt mouse events to a CButtonBar and asks for a repaint when the bar reports a change. The
 * drawing itself happens in PaintCanvas, during a later paint, so the handlers call update()
 * instead of drawing. With forwardToParent set, an event that leaves the bar with no hot and no
 * pressed item goes on to the parent widget.
 */
#include "controls/button_bar_ctrl.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QPointer>

#include "controls/window_messages.h"

CButtonBarCtrl::CButtonBarCtrl(QWidget* parent) : CCanvasWidget(parent), hover_([this] { OnHoverTimer(); }) {
  setMouseTracking(true);
}

CButtonBarCtrl::~CButtonBarCtrl() { hover_.Stop(); }

bool CButtonBarCtrl::PaintCanvas(COffscreenCanvas& canvas, const RECT& client) {
  bar_.screenPos = ui::ToPoint(mapToGlobal(QPoint(0, 0)));
  // Both positions are in screen coordinates and are read again for each paint, since the widget
  // can move without a mouse event.
  bar_.cursorScreenPos = ui::ToPoint(QCursor::pos());
  return bar_.Paint(this, &canvas, &client) != 0;
}

void CButtonBarCtrl::mouseMoveEvent(QMouseEvent* event) {
  const POINT pt = ui::ToPoint(event->position().toPoint());
  if (bar_.OnMouseMove(ui::KeyFlags(event), pt)) update();
  // Tested after OnMouseMove, so the choice rests on the bar's state after this move.
  if (forwardToParent && !bar_.HotItem() && !bar_.PressedItem()) {
    Forward(event);
  } else if (!hover_.IsActive()) {
    hover_.Start(kHoverPeriodMs);
  }
}

void CButtonBarCtrl::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    if (bar_.OnLButtonDown(ui::KeyFlags(event), ui::ToPoint(event->position().toPoint()))) update();
  }
  if (forwardToParent && !bar_.HotItem() && !bar_.PressedItem()) Forward(event);
}

void CButtonBarCtrl::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // The click notice may close the window that holds this bar (with deleteLater).
    QPointer<CButtonBarCtrl> self(this);
    const int redraw = bar_.OnLButtonUp(ui::KeyFlags(event), ui::ToPoint(event->position().toPoint()));
    // Once self is null, bar_ is gone too, so no member may be touched.
    if (!self) return;
    if (redraw) update();
  }
  if (forwardToParent && !bar_.HotItem() && !bar_.PressedItem()) Forward(event);
}

void CButtonBarCtrl::Forward(QMouseEvent* event) {
  QWidget* parent = parentWidget();
  if (!parent) return;
  // The parent needs its own coordinates: for a bar at (10, 5) in it, a press at (3, 4) is sent as
  // (13, 9).
  const QPointF local = mapTo(parent, event->position().toPoint());
  QMouseEvent copy(event->type(), local, event->globalPosition(), event->button(), event->buttons(),
                   event->modifiers());
  QCoreApplication::sendEvent(parent, &copy);
}

void CButtonBarCtrl::OnHoverTimer() {
  // The timer keeps running while the cursor is inside and stops itself after clearing the hot
  // button once.
  if (rect().contains(mapFromGlobal(QCursor::pos()))) return;
  bar_.ClearHot();
  update();
  hover_.Stop();
}

void CButtonBarCtrl::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
    bar_.ReleaseBackground();
    update();
  }
  CCanvasWidget::changeEvent(event);
}
