// Pixel-exact checks of the canvas drawing modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "imaging/gdi_functions.h"
#include "imaging/offscreen_canvas.h"

namespace {

COffscreenCanvas* Solid(COffscreenCanvas& c, int w, int h, COLORREF color) {
  EXPECT_TRUE(c.Create(nullptr, 0, 0, w, h));
  RECT r = c.GetRect();
  FillSolid(&c, &r, color);
  return &c;
}

TEST(Canvas, CreateKeepsPictureOnSameSizeOnly) {
  COffscreenCanvas c;
  Solid(c, 7, 5, RGB(10, 20, 30));
  EXPECT_EQ(c.Stride(), 24u);  // 21 bytes padded to 24
  EXPECT_TRUE(c.Create(nullptr, 3, 3, 7, 5));
  EXPECT_EQ(c.GetPixel(6, 4), RGB(10, 20, 30));
  EXPECT_EQ(c.GetRect(), (RECT{0, 0, 7, 5}));
  EXPECT_TRUE(c.Create(nullptr, 0, 0, 8, 5));
  EXPECT_EQ(c.GetPixel(6, 4), 0u);
  EXPECT_FALSE(c.Create(nullptr, nullptr));
  EXPECT_FALSE(c.Create(nullptr, 0, 0, 0, 4));
  EXPECT_FALSE(c.IsCreated());
  EXPECT_FALSE(c.Create(nullptr, 0, 0, 20000, 10));
}

TEST(Canvas, CreateDibHandsOutTopRow) {
  COffscreenCanvas c;
  uint8_t* bits = reinterpret_cast<uint8_t*>(1);
  EXPECT_FALSE(c.CreateDib(nullptr, 4, 4, 32, &bits));
  EXPECT_EQ(bits, nullptr);
  ASSERT_TRUE(c.CreateDib(nullptr, 5, 3, 24, &bits));
  bits[0] = 9;  // blue of (0, 0)
  EXPECT_EQ(c.GetPixel(0, 0), RGB(0, 0, 9));
  c.transparent = true;
  c.Destroy();
  EXPECT_TRUE(c.transparent);  // options survive Destroy
}

TEST(Canvas, PlainAndStretchedBlit) {
  COffscreenCanvas src, dst;
  Solid(src, 4, 4, RGB(200, 100, 50));
  src.SetPixel(0, 0, RGB(1, 2, 3));
  Solid(dst, 10, 10, 0);
  RECT r{2, 3, 6, 7};
  EXPECT_EQ(src.Draw(&dst, &r, 0, SRCCOPY), 1);
  EXPECT_EQ(dst.GetPixel(2, 3), RGB(1, 2, 3));
  EXPECT_EQ(dst.GetPixel(5, 6), RGB(200, 100, 50));
  EXPECT_EQ(dst.GetPixel(6, 7), 0u);
  // A rect partly off the target is clipped, not written past the buffer.
  RECT off{8, 8, 12, 12};
  EXPECT_EQ(src.Draw(&dst, &off, 0, SRCCOPY), 1);
  EXPECT_EQ(dst.GetPixel(9, 9), RGB(200, 100, 50));
  // Halftone stretch of a flat picture stays flat.
  COffscreenCanvas big;
  Solid(big, 21, 13, 0);
  RECT all = big.GetRect();
  Solid(src, 4, 4, RGB(200, 100, 50));
  EXPECT_EQ(src.Draw(&big, &all, 1, SRCCOPY), 1);
  EXPECT_EQ(big.GetPixel(0, 0), RGB(200, 100, 50));
  EXPECT_EQ(big.GetPixel(20, 12), RGB(200, 100, 50));
  // Shrinking averages: a 2x1 black/white pair into one pixel is mid grey.
  COffscreenCanvas pair, one;
  Solid(pair, 2, 1, 0);
  pair.SetPixel(1, 0, RGB(255, 255, 255));
  Solid(one, 1, 1, 0);
  RECT o{0, 0, 1, 1};
  pair.Draw(&one, &o, 1, SRCCOPY);
  EXPECT_EQ(GetRValue(one.GetPixel(0, 0)), 128);
}

TEST(Canvas, KeyedDrawKeepsSourceAndLiftsBlack) {
  COffscreenCanvas src, dst;
  const COLORREF key = RGB(0, 255, 0);
  Solid(src, 3, 1, key);
  src.SetPixel(1, 0, 0);                // pure black
  src.SetPixel(2, 0, RGB(9, 9, 9));     // ordinary colour
  Solid(dst, 3, 1, RGB(50, 60, 70));
  src.transparent = true;
  src.keyColor = key;
  RECT r = src.GetRect();
  EXPECT_EQ(src.Draw(&dst, &r, 0, SRCCOPY), 1);
  EXPECT_EQ(dst.GetPixel(0, 0), RGB(50, 60, 70));
  EXPECT_EQ(dst.GetPixel(1, 0), RGB(1, 1, 1));
  EXPECT_EQ(dst.GetPixel(2, 0), RGB(9, 9, 9));
  // The source picture is not changed by keying (other threads may share it).
  EXPECT_EQ(src.GetPixel(0, 0), key);
  EXPECT_EQ(src.GetPixel(1, 0), 0u);
  ASSERT_NE(src.GetMask(), nullptr);
  EXPECT_EQ(src.GetMask()->GetPixel(0, 0), 0xFFFFFFu);
  EXPECT_EQ(src.GetMask()->GetPixel(1, 0), 0u);
  // The const path gives the same picture without a mask.
  COffscreenCanvas dst2;
  Solid(dst2, 3, 1, RGB(50, 60, 70));
  COffscreenCanvas plain;
  src.CopyTo(plain);
  CanvasDrawOptions o;
  o.transparent = true;
  o.keyColor = key;
  EXPECT_TRUE(plain.DrawWith(&dst2, &r, 0, o));
  for (int x = 0; x < 3; ++x) EXPECT_EQ(dst2.GetPixel(x, 0), dst.GetPixel(x, 0)) << x;
  EXPECT_EQ(plain.GetMask(), nullptr);
  // A draw with the flag off drops the mask.
  src.transparent = false;
  src.Draw(&dst, &r, 0, SRCCOPY);
  EXPECT_EQ(src.GetMask(), nullptr);
}

TEST(Canvas, KeyTolerances) {
  struct Case {
    int upper, lower;
    COLORREF pixel;
    bool keyed;
  } cases[] = {
      {0, 0, RGB(100, 100, 100), true},  {0, 0, RGB(101, 100, 100), false},
      {10, 0, RGB(110, 100, 100), true}, {10, 0, RGB(111, 100, 100), false},
      {10, 0, RGB(99, 100, 100), false}, {0, 5, RGB(95, 96, 100), true},
      {0, 5, RGB(94, 100, 100), false},  {3, 3, RGB(103, 97, 102), true},
  };
  // The pixel first, within the rows' whole steps and last, among pixels far from the key.
  const int kWidth = 37;
  const int kAt[] = {0, 18, 36};
  for (const Case& c : cases) {
    COffscreenCanvas src, dst;
    Solid(src, kWidth, 2, RGB(200, 30, 100));
    for (int x : kAt) src.SetPixel(x, 1, c.pixel);
    Solid(dst, kWidth, 2, RGB(7, 7, 7));
    src.transparent = true;
    src.keyColor = RGB(100, 100, 100);
    src.upperTolerance = c.upper;
    src.lowerTolerance = c.lower;
    RECT r = src.GetRect();
    src.Draw(&dst, &r, 0, SRCCOPY);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const bool keyed = y == 1 && std::find(std::begin(kAt), std::end(kAt), x) != std::end(kAt) && c.keyed;
        EXPECT_EQ(dst.GetPixel(x, y) == RGB(7, 7, 7), keyed) << c.upper << "/" << c.lower << " at " << x << "," << y;
      }
  }
}

TEST(Canvas, TranslucentWeights) {
  struct Case {
    int t;
    int expect;  // white over black
  } cases[] = {{5000, 127}, {9960, 1}, {9961, 0}, {10000, 0}, {20000, 0}, {-5, 255}, {39, 254}};
  for (const Case& c : cases) {
    COffscreenCanvas src, dst;
    Solid(src, 2, 2, RGB(255, 255, 255));
    Solid(dst, 2, 2, 0);
    RECT r{0, 0, 2, 2};
    EXPECT_TRUE(src.DrawTranslucent(&dst, &r, c.t));
    EXPECT_EQ(GetRValue(dst.GetPixel(1, 1)), c.expect) << c.t;
  }
  // At 0 without soft edges the draw is an exact copy.
  COffscreenCanvas src, dst;
  Solid(src, 2, 2, RGB(255, 3, 7));
  Solid(dst, 2, 2, 0);
  RECT r{0, 0, 2, 2};
  EXPECT_TRUE(src.DrawTranslucent(&dst, &r, 0));
  EXPECT_EQ(dst.GetPixel(0, 0), RGB(255, 3, 7));
}

TEST(Canvas, TranslucentDifferentSizeIsStretchedNotOverread) {
  COffscreenCanvas src, dst;
  Solid(src, 4, 4, RGB(255, 255, 255));
  Solid(dst, 20, 20, 0);
  RECT r{0, 0, 16, 12};
  EXPECT_TRUE(src.DrawTranslucent(&dst, &r, 5000));
  EXPECT_EQ(GetRValue(dst.GetPixel(15, 11)), 127);
  EXPECT_EQ(dst.GetPixel(16, 12), 0u);
}

TEST(Canvas, SoftEdgeWeights) {
  // A 5x5 key-coloured picture with opaque white pixels of 1, 2, 3 and 4 key neighbours.
  const COLORREF key = RGB(0, 0, 255);
  COffscreenCanvas src, dst;
  Solid(src, 7, 3, key);
  // Row 1: pixels 1..3 white (ends have one opaque neighbour: k = 3; middle k = 2).
  for (int x = 1; x <= 3; ++x) src.SetPixel(x, 1, RGB(255, 255, 255));
  src.SetPixel(5, 1, RGB(255, 255, 255));  // isolated: k = 4
  Solid(dst, 7, 3, 0);
  src.transparent = true;
  src.softEdges = true;
  src.keyColor = key;
  RECT r = src.GetRect();
  EXPECT_EQ(src.Draw(&dst, &r, 0, SRCCOPY), 1);
  EXPECT_EQ(GetRValue(dst.GetPixel(1, 1)), 47);   // k = 3: v = 208
  EXPECT_EQ(GetRValue(dst.GetPixel(2, 1)), 111);  // k = 2: v = 144
  EXPECT_EQ(dst.GetPixel(5, 1), 0u);              // isolated: not drawn
  EXPECT_EQ(dst.GetPixel(0, 0), 0u);              // key: not drawn
  // k = 1: a 3x3 block inside a key border has edge-centre pixels with one... use a 2-wide strip.
  COffscreenCanvas s2, d2;
  Solid(s2, 3, 4, RGB(255, 255, 255));
  for (int y = 0; y < 4; ++y) s2.SetPixel(0, y, key);
  Solid(d2, 3, 4, 0);
  s2.transparent = true;
  s2.softEdges = true;
  s2.keyColor = key;
  RECT r2 = s2.GetRect();
  s2.Draw(&d2, &r2, 0, SRCCOPY);
  EXPECT_EQ(GetRValue(d2.GetPixel(1, 1)), 143);  // k = 1: v = 112
  EXPECT_EQ(GetRValue(d2.GetPixel(2, 1)), 254);  // k = 0: b = 1
  // Soft edges without the transparent flag: every pixel blended alike.
  COffscreenCanvas s3, d3;
  Solid(s3, 3, 3, RGB(255, 255, 255));
  s3.SetPixel(1, 1, key);
  Solid(d3, 3, 3, 0);
  s3.softEdges = true;
  RECT r3 = s3.GetRect();
  s3.Draw(&d3, &r3, 0, SRCCOPY);
  EXPECT_EQ(GetRValue(d3.GetPixel(0, 0)), 254);
  EXPECT_EQ(GetBValue(d3.GetPixel(1, 1)), 254);
}

TEST(Canvas, SoftEdgeWeightNeverWraps) {
  // At high translucency v would pass 256; the target then shows unchanged.
  const COLORREF key = RGB(0, 0, 255);
  COffscreenCanvas src, dst;
  Solid(src, 3, 1, RGB(255, 255, 255));
  src.SetPixel(0, 0, key);
  Solid(dst, 3, 1, RGB(100, 100, 100));
  src.transparent = true;
  src.softEdges = true;
  src.keyColor = key;
  RECT r = src.GetRect();
  EXPECT_TRUE(src.DrawTranslucent(&dst, &r, 9000));  // b = 230, k = 1: v = 313
  EXPECT_EQ(GetRValue(dst.GetPixel(1, 0)), 100);
}

// A kept key map draws what a fresh one draws, and follows a change of the key.
TEST(Canvas, KeptSoftEdgeKeyMapDrawsTheSame) {
  COffscreenCanvas src;
  Solid(src, 9, 7, RGB(255, 255, 255));
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x)
      if ((x * 7 + y * 3) % 5 == 0) src.SetPixel(x, y, RGB(0, 0, 255));
      else if ((x + y) % 4 == 0) src.SetPixel(x, y, RGB(0, 255, 0));
  const RECT r = src.GetRect();
  SoftKeyMap kept;
  for (COLORREF key : {RGB(0, 0, 255), RGB(0, 0, 255), RGB(0, 255, 0)}) {
    SCOPED_TRACE(key);
    CanvasDrawOptions o;
    o.transparent = o.softEdges = true;
    o.keyColor = key;
    COffscreenCanvas fresh, reused;
    Solid(fresh, 9, 7, RGB(40, 80, 120));
    Solid(reused, 9, 7, RGB(40, 80, 120));
    ASSERT_TRUE(src.DrawWith(&fresh, &r, 0, o));
    o.keyMap = &kept;
    ASSERT_TRUE(src.DrawWith(&reused, &r, 0, o));
    EXPECT_EQ(kept.keyColor, key);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 9; ++x) EXPECT_EQ(reused.GetPixel(x, y), fresh.GetPixel(x, y)) << x << "," << y;
  }
}

// The soft-edge draw pixel by pixel: the key pixels and each pixel's count of key
// 4-neighbours within the source, which sets the target's weight.
void SoftEdgesByPixel(const COffscreenCanvas& src, COffscreenCanvas& dst, int left, int top,
                      const CanvasDrawOptions& o, int translucency) {
  const unsigned b = ((static_cast<unsigned>(translucency) * 255u / 10000u) & 0xFFu) + 1u;
  if (b >= 255) return;
  const imaging::KeyRange key = imaging::KeyRange::Make(o.keyColor, o.upperTolerance, o.lowerTolerance);
  auto isKey = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < src.Width() && y < src.Height() && key.Matches(src.Pixel(x, y));
  };
  for (int sy = 0; sy < src.Height(); ++sy)
    for (int sx = 0; sx < src.Width(); ++sx) {
      const int tx = left + sx, ty = top + sy;
      if (tx < 0 || ty < 0 || tx >= dst.Width() || ty >= dst.Height() || isKey(sx, sy)) continue;
      const int k = isKey(sx - 1, sy) + isKey(sx + 1, sy) + isKey(sx, sy - 1) + isKey(sx, sy + 1);
      if (k == 4) continue;
      const unsigned v = k == 0 ? b : std::min(256u, ((256 - b) >> (4 - k)) + b + 80);
      const uint8_t* p = src.Pixel(sx, sy);
      uint8_t* q = dst.Pixel(tx, ty);
      for (int c = 0; c < 3; ++c) q[c] = static_cast<uint8_t>((p[c] * (256 - v) + q[c] * v) >> 8);
    }
}

// Keyed soft edges, with and without a kept map (kept across changes of translucency and
// key), against the pixel-by-pixel draw: odd sizes, 1-pixel pictures, rects partly off
// every side of the target, and a stretched picture.
TEST(Canvas, SoftEdgesAreThePixelByPixelBlend) {
  struct Case {
    int w, h;
    RECT rect;  // on a 40 x 30 target
  } cases[] = {
      {37, 23, {1, 2, 38, 25}},     {37, 23, {-5, -7, 32, 16}}, {37, 23, {20, 15, 57, 38}},
      {1, 19, {3, -4, 4, 15}},      {19, 1, {30, 29, 49, 30}},  {37, 23, {-3, 4, 47, 20}},
      // Stretched to 31 x 23, from two pictures in turn (a stretch left from the one before
      // must not show), and shrunk.
      {13, 11, {-2, -3, 29, 20}},  {7, 5, {-2, -3, 29, 20}},    {53, 41, {0, 0, 40, 30}},
  };
  const COLORREF key = RGB(0, 250, 0);
  for (const Case& c : cases) {
    COffscreenCanvas pic;
    ASSERT_TRUE(pic.Create(nullptr, 0, 0, c.w, c.h));
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const bool isKey = ((x / 3) * 5 + (y / 2) * 3 + x * y) % 7 < 3;
        pic.SetPixel(x, y, isKey ? RGB(0, 250 - (x + y) % 3, 4) : RGB(x * 7, 255 - y * 11, (x ^ y) * 9));
      }
    // The picture at the rect's size, as the draw stretches it.
    COffscreenCanvas sized;
    ASSERT_TRUE(sized.Create(nullptr, &c.rect));
    imaging::StretchHalftone(pic.View(), sized.View());
    SoftKeyMap kept;
    for (int tolerance : {0, 5}) {
      for (int t : {0, 3000, 9000, 9960, 0}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.rect.left << "," << c.rect.top
                                        << ", translucency " << t << ", tolerance " << tolerance);
        CanvasDrawOptions o;
        o.transparent = o.softEdges = true;
        o.keyColor = key;
        o.upperTolerance = o.lowerTolerance = tolerance;
        COffscreenCanvas expect, fresh, reused;
        for (COffscreenCanvas* d : {&expect, &fresh, &reused}) {
          ASSERT_TRUE(d->Create(nullptr, 0, 0, 40, 30));
          for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) d->SetPixel(x, y, RGB(x * 6, y * 8, 200 - x - y));
        }
        SoftEdgesByPixel(sized, expect, c.rect.left, c.rect.top, o, t);
        ASSERT_TRUE(pic.DrawWith(&fresh, &c.rect, 1, o, t));
        o.keyMap = &kept;
        ASSERT_TRUE(pic.DrawWith(&reused, &c.rect, 1, o, t));
        for (int y = 0; y < 30; ++y)
          for (int x = 0; x < 40; ++x) {
            ASSERT_EQ(fresh.GetPixel(x, y), expect.GetPixel(x, y)) << "no kept map, at " << x << "," << y;
            ASSERT_EQ(reused.GetPixel(x, y), expect.GetPixel(x, y)) << "kept map, at " << x << "," << y;
          }
      }
    }
  }
}

// A draw onto a backdrop is the backdrop copied in, then the draw: keyed with and without
// soft edges, translucent, through a kept map, over the whole target (one pass) and over
// part of it, with the picture at the target's size and stretched to it.
TEST(Canvas, DrawOverABackdropIsTheBackdropCopiedThenDrawn) {
  const COLORREF key = RGB(0, 250, 0);
  auto picture = [&](COffscreenCanvas& c, int w, int h) {
    ASSERT_TRUE(c.Create(nullptr, 0, 0, w, h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        c.SetPixel(x, y, (x * 5 + y * 3 + x * y) % 7 < 3 ? key : RGB(x * 9, 255 - y * 7, (x ^ y) * 5));
  };
  COffscreenCanvas same, small, backdrop;
  picture(same, 33, 21);
  picture(small, 13, 9);
  ASSERT_TRUE(backdrop.Create(nullptr, 0, 0, 33, 21));
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 33; ++x) backdrop.SetPixel(x, y, RGB(200 - x, y * 9, 77));
  struct Case {
    bool transparent, soft;
    int translucency;
    const COffscreenCanvas* source;
    RECT rect;
  } cases[] = {
      {true, true, 0, &same, {0, 0, 33, 21}},     {true, true, 4000, &same, {0, 0, 33, 21}},
      {true, false, 2500, &same, {0, 0, 33, 21}}, {true, false, 0, &same, {0, 0, 33, 21}},
      {true, true, 9970, &same, {0, 0, 33, 21}},  {true, true, 0, &small, {0, 0, 33, 21}},
      {false, true, 3000, &same, {0, 0, 33, 21}}, {false, false, 0, &small, {0, 0, 33, 21}},
      {true, true, 0, &small, {4, -2, 17, 7}},    {true, false, 5000, &same, {-3, 5, 30, 26}},
  };
  for (const Case& c : cases) {
    for (bool withMap : {false, true}) {
      SCOPED_TRACE(testing::Message() << "transparent " << c.transparent << ", soft " << c.soft << ", translucency "
                                      << c.translucency << ", source " << c.source->Width() << " wide at "
                                      << c.rect.left << "," << c.rect.top << (withMap ? ", kept map" : ""));
      SoftKeyMap expectMap, overMap;
      CanvasDrawOptions o;
      o.transparent = c.transparent;
      o.softEdges = c.soft;
      o.keyColor = key;
      o.upperTolerance = o.lowerTolerance = 4;
      COffscreenCanvas expect, over;
      for (COffscreenCanvas* d : {&expect, &over}) {
        ASSERT_TRUE(d->Create(nullptr, 0, 0, 33, 21));
        FillSolid(d, &d->GetRect(), RGB(1, 2, 3));
      }
      ASSERT_TRUE(backdrop.DrawWith(&expect, &backdrop.GetRect(), 0, CanvasDrawOptions{}));
      o.keyMap = withMap ? &expectMap : nullptr;
      ASSERT_TRUE(c.source->DrawWith(&expect, &c.rect, 1, o, c.translucency));
      o.keyMap = withMap ? &overMap : nullptr;
      ASSERT_TRUE(c.source->DrawWithOver(&over, backdrop, &c.rect, 1, o, c.translucency));
      for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 33; ++x) ASSERT_EQ(over.GetPixel(x, y), expect.GetPixel(x, y)) << "at " << x << "," << y;
    }
  }
  // A backdrop of another size is refused, and the target left as it was.
  COffscreenCanvas target;
  Solid(target, 20, 20, RGB(1, 2, 3));
  RECT whole = target.GetRect();
  EXPECT_FALSE(same.DrawWithOver(&target, small, &whole, 1, CanvasDrawOptions{}));
  EXPECT_EQ(target.GetPixel(5, 5), RGB(1, 2, 3));
}

TEST(Canvas, TileCutsLastRowAndColumn) {
  COffscreenCanvas tile, dst;
  Solid(tile, 10, 10, RGB(1, 1, 1));
  tile.SetPixel(0, 0, RGB(200, 0, 0));
  tile.SetPixel(9, 9, RGB(0, 200, 0));
  Solid(dst, 30, 30, 0);
  RECT r{0, 0, 25, 25};
  EXPECT_TRUE(tile.Tile(&dst, &r));
  int corners = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x)
      if (dst.GetPixel(x, y) == RGB(200, 0, 0)) ++corners;
  EXPECT_EQ(corners, 9);
  EXPECT_EQ(dst.GetPixel(19, 19), RGB(0, 200, 0));
  EXPECT_EQ(dst.GetPixel(24, 24), RGB(1, 1, 1));  // last tile shows its top-left part
  EXPECT_EQ(dst.GetPixel(25, 24), 0u);
}

TEST(Canvas, GrayscaleAndTint) {
  COffscreenCanvas c;
  Solid(c, 1, 1, RGB(100, 150, 200));
  const int l = (222 * 100 + 707 * 150 + 71 * 200) / 1000;
  c.Grayscale(0xFFFFFF);
  EXPECT_EQ(c.GetPixel(0, 0), RGB(l, l, l));
  Solid(c, 1, 1, RGB(100, 150, 200));
  c.Grayscale(RGB(255, 0, 0));
  EXPECT_EQ(c.GetPixel(0, 0), RGB(l * 255 >> 8, 0, 0));
}

TEST(Canvas, ApplyMask) {
  COffscreenCanvas c, white, black;
  Solid(c, 2, 2, RGB(255, 100, 0));
  Solid(white, 2, 2, 0xFFFFFF);
  EXPECT_TRUE(c.ApplyMask(&white, RGB(10, 20, 30)));
  EXPECT_EQ(c.GetPixel(1, 1), RGB(254, 99, 0));
  Solid(black, 1, 1, 0);  // another size is stretched
  EXPECT_TRUE(c.ApplyMask(&black, RGB(10, 20, 30)));
  EXPECT_EQ(c.GetPixel(0, 1), RGB(10 * 255 >> 8, 20 * 255 >> 8, 30 * 255 >> 8));
}

TEST(Canvas, NoiseHasAFixedPattern) {
  COffscreenCanvas c;
  Solid(c, 4, 2, RGB(100, 100, 100));
  EXPECT_TRUE(c.AddNoise(10));
  const int expect[2][4] = {{100, 97, 103, 102}, {96, 100, 101, 96}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(GetRValue(c.GetPixel(x, y)), expect[y][x]) << x << "," << y;
  COffscreenCanvas d;
  Solid(d, 4, 2, RGB(100, 100, 100));
  d.AddNoise(10);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(d.GetPixel(x, y), c.GetPixel(x, y));
  COffscreenCanvas s;
  Solid(s, 64, 4, RGB(100, 100, 100));
  EXPECT_TRUE(s.AddStreakNoise(20, 40));
  int changes = 0;
  for (int x = 1; x < 64; ++x) changes += s.GetPixel(x, 0) != s.GetPixel(x - 1, 0);
  EXPECT_LT(changes, 20);  // held in runs, not per pixel
  EXPECT_FALSE(s.AddNoise(0));
}

TEST(Canvas, CopyFromPlainAndStretched) {
  COffscreenCanvas src, c;
  Solid(src, 8, 8, RGB(5, 5, 5));
  src.SetPixel(2, 2, RGB(90, 0, 0));
  Solid(c, 4, 4, 0);
  RECT r{2, 2, 6, 6};
  EXPECT_EQ(c.CopyFrom(&src, &r, 0), 1);
  EXPECT_EQ(c.GetPixel(0, 0), RGB(90, 0, 0));
  RECT all = src.GetRect();
  EXPECT_EQ(c.CopyFrom(&src, &all, 1), 1);
  EXPECT_EQ(c.CopyFrom(nullptr, nullptr, 0), 0);
}

TEST(Canvas, MakeIconFitsAndMasks) {
  COffscreenCanvas c;
  Solid(c, 20, 10, RGB(200, 0, 0));
  auto icon = c.MakeIcon(16, 16, RGB(0, 0, 90), nullptr, nullptr);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->Width(), 16);
  EXPECT_EQ(icon->color.GetPixel(8, 8), RGB(200, 0, 0));
  EXPECT_EQ(icon->color.GetPixel(8, 0), RGB(0, 0, 90));
  EXPECT_EQ(icon->mask.GetPixel(8, 8), 0u);
  EXPECT_EQ(icon->mask.GetPixel(8, 0), 0xFFFFFFu);
  COffscreenCanvas target;
  Solid(target, 16, 16, RGB(1, 2, 3));
  EXPECT_TRUE(icon->DrawTo(&target, 0, 0));
  EXPECT_EQ(target.GetPixel(8, 0), RGB(1, 2, 3));
  EXPECT_EQ(target.GetPixel(8, 8), RGB(200, 0, 0));
  COffscreenCanvas empty;
  EXPECT_FALSE(empty.MakeIcon(16, 16, 0, nullptr, nullptr));
}

}  // namespace
