// The icon button bar: its layout table, hit shapes, clicks and toggles, the owner's
// notices, tooltips and the end area, hover tracking on the test clock, and the pixels
// the bar draws.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QTest>

#include <memory>
#include <vector>

#include "controls/button_bar.h"
#include "controls/button_bar_ctrl.h"
#include "controls/sys_colors.h"
#include "controls/ui_clock.h"
#include "controls/window_messages.h"
#include "imaging/gdi_functions.h"

namespace {

using buttonbar::ComputeLayout;
using buttonbar::LayoutItem;
using buttonbar::LayoutParams;

// The slant, margins and end area minimum keep the defaults of LayoutParams, so the pixel numbers
// in the layout tests rest on those defaults as well as on the icon size. An icon size of 0 stands
// for a bar without icons.
LayoutParams Params(RECT bar, int icon = 16) {
  LayoutParams p;
  p.bar = bar;
  p.iconWidth = icon;
  p.iconHeight = icon;
  return p;
}
// The fields are button or separator, far end or near end, and the label's width in pixels. The
// width is given directly, so no font takes part in the layout tests.
LayoutItem Button(int label = 0, bool far = false) { return LayoutItem{true, far, label}; }
LayoutItem Separator() { return LayoutItem{false, false, 0}; }

// Neighbouring cells overlap because their slanted ends interlock: each step is the cell width
// less the slant of 8 plus a gap of 2, so 36 gives 30. The separator at 34 adds 4, which puts the
// next button at 38, and the one after it at 68.
TEST(ButtonBarLayout, CellsRunsAndOverlapInAHorizontalBar) {
  const auto l = ComputeLayout(Params({0, 0, 640, 48}), {Button(), Separator(), Button(), Button(50)});
  EXPECT_TRUE(l.horizontal);
  EXPECT_EQ(l.cellWidth, 36);  // 16 + 2 x 8 + 4
  EXPECT_EQ(l.cellHeight, 20);
  // Indexed like the items. The entry for the separator is only a placeholder, since the loop
  // skips index 1.
  struct Want { int left, right; } want[] = {{4, 40}, {0, 0}, {38, 74}, {68, 160}};
  EXPECT_EQ(l.items[0].rect, (RECT{4, 14, 40, 34})) << "centred across: (48 - 20) / 2";
  EXPECT_EQ(l.items[0].hitRect, (RECT{4, 13, 40, 35})) << "hit cells reach a pixel further";
  EXPECT_EQ(l.items[1].separatorAt, 34) << "next start = 4 + 36 - 8 + 2";
  for (int i : {0, 2, 3}) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(l.items[i].visible);
    EXPECT_EQ(l.items[i].rect.left, want[i].left);
    EXPECT_EQ(l.items[i].rect.right, want[i].right) << "a label adds its width + 6";
  }
  // The run ends where a further button would start: the labelled cell is 36 + 50 + 6 = 92 wide,
  // and the overlap of 8 - 2 = 6 comes off its right edge, which gives 154.
  EXPECT_EQ(l.startRun, 68 + 92 - 6);
}

// Far buttons are packed from the right margin inwards, so the first one in the list is the
// outermost: right edges at 636, then 606, and the run ends at 576. They leave the near run alone,
// which still starts at 4.
TEST(ButtonBarLayout, FarEndPackingAndTheFitTest) {
  const auto far = ComputeLayout(Params({0, 0, 640, 48}), {Button(0, true), Button(0, true), Button()});
  EXPECT_EQ(far.items[0].rect.left, 600);
  EXPECT_EQ(far.items[0].rect.right, 636);
  EXPECT_EQ(far.items[1].rect.right, 606) << "the far run moves by 36 - 8 + 2";
  EXPECT_EQ(far.items[2].rect.left, 4);
  EXPECT_EQ(far.endRun, 576);

  // A button is visible only if its right edge is strictly less than the bar's length less the
  // margin of 4. With the step of 30 the four buttons start at 4, 34, 64 and 94, so at width 105
  // the third passes with 100 < 101 and the fourth fails with 130.
  struct Case { int width; std::vector<bool> visible; } cases[] = {
      {100, {true, true, false, false}},  // 64 + 36 = 100 is not < 96
      {105, {true, true, true, false}},
      {40, {false, false, false, false}},  // 4 + 36 = 40 is not < 36
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const auto l = ComputeLayout(Params({0, 0, c.width, 30}), {Button(), Button(), Button(), Button()});
    for (size_t i = 0; i < c.visible.size(); ++i) EXPECT_EQ(l.items[i].visible, c.visible[i]) << i;
  }
}

// In a vertical bar the length runs downwards: the cell is 36 long and 22 across, centred at (48 -
// 22) / 2 = 13, and the next one starts at 4 + 30 = 34. Unlike in a horizontal bar, the hit cell
// is no larger than the drawn one.
TEST(ButtonBarLayout, VerticalBarsAndBarsWithoutIcons) {
  const auto v = ComputeLayout(Params({0, 0, 48, 300}), {Button(40), Button()});
  EXPECT_FALSE(v.horizontal);
  EXPECT_EQ(v.cellWidth, 22);
  EXPECT_EQ(v.cellHeight, 36);
  EXPECT_EQ(v.items[0].rect, (RECT{13, 4, 35, 40})) << "labels are ignored in vertical bars";
  EXPECT_EQ(v.items[0].hitRect, v.items[0].rect);
  EXPECT_EQ(v.items[1].rect.top, 34);

  // Without icons the cell is as large as a 20 pixel icon would make it: 20 + 2 x 8 + 4 = 40 by 20
  // + 4 = 24. Two separators of 4 after the margin of 4 put the end of the run at 12.
  const auto none = ComputeLayout(Params({0, 0, 640, 48}, 0), {Separator(), Separator()});
  EXPECT_EQ(none.cellWidth, 40);
  EXPECT_EQ(none.cellHeight, 24);
  EXPECT_EQ(none.crossStart, 12);
  EXPECT_EQ(none.startRun, 12);
  // A bar thinner than a cell starts its cells at its edge.
  EXPECT_EQ(ComputeLayout(Params({0, 0, 640, 10}), {Button()}).items[0].rect.top, 0);
}

// The end area fills what the two runs leave free, with a gap of 4 at both ends and the same slant
// as the buttons: 94 + 4 = 98 and 98 + 8 = 106 on the left, 636 - 4 = 632 and 632 - 8 = 624 on the
// right. The text keeps 8 pixels off the left slant and 2 off the right.
TEST(ButtonBarLayout, EndAreaNeedsTheMinimumLength) {
  const auto l = ComputeLayout(Params({0, 0, 640, 48}), {Button(), Button(), Button()});
  ASSERT_TRUE(l.hasEndArea);
  EXPECT_EQ(l.startRun, 94);
  EXPECT_EQ(l.endArea.p[0].x, 98);
  EXPECT_EQ(l.endArea.p[1].x, 106);
  EXPECT_EQ(l.endArea.p[2].x, 632);
  EXPECT_EQ(l.endArea.p[3].x, 624);
  EXPECT_EQ(l.endTextRect.left, 114);
  EXPECT_EQ(l.endTextRect.right, 622);
  EXPECT_TRUE(l.hasEndText);

  // The free length is the width less the margin of 4 and less the run's end at 34. It has to
  // reach the minimum, and equality is enough: 19 passes a minimum of 19 but not one of 20.
  struct Case { int width, minimum; bool has; } cases[] = {
      {60, 20, true},   // 56 - 34 = 22
      {57, 20, false},  // 53 - 34 = 19
      {57, 0, false},   // 0 means 20
      {57, 19, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    auto p = Params({0, 0, c.width, 30});
    p.minEndArea = c.minimum;
    EXPECT_EQ(ComputeLayout(p, {Button()}).hasEndArea, c.has);
  }
  auto off = Params({0, 0, 640, 48});
  off.endArea = false;
  EXPECT_FALSE(ComputeLayout(off, {Button()}).hasEndArea);
}

TEST(ButtonBarLayout, ShapesAreSlantedParallelograms) {
  // The corners lie at (12, 14), (40, 14), (32, 34) and (4, 34): the top edge is shifted right by
  // the slant of 8. The probes sit just inside or outside these edges, so a slant in the wrong
  // direction fails at the corners although the middle still passes.
  const auto h = buttonbar::ShapeOf(RECT{4, 14, 40, 34}, 8, true);
  struct Probe { int x, y; bool inside; } probes[] = {
      {5, 33, true},    // bottom-left corner
      {5, 14, false},   // cut off by the slant at the top-left
      {13, 14, true},
      {39, 14, true},   // top-right corner
      {39, 33, false},  // cut off at the bottom-right
      {31, 33, true},
      {22, 24, true},
      {22, 34, false},  // bottom edge excluded
  };
  for (const Probe& p : probes) EXPECT_EQ(buttonbar::ShapeContains(h, p.x, p.y), p.inside) << p.x << "," << p.y;
  // For a vertical bar the slant is in y: the top edge falls from 4 at the left to 12 at the
  // right, and the bottom edge from 32 to 40. So (34, 5) lies above the shape and (14, 39) below
  // it.
  const auto v = buttonbar::ShapeOf(RECT{13, 4, 35, 40}, 8, false);
  EXPECT_TRUE(buttonbar::ShapeContains(v, 14, 5));
  EXPECT_FALSE(buttonbar::ShapeContains(v, 34, 5));   // the top edge leans down to the right
  EXPECT_FALSE(buttonbar::ShapeContains(v, 14, 39));  // the bottom edge too
  EXPECT_TRUE(buttonbar::ShapeContains(v, 34, 39));
}

// One flat colour lets the paint tests find the icon's exact position from single pixels. The icon
// is shared, so one object can serve several buttons.
std::shared_ptr<CIcon> SolidIcon(COLORREF color) {
  auto icon = std::make_shared<CIcon>();
  icon->color.Create(nullptr, 0, 0, 16, 16);
  icon->mask.Create(nullptr, 0, 0, 16, 16);  // black mask: opaque everywhere
  const RECT all{0, 0, 16, 16};
  FillSolid(&icon->color, &all, color);
  return icon;
}

// The two message numbers are handed to SetOwner, and the recorder tells click notices from draw
// notices by them. They only have to differ from each other.
constexpr unsigned kClick = WM_USER + 109;
constexpr unsigned kDraw = WM_USER + 110;

// Stands in for the bar's owner. It copies the flags when the notice arrives and only then runs
// onDraw, so a recorded notice shows the state before the owner's own changes to the item.
class CRecordingOwner : public QObject, public IButtonBarOwner {
 public:
  struct Notice { unsigned message; uint32_t id; uint32_t flags; };
  std::vector<Notice> notices;
  std::function<void(BUTTONBARITEM*)> onDraw;
  void OnButtonBarMessage(unsigned message, uint32_t id, BUTTONBARITEM* item) override {
    notices.push_back({message, id, item->flags});
    if (message == kDraw && onDraw) onDraw(item);
  }
  std::vector<uint32_t> Ids(unsigned message) const {
    std::vector<uint32_t> ids;
    for (const Notice& n : notices)
      if (n.message == message) ids.push_back(n.id);
    return ids;
  }
};

// Drives the bar without a visible window: mouse calls go straight to its handlers, Paint draws
// into the canvas, and the tests read pixels back. In the 48 pixel high bar a 20 pixel cell covers
// rows 14 to 33, so row 24 runs through the middle of the buttons.
class ButtonBar : public ::testing::Test {
 protected:
  void SetUp() override {
    canvas.Create(nullptr, 0, 0, 640, 48);
    bar.SetOwner(&owner, kClick, kDraw);
    // A fixed 6 pixels per character makes label widths independent of the installed fonts: "Go"
    // measures 12, so its cell is 36 + 12 + 6 = 54 wide.
    bar.SetTextMeasure([](const std::string& s) { return static_cast<int>(s.size()) * 6; });
  }
  int Paint(RECT r = RECT{0, 0, 640, 48}) { return bar.Paint(&window, &canvas, &r); }
  COLORREF At(int x, int y) const { return canvas.GetPixel(x, y); }

  QWidget window;
  COffscreenCanvas canvas;
  CButtonBar bar;
  CRecordingOwner owner;
  std::shared_ptr<CIcon> red = SolidIcon(RGB(255, 0, 0));
};

// The bar flips the caller's variable itself, through the pointer given to AddButton, and sends
// the click notice on the same release. A release elsewhere still returns 1, because it ends the
// press, but changes nothing.
TEST_F(ButtonBar, ClickFlipsTheCheckVariableOnlyWhenReleasedOverTheButton) {
  int32_t state = 0;
  bar.AddButton(7, red, nullptr, "Seven", &state, nullptr, 0);
  bar.AddButton(8, red, nullptr, "Eight", nullptr, nullptr, 0);
  ASSERT_EQ(Paint(), 1);
  EXPECT_EQ(bar.OnLButtonDown(MK_LBUTTON, {20, 24}), 1);
  EXPECT_EQ(bar.PressedItem()->id, 7u);
  EXPECT_EQ(bar.OnLButtonUp(0, {300, 24}), 1);
  EXPECT_EQ(state, 0);
  EXPECT_TRUE(owner.Ids(kClick).empty()) << "released outside: nothing";
  EXPECT_EQ(bar.PressedItem(), nullptr);

  bar.OnLButtonDown(MK_LBUTTON, {20, 24});
  bar.OnLButtonUp(0, {21, 25});
  EXPECT_EQ(state, 1);
  bar.OnLButtonDown(MK_LBUTTON, {20, 24});
  bar.OnLButtonUp(0, {20, 24});
  EXPECT_EQ(state, 0);
  EXPECT_EQ(owner.Ids(kClick), (std::vector<uint32_t>{7, 7}));

  bar.OnLButtonDown(MK_LBUTTON, {20, 24});
  // Button 8 starts at 34, so x = 50 is inside it. The release has to hit the button that was
  // pressed, not just any button, and the count therefore stays at 2.
  bar.OnLButtonUp(0, {50, 24});  // over the neighbour: not the pressed item
  EXPECT_EQ(owner.Ids(kClick).size(), 2u);
}

// An inert item can be hit but not pressed, while a separator or a button that does not fit cannot
// be hit at all. At row 24 the first button's slanted side is at 36 and the next button's at 42,
// so x = 36 falls between them.
TEST_F(ButtonBar, InertHiddenAndSeparatorItemsPressNothing) {
  bar.AddButton(1, red, nullptr, nullptr, nullptr, nullptr, BBI_INERT);
  bar.AddButton(2, nullptr, nullptr, nullptr, nullptr, nullptr, 0);  // separator
  // Many more buttons than the bar can hold. From 38 in steps of 30, the one at 578 ends at 614
  // and still fits below 636, while the next would span 608 to 644 and does not.
  for (uint32_t id = 3; id < 40; ++id) bar.AddButton(id, red, nullptr, nullptr, nullptr, nullptr, 0);
  Paint();
  EXPECT_EQ(bar.OnLButtonDown(MK_LBUTTON, {20, 24}), 0) << "inert";
  EXPECT_NE(bar.HitTest({20, 24}), nullptr) << "but hot-trackable";
  EXPECT_EQ(bar.HitTest({36, 24}), nullptr) << "the separator's gap";
  const auto layout = bar.LayoutFor(bar.BarRect());
  int lastVisible = -1;
  for (size_t i = 0; i < layout.items.size(); ++i)
    if (layout.items[i].visible) lastVisible = static_cast<int>(i);
  // There are 39 items, so the last index is 38. This check keeps lastVisible + 1 in range below.
  ASSERT_LT(lastVisible, 38);
  const RECT hidden = layout.items[lastVisible + 1].rect;
  const POINT inside{(hidden.left + hidden.right) / 2, 24};
  // The probe has to lie inside the bar, otherwise the miss would only show that the point is
  // outside it.
  ASSERT_LT(inside.x, 640);
  EXPECT_EQ(bar.HitTest(inside), nullptr) << "a button that does not fit";
  // Nothing is drawn past the last visible button's run but the background.
  EXPECT_EQ(bar.LastItem()->itemRect, RECT{});
}

// The hit cell covers rows 13 to 34 and the drawn one 14 to 33. Column 22 is the middle of the
// button, where the slanted sides cannot decide the result. itemRect holds the drawn rectangle,
// not the larger hit cell.
TEST_F(ButtonBar, TheHitShapeIsOnePixelTallerThanTheDrawnOne) {
  bar.AddButton(1, red, nullptr, nullptr, nullptr, nullptr, 0);
  Paint();
  EXPECT_EQ(bar.HitTest({22, 13}), bar.FirstItem());
  EXPECT_EQ(bar.HitTest({22, 34}), bar.FirstItem());
  EXPECT_EQ(bar.HitTest({22, 12}), nullptr);
  EXPECT_EQ(bar.HitTest({22, 35}), nullptr);
  EXPECT_EQ(bar.FirstItem()->itemRect, (RECT{4, 14, 40, 34}));
}

// The bar asks the owner just before it draws each button, so a flag set in the notice shows in
// the same paint. Reading the flags any earlier than the notice would delay the frame by one
// paint.
TEST_F(ButtonBar, DrawNoticesComeInListOrderBeforeEachButtonAndShowTheOwnersChanges) {
  int32_t on = 1;
  bar.AddButton(1, red, nullptr, nullptr, &on, nullptr, 0);
  bar.AddButton(2, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  bar.AddButton(3, red, nullptr, nullptr, nullptr, nullptr, 0);
  bar.AddButton(4, red, nullptr, nullptr, nullptr, nullptr, BBI_FAR_END);
  owner.onDraw = [](BUTTONBARITEM* item) {
    if (item->id == 3) item->flags |= BBI_FRAMED;  // the owner frames it just in time
  };
  Paint();
  EXPECT_EQ(owner.Ids(kDraw), (std::vector<uint32_t>{1, 3, 4})) << "separators have no notice";
  EXPECT_TRUE(owner.notices[0].flags & BBI_CHECKED) << "state bits are set before the notice";
  // Item 3 (left 38): framed sunken, so its top edge is in the shadow colour.
  EXPECT_EQ(At(60, 14), GetSysColor(COLOR_BTNSHADOW));
  // The sampled points avoid the slants: the first button's top row runs from 12 to 39 and its
  // bottom row starts at 4 and ends by 32, so x = 20 is on both edges.
  EXPECT_EQ(At(20, 14), GetSysColor(COLOR_BTNSHADOW)) << "checked: sunken";
  EXPECT_EQ(At(20, 33), GetSysColor(COLOR_BTNHIGHLIGHT));
  EXPECT_NE(At(615, 14), GetSysColor(COLOR_BTNSHADOW)) << "plain buttons have no frame";
}

// The buttons start at 4, 34 and 64. One sequence of paints then takes the first button through
// plain, hot, pressed and dragged off, each paint replacing the last on the same canvas.
TEST_F(ButtonBar, PaintsBackgroundFrameIconsAndHotFrames) {
  bar.AddButton(1, red, nullptr, nullptr, nullptr, nullptr, 0);
  bar.AddButton(2, red, nullptr, nullptr, nullptr, nullptr, BBI_INERT);
  bar.AddButton(3, red, "Go", nullptr, nullptr, nullptr, 0);
  ASSERT_EQ(Paint(), 1);
  EXPECT_EQ(At(0, 0), GetSysColor(COLOR_BTNHIGHLIGHT)) << "raised frame";
  EXPECT_EQ(At(639, 47), GetSysColor(COLOR_BTNSHADOW));
  // The strip: face + 30 at the top to face - 30 at the bottom, lightly streaked.
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  // Compares channel by channel with a tolerance, because the streaks shift the strip's pixels
  // slightly from the pure gradient.
  auto near = [](COLORREF a, COLORREF b, int tolerance) {
    return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance && std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
           std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
  };
  EXPECT_TRUE(near(At(300, 1), BrightenColor(face, 30), 12));
  EXPECT_TRUE(near(At(300, 46), BrightenColor(face, -30), 12));
  EXPECT_EQ(At(14, 16), RGB(255, 0, 0)) << "icon centred: 4 + (36 - 16) / 2, 14 + 2";
  EXPECT_EQ(At(29, 31), RGB(255, 0, 0));
  EXPECT_NE(At(13, 16), RGB(255, 0, 0));
  EXPECT_NE(At(44, 16), RGB(255, 0, 0)) << "inert icons are drawn disabled";
  EXPECT_EQ(At(64 + 8 + 2, 16), RGB(255, 0, 0)) << "with a label the icon sits at left + slant + 2";

  // Hot: raised frame; pressed: sunken and the icon one pixel right and down.
  bar.OnMouseMove(0, {20, 24});
  Paint();
  EXPECT_EQ(At(20, 14), GetSysColor(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(At(25, 33), GetSysColor(COLOR_BTNSHADOW));
  // The shift shows at the icon's corner: it moves from (14, 16) to (15, 17), so the old corner is
  // no longer red.
  bar.OnLButtonDown(MK_LBUTTON, {20, 24});
  Paint();
  EXPECT_EQ(At(20, 14), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_NE(At(14, 16), RGB(255, 0, 0));
  EXPECT_EQ(At(15, 17), RGB(255, 0, 0));
  // The cursor leaves the pressed button with the button held: no longer drawn pressed.
  bar.OnMouseMove(MK_LBUTTON, {300, 24});
  Paint();
  EXPECT_EQ(At(14, 16), RGB(255, 0, 0));
}

// The fill is noisy, so a pixel can only be checked to within the noise level. At row 24 the icon
// ends at 29 and the shape at 36, which leaves x = 34 with fill alone.
TEST_F(ButtonBar, HotFillUsesTheBlendedTexture) {
  bar.hotFill = true;
  bar.AddButton(1, red, nullptr, nullptr, nullptr, nullptr, 0);
  bar.OnMouseMove(0, {20, 24});
  Paint();
  const COLORREF fill = BlendColor(GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_ACTIVECAPTION), 100);
  const COLORREF got = At(34, 24);  // inside the shape, right of the icon
  EXPECT_LE(std::abs(GetBValue(got) - GetBValue(fill)), 20);  // noise level 20
  EXPECT_LE(std::abs(GetRValue(got) - GetRValue(fill)), 20);
  // Two paints in the same state have to match byte for byte. Noise drawn afresh on each paint
  // would make the bar flicker.
  COffscreenCanvas first;
  canvas.CopyTo(first);
  Paint();
  EXPECT_EQ(std::memcmp(first.Bits(), canvas.Bits(), canvas.SizeBytes()), 0) << "textures repeat exactly";
}

// With the end area in use, the hot button's tooltip is drawn there and no tooltip window is made.
// The test compares an idle and a hot picture over a part of the area clear of the button and of
// the area's ends, so the frame of the hot button cannot add to the count.
TEST_F(ButtonBar, EndAreaShowsTheHotTooltipUnlessTooltipsAreWindows) {
  bar.endAreaFill = true;
  bar.AddButton(1, red, nullptr, "Take a snapshot", nullptr, nullptr, 0);
  Paint();
  EXPECT_FALSE(bar.ToolTips().Exists()) << "the end area shows tooltips";
  COffscreenCanvas idle;
  canvas.CopyTo(idle);
  bar.OnMouseMove(0, {20, 24});
  Paint();
  int changed = 0;
  for (int x = 60; x < 600; ++x)
    for (int y = 16; y < 32; ++y) changed += idle.GetPixel(x, y) != canvas.GetPixel(x, y);
  EXPECT_GT(changed, 100) << "filled and lettered while hot";

  bar.SetTitle("Peltrane");
  bar.OnMouseMove(0, {300, 24});
  EXPECT_EQ(bar.HotItem(), nullptr);
  Paint();
  bar.SetTitle(nullptr);
  EXPECT_EQ(bar.Title(), "");
}

// Setting noTooltipTitle moves the tooltips from the end area to a tooltip window. Each button
// with a tooltip gets a tool there, so the second button, which has none, leaves the count at 2.
TEST_F(ButtonBar, TooltipWindowToolsFollowTheCurrentLayout) {
  bar.noTooltipTitle = true;
  bar.AddButton(1, red, nullptr, "One", nullptr, nullptr, 0);
  bar.AddButton(2, red, nullptr, nullptr, nullptr, nullptr, 0);
  bar.AddButton(3, red, nullptr, "Three", nullptr, nullptr, 0);
  Paint();
  ASSERT_TRUE(bar.ToolTips().Exists());
  EXPECT_EQ(bar.ToolTips().ToolCount(), 2);
  EXPECT_STREQ(bar.ToolTips().ToolTextAt(22, 24), "One") << "already in the first paint";
  // At row 24 the slanted side has only come in to x = 8, so x = 6 is in the button's rectangle
  // but outside its shape.
  EXPECT_EQ(bar.ToolTips().ToolTextAt(6, 24), nullptr) << "shrunk by the slant";
  EXPECT_STREQ(bar.ToolTips().ToolTextAt(82, 24), "Three");
  // A vertical bar uses the tooltip window even with the end area on.
  CButtonBar vertical;
  vertical.AddButton(1, red, nullptr, "Down", nullptr, nullptr, 0);
  COffscreenCanvas tall;
  tall.Create(nullptr, 0, 0, 48, 200);
  const RECT r{0, 0, 48, 200};
  ASSERT_EQ(vertical.Paint(&window, &tall, &r), 1);
  EXPECT_STREQ(vertical.ToolTips().ToolTextAt(24, 22), "Down");
  EXPECT_EQ(vertical.ToolTips().ToolTextAt(24, 6), nullptr);
}

// The icon is red on the left and blue on the right, so half a turn swaps the colours at the
// probes. It covers columns 14 to 29, which puts x = 15 in its left half and x = 28 in its right.
TEST_F(ButtonBar, AnIconCanTurnToFaceTheCursor) {
  auto split = SolidIcon(RGB(255, 0, 0));
  const RECT right{8, 0, 16, 16};
  FillSolid(&split->color, &right, RGB(0, 0, 255));
  bar.AddButton(1, split, nullptr, nullptr, nullptr, nullptr, BBI_FACE_CURSOR);
  bar.cursorScreenPos = {-1000, 24};  // straight left of the button: a whole turn
  Paint();
  EXPECT_EQ(At(15, 24), RGB(255, 0, 0));
  EXPECT_EQ(At(28, 24), RGB(0, 0, 255));
  bar.cursorScreenPos = {1000, 24};  // straight right: half a turn
  Paint();
  EXPECT_NE(At(15, 24), RGB(255, 0, 0));
  EXPECT_NE(At(28, 24), RGB(0, 0, 255));
}

// Label, tooltip and title share the limit of 255 characters. SetLabel returns 1 when it finds the
// id and 0 when no button has it.
TEST_F(ButtonBar, TextsAreCutTo255AndLabelsFoundById) {
  const std::string longText(400, 'x');
  bar.AddButton(5, red, longText.c_str(), longText.c_str(), nullptr, nullptr, 0);
  EXPECT_EQ(bar.FirstItem()->label.size(), 255u);
  EXPECT_EQ(bar.FirstItem()->tooltip.size(), 255u);
  EXPECT_EQ(bar.SetLabel(5, "Run"), 1);
  EXPECT_EQ(bar.FirstItem()->label, "Run");
  EXPECT_EQ(bar.SetLabel(6, "Run"), 0);
  bar.SetTitle(longText.c_str());
  EXPECT_EQ(bar.Title().size(), 255u);
}

// ---- The hosting widget ------------------------------------------------------------

void SendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
  // The event is handled before sendEvent returns, so the caller can check the result at once. It
  // does not move the real cursor, and a test that depends on the cursor's position has to set
  // that too.
  QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// Runs the widget with a clock that moves only when a test advances it. The control is the last
// member and so is destroyed first, while the owner and the check variable it points to still
// exist.
class ButtonBarCtrl : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::SetUiClock(&clock);
    ctrl.resize(640, 48);
    ctrl.Bar().SetOwner(&owner, kClick, kDraw);
    ctrl.Bar().AddButton(1, SolidIcon(RGB(0, 0, 255)), nullptr, "Blue", &state, nullptr, 0);
    ctrl.Bar().AddButton(2, SolidIcon(RGB(0, 255, 0)), nullptr, "Green", nullptr, nullptr, 0);
    ctrl.show();
    // Draws at once instead of waiting for a paint event, so the bar has been laid out before the
    // first mouse event arrives.
    ASSERT_TRUE(ctrl.RenderCanvas());
  }
  // The clock belongs to the fixture, so the global pointer to it has to be cleared before the
  // fixture goes away.
  void TearDown() override { ui::SetUiClock(nullptr); }

  ui::CManualUiClock clock;
  CRecordingOwner owner;
  int32_t state = 0;
  CButtonBarCtrl ctrl;
};

// No event tells the bar here that the cursor has left, so a timer looks at the real cursor
// position every 250. The first tick finds it still over the widget and keeps the button hot; the
// second, at 249 + 1 after the cursor moved, clears it and stops the timer.
TEST_F(ButtonBarCtrl, HoverIsClearedByTheTimerOnceTheCursorLeaves) {
  QCursor::setPos(ctrl.mapToGlobal(QPoint(20, 24)));
  SendMouse(&ctrl, QEvent::MouseMove, {20, 24}, Qt::NoButton, Qt::NoButton);
  ASSERT_NE(ctrl.Bar().HotItem(), nullptr);
  EXPECT_TRUE(ctrl.HoverTimerRunning());
  clock.Advance(250);
  EXPECT_NE(ctrl.Bar().HotItem(), nullptr) << "the cursor is still over the window";
  QCursor::setPos(ctrl.mapToGlobal(QPoint(20, 200)));
  clock.Advance(249);
  EXPECT_NE(ctrl.Bar().HotItem(), nullptr);
  clock.Advance(1);
  EXPECT_EQ(ctrl.Bar().HotItem(), nullptr);
  EXPECT_FALSE(ctrl.HoverTimerRunning());
}

TEST_F(ButtonBarCtrl, MouseClicksReachTheOwnerAndRepaint) {
  SendMouse(&ctrl, QEvent::MouseMove, {20, 24}, Qt::NoButton, Qt::NoButton);
  SendMouse(&ctrl, QEvent::MouseButtonPress, {20, 24}, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(ctrl.Bar().PressedItem(), ctrl.Bar().FirstItem());
  // For a release, the set of held buttons is the state after the event, hence NoButton.
  SendMouse(&ctrl, QEvent::MouseButtonRelease, {20, 24}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(owner.Ids(kClick), (std::vector<uint32_t>{1}));
  const QImage shot = ctrl.grab().toImage();
  EXPECT_EQ(shot.pixelColor(20, 14), ui::ToQColor(GetSysColor(COLOR_BTNSHADOW))) << "checked: sunken";
  // (15, 17) is inside the icon whether or not it is drawn shifted by a pixel.
  EXPECT_EQ(shot.pixelColor(15, 17), QColor(0, 0, 255));
}

// The owner changes the item while the bar is painting. If that asked for another paint, each pass
// of the event loop would draw again and the count would keep rising.
TEST_F(ButtonBarCtrl, ADrawNoticeInsidePaintCausesNoFurtherPaint) {
  int draws = 0;
  owner.onDraw = [&](BUTTONBARITEM* item) {
    ++draws;
    item->flags |= BBI_FRAMED;
  };
  ctrl.update();
  QApplication::processEvents();
  const int afterFirst = draws;
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_EQ(draws, afterFirst);
}

class CParentRecorder : public QWidget {
 public:
  std::vector<QPoint> moves;
 protected:
  void mouseMoveEvent(QMouseEvent* e) override { moves.push_back(e->position().toPoint()); }
};

// The parent gets the point in its own coordinates: the control sits at (10, 20), so (300, 24)
// becomes (310, 44). Such a move makes nothing hot and starts no timer. The parent owns the
// control and deletes it.
TEST(ButtonBarCtrlForwarding, MovesOverNoButtonGoToTheParent) {
  CParentRecorder parent;
  parent.resize(700, 100);
  parent.setMouseTracking(true);
  auto* ctrl = new CButtonBarCtrl(&parent);
  ctrl->setGeometry(10, 20, 640, 48);
  ctrl->forwardToParent = true;
  ctrl->Bar().AddButton(1, SolidIcon(RGB(0, 0, 255)), nullptr, nullptr, nullptr, nullptr, 0);
  parent.show();
  ctrl->RenderCanvas();
  SendMouse(ctrl, QEvent::MouseMove, {300, 24}, Qt::NoButton, Qt::NoButton);
  ASSERT_EQ(parent.moves.size(), 1u);
  EXPECT_EQ(parent.moves[0], QPoint(310, 44));
  EXPECT_FALSE(ctrl->HoverTimerRunning());
  SendMouse(ctrl, QEvent::MouseMove, {20, 24}, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(parent.moves.size(), 1u) << "over a button: kept";
}

}  // namespace

namespace {

// The background depends on the system colours, so a new palette must not leave the old strip in
// use. The probe at x = 150 is clear of the only button, which ends at 40, and row 15 is halfway
// down, where the shading is close to the plain face colour.
TEST(ButtonBarCtrlColours, AColourChangeRebuildsTheBackground) {
  CButtonBarCtrl ctrl;
  ctrl.resize(200, 30);
  ctrl.Bar().AddButton(1, SolidIcon(RGB(0, 0, 255)), nullptr, nullptr, nullptr, nullptr, 0);
  ctrl.show();
  ASSERT_TRUE(ctrl.RenderCanvas());
  const COLORREF before = ctrl.Canvas().GetPixel(150, 15);
  const QPalette saved = QApplication::palette();
  QPalette green = saved;
  green.setColor(QPalette::Active, QPalette::Button, QColor(0, 160, 0));
  ui::SetSysColorSource(ui::SysColorSource::kPalette);
  QApplication::setPalette(green);
  QApplication::processEvents();
  ASSERT_TRUE(ctrl.RenderCanvas());
  const COLORREF after = ctrl.Canvas().GetPixel(150, 15);
  // The colour source and the palette apply to the whole process, so both are put back for the
  // tests that follow.
  ui::SetSysColorSource(ui::SysColorSource::kClassic);
  QApplication::setPalette(saved);
  EXPECT_NE(before, after);
  EXPECT_GT(GetGValue(after), GetRValue(after) + 60) << "the strip now shades the new face colour";
}

}  // namespace
