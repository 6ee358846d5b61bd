// The typed values of the property pages: exact percentages, image extents, signed
// numbers, cut texts, the frame "mask_" rule and the drawing-order rows; and a page class
// for every page of every page set.
#include <gtest/gtest.h>

#include <climits>

#include "capture/overlay_element.h"
#include "controls/page_protocol.h"
#include "editor/page_values.h"
#include "editor/property_sets.h"

using namespace pages;

// The text is read digit by digit in effect: 0.29 * 100 in a double is just under 29 and would be
// cut to 28. Digits past the second are dropped, so 12.345 gives 1234, and a comma works as the
// decimal point.
TEST(PageValues, TranslucencyIsReadAsExactDecimalText) {
  struct Case {
    const char* text;
    uint32_t stored;
    bool outside;
  };
  // Values outside 0 to 100 are stored as 10000, negative ones too. -0.001 is cut to 0 first and
  // so counts as inside.
  const Case cases[] = {
      {"12.345", 1234, false}, {"0.29", 29, false},   {"1.15", 115, false}, {"4.35", 435, false},
      {"12.3", 1230, false},   {"12,34", 1234, false}, {".5", 50, false},   {" 7", 700, false},
      {"100", 10000, false},   {"100.00", 10000, false}, {"-1", 10000, true}, {"150", 10000, true},
      {"100.01", 10000, true}, {"-0.001", 0, false},  {"abc", 0, false},    {"", 0, false},
      {"99999999999999", 10000, true},
  };
  for (const Case& c : cases) {
    // Preset to the wrong answer, so the parser has to write it in either case.
    bool outside = !c.outside;
    EXPECT_EQ(ParsePercent(c.text, &outside), c.stored) << c.text;
    EXPECT_EQ(outside, c.outside) << c.text;
  }
  EXPECT_EQ(FormatPercent(1234), "12.34");
  EXPECT_EQ(FormatPercent(10000), "100.00");
  EXPECT_EQ(FormatPercent(5), "0.05");
  EXPECT_EQ(FormatPercent(0), "0.00");
}

TEST(PageValues, NumbersReadLikeTheCLibraryAndStayInRange) {
  EXPECT_EQ(ParseSigned("-12"), -12);
  EXPECT_EQ(ParseSigned("  +7px"), 7);
  EXPECT_EQ(ParseSigned("x5"), 0);
  EXPECT_EQ(ParseSigned("99999999999999999999"), INT32_MAX);
  EXPECT_EQ(ParseSigned("-99999999999999999999"), INT32_MIN);
  EXPECT_EQ(ParseUnsigned("300"), 300u);
  EXPECT_EQ(ParseUnsigned("-3"), 0u);
  // 9 and 2600 are the ends of the accepted range; 8 and 2601 already fall back to 320.
  for (auto [text, want] : std::initializer_list<std::pair<const char*, int>>{
           {"5", 320}, {"3000", 320}, {"240", 240}, {"abc", 320}, {"9", 9}, {"8", 320}, {"2600", 2600}, {"2601", 320},
           {"-240", 320}})
    EXPECT_EQ(ParseImageExtent(text), want) << text;
}

// The limit counts bytes. The last character takes two, so a limit of 3 keeps only "ab" and 4
// keeps it all. An embedded null ends the text early.
TEST(PageValues, TextsAreCutWithoutSplittingACharacter) {
  EXPECT_EQ(CutText("abcdef", 4), "abcd");
  EXPECT_EQ(CutText("ab\xC3\xA9", 3), "ab");  // "é" does not fit whole
  EXPECT_EQ(CutText("ab\xC3\xA9", 4), "ab\xC3\xA9");
  EXPECT_EQ(CutText(std::string("a\0b", 3), 10), "a");
}

// Only the file name counts, not its folder, and it must begin with the word and its underscore.
TEST(PageValues, MaskPicturesAreNamedMaskUnderscoreInAnyCase) {
  for (auto [path, mask] : std::initializer_list<std::pair<const char*, bool>>{
           {"/f/mask_oval.png", true}, {"/f/MASK_a.png", true}, {"Mask_.bmp", true}, {"/f/amask_.png", false},
           {"/mask_dir/frame.png", false}, {"/f/mask.png", false}})
    EXPECT_EQ(IsMaskFileName(path), mask) << path;
}

TEST(PageValues, DrawingOrderRowsNameEachTypeAndSkipUnknownOnes) {
  OVERLAYELEMENT e;
  std::string text;
  // One text serves every type: picture types show only the file name, a text element shows it
  // whole, and the others ignore it.
  e.Data = "/pictures/sun.png";
  for (auto [type, want, icon] : std::initializer_list<std::tuple<uint32_t, const char*, int>>{
           {kElementTime, "< Time >", 201}, {kElementDate, "< Date >", 203}, {kElementRectangle, "< Rectangle >", 204},
           {kElementImageFile, "sun.png", 205}, {kElementWatermark, "sun.png", 206}, {kElementVideo, "< Video >", 208},
           {kElementInternetImage, "sun.png", 357}, {kElementScreenCapture, "< Screen Capture >", 358},
           {kElementSpecialText, "< Special Text >", 359}, {kElementText, "/pictures/sun.png", 139}}) {
    e.Type = type;
    ASSERT_TRUE(DrawingOrderText(e, text)) << type;
    EXPECT_EQ(text, want);
    EXPECT_EQ(DrawingOrderIcon(type), icon);
  }
  e.Type = 11;
  EXPECT_FALSE(DrawingOrderText(e, text));
}

// Style 0 is bit 16. With bits 22 and 18 both set the lower one wins, 18 - 16 = 2.
TEST(PageValues, DateStylesMapTheLowestPresetBit) {
  EXPECT_EQ(DateStyleFromF1(0x10000), 0);
  EXPECT_EQ(DateStyleFromF1(0x400000 | 0x40000), 2);
  EXPECT_EQ(DateStyleFromF1(0x800000), -1);  // bit 23 is no style
  EXPECT_EQ(FindDateFormat("%c-%d-%y"), 3);
  // The format must match exactly; a capital Y and a trailing space make this one unknown.
  EXPECT_EQ(FindDateFormat("%c-%d-%Y "), -1);
}

// Walks each type up to and including the last, so a page added to a set without a class to create
// fails here with its tab name.
TEST(PropertyPages, EveryPageOfEverySetHasItsClass) {
  for (uint32_t type = 0; type <= kElementTypeLast; ++type)
    for (const PropertyPageEntry& entry : PropertyPageSet(type)) {
      std::unique_ptr<CDlgPage> page = CreatePropertyPage(entry.dialogId);
      ASSERT_NE(page, nullptr) << entry.tabName << " " << entry.dialogId;
      EXPECT_EQ(page->DialogId(), entry.dialogId);
    }
}
