// The popup menu's arithmetic without a window: its colour shift, measuring, placement near
// every screen edge, rows and hit testing, and the painted background and rows.
#include <gtest/gtest.h>

#include <cstdlib>

#include "controls/menu_item.h"
#include "controls/popup_menu.h"
#include "controls/popup_menu_layout.h"
#include "controls/ui_fonts.h"
#include "imaging/gdi_functions.h"
#include "imaging/offscreen_canvas.h"

namespace {

// Compares colours channel by channel. Gradients are sampled a pixel or more away from their ends,
// where the colour has already moved a little, so an exact match cannot be asked for.
bool Near(COLORREF a, COLORREF b, int tolerance = 8) {
  return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance && std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
         std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

// 7 pixels a character, 16 high: a font whose numbers the tests can follow.
MenuTextSize FixedMeasure(const std::string& text) { return {static_cast<int>(text.size()) * 7, 16}; }

// Each channel c becomes c + (c * n >> 8), held within 0..255. The shift rounds down, so 1 with n
// = -40 loses a whole step and reaches 0. For 200 with n = 120 the sum is 200 + 93 = 293, which
// stops at 255. A product alone could not lighten black, hence the raise by n for dark colours
// when n is positive.
TEST(MenuColors, LightenColorShiftsEachChannelAndRaisesDarkColours) {
  struct Case {
    COLORREF in;
    int n;
    COLORREF out;
  } cases[] = {
      {RGB(100, 100, 100), -40, RGB(84, 84, 84)},  // -4000 >> 8 = -16
      {RGB(10, 10, 10), 40, RGB(57, 57, 57)},      // all below 40: 50 first, then + 7
      {RGB(10, 200, 10), 40, RGB(11, 231, 11)},    // not all below: no raise
      {RGB(1, 2, 3), 0, RGB(1, 2, 3)},
      {RGB(200, 220, 250), 120, RGB(255, 255, 255)},
      {RGB(1, 1, 1), -40, RGB(0, 0, 0)},
      {RGB(0, 0, 0), 120, RGB(176, 176, 176)},  // 120 + 56
  };
  for (const Case& c : cases) EXPECT_EQ(LightenColor(c.in, c.n), c.out) << std::hex << c.in << " " << std::dec << c.n;
}

// The width is the widest text plus 15 plus three row heights, and the height is 8 plus the rows,
// with 6 for a separator. A row is 20 high unless the text is taller.
TEST(MenuMeasure, WidestItemPlusThreeRowsAndTheHeightOfRowsAndSeparators) {
  CMenuItemList items;
  items.Append("Open", 1, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  items.Append("", 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  items.Append("Save as...", 2, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  MenuMeasure m = MeasureMenu(items, FixedMeasure);
  EXPECT_EQ(m.width, 70 + 15 + 60);
  EXPECT_EQ(m.height, 8 + 20 + 6 + 20);
  EXPECT_EQ(m.rowHeight, 20);

  // A font taller than a row makes the rows as tall as the text.
  m = MeasureMenu(items, [](const std::string& t) { return MenuTextSize{static_cast<int>(t.size()) * 7, 24}; });
  EXPECT_EQ(m.rowHeight, 24);
  EXPECT_EQ(m.height, 8 + 24 + 6 + 24);
  EXPECT_EQ(m.width, 70 + 15 + 72);

  CMenuItemList narrow;
  narrow.Append("A", 1, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  // The sum would be 4 + 15 + 60 = 79, one short of the minimum.
  EXPECT_EQ(MeasureMenu(narrow, [](const std::string&) { return MenuTextSize{4, 16}; }).width, 80) << "at least 80";
}

TEST(MenuMeasure, EmptyMenuMeasuresItsPlaceholderAndIsAtLeast80Wide) {
  CMenuItemList none;
  MenuMeasure m = MeasureMenu(none, FixedMeasure);
  // The placeholder has 7 characters and is measured without the extra 15 that real items get: 49
  // + 60 = 109. The height is 8 plus a single row.
  EXPECT_EQ(m.width, 7 * 7 + 60);
  EXPECT_EQ(m.height, 28);
  m = MeasureMenu(none, [](const std::string& t) { return MenuTextSize{static_cast<int>(t.size()) * 2, 16}; });
  // 14 + 60 = 74 is raised to 80. With text 30 high the three rows add 90 instead, and 104 needs
  // no raising.
  EXPECT_EQ(m.width, 80);
  m = MeasureMenu(none, [](const std::string& t) { return MenuTextSize{static_cast<int>(t.size()) * 2, 30}; });
  EXPECT_EQ(m.width, 14 + 90);
  EXPECT_EQ(m.rowHeight, 30);
  EXPECT_EQ(m.height, 38);
}

// Two rules work together. A menu that would cross the right or top edge is first turned to the
// other side of its anchor: at x = 980 it would end at 1080, so it ends at 980 instead. The result
// is then pushed to at least 10 pixels from each edge: opening upward from y = 55 gives a top of
// 5, which becomes 10. At the left and bottom edges the push alone is used, so opening downward
// from y = 740 gives 708..758 and not 690..740.
TEST(MenuPlacement, OpensAwayFromEveryScreenEdgeAndStaysTenPixelsInside) {
  const RECT screen{0, 0, 1024, 768};
  const MenuMeasure size{100, 50, 20};
  struct Case {
    const char* what;
    // An anchor without extent is a point, such as a click. One with an extent is the parent
    // item's row, and the submenu overlaps its side by one pixel: beside a row ending at x = 700
    // it starts at 699.
    RECT anchor;
    bool up, right;
    RECT expect;
  } cases[] = {
      {"a point: up and right of it", {500, 400, 500, 400}, true, true, {500, 350, 600, 400}},
      {"near the right edge: to the left", {980, 400, 980, 400}, true, true, {880, 350, 980, 400}},
      {"near the top: downward", {500, 20, 500, 20}, true, true, {500, 20, 600, 70}},
      {"fits above but within 10 of the top", {500, 55, 500, 55}, true, true, {500, 10, 600, 60}},
      {"near the left edge", {3, 400, 3, 400}, true, true, {10, 350, 110, 400}},
      {"at the top-left corner", {0, 0, 0, 0}, true, true, {10, 10, 110, 60}},
      {"downward near the bottom", {500, 740, 500, 740}, false, true, {500, 708, 600, 758}},
      {"below the bottom edge", {500, 765, 500, 765}, true, true, {500, 708, 600, 758}},
      {"to the left of the point", {500, 400, 500, 400}, true, false, {400, 350, 500, 400}},
      {"to the left near the left edge", {50, 400, 50, 400}, true, false, {10, 350, 110, 400}},
      {"the bottom-right corner", {1024, 768, 1024, 768}, false, true, {914, 708, 1014, 758}},
      {"a submenu beside its item", {600, 300, 700, 320}, true, true, {699, 271, 799, 321}},
      {"a submenu downward", {600, 300, 700, 320}, false, true, {699, 319, 799, 369}},
      {"a submenu near the right edge", {950, 300, 1010, 320}, true, true, {851, 271, 951, 321}},
      {"a submenu near the top", {600, 10, 700, 30}, true, true, {699, 10, 799, 60}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ComputeMenuRect(c.anchor, size, c.up, c.right, screen), c.expect) << c.what;
  }
}

TEST(MenuPlacement, ScreensWithAnOriginAndMenusLargerThanTheScreen) {
  // The limits count from the screen's own origin, so the smallest left edge here is 1024 + 10 =
  // 1034.
  const RECT second{1024, 0, 2048, 768};
  const MenuMeasure size{100, 50, 20};
  EXPECT_EQ(ComputeMenuRect(RECT{1030, 400, 1030, 400}, size, true, true, second), (RECT{1034, 350, 1134, 400}));
  EXPECT_EQ(ComputeMenuRect(RECT{2040, 400, 2040, 400}, size, true, true, second), (RECT{1938, 350, 2038, 400}))
      << "flipped to the left, then kept 10 pixels inside";
  // A menu this large cannot keep its distance on both sides. The left and top limits win, so the
  // first items stay reachable.
  const MenuMeasure huge{2000, 1000, 20};
  EXPECT_EQ(ComputeMenuRect(RECT{500, 400, 500, 400}, huge, true, true, RECT{0, 0, 1024, 768}),
            (RECT{10, 10, 2010, 1010}))
      << "the top-left corner stays on the screen";
  // With a given position there is no anchor to turn around, and only the push inside applies:
  // (-5, 3) becomes (10, 10).
  EXPECT_EQ(MenuRectAt(size, -5, 3, RECT{0, 0, 1024, 768}), (RECT{10, 10, 110, 60}));
}

// Rows start 4 pixels down. With a row height of 20 the first item covers y = 4..23, the separator
// 24..29 and the last item 30..49. With 30 they cover 4..33, 34..39 and 40..69. A separator is
// returned like any other item, so callers must tell it apart themselves.
TEST(MenuRows, HitTestingFollowsThePaintedRows) {
  CMenuItemList items;
  MENUITEM* a = items.Append("A", 1, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  MENUITEM* sep = items.Append("", 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  MENUITEM* b = items.Append("B", 2, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  struct Case {
    int rowHeight;
    POINT p;
    MENUITEM* expect;
  } cases[] = {
      {20, {10, 3}, nullptr}, {20, {10, 4}, a},      {20, {10, 23}, a},      {20, {10, 24}, sep},
      {20, {10, 29}, sep},    {20, {10, 30}, b},     {20, {10, 49}, b},      {20, {10, 50}, nullptr},
      {20, {1, 10}, nullptr}, {20, {2, 10}, a},      {20, {117, 10}, a},     {20, {118, 10}, nullptr},
      // Taller rows: the whole painted row answers, not only its first 20 pixels.
      {30, {10, 33}, a},      {30, {10, 34}, sep},   {30, {10, 68}, b},      {30, {10, 70}, nullptr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HitTestMenu(items, c.rowHeight, 120, 200, c.p), c.expect) << c.rowHeight << ": " << c.p.x << "," << c.p.y;
  // The painted rectangle is one pixel narrower on each side than the area that answers, which
  // runs from x = 2 to 117.
  EXPECT_EQ(MenuItemRect(items, b, 20, 120, 200), (RECT{3, 30, 116, 50}));
  EXPECT_EQ(HitTestMenu(items, 20, 120, 20, POINT{10, 30}), nullptr) << "rows past the client are not laid out";
}

TEST(MenuPaint, BorderSeparatorAndHotRowInTheirColours) {
  CMenuItemList items;
  items.Append("Open", 1, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  items.Append("", 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  MENUITEM* hot = items.Append("Close", 2, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  COffscreenCanvas dc;
  // The height is what the measuring gives for two items and a separator: 8 + 20 + 6 + 20 = 54.
  ASSERT_TRUE(dc.Create(nullptr, 0, 0, 120, 54));
  MenuColors colors;
  colors.menu = RGB(200, 200, 200);
  colors.menuText = RGB(0, 0, 0);
  colors.highlight = RGB(10, 36, 106);
  colors.highlightText = RGB(255, 255, 255);
  ASSERT_TRUE(PaintMenuBackground(&dc, 0, colors));
  // On this grey a shift of 120 gives 200 + 93, cut to 255, and -120 gives 200 - 94 = 106. The
  // frame is thus white at the top left and dark at the bottom right.
  EXPECT_EQ(dc.GetPixel(0, 0), LightenColor(colors.menu, 120));
  EXPECT_EQ(dc.GetPixel(2, 30), LightenColor(colors.menu, 120));
  EXPECT_EQ(dc.GetPixel(119, 53), LightenColor(colors.menu, -120));
  EXPECT_EQ(dc.GetPixel(60, 20), colors.menu);

  MenuPaint paint;
  paint.colors = colors;
  paint.hot = hot;
  paint.text = &ui::MenuTextStyle();
  ASSERT_TRUE(PaintMenuItems(&dc, items, paint));
  // The separator's two lines, 2 and 3 pixels below its top (24).
  EXPECT_EQ(dc.GetPixel(6, 26), LightenColor(colors.menu, 120));
  EXPECT_EQ(dc.GetPixel(117, 27), LightenColor(colors.menu, -120));
  EXPECT_EQ(dc.GetPixel(5, 26), colors.menu);
  // The hot row (30..49): a sunken outline, then the highlight gradient inside it.
  EXPECT_EQ(dc.GetPixel(3, 30), LightenColor(colors.menu, -150));
  EXPECT_EQ(dc.GetPixel(115, 49), LightenColor(colors.menu, 100));
  // The gradient runs from a lighter highlight at the top to a darker one at the bottom, from
  // about (13, 47, 139) to (5, 19, 56). It is sampled near the right end of the row, away from the
  // label.
  EXPECT_TRUE(Near(dc.GetPixel(110, 31), LightenColor(colors.highlight, 80))) << std::hex << dc.GetPixel(110, 31);
  EXPECT_TRUE(Near(dc.GetPixel(110, 48), LightenColor(colors.highlight, -120))) << std::hex << dc.GetPixel(110, 48);
}

TEST(MenuPaint, CheckImagesIconsAndSubmenuTriangleInTheirColumns) {
  // Builds a 16 by 16 icon of one colour. The mask is created but not filled, and as created it
  // lets the whole image through, which the pixel checks below depend on.
  auto solid = [](COLORREF c) {
    auto icon = std::make_unique<CIcon>();
    icon->color.Create(nullptr, 0, 0, 16, 16);
    icon->mask.Create(nullptr, 0, 0, 16, 16);
    RECT all{0, 0, 16, 16};
    FillSolid(&icon->color, &all, c);
    return icon;
  };
  auto checked = solid(RGB(0, 0, 255));
  auto unchecked = solid(RGB(0, 255, 0));
  auto picture = solid(RGB(255, 0, 0));
  int32_t on = 1, off = 0;
  CPopupMenuWnd sub;
  CMenuItemList items;
  items.Append("Grid", 1, picture.get(), nullptr, &on, nullptr, nullptr, 0);
  items.Append("Snap", 2, nullptr, nullptr, &off, nullptr, nullptr, 0);
  MENUITEM* more = items.Append("More", -1, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  // The item owns its submenu. It has no entries yet, which is the state the first triangle check
  // needs.
  more->submenu = std::make_unique<CPopupMenuWnd>();

  COffscreenCanvas dc;
  ASSERT_TRUE(dc.Create(nullptr, 0, 0, 150, 72));
  MenuColors colors;
  colors.menu = RGB(200, 200, 200);
  PaintMenuBackground(&dc, 0, colors);
  MenuPaint paint;
  paint.colors = colors;
  paint.text = &ui::MenuTextStyle();
  // Slot 0 holds the image for a nonzero check variable and slot 2 the one for zero.
  paint.checkImages[0] = checked.get();
  paint.checkImages[2] = unchecked.get();
  ASSERT_TRUE(PaintMenuItems(&dc, items, paint));
  // Two check columns (an item has an icon and a check variable), images of 16 pixels:
  // the check image at (6, top + 2), the icon one column further at (23, top + 2).
  EXPECT_EQ(dc.GetPixel(6, 6), RGB(0, 0, 255));
  // The last pixel of the check image: it starts at 6 and is 16 wide, so it ends at 21. The icon
  // in the next column likewise covers 23..38.
  EXPECT_EQ(dc.GetPixel(21, 21), RGB(0, 0, 255));
  EXPECT_EQ(dc.GetPixel(23, 6), RGB(255, 0, 0));
  EXPECT_EQ(dc.GetPixel(38, 21), RGB(255, 0, 0));
  EXPECT_EQ(dc.GetPixel(6, 26), RGB(0, 255, 0)) << "unchecked";
  // The submenu's triangle at the right of its row (44..63): empty submenus are darker.
  const int right = 150 - 4;
  // y = 54 is halfway down the row, 10 pixels below its top at 44. The two samples lie on either
  // side of the triangle's edge, one in its fill and one on its light outline.
  EXPECT_EQ(dc.GetPixel(right - 12, 54), LightenColor(colors.menu, -80));
  EXPECT_EQ(dc.GetPixel(right - 14, 54), LightenColor(colors.menu, 100)) << "the lit side";
  more->submenu->AddItem("Deep", 5);
  // The background is painted again first, so that nothing of the earlier triangle or text remains
  // under the second pass.
  PaintMenuBackground(&dc, 0, colors);
  PaintMenuItems(&dc, items, paint);
  EXPECT_EQ(dc.GetPixel(right - 12, 54), colors.menu);
}

TEST(MenuPaint, EmptyMenuShowsItsPlaceholderEmbossed) {
  CMenuItemList none;
  COffscreenCanvas dc;
  // The size that measuring gives an empty menu when a character is 7 pixels wide: 109 by 28.
  ASSERT_TRUE(dc.Create(nullptr, 0, 0, 109, 28));
  MenuColors colors;
  colors.menu = RGB(200, 200, 200);
  PaintMenuBackground(&dc, 0, colors);
  MenuPaint paint;
  paint.colors = colors;
  paint.text = &ui::MenuTextStyle();
  ASSERT_TRUE(PaintMenuItems(&dc, none, paint));
  int light = 0, dark = 0;
  // The outer 3 pixels are left out because the frame uses the same two shades and would be
  // counted as text. The shape of the letters depends on the font, so the counts only have to pass
  // a low bound.
  for (int y = 3; y < 25; ++y)
    for (int x = 3; x < 106; ++x) {
      light += dc.GetPixel(x, y) == LightenColor(colors.menu, 120);
      dark += dc.GetPixel(x, y) == LightenColor(colors.menu, -120);
    }
  EXPECT_GT(light, 10);
  EXPECT_GT(dark, 3);
}

// The highlight is pure red and the caption pure blue, so the bottom right corner shows which of
// them the gradient ends in. By default it is the caption, and with custom set it is the
// highlight.
TEST(MenuPaint, FourCornerBackgroundEndsInTheCaptionOrTheOwnHighlight) {
  COffscreenCanvas dc;
  ASSERT_TRUE(dc.Create(nullptr, 0, 0, 100, 60));
  MenuColors colors;
  colors.menu = RGB(200, 200, 200);
  colors.highlight = RGB(255, 0, 0);
  colors.activeCaption = RGB(0, 0, 255);
  ASSERT_TRUE(PaintMenuBackground(&dc, 2, colors));
  // The top left corner starts from the menu colour lightened by 40, which is 200 + 31 = 231 in
  // each channel.
  EXPECT_TRUE(Near(dc.GetPixel(3, 3), LightenColor(colors.menu, 40)));
  EXPECT_GT(GetBValue(dc.GetPixel(96, 56)), 200);
  colors.custom = true;
  ASSERT_TRUE(PaintMenuBackground(&dc, 2, colors));
  EXPECT_GT(GetRValue(dc.GetPixel(96, 56)), 200);
  EXPECT_LT(GetBValue(dc.GetPixel(96, 56)), 60);
}

}  // namespace
