// Text rendering sanity: ink where expected, rotation, centring, colours.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "imaging/font_engine.h"
#include "imaging/gdi_functions.h"
#include "imaging/image_wrapper.h"
#include "imaging/offscreen_canvas.h"
#include "imaging/text_style.h"

namespace {

struct Ink {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  int count = 0;
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
};

Ink FindInk(const COffscreenCanvas& c, COLORREF background) {
  Ink ink;
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < c.Width(); ++x)
      if (c.GetPixel(x, y) != background) {
        ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
        ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
        ++ink.count;
      }
  return ink;
}

void FillCanvas(COffscreenCanvas& c, int w, int h, COLORREF color) {
  ASSERT_TRUE(c.Create(nullptr, 0, 0, w, h));
  RECT r = c.GetRect();
  FillSolid(&c, &r, color);
}

TEST(TextStyle, RotationOffset) {
  struct Case {
    int e, w, h, dx, dy;
  } cases[] = {{900, 100, 20, 41, 59}, {3600, 100, 20, 0, 0}, {-900, 100, 20, 0, 0}, {0, 100, 20, 0, 0},
               {4500, 100, 20, 41, 59}};
  for (const Case& c : cases) {
    POINT p = CTextStyle::RotationOffset(c.e, c.w, c.h);
    EXPECT_EQ(p.x, c.dx) << c.e;
    EXPECT_EQ(p.y, c.dy) << c.e;
  }
}

TEST(TextStyle, FontsByFaceName) {
  CTextStyle s;
  EXPECT_EQ(s.format, 309u);
  EXPECT_TRUE(s.CreateFont(-20, "Arial"));
  EXPECT_TRUE(s.HasFont());
  EXPECT_STREQ(s.logFont.lfFaceName, "Arial");
  EXPECT_EQ(s.logFont.lfHeight, -20);
  EXPECT_TRUE(s.CreateFont(0, "Arial"));
  EXPECT_FALSE(s.HasFont());
  LOGFONT lf;
  lf.lfHeight = 30;
  strcpy(lf.lfFaceName, "Courier New");
  EXPECT_TRUE(s.SetLogFont(&lf));
  EXPECT_EQ(s.Font()->CellHeight(), 30);  // a positive height is the cell height
  LOGFONT empty;
  EXPECT_TRUE(s.SetLogFont(&empty));
  EXPECT_FALSE(s.HasFont());
  // Without a font the canvas's own (default) font draws.
  COffscreenCanvas c;
  FillCanvas(c, 100, 30, 0xFFFFFF);
  RECT r = c.GetRect();
  s.color = 0;
  EXPECT_TRUE(s.DrawText(&c, "Hello", &r));
  EXPECT_GT(FindInk(c, 0xFFFFFF).count, 20);
}

TEST(TextStyle, InkIsCentredAndBlackShows) {
  CTextStyle s;
  ASSERT_TRUE(s.CreateFont(-24, "Arial"));
  s.color = RGB(0, 0, 0);
  const COLORREF key = RGB(0, 255, 0);
  COffscreenCanvas c;
  FillCanvas(c, 200, 60, key);
  RECT r = c.GetRect();
  ASSERT_TRUE(s.DrawText(&c, "Mmmm", &r));
  Ink ink = FindInk(c, key);
  EXPECT_NEAR((ink.left + ink.right) / 2.0, 100, 3);
  EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 30, 5);
  // Solid black strokes are pure black, not a mix with the background.
  int black = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 200; ++x) black += c.GetPixel(x, y) == 0;
  EXPECT_GT(black, 30);
  // Keyed onto white: the background goes, the text stays visible.
  COffscreenCanvas target;
  FillCanvas(target, 200, 60, 0xFFFFFF);
  c.transparent = true;
  c.keyColor = key;
  c.Draw(&target, &r, 0, SRCCOPY);
  EXPECT_EQ(target.GetPixel(2, 2), 0xFFFFFFu);
  int dark = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 200; ++x) dark += GetRValue(target.GetPixel(x, y)) < 10;
  EXPECT_GT(dark, 30);
}

TEST(TextStyle, CentreBoxCentresTwoLinesAndOverflowsLeft) {
  CTextStyle s;
  ASSERT_TRUE(s.CreateFont(-16, "Arial"));
  s.color = 0;
  s.format = kTextCentreBox | DT_CENTER | DT_WORDBREAK;
  COffscreenCanvas c;
  FillCanvas(c, 120, 200, 0xFFFFFF);
  RECT r = c.GetRect();
  ASSERT_TRUE(s.DrawText(&c, "first line\nsecond", &r));
  Ink ink = FindInk(c, 0xFFFFFF);
  EXPECT_GT(ink.Height(), 25);  // two lines
  EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 100, 4);
  // Without the centre box, DT_VCENTER does nothing for multi-line text: it starts at the top.
  s.format = DT_CENTER | DT_VCENTER | DT_WORDBREAK;
  FillCanvas(c, 120, 200, 0xFFFFFF);
  s.DrawText(&c, "first line\nsecond", &r);
  EXPECT_LT(FindInk(c, 0xFFFFFF).top, 10);
  // A text wider than the rect starts left of it.
  s.format = kTextCentreBox | DT_SINGLELINE | DT_NOCLIP;
  COffscreenCanvas wide;
  FillCanvas(wide, 400, 40, 0xFFFFFF);
  RECT narrow{150, 0, 250, 40};
  s.DrawText(&wide, "a rather long line of text here", &narrow);
  EXPECT_LT(FindInk(wide, 0xFFFFFF).left, 150);
}

TEST(TextStyle, RotatedTextRunsUpward) {
  CTextStyle s;
  s.escapement = 900;
  ASSERT_TRUE(s.CreateFont(-24, "Times New Roman"));
  s.color = RGB(200, 0, 0);
  s.format = kTextCentreBox | kTextRotateAboutCentre | DT_SINGLELINE | DT_NOCLIP;
  COffscreenCanvas c;
  FillCanvas(c, 200, 200, 0xFFFFFF);
  RECT r = c.GetRect();
  ASSERT_TRUE(s.DrawText(&c, "Upward text", &r));
  Ink ink = FindInk(c, 0xFFFFFF);
  EXPECT_GT(ink.Height(), 2 * ink.Width());
  EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 100, 8);
  EXPECT_NEAR((ink.left + ink.right) / 2.0, 100, 8);
}

TEST(TextStyle, ColourAndPrefixes) {
  CTextStyle s;
  ASSERT_TRUE(s.CreateFont(-16, "Arial"));
  COffscreenCanvas c;
  FillCanvas(c, 100, 30, 0xFFFFFF);
  c.SetTextColor(RGB(0, 0, 255));
  RECT r = c.GetRect();
  s.DrawText(&c, "Blue", &r);  // colour -1: the canvas's text colour
  EXPECT_EQ(c.GetTextColor(), RGB(0, 0, 255));
  bool blue = false;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 100; ++x) blue |= c.GetPixel(x, y) == RGB(0, 0, 255);
  EXPECT_TRUE(blue);
  s.color = RGB(255, 0, 0);
  s.DrawText(&c, "Red", &r);
  EXPECT_EQ(c.GetTextColor(), RGB(0, 0, 255));  // restored
  // "&&" measures as one "&"; "&x" as "x".
  auto width = [&](const char* t, DWORD f) {
    RECT m{0, 0, 500, 100};
    s.format = f | DT_SINGLELINE;
    s.CalcTextRect(&c, t, &m);
    return m.Width();
  };
  EXPECT_EQ(width("a&&b", 0), width("a&b", DT_NOPREFIX));
  EXPECT_EQ(width("&ab", 0), width("ab", 0));
  EXPECT_GT(width("a&b", DT_NOPREFIX), width("ab", 0));
  EXPECT_FALSE(s.DrawText(nullptr, "x", &r));
  EXPECT_FALSE(s.DrawText(&c, nullptr, &r));
}

}  // namespace

TEST(FontEngine, MeasuredAdvancesAreThoseOfTheRenderedGlyphs) {
  struct Case {
    const char* face;
    int height, weight;
  } cases[] = {{"Arial", -13, 400},        {"Arial", -96, 700},   {"Times New Roman", 40, 400},
               {"Courier New", -7, 700},   {"DejaVu Sans", -300, 400}, {"Droid Sans Fallback", -24, 700}};
  std::vector<uint32_t> codepoints;
  for (uint32_t c = 32; c < 127; ++c) codepoints.push_back(c);
  for (uint32_t c : {0xE9u, 0xDFu, 0x20ACu, 0x4E2Du, 0xFFFDu, 0x10FFFFu}) codepoints.push_back(c);
  for (const Case& c : cases) {
    LOGFONT lf;
    lf.lfHeight = c.height;
    lf.lfWeight = c.weight;
    std::strcpy(lf.lfFaceName, c.face);
    auto font = imaging::CFont::Create(lf);
    ASSERT_TRUE(font) << c.face;
    std::lock_guard<std::mutex> guard(font->Lock());
    // Every advance measured first (nothing rendered yet), then each glyph rendered.
    std::vector<int> measured;
    for (uint32_t cp : codepoints) measured.push_back(font->GlyphAdvance(cp));
    for (size_t i = 0; i < codepoints.size(); ++i)
      EXPECT_EQ(font->GetGlyph(codepoints[i]).advance, measured[i]) << c.face << " " << c.height << " U+" << codepoints[i];
  }
}

TEST(FontEngine, FontsOfOneFaceAndSizeShareTheirGlyphs) {
  CTextStyle a, b, other;
  ASSERT_TRUE(a.CreateFont(-20, "Arial"));
  ASSERT_TRUE(b.CreateFont(-20, "Arial"));
  ASSERT_TRUE(other.CreateFont(-21, "Arial"));
  EXPECT_EQ(&a.Font()->Lock(), &b.Font()->Lock());
  EXPECT_NE(&a.Font()->Lock(), &other.Font()->Lock());
  // Styles made again measure the same as the first.
  COffscreenCanvas c;
  FillCanvas(c, 8, 8, 0);
  RECT ra{0, 0, 300, 100}, rb = ra;
  a.format = b.format = DT_WORDBREAK | DT_EXPANDTABS;
  b.underline = true;
  ASSERT_TRUE(b.CreateFont(-20, "Arial"));
  ASSERT_TRUE(a.CalcTextRect(&c, "Shared\tglyphs wrap the same way in both", &ra));
  ASSERT_TRUE(b.CalcTextRect(&c, "Shared\tglyphs wrap the same way in both", &rb));
  EXPECT_EQ(ra.right, rb.right);
  EXPECT_EQ(ra.bottom, rb.bottom);
  EXPECT_GT(ra.bottom - ra.top, a.Font()->CellHeight());  // it did wrap
}

// Text cut by the canvas's edges: what lands on a small canvas is, pixel for pixel, that
// part of the same text drawn on a canvas larger by a margin all round, over the same
// background (a pattern, so that every blend shows). Odd widths, each edge, a canvas
// narrower than the text, clipped to the box and not.
TEST(FontEngine, TextCutByTheCanvasEdgesIsThatPartOfTheWholeText) {
  LOGFONT lf;
  lf.lfHeight = -30;
  std::strcpy(lf.lfFaceName, "DejaVu Sans");
  auto font = imaging::CFont::Create(lf);
  ASSERT_TRUE(font);
  auto background = [](int x, int y) {
    return RGB((x * 7 + y * 3) & 255, (x * 5 + 40) & 255, (y * 11 + x) & 255);
  };
  auto paint = [&](COffscreenCanvas& c, int w, int h, int margin) {
    ASSERT_TRUE(c.Create(nullptr, 0, 0, w, h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) c.SetPixel(x, y, background(x - margin, y - margin));
  };
  struct Case {
    int w, h;
    RECT box;
    uint32_t format;
  } cases[] = {
      {101, 60, {-23, 5, 300, 55}, DT_SINGLELINE},            // off the left
      {97, 60, {40, 5, 300, 55}, DT_SINGLELINE},              // off the right
      {211, 31, {3, -17, 300, 40}, DT_SINGLELINE},            // off the top
      {211, 37, {3, 12, 300, 70}, DT_SINGLELINE},             // off the bottom
      {37, 23, {-41, -9, 300, 60}, DT_SINGLELINE},            // narrower than the text
      {133, 47, {-7, -5, 60, 30}, DT_NOCLIP | DT_WORDBREAK},  // past its box, two lines
      {133, 47, {-7, -5, 60, 30}, DT_WORDBREAK},              // cut by its box
  };
  const uint8_t colours[][3] = {{255, 255, 255}, {0, 0, 0}, {30, 200, 90}};
  constexpr int kMargin = 64;
  for (const Case& k : cases)
    for (const auto& bgr : colours) {
      SCOPED_TRACE(testing::Message() << k.w << "x" << k.h << " box " << k.box.left << "," << k.box.top
                                      << " format " << k.format << " colour " << int{bgr[0]});
      const COLORREF colour = RGB(bgr[2], bgr[1], bgr[0]);
      COffscreenCanvas part, whole;
      paint(part, k.w, k.h, 0);
      paint(whole, k.w + 2 * kMargin, k.h + 2 * kMargin, kMargin);
      RECT box = k.box;
      // Only the small canvas's part of the larger one is compared, so where DT_NOCLIP lets
      // the text leave its box, the larger canvas may have more of it.
      RECT wholeBox{box.left + kMargin, box.top + kMargin, box.right + kMargin, box.bottom + kMargin};
      ASSERT_GT(imaging::DrawTextEx(&part, font.get(), "Wide glyphs, jaggy", &box, k.format, colour), 0);
      ASSERT_GT(imaging::DrawTextEx(&whole, font.get(), "Wide glyphs, jaggy", &wholeBox, k.format, colour), 0);
      int inked = 0;
      for (int y = 0; y < k.h; ++y)
        for (int x = 0; x < k.w; ++x) {
          ASSERT_EQ(part.GetPixel(x, y), whole.GetPixel(x + kMargin, y + kMargin)) << "at " << x << "," << y;
          inked += part.GetPixel(x, y) != background(x, y);
        }
      EXPECT_GT(inked, 20) << "no text landed on the small canvas";
    }
}

// A font keeps the coverage of the lines it drew last. Each drawing through one font, in
// an order that comes back to earlier lines after others have pushed them out, is the
// same as that drawing through a font made for it alone (which has drawn nothing): lines
// that differ only in a character, a prefix underline, a tab, the line's height, or the
// font's underline and strike-out never take each other's coverage, and a line drawn
// again in another colour and place (a shadow) is drawn as at first.
TEST(FontEngine, ALineDrawnAgainIsDrawnAsAFreshFontDrawsIt) {
  auto make = [](bool underline, bool strikeOut) {
    LOGFONT lf;
    lf.lfHeight = -20;
    lf.lfUnderline = underline;
    lf.lfStrikeOut = strikeOut;
    std::strcpy(lf.lfFaceName, "DejaVu Sans");
    return imaging::CFont::Create(lf);
  };
  struct Drawing {
    const char* text;
    uint32_t format;
    bool underline, strikeOut;
    COLORREF colour;
    int x, y;
  } drawings[] = {
      {"Time 12:00:01", DT_NOPREFIX, false, false, 0x141414, 7, 9},
      {"Time 12:00:01", DT_NOPREFIX, false, false, 0xFFFFFF, 5, 7},
      {"Time 12:00:02", DT_NOPREFIX, false, false, 0xFFFFFF, 5, 7},
      {"&Time 12:00:01", 0, false, false, 0xFFFFFF, 5, 7},
      {"Time\t12:00:01", DT_EXPANDTABS | DT_NOPREFIX, false, false, 0xFFFFFF, 5, 7},
      {"Time 12:00:01", DT_NOPREFIX | DT_EXTERNALLEADING | DT_SINGLELINE | DT_BOTTOM, false, false, 0xFFFFFF, 5, 7},
      {"Time 12:00:01", DT_NOPREFIX | DT_SINGLELINE | DT_BOTTOM, false, false, 0xFFFFFF, 5, 7},
      {"Time 12:00:01\nsecond line", DT_NOPREFIX, false, false, 0x00FFFF, 0, 0},
      {"Time 12:00:01", DT_NOPREFIX, true, false, 0xFFFFFF, 5, 7},
      {"Time 12:00:01", DT_NOPREFIX, false, true, 0xFFFFFF, 5, 7},
      {"Time 12:00:01", DT_NOPREFIX, false, false, 0x141414, -30, 40},  // cut by the canvas
  };
  auto draw = [](imaging::CFont* font, const Drawing& d) {
    COffscreenCanvas c;
    EXPECT_TRUE(c.Create(nullptr, 0, 0, 190, 64));
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 190; ++x) c.SetPixel(x, y, RGB((x * 7 + y * 3) & 255, (x * 5 + 40) & 255, (y * 11 + x) & 255));
    RECT box{d.x, d.y, d.x + 180, d.y + 60};
    EXPECT_GT(imaging::DrawTextEx(&c, font, d.text, &box, d.format, d.colour), 0);
    std::vector<uint8_t> pixels;
    for (int y = 0; y < 64; ++y) pixels.insert(pixels.end(), c.Row(y), c.Row(y) + 190 * 3);
    return pixels;
  };
  std::vector<std::vector<uint8_t>> fresh;
  for (const Drawing& d : drawings) {
    auto font = make(d.underline, d.strikeOut);
    ASSERT_TRUE(font);
    fresh.push_back(draw(font.get(), d));
  }
  EXPECT_NE(fresh[1], fresh[2]);
  EXPECT_NE(fresh[1], fresh[3]);
  EXPECT_NE(fresh[1], fresh[4]);
  std::shared_ptr<imaging::CFont> fonts[2][2] = {{make(false, false), make(false, true)},
                                                 {make(true, false), make(true, true)}};
  const size_t n = std::size(drawings);
  for (size_t round = 0; round < 3; ++round)
    for (size_t k = 0; k < n; ++k) {
      const size_t i = round == 1 ? n - 1 - k : (k * 5) % n;  // forwards, backwards, strided
      const Drawing& d = drawings[i];
      ASSERT_EQ(draw(fonts[d.underline][d.strikeOut].get(), d), fresh[i])
          << "round " << round << ": \"" << d.text << "\" with format " << d.format;
    }
}
