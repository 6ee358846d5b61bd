#pragma once
// CButtonBar: an owner-drawn bar of icon buttons with slanted ends on a textured gradient,
// with hot and pressed tracking, optional toggle variables, tooltips, and an end area that
// shows a title or the hot button's tooltip. It lays its buttons out along the longer side
// of its rectangle. CButtonBarCtrl (button_bar_ctrl.h) is the widget that hosts one.
//
// The owner hears of clicks and of each button about to be drawn through
// IButtonBarOwner, with the message numbers it chose, on the interface thread. The draw
// notice runs inside the paint: the owner may change the item (flags, icons, check
// variable, label) and the change shows in that same paint; it must not repaint or update
// the bar from there, which would paint again and again.
//
// Interface thread only.
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controls/button_bar_layout.h"
#include "controls/tooltip_window.h"
#include "foundation/locked_list.h"
#include "imaging/offscreen_canvas.h"

class QWidget;

// Item flags: 1, 2 and 4 are recomputed at each paint, the others are the owner's.
enum : uint32_t {
  BBI_PRESSED = 0x01,      // the pressed item with the cursor over it
  BBI_CHECKED = 0x02,      // the check variable is non-zero
  BBI_HOT = 0x04,          // the hot item while nothing is pressed
  BBI_FLAT = 0x08,         // no frame (unless BBI_FRAMED), no shift when pressed
  BBI_FAR_END = 0x10,      // packed from the far end (right or bottom)
  BBI_FRAMED = 0x20,       // always framed and filled as hot
  BBI_INERT = 0x40,        // cannot be pressed; state kept; icon drawn disabled
  BBI_FACE_CURSOR = 0x80,  // the icon turns to face the mouse cursor
};

struct BUTTONBARITEM : LISTNODE {
  uint32_t id = 0;
  std::shared_ptr<const CIcon> icon;         // none: a separator
  std::shared_ptr<const CIcon> checkedIcon;  // shown while checked, when given
  std::string tooltip;                       // at most 255 bytes
  std::string label;                         // at most 255 bytes
  uint32_t flags = 0;
  int32_t* checkState = nullptr;  // the caller's toggle variable, or null
  RECT itemRect{};                // set at each paint
  RECT iconRect{};                // 16 x 16, set at each paint
};

class IButtonBarOwner {
 public:
  virtual ~IButtonBarOwner() = default;
  // The click or draw message with the item's id and the item (wParam and lParam).
  virtual void OnButtonBarMessage(unsigned message, uint32_t id, BUTTONBARITEM* item) = 0;
};

class CButtonBar : public TLockedList<BUTTONBARITEM> {
 public:
  CButtonBar();
  ~CButtonBar() override;

  // Set by the owner before painting.
  bool endArea = true;          // horizontal bars end in an end area
  int minEndArea = 20;          // 0 or less means 20
  bool endAreaFill = false;     // fill the end area with a textured band
  bool hotFill = false;         // fill the hot button with a textured band
  int slant = 8;                // how far each button's end leans
  bool noTooltipTitle = false;  // never show tooltips in the end area (use the tooltip window)
  bool forceEndFill = false;    // fill the end area even without text
  // Set by the host before each paint: its top-left corner and the cursor on screen.
  POINT screenPos{};
  POINT cursorScreenPos{};

  // Appends an item; null texts give empty ones, longer ones are cut to 255 bytes.
  int AddButton(uint32_t id, std::shared_ptr<const CIcon> icon, const char* label, const char* tooltip,
                int32_t* checkState, std::shared_ptr<const CIcon> checkedIcon, uint32_t flags);
  int SetLabel(uint32_t id, const char* text);
  void SetTitle(const char* text);
  const std::string& Title() const { return title_; }

  // The owner (a QObject implementing IButtonBarOwner) and its messages; 0 sends nothing.
  void SetOwner(QObject* owner, unsigned clickMessage, unsigned drawMessage);

  // Lays out and draws the bar into the rect of the canvas. 0 without a canvas or rect,
  // or when the background cannot be made.
  int Paint(QWidget* window, COffscreenCanvas* dc, const RECT* rect);
  // The item whose (hit) shape holds the point, in the rectangle of the last paint.
  BUTTONBARITEM* HitTest(POINT point);
  // 1 when the hot item changed.
  int OnMouseMove(unsigned keyFlags, POINT point);
  // 1 when an item is pressed.
  int OnLButtonDown(unsigned keyFlags, POINT point);
  // Clicks the pressed item when the point is still over it; always 1.
  int OnLButtonUp(unsigned keyFlags, POINT point);
  // The cursor left the window: nothing is hot any more.
  void ClearHot() { hot_ = nullptr; }
  // Drops the background strip (after a colour change) so the next paint rebuilds it.
  void ReleaseBackground() { strip_.Destroy(); }

  BUTTONBARITEM* HotItem() const { return hot_; }
  BUTTONBARITEM* PressedItem() const { return pressed_; }
  const RECT& BarRect() const { return barRect_; }
  const CToolTipWindow& ToolTips() const { return tooltip_; }
  // The layout of the current items in a rectangle (what Paint and HitTest use).
  buttonbar::Layout LayoutFor(const RECT& rect);
  // How labels are measured; the menu font unless set (tests give fixed widths).
  void SetTextMeasure(std::function<int(const std::string&)> measure) { measure_ = std::move(measure); }

 protected:
  void OnDelete(LISTNODE* node) override;

 private:
  bool BuildStrip(const RECT& rect, bool horizontal);
  void Send(unsigned message, BUTTONBARITEM* item);
  void DrawItem(COffscreenCanvas* dc, BUTTONBARITEM* item, const buttonbar::Layout& layout,
                const buttonbar::ItemPlace& place);
  void DrawEndArea(COffscreenCanvas* dc, const buttonbar::Layout& layout);

  COffscreenCanvas strip_;
  RECT barRect_{};
  BUTTONBARITEM* pressed_ = nullptr;
  BUTTONBARITEM* hot_ = nullptr;
  QPointer<QObject> owner_;
  unsigned clickMessage_ = 0;
  unsigned drawMessage_ = 0;
  CToolTipWindow tooltip_;
  std::string title_;
  POINT lastPoint_{-1, -1};
  std::function<int(const std::string&)> measure_;
  COffscreenCanvas hotTile_;
  COffscreenCanvas endTile_;
  int endTileHeight_ = 0;
};
