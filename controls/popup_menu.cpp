/*
 * Shows a popup menu and its chain of submenus, with one Qt popup window per open menu.
 * CPopupMenuWindow forwards paint, mouse and key events to its CPopupMenuWnd, which measures its
 * items, places the window, tracks the hot item and opens submenus linked by parent_. A pick in a
 * submenu climbs to the root by posted calls, and the root posts the command and closes the menus.
 * Windows can go away inside their own events, so posted calls hold weak references and
 * DestroyWindow detaches a window before deleting it later.
 */
#include "controls/popup_menu.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <optional>

#include "controls/canvas_widget.h"
#include "controls/sys_colors.h"
#include "controls/ui_fonts.h"
#include "controls/ui_thread.h"

// The window of one open menu. It hands every event to its menu; events that Qt gives the
// active popup while the cursor is over a parent menu of the chain go to that menu.
class CPopupMenuWindow : public QWidget {
 public:
  CPopupMenuWindow(CPopupMenuWnd* menu, QWidget* parent)
      : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint), menu_(menu) {
    setWindowTitle(QStringLiteral("Menu"));
    // Without tracking, Qt reports moves just while a button is held, and no item would turn hot
    // under a plain hover.
    setMouseTracking(true);
    ui::SetNoEraseAttributes(this);
  }
  // The menu no longer answers for this window (it is going away).
  void Detach() { menu_ = nullptr; }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!menu_) return;
    COffscreenCanvas& canvas = menu_->paintCanvas_;
    if (!canvas.Create(nullptr, 0, 0, width(), height())) return;
    menu_->Paint(&canvas);
    QPainter painter(this);
    ui::DrawCanvas(painter, canvas);
  }

  void mouseMoveEvent(QMouseEvent* event) override {
    if (!menu_) return;
    const QPoint global = event->globalPosition().toPoint();
    if (CPopupMenuWnd* target = MenuAt(global))
      target->OnMouseMove(Local(target, global), (event->buttons() & Qt::LeftButton) != 0);
  }

  void mousePressEvent(QMouseEvent* event) override {
    if (!menu_) return;
    const QPoint global = event->globalPosition().toPoint();
    CPopupMenuWnd* target = MenuAt(global);
    if (!target) {
      // A click outside every menu of the chain takes the input elsewhere.
      menu_->OnFocusLost();
      return;
    }
    if (event->button() == Qt::LeftButton)
      target->OnLButtonDown(Local(target, global));
    else if (event->button() == Qt::RightButton)
      target->OnRButtonDown(Local(target, global));
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    if (!menu_ || event->button() != Qt::LeftButton) return;
    const QPoint global = event->globalPosition().toPoint();
    menu_->OnLButtonUp(Local(menu_, global));
  }

  void keyPressEvent(QKeyEvent* event) override {
    if (!menu_) return;
    if (event->key() == Qt::Key_Alt || event->key() == Qt::Key_F10 || (event->modifiers() & Qt::AltModifier)) {
      menu_->OnSystemKey();
      return;
    }
    QWidget::keyPressEvent(event);  // a popup's own keys (Escape closes it)
  }

  void closeEvent(QCloseEvent* event) override {
    // Closed by Qt (Escape, another window taking the input), not by the menu itself.
    event->accept();
    if (menu_) menu_->OnFocusLost();
  }

 private:
  // Walks from this menu up through its parents, so the innermost menu wins where windows overlap;
  // null means the point is outside the whole chain.
  CPopupMenuWnd* MenuAt(const QPoint& global) const {
    for (CPopupMenuWnd* m = menu_; m; m = m->parent_) {
      if (m->window_ && m->window_->geometry().contains(global)) return m;
    }
    return nullptr;
  }
  static POINT Local(CPopupMenuWnd* menu, const QPoint& global) {
    return menu->window_ ? ui::ToPoint(menu->window_->mapFromGlobal(global)) : POINT{-1, -1};
  }

  CPopupMenuWnd* menu_;
};

namespace {

std::optional<RECT> g_testScreen;

MenuTextSize MeasureInMenuFont(const std::string& text) {
  CTextStyle& style = ui::MenuTextStyle();
  return MenuTextSize{ui::TextWidth(style, text), ui::TextHeight(style, text)};
}

template <class F>
void ForEachSubmenu(CMenuItemList& items, F&& f) {
  for (MENUITEM* item = items.FirstItem(); item; item = CMenuItemList::NextItem(item)) {
    if (item->submenu) f(*item->submenu);
  }
}

}  // namespace

CPopupMenuWnd::CPopupMenuWnd()
    : timer_([this] { OnTimer(); }),
      menuColor_(GetSysColor(COLOR_MENU)),
      menuTextColor_(GetSysColor(COLOR_MENUTEXT)),
      highlightColor_(GetSysColor(COLOR_HIGHLIGHT)),
      highlightTextColor_(GetSysColor(COLOR_HIGHLIGHTTEXT)) {}

CPopupMenuWnd::~CPopupMenuWnd() { DestroyWindow(); }

void CPopupMenuWnd::SetScreenRectForTesting(const RECT* screen) {
  if (screen)
    g_testScreen = *screen;
  else
    g_testScreen.reset();
}

MENUITEM* CPopupMenuWnd::AddItem(const char* text, int32_t commandId, const CIcon* icon, const QCursor* cursor,
                                 int32_t* checkState, const char* text2, const uint32_t* values,
                                 uint32_t valueCount) {
  MENUITEM* item = items_.Append(text, commandId, icon, cursor, checkState, text2, values, valueCount);
  // The submenu exists as soon as the item does, so the caller can fill it through the returned
  // item before the menu is shown.
  if (item && commandId == -1) item->submenu = std::make_unique<CPopupMenuWnd>();
  return item;
}

QWidget* CPopupMenuWnd::Window() const { return window_.data(); }

void CPopupMenuWnd::SetColors(COLORREF menu, COLORREF menuText, COLORREF highlight, COLORREF highlightText) {
  menuColor_ = menu;
  menuTextColor_ = menuText;
  highlightColor_ = highlight;
  highlightTextColor_ = highlightText;
  // The colours are painted into the cached background, which Paint rebuilds just when it is
  // missing or has another size, so it must be dropped here.
  background_.Destroy();
}

void CPopupMenuWnd::SetCheckImages(const CIcon* checked, const CIcon* checkedHot, const CIcon* unchecked,
                                   const CIcon* uncheckedHot) {
  checkImages_[0] = checked;
  checkImages_[1] = checkedHot;
  checkImages_[2] = unchecked;
  checkImages_[3] = uncheckedHot;
}

RECT CPopupMenuWnd::ScreenFor(int x, int y) const {
  // The test rectangle wins, then the screen under the point, then the primary screen; a 1024 by
  // 768 area is used when Qt reports no screen.
  if (g_testScreen) return *g_testScreen;
  QScreen* screen = QGuiApplication::screenAt(QPoint(x, y));
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? ui::ToRect(screen->geometry()) : RECT{0, 0, 1024, 768};
}

bool CPopupMenuWnd::ShowAt(QWidget* owner, int x, int y) {
  measured_ = MeasureMenu(items_, MeasureInMenuFont);
  // The anchor is an empty rectangle at the point, whereas a submenu is placed against the whole
  // row of its item.
  const RECT placed = ComputeMenuRect(RECT{x, y, x, y}, measured_, opensUpward_, opensRight_, ScreenFor(x, y));
  owner_ = owner;
  // A null parent makes this menu the root, where picks stop climbing and the command goes out.
  parent_ = nullptr;
  return CreateAndShow(owner ? owner->window() : nullptr, placed);
}

// Works out the placement without showing anything or changing measured_. For x = 100, a left edge
// of 100 answers true and one of 40 false.
bool CPopupMenuWnd::OpensToRight(int x, int y) {
  const MenuMeasure size = MeasureMenu(items_, MeasureInMenuFont);
  const RECT placed = ComputeMenuRect(RECT{x, y, x, y}, size, opensUpward_, opensRight_, ScreenFor(x, y));
  return placed.left >= x;
}

bool CPopupMenuWnd::CreateAndShow(QWidget* parentWindow, const RECT& placed) {
  // A window that is already open is just moved and raised; its timer and its count of ticks
  // outside carry on.
  if (!window_) {
    window_ = new CPopupMenuWindow(this, parentWindow);
    outsideCount_ = 0;
    timer_.Start(kMenuTimerMs);
  }
  window_->setGeometry(ui::ToQRect(placed));
  window_->show();
  window_->raise();
  window_->activateWindow();
  window_->setFocus();
  return window_ != nullptr;
}

void CPopupMenuWnd::Reset() {
  // The window goes before the items: hot_ points at an item and the submenus belong to items, so
  // both must be done with before the list is cleared.
  DestroyWindow();
  items_.Clear();
  background_.Destroy();
  paintCanvas_.Destroy();
  for (auto*& image : checkImages_) image = nullptr;
}

void CPopupMenuWnd::DestroyWindow() {
  timer_.Stop();
  hot_ = nullptr;
  // Recursion closes the menus below this one first; the parent menu is not touched.
  ForEachSubmenu(items_, [](CPopupMenuWnd& sub) {
    sub.DestroyWindow();
    sub.background_.Destroy();
  });
  background_.Destroy();
  dragging_ = false;
  if (window_) {
    // Deleted later: this may run inside one of the window's own event handlers.
    auto* window = static_cast<CPopupMenuWindow*>(window_.data());
    // The pointer is cleared and the menu detached before hiding, so events caused by hiding no
    // longer reach the menu.
    window_ = nullptr;
    window->Detach();
    window->hide();
    window->deleteLater();
  }
}

void CPopupMenuWnd::CloseSubmenus() {
  ForEachSubmenu(items_, [](CPopupMenuWnd& sub) {
    if (sub.IsWindow()) sub.DestroyWindow();
  });
}

void CPopupMenuWnd::OpenSubmenu(MENUITEM* item) {
  if (!window_ || !item->submenu) return;
  CPopupMenuWnd& sub = *item->submenu;
  // Set at each opening: picks climb through parent_, and MenuAt follows it to find the menus
  // above.
  sub.parent_ = this;
  sub.owner_ = owner_;
  sub.backgroundStyle_ = backgroundStyle_;
  sub.useSystemColors_ = useSystemColors_;
  // This also drops the submenu's cached background, so a changed style or colour shows at the
  // next opening.
  sub.SetColors(menuColor_, menuTextColor_, highlightColor_, highlightTextColor_);
  const RECT local = MenuItemRect(items_, item, measured_.rowHeight, window_->width(), window_->height());
  const QPoint origin = window_->mapToGlobal(QPoint(0, 0));
  // Moves the row from window to screen coordinates: a row from (0, 40) to (180, 60) in a window
  // at (200, 150) gives an anchor from (200, 190) to (380, 210).
  const RECT anchor{local.left + origin.x(), local.top + origin.y(), local.right + origin.x(),
                    local.bottom + origin.y()};
  sub.measured_ = MeasureMenu(sub.items_, MeasureInMenuFont);
  const RECT placed = ComputeMenuRect(anchor, sub.measured_, sub.opensUpward_, sub.opensRight_,
                                      ScreenFor(anchor.left, anchor.top));
  sub.CreateAndShow(window_, placed);
}

CPopupMenuWnd* CPopupMenuWnd::TopMenu() {
  CPopupMenuWnd* m = this;
  while (m->parent_) m = m->parent_;
  return m;
}

void CPopupMenuWnd::PostCommand(QWidget* target, int commandId) {
  // The guarded pointer turns null if the target widget is deleted before the call runs; the
  // command is then dropped, as it is for a widget that is no ICommandTarget.
  ui::PostToUi([target = QPointer<QWidget>(target), commandId] {
    if (auto* receiver = dynamic_cast<ICommandTarget*>(target.data())) receiver->OnCommand(commandId);
  });
}

void CPopupMenuWnd::PostClose() {
  // The weak reference expires together with the menu, so the captured this is not used after the
  // menu has been deleted.
  ui::PostToUi([alive = std::weak_ptr<char>(alive_), this] {
    if (!alive.expired()) DestroyWindow();
  });
}

void CPopupMenuWnd::PostPickToParent(int commandId, QWidget* target) {
  CPopupMenuWnd* parent = parent_;
  if (!parent) return;
  // Guards the parent's lifetime, not this menu's, since the posted call touches just the parent.
  ui::PostToUi([alive = std::weak_ptr<char>(parent->alive_), parent, commandId, target = QPointer<QWidget>(target)] {
    if (!alive.expired()) parent->OnMenuPick(commandId, target.data());
  });
}

void CPopupMenuWnd::OnMenuPick(int commandId, QWidget* target) {
  // Climbs one level per posted call. With three menus open, command 42 picked in the third goes
  // to the second, then to the root, which posts it and closes the chain.
  if (parent_) {
    PostPickToParent(commandId, target);
    return;
  }
  // Id 0 closes the menus without sending a command; lost focus and check-only items in a submenu
  // rely on this.
  if (commandId != 0) PostCommand(target ? target : owner_.data(), commandId);
  DestroyWindow();
}

void CPopupMenuWnd::OnMouseMove(POINT point, bool leftButton) {
  if (leftButton || !window_) return;
  MENUITEM* item = HitTestMenu(items_, measured_.rowHeight, window_->width(), window_->height(), point);
  // Moves within one row end here, so an open submenu is not closed and rebuilt on each move.
  if (item == hot_) return;
  hot_ = item;
  // Comes before opening, so the submenu of the previously hot item is gone when the new one
  // appears.
  CloseSubmenus();
  if (item && item->submenu) OpenSubmenu(item);
  if (window_) window_->update();
}

void CPopupMenuWnd::OnLButtonDown(POINT point) {
  if (!window_) return;
  MENUITEM* item = HitTestMenu(items_, measured_.rowHeight, window_->width(), window_->height(), point);
  if (!item || item->IsSeparator()) return;
  if (item->cursor) {
    // A drag item shows its cursor while the button is held; the drag does nothing more.
    dragging_ = true;
    window_->setCursor(*item->cursor);
    return;
  }
  if (parent_) {
    // An item that owns a submenu has opened it already; it is no command.
    if (item->commandId == -1) return;
    // Just items without a command flip their state here; with a real id, the change is left to
    // whoever receives the command.
    if (item->commandId == 0 && item->checkState) *item->checkState = *item->checkState ? 0 : 1;
    PostPickToParent(item->commandId, owner_.data());
    return;
  }
  // In the root menu, a left click on an item with id 0 or -1 does nothing and leaves the menu
  // open.
  if (item->commandId != 0 && item->commandId != -1) {
    PostCommand(owner_.data(), item->commandId);
    PostClose();
  }
}

void CPopupMenuWnd::OnLButtonUp(POINT) {
  if (dragging_ && window_) window_->unsetCursor();
  dragging_ = false;
}

// A right click acts on an item without closing the menu, so several check items can be changed in
// a row.
void CPopupMenuWnd::OnRButtonDown(POINT point) {
  if (!window_) return;
  MENUITEM* item = HitTestMenu(items_, measured_.rowHeight, window_->width(), window_->height(), point);
  if (!item || item->IsSeparator()) return;
  if (item->commandId != 0 && item->commandId != -1 && owner_) {
    if (!item->checkState) {
      PostCommand(owner_.data(), item->commandId);
      return;
    }
    // Sent: the owner changes the state before the menu shows it again.
    const std::weak_ptr<char> alive = alive_;
    if (auto* receiver = dynamic_cast<ICommandTarget*>(owner_.data())) receiver->OnCommand(item->commandId);
    // The receiver may have closed or deleted this menu during the direct call, so the local weak
    // reference is tested before any member is read.
    if (!alive.expired() && window_) window_->update();
  } else if (item->commandId == 0 && item->checkState) {
    *item->checkState = *item->checkState ? 0 : 1;
    window_->update();
  }
}

void CPopupMenuWnd::OnSystemKey() { DestroyWindow(); }

// A submenu reports id 0 upwards, which makes the root close the whole chain without a command; a
// root closes itself directly.
void CPopupMenuWnd::OnFocusLost() {
  if (parent_)
    PostPickToParent(0, nullptr);
  else
    DestroyWindow();
}

void CPopupMenuWnd::OnTimer() {
  if (!window_) {
    timer_.Stop();
    return;
  }
  if (window_->frameGeometry().contains(QCursor::pos())) {
    outsideCount_ = 0;
    return;
  }
  // The comparison is strict, so the menu closes on tick kMenuOutsideTicks + 1 in a row with the
  // cursor outside; one tick inside starts the count again.
  if (++outsideCount_ > kMenuOutsideTicks) DestroyWindow();
}

MenuColors CPopupMenuWnd::CurrentColors() const {
  MenuColors c;
  if (useSystemColors_) {
    c.menu = GetSysColor(COLOR_MENU);
    c.menuText = GetSysColor(COLOR_MENUTEXT);
    c.highlight = GetSysColor(COLOR_HIGHLIGHT);
    c.highlightText = GetSysColor(COLOR_HIGHLIGHTTEXT);
  } else {
    c.menu = menuColor_;
    c.menuText = menuTextColor_;
    c.highlight = highlightColor_;
    c.highlightText = highlightTextColor_;
    c.custom = true;
  }
  // These two come from the system even when the menu has its own colours.
  c.activeCaption = GetSysColor(COLOR_ACTIVECAPTION);
  c.buttonFace = GetSysColor(COLOR_BTNFACE);
  return c;
}

void CPopupMenuWnd::Paint(COffscreenCanvas* dc) {
  if (!dc || !dc->IsCreated()) return;
  const MenuColors colors = CurrentColors();
  // The background is painted once per size and reused, so a change of the hot item redraws just
  // the rows over it.
  if (!background_.IsCreated() || background_.Width() != dc->Width() || background_.Height() != dc->Height()) {
    background_.Destroy();
    if (background_.Create(nullptr, 0, 0, dc->Width(), dc->Height()))
      PaintMenuBackground(&background_, backgroundStyle_, colors);
  }
  const RECT all = dc->GetRect();
  // If the background canvas could not be created, the items are still drawn, without it.
  if (background_.IsCreated()) background_.DrawWith(dc, &all, 0, CanvasDrawOptions{});
  MenuPaint paint;
  paint.colors = colors;
  // The same row height serves hit testing and submenu anchors; a different one here would put the
  // drawn rows out of step with the clickable ones.
  paint.rowHeight = measured_.rowHeight;
  paint.hot = hot_;
  paint.arrowIcon = arrowIcon_;
  for (int i = 0; i < 4; ++i) paint.checkImages[i] = checkImages_[i];
  paint.text = &ui::MenuTextStyle();
  PaintMenuItems(dc, items_, paint);
}
