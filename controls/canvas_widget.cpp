#include "controls/canvas_widget.h"

#include <QPaintEvent>
#include <QPainter>

#include <cstring>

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

void BgrRowToRgb32(const uint8_t* s, uint32_t* d, int count) {
  // Blue, green, red in memory is already the low three bytes of a 0xFFRRGGBB pixel:
  // four pixels are three 32-bit words shifted into place.
  int x = 0;
  for (; x + 4 <= count; x += 4, s += 12) {
    uint32_t w0, w1, w2;
    std::memcpy(&w0, s, 4);
    std::memcpy(&w1, s + 4, 4);
    std::memcpy(&w2, s + 8, 4);
    d[x] = 0xFF000000u | w0;
    d[x + 1] = 0xFF000000u | (w0 >> 24) | (w1 << 8);
    d[x + 2] = 0xFF000000u | (w1 >> 16) | (w2 << 16);
    d[x + 3] = 0xFF000000u | (w2 >> 8);
  }
  for (; x < count; ++x, s += 3) d[x] = 0xFF000000u | (uint32_t{s[2]} << 16) | (uint32_t{s[1]} << 8) | s[0];
}

void CanvasToRgb32(const COffscreenCanvas& canvas, QImage& frame) {
  if (!canvas.IsCreated()) {
    frame = QImage();
    return;
  }
  const int w = canvas.Width(), h = canvas.Height();
  if (frame.width() != w || frame.height() != h || frame.format() != QImage::Format_RGB32)
    frame = QImage(w, h, QImage::Format_RGB32);
  uchar* bits = frame.bits();
  const qsizetype stride = frame.bytesPerLine();
  for (int y = 0; y < h; ++y) BgrRowToRgb32(canvas.Row(y), reinterpret_cast<uint32_t*>(bits + y * stride), w);
}

void DrawCanvas(QPainter& painter, const COffscreenCanvas& canvas, QImage& frame, const QPoint& at) {
  CanvasToRgb32(canvas, frame);
  if (!frame.isNull()) painter.drawImage(at, frame);
}

void DrawCanvas(QPainter& painter, const COffscreenCanvas& canvas, const QPoint& at) {
  static QImage shared;
  DrawCanvas(painter, canvas, shared, at);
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
    DrawCanvas(painter, canvas_, frame_);
  } else if (!canvas_.IsCreated()) {
    // No surface could be made (an empty or oversized window): show the face colour
    // instead of whatever the screen held.
    painter.fillRect(event->rect(), palette().color(QPalette::Button));
  }
}

}  // namespace ui
