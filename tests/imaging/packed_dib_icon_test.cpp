// The packed DIB (layout, mask, cache, translucency) and the icon functions.
#include <gtest/gtest.h>

#include "imaging/gdi_functions.h"
#include "imaging/icon_functions.h"
#include "imaging/packed_dib.h"

namespace {

void Fill(COffscreenCanvas& c, int w, int h, COLORREF color) {
  ASSERT_TRUE(c.Create(nullptr, 0, 0, w, h));
  RECT r = c.GetRect();
  FillSolid(&c, &r, color);
}

TEST(PackedDib, LayoutAndErrors) {
  CPackedDib d;
  ASSERT_TRUE(d.Create(5, 3, 24));
  EXPECT_EQ(d.PixelBytes(), 16u * 3);
  EXPECT_EQ(d.Block().size(), 40u + 48u);
  ASSERT_TRUE(d.Create(4, 4, 8));
  EXPECT_EQ(d.Block().size(), 40u + 256u * 4 + 16u);
  EXPECT_FALSE(d.Create(0, 4, 24));
  EXPECT_FALSE(d.Create(4, 4, 12));
  RECT r;
  EXPECT_FALSE(d.GetRect(&r));
  EXPECT_EQ(d.GetLastError(), CPackedDib::kErrorNoPicture);
  EXPECT_FALSE(d.Draw(nullptr, nullptr, 0));
  EXPECT_EQ(d.GetLastError(), CPackedDib::kErrorNoDc);
}

TEST(PackedDib, FromCanvasAndMask) {
  COffscreenCanvas c;
  Fill(c, 10, 10, 0);
  c.SetPixel(1, 1, RGB(1, 0, 0));  // (0, 0, 1) in B, G, R order is red 1: not the key
  c.SetPixel(2, 2, RGB(200, 100, 50));
  CPackedDib d;
  d.transparent = true;
  d.keyColor = 0;
  ASSERT_TRUE(d.FromDC(&c));
  RECT r;
  ASSERT_TRUE(d.GetRect(&r));
  EXPECT_EQ(r, (RECT{0, 0, 10, 10}));
  EXPECT_EQ(c.GetPixel(0, 0), 0u);  // the canvas stays as it was
  COffscreenCanvas target;
  Fill(target, 10, 10, RGB(9, 9, 9));
  RECT at{0, 0, 10, 10};
  ASSERT_TRUE(d.Draw(&target, &at, 0));
  EXPECT_EQ(target.GetPixel(0, 0), RGB(9, 9, 9));       // black is the key: see-through
  EXPECT_EQ(target.GetPixel(1, 1), RGB(1, 0, 0));       // opaque
  EXPECT_EQ(target.GetPixel(2, 2), RGB(200, 100, 50));
  // Translucent at 5000: b = 128, half and half.
  Fill(target, 10, 10, RGB(0, 0, 0));
  ASSERT_TRUE(d.DrawTranslucent(&target, &at, 5000, 1));
  EXPECT_EQ(target.GetPixel(2, 2), RGB(100, 50, 25));
  EXPECT_EQ(target.GetPixel(5, 5), 0u);
}

TEST(PackedDib, CacheSlack) {
  COffscreenCanvas c;
  Fill(c, 10, 10, RGB(255, 255, 255));
  CPackedDib d;
  ASSERT_TRUE(d.FromBitmap(&c));
  COffscreenCanvas target;
  Fill(target, 120, 120, 0);
  RECT a{0, 0, 100, 100};
  ASSERT_TRUE(d.DrawCached(&target, &a, 1));
  EXPECT_EQ(target.GetPixel(99, 99), 0xFFFFFFu);
  // 105 wide reuses the 100-wide cache: column 102 is not drawn.
  Fill(target, 120, 120, 0);
  RECT b{0, 0, 105, 100};
  ASSERT_TRUE(d.DrawCached(&target, &b, 1));
  EXPECT_EQ(target.GetPixel(99, 50), 0xFFFFFFu);
  EXPECT_EQ(target.GetPixel(102, 50), 0u);
  // 108 wide rebuilds it.
  RECT e{0, 0, 108, 100};
  ASSERT_TRUE(d.DrawCached(&target, &e, 1));
  EXPECT_EQ(target.GetPixel(106, 50), 0xFFFFFFu);
}

TEST(Icons, TintRotateAndDraw) {
  COffscreenCanvas c;
  Fill(c, 16, 8, RGB(255, 0, 0));
  auto icon = c.MakeIcon(16, 16, 0, nullptr, nullptr);
  ASSERT_TRUE(icon);
  RECT size;
  ASSERT_TRUE(GetIconSize(icon.get(), &size));
  EXPECT_EQ(size, (RECT{0, 0, 16, 16}));
  auto grey = MakeTintedIcon(icon.get(), kNoColor, 0);
  ASSERT_TRUE(grey);
  const int l = (222 * 255) / 1000;
  EXPECT_EQ(grey->color.GetPixel(8, 8), RGB(l, l, l));
  EXPECT_EQ(grey->mask.GetPixel(8, 0), 0xFFFFFFu);  // the icon's own mask
  auto rotated = RotateIcon(icon.get(), 90);
  ASSERT_TRUE(rotated);
  EXPECT_EQ(rotated->Width(), 16);
  EXPECT_EQ(rotated->color.GetPixel(8, 8), RGB(255, 0, 0));
  EXPECT_EQ(rotated->color.GetPixel(1, 8), 0u);  // the rotated strip stands upright on black
  EXPECT_EQ(rotated->mask.GetPixel(8, 8), 0u);
  // Drawn centred in a rect; disabled icons come out grey.
  COffscreenCanvas target;
  Fill(target, 40, 40, RGB(0, 0, 255));
  RECT box{0, 0, 40, 40};
  ASSERT_TRUE(DrawIcon(&target, &box, icon.get(), 0, 0, false));
  EXPECT_EQ(target.GetPixel(20, 20), RGB(255, 0, 0));
  EXPECT_EQ(target.GetPixel(20, 13), RGB(0, 0, 255));  // above the fitted strip: transparent
  EXPECT_EQ(target.GetPixel(5, 5), RGB(0, 0, 255));
  ASSERT_TRUE(DrawIcon(&target, &box, icon.get(), 0, 0, true));
  const COLORREF g = target.GetPixel(20, 20);
  EXPECT_EQ(GetRValue(g), GetGValue(g));
  EXPECT_FALSE(DrawIcon(nullptr, &box, icon.get(), 0, 0, false));
}

}  // namespace
