// The button strip: length, orientation, where its buttons are drawn and hit, clicks and
// toggles, the unthemed look, tooltips, and its host window's hover timer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QTest>

#include <vector>

#include "controls/button_strip.h"
#include "controls/popup_menu.h"
#include "controls/sys_colors.h"
#include "controls/tooltip_window.h"
#include "controls/ui_clock.h"
#include "controls/visual_theme.h"
#include "controls/window_messages.h"
#include "test_icons.h"

namespace {

constexpr unsigned kHeld = MK_LBUTTON;
constexpr unsigned kClickMessage = WM_USER + 301;

// Records each command id in a list that belongs to the test, so the list can still be read after
// an Owner has been destroyed. The message number is checked on each call, which catches a strip
// that sends something other than what SetOwner was given.
class Owner : public QWidget, public IButtonStripOwner {
 public:
  explicit Owner(std::vector<int>* clicks) : clicks_(clicks) {}
  void OnButtonStripMessage(unsigned message, int32_t commandId) override {
    EXPECT_EQ(message, kClickMessage);
    clicks_->push_back(commandId);
  }

 private:
  // Borrowed, so the vector must outlive this object.
  std::vector<int>* clicks_;
};

// The strip is driven here without a host window: the tests hand it points and button flags
// directly. Members are destroyed in reverse order, so the strip goes before the owner and the
// icon it was given as raw pointers. Keep it declared last.
struct StripFixture : ::testing::Test {
  void SetUp() override {
    icon = SolidIcon(16, RGB(200, 30, 30));
    strip.SetOwner(&owner, kClickMessage);
  }
  std::unique_ptr<CIcon> icon;
  std::vector<int> clicks;
  Owner owner{&clicks};
  CButtonStrip strip;
};

// A button counts 26 pixels plus a gap of 2, and an entry with no text, icon or command counts 2
// as a separator. Button, separator, button therefore gives 28 + 2 + 28 = 58.
TEST_F(StripFixture, LengthCountsButtonsAndGaps) {
  EXPECT_EQ(strip.GetLength(), 26) << "an empty strip is one button long";
  strip.AddButton("A", 1, icon.get(), 0, nullptr, "First");
  strip.AddButton("", 0, nullptr, 0, nullptr, nullptr);
  strip.AddButton("B", 2, icon.get(), 0, nullptr, "Second");
  EXPECT_EQ(strip.GetLength(), 28 + 2 + 28);
  // Command id -1 asks for a button with a submenu, which is created at once and starts empty.
  MENUITEM* sub = strip.AddButton("More", -1, icon.get(), 0, nullptr, nullptr);
  ASSERT_TRUE(sub && sub->submenu);
  EXPECT_EQ(sub->submenu->Items().Count(), 0u);
  std::string longText(300, 'x');
  // A tooltip is cut to 255 characters, here from 300.
  EXPECT_EQ(strip.AddButton(longText.c_str(), 5, icon.get(), 0, nullptr, longText.c_str())->tooltip.size(), 255u);
}

TEST_F(StripFixture, ButtonsAreHitWhereTheyAreDrawnInRowsAndColumns) {
  MENUITEM* a = strip.AddButton("A", 1, icon.get(), 0, nullptr, nullptr);
  strip.AddButton("", 0, nullptr, 0, nullptr, nullptr);
  MENUITEM* b = strip.AddButton("B", 2, icon.get(), 0, nullptr, nullptr);

  // A row taller than a button: the squares are centred vertically, and hit there.
  strip.SetStripRect(RECT{0, 0, 200, 40});
  EXPECT_TRUE(strip.IsRow());
  // The strip keeps a margin of 4 pixels left and right and 2 above and below. Inside it 36 pixels
  // of height remain, so a 26 pixel button starts (36 - 26) / 2 = 5 pixels down, at y = 7. The
  // second button starts at x = 4 + 28 + 2 = 34.
  EXPECT_EQ(strip.StripRect(), (RECT{4, 2, 196, 38}));
  EXPECT_EQ(strip.ButtonRect(a), (RECT{4, 7, 30, 33}));
  EXPECT_EQ(strip.ButtonRect(b), (RECT{34, 7, 60, 33}));
  struct Case {
    POINT p;
    MENUITEM* expect;
  } row[] = {{{4, 7}, a}, {{29, 32}, a}, {{5, 4}, nullptr}, {{30, 10}, nullptr}, {{33, 10}, nullptr},
             {{34, 10}, b}, {{59, 32}, b}, {{60, 10}, nullptr}, {{10, 33}, nullptr}};
  // Right and bottom edges are exclusive: (29, 32) is the last pixel of the first button and (30,
  // 10) is already in the gap. (5, 4) lies inside the strip but above the centred square, and (33,
  // 10) falls on the separator, which does not answer.
  for (const Case& c : row) EXPECT_EQ(strip.HitTest(c.p), c.expect) << c.p.x << "," << c.p.y;

  // A square rectangle is a column; buttons at its left edge, one under the other.
  strip.SetStripRect(RECT{0, 0, 34, 100});
  EXPECT_FALSE(strip.IsRow());
  EXPECT_EQ(strip.ButtonRect(a), (RECT{4, 2, 30, 28}));
  EXPECT_EQ(strip.ButtonRect(b), (RECT{4, 32, 30, 58}));
  strip.SetStripRect(RECT{0, 0, 34, 30});  // 26 x 26 after shrinking: not wider than tall
  EXPECT_FALSE(strip.IsRow());

  // Buttons that would start past the end are left out.
  strip.SetStripRect(RECT{0, 0, 36, 20});
  EXPECT_TRUE(strip.IsRow());
  // The rectangle shrinks to x = 4..32, so the first button fits while the second would start at
  // 34 and gets an empty rectangle.
  EXPECT_TRUE(strip.ButtonRect(a).Width() == 26);
  EXPECT_TRUE(strip.ButtonRect(b).IsEmpty());
}

// A click needs a press and a release on the same button. Only the release toggles the check
// variable and sends the command, while the press just records the button.
TEST_F(StripFixture, CompletedClickTogglesAndTellsTheOwner) {
  int32_t state = 0, local = 0;
  MENUITEM* a = strip.AddButton("A", 1, icon.get(), 0, &state, nullptr);
  MENUITEM* b = strip.AddButton("B", 0, icon.get(), 0, &local, nullptr);
  strip.SetStripRect(RECT{0, 0, 200, 30});
  // The buttons cover x = 4..29 and x = 32..57, so the third point is inside the strip but on no
  // button.
  const POINT inA{10, 10}, inB{40, 10}, nowhere{150, 10};

  EXPECT_TRUE(strip.OnLButtonDown(kHeld, inA));
  EXPECT_EQ(strip.PressedItem(), a);
  EXPECT_TRUE(strip.IsHeld());
  EXPECT_TRUE(strip.OnLButtonUp(0, inA));
  EXPECT_EQ(clicks, std::vector<int>{1});
  EXPECT_EQ(state, 1);
  EXPECT_EQ(strip.PressedItem(), nullptr);

  // Command id 0 toggles and tells nobody.
  strip.OnLButtonDown(kHeld, inB);
  strip.OnLButtonUp(0, inB);
  EXPECT_EQ(local, 1);
  EXPECT_EQ(clicks.size(), 1u);

  // Released over another button: only the press is cleared.
  strip.OnLButtonDown(kHeld, inA);
  strip.OnLButtonUp(0, inB);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(local, 1);
  EXPECT_EQ(clicks.size(), 1u);
  EXPECT_EQ(strip.PressedItem(), nullptr);
  EXPECT_FALSE(strip.OnLButtonDown(kHeld, nowhere));
  // The item keeps the caller's pointer, so toggling writes straight into the caller's variable,
  // which must live as long as the button does.
  EXPECT_EQ(b->checkState, &local);
}

TEST_F(StripFixture, NoClickOnceTheOwnerIsGone) {
  auto gone = std::make_unique<Owner>(&clicks);
  strip.SetOwner(gone.get(), kClickMessage);
  // The strip is not told that its owner goes away. The press and release below make a full click
  // on the button, so the list stays empty because the owner is gone and not because the click
  // missed.
  gone.reset();
  strip.AddButton("A", 1, icon.get(), 0, nullptr, nullptr);
  strip.SetStripRect(RECT{0, 0, 200, 30});
  strip.OnLButtonDown(kHeld, POINT{10, 10});
  strip.OnLButtonUp(0, POINT{10, 10});
  EXPECT_TRUE(clicks.empty());
}

// The result of OnMouseMove says whether the hot or pressed state changed. Moving within one
// button gives false, while entering a button, leaving one or losing the press gives true.
TEST_F(StripFixture, MouseMovesTrackTheHotButtonAndTheHeldFlag) {
  MENUITEM* a = strip.AddButton("A", 1, icon.get(), 0, nullptr, nullptr);
  strip.AddButton("B", 2, icon.get(), 0, nullptr, nullptr);
  strip.SetStripRect(RECT{0, 0, 200, 30});
  EXPECT_TRUE(strip.OnMouseMove(0, POINT{10, 10}));
  EXPECT_EQ(strip.HotItem(), a);
  EXPECT_FALSE(strip.OnMouseMove(0, POINT{12, 10})) << "same button, same button state";
  strip.OnLButtonDown(kHeld, POINT{12, 10});
  // A move without the held flag while a press is recorded means the release went to some other
  // window. The press is dropped without a click.
  EXPECT_TRUE(strip.OnMouseMove(0, POINT{12, 10})) << "the button was let go elsewhere";
  EXPECT_EQ(strip.PressedItem(), nullptr);
  EXPECT_TRUE(strip.OnMouseMove(0, POINT{150, 10}));
  EXPECT_EQ(strip.HotItem(), nullptr);
}

TEST_F(StripFixture, UnthemedLookRaisesTheHotButtonAndSinksCheckedAndPressedOnes) {
  int32_t checked = 1;
  MENUITEM* a = strip.AddButton("A", 1, icon.get(), 0, nullptr, "First");
  strip.AddButton("B", 2, icon.get(), 0, &checked, nullptr);
  COffscreenCanvas dc;
  ASSERT_TRUE(dc.Create(nullptr, 0, 0, 200, 30));
  const RECT all = dc.GetRect();
  const COLORREF caption = GetSysColor(COLOR_ACTIVECAPTION);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);

  // Draw also lays the strip out from the rectangle it gets. No SetStripRect is called in this
  // test, so the mouse calls further down find their buttons only because this comes first.
  ASSERT_TRUE(strip.Draw(&owner, &dc, &all));
  // a at (4,2)-(30,28), b at (32,2)-(58,28).
  EXPECT_EQ(dc.GetPixel(4, 2), face) << "no frame on a plain button";
  EXPECT_EQ(dc.GetPixel(32, 2), BrightenColor(strip.backgroundColor, -120)) << "checked: sunken";
  // A sunken frame is dark at the top left and light at the bottom right, and a raised one the
  // reverse. The last pixel is (57, 27) because the button's rectangle ends before (58, 28).
  EXPECT_EQ(dc.GetPixel(57, 27), BrightenColor(strip.backgroundColor, 120));
  EXPECT_EQ(dc.GetPixel(1, 1), face);
  // A 16 pixel icon in a 26 pixel button is inset by (26 - 16) / 2 = 5, so its corner is at (4 +
  // 5, 2 + 5).
  EXPECT_EQ(dc.GetPixel(9, 7), RGB(200, 30, 30)) << "the icon centred";

  strip.OnMouseMove(0, POINT{10, 10});
  ASSERT_EQ(strip.HotItem(), a);
  strip.Draw(&owner, &dc, &all);
  EXPECT_EQ(dc.GetPixel(4, 2), BrightenColor(caption, 160)) << "hot: raised";
  EXPECT_EQ(dc.GetPixel(29, 27), BrightenColor(caption, -160));

  strip.OnLButtonDown(kHeld, POINT{10, 10});
  // The held flag matters here: a move with 0 would clear the press and the button would be drawn
  // raised again.
  strip.OnMouseMove(kHeld, POINT{10, 10});
  strip.Draw(&owner, &dc, &all);
  EXPECT_EQ(dc.GetPixel(4, 2), BrightenColor(strip.backgroundColor, -120)) << "held: sunken";
  EXPECT_NE(dc.GetPixel(9, 7), RGB(200, 30, 30));
  EXPECT_EQ(dc.GetPixel(10, 8), RGB(200, 30, 30)) << "the icon one pixel right and down";
}

TEST_F(StripFixture, ThemedLookDrawsTheToolbarButtonStates) {
  ui::SetThemeLibrarySource(ui::QStyleThemeLibrary());
  ASSERT_EQ(LoadThemeLibrary(), 1);
  int32_t checked = 0;
  strip.AddButton("A", 1, icon.get(), 0, &checked, nullptr);
  COffscreenCanvas normal, hot, pressed;
  for (COffscreenCanvas* dc : {&normal, &hot, &pressed}) ASSERT_TRUE(dc->Create(nullptr, 0, 0, 60, 30));
  const RECT all{0, 0, 60, 30};
  owner.resize(60, 30);
  // The unthemed look also changes between these states, so without this check the comparisons
  // below could pass with no theme in use.
  ASSERT_TRUE(IsWindowThemed(&owner));
  strip.Draw(&owner, &normal, &all);
  strip.OnMouseMove(0, POINT{10, 10});
  strip.Draw(&owner, &hot, &all);
  // This point is outside the strip, so the button is no longer hot and the third picture differs
  // from the first by the check state alone.
  strip.OnMouseMove(0, POINT{100, 10});
  checked = 1;  // a checked button is drawn pressed whether hot or not
  strip.Draw(&owner, &pressed, &all);
  // The source is set for the whole process and not for this fixture, so it is taken out again for
  // the tests that expect the unthemed look.
  ui::SetThemeLibrarySource(nullptr);
  auto differs = [](const COffscreenCanvas& a, const COffscreenCanvas& b) {
    int n = 0;
    // Only the button's own square is compared, x = 4..29 and y = 2..27.
    for (int y = 2; y < 28; ++y)
      for (int x = 4; x < 30; ++x) n += a.GetPixel(x, y) != b.GetPixel(x, y);
    return n;
  };
  EXPECT_GT(differs(normal, hot), 0);
  EXPECT_GT(differs(normal, pressed), 0);
  EXPECT_EQ(normal.GetPixel(9, 7), RGB(200, 30, 30)) << "the icon over the themed button";
}

TEST_F(StripFixture, TooltipsOverEveryButtonFromTheFirstPaint) {
  strip.AddButton("A", 1, icon.get(), 0, nullptr, "First");
  strip.AddButton("B", 2, icon.get(), 0, nullptr, "");
  strip.AddButton("C", 3, icon.get(), 0, nullptr, "Third");
  COffscreenCanvas dc;
  ASSERT_TRUE(dc.Create(nullptr, 0, 0, 200, 30));
  const RECT all = dc.GetRect();
  ASSERT_TRUE(strip.Draw(&owner, &dc, &all));
  ASSERT_NE(strip.ToolTips(), nullptr);
  // The empty text of the middle button registers no tool, so three buttons give two tools and
  // nothing is found at x = 40, inside its 32..57.
  EXPECT_EQ(strip.ToolTips()->ToolCount(), 2);
  EXPECT_STREQ(strip.ToolTips()->ToolTextAt(10, 10), "First");
  EXPECT_STREQ(strip.ToolTips()->ToolTextAt(70, 10), "Third");
  EXPECT_EQ(strip.ToolTips()->ToolTextAt(40, 10), nullptr);
}

// Replaces the clock behind the hover timer with one the test moves by hand, so ticks happen only
// on Advance and no real time has to pass.
class StripCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override { ui::SetUiClock(&clock_); }
  void TearDown() override { ui::SetUiClock(nullptr); }
  ui::CManualUiClock clock_;
};

TEST_F(StripCtrlTest, HostFeedsTheMouseAndClearsTheHotButtonOnceTheCursorHasLeft) {
  auto icon = SolidIcon(16, RGB(200, 30, 30));
  std::vector<int> clicks;
  Owner owner(&clicks);
  CButtonStripCtrl ctrl;
  ctrl.resize(34, 120);  // a column, as capture mode has it
  ctrl.Strip().SetOwner(&owner, kClickMessage);
  MENUITEM* a = ctrl.Strip().AddButton("A", 7, icon.get(), 0, nullptr, "Seven");
  ctrl.Strip().AddButton("B", 8, icon.get(), 0, nullptr, "Eight");
  ctrl.show();
  // In a column 34 wide the buttons cover y = 2..27 and y = 30..55, so y = 15 is on the first and
  // y = 40 on the second.
  ASSERT_TRUE(ctrl.RenderCanvas());

  QTest::mouseMove(&ctrl, QPoint(15, 15));
  EXPECT_EQ(ctrl.Strip().HotItem(), a);
  EXPECT_TRUE(ctrl.HoverTimerActive());
  QTest::mouseClick(&ctrl, Qt::LeftButton, {}, QPoint(15, 40));
  EXPECT_EQ(clicks, std::vector<int>{8});

  // The timer keeps the hot button while the cursor is over the window.
  QCursor::setPos(ctrl.mapToGlobal(QPoint(15, 15)));
  QTest::mouseMove(&ctrl, QPoint(15, 15));
  clock_.Advance(CButtonStripCtrl::kHoverTimerMs);
  EXPECT_EQ(ctrl.Strip().HotItem(), a);
  EXPECT_TRUE(ctrl.HoverTimerActive());
  // Only the cursor moves here, and no mouse event is sent to the control. The next tick has to
  // find out for itself that the cursor has left, and then it clears the hot button and stops the
  // timer.
  QCursor::setPos(ctrl.mapToGlobal(QPoint(300, 300)));
  clock_.Advance(CButtonStripCtrl::kHoverTimerMs);
  EXPECT_EQ(ctrl.Strip().HotItem(), nullptr);
  EXPECT_FALSE(ctrl.HoverTimerActive());

  QTest::mouseMove(&ctrl, QPoint(15, 15));
  ASSERT_EQ(ctrl.Strip().HotItem(), a);
  // A leave event clears the hot button at once, without waiting for a tick.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&ctrl, &leave);
  EXPECT_EQ(ctrl.Strip().HotItem(), nullptr);
}

}  // namespace
