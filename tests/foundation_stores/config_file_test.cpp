/*
 * Pins down the text format of the configuration store and the behaviour of its accessors. Most
 * tests build a store through setters or parse a literal text, write it out, read it into a second
 * store and compare the two. Dump is the yardstick for that comparison, since it flattens groups
 * and values in list order, while Render and SaveToString give the exact bytes. The remaining
 * tests cover damaged input, failed saves, exchange with a registry value list, enciphered files
 * and stores large enough to strain the name lookup and the file reading.
 */
#include "foundation/config_file.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/reg_value_list.h"
#include "store_test_util.h"
#include "support/temp_dir.h"

namespace {

// The rule above and below a group header is a ';' followed by these 65 dashes.
const std::string kDashes(65, '-');

std::string Render(const CConfigFile& cfg) {
  // A null buffer makes SaveToBuffer return the full length without writing, which sizes the
  // string for the second call. Both calls have to agree, or the text would be cut or padded with
  // NULs.
  std::string text(cfg.SaveToBuffer(nullptr, 0), '\0');
  EXPECT_EQ(cfg.SaveToBuffer(text.data(), text.size()), text.size());
  return text;
}

CConfigFile* Parse(CConfigFile& cfg, const std::string& text) {
  EXPECT_TRUE(cfg.ParseText(text.data(), text.size()));
  return &cfg;
}

// Every group and value of a store, as one comparable text.
std::string Dump(const CConfigFile& cfg) {
  std::string out;
  for (const CFGGROUP* g = cfg.FirstGroup(); g; g = g->next) {
    out += "[" + g->name + "]\n";
    for (const CFGVALUE* v = g->firstValue; v; v = v->next) {
      // The length is recorded beside the data so that a value with empty data still shows what
      // Length reports. Because the lists are walked in order, two equal dumps also mean equal
      // order of groups and values.
      out += std::to_string(v->type) + "|" + v->name + "|" + std::to_string(v->number) + "|" +
             std::to_string(v->Length()) + "|" + v->data + "\n";
    }
  }
  return out;
}

}  // namespace

TEST(ConfigFile, JpegQualityExampleBytes) {
  CConfigFile cfg;
  ASSERT_TRUE(cfg.SetDword(cfg.FindOrAddGroup("Settings"), "JpegQuality", 52));
  // In the last line, 1 is the type prefix for a number, and the number itself stands between '#'
  // and ':'.
  const std::string expected = "; Configuration File\r\n;\r\n\r\n;" + kDashes + "\r\n[Settings]\r\n;" + kDashes +
                               "\r\n;\r\n1:JpegQuality=#52:\r\n";
  EXPECT_EQ(Render(cfg), expected);
  EXPECT_EQ(cfg.SaveToString(), expected);

  // The measuring call and a short buffer.
  char small[10];
  // With a real buffer the result is the number of bytes written, here 10, and not the length the
  // whole text needs. The bytes are a plain prefix of the text, with no terminator added.
  EXPECT_EQ(cfg.SaveToBuffer(small, sizeof small), sizeof small);
  EXPECT_EQ(std::string(small, sizeof small), expected.substr(0, sizeof small));

  TempDir dir;
  ASSERT_TRUE(cfg.Save(dir.File("Default.mfp").c_str()));
  EXPECT_EQ(TempDir::Read(dir.File("Default.mfp")), expected);

  CConfigFile back;
  ASSERT_TRUE(back.Load(dir.File("Default.mfp").c_str()));
  uint32_t q = 0;
  // Group and value names are looked up without regard to case.
  EXPECT_TRUE(back.GetGroupDword("settings", "jpegquality", &q));
  EXPECT_EQ(q, 52u);
}

TEST(ConfigFile, EscapingTable) {
  struct Case {
    std::string raw, escaped;
  } cases[] = {
      {"plain", "plain"},
      {"a b", "a%20b"},
      {"x=\"y\"", "x%3D%22y%22"},
      {"50%", "50%%"},
      {std::string("\x00\x01\x1f\x7f", 4), "%00%01%1F%7F"},
      {"caf\xc3\xa9", "caf%C3%A9"},
      {"\\end\\", "\\end\\"},
      {"", ""},
  };
  for (const auto& c : cases) {
    // The table is checked in both directions: the raw text must produce this escaped form, and
    // the escaped form must give the raw bytes back. A literal '%' is doubled instead of written
    // as %25, while '=', '"' and the space become hex pairs because they would disturb the line
    // syntax or its quoting.
    EXPECT_EQ(EscapeConfigText(c.raw), c.escaped) << c.escaped;
    EXPECT_EQ(UnescapeConfigText(c.escaped), c.raw) << c.escaped;
  }
  // Decoding as the web server meets it: exactly two characters after '%', strtoul style.
  struct Decode {
    std::string raw, decoded;
  } decodes[] = {
      {"%41FF", "AFF"},
      {"%4G", "\x04"},  // both characters are taken
      {"%-1", "\xff"},
      {"%zz", std::string("\0", 1)},
      {"ab%", std::string("ab\0", 3)},
      {"ab%4", "ab\x04"},
      {"\"a%41\"%41", "a%41A"},
      {"\"\"", "\""},
      {"x\"\"y", "x\"y"},
      {std::string("ab\0cd", 5), "ab"},
  };
  // Some traces: in "%4G" the conversion stops at G and yields 4, yet the G is consumed; "%-1"
  // converts to -1, whose low byte is 0xff; "%zz" has no digits and yields a NUL byte. Between
  // quotes a '%' is literal, so the first %41 of the quoted case stays and the one after the
  // closing quote becomes A. A doubled quote gives one quote, and a raw NUL ends the input.
  for (const auto& d : decodes) EXPECT_EQ(UnescapeConfigText(d.raw), d.decoded) << d.raw;
}

TEST(ConfigFile, RoundTripOfTrickyNamesAndEveryType) {
  std::string allBytes;
  // Holds each byte value once, including NUL, so the length has to travel with the data; a C
  // string would stop at the first byte.
  for (int i = 0; i < 256; ++i) allBytes += static_cast<char>(i);
  const double pi = 3.25;
  uint8_t piBytes[8];
  std::memcpy(piBytes, &pi, 8);

  CConfigFile cfg;
  cfg.SetString(nullptr, "before any group", "unnamed");
  // The name mixes a raw high byte, a closing bracket and something that looks like an escape, so
  // a header reader that stops at the first ']' or decodes %41 would change it.
  CFGGROUP* g = cfg.FindOrAddGroup("Caf\xc3\xa9 ]%41 [x]");
  cfg.SetString(g, "name with = and \" and % and \x01 and \xff", "text\\");
  cfg.SetString(g, "empty", "");
  cfg.SetValue(g, "all bytes", kCfgBinary, static_cast<uint32_t>(allBytes.size()), allBytes.data());
  cfg.SetValue(g, "binary empty", kCfgBinary, 0, nullptr);
  cfg.SetDword(g, "max", 0xFFFFFFFFu);
  cfg.SetDword(g, "zero", 0);
  cfg.SetValue(g, "double", kCfgDouble, 8, piBytes);
  cfg.SetValue(g, "untyped bytes", kCfgUntyped, 3, "a=b");
  cfg.SetNumberValue(g, "untyped number", kCfgUntyped, 77);
  cfg.SetValue(g, "flag", kCfgUntyped, 0, nullptr);
  // Names that begin with digits and a ':' look like a type prefix. With a type of its own the
  // value is written behind a real prefix; the untyped one below needs an explicit 0: to keep its
  // 7.
  cfg.SetString(g, "5:starts with a digit", "d");
  cfg.SetNumberValue(g, "7:untyped digit", kCfgUntyped, 3);
  cfg.SetValue(g, ";not a comment", kCfgUntyped, 1, "c");
  cfg.SetValue(g, "[not a group", kCfgUntyped, 1, "g");
  cfg.SetValue(g, "", kCfgUntyped, 0, nullptr);
  cfg.SetString(g, "#>leading", ">#data");
  cfg.SetString(cfg.FindOrAddGroup("Second"), "v", "2");

  TempDir dir;
  const std::string path = dir.File("tricky.cfg");
  ASSERT_TRUE(cfg.Save(path.c_str()));
  CConfigFile back;
  ASSERT_TRUE(back.Load(path.c_str()));
  EXPECT_EQ(Dump(back), Dump(cfg));
  EXPECT_EQ(back.FileName(), path);
  // Saving the loaded store reproduces the file.
  EXPECT_EQ(back.SaveToString(), TempDir::Read(path));

  // An unnamed group that is not first.
  CConfigFile late;
  late.SetString(late.FindOrAddGroup("A"), "a", "1");
  // The unnamed group needs a header of its own here. Without one, "u" would follow the lines of
  // group A and be read back as a value of A.
  late.SetString(late.FindOrAddGroup(nullptr), "u", "2");
  CConfigFile lateBack;
  Parse(lateBack, late.SaveToString());
  EXPECT_EQ(Dump(lateBack), Dump(late));
}

TEST(ConfigFile, UntypedValuesArePrefixedOnlyWhereTheyWouldReadBackOtherwise) {
  struct Case {
    // A line counts as prefixed when it starts with a digit and has a ':' before its '='. So
    // "1x:y" would read back as type 1 with the name y and gets a 0: in front, while "9 lives" has
    // no ':' in its name and "x:1" starts with a letter, and both go out bare. A leading ';' or
    // '[' needs the prefix too, as the line would otherwise be a comment or a header.
    std::string name;
    int kind;  // 0 a bare name, 1 bytes "v:1", 2 the number 7
    std::string line;
  } cases[] = {
      {"12345", 0, "12345"},
      {"12345", 2, "12345=#7:"},
      {"", 1, "=>v:1"},
      {"", 2, "=#7:"},
      {"", 0, "0:"},  // a blank line would be skipped
      {"5", 1, "5=>v:1"},  // the ':' after the '=' is data
      {"12:34", 0, "0:12:34"},
      {"1x:y", 1, "0:1x:y=>v:1"},
      {"x:1", 0, "x:1"},
      {";semi", 1, "0:;semi=>v:1"},
      {"[bracket", 0, "0:[bracket"},
      {"mid;[", 0, "mid;["},
      {"9 lives", 1, "9%20lives=>v:1"},
      {"\xc3\xa9t\xc3\xa9", 1, "%C3%A9t%C3%A9=>v:1"},
      {"#hash", 2, "#hash=#7:"},
  };
  for (const auto& c : cases) {
    CConfigFile cfg;
    CFGGROUP* g = cfg.FindOrAddGroup("G");
    if (c.kind == 0) cfg.SetValue(g, c.name.c_str(), kCfgUntyped, 0, nullptr);
    if (c.kind == 1) cfg.SetValue(g, c.name.c_str(), kCfgUntyped, 3, "v:1");
    if (c.kind == 2) cfg.SetNumberValue(g, c.name.c_str(), kCfgUntyped, 7);
    const std::string text = cfg.SaveToString();
    // The tail starts with the last dash of the rule under the header and the ';' line, so the
    // match covers the whole value line from its first character.
    const std::string tail = "-\r\n;\r\n" + c.line + "\r\n";
    // The min keeps the subtraction from wrapping when the text is shorter than the tail; a
    // wrapped position would make substr throw instead of letting the comparison fail.
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), tail.size())), tail) << c.line;
    CConfigFile back;
    Parse(back, text);
    EXPECT_EQ(Dump(back), Dump(cfg)) << c.line;
  }
  // The prefixed forms of earlier saves still read as the same values.
  CConfigFile old, plain;
  // In the second line nothing stands between the prefix and the '=', so the value's name is
  // empty, the same as in the plain form "=>noname".
  Parse(old, "[G]\r\n0:12345\r\n0:=>noname\r\n0:7=#3:\r\n");
  Parse(plain, "[G]\r\n12345\r\n=>noname\r\n7=#3:\r\n");
  EXPECT_EQ(Dump(old), Dump(plain));
  EXPECT_EQ(old.FindValue(old.FindGroup("G"), "")->data, "noname");
  EXPECT_EQ(old.SaveToString(), plain.SaveToString());
}

TEST(ConfigFile, GroupNamesKeepEveryByteOnOneReadableLine) {
  std::string high, highEscaped;
  for (int i = 128; i < 256; ++i) {
    high += static_cast<char>(i);
    // Room for '%', two hex digits and the terminator, for example "%80".
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", i);
    highEscaped += hex;
  }
  struct Case {
    // In a header a '%' is turned into %25 where the two characters after it spell a byte that the
    // writer itself escapes: ']', '%', a control byte or a high byte. That is why %5D becomes
    // %255D, while %41, %4G and a lone '%' stay readable as they are. Hex digits in either case
    // count, as %0a shows, and in "%%5d" just the second '%' is changed.
    std::string name, header;
  } cases[] = {
      {"Rate 50%25", "[Rate 50%2525]"},
      {"a]b", "[a%5Db]"},
      {"line\r\nbreak", "[line%0D%0Abreak]"},
      {std::string("nul\0x", 5).substr(0, 3), "[nul]"},
      {"FTP Caf\xc3\xa9", "[FTP Caf%C3%A9]"},
      {"tab\there \x01\x7f", "[tab%09here %01%7F]"},
      {"%C3%a9 typed", "[%25C3%25a9 typed]"},
      {"%5D literal", "[%255D literal]"},
      {"%0a%0D%00%25", "[%250a%250D%2500%2525]"},
      {"50%", "[50%]"},
      {"%", "[%]"},
      {"%%5d", "[%%255d]"},
      {"%41 %4G %2", "[%41 %4G %2]"},
      {";not a comment [x", "[;not a comment [x]"},
      {"  spaced  ", "[  spaced  ]"},
      {high, "[" + highEscaped + "]"},
  };
  for (const auto& c : cases) {
    CConfigFile cfg;
    cfg.SetString(cfg.FindOrAddGroup(c.name.c_str()), "v", "1");
    const std::string text = cfg.SaveToString();
    // The line ends on both sides make sure the header fills its line, so a longer header that
    // merely contains this text does not pass.
    EXPECT_NE(text.find("\r\n" + c.header + "\r\n"), std::string::npos) << c.header;
    // A reader that ends a line at the first byte outside 32..126 still sees the header whole.
    for (unsigned char b : c.header) EXPECT_TRUE(b >= 32 && b <= 126) << c.header;
    CConfigFile back;
    Parse(back, text);
    ASSERT_NE(back.FirstGroup(), nullptr) << c.header;
    EXPECT_EQ(back.FirstGroup()->name, c.name) << c.header;
    EXPECT_STREQ(back.GetText(back.FindGroup(c.name.c_str()), "v", ""), "1") << c.header;
    // Saving the parsed store again must give the same header, so names do not pick up another
    // layer of %25 with each save.
    EXPECT_EQ(back.SaveToString(), text) << c.header;
  }
  // Group names as earlier files hold them: not escaped at all, high bytes raw.
  CConfigFile old;
  // The literal is split after \xdf because the following 'e' is a hex digit and would be taken
  // into the escape. On reading, the %25 before ']' and the %41 are kept as typed, whereas %C3%A9
  // is decoded to the two bytes it names.
  Parse(old, "[Rate 50%25]\r\nv=>1\r\n[Gr\xfc\xdf" "e %41]\r\nw=>2\r\n[Caf%C3%A9]\r\n");
  EXPECT_STREQ(old.GetText(old.FindGroup("Rate 50%25"), "v", "-"), "-");  // untyped
  EXPECT_EQ(old.FindValue(old.FindGroup("Rate 50%25"), "v")->data, "1");
  EXPECT_EQ(old.FindValue(old.FindGroup("Gr\xfc\xdf" "e %41"), "w")->data, "2");
  EXPECT_NE(old.FindGroup("Caf\xc3\xa9"), nullptr);
  EXPECT_EQ(old.GroupCount(), 3u);
}

TEST(ConfigFile, ParseTable) {
  CConfigFile cfg;
  // The lines end in LF, a lone CR or CRLF, which are all accepted. "[]" goes back to the unnamed
  // group and "[main]" reopens Main, so the four sections make two groups. The eight bytes of "d"
  // are the little-endian double 0x400A000000000000, which is 3.25. The split literal near the end
  // keeps "cd" out of the \xe9 escape.
  Parse(cfg,
        "top=>1\n"
        "[Main]\r"
        "2:empty=>\r\n"
        "plain=#52\n"
        "5abc=x\n"
        "3:nodata\n"
        "1:n=#12:\n"
        "  ; comment = 1\n"
        "4:d=>%00%00%00%00%00%00%0A%40\n"
        "[]\n"
        "again=>2\n"
        "[main]\n"
        "split=>ab\xe9" "cd=#1\n"
        "12x:typed=>v\n");
  const CFGGROUP* unnamed = cfg.FindGroup(nullptr);
  const CFGGROUP* main = cfg.FindGroup("MAIN");
  ASSERT_TRUE(unnamed && main);
  EXPECT_EQ(cfg.GroupCount(), 2u);
  std::string text;
  EXPECT_TRUE(cfg.GetString(unnamed, "top", text));
  EXPECT_EQ(text, "1");
  EXPECT_TRUE(cfg.GetString(unnamed, "again", text));
  EXPECT_EQ(text, "2");
  EXPECT_STREQ(cfg.GetText(unnamed, "top", "-"), "-");  // untyped data is no text

  char buf[16] = "untouched";
  EXPECT_TRUE(cfg.GetString(main, "empty", buf, sizeof buf));
  EXPECT_STREQ(buf, "");
  // GetText treats an empty text like a missing one and returns the default, so GetString is the
  // call that tells the two apart.
  EXPECT_STREQ(cfg.GetText(main, "empty", "default"), "default");

  const CFGVALUE* plain = cfg.FindValue(main, "PLAIN");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->type, kCfgUntyped);
  uint32_t n = 0;
  EXPECT_TRUE(cfg.GetDword(main, "plain", &n));
  EXPECT_EQ(n, 52u);

  const CFGVALUE* digit = cfg.FindValue(main, "5abc");
  ASSERT_TRUE(digit);
  EXPECT_EQ(digit->type, kCfgUntyped);
  EXPECT_EQ(digit->data, "x");

  const CFGVALUE* nodata = cfg.FindValue(main, "nodata");
  ASSERT_TRUE(nodata);
  EXPECT_EQ(nodata->type, kCfgBinary);
  // A typed line without '=' creates the value but gives it no data. It can be found by name,
  // while GetBinary reports failure.
  EXPECT_FALSE(nodata->HasData());
  char bin[4];
  EXPECT_FALSE(cfg.GetBinary(main, "nodata", bin, sizeof bin));

  EXPECT_STREQ(cfg.GetText(main, "n", "-"), "12");
  EXPECT_STREQ(cfg.GetText(main, "d", "-"), "3.250000");
  EXPECT_EQ(cfg.FindValue(main, "comment"), nullptr);

  // A high byte ends a line; what follows reads as a line of its own.
  EXPECT_EQ(cfg.FindValue(main, "split")->data, "ab");
  EXPECT_TRUE(cfg.GetDword(main, "cd", &n));
  EXPECT_EQ(n, 1u);
  // The line begins "12x:". The leading digits give the type, and what stands between them and the
  // ':' is dropped.
  EXPECT_EQ(cfg.FindValue(main, "typed")->type, 12u);

  // An untyped number survives a save (it used to be written as a bare name).
  CConfigFile back;
  Parse(back, cfg.SaveToString());
  n = 0;
  EXPECT_TRUE(back.GetDword(back.FindGroup("Main"), "plain", &n));
  EXPECT_EQ(n, 52u);
}

TEST(ConfigFile, GettersAndSetters) {
  CConfigFile cfg;
  CFGGROUP* g = cfg.FindOrAddGroup("G");
  cfg.SetDword(g, "a", 5);
  cfg.SetDword(g, "b", 6);
  // GetText renders numbers into one scratch buffer.
  const char* a = cfg.GetText(g, "a", nullptr);
  const char* b = cfg.GetText(g, "b", nullptr);
  // Both pointers refer to the same buffer, so the second call overwrote the 5. A caller has to
  // copy the text before asking for another number.
  EXPECT_EQ(a, b);
  EXPECT_STREQ(a, "6");

  uint32_t n = 99;
  EXPECT_FALSE(cfg.GetDword(g, "missing", &n));
  // A failed lookup leaves the output as it was, so callers can preset it with a default.
  EXPECT_EQ(n, 99u);
  EXPECT_FALSE(cfg.GetGroupDword("nogroup", "a", &n));
  EXPECT_EQ(n, 99u);
  cfg.SetString(g, "text", "123abc");
  EXPECT_TRUE(cfg.GetDword(g, "text", &n));
  EXPECT_EQ(n, 123u);
  cfg.SetString(g, "word", "abc");
  // True means that the value exists, not that its text is numeric: "123abc" gives its leading
  // digits and "abc" gives 0.
  EXPECT_TRUE(cfg.GetDword(g, "word", &n));
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(cfg.SetString(g, "null", static_cast<const char*>(nullptr)));

  // Setting again keeps the place and replaces the type.
  cfg.SetString(g, "A", "now text");
  EXPECT_EQ(g->firstValue->name, "a");
  EXPECT_EQ(g->firstValue->type, kCfgString);
  // The four are a, b, text and word. The refused null string added nothing, and setting "A"
  // reused the record of "a" along with its spelling.
  EXPECT_EQ(g->valueCount, 4u);
  // Number given as bytes keeps their decimal value.
  cfg.SetValue(g, "n", kCfgNumber, 2, "42");
  EXPECT_STREQ(cfg.GetText(g, "n", nullptr), "42");

  char small[4];
  EXPECT_TRUE(cfg.GetString(g, "a", small, sizeof small));
  // The four-byte buffer takes three characters and the terminator, and the cut is still reported
  // as success.
  EXPECT_STREQ(small, "now");
  EXPECT_FALSE(cfg.GetString(g, "b", small, sizeof small));  // a number is no string

  cfg.SetValue(g, "bin", kCfgBinary, 3, "xyz");
  char four[4] = {1, 1, 1, 1};
  EXPECT_TRUE(cfg.GetBinary(g, "bin", four, 4));
  // The buffer is larger than the three bytes stored, and the remainder is filled with zeros.
  EXPECT_EQ(std::string(four, 4), std::string("xyz\0", 4));
  char two[3] = {1, 1, 1};
  // With room for two bytes the data is cut and no terminator follows. The third element is a
  // guard that shows a write past the given size.
  EXPECT_TRUE(cfg.GetBinary(g, "bin", two, 2));
  EXPECT_EQ(two[2], 1);  // exactly size bytes

  // Creates the group when it does not exist yet, which brings the count to two.
  EXPECT_TRUE(cfg.SetGroupString("Other", "k", "v"));
  EXPECT_FALSE(cfg.RemoveGroupByName("missing"));
  EXPECT_EQ(cfg.GroupCount(), 2u);
  EXPECT_TRUE(cfg.RemoveGroupByName("other"));
  EXPECT_EQ(cfg.GroupCount(), 1u);
  EXPECT_FALSE(cfg.RemoveGroup(nullptr));  // no unnamed group
  cfg.Clear();
  EXPECT_EQ(cfg.FirstGroup(), nullptr);

  // Names are cut to 1023 bytes.
  const std::string longName(1500, 'n');
  cfg.SetDword(nullptr, longName.c_str(), 1);
  EXPECT_EQ(cfg.FindGroup(nullptr)->firstValue->name.size(), 1023u);
}

TEST(ConfigFile, DamagedFileLoadsWhatItCanAndIsReported) {
  TempDir dir;
  std::string text = "; Configuration File\r\n[Settings]\r\n1:RunTimes=#7:\r\n2:Name=>ok\r\n";
  text += std::string("\x01\x02garbage\xff\xfe", 11) + "\r\n9:odd=>x\r\n[Cut";
  const std::string path = dir.Write("damaged.mfp", text + "\r\n2:Cut=>Caf%C3%A");
  LogWatch log;
  CConfigFile cfg;
  ASSERT_TRUE(cfg.Load(path.c_str()));
  uint32_t runs = 0;
  EXPECT_TRUE(cfg.GetGroupDword("Settings", "RunTimes", &runs));
  EXPECT_EQ(runs, 7u);
  EXPECT_STREQ(cfg.GetText(cfg.FindGroup("Settings"), "Name", ""), "ok");
  EXPECT_NE(cfg.FindGroup("Cut"), nullptr);
  // The header "[Cut" has no closing bracket and still opens its group. The last escape lacks its
  // second digit, so %A decodes to 0x0a and the value is kept instead of dropped.
  EXPECT_EQ(cfg.FindValue(cfg.FindGroup("Cut"), "Cut")->data, "Caf\xc3\x0a");
  EXPECT_TRUE(log.Has("Configuration File", "4 damaged lines in \"" + path));

  // Missing and empty files fail and leave the store empty.
  EXPECT_FALSE(cfg.Load(dir.File("missing.mfp").c_str()));
  // The store still held the damaged file's groups before this call, so a failed load also
  // discards the earlier contents.
  EXPECT_EQ(cfg.FirstGroup(), nullptr);
  EXPECT_FALSE(cfg.Load(dir.Write("empty.mfp", "").c_str()));
  EXPECT_FALSE(cfg.Load(nullptr));

  // Random bytes never crash.
  uint32_t seed = 12345;
  std::string noise;
  for (int i = 0; i < 20000; ++i) {
    // Unsigned arithmetic wraps by definition, and the fixed seed makes the same noise in each
    // run, so a failure can be repeated.
    seed = seed * 1103515245u + 12345u;
    // The literal has 19 characters; index 19 picks its terminator, which puts NUL bytes into the
    // noise as well.
    noise += "=#%\">[];:0129 \r\nab\xff"[(seed >> 16) % 20];
  }
  CConfigFile n;
  EXPECT_TRUE(n.ParseText(noise.data(), noise.size()));
  CConfigFile n2;
  const std::string again = n.SaveToString();
  n2.ParseText(again.data(), again.size());
  // Whatever the parser made of the noise must be writable in a form that reads back the same, odd
  // names and types included.
  EXPECT_EQ(Dump(n2), Dump(n));
}

TEST(ConfigFile, AppendKeepsTheCurrentGroup) {
  CConfigFile cfg;
  Parse(cfg, "[First]\na=>1\n");
  const std::string more = "b=>2\n[Second]\nc=>3\n";
  // The third argument keeps what is already loaded. The text starts with a value before any
  // header, so "b" lands in First, the group that was open when the earlier text ended.
  ASSERT_TRUE(cfg.ParseText(more.data(), more.size(), true));
  EXPECT_NE(cfg.FindValue(cfg.FindGroup("First"), "b"), nullptr);
  EXPECT_NE(cfg.FindValue(cfg.FindGroup("Second"), "c"), nullptr);
  EXPECT_FALSE(cfg.ParseText(nullptr, 3));
  EXPECT_FALSE(cfg.ParseText("x", 0));
}

TEST(ConfigFile, FailedSaveSaysSoAndKeepsTheOldFile) {
  TempDir dir;
  const std::string path = dir.File("Default.mfp");
  CConfigFile good;
  good.SetDword(good.FindOrAddGroup("Settings"), "RunTimes", 3);
  ASSERT_TRUE(good.Save(path.c_str()));
  const std::string before = TempDir::Read(path);

  CConfigFile big;
  big.SetString(big.FindOrAddGroup("Settings"), "Blob", std::string(100000, 'x'));
  LogWatch log;
  {
    // The blob alone is 100000 bytes, so the save must fail midway. The limit ends with this
    // block, before the files are read and saved again below.
    FileSizeLimit limit(4096);  // the disk fills part-way through the save
    EXPECT_FALSE(big.Save(path.c_str()));
  }
  // The old file has to survive byte for byte, so a save may not touch it until the new text has
  // been written completely.
  EXPECT_EQ(TempDir::Read(path), before);
  EXPECT_TRUE(log.Has("Configuration File", "could not be saved to \"" + path));

  // A save without any name, and one into a missing folder, fail as well.
  CConfigFile unnamed;
  // This store has neither loaded nor saved a file, so there is no remembered name to fall back
  // on.
  EXPECT_FALSE(unnamed.Save());
  EXPECT_FALSE(good.Save(dir.File("no/such/folder/x.cfg").c_str()));
  // The remembered name of a load is used by a save without a name.
  CConfigFile loaded;
  ASSERT_TRUE(loaded.Load(path.c_str()));
  loaded.SetDword(loaded.FindGroup("Settings"), "RunTimes", 4);
  ASSERT_TRUE(loaded.Save());
  EXPECT_NE(TempDir::Read(path).find("1:RunTimes=#4:"), std::string::npos);
}

TEST(ConfigFile, ImportValueList) {
  CRegValueList list;
  list.SetString("Address", "ftp.example.com");
  list.SetString("Folder", "");
  list.SetDword("Port", 21);
  list.SetValue(kRegBinary, "Blob", "\x01\x02", 2);
  list.SetValue(kRegBinary, "NoData", nullptr, 0);
  CConfigFile cfg;
  CFGGROUP* g = cfg.FindOrAddGroup("Server");
  cfg.SetString(g, "Folder", "old");
  // Importing merges into the group: values already there are replaced by name, and the registry
  // types are mapped to those of the store.
  ASSERT_TRUE(cfg.ImportValueList(g, &list));
  EXPECT_FALSE(cfg.ImportValueList(nullptr, &list));
  EXPECT_STREQ(cfg.GetText(g, "Address", ""), "ftp.example.com");
  std::string folder = "x";
  EXPECT_TRUE(cfg.GetString(g, "Folder", folder));
  EXPECT_EQ(folder, "");  // an emptied text replaces the old one
  uint32_t port = 0;
  EXPECT_TRUE(cfg.GetDword(g, "Port", &port));
  EXPECT_EQ(port, 21u);
  EXPECT_EQ(cfg.FindValue(g, "Blob")->type, kCfgBinary);
  // A binary value without data is skipped, unlike the empty text "Folder", which is imported and
  // overwrites the old one.
  EXPECT_EQ(cfg.FindValue(g, "NoData"), nullptr);

  // And back: an empty string stays an empty text.
  CRegValueList again;
  ASSERT_TRUE(again.ImportGroup(&cfg, "server"));
  EXPECT_FALSE(again.ImportGroup(&cfg, "missing"));
  EXPECT_EQ(again.FindValue("Folder")->type, kRegText);
  // The entry exists with a text type, yet GetText returns the default because the text is empty,
  // as it does in the configuration store.
  EXPECT_STREQ(again.GetText("Folder", "def"), "def");
  EXPECT_EQ(again.GetDword("Port", 0), 21u);
  EXPECT_EQ(again.FindValue("Port")->type, kRegDword);
  EXPECT_EQ(again.FindValue("Blob")->type, kRegBinary);
  EXPECT_EQ(std::string(again.GetData("Blob"), 2), "\x01\x02");
}

TEST(ConfigFile, PasswordEnciphersTheFile) {
  TempDir dir;
  const std::string path = dir.File("secret.cfg");
  CConfigFile cfg;
  cfg.SetPassword("pass");
  cfg.SetString(cfg.FindOrAddGroup("G"), "v", "hello");
  ASSERT_TRUE(cfg.Save(path.c_str()));
  const std::string bytes = TempDir::Read(path);
  // Enciphering keeps the length, so the file is as long as the plain text that SaveToString
  // returns.
  EXPECT_EQ(bytes.size(), cfg.SaveToString().size());
  EXPECT_EQ(bytes.find("; Configuration File"), std::string::npos);

  CConfigFile back;
  back.SetPassword("pass");
  ASSERT_TRUE(back.Load(path.c_str()));
  EXPECT_STREQ(back.GetText(back.FindGroup("G"), "v", ""), "hello");
  CConfigFile plain;
  // The result is ignored on purpose: read without the password the bytes are noise, and whether
  // any of it parses does not matter as long as group G is not found.
  plain.Load(path.c_str());
  EXPECT_EQ(plain.FindGroup("G"), nullptr);
}

// A store far larger than its indexes' first size: every group and value is found in any
// case after the load, a name met again in another case is the same record, groups
// removed among many stay gone while the rest are found, and the text written back is the
// text read, in its order.
TEST(ConfigFile, LargeStoreFindsEveryNameInAnyCaseAndKeepsItsOrder) {
  constexpr int kGroups = 3000;
  constexpr int kValuesInOne = 8000;
  // 7919 is prime and does not divide 3000, so the product modulo 3000 hits each number from 0 to
  // 2999 once. The names are thus distinct but out of numeric order (k = 1 gives 1919), which lets
  // the order checks below tell file order from sorted order.
  const auto groupName = [](int k) { return "Publish Task " + std::to_string((k * 7919) % kGroups); };
  std::string text = "; Configuration File\r\n;\r\n";
  for (int k = 0; k < kGroups; ++k) {
    text += "\r\n[" + groupName(k) + "]\r\n2:Host=>ftp" + std::to_string(k) + "\r\n1:Port=#" + std::to_string(k) +
            ":\r\n";
  }
  text += "\r\n[Many]\r\n";
  for (int v = 0; v < kValuesInOne; ++v) text += "2:Value" + std::to_string(kValuesInOne - v) + "=>" + std::to_string(v) + "\r\n";
  // Names seen again in another case: the earlier records, set again in place.
  text += "[PUBLISH TASK 5]\r\n2:HOST=>again\r\n[many]\r\n2:VALUE1=>last\r\n";

  CConfigFile cfg;
  ASSERT_TRUE(cfg.ParseText(text.data(), text.size()));
  // The extra one is Many. The reopened headers in capitals must not add groups of their own.
  ASSERT_EQ(cfg.GroupCount(), static_cast<uint32_t>(kGroups + 1));
  std::string out;
  for (int k = 0; k < kGroups; ++k) {
    std::string name = groupName(k);
    // toupper takes an int in the range of unsigned char or EOF, so a plain char that may be
    // negative is converted first.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const CFGGROUP* g = cfg.FindGroup(name.c_str());
    ASSERT_NE(g, nullptr) << name;
    EXPECT_EQ(g->name, groupName(k));
    ASSERT_TRUE(cfg.GetString(g, "host", out));
    EXPECT_EQ(out, (k * 7919) % kGroups == 5 ? "again" : "ftp" + std::to_string(k));
    uint32_t port = 0;
    EXPECT_TRUE(cfg.GetDword(g, "PORT", &port));
    EXPECT_EQ(port, static_cast<uint32_t>(k));
  }
  const CFGGROUP* many = cfg.FindGroup("MANY");
  ASSERT_NE(many, nullptr);
  EXPECT_EQ(many->valueCount, static_cast<uint32_t>(kValuesInOne));
  for (int v = 0; v < kValuesInOne; ++v) {
    ASSERT_TRUE(cfg.GetString(many, ("vALUE" + std::to_string(kValuesInOne - v)).c_str(), out)) << v;
    // Names count down while the data counts up: v = 0 is Value8000 and v = 7999 is Value1, whose
    // "7999" was replaced by "last".
    EXPECT_EQ(out, kValuesInOne - v == 1 ? "last" : std::to_string(v));
  }
  EXPECT_EQ(many->lastValue->name, "Value1");  // set again where it stood, its case kept

  // The groups and values in the order they were read, and so written back.
  const CFGGROUP* g = cfg.FirstGroup();
  for (int k = 0; k < kGroups; ++k, g = g->next) ASSERT_EQ(g->name, groupName(k));
  const CFGVALUE* v = many->firstValue;
  for (int i = 0; i < kValuesInOne; ++i, v = v->next) ASSERT_EQ(v->name, "Value" + std::to_string(kValuesInOne - i));
  CConfigFile again;
  const std::string written = Render(cfg);
  ASSERT_TRUE(again.ParseText(written.data(), written.size()));
  EXPECT_EQ(Dump(again), Dump(cfg));

  // Every third group removed by a name in another case; the others stay found.
  for (int k = 0; k < kGroups; k += 3) {
    std::string name = groupName(k);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_TRUE(cfg.RemoveGroupByName(name.c_str())) << name;
  }
  for (int k = 0; k < kGroups; ++k) {
    const CFGGROUP* g = cfg.FindGroup(groupName(k).c_str());
    if (k % 3 == 0) {
      EXPECT_EQ(g, nullptr) << k;
    } else {
      ASSERT_NE(g, nullptr) << k;
      EXPECT_EQ(g->name, groupName(k));
    }
  }
  // The same name was removed in the loop above, so a second removal finds nothing.
  EXPECT_FALSE(cfg.RemoveGroupByName(groupName(0).c_str()));
  // Adding a removed name again makes a fresh group at the end of the list, with none of its
  // former values.
  CFGGROUP* readded = cfg.FindOrAddGroup(groupName(0).c_str());
  EXPECT_EQ(cfg.LastGroup(), readded);
  EXPECT_EQ(readded->firstValue, nullptr);
}

// A file is read a block at a time: lines of every length fall across the blocks' edges,
// one line is longer than a block, and the lines that cannot be read are counted across
// them all. What loads is what the whole text parses to, line numbers included.
TEST(ConfigFile, LargeFileLoadsAsItsWholeTextParses) {
  TempDir dir;
  std::string text = "; Configuration File\r\n";
  uint32_t line = 1, firstBad = 0, bad = 0;
  uint32_t seed = 7;
  for (int k = 0; k < 6000; ++k) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t r = seed >> 16;
    if (k % 500 == 0) {
      text += "[Group %25" + std::to_string(k) + "]\r\n";
    } else if (k % 1500 == 1400) {
      text += "2:Bad=>%G" + std::string(r % 40, 'b') + "\r\n";  // a '%' no writer makes
      ++bad;
      if (!firstBad) firstBad = line + 1;
    } else if (k == 3333) {
      text += "2:Long=>" + std::string(100000, 'L') + "\r\n";
    } else {
      text += "2:Name" + std::to_string(r % 900) + "=>" + std::string(r % 97, 'x') + "%20y\r\n";
    }
    ++line;
  }
  const std::string path = dir.Write("large.mfp", text);
  LogWatch log;
  CConfigFile loaded, parsed;
  ASSERT_TRUE(loaded.Load(path.c_str()));
  ASSERT_TRUE(parsed.ParseText(text.data(), text.size()));
  EXPECT_EQ(Dump(loaded), Dump(parsed));
  // Step 3333 comes after the header written at k = 3000. The name keeps its %25 because the
  // digits 30 after it do not spell a byte that headers escape.
  const CFGVALUE* longValue = loaded.FindValue(loaded.FindGroup("Group %253000"), "Long");
  ASSERT_NE(longValue, nullptr);
  EXPECT_EQ(longValue->Length(), 100000u);
  EXPECT_TRUE(log.Has("Configuration File", std::to_string(bad) + " damaged lines in \"" + path +
                                                "\" (the first at line " + std::to_string(firstBad) + ")"));

  // Lines ended by CR alone give a block no line end to stop at.
  std::string crOnly = text;
  for (char& c : crOnly) {
    // Replacing LF with a space keeps the length and leaves a lone CR as the line end, so a reader
    // that looks for LF finds none in the whole file.
    if (c == '\n') c = ' ';
  }
  CConfigFile crLoaded, crParsed;
  ASSERT_TRUE(crLoaded.Load(dir.Write("cr.mfp", crOnly).c_str()));
  ASSERT_TRUE(crParsed.ParseText(crOnly.data(), crOnly.size()));
  EXPECT_EQ(Dump(crLoaded), Dump(crParsed));
  EXPECT_EQ(crLoaded.FileName(), dir.File("cr.mfp"));
}
