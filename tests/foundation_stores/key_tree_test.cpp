#include "foundation/key_tree.h"

#include <gtest/gtest.h>


#include "store_test_util.h"
#include "support/temp_dir.h"

namespace {

std::string Bytes(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += static_cast<char>(i * 7 + 1);
  return out;
}

std::string HexList(size_t n) {
  std::string out;
  const std::string b = Bytes(n);
  for (size_t i = 0; i < n; ++i) {
    char piece[4];
    std::snprintf(piece, sizeof piece, "%02x", static_cast<unsigned>(static_cast<uint8_t>(b[i])));
    out += piece;
    if (i + 1 < n) out += ',';
    if (i + 1 < n && (i + 1 == 20 || (i + 1 > 20 && (i + 1 - 20) % 25 == 0))) out += "\\\r\n  ";
  }
  return out;
}

std::string Dump(CKeyTree& tree) {
  std::string out;
  for (const KEYNODE* k = tree.FirstItem(); k; k = CKeyTree::NextItem(k)) {
    out += "[" + std::string(k->values->GetName()) + "]\n";
    for (const REGVALUE* v = k->values->FirstItem(); v; v = CRegValueList::NextItem(v)) {
      out += v->name + "|" + std::to_string(v->type) + "|" + v->data + "\n";
    }
  }
  return out;
}

std::string ParseDump(const std::string& text) {
  CKeyTree tree;
  EXPECT_TRUE(tree.ParseRegText(text.data(), text.size(), false));
  return Dump(tree);
}

}  // namespace

TEST(KeyTree, WrittenBytes) {
  CKeyTree tree;
  CRegValueList* key = tree.GetOrAddKey("ImageMap");
  ASSERT_TRUE(key);
  EXPECT_STREQ(key->GetName(), "ImageMap");
  key->SetString(nullptr, "default");
  key->SetString("say \"hi\"", "a \"quoted\" text");
  key->SetString("empty", "");
  key->SetDword("Port", 0x1bu);
  key->SetValue(kRegDword, "nodata", nullptr, 0);
  for (size_t n : {0, 1, 20, 21, 45, 46}) {
    const std::string b = Bytes(n);
    key->SetValue(kRegBinary, ("hex" + std::to_string(n)).c_str(), b.data(), static_cast<uint32_t>(n));
  }
  tree.GetOrAddKey("Odd]Name\x01");

  const std::string text = tree.RenderRegText();
  const std::string start = "REGEDIT4\r\n;\r\n; Marrowfield Software (http://www.marrowfield.com)\r\n;\r\n; Created - ";
  ASSERT_EQ(text.substr(0, start.size()), start);
  const size_t stampEnd = text.find("\r\n;\r\n", start.size());
  ASSERT_NE(stampEnd, std::string::npos);
  // "%W, %B %d, %Y - %h:%m:%s %A", as "Wednesday, December 16, 2026 - 07:49:24 AM"
  const std::string stamp = text.substr(start.size(), stampEnd - start.size());
  const size_t comma = stamp.find(", ");
  ASSERT_NE(comma, std::string::npos);
  EXPECT_EQ(stamp.substr(comma - 3, 3), "day");
  const std::string tail = stamp.substr(stamp.size() - 20);  // ", 2026 - 07:49:24 AM"
  EXPECT_EQ(tail.substr(0, 2), ", ");
  EXPECT_EQ(tail.substr(6, 3), " - ");
  EXPECT_EQ(tail[11], ':');
  EXPECT_EQ(tail[14], ':');
  EXPECT_TRUE(tail.substr(17) == " AM" || tail.substr(17) == " PM") << stamp;
  const size_t headerLength = stampEnd + 5;
  std::string expected =
      "\r\n[ImageMap]\r\n"
      "@=\"default\"\r\n"
      "\"say \\\"hi\\\"\"=\"a \\\"quoted\\\" text\"\r\n"
      "\"empty\"=\"\"\r\n"
      "\"Port\"=dword:0000001b\r\n"
      "\"nodata\"=dword:\r\n";
  for (size_t n : {0, 1, 20, 21, 45, 46}) expected += "\"hex" + std::to_string(n) + "\"=hex:" + HexList(n) + "\r\n";
  expected += "\r\n[OddName]\r\n";
  EXPECT_EQ(text.substr(headerLength), expected);
  // The 21-byte value: 20 bytes, the continuation, one byte.
  EXPECT_NE(text.find("=hex:01,08,0f,16,1d,24,2b,32,39,40,47,4e,55,5c,63,6a,71,78,7f,86,\\\r\n  8d\r\n"),
            std::string::npos);

  TempDir dir;
  ASSERT_TRUE(tree.SaveRegFile(dir.File("Webserver.cfg").c_str()));
  CKeyTree back;
  ASSERT_TRUE(back.LoadRegFile(dir.File("Webserver.cfg").c_str()));
  EXPECT_EQ(Dump(back), Dump(tree).replace(Dump(tree).find("Odd]Name\x01"), 9, "OddName"));
  EXPECT_EQ(back.GetKey("ImageMap")->GetDword("nodata", 5), 0u);
  EXPECT_EQ(back.GetKey("ImageMap")->GetSize("hex21"), 21u);
}

TEST(KeyTree, RoundTripOfTrickyTexts) {
  CKeyTree tree;
  CRegValueList* key = tree.GetOrAddKey("FolderMap");
  const char* texts[] = {
      "C:\\web\\",        // ends in a backslash
      "\\",               // a backslash alone
      "a\\\\",            // two at the end
      "x\\\"y",           // a backslash before a quote
      "trailing  ",       // blanks at the end
      "  leading",        // and at the start
      "\ttab\t",          // tabs
      "/home/jos\xc3\xa9/web",  // UTF-8
      "=;[\"@",           // the format's own characters
      "",
  };
  int i = 0;
  for (const char* t : texts) key->SetString(("t" + std::to_string(i++)).c_str(), t);
  key->SetString("caf\xc3\xa9 name \\", "v");
  key->SetString("@", "a value named @");
  tree.GetOrAddKey("lvars\\sch\xc3\xa9ma.htp")->SetDword("n", 7);
  tree.GetOrAddKey("imagemap");  // a key of its own: paths are exact

  TempDir dir;
  const std::string path = dir.File("HtmlVars.cfg");
  ASSERT_TRUE(tree.SaveRegFile(path.c_str()));
  CKeyTree back;
  ASSERT_TRUE(back.LoadRegFile(path.c_str()));
  EXPECT_EQ(Dump(back), Dump(tree));
  EXPECT_EQ(back.GetKey("ImageMap"), nullptr);
  EXPECT_NE(back.GetKey("imagemap"), nullptr);
}

TEST(KeyTree, ReaderTable) {
  // A first line that is a key line is not skipped; an empty line adds nothing; a line of
  // blanks sets the default value.
  EXPECT_EQ(ParseDump("[A]\r\n\"x\"=\"1\"\r\n\r\n"), "[A]\nx|1|1\n");
  EXPECT_EQ(ParseDump("REGEDIT4\r\n[A]\r\n   \r\n"), "[A]\n|1|\n");
  EXPECT_EQ(ParseDump("REGEDIT4\n\n[A]\n\n; note\n\"x\"=dword:\n"), "[A]\nx|4|\n");
  // Doubled backslashes stay doubled; other kinds become type 0 without data and their
  // continuation lines are not read as values.
  EXPECT_EQ(ParseDump("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software]\r\n"
                      "\"Path\"=\"C:\\\\web\\\\dir\"\r\n"
                      "\"Exp\"=hex(2):25,00,55,00,\\\r\n  53,00,00,00\r\n"
                      "\"After\"=dword:00000010\r\n"),
            "[HKEY_CURRENT_USER\\Software]\nPath|1|C:\\\\web\\\\dir\nExp|0|\nAfter|4|" + std::string("\x10\0\0\0", 4) +
                "\n");
  // Unquoted words, hex oddities, a default value, upper-case kinds.
  EXPECT_EQ(ParseDump("x\n[K]\n@=plain word  \nw=:x\nh=HEX:1,ff, 0a\nd=DWORD: 1A\nn\n"),
            "[K]\n|1|plain word\nw|1|\nh|3|\x01\xff\x0a\nd|4|" + std::string("\x1a\0\0\0", 4) + "\nn|1|\n");
  // Before any key: key path, value name and text in one line.
  EXPECT_EQ(ParseDump("REGEDIT4\nvars\\Title=\"My page\"\nvars/@=def\n[vars]\n\"b\"=\"2\"\n"),
            "[vars]\nTitle|1|My page\n|1|def\nb|1|2\n");
  // A cut file.
  EXPECT_EQ(ParseDump("REGEDIT4\n[K]\n\"h\"=hex:01,02,\\\n"), "[K]\nh|3|\x01\x02\n");
  EXPECT_EQ(ParseDump("REGEDIT4\n[K"), "[K]\n");
  EXPECT_EQ(ParseDump(std::string("REGEDIT4\n[K]\n\"a\"=\"1\"\n\0\"b\"=\"2\"\n", 28)), "[K]\na|1|1\n");
}

// Tokens as the reader takes them: quotes switch quoting and go, the stop counts only
// outside quotes, a backslash escapes only a quote, control bytes go, blanks at the end
// go unless quoted. The buffer form replaces what its buffer held.
TEST(KeyTree, QuotedTokenTable) {
  struct Case {
    std::string text;
    char stop;
    std::string token;
    size_t end;
  };
  const Case cases[] = {
      {"\042a  \042  b  =x", '=', "a    b", 10},
      {"\042a  \042  b  =x", ',', "a    b  =x", 12},
      {"  lead and tail  ", '=', "  lead and tail", 17},
      {"x\134\042y\134z\134\134", '=', "x\042y\134z\134\134", 8},
      {"\042C:\134\134web\134\134\042\134\134", '=', "C:\134\134web\134\042\134\134", 13},
      {"a\001b\177\042c\011d\042\011=", '=', "abc\011d", 10},
      {"a\001b\177\042c\011d\042\011=", ',', "abc\011d\011=", 11},
      {"\042a=b\042=c", '=', "a=b", 5},
      {"ab\015\012cd", '=', "ab", 2},
      {"caf\303\251 \042x=y\042 z,w", ',', "caf\303\251 x=y z", 13},
      {"\042\042  \042\042", '=', "", 6},
      {"\042unclosed  ", '=', "unclosed  ", 11},
  };
  std::string buffer = "left from the line before";
  for (const Case& c : cases) {
    size_t end = 0;
    EXPECT_EQ(ReadQuotedToken(c.text.data(), c.text.size(), end, c.stop), c.token) << c.text;
    EXPECT_EQ(end, c.end) << c.text;
    end = 0;
    ReadQuotedToken(c.text.data(), c.text.size(), end, c.stop, buffer);
    EXPECT_EQ(buffer, c.token) << c.text;
  }
}

TEST(KeyTree, Utf16FilesAndDamagedFiles) {
  TempDir dir;
  const std::string text = "Windows Registry Editor Version 5.00\r\n\r\n[Video]\r\n\"Name\"=\"Cam\xc3\xa9ra\"\r\n";
  // UTF-8 to UTF-16 by hand: every character here is in the BMP.
  std::u16string wide;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      wide += static_cast<char16_t>(c);
    } else {
      wide += static_cast<char16_t>(((c & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F));
      ++i;
    }
  }
  std::string le = "\xff\xfe", be = "\xfe\xff";
  for (char16_t w : wide) {
    le += static_cast<char>(w & 0xFF);
    le += static_cast<char>(w >> 8);
    be += static_cast<char>(w >> 8);
    be += static_cast<char>(w & 0xFF);
  }
  for (const std::string& file : {le, be}) {
    CKeyTree tree;
    ASSERT_TRUE(tree.LoadRegFile(dir.Write("u16.reg", file).c_str()));
    ASSERT_NE(tree.GetKey("Video"), nullptr);
    EXPECT_STREQ(tree.GetKey("Video")->GetText("Name"), "Cam\xc3\xa9ra");
  }
  // A file of many read blocks is converted whole: no key is cut where a block ends.
  std::string many = "\xff\xfe";
  const auto addWide = [&many](const std::string& ascii) {
    for (char c : ascii) many += {c, '\0'};
  };
  addWide("REGEDIT4\r\n");
  constexpr int kWideKeys = 4000;
  for (int k = 0; k < kWideKeys; ++k) addWide("\r\n[Folder " + std::to_string(k) + "]\r\n\"Path\"=\"/srv/" + std::to_string(k) + "\"\r\n");
  ASSERT_GT(many.size(), 3u * 65536);
  CKeyTree manyTree;
  ASSERT_TRUE(manyTree.LoadRegFile(dir.Write("many16.reg", many).c_str()));
  EXPECT_EQ(manyTree.Count(), static_cast<uint32_t>(kWideKeys));
  for (int k = 0; k < kWideKeys; ++k) {
    const CRegValueList* key = manyTree.GetKey(("Folder " + std::to_string(k)).c_str());
    ASSERT_NE(key, nullptr) << k;
    ASSERT_EQ(key->Count(), 1u) << k;
    EXPECT_EQ(key->FirstItem()->data, "/srv/" + std::to_string(k)) << k;
  }
  // A lone surrogate cannot be converted: the load fails and leaves the tree empty.
  CKeyTree bad;
  bad.GetOrAddKey("old");
  EXPECT_FALSE(bad.LoadRegFile(dir.Write("bad.reg", std::string("\xff\xfe[\0\x00\xd8]\0", 8)).c_str()));
  EXPECT_EQ(bad.Count(), 0u);
  EXPECT_FALSE(bad.LoadRegFile(dir.File("missing.reg").c_str()));
  EXPECT_FALSE(bad.LoadRegFile(nullptr));

  // Damage is read as far as it goes and reported.
  LogWatch log;
  CKeyTree damaged;
  const std::string path = dir.Write("damaged.cfg", "REGEDIT4\n[Driver 0]\n\"Rate\"=dword:0000000f\nrubbish\n\"u\"=url:x\n");
  ASSERT_TRUE(damaged.LoadRegFile(path.c_str()));
  EXPECT_EQ(damaged.GetKey("Driver 0")->GetDword("Rate", 0), 15u);
  EXPECT_TRUE(log.Has("Registry File", "2 lines of \"" + path));
}

TEST(KeyTree, FailedSaveKeepsTheOldFile) {
  TempDir dir;
  const std::string path = dir.File("Video.cfg");
  CKeyTree tree;
  tree.GetOrAddKey("Driver 0")->SetDword("FrameRate", 15);
  ASSERT_TRUE(tree.SaveRegFile(path.c_str()));
  const std::string first = TempDir::Read(path);
  EXPECT_EQ(tree.SaveRaw(path), first.size());
  // The raw save writes the file anew, with a time stamp of its own: that is the old file
  // a failed save must keep.
  const std::string before = TempDir::Read(path);

  tree.GetOrAddKey("Driver 1")->SetString("Blob", std::string(50000, 'b'));
  LogWatch log;
  {
    FileSizeLimit limit(2048);
    EXPECT_FALSE(tree.SaveRegFile(path.c_str()));
    EXPECT_EQ(tree.SaveRaw(path), 0u);
  }
  EXPECT_EQ(TempDir::Read(path), before);
  EXPECT_TRUE(log.Has("Registry File", "could not be saved to \"" + path));
  EXPECT_FALSE(tree.SaveRegFile(dir.File("no/folder/x.cfg").c_str()));
}

TEST(KeyTree, KeysAndValues) {
  CKeyTree tree;
  tree.SetMinValueSize(1024);
  CRegValueList* key = tree.GetOrAddKey("vars");
  EXPECT_EQ(tree.GetOrAddKey("vars"), key);
  EXPECT_EQ(tree.Count(), 1u);
  EXPECT_EQ(key->MinValueSize(), 1024u);
  key->SetString("Title", "abc");
  EXPECT_EQ(key->GetSize("Title"), 1024u);
  EXPECT_FALSE(tree.RemoveValue("vars", "title"));
  EXPECT_FALSE(tree.RemoveValue("Vars", "Title"));
  EXPECT_TRUE(tree.RemoveValue("vars", "Title"));
  EXPECT_EQ(key->Count(), 0u);
  EXPECT_EQ(tree.GetKey(nullptr), nullptr);
  tree.Clear();
  EXPECT_EQ(tree.GetKey("vars"), nullptr);
  EXPECT_NE(tree.GetOrAddKey("vars"), nullptr);
}

// A tree far larger than its first index: every key and value is found after the load,
// and the text written back is the text read, in its order.
TEST(KeyTree, LargeTreeKeepsItsOrderAndEveryValue) {
  std::string body;
  constexpr int kKeys = 3000;
  constexpr int kValuesInOne = 8000;
  for (int k = 0; k < kKeys; ++k) {
    body += "\r\n[Webserver\\Folder " + std::to_string((k * 7919) % kKeys) + "]\r\n";
    body += "\"Path\"=\"/srv/" + std::to_string(k) + "\"\r\n\"Port\"=dword:" + std::string(8 - 1, '0') +
            std::to_string(k % 10) + "\r\n";
  }
  body += "\r\n[Many]\r\n";
  for (int v = 0; v < kValuesInOne; ++v) body += "\"v" + std::to_string(kValuesInOne - v) + "\"=\"" + std::to_string(v) + "\"\r\n";
  const std::string text = "REGEDIT4\r\n" + body;
  CKeyTree tree;
  ASSERT_TRUE(tree.ParseRegText(text.data(), text.size(), false));
  ASSERT_EQ(tree.Count(), static_cast<uint32_t>(kKeys + 1));
  EXPECT_GE(tree.BucketCount(), static_cast<uint32_t>(kKeys / 2));
  for (int k = 0; k < kKeys; ++k) {
    CRegValueList* key = tree.GetKey(("Webserver\\Folder " + std::to_string((k * 7919) % kKeys)).c_str());
    ASSERT_NE(key, nullptr) << k;
    std::string path;
    EXPECT_TRUE(key->GetString("Path", path));
    EXPECT_EQ(path, "/srv/" + std::to_string(k));
    EXPECT_EQ(key->GetDword("Port", 99), static_cast<uint32_t>(k % 10));
  }
  CRegValueList* many = tree.GetKey("Many");
  ASSERT_NE(many, nullptr);
  EXPECT_GE(many->BucketCount(), static_cast<uint32_t>(kValuesInOne / 2));
  for (int v = 0; v < kValuesInOne; ++v) {
    std::string value;
    ASSERT_TRUE(many->GetString(("v" + std::to_string(kValuesInOne - v)).c_str(), value)) << v;
    EXPECT_EQ(value, std::to_string(v));
  }
  const std::string written = tree.RenderRegText();
  const size_t firstKey = written.find("\r\n\r\n[");
  ASSERT_NE(firstKey, std::string::npos);
  EXPECT_TRUE(written.compare(firstKey + 2, std::string::npos, body) == 0);
}

// A file is read a block at a time: lines fall across the blocks' edges, a hex list runs on
// over many blocks, bad lines are counted across them all, and a NUL ends the text. With
// any line ends, what loads is what the whole text parses to, line numbers included.
TEST(KeyTree, LargeFileLoadsAsItsWholeTextParses) {
  TempDir dir;
  for (const std::string lineEnd : {"\r\n", "\n", "\r"}) {
    std::string text = "REGEDIT4" + lineEnd;
    uint32_t line = 1, bad = 0, firstBad = 0;
    uint32_t seed = 11;
    for (int k = 0; k < 6000; ++k) {
      seed = seed * 1103515245u + 12345u;
      const uint32_t r = seed >> 16;
      if (k % 400 == 0) {
        text += "[Key\\" + std::to_string(k) + "]";
      } else if (k % 1500 == 1400) {
        text += "rubbish " + std::string(r % 50, 'r');
        if (k < 5500) ++bad;  // after the NUL nothing counts
        if (!firstBad) firstBad = line + 1;
      } else if (k == 3000) {
        std::string hex = HexList(40000);
        for (size_t at = 0; (at = hex.find("\r\n", at)) != std::string::npos; at += lineEnd.size())
          hex.replace(at, 2, lineEnd);
        text += "\"Blob\"=hex:" + hex;
        line += 1 + (40000 - 20 + 24) / 25;  // the list's further lines
      } else if (k == 5500) {
        text += std::string("\"Cut\"=\"be\0yond\"", 15);
      } else if (r % 3) {
        text += "\"Name " + std::to_string(r % 700) + "\"=\"" + std::string(r % 90, 'x') + " \\\"q\\\"\"";
      } else {
        text += "\"Port " + std::to_string(r % 700) + "\"=dword:" + std::to_string(r % 99999);
      }
      text += lineEnd;
      ++line;
    }
    const std::string path = dir.Write("large.reg", text);
    LogWatch log;
    CKeyTree tree;
    ASSERT_TRUE(tree.LoadRegFile(path.c_str()));
    EXPECT_EQ(Dump(tree), ParseDump(text));
    ASSERT_NE(tree.GetKey("Key\\2800"), nullptr);
    EXPECT_EQ(tree.GetKey("Key\\2800")->GetSize("Blob"), 40000u);
    EXPECT_STREQ(tree.GetKey("Key\\5200")->GetText("Cut"), "be");
    EXPECT_EQ(tree.GetKey("Key\\5600"), nullptr);
    EXPECT_TRUE(log.Has("Registry File", std::to_string(bad) + " lines of \"" + path + "\" (the first at line " +
                                             std::to_string(firstBad) + ")"));
  }
}
