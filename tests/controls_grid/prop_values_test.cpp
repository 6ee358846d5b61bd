// Property values without a window: the default text, the number and the text setters
// for every value type, over the owner's own variables.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "controls/prop_item.h"

namespace {

// Wraps the caller's own variable: the item keeps the bare pointer, so that variable must live as
// long as the item is used. A bit item still needs its bitMask set by the test.
PROPITEM Item(uint32_t type, void* data, uint32_t dataSize = 0) {
  PROPITEM item;
  item.type = type;
  item.data = data;
  item.dataSize = dataSize;
  strcpy(item.trueText, "Yes");
  strcpy(item.falseText, "No");
  return item;
}

// The starting text "unset" shows up in a failed comparison if the formatter leaves the string
// alone, where an empty start would pass as an empty result.
std::string Text(const PROPITEM& item) {
  std::string out = "unset";
  PropFormatItem(&item, &out);
  return out;
}

TEST(PropValues, FlagsReadTheirTextsIgnoringCaseElseANumber) {
  int32_t flag = 0;
  PROPITEM item = Item(PVT_FLAG, &flag);
  const struct {
    const char* typed;
    int32_t stored;
  } cases[] = {{"yes", 1}, {"NO", 0}, {"5", 1}, {"0", 0}, {"abc", 0}, {"-3", 1}, {"", 0}, {" 7", 1}};
  for (const auto& c : cases) {
    // 42 is neither 0 nor 1, so a setter that stores nothing can't pass for either answer.
    flag = 42;
    PropSetText(&item, c.typed);
    EXPECT_EQ(flag, c.stored) << c.typed;
    EXPECT_EQ(Text(item), c.stored ? "Yes" : "No");
    EXPECT_EQ(PropGetNumber(&item), c.stored);
  }
  // An owner may hold a nonzero value other than 1; the getter still reports plain 1.
  flag = 7;
  EXPECT_EQ(PropGetNumber(&item), 1);
  // The number is compared with zero before any truncation: cut to an integer first, 0.25 would
  // clear the flag.
  PropSetNumber(&item, 0.25);
  EXPECT_EQ(flag, 1);
}

TEST(PropValues, ABitItemChangesOnlyItsBit) {
  // Bit 0x4 is clear in 0xF0, so setting it gives 0xF4; the upper four bits belong to the owner
  // and must survive each call.
  uint32_t word = 0xF0;
  PROPITEM item = Item(PVT_BIT, &word);
  item.bitMask = 0x4;
  EXPECT_EQ(Text(item), "No");
  PropSetText(&item, "YES");
  EXPECT_EQ(word, 0xF4u);
  EXPECT_EQ(Text(item), "Yes");
  EXPECT_EQ(PropGetNumber(&item), 1);
  PropSetNumber(&item, 0);
  EXPECT_EQ(word, 0xF0u);
  // Any nonzero number just sets the masked bit. Were 12 itself merged into the word, the result
  // would be 0xFC, not 0xF4.
  PropSetText(&item, "12");
  EXPECT_EQ(word, 0xF4u);
  PropSetText(&item, "no");
  EXPECT_EQ(word, 0xF0u);
}

TEST(PropValues, NumbersFormatAndParseByType) {
  uint32_t u = 0;
  int32_t s = 0;
  double d = 0;
  PROPITEM ui = Item(PVT_UNSIGNED, &u), si = Item(PVT_SIGNED, &s), di = Item(PVT_DOUBLE, &d);
  // Above INT32_MAX, so a signed conversion on either way would show -294967296 instead.
  PropSetText(&ui, "4000000000");
  EXPECT_EQ(Text(ui), "4000000000");
  PropSetText(&ui, "12abc");
  EXPECT_EQ(u, 12u);
  PropSetText(&si, "-2147483648");
  EXPECT_EQ(Text(si), "-2147483648");
  // Text without a leading number stores 0; it doesn't keep the -2147483648 set before.
  PropSetText(&si, "x");
  EXPECT_EQ(s, 0);
  PropSetText(&di, "1.5e3");
  EXPECT_EQ(d, 1500);
  EXPECT_EQ(Text(di), "1500");
  d = 0.1234567;
  EXPECT_EQ(Text(di), "0.123457");  // "%g": six significant digits
  d = 1e-7;
  EXPECT_EQ(Text(di), "1e-07");
  PropSetText(&di, "junk");
  EXPECT_EQ(d, 0);
  // Truncation goes toward zero: rounding down would give -8.
  PropSetNumber(&si, -7.9);
  EXPECT_EQ(s, -7);
  // A negative number wraps modulo 2^32 here and isn't clamped to 0.
  PropSetNumber(&ui, -1);
  EXPECT_EQ(u, 0xFFFFFFFFu);
  PropSetNumber(&ui, 1e300);  // no word holds it
  EXPECT_EQ(u, 0u);
  EXPECT_EQ(PropGetNumber(&di), 0);
}

TEST(PropValues, MissingDataReadsAsNothing) {
  for (uint32_t type : {PVT_FLAG, PVT_UNSIGNED, PVT_SIGNED, PVT_COLOR, PVT_TEXT, PVT_BIT, PVT_HTML_COLOR}) {
    // The size of 16 goes with a null pointer on purpose: a size alone must not lead the text
    // types to write.
    PROPITEM item = Item(type, nullptr, 16);
    EXPECT_EQ(PropGetNumber(&item), 0) << type;
    PropSetText(&item, "1");  // must not write through the null pointer
    PropSetNumber(&item, 1);
  }
  // Without data a double reads like a stored zero, while a font falls back to a fixed sample
  // text.
  PROPITEM d = Item(PVT_DOUBLE, nullptr);
  EXPECT_EQ(Text(d), "0");
  PROPITEM f = Item(PVT_FONT, nullptr);
  EXPECT_EQ(Text(f), "AaBbCc");
}

TEST(PropValues, OwnerFormattedTypesShowNothing) {
  uint32_t v = 3;
  for (uint32_t type : {PVT_CUSTOM, PVT_LIST}) {
    PROPITEM item = Item(type, &v);
    // The "x" proves that the formatter empties the string as well as returning false.
    std::string out = "x";
    EXPECT_FALSE(PropFormatItem(&item, &out));
    EXPECT_EQ(out, "");
  }
  // Showing nothing doesn't mean storing nothing: a typed number still reaches the owner's word
  // for this type.
  PROPITEM custom = Item(PVT_CUSTOM, &v);
  PropSetText(&custom, "9");
  EXPECT_EQ(v, 9u);
  PROPITEM list = Item(PVT_LIST, &v);
  PropSetText(&list, "5");
  PropSetNumber(&list, 5);
  EXPECT_EQ(v, 9u) << "a custom list stores nothing itself";
  EXPECT_EQ(PropGetNumber(&list), 0);
}

TEST(PropValues, ColoursAreHashRedGreenBlue) {
  COLORREF c = 0;
  PROPITEM item = Item(PVT_COLOR, &c);
  // The text puts red first, while COLORREF keeps red in its lowest byte, so "#FF0000" becomes
  // 0x000000FF.
  PropSetText(&item, "#FF0000");
  EXPECT_EQ(c, 0x000000FFu);
  EXPECT_EQ(Text(item), "#FF0000");
  // Each part takes two digits: 0x0C must print as "0C", or the text would be too short to read
  // back.
  c = RGB(0x12, 0xAB, 0x0C);
  EXPECT_EQ(Text(item), "#12AB0C");
  PropSetText(&item, "red");
  EXPECT_EQ(c, 0u);
  PropSetNumber(&item, RGB(1, 2, 3));
  EXPECT_EQ(c, RGB(1, 2, 3));

  // Eight bytes hold the hash, six digits and the terminator exactly.
  char html[8] = "#000000";
  PROPITEM h = Item(PVT_HTML_COLOR, html, sizeof html);
  PropSetNumber(&h, RGB(0x20, 0x40, 0x80));
  EXPECT_STREQ(html, "#204080");
  EXPECT_EQ(PropGetNumber(&h), RGB(0x20, 0x40, 0x80));
  PropSetText(&h, "#ABCDEF");
  EXPECT_EQ(Text(h), "#ABCDEF");
}

TEST(PropValues, TextsAreCutToTheirBufferWithoutSplittingACharacter) {
  char buf[6];
  // With no zero byte in the buffer beforehand, the terminator that EXPECT_STREQ finds must come
  // from the setter.
  memset(buf, 'z', sizeof buf);
  PROPITEM item = Item(PVT_TEXT, buf, sizeof buf);
  // Six bytes leave room for five characters and the terminator.
  PropSetText(&item, "abcdefgh");
  EXPECT_STREQ(buf, "abcde");
  PropSetText(&item, "abcd\xC3\xA9");  // "abcdé": the é would be cut in two
  EXPECT_STREQ(buf, "abcd");
  PropSetText(&item, "\xC3\xA9t\xC3\xA9");  // "été" fits in 5 bytes
  EXPECT_STREQ(buf, "\xC3\xA9t\xC3\xA9");
  PropSetNumber(&item, 2.5);
  EXPECT_STREQ(buf, "2.5");
  // The text "2.5" reads back as a number without its fraction.
  EXPECT_EQ(PropGetNumber(&item), 2);
  PropSetNumber(&item, 123456789);
  EXPECT_STREQ(buf, "1.234");  // "1.23457e+08" within the buffer
  char none[1] = {'q'};
  PROPITEM zero = Item(PVT_TEXT, none, 0);
  PropSetText(&zero, "abc");
  EXPECT_EQ(none[0], 'q') << "a buffer of no size is never written";
  EXPECT_EQ(Text(zero), "");
  // An unterminated buffer is read no further than its size.
  char raw[4] = {'w', 'x', 'y', 'z'};
  PROPITEM unterminated = Item(PVT_TEXT, raw, sizeof raw);
  EXPECT_EQ(Text(unterminated), "wxyz");
}

TEST(PropValues, PathsKeepTheWholePath) {
  // Both types run over the same buffer, and the folder part stays in the displayed text.
  char path[64] = "";
  for (uint32_t type : {PVT_PATH, PVT_FILE}) {
    PROPITEM item = Item(type, path, sizeof path);
    PropSetText(&item, "/home/me/pictures/Sunset.jpg");
    EXPECT_EQ(Text(item), "/home/me/pictures/Sunset.jpg");
    EXPECT_EQ(PropGetNumber(&item), 0);
  }
}

TEST(PropValues, FontsShowTheirFaceNameAndStoreNothing) {
  LOGFONT lf;
  strcpy(lf.lfFaceName, "DejaVu Sans");
  PROPITEM item = Item(PVT_FONT, &lf);
  EXPECT_EQ(Text(item), "DejaVu Sans");
  // Neither setter touches the font: the face name must still be the one the owner put there.
  PropSetText(&item, "Arial");
  PropSetNumber(&item, 5);
  EXPECT_STREQ(lf.lfFaceName, "DejaVu Sans");
  // With no terminator the last place is still kept for one, so 31 characters come out of the 32.
  // A text item differs: it shows its whole unterminated buffer.
  memset(lf.lfFaceName, 'F', sizeof lf.lfFaceName);  // no terminator
  EXPECT_EQ(Text(item), std::string(31, 'F'));
  EXPECT_EQ(PropGetNumber(&item), 0);
}

}  // namespace

namespace {

TEST(PropValues, TypedNumbersBeyondAWordSaturateAtItsLimits) {
  uint32_t u = 7;
  int32_t s = 7;
  PROPITEM ui = Item(PVT_UNSIGNED, &u), si = Item(PVT_SIGNED, &s);
  // Each text goes to both types. "-3000000000" is below INT32_MIN, so the signed item saturates,
  // while the unsigned one gets 4294967296 - 3000000000 = 1294967296. Once the digits themselves
  // exceed 32 bits, as in "-99999999999", the unsigned item saturates at UINT32_MAX, minus sign or
  // not. One sign is accepted, so "+-5" ends before any digit and gives 0.
  const struct {
    const char* typed;
    int32_t signedValue;
    uint32_t unsignedValue;
  } cases[] = {
      {"3000000000", INT32_MAX, 3000000000u},
      {"-3000000000", INT32_MIN, 0u - 3000000000u},  // within 32 bits: negated, as strtoul does
      {"99999999999", INT32_MAX, UINT32_MAX},
      {"-99999999999", INT32_MIN, UINT32_MAX},
      {"99999999999999999999999", INT32_MAX, UINT32_MAX},
      {"2147483647", INT32_MAX, 2147483647u},
      {"2147483648", INT32_MAX, 2147483648u},
      {"-2147483648", INT32_MIN, 2147483648u},
      {"4294967295", INT32_MAX, UINT32_MAX},
      {"4294967296", INT32_MAX, UINT32_MAX},
      {"-5x", -5, 0u - 5u},
      {" +12abc", 12, 12u},
      {"+-5", 0, 0u},
      {"x", 0, 0u},
  };
  for (const auto& c : cases) {
    PropSetText(&si, c.typed);
    PropSetText(&ui, c.typed);
    EXPECT_EQ(s, c.signedValue) << c.typed;
    EXPECT_EQ(u, c.unsignedValue) << c.typed;
  }
}

}  // namespace
