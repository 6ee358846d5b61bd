// The grid window on the offscreen platform: its scroll bars against the engine's
// arithmetic, presses, double clicks, header drags and what it paints.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>
#include <QStyle>
#include <QTest>

#include <string>

#include "controls/grid_wnd.h"
#include "controls/sys_colors.h"
#include "controls/visual_theme.h"
#include "imaging/gdi_functions.h"

namespace {

// Classic colours and no visual style, so pixels are the same everywhere.
class GridWindow : public ::testing::Test {
 protected:
  GridWindow() {
    // The grid member is already constructed when this body runs, so the two sources have to take
    // effect by the time Build shows and paints it, not at its construction.
    ui::SetSysColorSource(ui::SysColorSource::kClassic);
    ui::SetThemeLibrarySource(nullptr);
  }
  ~GridWindow() override {
    // The two sources live in the ui namespace and outlast the fixture, so palette colours and the
    // Qt style's theme are put back for whatever test runs next in the process.
    ui::SetSysColorSource(ui::SysColorSource::kPalette);
    ui::SetThemeLibrarySource(ui::QStyleThemeLibrary());
  }

  // Rows of 18 pixels; the client's height holds `pageRows` of them besides the header.
  void Build(int rows, int pageRows, int width = 300) {
    // The columns add up to 250 pixels, and the tests on horizontal scrolling and on pixels right
    // of the columns count on that sum. Columns and rows are appended to what the grid already
    // holds, so rows a test adds before Build come first.
    grid.Header().AddColumn(100, "First", GCF_GRADIENT, nullptr, kNoColor, kNoColor);
    grid.Header().AddColumn(150, "Second", 0, nullptr, kNoColor, RGB(200, 200, 255));
    for (int i = 0; i < rows; ++i) {
      const int r = grid.Rows().AddRow(0);
      const std::string a = "row " + std::to_string(i);
      grid.Rows().AddCell(r, a.c_str(), nullptr, GCK_TEXT, 0, kNoColor, kNoColor, nullptr);
      grid.Rows().AddCell(r, "value", nullptr, GCK_TEXT, 0, kNoColor, kNoColor, nullptr);
    }
    // The style's scroll bar thickness is added on top, so the strip of the horizontal bar takes
    // nothing from the rows. For 10 page rows, 11 * 18 = 198 pixels remain, and 198 / 18 less one
    // for the header gives 10.
    const int bar = grid.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    grid.resize(width, (pageRows + 1) * 18 + bar);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    grid.Relayout();
  }

  // The index counts lines on screen, not rows of the grid, so after scrolling it names another
  // row. Index 2 gives y = 20 + 36 + 9 = 65, the middle of the third line below the 20-pixel
  // header.
  QPoint RowPoint(int visibleIndex, int x = 40) const { return QPoint(x, 20 + visibleIndex * 18 + 9); }

  CGridWnd grid;
};

TEST_F(GridWindow, AnEmptyGridPaintsBackgroundAndHeaderWithADisabledBar) {
  Build(0, 5);
  grid.RenderCanvas();
  EXPECT_EQ(grid.Rows().GetRowsPerPage(grid.PaintRect()), 0);
  EXPECT_FALSE(grid.VerticalBar()->isEnabled());
  const COffscreenCanvas& c = grid.Canvas();
  // The point lies below the header and inside the first 250 pixels, where the columns would have
  // drawn cells if there were rows.
  EXPECT_EQ(c.GetPixel(150, 80), GetSysColor(COLOR_BTNFACE)) << "body";
  EXPECT_EQ(c.GetPixel(150, 20), grid.Rows().lineColour) << "line under the header";
  EXPECT_EQ(c.GetPixel(0, 10), RGB(255, 255, 255)) << "column frame, left";
  // The first column is 100 pixels wide and covers x 0 to 99, so 99 is its last pixel.
  EXPECT_EQ(c.GetPixel(99, 10), RGB(100, 100, 100)) << "column frame, right";
}

TEST_F(GridWindow, TheVerticalBarEndsAtTheLastFullPage) {
  Build(100, 10);
  QScrollBar* bar = grid.VerticalBar();
  ASSERT_EQ(grid.Rows().GetRowsPerPage(grid.PaintRect()), 10);
  EXPECT_TRUE(bar->isEnabled());
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 90);  // a Win32 range of 0..99 with a page of 10
  EXPECT_EQ(bar->pageStep(), 10);
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(grid.Rows().GetScrollRow(), 90u);
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);  // the bar clamps
  EXPECT_EQ(grid.Rows().GetScrollRow(), 90u);
  // One page back from the end is 90 - 10 = 80, so stepping by pages moves by exactly the rows a
  // page holds.
  bar->triggerAction(QAbstractSlider::SliderPageStepSub);
  EXPECT_EQ(grid.Rows().GetScrollRow(), 80u);
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_EQ(grid.Rows().GetScrollRow(), 0u);
  bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
  EXPECT_EQ(grid.Rows().GetScrollRow(), 0u);
  // The last row is drawn in the last line of the page at the end.
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  // GetRowRect reads the client rectangle from its argument and writes the row's rectangle over
  // it, so each call needs a fresh copy. At scroll position 90 the page shows rows 90 to 99, which
  // puts row 99 on the tenth line, at 20 + 162 = 182.
  RECT r = grid.PaintRect();
  EXPECT_EQ(grid.Rows().GetRowRect(99, &r), kRowOnScreen);
  EXPECT_EQ(r.top, 20 + 9 * 18);
}

// One notch of the mouse wheel over the rows, as the window system delivers it.
void Wheel(QWidget* widget, QPoint at, int notches) {
  // Qt counts 120 units of angle for one notch. The pixel delta stays empty, as with a plain
  // wheel, and negative notches move toward the last row.
  QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(widget, &event);
}

TEST_F(GridWindow, TheMouseWheelOverTheRowsScrollsThemWithinTheBarsRange) {
  Build(100, 10);
  // The number of rows per notch is a setting of the application, so it is read here instead of
  // being written as a fixed number.
  const int lines = QApplication::wheelScrollLines();
  Wheel(&grid, RowPoint(2), -1);
  EXPECT_EQ(grid.Rows().GetScrollRow(), static_cast<uint32_t>(lines));
  EXPECT_EQ(grid.VerticalBar()->value(), lines);
  // With 3 lines a notch these 40 notches ask for 120 rows, more than the 90 the bar allows, so
  // the position must stop at the end.
  for (int i = 0; i < 40; ++i) Wheel(&grid, RowPoint(2), -1);
  EXPECT_EQ(grid.Rows().GetScrollRow(), 90u) << "the wheel stops at the last full page";
  Wheel(&grid, RowPoint(2), -1);
  EXPECT_EQ(grid.Rows().GetScrollRow(), 90u);
  RECT r = grid.PaintRect();
  EXPECT_EQ(grid.Rows().GetRowRect(99, &r), kRowOnScreen);
  Wheel(&grid, RowPoint(2), 1);
  // Going back starts from 90 at once. Notches spent beyond the end are not saved up to be undone
  // first.
  EXPECT_EQ(grid.Rows().GetScrollRow(), static_cast<uint32_t>(90 - lines));
}

TEST_F(GridWindow, APageLargerThanTheContentDisablesTheBarAndShowsEveryRow) {
  Build(20, 10);
  grid.VerticalBar()->triggerAction(QAbstractSlider::SliderToMaximum);
  ASSERT_EQ(grid.Rows().GetScrollRow(), 10u);
  // The position is 10 at this moment, which was the maximum for 20 rows and a page of 10. Once
  // the page holds 50 rows the maximum is 0, and the stored position has to follow it down.
  grid.resize(grid.width(), grid.height() + 40 * 18);  // room for 50 rows
  QCoreApplication::processEvents();
  grid.RenderCanvas();
  EXPECT_FALSE(grid.VerticalBar()->isEnabled());
  EXPECT_EQ(grid.VerticalBar()->maximum(), 0);
  EXPECT_EQ(grid.Rows().GetScrollRow(), 0u) << "no row may stay above the view";
  RECT r = grid.PaintRect();
  EXPECT_EQ(grid.Rows().GetRowRect(0, &r), kRowOnScreen);
}

TEST_F(GridWindow, TheHorizontalBarScrollsTheColumnsAndPagesByTheClientWidth) {
  Build(3, 5, 200);
  QScrollBar* bar = grid.HorizontalBar();
  // The vertical bar takes its thickness from the width. With a 16-pixel bar 184 pixels stay
  // visible, and the 250 pixels of columns leave a range of 0 to 66.
  const int visible = grid.width() - grid.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->maximum(), 250 - visible);
  EXPECT_EQ(bar->pageStep(), visible);
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(grid.Rows().horizontalOffset, 1);
  bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
  // A page is wider than what is left to scroll, so the end of the range decides: with a 16-pixel
  // bar, min(201, 66) = 66.
  EXPECT_EQ(grid.Rows().horizontalOffset, std::min(1 + grid.width(), 250 - visible));
  // Columns that shrink below the width pull the offset back.
  grid.Header().Column(1)->width = 20;
  // The width was written straight into the column, so the bars learn of it through this call. 100
  // + 20 pixels fit the view, hence no offset remains.
  grid.Relayout();
  EXPECT_EQ(grid.Rows().horizontalOffset, 0);
  EXPECT_FALSE(bar->isEnabled());
}

TEST_F(GridWindow, FitToWidthHidesTheHorizontalBarAndEndsTheLastColumnAtTheEdge) {
  // The flag is set ahead of Build, so the first layout already shares out the width.
  grid.Header().fitToWidth = true;
  Build(3, 5, 301);
  grid.RenderCanvas();
  EXPECT_FALSE(grid.HorizontalBar()->isVisible());
  const RECT r = grid.PaintRect();
  // With the horizontal bar hidden, the painted area reaches down to the window's lower edge.
  EXPECT_EQ(r.bottom, grid.height());
  EXPECT_EQ(grid.Canvas().GetPixel(r.right - 1, 10), RGB(100, 100, 100)) << "the last column's frame";
}

TEST_F(GridWindow, PressesSelectRowsAndRepaint) {
  // Without multi-select a second press on the selected row deselects it, which the end of this
  // test needs.
  grid.Rows().multiSelect = false;
  Build(10, 5);
  // What the window shows: its paint, which renders the rows anew when they changed.
  const QPoint mid(250, 20 + 18 + 9);
  // The probe at x = 250 is the first pixel right of both columns, so neither text nor a column's
  // own colour can hide the row's background. Grabbing goes through the widget's paint, with no
  // call of RenderCanvas here.
  auto shown = [&] { return grid.grab().toImage().pixelColor(mid); };
  const QColor before = shown();
  QTest::mouseClick(&grid, Qt::LeftButton, {}, RowPoint(1));
  EXPECT_EQ(grid.Rows().GetFirstSelected(), 1);
  const QColor selected = shown();
  EXPECT_NE(selected, before) << "the selected row was not repainted";
  // Mid-row pixels of the selection lie between the gradient's ends.
  const COLORREF top = grid.Rows().colours.selTop, bottom = grid.Rows().colours.selBottom;
  // Either end of the gradient may be the brighter one, hence the max and min. Comparing a range
  // leaves the exact shade at mid-row open.
  EXPECT_LE(selected.blue(), std::max(GetBValue(top), GetBValue(bottom)));
  EXPECT_GE(selected.blue(), std::min(GetBValue(top), GetBValue(bottom)));
  QTest::mouseClick(&grid, Qt::LeftButton, {}, RowPoint(1));
  EXPECT_EQ(grid.Rows().GetFirstSelected(), -1);
  EXPECT_EQ(shown(), before) << "the row no longer selected still looks selected";
}

TEST_F(GridWindow, ADoubleClickNotifiesTheParentOnce) {
  Build(4, 5);
  int notices = 0;
  grid.onDoubleClick = [&] { ++notices; };
  QTest::mouseDClick(&grid, Qt::LeftButton, {}, RowPoint(0));
  EXPECT_EQ(notices, 1);
}

TEST_F(GridWindow, DraggingAHeaderEdgeResizesTheColumn) {
  Build(4, 5, 400);
  // The edge is at x = 100, so 101 falls within the grip of four pixels on either side, while 60
  // is far outside it.
  QTest::mouseMove(&grid, QPoint(101, 10));
  EXPECT_EQ(grid.cursor().shape(), Qt::SizeHorCursor);
  QTest::mouseMove(&grid, QPoint(60, 10));
  EXPECT_EQ(grid.cursor().shape(), Qt::ArrowCursor);
  QTest::mousePress(&grid, Qt::LeftButton, {}, QPoint(101, 10));
  QTest::mouseMove(&grid, QPoint(141, 10));
  // The width grows by the distance dragged: 100 + (141 - 101) = 140. The later move to x = 2
  // would give 100 - 99 = 1, which is held at the minimum of 10.
  EXPECT_EQ(grid.Header().GetColumnWidth(0), 140);
  QTest::mouseMove(&grid, QPoint(2, 10));
  EXPECT_EQ(grid.Header().GetColumnWidth(0), 10);
  QTest::mouseRelease(&grid, Qt::LeftButton, {}, QPoint(2, 10));
  EXPECT_FALSE(grid.Rows().IsResizing());
}

TEST_F(GridWindow, APaintSkipDropsExactlyOnePaint) {
  Build(5, 5);
  grid.RenderCanvas();
  const COLORREF before = grid.Canvas().GetPixel(250, 20 + 9);
  grid.Rows().Select(0, true, false, false, false);
  // The skip is set after the selection changed, so the canvas falls behind the rows for one
  // render. That render counts it down to 0, and the next one draws the selected row.
  grid.Rows().paintSkip = 1;
  grid.RenderCanvas();
  EXPECT_EQ(grid.Canvas().GetPixel(250, 20 + 9), before) << "the previous picture stays";
  EXPECT_EQ(grid.Rows().paintSkip, 0);
  grid.RenderCanvas();
  EXPECT_NE(grid.Canvas().GetPixel(250, 20 + 9), before);
}

TEST_F(GridWindow, GroupRowsDrawTheirExpanderBoxAndCollapseOnAPress) {
  // The group is added before Build so that it becomes row 0 and Build's three rows belong to it.
  // Its second cell is red to show up at once if it were drawn.
  const int g = grid.Rows().AddRow(GRF_GROUP);
  grid.Rows().AddCell(g, "Group", nullptr, GCK_TEXT, 0, kNoColor, kNoColor, nullptr);
  grid.Rows().AddCell(g, "hidden", nullptr, GCK_TEXT, 0, kNoColor, RGB(255, 0, 0), nullptr);
  Build(3, 5);
  grid.RenderCanvas();
  // The box: 15 pixels at the tree column's top-left, shrunk by 2, centred in the 18-pixel row.
  const int top = 20 + (18 - 11) / 2;
  const COffscreenCanvas& c = grid.Canvas();
  // The box covers x 2 to 12 and, with top = 23, y 23 to 33. Its centre is (7, 28), so the minus
  // runs along top + 5, and (7, top + 3) is dark only when the upright stroke of a plus is there.
  EXPECT_EQ(c.GetPixel(2, top), RGB(0, 0, 0)) << "frame";
  EXPECT_EQ(c.GetPixel(3, top + 1), GetSysColor(COLOR_BTNFACE)) << "face";
  EXPECT_EQ(c.GetPixel(4, top + 5), RGB(0, 0, 0)) << "minus bar";
  EXPECT_NE(c.GetPixel(7, top + 3), RGB(0, 0, 0)) << "no plus while expanded";
  EXPECT_NE(c.GetPixel(16 + 100 + 20, 20 + 9), RGB(255, 0, 0)) << "the first cell spans the group row";
  // x = 5 lies in the 16-pixel tree column, on the box itself.
  QTest::mouseClick(&grid, Qt::LeftButton, {}, RowPoint(0, 5));
  EXPECT_TRUE(grid.Rows().Row(g)->flags & GRF_COLLAPSED);
  grid.RenderCanvas();
  EXPECT_EQ(grid.Canvas().GetPixel(7, top + 3), RGB(0, 0, 0)) << "plus bar";
  EXPECT_EQ(grid.Rows().GetVisibleRowCount(), 1u);
}

}  // namespace
