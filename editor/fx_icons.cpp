/*
 * Paints the effect icons with QPainter and maps effect ids to resource numbers and back.
 * FxIconResource decides which ids exist: FxIconImage asks it first and only then hands a cleared
 * image to Draw, so a new effect needs both a number there and a case in Draw's switch.
 * FxResourceImage searches the same mapping in reverse, and FxIcon wraps the image for widgets. No
 * picture is cached; a call paints its icon afresh.
 */
#include "editor/fx_icons.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// Draw uses literal pixel coordinates for this side, so a larger value would only add empty margin
// and not scale the pictures.
constexpr int kSide = 16;

// A small picture frame: a sky over a hill, the subject most effects change.
void Scene(QPainter& p, const QColor& sky, const QColor& hill) {
  p.fillRect(QRect(1, 2, 14, 12), sky);
  QPainterPath h;
  h.moveTo(1, 14);
  h.quadTo(6, 6, 15, 11);
  h.lineTo(15, 14);
  h.closeSubpath();
  p.fillPath(h, hill);
  p.setPen(QColor(40, 40, 40));
  // With a one pixel pen drawRect covers one pixel more than the rectangle's width and height, so
  // 13 x 11 here frames exactly the 14 x 12 filled above.
  p.drawRect(QRect(1, 2, 13, 11));
}

// Draws with the pen the caller has set. The two head strokes run back 3 pixels from the tip,
// turned 2.5 / 5 = 0.5 radian to either side of the shaft.
void Arrow(QPainter& p, QPointF from, QPointF to) {
  p.drawLine(from, to);
  const double a = std::atan2(to.y() - from.y(), to.x() - from.x());
  for (double side : {2.5, -2.5}) p.drawLine(to, to - QPointF(3 * std::cos(a + side / 5.0), 3 * std::sin(a + side / 5.0)));
}

void Draw(QPainter& p, int effect) {
  const QColor sky(120, 170, 230), hill(60, 150, 60);
  switch (effect) {
    case 0: {  // a group: a folder
      p.fillRect(QRect(1, 4, 14, 10), QColor(230, 190, 80));
      p.fillRect(QRect(1, 2, 6, 3), QColor(230, 190, 80));
      p.setPen(QColor(150, 110, 30));
      p.drawRect(QRect(1, 4, 13, 9));
      break;
    }
    case 1:  // Mirror: two halves facing each other
      p.setBrush(QColor(60, 110, 200));
      p.setPen(Qt::NoPen);
      p.drawPolygon(QPolygon({QPoint(1, 3), QPoint(7, 8), QPoint(1, 13)}));
      p.drawPolygon(QPolygon({QPoint(15, 3), QPoint(9, 8), QPoint(15, 13)}));
      p.setPen(QColor(40, 40, 40));
      p.drawLine(8, 1, 8, 15);
      break;
    case 2:  // Flip: top and bottom halves
      p.setBrush(QColor(60, 110, 200));
      p.setPen(Qt::NoPen);
      p.drawPolygon(QPolygon({QPoint(3, 1), QPoint(8, 7), QPoint(13, 1)}));
      p.drawPolygon(QPolygon({QPoint(3, 15), QPoint(8, 9), QPoint(13, 15)}));
      p.setPen(QColor(40, 40, 40));
      p.drawLine(1, 8, 15, 8);
      break;
    case 3:  // Grayscale
      Scene(p, QColor(170, 170, 170), QColor(100, 100, 100));
      break;
    case 4:  // Rotate: a turning arrow
      p.setPen(QPen(QColor(200, 80, 40), 2));
      // Qt counts arcs in sixteenths of a degree, counterclockwise from three o'clock. This one
      // starts at the top, (8, 3), and runs over the left and the bottom to the right, (13, 8);
      // the arrow head is put at its start.
      p.drawArc(QRect(3, 3, 10, 10), 90 * 16, 270 * 16);
      p.setPen(QPen(QColor(200, 80, 40), 1));
      Arrow(p, QPointF(8, 3), QPointF(11, 3));
      break;
    case 5:  // Negative
      // The complement of the normal scene: sky 120, 170, 230 becomes 135, 85, 25.
      Scene(p, QColor(255 - 120, 255 - 170, 255 - 230), QColor(255 - 60, 255 - 150, 255 - 60));
      break;
    case 6:  // Resample: a small frame grown into a big one
      p.setPen(QColor(40, 40, 40));
      p.drawRect(QRect(1, 1, 13, 13));
      p.fillRect(QRect(2, 9, 5, 5), sky);
      Arrow(p, QPointF(6, 9), QPointF(12, 3));
      break;
    case 7:  // Dither: a checker of two colours
      for (int y = 2; y < 14; ++y)
        for (int x = 2; x < 14; ++x) p.fillRect(QRect(x, y, 1, 1), (x + y) % 2 ? QColor(30, 30, 30) : QColor(230, 230, 230));
      break;
    case 8:  // Crop: the two corner marks
      p.setPen(QPen(QColor(40, 40, 40), 2));
      p.drawPolyline(QPolygon({QPoint(4, 1), QPoint(4, 12), QPoint(15, 12)}));
      p.drawPolyline(QPolygon({QPoint(1, 4), QPoint(12, 4), QPoint(12, 15)}));
      break;
    case 9:  // Noise: scattered dots over the scene
      Scene(p, sky, hill);
      // The places come from arithmetic and not from random numbers, so the icon looks the same at
      // every drawing; i = 1 gives the dot (9, 8).
      for (int i = 0; i < 14; ++i) p.fillRect(QRect(2 + (i * 7) % 12, 3 + (i * 5) % 10, 1, 1), Qt::white);
      break;
    case 10:  // Median: three bars, the middle one marked
      p.fillRect(QRect(2, 8, 3, 6), QColor(120, 120, 120));
      p.fillRect(QRect(7, 4, 3, 10), QColor(200, 80, 40));
      p.fillRect(QRect(12, 10, 3, 4), QColor(120, 120, 120));
      break;
    case 11: {  // Gamma: the curve
      p.setPen(QColor(40, 40, 40));
      p.drawLine(2, 14, 14, 14);
      p.drawLine(2, 14, 2, 2);
      p.setPen(QPen(QColor(200, 80, 40), 1.5));
      QPainterPath c;
      c.moveTo(2, 14);
      c.quadTo(3, 3, 14, 2);
      p.drawPath(c);
      break;
    }
    case 12:  // Shift: three colour bars
      p.fillRect(QRect(2, 3, 4, 11), QColor(220, 40, 40));
      p.fillRect(QRect(6, 3, 4, 11), QColor(40, 180, 40));
      p.fillRect(QRect(10, 3, 4, 11), QColor(40, 80, 220));
      break;
    case 13:  // Thresh-hold: black and white halves
      p.fillRect(QRect(1, 2, 7, 12), Qt::black);
      p.fillRect(QRect(8, 2, 7, 12), Qt::white);
      p.setPen(QColor(40, 40, 40));
      p.drawRect(QRect(1, 2, 13, 11));
      break;
    case 14:  // Colorize: a tinted scene
      Scene(p, QColor(230, 170, 110), QColor(180, 100, 40));
      break;
    case 15: {  // Lighten: a sun
      p.setBrush(QColor(250, 210, 40));
      p.setPen(QColor(200, 150, 20));
      p.drawEllipse(QRect(4, 4, 8, 8));
      for (int i = 0; i < 8; ++i) {
        // Eight rays, 45 degrees apart, from radius 5 to 7 around (8, 8), clear of the disc of
        // radius 4. The first runs from (13, 8) to (15, 8).
        const double a = i * M_PI / 4;
        p.drawLine(QPointF(8 + 5 * std::cos(a), 8 + 5 * std::sin(a)), QPointF(8 + 7 * std::cos(a), 8 + 7 * std::sin(a)));
      }
      break;
    }
    case 16:  // Erode: a shape shrinking
      p.fillRect(QRect(2, 2, 12, 12), QColor(200, 200, 200));
      p.fillRect(QRect(5, 5, 6, 6), QColor(60, 110, 200));
      break;
    case 17:  // Dilate: a shape growing
      p.fillRect(QRect(2, 2, 12, 12), QColor(60, 110, 200));
      p.fillRect(QRect(6, 6, 4, 4), QColor(200, 200, 200));
      break;
    default: break;
  }
}

}  // namespace

// The numbers lie in separate blocks, so each block has its own offset: 4 gives 412, 5 gives 440,
// 13 gives 448 and 14 gives 450, with 449 left out.
int FxIconResource(int effectId) {
  if (effectId == 0) return 309;
  if (effectId >= 1 && effectId <= 4) return 408 + effectId;
  if (effectId >= 5 && effectId <= 13) return 435 + effectId;
  if (effectId >= 14 && effectId <= 17) return 436 + effectId;
  return 0;
}

QImage FxIconImage(int effectId) {
  if (FxIconResource(effectId) == 0) return QImage();
  QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  // Smoothing is for the arc, the curve and the rays; the other icons are drawn without it, so
  // their filled rectangles keep hard pixel edges.
  p.setRenderHint(QPainter::Antialiasing, effectId == 4 || effectId == 11 || effectId == 15);
  Draw(p, effectId);
  return image;
}

QImage FxResourceImage(int resourceId) {
  // The search starts at 1, so the group icon's number 309 finds nothing here. Neither does 0,
  // since ids 1 to 17 have nonzero numbers.
  for (int effect = 1; effect <= 17; ++effect)
    if (FxIconResource(effect) == resourceId) return FxIconImage(effect);
  return QImage();
}

QIcon FxIcon(int effectId) {
  const QImage image = FxIconImage(effectId);
  return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}
