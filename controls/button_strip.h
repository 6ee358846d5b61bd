#pragma once
// CButtonStrip: a row or column of square icon buttons with tooltips and optional toggle
// variables; a completed click tells the owner the button's command id with the click
// message it chose (IButtonStripOwner, on the interface thread). CButtonStripCtrl
// is the window that hosts one strip, paints it and feeds it the mouse; it clears the hot
// button when the cursor has left (timer 101 at 250 ms, and the leave event).
// Interface thread only.
#include <QPointer>
#include <cstdint>
#include <memory>
#include <vector>

#include "controls/canvas_widget.h"
#include "controls/menu_item.h"
#include "controls/ui_clock.h"
#include "imaging/gdi_types.h"

class CToolTipWindow;
struct MENUITEM;

class IButtonStripOwner {
 public:
  virtual ~IButtonStripOwner() = default;
  // The click message with the button's command id (wParam; lParam is 0).
  virtual void OnButtonStripMessage(unsigned message, int32_t commandId) = 0;
};

class CButtonStrip {
 public:
  static constexpr int kButtonSize = 26;
  static constexpr int kGap = 2;

  CButtonStrip();
  virtual ~CButtonStrip();
  CButtonStrip(const CButtonStrip&) = delete;
  CButtonStrip& operator=(const CButtonStrip&) = delete;

  // Appends a button (texts cut to 255 bytes); command id -1 also makes an empty submenu.
  // The reserved word is ignored. Null when the item cannot be added.
  MENUITEM* AddButton(const char* text, int32_t commandId, const CIcon* icon, uint32_t reserved,
                      int32_t* checkState, const char* tooltip);
  CMenuItemList& Items() { return items_; }

  // The owner (a QObject implementing IButtonStripOwner) and its click message; the click
  // goes to it while it exists, and message 0 sends nothing.
  void SetOwner(QObject* owner, unsigned clickMessage);

  // Button size + 2 per item with an icon, 2 per item without; at least one button size.
  int GetLength();
  // Draws the strip into the rect of the canvas for the window; false without canvas or rect.
  bool Draw(QWidget* window, COffscreenCanvas* dc, const RECT* rect);
  // The item with an icon whose button square (as drawn) contains the point, or null.
  MENUITEM* HitTest(POINT point) const;
  // The button square of an item with an icon (empty when it has none or lies outside).
  RECT ButtonRect(const MENUITEM* item) const;
  // The strip rectangle: the drawing rectangle less 4 pixels left and right, 2 top and bottom.
  void SetStripRect(const RECT& drawRect);
  const RECT& StripRect() const { return stripRect_; }
  bool IsRow() const { return stripRect_.Width() > stripRect_.Height(); }

  // Key flags as MK_LBUTTON ...; true when the strip must be redrawn.
  bool OnMouseMove(unsigned keyFlags, POINT point);
  bool OnLButtonDown(unsigned keyFlags, POINT point);
  bool OnLButtonUp(unsigned keyFlags, POINT point);
  // The cursor has left the window.
  bool ClearHot();

  MENUITEM* HotItem() const { return hot_; }
  MENUITEM* PressedItem() const { return pressed_; }
  bool IsHeld() const { return held_; }
  CToolTipWindow* ToolTips() const { return tooltips_.get(); }

  COLORREF backgroundColor;

 private:
  struct Square {
    MENUITEM* item;
    RECT rect;
  };
  std::vector<Square> Squares() const;

  CMenuItemList items_;
  int length_ = kButtonSize;
  int buttonSize_ = kButtonSize;
  QPointer<QObject> owner_;
  unsigned clickMessage_ = 0;
  RECT stripRect_{};
  MENUITEM* hot_ = nullptr;
  MENUITEM* pressed_ = nullptr;
  bool held_ = false;
  std::unique_ptr<CToolTipWindow> tooltips_;
};

class CButtonStripCtrl : public ui::CCanvasWidget {
 public:
  static constexpr int kHoverTimerId = 101;
  static constexpr int kHoverTimerMs = 250;

  explicit CButtonStripCtrl(QWidget* parent = nullptr);
  ~CButtonStripCtrl() override;

  CButtonStrip& Strip() { return strip_; }
  bool HoverTimerActive() const { return hoverTimer_.IsActive(); }

 protected:
  bool PaintCanvas(COffscreenCanvas& canvas, const RECT& client) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void OnHoverTimer();

  CButtonStrip strip_;
  ui::CUiTimer hoverTimer_;
};
