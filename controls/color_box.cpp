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
  // A one-pixel frame, so a colour like the page's own (the default #EFEFEF) still shows a box.
  if (!FillSolid(&canvas, &client, GetSysColor(COLOR_3DDKSHADOW))) return false;
  const RECT inside{client.left + 1, client.top + 1, client.right - 1, client.bottom - 1};
  if (inside.right <= inside.left || inside.bottom <= inside.top) return true;
  return FillSolid(&canvas, &inside, isEnabled() ? color_ : GetSysColor(COLOR_BTNSHADOW));
}

void CColorBox::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) update();
  ui::CCanvasWidget::changeEvent(event);
}
