/*
 * Draws a line of square icon buttons and turns a press and release on the same button into a
 * toggle and a message to the owner. Draw sets the strip rectangle, and Squares derives the button
 * places from it for painting, tooltips and hit tests alike, so hits find nothing until a
 * rectangle has been set. The mouse methods keep the hot, pressed and held state that Draw shows,
 * and return whether to repaint. CButtonStripCtrl feeds them Qt events and clears the hot button
 * once the cursor is gone.
 */
#include "controls/button_strip.h"

#include <QCursor>
#include <QMouseEvent>

#include "controls/popup_menu.h"
#include "controls/sys_colors.h"
#include "controls/tooltip_window.h"
#include "controls/visual_theme.h"
#include "controls/window_messages.h"
#include "imaging/gdi_functions.h"
#include "imaging/icon_functions.h"
#include "imaging/offscreen_canvas.h"

CButtonStrip::CButtonStrip() : backgroundColor(GetSysColor(COLOR_BTNFACE)) {}

// Defined here because the unique_ptr member needs the full CToolTipWindow type to delete it, and
// the header only declares that class.
CButtonStrip::~CButtonStrip() = default;

MENUITEM* CButtonStrip::AddButton(const char* text, int32_t commandId, const CIcon* icon, uint32_t /*reserved*/,
                                  int32_t* checkState, const char* tooltip) {
  // Draw reads and OnLButtonUp writes the value behind the item's checkState, so the caller's
  // variable must live as long as the item is in use.
  MENUITEM* item = items_.Append(text, commandId, icon, nullptr, checkState, nullptr, nullptr, 0, tooltip);
  if (item && commandId == -1) item->submenu = std::make_unique<CPopupMenuWnd>();
  return item;
}

void CButtonStrip::SetOwner(QObject* owner, unsigned clickMessage) {
  owner_ = owner;
  clickMessage_ = clickMessage;
}

int CButtonStrip::GetLength() {
  int length = 0;
  for (MENUITEM* item = items_.FirstItem(); item; item = CMenuItemList::NextItem(item))
    length += item->icon ? buttonSize_ + kGap : kGap;
  // Three icons and one gap item give 3 * 28 + 2 = 86; an empty strip gives 26.
  length_ = std::max(length, buttonSize_);
  return length_;
}

void CButtonStrip::SetStripRect(const RECT& drawRect) {
  stripRect_ = RECT{drawRect.left + 4, drawRect.top + 2, drawRect.right - 4, drawRect.bottom - 2};
}

std::vector<CButtonStrip::Square> CButtonStrip::Squares() const {
  std::vector<Square> squares;
  const bool row = IsRow();
  const RECT& s = stripRect_;
  int pos = row ? s.left : s.top;
  const int end = row ? s.right : s.bottom;
  // A button belongs to the strip when it starts before the end, even if its far side reaches past
  // it.
  for (MENUITEM* item = items_.FirstItem(); item && pos < end; item = CMenuItemList::NextItem(item)) {
    if (!item->icon) {
      pos += kGap;  // an item without an icon is a gap
      continue;
    }
    RECT r;
    if (row) {
      // Buttons are centred across a row, but sit at the left edge of a column. A drawing
      // rectangle 30 high leaves a strip 26 high, so the button fills it exactly.
      const int top = s.top + (s.Height() - buttonSize_) / 2;
      r = RECT{pos, top, pos + buttonSize_, top + buttonSize_};
    } else {
      r = RECT{s.left, pos, s.left + buttonSize_, pos + buttonSize_};
    }
    squares.push_back(Square{item, r});
    pos += buttonSize_ + kGap;
  }
  return squares;
}

MENUITEM* CButtonStrip::HitTest(POINT p) const {
  // The squares where they are drawn, so that a click on a drawn button always hits it.
  for (const Square& sq : Squares()) {
    if (p.x >= sq.rect.left && p.x < sq.rect.right && p.y >= sq.rect.top && p.y < sq.rect.bottom) return sq.item;
  }
  return nullptr;
}

RECT CButtonStrip::ButtonRect(const MENUITEM* item) const {
  for (const Square& sq : Squares()) {
    if (sq.item == item) return sq.rect;
  }
  return RECT{};
}

bool CButtonStrip::Draw(QWidget* window, COffscreenCanvas* dc, const RECT* rect) {
  if (!dc || !rect) return false;
  FillSolid(dc, rect, GetSysColor(COLOR_BTNFACE));
  // Must come before Squares, which reads the rectangle set here and also takes the row or column
  // direction from it.
  SetStripRect(*rect);
  const std::vector<Square> squares = Squares();
  if (!tooltips_ || !tooltips_->Exists()) {
    // Made once the squares are known, so every button has its tool from the first paint.
    tooltips_ = std::make_unique<CToolTipWindow>();
    if (tooltips_->Create(window)) {
      for (const Square& sq : squares)
        if (!sq.item->tooltip.empty()) tooltips_->AddTool(sq.rect, sq.item->tooltip.c_str());
    }
  }
  CVisualTheme theme;
  const bool themed = window && IsWindowThemed(window) && theme.Open(window, "TOOLBAR");
  const COLORREF caption = GetSysColor(COLOR_ACTIVECAPTION);
  for (const Square& sq : squares) {
    MENUITEM* item = sq.item;
    const bool checked = item->checkState && *item->checkState != 0;
    const bool hot = item == hot_;
    bool drawn = false;
    if (themed) {
      // A checked button looks pressed wherever the cursor is. While the mouse button is held,
      // only the button it went down on looks pressed, and another one under the cursor stays
      // normal.
      int state = TS_NORMAL;
      if (checked)
        state = TS_PRESSED;
      else if (hot)
        state = !held_ ? TS_HOT : (pressed_ == item ? TS_PRESSED : TS_NORMAL);
      drawn = theme.DrawBackground(dc, TP_BUTTON, state, &sq.rect, nullptr) != 0;
    }
    // Reached without a theme and also when the theme failed to draw this button. A button that is
    // neither checked, hot nor pressed gets no frame at all.
    if (!drawn) {
      if (checked || (hot && held_ && pressed_ == item)) {
        DrawFrame3D(dc, &sq.rect, 2, BrightenColor(backgroundColor, 120), BrightenColor(backgroundColor, -120), true);
      } else if (hot && !held_) {
        DrawFrame3D(dc, &sq.rect, 2, BrightenColor(caption, 160), BrightenColor(caption, -160), false);
      }
    }
    RECT iconRect = sq.rect;
    // The icon moves one pixel right and down to follow the pushed look.
    if (held_ && hot) iconRect.left++, iconRect.top++, iconRect.right++, iconRect.bottom++;
    DrawIcon(dc, &iconRect, item->icon, 0, 0, false);
  }
  return true;
}

bool CButtonStrip::OnMouseMove(unsigned keyFlags, POINT point) {
  MENUITEM* item = HitTest(point);
  const bool held = (keyFlags & MK_LBUTTON) != 0;
  const bool hotChanged = item != hot_;
  const bool heldChanged = held != held_;
  hot_ = item;
  held_ = held;
  // The key flags are the truth here: if the release happened where the strip got no event, the
  // next move without the button drops the old press, so a later release cannot complete it.
  if (!held_) pressed_ = nullptr;
  return hotChanged || heldChanged;
}

bool CButtonStrip::OnLButtonDown(unsigned, POINT point) {
  // A press between the buttons stores null, which also forgets an earlier press.
  pressed_ = HitTest(point);
  if (pressed_) held_ = true;
  return pressed_ != nullptr;
}

bool CButtonStrip::OnLButtonUp(unsigned, POINT point) {
  held_ = false;
  MENUITEM* item = HitTest(point);
  MENUITEM* pressed = pressed_;
  // Cleared before the owner is told, so a call back into the strip finds no press pending.
  pressed_ = nullptr;
  // Releasing over another button, or over none, cancels the click.
  if (item && item == pressed) {
    // Toggled before the message, so the owner already reads the new value. Any nonzero value
    // becomes 0, and 0 becomes 1.
    if (item->checkState) *item->checkState = *item->checkState ? 0 : 1;
    // Last: the owner may close the window that hosts the strip.
    if (item->commandId != 0 && clickMessage_ != 0) {
      // The guarded pointer yields null for a destroyed owner, and the cast yields null for an
      // object without the interface; either way the click is dropped quietly.
      if (auto* owner = dynamic_cast<IButtonStripOwner*>(owner_.data()))
        owner->OnButtonStripMessage(clickMessage_, item->commandId);
    }
  }
  return true;
}

bool CButtonStrip::ClearHot() {
  // The press is left alone: a cursor that leaves and comes back with the button still held can
  // finish its click.
  const bool changed = hot_ != nullptr;
  hot_ = nullptr;
  return changed;
}

CButtonStripCtrl::CButtonStripCtrl(QWidget* parent) : ui::CCanvasWidget(parent), hoverTimer_([this] { OnHoverTimer(); }) {
  setMouseTracking(true);
}

CButtonStripCtrl::~CButtonStripCtrl() = default;

bool CButtonStripCtrl::PaintCanvas(COffscreenCanvas& canvas, const RECT& client) {
  return strip_.Draw(this, &canvas, &client);
}

namespace {

POINT At(const QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  return POINT{p.x(), p.y()};
}

}  // namespace

void CButtonStripCtrl::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && strip_.OnLButtonDown(ui::KeyFlags(event), At(event))) update();
}

void CButtonStripCtrl::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The owner may delete this widget during OnLButtonUp, so update() is called only while the
  // guard still holds.
  const QPointer<CButtonStripCtrl> self(this);
  const bool redraw = strip_.OnLButtonUp(ui::KeyFlags(event), At(event));
  if (self && redraw) update();
}

void CButtonStripCtrl::mouseMoveEvent(QMouseEvent* event) {
  // Started on every move, also over a gap, so the check runs whenever the cursor has been inside.
  hoverTimer_.Start(kHoverTimerMs);
  if (strip_.OnMouseMove(ui::KeyFlags(event), At(event))) update();
}

void CButtonStripCtrl::leaveEvent(QEvent* event) {
  if (strip_.ClearHot()) update();
  ui::CCanvasWidget::leaveEvent(event);
}

void CButtonStripCtrl::resizeEvent(QResizeEvent* event) {
  // The button places depend on the client size and are worked out again by the next Draw.
  update();
  ui::CCanvasWidget::resizeEvent(event);
}

void CButtonStripCtrl::OnHoverTimer() {
  // Asks for the real cursor position, so it does not depend on a leave event having arrived.
  if (rect().contains(mapFromGlobal(QCursor::pos()))) return;
  strip_.ClearHot();
  update();
  hoverTimer_.Stop();
}
