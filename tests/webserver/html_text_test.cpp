/*
 * Checks how plain text is turned into HTML, when parts of it become anchors and what happens once
 * the output is full, then how a file name selects a content type. The conversion tables run
 * through Html, which starts each case with an empty output string.
 */
#include <gtest/gtest.h>

#include "webserver/http_connection.h"

namespace {

std::string Html(const std::string& text, bool links, size_t capacity = 4096) {
  std::string out;
  HtmlFromText(out, capacity, text, links);
  return out;
}

// In a run of blanks the first stays plain and the others become &nbsp;, so three blanks give "
// &nbsp;&nbsp;". A newline gives <br>, a carriage return gives nothing, and '&' is left as it is.
TEST(HtmlFromText, EscapesAndDropsControlCharacters) {
  struct Case {
    const char* text;
    const char* html;
  } cases[] = {
      {"a<b>c", "a&lt;b&gt;c"},
      {"say \"hi\"", "say &quot;hi&quot;"},
      {"a  b   c", "a &nbsp;b &nbsp;&nbsp;c"},
      {"one\ntwo", "one<br>\r\ntwo"},
      {"x\r\x01\x7fy", "xy"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"a & b", "a & b"},
  };
  for (const auto& c : cases) EXPECT_EQ(Html(c.text, false), c.html) << c.text;
}

// The full stop that ends a sentence stays outside the anchor. An '&' is escaped in the href but
// not in the visible text.
TEST(HtmlFromText, LinksBecomeAnchorsWithoutBreakingOut) {
  struct Case {
    const char* text;
    const char* html;
  } cases[] = {
      {"see www.example.com.", "see <a href=\"http://www.example.com\" target=\"_Launch\">www.example.com</a>."},
      {"HTTP://x.org/a?b=1&c=2", "<a href=\"HTTP://x.org/a?b=1&amp;c=2\" target=\"_Launch\">HTTP://x.org/a?b=1&c=2</a>"},
      {"ftp.example.com/pub/", "<a href=\"ftp://ftp.example.com/pub/\" target=\"_Launch\">ftp.example.com/pub/</a>"},
      {"mail jo@example.com now", "mail <a href=\"mailto:jo@example.com\" target=\"_Launch\">jo@example.com</a> now"},
      // Quotes and angle brackets end a link: nothing can leave the attribute.
      {"www.x.com\"onmouseover=\"alert(1)\"x",
       "<a href=\"http://www.x.com\" target=\"_Launch\">www.x.com</a>&quot;onmouseover=&quot;alert(1)&quot;x"},
      {"http://a/<script>alert(1)</script>",
       "<a href=\"http://a/\" target=\"_Launch\">http://a/</a>&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"www.", "www."},
      {"jo@x'onclick='y", "<a href=\"mailto:jo@x\" target=\"_Launch\">jo@x</a>'onclick='y"},
  };
  for (const auto& c : cases) EXPECT_EQ(Html(c.text, true), c.html) << c.text;
  EXPECT_EQ(Html("www.example.com", false), "www.example.com");
}

TEST(HtmlFromText, StopsAtCapacity) {
  // "&lt;" would make 3 + 4 = 7 characters, over the limit of 5, so the output ends before it
  // instead of holding half an entity.
  EXPECT_EQ(Html("abc<def", true, 5), "abc");
  EXPECT_EQ(Html("www.example.com", true, 10), "");
  std::string out = "12345";
  // InsertText, by contrast, cuts its text: 8 - 5 leaves room for "abc".
  EXPECT_EQ(InsertText(out, 8, "abcdef"), 8u);
  EXPECT_EQ(out, "12345abc");
  EXPECT_EQ(InsertText(out, 8, "x"), 8u);
}

TEST(ContentType, ByExtensionWithPrefixRule) {
  EXPECT_EQ(ContentTypeFor("/a/b.htm"), "text/html");
  EXPECT_EQ(ContentTypeFor("B.HTML"), "text/html");
  EXPECT_EQ(ContentTypeFor("x.jpeg"), "image/jpeg");
  EXPECT_EQ(ContentTypeFor("file.jpg"), "image/jpeg");
  EXPECT_EQ(ContentTypeFor("x.png"), "image/png");
  // A bare "htm" counts as an extension even without a dot.
  EXPECT_EQ(ContentTypeFor("htm"), "text/html");
  EXPECT_EQ(ContentTypeFor("x.unknown"), "text/plain");
  EXPECT_EQ(ContentTypeFor("noext"), "text/plain");
}

}  // namespace
