// The colour arithmetic, gradients and rectangle helpers.
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/gdi_functions.h"
#include "imaging/offscreen_canvas.h"

namespace {

// Checks drawing and colour helpers against exact pixels and numbers. Tests that draw create their
// own small off-screen canvases, so no state passes between tests; within a test a canvas is
// reused and repainted with FillSolid before the next drawing. Rectangles leave out their right
// and bottom edges. Many expected values are cut to whole numbers, so a change in rounding or in
// the order of the arithmetic shows up here.
TEST(GdiFunctions, GradientBands) {
  COffscreenCanvas c;
  ASSERT_TRUE(c.Create(nullptr, 0, 0, 3, 12));
  RECT all = c.GetRect();
  FillSolid(&c, &all, RGB(9, 9, 9));
  // The canvas has 12 rows and this rect covers ten, so rows 10 and 11 keep the fill colour and
  // reveal a spill.
  RECT r{0, 0, 3, 10};
  EXPECT_TRUE(GradientFillV(&c, &r, 0, 0xFFFFFF));
  EXPECT_EQ(c.GetPixel(1, 0), RGB(24, 24, 24));
  EXPECT_EQ(c.GetPixel(1, 9), RGB(254, 254, 254));
  for (int y = 1; y < 10; ++y) EXPECT_NE(c.GetPixel(1, y), c.GetPixel(1, y - 1)) << y;
  EXPECT_EQ(c.GetPixel(1, 10), RGB(9, 9, 9));  // nothing below the rect

  FillSolid(&c, &all, RGB(9, 9, 9));
  // With red going only from 0 to 4, ten rows share two bands, 0 then 2; the end value 4 is not
  // reached.
  EXPECT_TRUE(GradientFillV(&c, &r, 0, RGB(4, 0, 0)));
  for (int y = 0; y < 5; ++y) EXPECT_EQ(c.GetPixel(0, y), 0u) << y;
  for (int y = 5; y < 10; ++y) EXPECT_EQ(c.GetPixel(0, y), RGB(2, 0, 0)) << y;
  EXPECT_EQ(c.GetPixel(0, 10), RGB(9, 9, 9));

  COffscreenCanvas h;
  ASSERT_TRUE(h.Create(nullptr, 0, 0, 10, 1));
  RECT hr = h.GetRect();
  EXPECT_TRUE(GradientFillH(&h, &hr, 0, 0xFFFFFF));
  EXPECT_EQ(h.GetPixel(0, 0), RGB(24, 24, 24));
  EXPECT_EQ(h.GetPixel(9, 0), RGB(254, 254, 254));
  RECT bad{5, 0, 5, 1};
  EXPECT_FALSE(GradientFillH(&h, &bad, 0, 0xFFFFFF));
  // Equal left corners: a one-colour left edge and a changing right edge.
  COffscreenCanvas q;
  ASSERT_TRUE(q.Create(nullptr, 0, 0, 20, 20));
  RECT qr = q.GetRect();
  // The second colour is the top right corner and the fourth the bottom right, so red fades down
  // column 19.
  EXPECT_TRUE(GradientFill4(&q, &qr, 0, RGB(200, 0, 0), 0, RGB(0, 0, 200)));
  EXPECT_LT(GetRValue(q.GetPixel(0, 10)), 20);
  EXPECT_GT(GetRValue(q.GetPixel(19, 0)), GetRValue(q.GetPixel(19, 19)));
}

TEST(GdiFunctions, ColourArithmetic) {
  // The weight is in thousandths: 255 * 500 / 1000 = 127.5, cut to 127.
  EXPECT_EQ(BlendColor(0, 0xFFFFFF, 500), RGB(127, 127, 127));
  EXPECT_EQ(BlendColor(RGB(10, 20, 30), RGB(90, 80, 70), 0), RGB(10, 20, 30));
  EXPECT_EQ(BlendColor(RGB(10, 20, 30), RGB(90, 80, 70), 1000), RGB(90, 80, 70));
  // The results fit channel * (255 + amount) / 255, cut and held at 255: 200 * 205 / 255 = 160.8
  // gives 160, and 100 * 555 / 255 = 217.6 gives 217.
  EXPECT_EQ(BrightenColor(RGB(200, 100, 0), -50), RGB(160, 80, 0));
  EXPECT_EQ(BrightenColor(RGB(200, 100, 0), 50), RGB(239, 119, 0));
  EXPECT_EQ(BrightenColor(RGB(200, 100, 0), 300), RGB(255, 217, 0));
  EXPECT_EQ(GetLuminance(RGB(255, 255, 255)), 255);
  EXPECT_FALSE(IsLightColor(RGB(128, 128, 128)));
  EXPECT_TRUE(IsLightColor(RGB(130, 130, 130)));
}

TEST(GdiFunctions, HtmlColours) {
  EXPECT_EQ(HtmlToColor("#FF8000"), RGB(255, 128, 0));
  EXPECT_EQ(HtmlToColor("#ff8000"), RGB(255, 128, 0));
  EXPECT_EQ(HtmlToColor("#FF800"), 0u);
  // Seven characters, the right length, so only the missing # makes this black.
  EXPECT_EQ(HtmlToColor("FF8000x"), 0u);
  EXPECT_EQ(HtmlToColor(nullptr), 0u);
  // A bad digit costs its own channel only; red is still read.
  EXPECT_EQ(HtmlToColor("#FFx000"), RGB(255, 0, 0));
  char buf[8];
  EXPECT_STREQ(ColorToHtml(RGB(255, 128, 0), buf), "#FF8000");
  EXPECT_STREQ(ColorToHtml(RGB(1, 2, 3), buf), "#010203");
}

TEST(GdiFunctions, Rectangles) {
  RECT r{0, 0, 100, 100};
  // A width of 100 at 4:3 needs a height of 75; the spare 25 rows put 25 / 2 = 12 above.
  FitRectToAspect(&r, 4, 3);
  EXPECT_EQ(r, (RECT{0, 12, 100, 87}));
  RECT t{0, 0, 100, 50};
  FitRectToAspect(&t, 1, 1);
  EXPECT_EQ(t, (RECT{25, 0, 75, 50}));
  RECT u{0, 0, 10, 10};
  FitRectToAspect(&u, 0, 5);
  EXPECT_EQ(u, (RECT{0, 0, 10, 10}));
  RECT big{0, 0, 30, 30};
  RECT outer{10, 10, 20, 20};
  CenterRect(&big, &outer, true, false);
  EXPECT_EQ(big.left, 0);  // (10 - 30) >> 1 rounds toward minus infinity
  EXPECT_EQ(big.top, 0);
  RECT odd{0, 0, 3, 3};
  RECT o2{0, 0, 10, 10};
  CenterRect(&odd, &o2, true, true);
  EXPECT_EQ(odd, (RECT{3, 3, 6, 6}));
}

TEST(GdiFunctions, VectorAngle) {
  // Diagonals are pinned at 68.5 degrees from the horizontal, not 45, so a plain arctangent of the
  // slope would fail. Angles grow anticlockwise with y pointing down.
  EXPECT_NEAR(GetVectorAngle(0, 0, 10, -10), 68.5, 0.1);
  EXPECT_DOUBLE_EQ(GetVectorAngle(0, 0, 0, 10), 270.0);
  EXPECT_DOUBLE_EQ(GetVectorAngle(0, 0, -10, 0), 180.0);
  EXPECT_DOUBLE_EQ(GetVectorAngle(0, 0, 0, -3), 90.0);
  EXPECT_DOUBLE_EQ(GetVectorAngle(4, 4, 4, 4), 0.0);
  EXPECT_NEAR(GetVectorAngle(0, 0, -10, -10), 180 - 68.5, 0.1);
  EXPECT_NEAR(GetVectorAngle(0, 0, -10, 10), 180 + 68.5, 0.1);
  EXPECT_NEAR(GetVectorAngle(0, 0, 10, 10), 360 - 68.5, 0.1);
}

TEST(GdiFunctions, LinesGridsAndOutlines) {
  COffscreenCanvas c;
  ASSERT_TRUE(c.Create(nullptr, 0, 0, 30, 30));
  RECT all = c.GetRect();
  RECT r{0, 0, 30, 30};
  EXPECT_TRUE(DrawGrid(&c, &r, RGB(255, 0, 0), 0, 10, 0, 0, PS_SOLID));
  EXPECT_EQ(c.GetPixel(15, 10), RGB(255, 0, 0));
  EXPECT_EQ(c.GetPixel(15, 11), 0u);
  EXPECT_EQ(c.GetPixel(0, 5), 0u);  // no vertical lines
  EXPECT_FALSE(DrawGrid(&c, &r, 0, 0, 0, 0, 0, PS_SOLID));

  FillSolid(&c, &all, 0);
  RECT box{2, 2, 12, 8};
  // In transparent mode the gaps between dots stay unpainted; in opaque mode, below, they must be
  // filled too.
  c.SetBkMode(TRANSPARENT);
  EXPECT_TRUE(DrawDottedRect(&c, &box, RGB(0, 255, 0), RGB(0, 0, 255)));
  int inked = 0, gaps = 0;
  for (int x = 2; x < 12; ++x) (c.GetPixel(x, 2) == RGB(0, 255, 0) ? inked : gaps)++;
  EXPECT_GT(inked, 3);
  EXPECT_GT(gaps, 3);
  EXPECT_EQ(c.GetPixel(6, 5), 0u);  // interior untouched
  EXPECT_EQ(c.GetPixel(12, 2), 0u);
  c.SetBkMode(OPAQUE);
  FillSolid(&c, &all, 0);
  DrawDottedRect(&c, &box, RGB(0, 255, 0), RGB(0, 0, 255));
  for (int x = 2; x < 12; ++x) EXPECT_NE(c.GetPixel(x, 2), 0u);

  FillSolid(&c, &all, 0);
  EXPECT_TRUE(DrawLine(&c, RGB(1, 2, 3), 1, 0, 0, 10, 0));
  EXPECT_EQ(c.GetPixel(9, 0), RGB(1, 2, 3));
  EXPECT_EQ(c.GetPixel(10, 0), 0u);
  // Straight lines of either direction leave out their end point and clip at the edges,
  // exactly as the walk of a sloped line does.
  struct Line { int x1, y1, x2, y2; } lines[] = {
      {10, 3, 3, 3}, {3, 4, 10, 4}, {5, 9, 5, 2}, {6, 2, 6, 9}, {-5, 1, 4, 1}, {7, -3, 7, 3}, {12, 6, 30, 6},
  };
  for (const Line& l : lines) {
    COffscreenCanvas walked, fast;
    walked.Create(nullptr, 0, 0, 14, 11);
    fast.Create(nullptr, 0, 0, 14, 11);
    PEN thin{PS_SOLID, 1, RGB(1, 2, 3)};
    DrawPenLine(&fast, thin, l.x1, l.y1, l.x2, l.y2);
    // The walk's pixels for a 1-pixel pen, set one by one.
    const int dx = (l.x2 > l.x1) - (l.x2 < l.x1), dy = (l.y2 > l.y1) - (l.y2 < l.y1);
    // Some points lie outside the 14 x 11 canvas, so this relies on SetPixel ignoring them.
    for (int x = l.x1, y = l.y1; x != l.x2 || y != l.y2; x += dx, y += dy) walked.SetPixel(x, y, RGB(1, 2, 3));
    EXPECT_EQ(std::memcmp(walked.Bits(), fast.Bits(), fast.SizeBytes()), 0) << l.x1 << "," << l.y1 << " to " << l.x2;
  }
  EXPECT_TRUE(DrawEllipse(&c, &box, RGB(9, 9, 9), RGB(7, 7, 7)));
  EXPECT_EQ(c.GetPixel(7, 5), RGB(7, 7, 7));
  EXPECT_EQ(c.GetPixel(2, 2), 0u);

  FillSolid(&c, &all, 0);
  RECT f{0, 0, 6, 6};
  // Two pixels of light on the left and of dark on the right leave column 2 untouched.
  EXPECT_TRUE(DrawFrame3D(&c, &f, 2, RGB(255, 255, 255), RGB(80, 80, 80), false));
  EXPECT_EQ(c.GetPixel(0, 3), RGB(255, 255, 255));
  EXPECT_EQ(c.GetPixel(5, 3), RGB(80, 80, 80));
  EXPECT_EQ(c.GetPixel(1, 3), RGB(255, 255, 255));
  EXPECT_EQ(c.GetPixel(2, 3), 0u);
  EXPECT_FALSE(FillSolid(nullptr, &f, 0));
}

}  // namespace
