#pragma once
// Icons and probes shared by the small-control tests.
#include <QColor>
#include <QImage>
#include <QWidget>
#include <memory>

#include "imaging/gdi_functions.h"
#include "imaging/offscreen_canvas.h"

// A square icon of one colour, opaque everywhere.
inline std::unique_ptr<CIcon> SolidIcon(int size, COLORREF color) {
  auto icon = std::make_unique<CIcon>();
  icon->color.Create(nullptr, 0, 0, size, size);
  icon->mask.Create(nullptr, 0, 0, size, size);  // black: opaque
  RECT all{0, 0, size, size};
  FillSolid(&icon->color, &all, color);
  return icon;
}

inline COLORREF PixelOf(const QImage& image, int x, int y) {
  const QColor c = image.pixelColor(x, y);
  return RGB(static_cast<uint32_t>(c.red()), static_cast<uint32_t>(c.green()), static_cast<uint32_t>(c.blue()));
}

// What the widget shows, painted through its paint event.
inline QImage Shot(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

inline bool IsGrey(COLORREF c) { return GetRValue(c) == GetGValue(c) && GetGValue(c) == GetBValue(c); }
