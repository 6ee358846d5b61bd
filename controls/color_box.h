#pragma once
// CColorBox: a swatch that shows one colour, or the button-shadow colour while disabled,
// inside a dark one-pixel frame.
// Interface thread only.
#include "controls/canvas_widget.h"
#include "imaging/gdi_types.h"

class CColorBox : public ui::CCanvasWidget {
 public:
  explicit CColorBox(QWidget* parent = nullptr);

  void SetColor(COLORREF color);
  COLORREF GetColor() const { return color_; }

 protected:
  bool PaintCanvas(COffscreenCanvas& canvas, const RECT& client) override;
  void changeEvent(QEvent* event) override;

 private:
  COLORREF color_ = 0;
};
