/*
 * Posts hostile chat messages to a running server, lets a real Chromium load the page that shows
 * them, and checks the DOM the browser ends up with. Judging the parsed tree rather than the
 * served text shows how a browser really reads the escaping. The same page carries a gallery,
 * whose rows and pictures are counted in the same dump.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "support/headless_chromium.h"
#include "web_test_util.h"

namespace {

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// One browser start serves both pages' checks: it takes seconds.
TEST(Browser, ChatAndGalleryPagesAsChromiumBuildsThem) {
  if (!ChromiumPath()) GTEST_SKIP() << "chromium is not installed";
  WebServerFixture f;
  // Both values lie well above what is posted, six messages of at most 39 characters.
  f.host.dwords["ChatMaxMsgLen"] = 200;
  f.host.dwords["ChatMaxLines"] = 20;
  GALLERYTASK task;
  task.type = 3;
  task.flags = 0x80;
  task.start = 1;
  task.stop = 6;
  task.current = 4;
  f.host.tasks = {task};
  f.docs.Write("chat.htm",
               "<html><body><div id=\"chat\"><!--&&chat--></div>"
               "<table id=\"g\"><!--&&gallery width=3--></table>"
               "<script>document.title='ok';</script></body></html>");
  ASSERT_TRUE(f.Start());
  const char* payloads[] = {
      "www.x.com\"onmouseover=\"alert(1)\"x",
      "<script>document.title='owned'</script>",
      "http://a/<img src=x onerror=alert(2)>",
      "www.javascript:alert(3)",
      "jo@x.com\"onclick=\"alert(4)",
      "<b onclick=alert(5)>bold</b>",
  };
  for (const char* p : payloads) {
    std::string encoded;
    // Each byte is sent as %XX, so '<' becomes %3C and no quote, space or '&' can break the
    // request line. The unsigned type keeps %02X at two digits, which with '%' and the terminator
    // fill hex exactly.
    for (unsigned char c : std::string(p)) {
      char hex[4];
      snprintf(hex, sizeof hex, "%%%02X", c);
      encoded += hex;
    }
    f.Get("/chat.htm?chatname=%3Cscript%3E&chatmsg=" + encoded);
  }
  const std::string dom = ChromiumDumpDom(f.Url("/chat.htm"));
  // Fatal, because an empty dump would let the tag loop below pass without having looked at
  // anything.
  ASSERT_NE(dom.find("<div id=\"chat\">"), std::string::npos) << dom;
  EXPECT_NE(dom.find("<title>ok</title>"), std::string::npos) << dom;  // only the page's own script ran
  EXPECT_EQ(Count(dom, "<script"), 1u) << dom;
  // No posted text became an element or an attribute: every tag is the page's or ours.
  size_t anchors = 0;
  for (size_t open = dom.find('<'); open != std::string::npos; open = dom.find('<', open + 1)) {
    // Only opening tags go on; "</div>" and "<!--" have no letter after the '<'.
    if (open + 1 >= dom.size() || !std::isalpha(static_cast<unsigned char>(dom[open + 1]))) continue;
    const std::string t = dom.substr(open, dom.find('>', open) - open + 1);
    // No event-handler attribute, and none of the posted elements.
    for (size_t on = t.find(" on"); on != std::string::npos; on = t.find(" on", on + 1)) {
      size_t k = on + 3;
      while (k < t.size() && std::isalpha(static_cast<unsigned char>(t[k]))) ++k;
      EXPECT_FALSE(k < t.size() && t[k] == '=') << t;
    }
    // rfind from position 0 is a prefix test. Chromium writes attribute values quoted, so a posted
    // src=x would show up as src="x.
    EXPECT_NE(t.rfind("<img src=\"x", 0), 0u) << t;
    EXPECT_NE(t.rfind("<b on", 0), 0u) << t;
    if (t.rfind("<a ", 0) == 0) {
      ++anchors;
      EXPECT_TRUE(Like(t, "<a href=\"http://*\" target=\"_Launch\">") || Like(t, "<a href=\"mailto:*\" target=\"_Launch\">")) << t;
      // Two attributes take two quotes each; a payload's raw quote inside the tag would raise the
      // count.
      EXPECT_EQ(std::count(t.begin(), t.end(), '"'), 4) << t;
    }
  }
  // Four payloads hold a web or mail address; the script and bold ones add no link.
  EXPECT_EQ(anchors, 4u) << dom;
  // The gallery: six pictures, two full rows of three and the empty row after them.
  EXPECT_EQ(Count(dom, "<img src=\"pic"), 6u) << dom;
  // FakeWebHost::GalleryName makes this name from index 3.
  EXPECT_NE(dom.find("<img src=\"pic3.jpg\">"), std::string::npos) << dom;
  EXPECT_EQ(Count(dom, "<tr>"), 3u) << dom;
}

}  // namespace
