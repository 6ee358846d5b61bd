#include "controls/grid_wnd.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

#include "controls/canvas_widget.h"
#include "imaging/gdi_functions.h"

CGridWnd::CGridWnd(QWidget* parent) : QWidget(parent) {
  ui::SetNoEraseAttributes(this);
  setMouseTracking(true);
}

CGridWnd::~CGridWnd() = default;

int CGridWnd::VBarWidth() const { return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this); }

int CGridWnd::HBarHeight() const { return VBarWidth(); }

RECT CGridWnd::PaintRect() const {
  RECT r{0, 0, std::max(0, width() - VBarWidth()), height()};
  if (!rows_.Header().fitToWidth) r.bottom = std::max(0, r.bottom - HBarHeight());
  return r;
}

void CGridWnd::CreateBars() {
  if (!createBars_) return;
  createBars_ = false;
  vbar_ = new QScrollBar(Qt::Vertical, this);
  hbar_ = new QScrollBar(Qt::Horizontal, this);
  vbar_->setSingleStep(1);
  hbar_->setSingleStep(1);
  // The grid hands the bar its wheel turns; one the bar has no use for goes no further back.
  vbar_->setAttribute(Qt::WA_NoMousePropagation);
  connect(vbar_, &QScrollBar::valueChanged, this, [this](int value) {
    if (!updatingBars_) OnVScroll(value);
  });
  // A page moves the columns by the client width, not by the bar's page.
  connect(hbar_, &QScrollBar::actionTriggered, this, [this](int action) {
    if (action == QAbstractSlider::SliderPageStepAdd) hbar_->setSliderPosition(hbar_->value() + width());
    else if (action == QAbstractSlider::SliderPageStepSub) hbar_->setSliderPosition(hbar_->value() - width());
  });
  connect(hbar_, &QScrollBar::valueChanged, this, [this](int value) {
    if (updatingBars_) return;
    rows_.horizontalOffset = value;
    RepaintBody();
  });
  PlaceBars();
  vbar_->show();
  hbar_->setVisible(!rows_.Header().fitToWidth);
}

void CGridWnd::PlaceBars() {
  if (!vbar_) return;
  const int vw = VBarWidth(), hh = HBarHeight();
  vbar_->setGeometry(width() - vw, 0, vw, height());
  hbar_->setGeometry(0, height() - hh, std::max(0, width() - vw), hh);
}

// Qt's bars hold the largest position itself, where a Win32 range includes the page:
// range 0 .. count - 1 with page p is Qt's 0 .. count - p.
void CGridWnd::UpdateVScroll() {
  if (!vbar_) return;
  const RECT client = PaintRect();
  const int max = rows_.GetMaxScrollRow(client);
  // Clamp also when everything fits, so no row stays above the view with the bar disabled.
  if (rows_.GetScrollRow() > static_cast<uint32_t>(max)) rows_.SetScrollRow(static_cast<uint32_t>(max));
  updatingBars_ = true;
  vbar_->setRange(0, max);
  vbar_->setPageStep(std::max(1, rows_.GetRowsPerPage(client)));
  vbar_->setValue(static_cast<int>(rows_.GetScrollRow()));
  vbar_->setEnabled(max > 0);
  updatingBars_ = false;
}

void CGridWnd::UpdateHScroll() {
  if (!hbar_) return;
  const int visible = width() - VBarWidth();
  const int total = rows_.Header().TotalWidth();
  const int max = std::max(0, total - visible);
  if (rows_.horizontalOffset > max) {
    rows_.horizontalOffset = max;
    RepaintBody();
  }
  if (rows_.horizontalOffset < 0) rows_.horizontalOffset = 0;
  updatingBars_ = true;
  hbar_->setRange(0, max);
  hbar_->setPageStep(std::max(1, visible));
  hbar_->setValue(rows_.horizontalOffset);
  hbar_->setEnabled(max > 0);
  updatingBars_ = false;
}

void CGridWnd::Relayout() {
  CreateBars();
  UpdateVScroll();
  UpdateHScroll();
  PlaceBars();
  hbar_->setVisible(!rows_.Header().fitToWidth);
  update();
}

void CGridWnd::RepaintBody() { update(ui::ToQRect(PaintRect())); }

void CGridWnd::RenderCanvas() {
  CreateBars();
  UpdateVScroll();
  UpdateHScroll();
  const RECT rect = PaintRect();
  if (rect.IsEmpty() || !canvas_.Create(nullptr, &rect)) return;
  if (!rows_.Paint(&canvas_, rect, this)) FillSolid(&canvas_, &rect, RGB(128, 128, 128));
}

void CGridWnd::paintEvent(QPaintEvent*) {
  RenderCanvas();
  if (!canvas_.IsCreated()) return;
  QPainter painter(this);
  ui::DrawCanvas(painter, canvas_);
}

uint32_t CGridWnd::KeyFlags(const QMouseEvent* event) {
  uint32_t flags = 0;
  if (event->buttons() & Qt::LeftButton) flags |= MK_LBUTTON;
  if (event->modifiers() & Qt::ShiftModifier) flags |= MK_SHIFT;
  if (event->modifiers() & Qt::ControlModifier) flags |= MK_CONTROL;
  return flags;
}

void CGridWnd::OnLButtonDown(uint32_t keyFlags, POINT point) {
  const bool rowPressed = rows_.OnLButtonDown(keyFlags, point, PaintRect()) != 0;
  // A press outside every row clears the selection, which must show too.
  RepaintBody();
  if (rowPressed) UpdateVScroll();
}

void CGridWnd::OnVScroll(int position) {
  rows_.SetScrollRow(static_cast<uint32_t>(std::max(0, position)));
  RepaintBody();
}

void CGridWnd::OnSize() { Relayout(); }

void CGridWnd::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  OnLButtonDown(KeyFlags(event), ui::ToPoint(event->position().toPoint()));
}

void CGridWnd::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  rows_.OnLButtonUp();
  UpdateHScroll();
}

void CGridWnd::mouseMoveEvent(QMouseEvent* event) {
  const POINT p = ui::ToPoint(event->position().toPoint());
  const RECT client = PaintRect();
  if (rows_.OnMouseMove(KeyFlags(event), p, client)) RepaintBody();
  setCursor(rows_.GetCursor(client, p) == CGridRows::Cursor::kSizeWE ? Qt::SizeHorCursor : Qt::ArrowCursor);
}

// The double click takes the place of the second press, as it always did.
void CGridWnd::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (onDoubleClick) onDoubleClick();
}

// The wheel scrolls the rows as the vertical bar does, through the bar, so it keeps to the
// bar's range and steps; a grid whose bar is disabled lets the wheel go to its parent.
void CGridWnd::wheelEvent(QWheelEvent* event) {
  CreateBars();
  UpdateVScroll();
  if (!vbar_->isEnabled()) return QWidget::wheelEvent(event);
  QApplication::sendEvent(vbar_, event);
}

void CGridWnd::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  OnSize();
}
