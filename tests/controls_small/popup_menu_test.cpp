// The popup menu's windows on the offscreen platform: showing and placing, hover opening
// submenus, choosing with the left and right buttons, the keys and clicks that close it,
// and the outside timer on the test clock.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QTest>

#include <vector>

#include "controls/popup_menu.h"
#include "controls/ui_clock.h"
#include "controls/ui_thread.h"

namespace {

// Owner window and command receiver in one object. It keeps the ids in the order they arrive, so
// comparing the whole vector shows both that a command came and that it came only once.
class MenuOwner : public QWidget, public ICommandTarget {
 public:
  void OnCommand(int commandId) override { commands.push_back(commandId); }
  std::vector<int> commands;
};

// Puts a fixed screen and a hand-driven clock under the menus, so that placements and tick counts
// do not depend on the machine. The menus get pointers to this fixture's own members, so TearDown
// has to withdraw both before the members are destroyed.
class PopupMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CPopupMenuWnd::SetScreenRectForTesting(&screen_);
    ui::SetUiClock(&clock_);
    owner_.resize(200, 200);
    owner_.show();
  }
  void TearDown() override {
    ui::SetUiClock(nullptr);
    CPopupMenuWnd::SetScreenRectForTesting(nullptr);
    // The test body's menus are already destroyed here, while owner_ still lives. Calls that were
    // posted but not run are worked off now and do not leak into the next test.
    Pump();
  }
  // Runs the posted calls and the deferred deletions of closed windows.
  static void Pump() {
    // One round is not enough: a posted call may close a window, which queues its deletion, and
    // handling that may post again. Deferred deletions are sent by name because processEvents()
    // alone does not deliver them outside a running event loop.
    for (int i = 0; i < 5; ++i) {
      ui::RunPendingUiCalls();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCoreApplication::processEvents();
    }
  }
  // The middle of an item's row, in the menu window's coordinates.
  static QPoint RowCentre(CPopupMenuWnd& menu, const MENUITEM* item) {
    // Needs a shown menu, since Window() is dereferenced. The rectangle is worked out from the
    // measured row height and the window's real size, so the tests hold no pixel positions of rows
    // that would change with the font.
    const RECT r = MenuItemRect(menu.Items(), item, menu.Measured().rowHeight, menu.Window()->width(),
                                menu.Window()->height());
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  static void Send(QWidget* window, QEvent::Type type, QPoint at, Qt::MouseButton button,
                   Qt::MouseButtons buttons) {
    // sendEvent() delivers directly to the given window and returns when it has been handled, so a
    // test can check the result on the next line. The global position comes from the same point,
    // which matters when the point lies outside the window.
    QMouseEvent e(type, QPointF(at), window->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(window, &e);
  }
  static void Hover(CPopupMenuWnd& menu, const MENUITEM* item) {
    Send(menu.Window(), QEvent::MouseMove, RowCentre(menu, item), Qt::NoButton, Qt::NoButton);
  }
  static void Click(CPopupMenuWnd& menu, const MENUITEM* item, Qt::MouseButton button = Qt::LeftButton) {
    Send(menu.Window(), QEvent::MouseButtonPress, RowCentre(menu, item), button, button);
    // The press alone may close the menu, and Window() is then null; the release is sent only
    // while there is a window to receive it.
    if (menu.Window()) Send(menu.Window(), QEvent::MouseButtonRelease, RowCentre(menu, item), button, Qt::NoButton);
  }

  // The placement tests count from these edges: 1014 below is the right edge 1024 less the
  // 10-pixel margin.
  RECT screen_{0, 0, 1024, 768};
  // Time stands still unless a test calls Advance(), so no menu closes by its timer during a slow
  // run.
  ui::CManualUiClock clock_;
  MenuOwner owner_;
};

TEST_F(PopupMenuTest, ShowAtPlacesAPopupTitledMenuAndTheSameMenuShowsAgain) {
  CPopupMenuWnd menu;
  menu.AddItem("Open", 11);
  menu.AddItem("Close", 12);
  ASSERT_TRUE(menu.ShowAt(&owner_, 500, 400));
  QWidget* window = menu.Window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), "Menu");
  EXPECT_EQ(window->windowType(), Qt::Popup);
  EXPECT_EQ(window->parentWidget(), &owner_) << "placed relative to its owner's window";
  const MenuMeasure& m = menu.Measured();
  // The point becomes the menu's bottom-left corner: with a height of 60 the top would be 340 and
  // the bottom edge would meet y = 400.
  EXPECT_EQ(window->geometry(), QRect(500, 400 - m.height, m.width, m.height)) << "above and right of the point";

  menu.DestroyWindow();
  // IsWindow() turns false at once, while the widget itself may still wait for its deferred
  // deletion; Pump() clears it away before the menu is shown a second time.
  EXPECT_FALSE(menu.IsWindow());
  Pump();
  // Near the top-right corner: left of and below the point, 10 pixels inside the screen.
  ASSERT_TRUE(menu.ShowAt(&owner_, 1020, 20));
  // From x = 1020 any menu would cross the right edge at 1024, so its right side is set to 1014.
  // At y = 20 there is no height left above the point, so the top stays at 20 and the menu hangs
  // down.
  EXPECT_EQ(menu.Window()->geometry(), QRect(1014 - m.width, 20, m.width, m.height));
  // The side is worked out from the point handed in, so it can be asked for places where the menu
  // is not shown.
  EXPECT_FALSE(menu.OpensToRight(1020, 20));
  EXPECT_TRUE(menu.OpensToRight(100, 400));
  EXPECT_EQ(menu.Items().Count(), 2u) << "closing keeps the items";
}

TEST_F(PopupMenuTest, EmptyMenuIsAtLeast80Wide) {
  CPopupMenuWnd menu;
  ASSERT_TRUE(menu.ShowAt(&owner_, 300, 300));
  EXPECT_GE(menu.Window()->width(), 80);
  EXPECT_GT(menu.Window()->height(), 0);
  // Drawn all over: its frame around a filled face, no row.
  const QImage shot = menu.Window()->grab().toImage();
  // Checked first because the grab counts device pixels and the widget logical ones; at another
  // scale the sample points below would mean different places.
  ASSERT_EQ(shot.size(), menu.Window()->size());
  const QColor face = shot.pixelColor(shot.width() / 2, shot.height() / 2);
  // The centre pixel can stand for the face only because no row covers it. The frame is judged by
  // its contrast to that face, without fixing its colour.
  EXPECT_NE(shot.pixelColor(0, 0), face) << "no frame";
  EXPECT_NE(face, QColor(Qt::black)) << "the face was not filled";
}

TEST_F(PopupMenuTest, LeftClickPostsTheCommandThenCloses) {
  CPopupMenuWnd menu;
  MENUITEM* open = menu.AddItem("Open", 11);
  MENUITEM* sep = menu.AddItem("", 0);
  MENUITEM* none = menu.AddItem("Nothing", 0);
  ASSERT_TRUE(menu.ShowAt(&owner_, 300, 300));

  // Both clicks go in before the one Pump(), so a command posted by either of them would show up
  // in the check after it.
  Click(menu, sep);
  Click(menu, none);
  Pump();
  EXPECT_TRUE(owner_.commands.empty());
  EXPECT_TRUE(menu.IsWindow()) << "a separator or an item without a command does nothing";

  Click(menu, open);
  EXPECT_TRUE(owner_.commands.empty()) << "posted, not called";
  Pump();
  // The command and the closing both happen after the mouse handling has returned, so the handler
  // never runs inside the menu's own event code.
  EXPECT_EQ(owner_.commands, std::vector<int>{11});
  EXPECT_FALSE(menu.IsWindow());
}

TEST_F(PopupMenuTest, HoverOpensTheSubmenuAndAChoiceThereClosesTheWholeChainOnce) {
  CPopupMenuWnd menu;
  menu.AddItem("Open", 11);
  // The id -1 makes AddItem() give the item a submenu of its own. The assertion guards the
  // dereferences that follow.
  MENUITEM* file = menu.AddItem("File", -1);
  ASSERT_TRUE(file->submenu);
  MENUITEM* save = file->submenu->AddItem("Save", 21);
  MENUITEM* deeper = file->submenu->AddItem("More", -1);
  deeper->submenu->AddItem("Deep", 31);
  ASSERT_TRUE(menu.ShowAt(&owner_, 300, 300));

  // The submenu opens within the mouse move itself: the clock is not advanced here, so no hover
  // delay is involved.
  Hover(menu, file);
  EXPECT_EQ(menu.HotItem(), file);
  CPopupMenuWnd& sub = *file->submenu;
  ASSERT_TRUE(sub.IsWindow());
  EXPECT_EQ(sub.ParentMenu(), &menu);
  EXPECT_EQ(sub.Window()->parentWidget(), menu.Window());
  const QRect top = menu.Window()->geometry();
  const QRect subRect = sub.Window()->geometry();
  // A small overlap with the parent is allowed. For a parent at x = 300 and 100 wide, right() is
  // 399, so the submenu may start at 395 or later.
  EXPECT_GE(subRect.left(), top.right() - 4) << "beside its item";

  // An item that owns a submenu is no command.
  Click(sub, deeper);
  Pump();
  EXPECT_TRUE(owner_.commands.empty());
  EXPECT_TRUE(menu.IsWindow());

  Click(sub, save);
  Pump();
  // Closing runs through two menus, and the id must still arrive a single time.
  EXPECT_EQ(owner_.commands, std::vector<int>{21});
  EXPECT_FALSE(menu.IsWindow());
  EXPECT_FALSE(sub.IsWindow());
  EXPECT_FALSE(deeper->submenu->IsWindow());
}

TEST_F(PopupMenuTest, HoverOverAnotherItemClosesTheOpenSubmenu) {
  CPopupMenuWnd menu;
  MENUITEM* open = menu.AddItem("Open", 11);
  MENUITEM* file = menu.AddItem("File", -1);
  file->submenu->AddItem("Save", 21);
  ASSERT_TRUE(menu.ShowAt(&owner_, 300, 300));
  Hover(menu, file);
  ASSERT_TRUE(file->submenu->IsWindow());
  // The submenu is the active popup: a move over the parent reaches the parent through it.
  const QPoint global = menu.Window()->mapToGlobal(RowCentre(menu, open));
  QWidget* subWindow = file->submenu->Window();
  // This move closes the submenu, so subWindow must not be used after it.
  Send(subWindow, QEvent::MouseMove, subWindow->mapFromGlobal(global), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(menu.HotItem(), open);
  EXPECT_FALSE(file->submenu->IsWindow());
  EXPECT_TRUE(menu.IsWindow());
}

TEST_F(PopupMenuTest, RightClickRunsTheCommandAndLeavesTheMenuOpen) {
  // Declared before the menu, so they are destroyed after it; its items hold pointers to these
  // variables.
  int32_t state = 0, flag = 0;
  CPopupMenuWnd menu;
  MENUITEM* refresh = menu.AddItem("Refresh", 41);
  MENUITEM* topmost = menu.AddItem("Topmost", 42, nullptr, nullptr, &state);
  MENUITEM* toggle = menu.AddItem("Toggle", 0, nullptr, nullptr, &flag);
  ASSERT_TRUE(menu.ShowAt(&owner_, 300, 300));

  Click(menu, refresh, Qt::RightButton);
  EXPECT_TRUE(owner_.commands.empty()) << "posted without a check variable";
  Pump();
  EXPECT_EQ(owner_.commands, std::vector<int>{41});

  // No Pump() before the check: 42 must have arrived when Click() returns, while 41 had to wait
  // for the posted calls.
  Click(menu, topmost, Qt::RightButton);
  EXPECT_EQ(owner_.commands, (std::vector<int>{41, 42})) << "sent at once with one";

  // With id 0 and a variable, the click only flips the variable; the command count stays at 2 even
  // after pumping.
  Click(menu, toggle, Qt::RightButton);
  EXPECT_EQ(flag, 1);
  Pump();
  EXPECT_EQ(owner_.commands.size(), 2u);
  EXPECT_TRUE(menu.IsWindow());
}

TEST_F(PopupMenuTest, CheckItemWithoutCommandFlipsInASubmenuAndClosesTheChain) {
  int32_t flag = 0;
  CPopupMenuWnd menu;
  MENUITEM* view = menu.AddItem("View", -1);
  MENUITEM* grid = view->submenu->AddItem("Grid", 0, nullptr, nullptr, &flag);
  ASSERT_TRUE(menu.ShowAt(&owner_, 300, 300));
  // The submenu gets its window from this hover, and RowCentre() needs that window for the click
  // that follows.
  Hover(menu, view);
  Click(*view->submenu, grid);
  Pump();
  // One press and one release make one flip; flipping on both would bring the variable back to 0.
  EXPECT_EQ(flag, 1);
  EXPECT_TRUE(owner_.commands.empty());
  EXPECT_FALSE(menu.IsWindow());
}

TEST_F(PopupMenuTest, KeysThatCloseTheMenu) {
  CPopupMenuWnd menu;
  MENUITEM* file = menu.AddItem("File", -1);
  file->submenu->AddItem("Save", 21);

  // Alt closes the menu that has the keyboard.
  ASSERT_TRUE(menu.ShowAt(&owner_, 300, 300));
  QTest::keyClick(menu.Window(), Qt::Key_Alt);
  EXPECT_FALSE(menu.IsWindow());
  Pump();

  ASSERT_TRUE(menu.ShowAt(&owner_, 300, 300));
  QTest::keyClick(menu.Window(), Qt::Key_F10);
  EXPECT_FALSE(menu.IsWindow());
  Pump();

  // In a submenu, Alt closes the submenu and leaves its parent with the keyboard.
  ASSERT_TRUE(menu.ShowAt(&owner_, 300, 300));
  Hover(menu, file);
  ASSERT_TRUE(file->submenu->IsWindow());
  // The key goes to the submenu's window because that is the active popup. Only this level closes,
  // whereas Escape below takes down the whole chain.
  QTest::keyClick(file->submenu->Window(), Qt::Key_Alt);
  EXPECT_FALSE(file->submenu->IsWindow());
  EXPECT_TRUE(menu.IsWindow());
  QTest::keyClick(menu.Window(), Qt::Key_A, Qt::AltModifier);
  EXPECT_FALSE(menu.IsWindow());
  Pump();

  // Escape closes a popup; from a submenu the whole chain goes, without a command.
  ASSERT_TRUE(menu.ShowAt(&owner_, 300, 300));
  Hover(menu, file);
  QTest::keyClick(file->submenu->Window(), Qt::Key_Escape);
  Pump();
  EXPECT_FALSE(file->submenu->IsWindow());
  EXPECT_FALSE(menu.IsWindow());
  EXPECT_TRUE(owner_.commands.empty());
}

TEST_F(PopupMenuTest, ClickOutsideEveryMenuClosesTheChainWithoutACommand) {
  CPopupMenuWnd menu;
  MENUITEM* file = menu.AddItem("File", -1);
  file->submenu->AddItem("Save", 21);
  ASSERT_TRUE(menu.ShowAt(&owner_, 300, 300));
  Hover(menu, file);
  QWidget* subWindow = file->submenu->Window();
  // (900, 700) is on the 1024 x 768 screen but far from menus shown at (300, 300). It is given in
  // the submenu's coordinates because Qt sends a press outside a popup to the active popup.
  const QPoint far = subWindow->mapFromGlobal(QPoint(900, 700));
  // The press alone is enough; no release is sent.
  Send(subWindow, QEvent::MouseButtonPress, far, Qt::LeftButton, Qt::LeftButton);
  Pump();
  EXPECT_FALSE(menu.IsWindow());
  EXPECT_FALSE(file->submenu->IsWindow());
  EXPECT_TRUE(owner_.commands.empty());
}

TEST_F(PopupMenuTest, OutsideTimerClosesAfter3001TicksAndTheCursorInsideResetsIt) {
  CPopupMenuWnd menu;
  menu.AddItem("Open", 11);
  ASSERT_TRUE(menu.ShowAt(&owner_, 300, 300));
  const QRect inside = menu.Window()->frameGeometry();
  QCursor::setPos(inside.center());
  // The ticks are judged by where the cursor is, so the counts below mean nothing on a platform
  // that ignores setPos().
  if (QCursor::pos() != inside.center()) GTEST_SKIP() << "this platform cannot place the cursor";

  clock_.Advance(kMenuTimerMs * 50);
  EXPECT_EQ(menu.OutsideTicks(), 0);
  QCursor::setPos(900, 20);
  clock_.Advance(kMenuTimerMs * 10);
  // One Advance() over ten intervals gives ten ticks, so the long step below really counts through
  // every interval.
  EXPECT_EQ(menu.OutsideTicks(), 10);
  QCursor::setPos(inside.center());
  clock_.Advance(kMenuTimerMs);
  // A single tick inside drops the count from 10 to 0, not to 9: only an unbroken stay outside
  // closes the menu.
  EXPECT_EQ(menu.OutsideTicks(), 0);

  QCursor::setPos(900, 20);
  // The cast makes the product 64 bits wide before it is multiplied. This step ends exactly on the
  // limit, which must be passed, not just reached, before the menu closes.
  clock_.Advance(static_cast<int64_t>(kMenuTimerMs) * kMenuOutsideTicks);
  EXPECT_TRUE(menu.IsWindow()) << "3000 ticks outside";
  clock_.Advance(kMenuTimerMs);
  EXPECT_FALSE(menu.IsWindow()) << "the 3001st";
}

TEST_F(PopupMenuTest, ResetEmptiesTheMenuEvenWhileItIsShown) {
  CPopupMenuWnd menu;
  MENUITEM* file = menu.AddItem("File", -1);
  file->submenu->AddItem("Save", 21);
  ASSERT_TRUE(menu.ShowAt(&owner_, 300, 300));
  Hover(menu, file);
  // Takes the items away while a submenu is open, so the pointer in file must not be used from
  // here on.
  menu.Reset();
  EXPECT_EQ(menu.Items().Count(), 0u);
  EXPECT_FALSE(menu.IsWindow());
  // The hover had made file the hot item; keeping it would leave a pointer to an item that is
  // gone.
  EXPECT_EQ(menu.HotItem(), nullptr);
  Pump();
  ASSERT_TRUE(menu.ShowAt(&owner_, 300, 300));
}

TEST_F(PopupMenuTest, AMenuGoneBeforeItsPostedCloseRunsIsNotTouched) {
  auto menu = std::make_unique<CPopupMenuWnd>();
  MENUITEM* open = menu->AddItem("Open", 11);
  ASSERT_TRUE(menu->ShowAt(&owner_, 300, 300));
  Click(*menu, open);
  // The command and the close are still queued when the menu dies. The command has to reach the
  // owner all the same, and the close must find out that its menu no longer exists.
  menu.reset();
  Pump();
  EXPECT_EQ(owner_.commands, std::vector<int>{11});
}

}  // namespace
