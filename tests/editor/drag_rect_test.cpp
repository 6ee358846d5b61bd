// The rectangle tracker: hit zones and cursors, moves and resizes from the press, the size
// and reach limits, and the frame it draws.
#include <gtest/gtest.h>

#include "controls/sys_colors.h"
#include "editor/drag_rect.h"
#include "imaging/gdi_functions.h"
#include "imaging/offscreen_canvas.h"

// Stands outside the unnamed namespace so that gtest finds it through the argument's type and
// prints readable rectangles on a failure.
std::ostream& operator<<(std::ostream& os, const RECT& r) {
  return os << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}

namespace {

TEST(DragRect, HitZonesAndTheirCursors) {
  // Right and bottom are exclusive, so x = 199 is the last column inside and x = 200 is a miss.
  const RECT r{100, 100, 200, 160};
  // Hit codes: 0 outside, 1 middle, 2 left, 3 right, 4 top, 5 bottom, 6 to 9 the corners from
  // top-left to bottom-right, row by row. The left band is x 100 to 105, six pixels, while the
  // right one is 195 to 199, five pixels.
  struct Case {
    POINT p;
    int hit;
    int cursor;
  } cases[] = {
      {{99, 120}, 0, IDC_ARROW},         {{200, 120}, 0, IDC_ARROW},        {{150, 160}, 0, IDC_ARROW},
      {{103, 103}, 6, IDC_SIZENWSE},     {{195, 130}, 3, IDC_SIZEWE},       {{196, 130}, 3, IDC_SIZEWE},
      {{194, 130}, 1, IDC_SIZEALL},      {{105, 130}, 2, IDC_SIZEWE},       {{106, 130}, 1, IDC_SIZEALL},
      {{106, 105}, 4, IDC_SIZENS},       {{150, 155}, 5, IDC_SIZENS},       {{150, 154}, 1, IDC_SIZEALL},
      {{199, 100}, 7, IDC_SIZENESW},     {{100, 159}, 8, IDC_SIZENESW},     {{199, 159}, 9, IDC_SIZENWSE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CDragRect::HitTest(r, c.p), c.hit) << c.p.x << "," << c.p.y;
    EXPECT_EQ(CDragRect::CursorOf(c.hit), c.cursor);
  }
  // 10 pixels wide: no middle column, every point is an edge.
  const RECT narrow{0, 0, 10, 100};
  // The left band takes x 0 to 5 and the right one 5 to 9, which leaves nothing for the middle.
  for (int x = 0; x < 10; ++x) EXPECT_NE(CDragRect::HitTest(narrow, POINT{x, 50}), 1) << x;
  EXPECT_EQ(CDragRect::CursorOf(-1), IDC_ARROW);
}

// One press, one move; the rectangle after it and whether a change was reported.
struct DragCase {
  const char* what;
  RECT start;
  POINT press;
  POINT to;
  RECT expect;
  // What Track returns for the move: 1 if it reports a change, 0 if it does not.
  int changed;
};

TEST(DragRect, StepsApplyTheWholeOffsetWithTheLimits) {
  const RECT bounds{0, 0, 640, 480};
  // The offset from press to target is added to the start. Pulling the left edge from 102 to 192
  // gives left 190, only 10 wide, so right goes to 205 to keep 15. Pulling it to 210 would give
  // 208, beyond right, so nothing changes. For the far move, right and bottom stop at 16, and the
  // 100 by 60 size puts left at -84 and top at -44.
  const DragCase cases[] = {
      {"move", {100, 100, 200, 160}, {150, 130}, {170, 120}, {120, 90, 220, 150}, 1},
      {"left edge", {100, 100, 200, 160}, {102, 130}, {92, 130}, {90, 100, 200, 160}, 1},
      {"left past right keeps start", {100, 100, 200, 160}, {102, 130}, {210, 130}, {100, 100, 200, 160}, 0},
      {"left to within 15 pushes right", {100, 100, 200, 160}, {102, 130}, {192, 130}, {190, 100, 205, 160}, 1},
      {"right edge", {100, 100, 200, 160}, {197, 130}, {217, 130}, {100, 100, 220, 160}, 1},
      {"top past bottom", {100, 100, 200, 160}, {150, 101}, {150, 170}, {100, 100, 200, 160}, 0},
      {"bottom up to 15", {100, 100, 200, 160}, {150, 157}, {150, 100}, {100, 100, 200, 115}, 1},
      {"corner: horizontal then vertical", {100, 100, 200, 160}, {101, 101}, {81, 131}, {80, 130, 200, 160}, 1},
      {"bottom-right corner", {100, 100, 200, 160}, {198, 158}, {218, 178}, {100, 100, 220, 180}, 1},
      {"far outside keeps 16 inside", {100, 100, 200, 160}, {150, 130}, {-500, -500}, {-84, -44, 16, 16}, 1},
      {"beyond right and bottom", {100, 100, 200, 160}, {150, 130}, {2000, 2000}, {624, 464, 724, 524}, 1},
      {"bigger than the bounds is cut", {10, 10, 900, 700}, {450, 300}, {451, 300}, {11, 10, 651, 490}, 1},
      {"back to the press point", {100, 100, 200, 160}, {150, 130}, {150, 130}, {100, 100, 200, 160}, 1},
  };
  for (const DragCase& c : cases) {
    CDragRect tracker;
    // A copy, because Begin takes its address and Track writes the result into it.
    RECT r = c.start;
    tracker.Begin(&r, &bounds, c.press);
    // For the case that ends on the press point, a first move 7 to the right makes the return a
    // real change to report.
    if (c.to.x == c.press.x && c.to.y == c.press.y) tracker.Track(POINT{c.press.x + 7, c.press.y}, nullptr);
    EXPECT_EQ(tracker.Track(c.to, nullptr), c.changed) << c.what;
    EXPECT_EQ(r, c.expect) << c.what;
  }
}

TEST(DragRect, ALimitedRectangleFollowsTheMouseExactlyWhenItComesBack) {
  const RECT bounds{0, 0, 640, 480};
  CDragRect tracker;
  RECT r{100, 100, 200, 160};
  tracker.Begin(&r, &bounds, POINT{150, 130});
  tracker.Track(POINT{-900, 130}, nullptr);
  // The offset of -1050 would put the whole rectangle outside; the limit leaves its last 16
  // columns within the bounds.
  EXPECT_EQ(r.right, CDragRect::kKeepInside);
  tracker.Track(POINT{160, 135}, nullptr);
  // The offset (10, 5) is counted from the press and added to the starting rectangle. Adding mouse
  // steps to the limited rectangle would lose the way back: -84 + 1060 gives 976, not 110.
  EXPECT_EQ(r, (RECT{110, 105, 210, 165}));
}

TEST(DragRect, IdleTrackingOnlySetsTheHitCodeAndAPressOutsideDoesNothing) {
  CDragRect tracker;
  const RECT r{10, 10, 100, 100};
  // With no press begun, the rectangle comes in as the second argument and is only tested. The 0
  // means nothing changed; the result is the hit code, here 2 because x = 12 lies in the left
  // band.
  EXPECT_EQ(tracker.Track(POINT{12, 50}, &r), 0);
  EXPECT_EQ(tracker.HitCode(), 2);
  EXPECT_EQ(tracker.GetCursor(), IDC_SIZEWE);
  EXPECT_EQ(tracker.Track(POINT{50, 50}, &r), 0);
  EXPECT_EQ(tracker.GetCursor(), IDC_SIZEALL);

  const RECT bounds{0, 0, 640, 480};
  RECT outside{200, 200, 300, 300};
  // Begin returns 1 even for a miss. The hit code of 0 is what tells them apart, and it makes the
  // following Track leave the rectangle alone.
  EXPECT_EQ(tracker.Begin(&outside, &bounds, POINT{5, 5}), 1);
  EXPECT_EQ(tracker.HitCode(), 0);
  EXPECT_EQ(tracker.Track(POINT{50, 50}, nullptr), 0);
  EXPECT_EQ(outside, (RECT{200, 200, 300, 300}));
  tracker.Reset();
  EXPECT_FALSE(tracker.IsTracking());
  EXPECT_EQ(tracker.GetCursor(), IDC_ARROW);
}

TEST(DragRect, APressAtTheOriginIsRecordedLikeAnyOther) {
  // (0, 0) is a real press point: the first move must already move the rectangle.
  const RECT bounds{0, 0, 640, 480};
  CDragRect tracker;
  RECT r{0, 0, 100, 100};
  tracker.Begin(&r, &bounds, POINT{0, 0});
  EXPECT_EQ(tracker.HitCode(), 6);
  EXPECT_EQ(tracker.Track(POINT{5, 7}, nullptr), 1);
  // Code 6 is the top-left corner, so only left and top move by (5, 7); right and bottom stay at
  // 100.
  EXPECT_EQ(r, (RECT{5, 7, 100, 100}));
}

TEST(DragRect, WithoutBoundsOnlyTheMinimumSizeApplies) {
  // Empty bounds would make the maximum size zero; the rectangle is never collapsed.
  CDragRect tracker;
  RECT r{100, 100, 200, 160};
  tracker.Begin(&r, nullptr, POINT{150, 130});
  EXPECT_EQ(tracker.Track(POINT{5150, 130}, nullptr), 1);
  // The press is in the middle, so the rectangle moves by 5000 and keeps its size, with no reach
  // limit to stop it.
  EXPECT_EQ(r, (RECT{5100, 100, 5200, 160}));
}

TEST(DragRect, DrawsADottedFrameThatASecondDrawRemovesAndEightHandles) {
  COffscreenCanvas canvas;
  ASSERT_TRUE(canvas.Create(nullptr, 0, 0, 120, 100));
  const RECT all{0, 0, 120, 100};
  // An even grey makes each changed pixel easy to tell: 200 inverted is 55.
  FillSolid(&canvas, &all, RGB(200, 200, 200));
  CDragRect tracker;
  const RECT r{20, 20, 80, 60};
  // The canvas, the bounds and the rectangle are left out in turn, and each time Draw returns 0.
  EXPECT_EQ(tracker.Draw(nullptr, &all, &r, 0), 0);
  EXPECT_EQ(tracker.Draw(&canvas, nullptr, &r, 0), 0);
  EXPECT_EQ(tracker.Draw(&canvas, &all, nullptr, 0), 0);

  ASSERT_EQ(tracker.Draw(&canvas, &all, &r, 0), 1);
  // The frame runs one pixel outside at the left and top, alternate dots inverted.
  EXPECT_EQ(canvas.GetPixel(19, 19), RGB(55, 55, 55));
  EXPECT_EQ(canvas.GetPixel(20, 19), RGB(200, 200, 200));
  // The last corner of the frame is (79, 59), just inside the exclusive right and bottom.
  EXPECT_EQ(canvas.GetPixel(79, 59), RGB(55, 55, 55));
  EXPECT_EQ(canvas.GetPixel(50, 40), RGB(200, 200, 200));
  tracker.Draw(&canvas, &all, &r, 0);
  // Inverting the same dots again restores them, 200 to 55 to 200. Checking the full canvas also
  // catches a stray dot elsewhere.
  for (int x = 0; x < 120; ++x)
    for (int y = 0; y < 100; ++y) ASSERT_EQ(canvas.GetPixel(x, y), RGB(200, 200, 200)) << x << "," << y;

  canvas.pen.color = RGB(0, 0, 0);
  // The last argument of 1 adds the handles, which 0 left out.
  tracker.Draw(&canvas, &all, &r, 1);
  const COLORREF caption = GetSysColor(COLOR_ACTIVECAPTION);
  // Inside each handle square: the caption colour; its outline the pen.
  const POINT insides[] = {{22, 22}, {76, 22}, {22, 56}, {76, 56}, {49, 22}, {49, 56}, {22, 39}, {76, 39}};
  // The four corners come first, then the middles of top, bottom, left and right. The middles
  // follow from the frame's 19 to 79 and 19 to 59, which give 49 and 39.
  for (const POINT& p : insides) EXPECT_EQ(canvas.GetPixel(p.x, p.y), caption) << p.x << "," << p.y;
  EXPECT_EQ(canvas.GetPixel(19, 19), RGB(0, 0, 0));  // corner square outline
  EXPECT_EQ(canvas.GetPixel(45, 20), RGB(0, 0, 0));  // the top square spans cx - 4 .. cx + 4
  // With cx at 49 the top square starts at 45, so column 44 still shows the background.
  EXPECT_EQ(canvas.GetPixel(44, 22), RGB(200, 200, 200));
}

}  // namespace
