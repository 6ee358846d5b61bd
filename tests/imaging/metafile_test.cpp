// The metafile player on hand-built enhanced and placeable metafiles.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/image_wrapper.h"
#include "support/temp_dir.h"

namespace {

struct Bytes {
  std::vector<uint8_t> v;
  Bytes& u16(uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
    return *this;
  }
  Bytes& u32(uint32_t x) { return u16(x & 0xFFFF).u16(x >> 16); }
  Bytes& rec(uint32_t type, std::vector<uint32_t> params) {
    u32(type).u32(static_cast<uint32_t>(8 + params.size() * 4));
    for (uint32_t p : params) u32(p);
    return *this;
  }
};

std::vector<uint8_t> Emf(bool curve = false) {
  Bytes b;
  b.u32(1).u32(88);
  b.u32(0).u32(0).u32(19).u32(9);            // bounds, inclusive: 20 x 10
  b.u32(0).u32(0).u32(600).u32(300);         // frame, .01 mm
  b.u32(0x464D4520).u32(0x10000).u32(0).u32(0);
  b.u16(2).u16(0).u32(0).u32(0).u32(0);      // handles, reserved, description, palette
  b.u32(1024).u32(768).u32(320).u32(240);    // device pixels and millimetres
  b.rec(39, {1, 0, 0x0000FF, 0});            // red solid brush as object 1
  b.rec(37, {1});
  b.rec(37, {0x80000008});                   // NULL_PEN
  b.rec(43, {5, 2, 15, 8});                  // rectangle
  b.rec(38, {1, 0, 1, 0, 0xFF0000});         // blue pen replaces object 1
  b.rec(37, {1});
  b.rec(27, {0, 9});                         // MOVETO
  b.rec(54, {19, 9});                        // LINETO along the bottom row
  if (curve) {
    // POLYBEZIER16 from (0, 0) through controls (0, 9) and (19, 9) to (19, 0).
    b.u32(85).u32(28 + 16).u32(0).u32(0).u32(19).u32(9).u32(4);
    b.u16(0).u16(0).u16(0).u16(9).u16(19).u16(9).u16(19).u16(0);
  }
  b.rec(14, {0, 16, 20});
  return b.v;
}

std::vector<uint8_t> Wmf() {
  Bytes b;
  b.u32(0x9AC6CDD7).u16(0);
  b.u16(0).u16(0).u16(100).u16(50).u16(960);  // bounding box, 960 units an inch: 10 x 5
  b.u32(0).u16(0);
  b.u16(1).u16(9).u16(0x300).u32(0).u16(1).u32(0).u16(0);
  b.u32(7).u16(0x02FC).u16(0).u32(0xFF0000).u16(0);  // blue brush
  b.u32(4).u16(0x012D).u16(0);
  b.u32(7).u16(0x041B).u16(50).u16(100).u16(0).u16(50);  // right half
  b.u32(3).u16(0);
  return b.v;
}

TEST(Metafile, EnhancedMetafilePlays) {
  const std::vector<uint8_t> emf = Emf();
  TempDir dir;
  const std::string file = dir.Write("pic.emf", std::string(emf.begin(), emf.end()));
  CImageWrapper img;
  ASSERT_TRUE(img.Load(file.c_str())) << img.GetLastError();
  EXPECT_EQ(img.GetWidth(), 20);
  EXPECT_EQ(img.GetHeight(), 10);
  EXPECT_EQ(img.Canvas().GetPixel(10, 5), RGB(255, 0, 0));
  EXPECT_EQ(img.Canvas().GetPixel(5, 2), RGB(255, 0, 0));
  EXPECT_EQ(img.Canvas().GetPixel(15, 5), 0xFFFFFFu);
  EXPECT_EQ(img.Canvas().GetPixel(2, 2), 0xFFFFFFu);
  EXPECT_EQ(img.Canvas().GetPixel(10, 9), RGB(0, 0, 255));
  EXPECT_FALSE(img.Save(dir.File("back.emf").c_str()));
  EXPECT_STREQ(img.GetLastError(), "Save EMF not supported");
}

TEST(Metafile, BezierCurvesAreFlattened) {
  const std::vector<uint8_t> emf = Emf(true);
  CImageWrapper img;
  ASSERT_TRUE(img.Decode(emf.data(), emf.size(), "emf")) << img.GetLastError();
  // The curve's middle lies at (9.5, 6.75); a straight polyline through the controls would not pass there.
  bool inked = false;
  for (int x = 8; x <= 11; ++x)
    for (int y = 6; y <= 7; ++y) inked |= img.Canvas().GetPixel(x, y) == RGB(0, 0, 255);
  EXPECT_TRUE(inked);
  EXPECT_NE(img.Canvas().GetPixel(0, 5), RGB(0, 0, 255));  // on the control polygon, off the curve
}

TEST(Metafile, PlaceableWmfPlays) {
  const std::vector<uint8_t> wmf = Wmf();
  CImageWrapper img;
  ASSERT_TRUE(img.Decode(wmf.data(), wmf.size(), "wmf")) << img.GetLastError();
  EXPECT_EQ(img.GetWidth(), 10);
  EXPECT_EQ(img.GetHeight(), 5);
  EXPECT_EQ(img.Canvas().GetPixel(7, 2), RGB(0, 0, 255));
  EXPECT_EQ(img.Canvas().GetPixel(2, 2), 0xFFFFFFu);
}

TEST(Metafile, BrokenMetafilesFail) {
  for (const std::vector<uint8_t>& good : {Emf(true), Wmf()}) {
    for (size_t cut = 0; cut < good.size(); ++cut) {
      CImageWrapper img;
      img.Decode(good.data(), cut, "emf");
    }
    for (size_t at = 0; at < good.size(); ++at)
      for (uint8_t x : {0x01, 0x80, 0xFF}) {
        std::vector<uint8_t> bad = good;
        bad[at] ^= x;
        CImageWrapper img;
        img.Decode(bad.data(), bad.size(), "wmf");
      }
  }
  // A plain WMF header without the placeable key states no size.
  std::vector<uint8_t> plain = Wmf();
  plain.erase(plain.begin(), plain.begin() + 22);
  CImageWrapper img;
  EXPECT_FALSE(img.Decode(plain.data(), plain.size(), "wmf"));
  EXPECT_NE(std::string(img.GetLastError()).find("Metafile"), std::string::npos);
  // A huge declared picture is refused.
  std::vector<uint8_t> huge = Emf();
  huge[16] = 0xFF, huge[17] = 0xFF, huge[18] = 0xFF, huge[19] = 0x0F;
  EXPECT_FALSE(img.Decode(huge.data(), huge.size(), "emf"));
}

}  // namespace
