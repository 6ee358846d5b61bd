/*
 * Paints a push button into an off-screen canvas, the style's face first and the icon over it,
 * then draws the canvas to the widget. The mouse handlers keep pressed_ and inside_, which decide
 * whether the icon is shifted, and hand their events on to QPushButton.
 */
#include "controls/icon_button.h"

#include <QEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

#include "controls/canvas_widget.h"
#include "controls/sys_colors.h"
#include "imaging/gdi_functions.h"
#include "imaging/icon_functions.h"
#include "imaging/offscreen_canvas.h"

CIconButton::CIconButton(QWidget* parent) : QPushButton(parent) {}

void CIconButton::SetIcons(const CIcon* icon, const CIcon* disabledIcon) {
  icon_ = icon;
  disabledIcon_ = disabledIcon;
  update();
}

void CIconButton::DrawButtonIcon(COffscreenCanvas* dc) const {
  if (!icon_) return;
  RECT client = dc->GetRect();
  if (pressed_ && inside_) {
    // Moving all four edges shifts the rectangle without changing its size.
    client.left++, client.top++, client.right++, client.bottom++;
  }
  if (isEnabled()) {
    DrawIcon(dc, &client, icon_, 0, 0, false);
  } else if (disabledIcon_) {
    DrawIcon(dc, &client, disabledIcon_, 0, 0, false);
  } else {
    // Made anew for each such paint and freed at the end of the block; if none can be made, the
    // face stays without an icon.
    auto grey = MakeTintedIcon(icon_, kNoColor, GetSysColor(COLOR_BTNFACE));
    if (grey) DrawIcon(dc, &client, grey.get(), 0, 0, false);
  }
}

void CIconButton::paintEvent(QPaintEvent*) {
  COffscreenCanvas canvas;
  if (!canvas.Create(nullptr, 0, 0, width(), height())) return;
  {
    // The framework's button, drawn by the style into the canvas itself.
    QImage face = ui::CanvasImageForPainting(canvas);
    // Declared after the image, so it is destroyed first; the block ends both before the icon is
    // drawn.
    QPainter painter(&face);
    QStyleOptionButton option;
    initStyleOption(&option);
    style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
  }
  DrawButtonIcon(&canvas);
  QPainter painter(this);
  ui::DrawCanvas(painter, canvas);
}

void CIconButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    pressed_ = true;
    inside_ = rect().contains(event->position().toPoint());
  }
  QPushButton::mousePressEvent(event);
}

void CIconButton::mouseMoveEvent(QMouseEvent* event) {
  if (pressed_) {
    const bool inside = rect().contains(event->position().toPoint());
    // Repaints only when the pointer crosses the button's border, not on each move.
    if (inside != inside_) {
      inside_ = inside;
      update();
    }
  }
  QPushButton::mouseMoveEvent(event);
}

void CIconButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    pressed_ = false;
    update();
  }
  QPushButton::mouseReleaseEvent(event);
}

void CIconButton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) update();
  QPushButton::changeEvent(event);
}
