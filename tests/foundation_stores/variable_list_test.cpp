/*
 * Exercises a list of typed variables found by name without regard to case: setting and reading
 * them, filling the list from header lines and from name=value pairs, and putting the values into
 * marked text. The parsing tables turn each resulting list into one string of name(type)=data
 * entries, so a wrong type, a wrong order or an extra entry shows as well as wrong data.
 * ReplaceTags appends to its output and goes on from the position it is handed, which is why the
 * output is cleared before each new case.
 */
#include "foundation/variable_list.h"

#include <gtest/gtest.h>

namespace {

std::string Vars(const CVariableList& list) {
  std::string out;
  for (const VARNODE* v = list.FirstItem(); v; v = CVariableList::NextItem(v)) {
    out += v->name + "(" + std::to_string(v->type) + ")=" + v->data + ";";
  }
  return out;
}

// The list is returned whether or not parsing succeeds, so a table row can show what was kept from
// text that was cut short.
std::string Headers(const std::string& text, bool expectOk = true) {
  CVariableList list;
  EXPECT_EQ(list.ParseHeaders(text.data(), text.size()), expectOk) << text;
  return Vars(list);
}

std::string Pairs(const std::string& text, char sep = '&') {
  CVariableList list;
  EXPECT_TRUE(list.ParsePairs(text.data(), text.size(), sep));
  return Vars(list);
}

}  // namespace

TEST(VariableList, SetFindAndDoubles) {
  CVariableList list;
  EXPECT_EQ(list.Set(nullptr, 1, "x", 1), nullptr);
  list.SetText("Content-Length", "5");
  EXPECT_STREQ(list.GetText("content-LENGTH"), "5");
  const double width = 320.5;
  list.Set("CONTENT-length", kVarDouble, &width, sizeof width);
  EXPECT_EQ(list.Count(), 1u);  // replaced, name and type included
  EXPECT_EQ(list.FirstItem()->name, "CONTENT-length");
  double d = -1;
  EXPECT_TRUE(list.GetDouble("content-length", &d));
  EXPECT_EQ(d, 320.5);
  list.Set("four", kVarDouble, "abcd", 4);
  // The type says double but 4 bytes are too few, so the read succeeds with 0.0. The text set next
  // has the 8 bytes of a double and is still refused, for its type.
  EXPECT_TRUE(list.GetDouble("four", &d));
  EXPECT_EQ(d, 0.0);
  list.SetText("text", "12345678");
  EXPECT_FALSE(list.GetDouble("text", &d));
  EXPECT_FALSE(list.GetDouble("missing", &d));
  EXPECT_FALSE(list.GetDouble("four", nullptr));
  list.Set("zeros", 1, nullptr, 3);
  EXPECT_EQ(list.Find("zeros")->data, std::string(3, '\0'));
  list.Set(std::string(300, 'n').c_str(), 1, "v", 1);
  EXPECT_NE(list.Find(std::string(255, 'n').c_str()), nullptr);
}

TEST(VariableList, HeaderTable) {
  EXPECT_EQ(Headers("Host: example\r\nContent-Length: 5\r\n\r\nbody: no"),
            "Host(1)=example;Content-Length(1)=5;");
  EXPECT_EQ(Headers("\r\nA: 1\nB:2\n\n"), "A(1)=1;B(1)=2;");  // LF LF is one line end after a value
  EXPECT_EQ(Headers("A: 1\rB: 2\r\r"), "A(1)=1;B(1)=2;");
  // Folded lines stay in the value with their line ends and leading blanks; only the blanks at the
  // very end go.
  EXPECT_EQ(Headers("Subject: one\r\n two\r\n\tthree  \r\nX: y\r\n\r\n"),
            "Subject(1)=one\r\n two\r\n\tthree;X(1)=y;");
  EXPECT_EQ(Headers("GET / HTTP/1.0\r\nno colon here\r\nA: 1\r\nEmpty:   \r\n\r\n"), "A(1)=1;");
  // A value counts only once its line end is seen, so B is left out and the result is false.
  EXPECT_EQ(Headers("A: 1\r\nB: cut", false), "A(1)=1;");
  EXPECT_EQ(Headers("A: 1\r\n folded and cut", false), "");
  EXPECT_EQ(Headers(""), "");
  EXPECT_EQ(Headers(std::string(3000, 'n') + ": v\r\n").size(), 255u + std::string("(1)=v;").size());
}

TEST(VariableList, PairTable) {
  EXPECT_EQ(Pairs("a=1&b=two"), "a(1)=1;b(1)=two;");
  EXPECT_EQ(Pairs("a=\"x y\"&b=2"), "a(1)=\"x y\";b(1)=2;");
  EXPECT_EQ(Pairs("a=\"x&y\"&b=2"), "a(1)=\"x;y\"&b(1)=2;");  // '&' ends a value even inside quotes
  // Before any = is met, & does not end a name, so the name becomes a&b. A blank does end one,
  // which gives flag type 0 and no data.
  EXPECT_EQ(Pairs("a&b=c"), "a&b(1)=c;");
  EXPECT_EQ(Pairs("flag other=1", '&'), "flag(0)=;other(1)=1;");
  EXPECT_EQ(Pairs("a=&b=  2"), "b(1)=2;");
  EXPECT_EQ(Pairs("cols=3 rows=4", ' '), "cols(1)=3;rows(1)=4;");
  EXPECT_EQ(Pairs(std::string("a=1\0b=2", 7)), "a(1)=1;");
  EXPECT_EQ(Pairs("a=caf\xc3\xa9&b=1"), "a(1)=caf;&b(1)=1;");  // high bytes end a value
  CVariableList list;
  EXPECT_FALSE(list.ParsePairs(nullptr, 4, '&'));
  EXPECT_FALSE(list.ParsePairs("a=1", 0, '&'));
}

TEST(VariableList, ReplaceTags) {
  CVariableList vars;
  vars.SetText("Title", "Cam");
  vars.SetText("n", "7");
  vars.Set("chat", kVarNameOnly, nullptr, 0);
  std::string out;
  const std::string page = "<h1><!--$$$title--></h1><!--$$$n--><!--$$$N-->!";
  EXPECT_FALSE(vars.ReplaceTags(out, SIZE_MAX, page.data(), page.size()));
  EXPECT_EQ(out, "<h1>Cam</h1>77!");

  // An unknown name stops with the name and where to go on; parameters are handed over.
  const std::string tmpl = "a<!--&&chat rows=5 cols=\"2\"  -->b<!--&&missing-->c<!--&&n-->";
  CVariableList params;
  std::string name;
  size_t position = 0;
  out.clear();
  // With unknownName given, a name-only variable stops the call like an unknown one, so the caller
  // can write its own text for it, here [chat], before going on from position.
  EXPECT_TRUE(vars.ReplaceTags(out, SIZE_MAX, tmpl.data(), tmpl.size(), "<!--&&", nullptr, &name, &params, &position));
  EXPECT_EQ(out, "a");
  EXPECT_EQ(name, "chat");
  EXPECT_EQ(tmpl.substr(position, 1), "b");
  EXPECT_EQ(Vars(params), "rows(1)=5;cols(1)=\"2\";");
  out += "[chat]";
  EXPECT_TRUE(vars.ReplaceTags(out, SIZE_MAX, tmpl.data(), tmpl.size(), "<!--&&", nullptr, &name, &params, &position));
  EXPECT_EQ(name, "missing");
  // The call empties params first: rows and cols from the chat marker are gone.
  EXPECT_EQ(params.Count(), 0u);
  EXPECT_FALSE(vars.ReplaceTags(out, SIZE_MAX, tmpl.data(), tmpl.size(), "<!--&&", nullptr, &name, &params, &position));
  EXPECT_EQ(out, "a[chat]bc7");

  // Without unknownName a type-0 variable is replaced by its (empty) data.
  out.clear();
  EXPECT_FALSE(vars.ReplaceTags(out, SIZE_MAX, "x<!--$$$chat-->y", 16));
  EXPECT_EQ(out, "xy");
  // A marker at the very end, or without its close, is no marker to fill.
  out.clear();
  EXPECT_FALSE(vars.ReplaceTags(out, SIZE_MAX, "x<!--$$$", 8));
  EXPECT_EQ(out, "x<!--$$$");
  out.clear();
  position = 0;
  EXPECT_FALSE(vars.ReplaceTags(out, SIZE_MAX, "x<!--$$$n", 9, nullptr, nullptr, &name, nullptr, &position));
  EXPECT_EQ(out, "x7");
  // The first four bytes of the marker must match exactly.
  out.clear();
  EXPECT_FALSE(vars.ReplaceTags(out, SIZE_MAX, "<!-- $$$n--><!--$$$N-->", 23));
  EXPECT_EQ(out, "<!-- $$$n-->7");
  // Capacity: what does not fit is dropped and reported.
  out.clear();
  bool truncated = false;
  EXPECT_FALSE(vars.ReplaceTags(out, 5, page.data(), page.size(), nullptr, nullptr, nullptr, nullptr, nullptr, ' ',
                                &truncated));
  EXPECT_EQ(out, "<h1>C");
  EXPECT_TRUE(truncated);
  out.clear();
  // The filled page is 4 + 3 + 5 + 2 + 1 = 15 bytes, an exact fit. truncated is still true from
  // the call before, so this call has to set it to false itself.
  EXPECT_FALSE(vars.ReplaceTags(out, 15, page.data(), page.size(), nullptr, nullptr, nullptr, nullptr, nullptr, ' ',
                                &truncated));
  EXPECT_FALSE(truncated);
  EXPECT_EQ(out.size(), 15u);
}
