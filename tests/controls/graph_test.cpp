// The scrolling graph: samples and markers, purging at SetTime, scaling and clamping,
// marker rows, and the pixels it paints.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>

#include "controls/graph.h"
#include "controls/sys_colors.h"
#include "controls/ui_clock.h"
#include "imaging/gdi_functions.h"

namespace {

std::shared_ptr<CIcon> SolidGraphIcon(COLORREF color) {
  auto icon = std::make_shared<CIcon>();
  icon->color.Create(nullptr, 0, 0, 16, 16);
  icon->mask.Create(nullptr, 0, 0, 16, 16);
  const RECT all{0, 0, 16, 16};
  FillSolid(&icon->color, &all, color);
  return icon;
}

TEST(Graph, SeriesKeepTheNewest2048SamplesFirst) {
  CGraph g;
  for (int i = 0; i < 2049; ++i) ASSERT_EQ(g.AddValue("CPU", 1000 + i, i % 1000, RGB(1, 2, 3), nullptr), 1);
  GRAPHSERIES* s = g.Series("CPU");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Count(), 2048u);
  EXPECT_EQ(s->times.front(), 1000 + 2048);
  EXPECT_EQ(s->times.back(), 1001) << "the oldest sample is gone";
  g.AddValue("CPU", 5000, 7, RGB(9, 9, 9), nullptr);
  EXPECT_EQ(g.Count(), 1u) << "found again by name";
  EXPECT_EQ(s->color, RGB(9, 9, 9));
  EXPECT_EQ(s->values.front(), 7);
  // Every event is a node of its own; time 0 is now on the interface clock.
  ui::CManualUiClock clock(777000);
  ui::SetUiClock(&clock);
  auto icon = SolidGraphIcon(RGB(0, 0, 255));
  g.AddValue("ignored", 0, 0, 0, icon);
  g.AddValue("ignored", 0, 0, 0, icon);
  ui::SetUiClock(nullptr);
  EXPECT_EQ(g.Count(), 3u);
  EXPECT_EQ(g.LastItem()->kind, GRAPHSERIES::kEvent);
  EXPECT_EQ(g.LastItem()->eventTime, 777000);
}

TEST(Graph, SetTimeDropsWhatLeftTheVisibleSpan) {
  CGraph g;
  g.AddValue("old", 100000 - 32001, 10, 0, nullptr);
  g.AddValue("edge", 100000 - 32000, 10, 0, nullptr);
  g.AddValue(nullptr, 60000, 0, 0, SolidGraphIcon(0));
  g.AddValue(nullptr, 90000, 0, 0, SolidGraphIcon(0));
  g.SetTime(100000);
  EXPECT_EQ(g.Count(), 4u) << "no span known before the first paint";
  COffscreenCanvas canvas;
  canvas.Create(nullptr, 0, 0, 640, 120);
  const RECT r{0, 0, 640, 120};
  ASSERT_EQ(g.Paint(&canvas, &r), 1);
  EXPECT_EQ(g.VisibleSpan(), 32000);
  g.Series("edge")->values.clear();  // a series left without samples goes too
  g.Series("edge")->times.clear();
  g.AddValue("live", 99000, 10, 0, nullptr);
  EXPECT_EQ(g.SetTime(100000), 1);
  EXPECT_EQ(g.Series("old"), nullptr);
  EXPECT_EQ(g.Series("edge"), nullptr);
  EXPECT_NE(g.Series("live"), nullptr);
  ASSERT_EQ(g.Count(), 2u);
  EXPECT_EQ(g.FirstItem()->eventTime, 90000) << "the old marker went, the recent one stays";
  CGraph early;
  early.AddValue("a", 1, 1, 0, nullptr);
  early.Paint(&canvas, &r);
  early.SetTime(20000);  // earlier than one span: nothing is old yet
  EXPECT_NE(early.Series("a"), nullptr);
}

TEST(Graph, ScaleNewestAtTheLeftAndValuesClampedInside) {
  const int64_t span = 640 * 50, now = 500000, start = now - span;
  EXPECT_EQ(CGraph::XOf(now, start, span, 640), 0);
  EXPECT_EQ(CGraph::XOf(now - 1000, start, span, 640), 20) << "one second is 20 pixels";
  EXPECT_EQ(CGraph::XOf(start, start, span, 640), 640);
  const int64_t wide = 100000LL * 50, late = 6000000;  // (t - start) x w passes 32 bits
  EXPECT_EQ(CGraph::XOf(late - 1000, late - wide, wide, 100000), 20) << "no overflow on wide graphs";
  const RECT r{0, 0, 640, 120};
  struct Case { int value, y; } cases[] = {{0, 119}, {-50, 119}, {1000, 1}, {5000, 1}, {500, 60}, {250, 90}};
  for (const Case& c : cases) EXPECT_EQ(CGraph::YOf(c.value, r), c.y) << c.value;
}

TEST(Graph, MarkersStackInRowsOf16) {
  const RECT r{0, 0, 640, 120};
  EXPECT_EQ(CGraph::PlaceMarkers({100, 90}, r), (std::vector<int>{4, 20})) << "less than 16 apart";
  EXPECT_EQ(CGraph::PlaceMarkers({100, 84}, r), (std::vector<int>{4, 4}));
  EXPECT_EQ(CGraph::PlaceMarkers({100, 95, 90, 70}, r), (std::vector<int>{4, 20, 36, 4}));
  const RECT tall{0, 0, 640, 1000};
  std::vector<int64_t> same(33, 50);
  const auto tops = CGraph::PlaceMarkers(same, tall);
  EXPECT_EQ(tops[31], 4 + 31 * 16);
  EXPECT_EQ(tops[32], -1) << "32 rows at most";
  EXPECT_EQ(CGraph::PlaceMarkers({9, 9, 9, 9}, RECT{0, 0, 640, 40}), (std::vector<int>{4, 20, 36, -1}));
}

class GraphPaint : public ::testing::Test {
 protected:
  void SetUp() override { canvas.Create(nullptr, 0, 0, 640, 120); }
  int Paint() { return g.Paint(&canvas, &rect); }
  CGraph g;
  COffscreenCanvas canvas;
  const RECT rect{0, 0, 640, 120};
  const COLORREF grid = BrightenColor(GetSysColor(COLOR_INACTIVECAPTION), -100);
};

TEST_F(GraphPaint, BeforeTheFirstTimeOnlyBackgroundAndGrid) {
  g.AddValue("CPU", 5, 900, RGB(255, 0, 0), nullptr);
  EXPECT_EQ(Paint(), 0);
  EXPECT_EQ(canvas.GetPixel(5, 1), BrightenColor(GetSysColor(COLOR_ACTIVECAPTION), -50));
  EXPECT_EQ(canvas.GetPixel(5, 0), grid) << "horizontal lines every 10 pixels";
  EXPECT_EQ(canvas.GetPixel(20, 5), grid) << "vertical lines every 20";
  EXPECT_LE(GetBValue(canvas.GetPixel(5, 119)) + GetGValue(canvas.GetPixel(5, 119)), 2) << "down to black";
  for (int x = 0; x < 640; ++x)
    for (int y = 0; y < 120; ++y) ASSERT_NE(canvas.GetPixel(x, y), RGB(255, 0, 0));
  const RECT empty{0, 0, 0, 0};
  EXPECT_EQ(g.Paint(&canvas, &empty), 0);
  EXPECT_EQ(g.Paint(nullptr, &rect), 0);
}

TEST_F(GraphPaint, LinesMarkersAndAGridThatScrolls) {
  const int64_t now = 1000000 + 250;  // grid offset (now / 50) % 20 = 5
  g.AddValue("CPU", now - 1000, 500, RGB(255, 0, 0), nullptr);
  g.AddValue("CPU", now, 500, RGB(255, 0, 0), nullptr);
  g.AddValue("Top", now - 500, 2000, RGB(0, 255, 0), nullptr);
  g.AddValue("Top", now, 2000, RGB(0, 255, 0), nullptr);
  auto blue = SolidGraphIcon(RGB(0, 0, 255));
  g.AddValue(nullptr, now - 2000, 0, 0, blue);  // x = 40
  g.AddValue(nullptr, now - 1900, 0, 0, blue);  // x = 38: stacks below
  g.SetTime(now);
  ASSERT_EQ(Paint(), 1);
  EXPECT_EQ(canvas.GetPixel(10, 60), RGB(255, 0, 0)) << "from the newest at x 0 to x 20";
  EXPECT_EQ(canvas.GetPixel(0, 60), RGB(255, 0, 0));
  EXPECT_NE(canvas.GetPixel(20, 60), RGB(255, 0, 0)) << "a line leaves out its last point";
  EXPECT_EQ(canvas.GetPixel(5, 1), RGB(0, 255, 0)) << "clamped one pixel inside the top";
  EXPECT_EQ(canvas.GetPixel(41, 5), RGB(0, 0, 255));
  EXPECT_EQ(canvas.GetPixel(39, 21), RGB(0, 0, 255)) << "the second marker one row down";
  EXPECT_EQ(canvas.GetPixel(45, 3), grid) << "vertical grid at 5 + 20k";
  EXPECT_NE(canvas.GetPixel(40, 3), grid);
  g.SetTime(now + 100);  // two pixels on: the grid moves right with the clock
  Paint();
  EXPECT_EQ(canvas.GetPixel(47, 3), grid);
  EXPECT_EQ(canvas.GetPixel(2, 60), RGB(255, 0, 0)) << "and the samples with it";
  EXPECT_NE(canvas.GetPixel(0, 60), RGB(255, 0, 0));
}

TEST(GraphWnd, PaintsThroughItsCanvas) {
  CGraphWnd w;
  w.resize(640, 120);
  w.Graph().AddValue("CPU", 399000, 1000, RGB(255, 255, 0), nullptr);
  w.Graph().AddValue("CPU", 400000, 1000, RGB(255, 255, 0), nullptr);
  w.Graph().SetTime(400000);
  const QImage shot = w.grab().toImage();
  EXPECT_EQ(shot.pixelColor(0, 1), QColor(255, 255, 0)) << "newest at the left edge, at the top";
  EXPECT_EQ(shot.pixelColor(10, 1), QColor(255, 255, 0));
}

}  // namespace

// A steady 440 events a second for 15 s, painted 20 times a second as the main window does: the
// markers kept are those that can still be seen, so their number (and a paint's work)
// stays what the graph's rows allow, whatever the rate and however long it runs.
TEST_F(GraphPaint, MarkersItCannotShowAreDropped) {
  auto icon = SolidGraphIcon(RGB(0, 0, 255));
  const int64_t start = 1000000;
  // At most every row full across the width, plus one pass of new markers.
  const uint32_t rowsShown = (120 - 4) / 16;
  const uint32_t bound = rowsShown * (640 / 16 + 1) + 32;
  uint32_t most = 0;
  int64_t t = start;
  for (int frame = 0; frame < 15 * 20; ++frame, t += 50) {
    for (int i = 0; i < 22; ++i) ASSERT_EQ(g.AddValue(nullptr, t - 50 + i * 2, 0, 0, icon), 1);
    g.SetTime(t);
    ASSERT_EQ(Paint(), 1);
    most = std::max(most, g.Count());
  }
  EXPECT_LE(most, bound);
  // The rows stay full of markers from the newest to the oldest.
  for (int x0 : {0, 120, 250}) {  // 15 s reach 300 pixels
    int blue = 0;
    for (int x = x0; x < x0 + 32; ++x)
      for (int y = 4; y < 4 + 16 * static_cast<int>(rowsShown); ++y) blue += canvas.GetPixel(x, y) == RGB(0, 0, 255);
    EXPECT_GT(blue, 16 * 16 * static_cast<int>(rowsShown) / 2) << x0;
  }
}
