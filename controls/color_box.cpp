#include "controls/color_box.h"

#include <QEvent>

#include "controls/sys_colors.h"
#include "imaging/gdi_functions.h"

CColorBox::CColorBox(QWidget* parent) : ui::CCanvasWidget(parent) {}

void CColorBox::SetColor(COLORREF color) {
  color_ = color;
  update();
}

bool CColorBox::PaintCanvas(COffscreenCanvas& canvas, const RECT& client) {
  return FillSolid(&canvas, &client, isEnabled() ? color_ : GetSysColor(COLOR_BTNSHADOW));
}

void CColorBox::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) update();
  ui::CCanvasWidget::changeEvent(event);
}
