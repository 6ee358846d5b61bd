// The image operations on small fixtures, exact where the operation is exact.
#include <gtest/gtest.h>

#include "imaging/gdi_functions.h"
#include "imaging/image_wrapper.h"

namespace {

void Make(CImageWrapper& img, int w, int h, COLORREF fill) {
  COffscreenCanvas c;
  ASSERT_TRUE(c.Create(nullptr, 0, 0, w, h));
  RECT r = c.GetRect();
  FillSolid(&c, &r, fill);
  ASSERT_TRUE(img.FromBitmap(&c));
}

COLORREF Px(const CImageWrapper& img, int x, int y) { return img.Canvas().GetPixel(x, y); }

TEST(ImageOps, GeometricOperations) {
  CImageWrapper img;
  Make(img, 3, 2, 0);
  img.Canvas().SetPixel(0, 0, RGB(255, 0, 0));
  ASSERT_TRUE(img.Mirror());
  EXPECT_EQ(Px(img, 2, 0), RGB(255, 0, 0));
  ASSERT_TRUE(img.Flip());
  EXPECT_EQ(Px(img, 2, 1), RGB(255, 0, 0));
  // Quarter turns swap the sides; positive angles turn clockwise.
  Make(img, 3, 2, 0);
  img.Canvas().SetPixel(0, 0, RGB(255, 0, 0));
  ASSERT_TRUE(img.Rotate(90));
  EXPECT_EQ(img.GetWidth(), 2);
  EXPECT_EQ(img.GetHeight(), 3);
  EXPECT_EQ(Px(img, 1, 0), RGB(255, 0, 0));
  CImageWrapper into;
  ASSERT_TRUE(img.Rotate(45, &into));
  EXPECT_EQ(img.GetWidth(), 2);  // unchanged: the result went into the other object
  EXPECT_EQ(into.GetWidth(), 4);  // ceil(2 cos 45 + 3 sin 45)
  // Crop keeps [left, right) x [top, bottom).
  Make(img, 10, 10, RGB(1, 1, 1));
  img.Canvas().SetPixel(3, 4, RGB(9, 9, 9));
  ASSERT_TRUE(img.Crop(3, 4, 8, 6));
  EXPECT_EQ(img.GetWidth(), 5);
  EXPECT_EQ(img.GetHeight(), 2);
  EXPECT_EQ(Px(img, 0, 0), RGB(9, 9, 9));
  EXPECT_FALSE(img.Crop(4, 4, 4, 9));
  // Resample: the same size changes nothing, zero fails, nearest keeps colours exact.
  Make(img, 4, 4, RGB(5, 6, 7));
  img.Canvas().SetPixel(3, 3, RGB(200, 0, 0));
  EXPECT_TRUE(img.Resample(4, 4, 0));
  EXPECT_EQ(Px(img, 3, 3), RGB(200, 0, 0));
  EXPECT_FALSE(img.Resample(0, 4, 1));
  ASSERT_TRUE(img.Resample(8, 8, 1));
  EXPECT_EQ(Px(img, 7, 7), RGB(200, 0, 0));
  EXPECT_EQ(Px(img, 5, 5), RGB(5, 6, 7));
  RECT r{0, 0, 3, 2};
  ASSERT_TRUE(img.ResampleToRect(&r, 0));
  EXPECT_EQ(img.GetWidth(), 3);
  EXPECT_FALSE(img.Resample(100000, 100000, 1));
  CImageWrapper empty;
  EXPECT_FALSE(empty.Resample(4, 4, 0));
  EXPECT_FALSE(empty.Dither(1));
}

TEST(ImageOps, PointOperations) {
  CImageWrapper img;
  Make(img, 2, 1, RGB(10, 200, 250));
  ASSERT_TRUE(img.Negative());
  EXPECT_EQ(Px(img, 0, 0), RGB(245, 55, 5));
  ASSERT_TRUE(img.ShiftRgb(20, -100, 255));
  EXPECT_EQ(Px(img, 0, 0), RGB(255, 0, 255));
  Make(img, 2, 1, RGB(10, 128, 250));
  ASSERT_TRUE(img.Gamma(1.0f));
  EXPECT_EQ(Px(img, 0, 0), RGB(10, 128, 250));
  ASSERT_TRUE(img.Gamma(0.0f));  // no correction rather than a division by zero
  EXPECT_EQ(Px(img, 0, 0), RGB(10, 128, 250));
  ASSERT_TRUE(img.Gamma(2.0f));
  EXPECT_GT(GetGValue(Px(img, 0, 0)), 128);
  Make(img, 2, 1, RGB(10, 128, 250));
  ASSERT_TRUE(img.Light(0, 100));
  EXPECT_EQ(Px(img, 0, 0), RGB(10, 128, 250));
  ASSERT_TRUE(img.Light(20, 200));  // 20 + 2 (c - 128) + 128
  EXPECT_EQ(Px(img, 0, 0), RGB(0, 148, 255));
  // Grey, then threshold: grey above the level is white, equal is black.
  Make(img, 2, 1, RGB(100, 100, 100));
  img.Canvas().SetPixel(1, 0, RGB(101, 101, 101));
  ASSERT_TRUE(img.Threshold(100));
  EXPECT_EQ(Px(img, 0, 0), 0u);
  EXPECT_EQ(Px(img, 1, 0), 0xFFFFFFu);
  EXPECT_EQ(img.GetBpp(), 1);
  Make(img, 1, 1, RGB(255, 0, 0));
  ASSERT_TRUE(img.Grayscale());
  const COLORREF g = Px(img, 0, 0);
  EXPECT_EQ(GetRValue(g), GetGValue(g));
  EXPECT_EQ(img.GetBpp(), 8);
  // Colorize keeps the lightness.
  Make(img, 1, 1, RGB(128, 128, 128));
  ASSERT_TRUE(img.Colorize(0, 255));
  const COLORREF red = Px(img, 0, 0);
  EXPECT_GT(GetRValue(red), 200);
  EXPECT_LT(GetGValue(red), 10);
  // Noise stays within half the level and clamps.
  Make(img, 16, 16, RGB(250, 100, 5));
  ASSERT_TRUE(img.AddNoise(20));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const COLORREF c = Px(img, x, y);
      EXPECT_LE(std::abs(GetGValue(c) - 100), 10);
      EXPECT_GE(GetRValue(c), 240);
    }
}

TEST(ImageOps, DitherFlatGrey) {
  CImageWrapper img;
  Make(img, 8, 8, RGB(128, 128, 128));
  ASSERT_TRUE(img.Dither(1));
  int white = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) white += Px(img, x, y) == 0xFFFFFFu;
  EXPECT_EQ(white, 32);
  EXPECT_EQ(img.GetBpp(), 1);
  EXPECT_TRUE(img.Dither(0));  // already 1-bit: unchanged
  Make(img, 16, 16, RGB(128, 128, 128));
  ASSERT_TRUE(img.Dither(0));
  white = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) white += Px(img, x, y) == 0xFFFFFFu;
  EXPECT_NEAR(white, 128, 12);
}

TEST(ImageOps, WindowFilters) {
  CImageWrapper img;
  Make(img, 7, 7, 0);
  img.Canvas().SetPixel(3, 3, 0xFFFFFF);
  ASSERT_TRUE(img.Dilate(3));
  EXPECT_EQ(Px(img, 2, 2), 0xFFFFFFu);
  EXPECT_EQ(Px(img, 4, 4), 0xFFFFFFu);
  EXPECT_EQ(Px(img, 5, 3), 0u);
  ASSERT_TRUE(img.Erode(3));
  EXPECT_EQ(Px(img, 3, 3), 0xFFFFFFu);
  EXPECT_EQ(Px(img, 2, 2), 0u);
  // Erode per channel: each channel takes its own minimum.
  Make(img, 3, 1, RGB(10, 200, 50));
  img.Canvas().SetPixel(1, 0, RGB(200, 10, 50));
  ASSERT_TRUE(img.Erode(3));
  EXPECT_EQ(Px(img, 1, 0), RGB(10, 10, 50));
  // Median removes a salt pixel and keeps an edge.
  Make(img, 9, 9, RGB(20, 20, 20));
  img.Canvas().SetPixel(4, 4, 0xFFFFFF);
  for (int y = 0; y < 9; ++y)
    for (int x = 6; x < 9; ++x) img.Canvas().SetPixel(x, y, RGB(200, 0, 0));
  ASSERT_TRUE(img.Median(3));
  EXPECT_EQ(Px(img, 4, 4), RGB(20, 20, 20));
  EXPECT_EQ(Px(img, 7, 4), RGB(200, 0, 0));
  EXPECT_EQ(Px(img, 5, 4), RGB(20, 20, 20));
  ASSERT_TRUE(img.Median(1));
}

}  // namespace
