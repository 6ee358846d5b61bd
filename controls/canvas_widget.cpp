#include "controls/canvas_widget.h"

#include <QPaintEvent>
#include <QPainter>

namespace ui {

QImage CanvasImage(const COffscreenCanvas& canvas) {
  if (!canvas.IsCreated()) return QImage();
  return QImage(canvas.Bits(), canvas.Width(), canvas.Height(), static_cast<qsizetype>(canvas.Stride()),
                QImage::Format_BGR888);
}

QImage CanvasImageForPainting(COffscreenCanvas& canvas) {
  if (!canvas.IsCreated()) return QImage();
  return QImage(canvas.Bits(), canvas.Width(), canvas.Height(), static_cast<qsizetype>(canvas.Stride()),
                QImage::Format_BGR888);
}

void DrawCanvas(QPainter& painter, const COffscreenCanvas& canvas, const QPoint& at) {
  const QImage image = CanvasImage(canvas);
  if (!image.isNull()) painter.drawImage(at, image);
}

void SetNoEraseAttributes(QWidget* widget) {
  if (!widget) return;
  widget->setAttribute(Qt::WA_OpaquePaintEvent);
  widget->setAttribute(Qt::WA_NoSystemBackground);
  widget->setAutoFillBackground(false);
}

CCanvasWidget::CCanvasWidget(QWidget* parent) : QWidget(parent) { SetNoEraseAttributes(this); }

bool CCanvasWidget::RenderCanvas() {
  const RECT client{0, 0, width(), height()};
  if (client.IsEmpty() || !canvas_.Create(nullptr, &client)) return false;
  return PaintCanvas(canvas_, client);
}

void CCanvasWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  if (RenderCanvas()) {
    DrawCanvas(painter, canvas_);
  } else if (!canvas_.IsCreated()) {
    // No surface could be made (an empty or oversized window): show the face colour
    // instead of whatever the screen held.
    painter.fillRect(event->rect(), palette().color(QPalette::Button));
  }
}

}  // namespace ui
