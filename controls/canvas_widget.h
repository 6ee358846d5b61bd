#pragma once
// Showing a COffscreenCanvas in a widget, and the conversions between the drawing
// code's RECT / POINT / COLORREF and Qt's types.
//
// Every owner-drawn control paints into a canvas and copies it to the screen in one
// step, with background erasing switched off. CCanvasWidget does exactly that: a
// derived control draws in PaintCanvas and never touches a QPainter.
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include "imaging/gdi_types.h"
#include "imaging/offscreen_canvas.h"

class QPainter;

namespace ui {

inline QRect ToQRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }
inline RECT ToRect(const QRect& r) { return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
inline QPoint ToQPoint(const POINT& p) { return QPoint(p.x, p.y); }
inline POINT ToPoint(const QPoint& p) { return POINT{p.x(), p.y()}; }
inline QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
inline COLORREF ToColorRef(const QColor& c) {
  return RGB(static_cast<uint32_t>(c.red()), static_cast<uint32_t>(c.green()), static_cast<uint32_t>(c.blue()));
}

// A QImage over the canvas's own pixels (no copy): valid while the canvas keeps its
// surface. A null image for a canvas without one.
QImage CanvasImage(const COffscreenCanvas& canvas);
// The same, writable, for QPainter drawing into the canvas (the style-drawn parts).
QImage CanvasImageForPainting(COffscreenCanvas& canvas);

// Copies the canvas to the painter's device at the point, in one drawImage. The pixels
// go through `frame` (kept by the caller between paints), a 32-bit copy made in one pass:
// Qt's own conversion of 24-bit pictures costs several times more per paint.
void DrawCanvas(QPainter& painter, const COffscreenCanvas& canvas, QImage& frame, const QPoint& at = QPoint());
// The same through one frame shared by all callers (interface thread only).
void DrawCanvas(QPainter& painter, const COffscreenCanvas& canvas, const QPoint& at = QPoint());
// `count` pixels of a canvas row (blue, green, red) as 0xFFRRGGBB pixels.
void BgrRowToRgb32(const uint8_t* source, uint32_t* target, int count);
// The canvas as a 32-bit picture in `frame` (resized as needed).
void CanvasToRgb32(const COffscreenCanvas& canvas, QImage& frame);

// No erase before paint: the control covers every pixel itself.
void SetNoEraseAttributes(QWidget* widget);

// A control that paints through a canvas of its client size.
class CCanvasWidget : public QWidget {
 public:
  explicit CCanvasWidget(QWidget* parent = nullptr);

  // The canvas of the last paint (tests probe its pixels).
  const COffscreenCanvas& Canvas() const { return canvas_; }
  // Paints into the canvas now, as a paint event would, without showing anything.
  bool RenderCanvas();

 protected:
  // Draws the whole client area; the canvas has the widget's size and keeps the last
  // picture when the size did not change. Return false to copy nothing.
  virtual bool PaintCanvas(COffscreenCanvas& canvas, const RECT& client) = 0;
  void paintEvent(QPaintEvent* event) override;

 private:
  COffscreenCanvas canvas_;
  QImage frame_;
};

}  // namespace ui
