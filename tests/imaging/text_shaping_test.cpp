// Characters the chosen face lacks, marks and joining scripts: drawn from the faces that
// have them and shaped, while text the face covers keeps its own glyphs and widths.
// Needs the test set's fonts: Liberation (Arial), DejaVu Sans, Droid Sans Fallback (CJK).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "imaging/font_engine.h"
#include "imaging/gdi_functions.h"
#include "imaging/offscreen_canvas.h"

namespace {

std::shared_ptr<imaging::CFont> Font(const char* face, int height = -28) {
  LOGFONT lf;
  lf.lfHeight = height;
  lf.lfWeight = 400;
  std::strcpy(lf.lfFaceName, face);
  return imaging::CFont::Create(lf);
}

int Width(imaging::CFont* font, const std::string& text) {
  RECT r{0, 0, 4000, 200};
  imaging::DrawTextEx(nullptr, font, text, &r, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT, 0);
  return r.Width();
}

// The text black on white, single line from the top left; rows of "#" and "." for messages.
struct Drawing {
  int width = 0, height = 0;
  std::vector<uint8_t> ink;  // 1 where a pixel is not white
  bool Column(int x) const {
    for (int y = 0; y < height; ++y)
      if (ink[static_cast<size_t>(y) * width + x]) return true;
    return false;
  }
  bool SameColumns(const Drawing& other, int x0, int x1) const {
    for (int y = 0; y < height; ++y)
      for (int x = x0; x < x1; ++x)
        if (ink[static_cast<size_t>(y) * width + x] != other.ink[static_cast<size_t>(y) * other.width + x]) return false;
    return true;
  }
  bool operator==(const Drawing& o) const { return width == o.width && height == o.height && ink == o.ink; }
};

void PrintTo(const Drawing& d, std::ostream* os) {
  size_t inked = 0, first = d.ink.size();
  for (size_t i = 0; i < d.ink.size(); ++i)
    if (d.ink[i]) ++inked, first = std::min(first, i);
  *os << d.width << " x " << d.height << ", " << inked << " inked pixels";
  if (inked) *os << ", the first at (" << first % d.width << ", " << first / d.width << ")";
}

Drawing Draw(imaging::CFont* font, const std::string& text, int width = 400, int height = 60,
             uint32_t format = DT_SINGLELINE | DT_NOPREFIX) {
  COffscreenCanvas c;
  EXPECT_TRUE(c.Create(nullptr, 0, 0, width, height));
  RECT all = c.GetRect();
  FillSolid(&c, &all, RGB(255, 255, 255));
  RECT r = all;
  imaging::DrawTextEx(&c, font, text, &r, format, RGB(0, 0, 0));
  Drawing d;
  d.width = width, d.height = height;
  d.ink.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) d.ink[static_cast<size_t>(y) * width + x] = c.GetPixel(x, y) != RGB(255, 255, 255);
  return d;
}

// U+0378 is unassigned: no font has it, so it draws the face's missing-glyph box.
const std::string kMissing = "\u0378";

TEST(TextShaping, CharactersTheFaceLacksComeFromAFaceThatHasThem) {
  struct Case {
    const char* face;
    std::string a, b;  // two characters the face lacks, drawn differently by any face that has them
  } cases[] = {
      {"Arial", "\u6771", "\u4EAC"},           // 東 京
      {"Arial", "\u2713", "\u2717"},           // ✓ ✗
      {"Times New Roman", "\u6771", "\u2713"},
      {"Courier New", "\uAC00", "\u3042"},     // 가 あ
  };
  for (const Case& c : cases) {
    auto font = Font(c.face);
    ASSERT_TRUE(font) << c.face;
    const Drawing box = Draw(font.get(), kMissing), a = Draw(font.get(), c.a), b = Draw(font.get(), c.b);
    EXPECT_FALSE(a == box) << c.face << " " << c.a << " is drawn as the missing-glyph box";
    EXPECT_FALSE(b == box) << c.face << " " << c.b << " is drawn as the missing-glyph box";
    EXPECT_FALSE(a == b) << c.face << ": " << c.a << " and " << c.b << " draw alike";
    EXPECT_GT(Width(font.get(), c.a), 0) << c.face << " " << c.a;
  }
}

TEST(TextShaping, LatinTextKeepsItsGlyphsAndWidthsBesideOtherScripts) {
  for (const char* face : {"Arial", "DejaVu Sans", "Times New Roman"}) {
    auto font = Font(face);
    ASSERT_TRUE(font) << face;
    const std::string latin = "Tokyo AVAWAY fi ";
    const std::string mixed = latin + "\u6771\u4EAC \u2713";
    // Widths add up: no kerning, ligature or other change reaches the Latin part.
    EXPECT_EQ(Width(font.get(), mixed), Width(font.get(), latin) + Width(font.get(), "\u6771\u4EAC \u2713")) << face;
    // The Latin part is drawn pixel for pixel as it is alone.
    const Drawing alone = Draw(font.get(), latin), beside = Draw(font.get(), mixed);
    const int w = Width(font.get(), latin);
    EXPECT_TRUE(alone.SameColumns(beside, 0, w - 2)) << face;
    EXPECT_TRUE(beside.Column(w + 2) || beside.Column(w + 4)) << face << ": nothing drawn after the Latin part";
    // Line breaks of a wrapped paragraph fall where the widths put them.
    RECT one{0, 0, Width(font.get(), "Tokyo \u6771\u4EAC") + 1, 400};
    imaging::DrawTextEx(nullptr, font.get(), "Tokyo \u6771\u4EAC Tokyo \u6771\u4EAC", &one,
                        DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT, 0);
    EXPECT_EQ(one.Height(), 2 * font->CellHeight()) << face;
  }
}

TEST(TextShaping, MarksCombineWithTheirBaseAndJoiningScriptsJoin) {
  // A base and its combining accent draw as the precomposed letter.
  for (const char* face : {"Arial", "DejaVu Sans"}) {
    auto font = Font(face);
    ASSERT_TRUE(font) << face;
    EXPECT_EQ(Draw(font.get(), "e\u0301"), Draw(font.get(), "\u00E9")) << face;
    EXPECT_EQ(Width(font.get(), "A\u030A"), Width(font.get(), "\u00C5")) << face;
  }
  // Arabic letters take their joined forms: two behs side by side are not two isolated ones.
  auto arabic = Font("DejaVu Sans");
  ASSERT_TRUE(arabic);
  const int isolated = Width(arabic.get(), "\u0628");
  EXPECT_NE(Width(arabic.get(), "\u0628\u0628"), 2 * isolated);
  EXPECT_NE(Draw(arabic.get(), "\u0628\u0628"), Draw(arabic.get(), "\u0628\u200C\u0628"));
}

// A font keeps the layouts of the texts it drew last (a time stamp and its shadow at every
// frame): a text drawn again, at another width or in another format, after more texts than
// it keeps, is drawn as by a font that never drew before.
TEST(TextShaping, ATextDrawnAgainAfterOthersIsLaidOutForItsOwnWidthAndFormat) {
  struct Case {
    const char* text;
    int width;
    uint32_t format;
  } const cases[] = {
      {"Peltrane live camera", 400, DT_SINGLELINE | DT_NOPREFIX},
      {"Peltrane live camera", 120, DT_WORDBREAK | DT_NOPREFIX},
      {"Peltrane live camera", 400, DT_WORDBREAK | DT_NOPREFIX},
      {"Peltrane live camera", 100, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX},
      {"Peltrane &live camera", 400, DT_SINGLELINE},
      {"12:00:01", 400, DT_SINGLELINE | DT_NOPREFIX},
      {"12:00:02", 400, DT_SINGLELINE | DT_NOPREFIX},
  };
  constexpr size_t n = std::size(cases);
  auto font = Font("DejaVu Sans");
  ASSERT_TRUE(font);
  for (size_t round = 0; round < 3; ++round)
    for (size_t i = 0; i < n; ++i) {
      const Case& c = cases[(i * (round + 1) + round) % n];  // another order each round
      auto fresh = Font("DejaVu Sans");
      ASSERT_TRUE(fresh);
      EXPECT_EQ(Draw(font.get(), c.text, c.width, 60, c.format), Draw(fresh.get(), c.text, c.width, 60, c.format))
          << "round " << round << ": \"" << c.text << "\" at " << c.width << " wide, format " << c.format;
    }
}

TEST(TextShaping, HostileTextOfManyCharactersDrawsWithinBounds) {
  auto font = Font("Arial", -12);
  ASSERT_TRUE(font);
  std::u32string many;
  for (uint32_t cp = 0x3400; cp < 0x3400 + 3000; ++cp) many.push_back(cp);
  for (uint32_t cp = 0x0300; cp < 0x0370; ++cp) many.push_back(cp);  // marks with no base
  std::string text;
  for (char32_t cp : many) {
    text.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    text.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  COffscreenCanvas c;
  ASSERT_TRUE(c.Create(nullptr, 0, 0, 300, 300));
  RECT r = c.GetRect();
  EXPECT_GT(imaging::DrawTextEx(&c, font.get(), text, &r, DT_WORDBREAK | DT_NOPREFIX, 0), 0);
}

}  // namespace
