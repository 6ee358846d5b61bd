/*
 * Turns Qt pictures into a CIcon of two equally sized bitmaps, colour and mask. IconFromQIcon
 * renders the icon to an image and leaves the conversion to IconFromQImage.
 */
#include "controls/qt_icons.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "imaging/offscreen_canvas.h"

namespace ui {

std::shared_ptr<CIcon> IconFromQImage(const QImage& source) {
  if (source.isNull()) return nullptr;
  // A fixed 32-bit format lets each scan line be read as QRgb, with colours not premultiplied by
  // alpha.
  const QImage image = source.convertToFormat(QImage::Format_ARGB32);
  auto icon = std::make_shared<CIcon>();
  const int w = image.width(), h = image.height();
  if (!icon->color.Create(nullptr, 0, 0, w, h) || !icon->mask.Create(nullptr, 0, 0, w, h)) return nullptr;
  for (int y = 0; y < h; ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      const QRgb p = row[x];
      // The mask has no half tones: alpha 127 becomes fully transparent, 128 fully opaque.
      const bool opaque = qAlpha(p) >= 128;
      icon->color.SetPixel(x, y, opaque ? RGB(qRed(p), qGreen(p), qBlue(p)) : 0);
      icon->mask.SetPixel(x, y, opaque ? 0 : RGB(255, 255, 255));
    }
  }
  return icon;
}

std::shared_ptr<CIcon> IconFromQIcon(const QIcon& icon, int size) {
  if (icon.isNull() || size <= 0) return nullptr;
  QImage image = icon.pixmap(size, size).toImage();
  if (image.isNull()) return nullptr;
  if (image.width() != size || image.height() != size)
    image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return IconFromQImage(image);
}

}  // namespace ui
