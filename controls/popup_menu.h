#pragma once
// CPopupMenuWnd: an owner-drawn popup menu of icons and texts on a shaded background. It
// highlights the item under the cursor, opens submenus (CPopupMenuWnd objects owned by
// their items) beside their items and posts the chosen command to its owner.
//
// The menu object outlives its window: ShowAt creates the window, closing destroys it, and
// the items stay for the next show. Showing never waits: the owner learns of the choice
// through its ICommandTarget, posted on the interface thread after the menu has closed.
// The windows are Qt::Popup windows placed relative to their parent window, so placement
// also holds under Wayland. Interface thread only.
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "controls/menu_item.h"
#include "controls/popup_menu_layout.h"
#include "controls/ui_clock.h"
#include "controls/window_messages.h"
#include "imaging/offscreen_canvas.h"

// The window that takes the commands of menus (WM_COMMAND, wParam the command id).
class ICommandTarget {
 public:
  virtual ~ICommandTarget() = default;
  virtual void OnCommand(int commandId) = 0;
};

// Posted by a submenu to its parent menu: wParam the command id, lParam the owner window.
inline constexpr unsigned WM_MENU_PICK = WM_USER + 101;
inline constexpr int kMenuTimerId = 101;
inline constexpr int kMenuTimerMs = 100;
// Ticks outside the menu after which it closes itself (about 300 seconds).
inline constexpr int kMenuOutsideTicks = 3000;

class CPopupMenuWindow;

class CPopupMenuWnd {
 public:
  CPopupMenuWnd();
  virtual ~CPopupMenuWnd();
  CPopupMenuWnd(const CPopupMenuWnd&) = delete;
  CPopupMenuWnd& operator=(const CPopupMenuWnd&) = delete;

  // Appends an item; command id -1 also makes its empty submenu.
  MENUITEM* AddItem(const char* text, int32_t commandId, const CIcon* icon = nullptr, const QCursor* cursor = nullptr,
                    int32_t* checkState = nullptr, const char* text2 = nullptr, const uint32_t* values = nullptr,
                    uint32_t valueCount = 0);
  CMenuItemList& Items() { return items_; }

  // Places the menu for the screen point, creates and shows its window. The owner (a
  // widget that is an ICommandTarget) gets the commands; its window is the popup's parent.
  bool ShowAt(QWidget* owner, int x, int y);
  // Whether the menu placed at the point would start at or right of x.
  bool OpensToRight(int x, int y);
  // Removes every item, releases both canvases and clears the check images.
  void Reset();
  // Stops the timer, clears the hot item, destroys every submenu window and this window.
  void DestroyWindow();
  bool IsWindow() const { return window_ != nullptr; }
  QWidget* Window() const;

  void SetColors(COLORREF menu, COLORREF menuText, COLORREF highlight, COLORREF highlightText);
  void SetUseSystemColors(bool on) { useSystemColors_ = on; }
  void SetBackgroundStyle(int style) { backgroundStyle_ = style; }
  void SetOpensUpward(bool on) { opensUpward_ = on; }
  void SetOpensRight(bool on) { opensRight_ = on; }
  void SetArrowIcon(const CIcon* icon) { arrowIcon_ = icon; }
  void SetCheckImages(const CIcon* checked, const CIcon* checkedHot, const CIcon* unchecked,
                      const CIcon* uncheckedHot);

  const MENUITEM* HotItem() const { return hot_; }
  CPopupMenuWnd* ParentMenu() const { return parent_; }
  const MenuMeasure& Measured() const { return measured_; }
  int OutsideTicks() const { return outsideCount_; }
  // The screen the menu is placed on; tests set one (null: the screen under the point).
  static void SetScreenRectForTesting(const RECT* screen);

  // Window events, in client coordinates.
  void OnMouseMove(POINT point, bool leftButton);
  void OnLButtonDown(POINT point);
  void OnLButtonUp(POINT point);
  void OnRButtonDown(POINT point);
  void OnSystemKey();
  // The window lost the input to something other than this menu chain.
  void OnFocusLost();
  void OnMenuPick(int commandId, QWidget* target);
  void Paint(COffscreenCanvas* dc);

 private:
  friend class CPopupMenuWindow;

  MenuColors CurrentColors() const;
  RECT ScreenFor(int x, int y) const;
  bool CreateAndShow(QWidget* parentWindow, const RECT& placed);
  void CloseSubmenus();
  void OpenSubmenu(MENUITEM* item);
  void PostCommand(QWidget* target, int commandId);
  void PostClose();
  void PostPickToParent(int commandId, QWidget* target);
  void OnTimer();
  CPopupMenuWnd* TopMenu();

  CMenuItemList items_;
  QPointer<QWidget> owner_;
  COffscreenCanvas background_;
  COffscreenCanvas paintCanvas_;
  MENUITEM* hot_ = nullptr;
  ui::CUiTimer timer_;
  int outsideCount_ = 0;
  const CIcon* arrowIcon_ = nullptr;
  const CIcon* checkImages_[4] = {nullptr, nullptr, nullptr, nullptr};
  MenuMeasure measured_;
  CPopupMenuWnd* parent_ = nullptr;
  COLORREF menuColor_, menuTextColor_, highlightColor_, highlightTextColor_;
  bool useSystemColors_ = true;
  int backgroundStyle_ = 2;
  bool opensUpward_ = true;
  bool opensRight_ = true;
  QPointer<QWidget> window_;  // a CPopupMenuWindow
  bool dragging_ = false;
  // Posted calls check that the menu still exists.
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};
