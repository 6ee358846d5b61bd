// The grid engine without a window: rows, groups, scrolling arithmetic, hit tests,
// selection and column resizing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/grid_rows.h"

namespace {

// A grid of plain rows, each 18 pixels tall, under a 20-pixel header.
void AddPlainRows(CGridRows& g, int n) {
  for (int i = 0; i < n; ++i) {
    const int r = g.AddRow(0);
    const std::string text = "row " + std::to_string(i);
    g.AddCell(r, text.c_str(), nullptr, GCK_TEXT, 0, kNoColor, kNoColor, nullptr);
  }
}

// Client rect whose height holds `rows` rows besides the header band.
RECT ClientFor(int rows, int rowHeight = 18) { return RECT{0, 0, 300, (rows + 1) * rowHeight}; }

TEST(GridRows, RowsPerPageAndMaxScrollCountTheHeaderAsOneRow) {
  struct Case {
    int rows;
    int clientHeight;
    int perPage;
    int maxScroll;
  } cases[] = {
      {0, 200, 0, 0},     // no rows: nothing per page
      {10, 0, 0, 10},     // no height: no page, every row to scroll
      {10, 17, 0, 10},    // less than one row: never negative
      {10, 36, 1, 9},     // two rows tall, one of them the header
      {10, 198, 10, 0},   // exactly the content
      {10, 199, 10, 0},   // a partial row does not count
      {10, 400, 21, 0},   // page larger than the content
      {100, 200, 10, 90}, // 200 / 18 = 11, less the header
  };
  for (const Case& c : cases) {
    CGridRows g;
    AddPlainRows(g, c.rows);
    const RECT client{0, 0, 300, c.clientHeight};
    EXPECT_EQ(g.GetRowsPerPage(client), c.perPage) << c.rows << " rows, height " << c.clientHeight;
    EXPECT_EQ(g.GetMaxScrollRow(client), c.maxScroll) << c.rows << " rows, height " << c.clientHeight;
  }
}

TEST(GridRows, ScrollRowIsClampedToTheRowCountWithoutGroups) {
  CGridRows g;
  AddPlainRows(g, 5);
  for (uint32_t n : {0u, 3u, 5u, 6u, 1000u}) {
    g.SetScrollRow(n);
    EXPECT_EQ(g.GetScrollRow(), std::min(n, 5u));
  }
}

// Groups: G0 a b | G1 c d e | G2 f
struct Grouped {
  CGridRows g;
  int g0, g1, g2;
  Grouped() {
    g0 = g.AddRow(GRF_GROUP);
    g.AddRow(0);
    g.AddRow(0);
    g1 = g.AddRow(GRF_GROUP);
    g.AddRow(0);
    g.AddRow(0);
    g.AddRow(0);
    g2 = g.AddRow(GRF_GROUP);
    g.AddRow(0);
  }
};

TEST(GridRows, GroupRowsSetTheTreeColumnAndMarkLaterRows) {
  CGridRows g;
  const int plain = g.AddRow(GRF_AFTER_GROUP);  // the flag is the grid's to give
  const int group = g.AddRow(GRF_GROUP);
  const int later = g.AddRow(0);
  EXPECT_EQ(g.Row(plain)->flags, 0u);
  EXPECT_EQ(g.Row(group)->flags, GRF_GROUP | GRF_AFTER_GROUP);
  EXPECT_EQ(g.Row(later)->flags, GRF_AFTER_GROUP);
  EXPECT_TRUE(g.TreeColumn());
  g.RemoveAll();
  EXPECT_FALSE(g.TreeColumn());
  EXPECT_EQ(g.AddRow(0), 0);
  EXPECT_EQ(g.Row(0)->flags, 0u);
}

TEST(GridRows, ScrollPositionCountsVisibleRowsAcrossCollapsedGroups) {
  Grouped t;
  t.g.Row(t.g1)->flags |= GRF_COLLAPSED;  // hides c d e
  EXPECT_EQ(t.g.GetVisibleRowCount(), 6u);
  // n visible rows skipped -> first visible row index
  const struct {
    uint32_t n;
    uint32_t first;
  } cases[] = {{0, 0}, {1, 1}, {3, 3}, {4, 4}, {5, 8}, {6, 9}, {50, 9}};
  for (const auto& c : cases) {
    t.g.SetScrollRow(c.n);
    EXPECT_EQ(t.g.FirstVisibleRow(), c.first) << c.n;
    EXPECT_EQ(t.g.GetScrollRow(), std::min(c.n, 6u)) << c.n;
  }
}

TEST(GridRows, CollapsingWhenScrolledToTheEndPullsTheScrollBack) {
  Grouped t;
  const RECT client = ClientFor(3);  // three rows per page
  ASSERT_EQ(t.g.GetMaxScrollRow(client), 6);
  // In the middle: collapsing G1 (on top) leaves the position within the new maximum.
  t.g.SetScrollRow(3);
  EXPECT_EQ(t.g.OnLButtonDown(0, POINT{50, 25}, client), 1);
  EXPECT_TRUE(t.g.Row(t.g1)->flags & GRF_COLLAPSED);
  EXPECT_EQ(t.g.GetMaxScrollRow(client), 3);
  EXPECT_EQ(t.g.GetScrollRow(), 3u);
  t.g.OnLButtonDown(0, POINT{50, 25}, client);  // expanded again
  EXPECT_EQ(t.g.GetMaxScrollRow(client), 6);
  // At the end (e G2 f on screen): collapsing G2 hides f, and the position follows the maximum.
  t.g.SetScrollRow(6);
  RECT r = client;
  ASSERT_EQ(t.g.GetRowRect(t.g2, &r), kRowOnScreen);
  EXPECT_EQ(t.g.OnLButtonDown(0, POINT{50, r.top + 2}, client), 1);
  EXPECT_EQ(t.g.GetMaxScrollRow(client), 5);
  EXPECT_EQ(t.g.GetScrollRow(), 5u);
}

TEST(GridRows, RowRectsFollowTheHeaderTheTreeColumnAndCollapsedGroups) {
  Grouped t;
  t.g.Row(t.g0)->flags |= GRF_COLLAPSED;
  const RECT client{0, 0, 200, 20 + 3 * 18};
  RECT r = client;
  EXPECT_EQ(t.g.GetRowRect(t.g0, &r), kRowOnScreen);
  EXPECT_EQ(r, (RECT{16, 20, 200, 38}));
  r = client;
  EXPECT_EQ(t.g.GetRowRect(1, &r), kRowNotShown);  // under the collapsed G0
  r = client;
  EXPECT_EQ(t.g.GetRowRect(t.g1, &r), kRowOnScreen);
  EXPECT_EQ(r.top, 38);
  r = client;
  EXPECT_EQ(t.g.GetRowRect(5, &r), kRowBelowView);
  EXPECT_EQ(r, client);
  EXPECT_EQ(t.g.GetRowRect(99, &r), kRowNotShown);
  EXPECT_EQ(t.g.GetRowRect(0, nullptr), kRowNotShown);
  t.g.SetScrollRow(2);  // G1 on top
  r = client;
  EXPECT_EQ(t.g.GetRowRect(t.g0, &r), kRowNotShown);
}

TEST(GridRows, HitTestSpansTheTreeColumnAndSkipsTheHeader) {
  Grouped t;
  const RECT client{0, 0, 200, 200};
  EXPECT_EQ(t.g.HitTestRow(POINT{5, 25}, client), t.g0) << "the expander box hits its group row";
  EXPECT_EQ(t.g.HitTestRow(POINT{5, 10}, client), -1) << "header";
  EXPECT_EQ(t.g.HitTestRow(POINT{200, 25}, client), -1) << "right of the client";
  EXPECT_EQ(t.g.HitTestRow(POINT{5, 20 + 9 * 18}, client), -1) << "below the last row";
  EXPECT_EQ(t.g.HitTestRow(POINT{5, 20 + 18}, client), 1);
  t.g.Row(t.g0)->flags |= GRF_COLLAPSED;
  EXPECT_EQ(t.g.HitTestRow(POINT{5, 20 + 18}, client), t.g1);
}

TEST(GridRows, SingleSelectTogglesThePressedRowAndClearsTheRest) {
  CGridRows g;
  g.multiSelect = false;
  AddPlainRows(g, 4);
  const RECT client = ClientFor(4);
  auto rowY = [](int row) { return 20 + row * 18 + 4; };
  g.OnLButtonDown(0, POINT{10, rowY(1)}, client);
  EXPECT_EQ(g.GetFirstSelected(), 1);
  g.OnLButtonDown(MK_CONTROL, POINT{10, rowY(2)}, client);  // Ctrl does nothing without multi-select
  EXPECT_EQ(g.GetFirstSelected(), 2);
  EXPECT_FALSE(g.Row(1)->flags & GRF_SELECTED);
  g.OnLButtonDown(0, POINT{10, rowY(2)}, client);  // the selected row again: deselected
  EXPECT_EQ(g.GetFirstSelected(), -1);
  g.OnLButtonDown(0, POINT{10, rowY(3)}, client);
  EXPECT_EQ(g.OnLButtonDown(0, POINT{10, rowY(3) + 200}, client), 0);  // outside every row
  EXPECT_EQ(g.GetFirstSelected(), -1);
}

TEST(GridRows, MultiSelectWithCtrlAndShift) {
  CGridRows g;
  AddPlainRows(g, 8);
  const RECT client = ClientFor(8);
  auto press = [&](uint32_t keys, int row) { g.OnLButtonDown(keys, POINT{10, 20 + row * 18 + 4}, client); };
  auto selected = [&] {
    std::vector<int> s;
    for (int i = 0; i < 8; ++i)
      if (g.Row(i)->flags & GRF_SELECTED) s.push_back(i);
    return s;
  };
  press(0, 2);
  press(MK_CONTROL, 5);
  EXPECT_EQ(selected(), (std::vector<int>{2, 5}));
  press(MK_CONTROL, 2);
  EXPECT_EQ(selected(), (std::vector<int>{5}));
  press(MK_SHIFT, 1);  // above the anchor: both ends taken
  EXPECT_EQ(selected(), (std::vector<int>{1, 2, 3, 4, 5}));
  press(MK_SHIFT, 3);  // anchor is row 1 now
  EXPECT_EQ(selected(), (std::vector<int>{1, 2, 3}));
}

TEST(GridRows, TextCellsNeedTextAndAnExistingRow) {
  CGridRows g;
  const int r = g.AddRow(0);
  EXPECT_EQ(g.AddCell(r, nullptr, nullptr, GCK_TEXT, 0, kNoColor, kNoColor, nullptr), 0);
  EXPECT_TRUE(g.Row(r)->cells.empty());
  EXPECT_EQ(g.AddCell(7, "x", nullptr, GCK_TEXT, 0, kNoColor, kNoColor, nullptr), 0);
  int owned = 5;
  EXPECT_EQ(g.AddCell(r, &owned, nullptr, 3, 9, kNoColor, kNoColor, nullptr), 1);  // kept, not copied
  EXPECT_EQ(g.Row(r)->cells[0].data, &owned);
  EXPECT_EQ(g.SetCellText(r, 0, "now text"), 1);
  EXPECT_EQ(g.Row(r)->cells[0].kind, GCK_TEXT);
  EXPECT_EQ(g.Row(r)->cells[0].param, 0u);
  EXPECT_EQ(g.Row(r)->cells[0].text, "now text");
  EXPECT_EQ(g.SetCellText(r, 1, "x"), 0);
  EXPECT_EQ(g.SetCellBkColour(r, 1, 0), 0);
  EXPECT_EQ(g.SetRowData(3, &owned), 0);
  EXPECT_EQ(g.GetRowData(3), nullptr);
}

TEST(GridRows, HeaderEdgeDragResizesWithinFourPixelsAndStopsAtTen) {
  CGridRows g;
  g.Header().AddColumn(100, "A", 0, nullptr, kNoColor, kNoColor);
  g.Header().AddColumn(80, "B", 0, nullptr, kNoColor, kNoColor);
  const RECT client{0, 0, 400, 200};
  struct {
    int x;
    CGridRows::Cursor cursor;
  } edges[] = {{96, CGridRows::Cursor::kSizeWE}, {104, CGridRows::Cursor::kSizeWE}, {95, CGridRows::Cursor::kArrow},
               {105, CGridRows::Cursor::kArrow}, {180, CGridRows::Cursor::kSizeWE}, {50, CGridRows::Cursor::kArrow}};
  for (const auto& e : edges) EXPECT_EQ(g.GetCursor(client, POINT{e.x, 10}), e.cursor) << e.x;
  EXPECT_EQ(g.GetCursor(client, POINT{100, 30}), CGridRows::Cursor::kArrow) << "below the header";

  g.OnLButtonDown(MK_LBUTTON, POINT{102, 10}, client);
  ASSERT_TRUE(g.IsResizing());
  EXPECT_EQ(g.OnMouseMove(MK_LBUTTON, POINT{132, 10}, client), 1);
  EXPECT_EQ(g.Header().GetColumnWidth(0), 130);
  EXPECT_EQ(g.OnMouseMove(MK_LBUTTON, POINT{-300, 10}, client), 1);
  EXPECT_EQ(g.Header().GetColumnWidth(0), 10);
  EXPECT_EQ(g.OnMouseMove(0, POINT{200, 10}, client), 0) << "a move without the button ends it";
  EXPECT_FALSE(g.IsResizing());
  EXPECT_EQ(g.Header().GetColumnWidth(0), 10);

  // Scrolled right, the edges move left with the columns.
  g.horizontalOffset = 5;
  EXPECT_EQ(g.GetCursor(client, POINT{85, 10}), CGridRows::Cursor::kSizeWE);  // 10 + 80 - 5
}

TEST(GridRows, HeaderEdgesSitRightOfTheTreeColumn) {
  CGridRows g;
  g.Header().AddColumn(100, "A", 0, nullptr, kNoColor, kNoColor);
  g.AddRow(GRF_GROUP);
  const RECT client{0, 0, 400, 200};
  EXPECT_EQ(g.GetCursor(client, POINT{116, 10}), CGridRows::Cursor::kSizeWE);
  EXPECT_EQ(g.GetCursor(client, POINT{100, 10}), CGridRows::Cursor::kArrow);
}

TEST(GridHeader, FitToWidthSharesTheWidthLeftOfTheTreeColumn) {
  CGridHeader h;
  h.AddColumn(120, "Name", 0, nullptr, kNoColor, kNoColor);
  h.AddColumn(120, "Value", 0, nullptr, kNoColor, kNoColor);
  h.ApplyFitToWidth(301, 16);
  EXPECT_EQ(h.GetColumnWidth(0), 120);  // the flag is off
  h.fitToWidth = true;
  h.ApplyFitToWidth(301, 16);
  EXPECT_EQ(h.GetColumnWidth(0), 142);
  EXPECT_EQ(h.GetColumnWidth(1), 142);
  EXPECT_EQ(h.GetColumnWidth(2), 0);
  std::string longCaption(300, 'c');
  h.AddColumn(1, longCaption.c_str(), 0, nullptr, kNoColor, kNoColor);
  EXPECT_EQ(h.Column(2)->caption.size(), 255u);
}

}  // namespace
