/*
 * Checks a list of named, typed values: reads and their fallbacks, copying between lists, filling
 * of templates and the reuse of freed places. Two helpers turn results into plain strings: one
 * joins the names in list order, the other calls ExpandTemplate again and again until it reports
 * no further stop. The tests build their own lists and share no state, so they can run in any
 * order. The last one keeps a vector and a map beside the list as a model and compares order and
 * data after each round.
 */
#include "foundation/reg_value_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "foundation/data_stream.h"
#include "support/temp_dir.h"

namespace {

// The default value has an empty name and shows as a bare comma, the second one after NoData in
// the getters test.
std::string Names(CRegValueList& list) {
  std::string out;
  for (const REGVALUE* v = list.FirstItem(); v; v = CRegValueList::NextItem(v)) out += v->name + ",";
  return out;
}

// ExpandTemplate returns true when it stops at a name it cannot fill and sets position past that
// marker, so calling again goes on from there and the name leaves nothing behind. The cap of 100
// stops keeps a position that fails to advance from looping forever.
std::string Expand(CRegValueList& list, const std::string& text) {
  CDataStream out;
  size_t position = 0;
  std::string unknown;
  int stops = 0;
  while (list.ExpandTemplate(out, text.data(), text.size(), nullptr, nullptr, &unknown, &position)) {
    if (++stops > 100) break;
  }
  return std::string(out.View());
}

}  // namespace

TEST(RegValueList, GettersTable) {
  CRegValueList list;
  list.SetString("Text", "42 apples");
  list.SetDword("Port", 8080);
  list.SetValue(kRegBinary, "Blob", "\x01\x02\x03", 3);
  list.SetValue(kRegNone, "Odd", nullptr, 0);
  list.SetValue(kRegDword, "NoData", nullptr, 0);

  EXPECT_EQ(list.GetDword("Missing", 7), 7u);
  // The fallback is for a missing value only: binary data and a DWORD without data read as 0, and
  // text gives its leading number, 42 from "42 apples".
  EXPECT_EQ(list.GetDword("Blob", 7), 0u);
  EXPECT_EQ(list.GetDword("Text", 7), 42u);
  EXPECT_EQ(list.GetDword("Port", 7), 8080u);
  EXPECT_EQ(list.GetDword("NoData", 7), 0u);
  EXPECT_EQ(list.GetDword("port", 7), 7u);  // exact names

  char buf[8] = "keep";
  EXPECT_EQ(list.GetString("Missing", buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "keep");
  EXPECT_NE(list.GetString("Text", buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "42 appl");
  EXPECT_NE(list.GetString("Port", buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "8080");
  // A missing name leaves the buffer alone, but binary data, which has no text form here, returns
  // null and empties it.
  EXPECT_EQ(list.GetString("Blob", buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "");

  EXPECT_STREQ(list.GetText("Port"), "8080");
  EXPECT_STREQ(list.GetText("Blob", "def"), "def");
  EXPECT_STREQ(list.GetText("Missing"), "");
  EXPECT_STREQ(list.GetText(nullptr, "no default value"), "no default value");
  list.SetString(nullptr, "the default");
  EXPECT_STREQ(list.GetText(nullptr, "x"), "the default");
  EXPECT_EQ(list.GetSize("Port"), 4u);
  EXPECT_EQ(list.GetSize("Blob"), 3u);
  EXPECT_EQ(list.GetSize("Missing"), 0u);
  EXPECT_EQ(list.GetData("Odd"), nullptr);

  // Setting again keeps the place and replaces type and data.
  list.SetDword("Text", 5);
  EXPECT_EQ(Names(list), "Text,Port,Blob,Odd,NoData,,");
  EXPECT_EQ(list.FirstItem()->type, kRegDword);
  EXPECT_TRUE(list.RemoveValue("Port"));
  EXPECT_FALSE(list.RemoveValue("Port"));
  EXPECT_EQ(list.GetDword("Port", 1), 1u);
}

TEST(RegValueList, MinimumValueSizeAndCopies) {
  CRegValueList edit;
  edit.SetMinValueSize(1024);
  edit.SetString("Title", "abc");
  // The minimum pads the stored data to 1024 bytes, while the text still ends after abc.
  EXPECT_EQ(edit.GetSize("Title"), 1024u);
  EXPECT_STREQ(edit.GetText("Title"), "abc");
  edit.SetValue(kRegText, "Empty", nullptr, 0);
  EXPECT_EQ(edit.GetSize("Empty"), 1024u);

  CRegValueList a, b;
  a.SetString("x", "1");
  a.SetString("y", "2");
  b.SetString("y", "new");
  b.SetDword("z", 3);
  CRegValueList merged;
  merged.CopyFrom(&a, false);
  // false replaces what the target held, true merges into it: y keeps its place and takes the new
  // data, z is added at the end.
  merged.CopyFrom(&b, true);
  EXPECT_EQ(Names(merged), "x,y,z,");
  EXPECT_STREQ(merged.GetText("y"), "new");
  merged.CopyFrom(&b, false);
  EXPECT_EQ(Names(merged), "y,z,");
  EXPECT_FALSE(merged.CopyFrom(nullptr, false));

  CRegValueList upd;
  upd.CopyFrom(&a, false);
  EXPECT_TRUE(upd.UpdateFrom(&b));
  EXPECT_EQ(Names(upd), "x,y,");  // never adds
  EXPECT_STREQ(upd.GetText("y"), "new");
  EXPECT_STREQ(upd.GetText("x"), "1");
  EXPECT_FALSE(upd.UpdateFrom(nullptr));
}

TEST(RegValueList, ExpandTemplate) {
  CRegValueList list;
  list.SetString("Title", "Cam");
  list.SetDword("Count", 12);
  list.SetValue(kRegBinary, "Bin", "zz", 2);
  list.SetValue(kRegNone, "Kind0", nullptr, 0);
  EXPECT_EQ(Expand(list, "a<!--$$$Title-->b"), "aCamb");
  EXPECT_EQ(Expand(list, "a<!--$$$unknown-->b"), "ab");
  // Marker names ignore case, unlike the getters above, and words between the name and the close
  // are skipped.
  EXPECT_EQ(Expand(list, "a<!--$$$title  extra words -->b"), "aCamb");
  EXPECT_EQ(Expand(list, "<!--$$$COUNT--><!--$$$title-->"), "12Cam");
  EXPECT_EQ(Expand(list, "[<!--$$$Bin-->][<!--$$$Kind0-->]"), "[][]");
  EXPECT_EQ(Expand(list, "<!-- $$$Title-->"), "<!-- $$$Title-->");
  EXPECT_EQ(Expand(list, "x<!--$$$Title"), "x");        // ends inside a marker: no hang
  EXPECT_EQ(Expand(list, "x<!--$$$"), "x<!--$$$");      // too short to be a marker
  EXPECT_EQ(Expand(list, ""), "");

  // One call stops at an unknown name with where to go on.
  CDataStream out;
  std::string unknown;
  size_t position = 0;
  const std::string text = "1<!--$$$nope-->2";
  EXPECT_TRUE(list.ExpandTemplate(out, text.data(), text.size(), nullptr, nullptr, &unknown, &position));
  EXPECT_EQ(unknown, "nope");
  // The 1, the 7-byte opening, nope and the 3-byte close make 15, so position is 15 and the second
  // call appends only the 2.
  EXPECT_EQ(text.substr(position), "2");
  EXPECT_FALSE(list.ExpandTemplate(out, text.data(), text.size(), nullptr, nullptr, &unknown, &position));
  EXPECT_EQ(out.View(), "12");

  TempDir dir;
  const std::string in = dir.Write("page.htm", "a<!--$$$Title-->b<!--$$$gone-->c");
  ASSERT_TRUE(list.ExpandTemplateFile(in.c_str(), dir.File("out.htm").c_str()));
  EXPECT_EQ(TempDir::Read(dir.File("out.htm")), "aCambc");
  EXPECT_FALSE(list.ExpandTemplateFile(dir.File("missing.htm").c_str(), dir.File("out2.htm").c_str()));
  EXPECT_FALSE(list.ExpandTemplateFile(in.c_str(), dir.File("no/folder/out.htm").c_str()));
}

// Values removed and set again take the places of freed ones: every value keeps its own data
// and the list its order through removals, a clear and a refill (a place given out twice, or
// one read after its value went, fails here or under AddressSanitizer).
TEST(RegValueList, RemovedValuesPlacesAreTakenAgain) {
  CRegValueList list;
  std::vector<std::string> order;  // the names in list order, as a model
  std::map<std::string, std::string> data;
  uint32_t seed = 3;
  for (int round = 0; round < 3; ++round) {
    for (int step = 0; step < 3000; ++step) {
      seed = seed * 1103515245u + 12345u;
      // Only 400 names over 3000 steps, so the same ones are removed and set again many times;
      // about a third of the steps remove.
      const std::string name = "v" + std::to_string((seed >> 16) % 400);
      if ((seed >> 8) % 3 == 0) {
        const bool had = data.erase(name) > 0;
        EXPECT_EQ(list.RemoveValue(name.c_str()), had);
        if (had) order.erase(std::find(order.begin(), order.end(), name));
      } else {
        const std::string text = name + " text " + std::to_string(step) + std::string(step % 40, 'x');
        // A name already present keeps its place in the list, so the model appends only new ones.
        if (!data.count(name)) order.push_back(name);
        data[name] = text;
        list.SetString(name.c_str(), text.c_str());
      }
    }
    ASSERT_EQ(list.Count(), order.size());
    size_t i = 0;
    for (const REGVALUE* v = list.FirstItem(); v; v = CRegValueList::NextItem(v), ++i) {
      ASSERT_EQ(v->name, order[i]);
      EXPECT_EQ(v->data.c_str(), data[v->name]);
    }
    // Round 1 starts from what round 0 left; clearing after it makes round 2 fill an emptied list.
    if (round == 1) {
      list.Clear();
      order.clear();
      data.clear();
    }
  }
}
