/*
 * Paints a camera from antialiased shapes on a transparent square, the lens over the body.
 */
#include "app/window_icon/camera_icon.h"

#include <QPainter>

QImage DrawCamera(bool on, int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // Shapes use a 32-unit grid: at size 64 the factor is 2, so the 26-wide body spans 52 pixels.
  p.scale(size / 32.0, size / 32.0);
  p.setPen(QPen(QColor(0x20, 0x20, 0x20), 2));
  p.setBrush(on ? QColor(0x20, 0xB0, 0x40) : QColor(0x90, 0x90, 0x90));
  p.drawRoundedRect(QRectF(3, 8, 26, 18), 4, 4);
  p.drawRect(QRectF(10, 4, 8, 4));
  p.setBrush(QColor(0x20, 0x20, 0x20));
  p.drawEllipse(QPointF(16, 17), 6, 6);
  return image;
}
