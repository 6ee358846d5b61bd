/*
 * Drives a running web server over HTTP and checks what it puts in place of the chat and gallery
 * markers in template pages, and the headers sent with them. Pages go into the fixture's document
 * folder and the server is started; then a post is an ordinary GET with the message in its query
 * string. Results are read either from the reply or from the chat store behind the fake host.
 * Settings are changed between requests, so a test relies on each request seeing the values set
 * just before it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "foundation/mutex_lock.h"
#include "web_test_util.h"

namespace {

std::string ReplyHeader(const std::string& reply, const std::string& name) {
  const std::string key = "\r\n" + name + ": ";
  const size_t p = reply.find(key);
  if (p == std::string::npos) return "<none>";
  const size_t e = reply.find("\r\n", p + key.size());
  return reply.substr(p + key.size(), e - p - key.size());
}

struct ChatFixture : WebServerFixture {
  ChatFixture() { docs.Write("chat.htm", "<div><!--&&chat--></div>"); }
  // Takes the host's lock and returns a copy, so the caller can look at the lines while the server
  // goes on. Asking for an unknown group by [] adds an empty one, so a check that a group was
  // never made has to use count instead.
  std::vector<ChatValue> Group(const std::string& g) {
    std::lock_guard<std::mutex> l(host.mutex);
    return host.chat[g];
  }
};

TEST(Chat, LinesInTheirFormsWithEverythingEscaped) {
  ChatFixture f;
  ASSERT_TRUE(f.Start());
  f.Get("/chat.htm?chatmsg=hi+%3Cb%3E+www.example.com&chatname=%3Cme%3E");
  auto lines = f.Group("");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].second,
            "<b>&lt;me&gt;</b> <font size=\"2\">(127.0.0.1)</font><b>:</b> hi &lt;b&gt; "
            "<a href=\"http://www.example.com\" target=\"_Launch\">www.example.com</a> <br>\r\n");
  f.host.dwords["ChatShowAddr"] = 0;
  f.Get("/chat.htm?chatmsg=two&chatgroup=g");
  // With names off and addresses on, the address takes the name's place and the posted name x is
  // not shown. With both off, as for "four", the line starts with the message itself.
  f.host.dwords["ChatShowUsername"] = 0;
  f.host.dwords["ChatShowAddr"] = 1;
  f.Get("/chat.htm?chatmsg=three&chatgroup=g&chatname=x");
  f.host.dwords["ChatShowAddr"] = 0;
  f.Get("/chat.htm?chatmsg=four&chatgroup=g");
  // A message over the limit is cut, not refused: "fiver" becomes "fiv".
  f.host.dwords["ChatMaxMsgLen"] = 3;
  f.Get("/chat.htm?chatmsg=fiver&chatgroup=g");
  lines = f.Group("g");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].second, "<b>:</b> two <br>\r\n");
  EXPECT_EQ(lines[1].second, "<b>127.0.0.1:</b> three <br>\r\n");
  EXPECT_EQ(lines[2].second, "four <br>\r\n");
  EXPECT_EQ(lines[3].second, "fiv <br>\r\n");
  // Two posts in one second keep both lines, under distinct names.
  EXPECT_NE(lines[0].first, lines[1].first);
  // With HTML allowed the post is taken as it came.
  f.host.dwords["ChatAllowHtml"] = 1;
  // The limit is still 3 from above and would cut the nine characters of "<i>it</i>".
  f.host.dwords["ChatMaxMsgLen"] = 80;
  f.Get("/chat.htm?chatmsg=%3Ci%3Eit%3C/i%3E&chatgroup=h");
  EXPECT_EQ(f.Group("h")[0].second, "<i>it</i> <br>\r\n");
  f.host.dwords["EnableChat"] = 0;
  f.Get("/chat.htm?chatmsg=off&chatgroup=off");
  EXPECT_EQ(f.host.chat.count("off"), 0u);
}

TEST(Chat, PostsToEverNewGroupsKeepTheStoreAtItsCapAndTheGroupInUseWorks) {
  ChatFixture f;
  CKeyTree tree;
  // Posts now land in this real key tree, which can be counted and saved to a file.
  f.host.chatTree = &tree;
  f.docs.Write("lobby.htm", "<div><!--&&chat chatgroup=lobby--></div>");
  ASSERT_TRUE(f.Start());
  f.Get("/chat.htm?chatmsg=first&chatgroup=lobby");
  // Goes well past the cap while "lobby" gets a line every 100 posts. The numbers depend on the
  // cap: "still500" is posted only if posts is above 500, so the cap must be over 240. With nine
  // lines kept per group, "first" survives only up to 700 posts, a cap of 340.
  const uint32_t posts = ChatCaps::kMaxGroups * 2 + 20;
  for (uint32_t i = 0; i < posts; ++i) {
    f.Get("/chat.htm?chatmsg=spam&chatgroup=new" + std::to_string(i));
    if (i % 100 == 0) f.Get("/chat.htm?chatmsg=still" + std::to_string(i) + "&chatgroup=lobby");
  }
  {
    CMutexGuard guard(tree.Mutex());  // written by the connection thread
    EXPECT_EQ(tree.Count(), ChatCaps::kMaxGroups);
  }
  const std::string saved = f.program.File("Chat.cfg");
  ASSERT_TRUE(tree.SaveRegFile(saved.c_str()));
  const size_t bytes = TempDir::Read(saved).size();
  EXPECT_LE(bytes, ChatCaps::kMaxBytes);
  // More new groups leave the file as large as it was.
  for (uint32_t i = 0; i < 40; ++i) f.Get("/chat.htm?chatmsg=spam&chatgroup=more" + std::to_string(i));
  // The 64 spare bytes allow for group names of other lengths; forty groups added on top of the
  // old ones would need far more.
  ASSERT_TRUE(tree.SaveRegFile(saved.c_str()));
  EXPECT_LE(TempDir::Read(saved).size(), bytes + 64);
  // The group in use is not the one dropped: its lines are all there, and it takes more.
  f.Get("/chat.htm?chatmsg=third&chatgroup=lobby");
  const std::string page = Body(f.Get("/lobby.htm"));
  for (const char* said : {"first", "still500", "third"}) EXPECT_NE(page.find(said), std::string::npos) << said << page;
  std::vector<ChatValue> values;
  EXPECT_FALSE(ReadChatValues(tree, "new0", values)) << "the group posted to longest ago went first";
}

TEST(Chat, GroupsAreTrimmedAndShownByTheMarker) {
  ChatFixture f;
  f.host.dwords["ChatShowAddr"] = 0;
  f.host.dwords["ChatShowUsername"] = 0;
  f.docs.Write("g.htm", "[<!--&&CHAT chatgroup=g-->][<!--&&chat chatgroup=none-->]");
  ASSERT_TRUE(f.Start());
  EXPECT_EQ(Body(f.Get("/chat.htm")), "<div>No Messages<br>\r\n</div>");
  // The post is taken although no page /x was written. Of twelve lines nine stay, so m1 to m3 are
  // gone and m4 is the oldest.
  for (int i = 1; i <= 12; ++i) f.Get("/x?chatmsg=m" + std::to_string(i) + "&chatgroup=g");
  const auto lines = f.Group("g");
  ASSERT_EQ(lines.size(), 9u);  // eight old ones and the new one
  EXPECT_EQ(lines.front().second, "m4 <br>\r\n");
  std::string joined;
  for (const auto& l : lines) joined += l.second;
  EXPECT_EQ(Body(f.Get("/g.htm")), "[" + joined + "][No Messages<br>\r\n]");
  f.Get("/x?chatmsg=plain");
  EXPECT_EQ(Body(f.Get("/chat.htm")), "<div>plain <br>\r\n</div>");
}

TEST(Template, MarkersLastModifiedAndHead) {
  WebServerFixture f;
  const std::string still = f.docs.Write("still.htm", "<p>no markers</p>");
  // These seconds are 06:50:00 UTC on 16 December 2024, the time expected in the header of a page
  // without markers.
  utimbuf times{1734331800, 1734331800};
  utime(still.c_str(), &times);
  f.docs.Write("odd.html", "a<!--&&unknown x=1-->b<!--&&chat");
  ASSERT_TRUE(f.Start());
  const std::string reply = f.Get("/still.htm");
  EXPECT_EQ(ReplyHeader(reply, "Last-modified"), "Mon Dec 16 06:50:00 2024");
  EXPECT_EQ(ReplyHeader(reply, "Content-type"), "text/html");
  EXPECT_EQ(Body(reply), "<p>no markers</p>");
  const std::string odd = f.Get("/odd.html");
  EXPECT_NE(ReplyHeader(odd, "Last-modified"), "Mon Dec 16 06:50:00 2024");
  // An unknown marker is removed; one without its end runs to the end of the page.
  EXPECT_EQ(Body(odd), "abNo Messages<br>\r\n");
  const std::string head = RawRequest(f.port, "HEAD /still.htm HTTP/1.0\r\n\r\n");
  // The length is that of the body a GET would send: 3 + 10 + 4 characters, though HEAD sends none
  // of them.
  EXPECT_EQ(ReplyHeader(head, "Content-length"), "17");
  EXPECT_EQ(Body(head), "");
}

TEST(Gallery, PicturesSteppingBackFromTheCurrentIndex) {
  WebServerFixture f;
  GALLERYTASK other;
  other.type = 3;
  other.flags = 0x04 | 0x40;  // time-stamped names: not a gallery
  GALLERYTASK task;
  task.type = 3;
  task.flags = 0x04;
  task.imageName = "Cam";
  task.start = 0;
  task.stop = 9;
  task.current = 3;
  GALLERYTASK thumbs = task;
  thumbs.flags = 0x01 | 0x80;
  thumbs.imageName = "Thumbs";
  f.host.tasks = {other, task, thumbs};
  f.docs.Write("g.htm", "<table><!--&&gallery--></table>");
  // The index counts back from the current 3 within 0 to 9: 5 gives -2, which wraps to 8, and 2
  // gives 1. Index 0 gives the same first picture as the table. Index 9, a non-number and an
  // unknown image leave nothing. "thumbs" finds "Thumbs", so case does not matter.
  f.docs.Write("one.htm", "<!--&&gallery index=0-->,<!--&&gallery index=5-->,<!--&&gallery index=9-->,"
                          "<!--&&gallery index=x-->,<!--&&gallery image=thumbs&index=2&thumbnail-->,"
                          "<!--&&gallery image=none-->");
  f.docs.Write("t.htm", "<!--&&gallery image=Thumbs&thumbnail&width=3-->");
  ASSERT_TRUE(f.Start());
  std::string expected = "<table>\r\n<tr>\r\n";
  // Starts one below the current index, wraps from start to stop, and ends with the current index
  // itself.
  const int order[] = {2, 1, 0, 9, 8, 7, 6, 5, 4, 3};
  for (int i = 0; i < 10; ++i) {
    expected += "<td><img src=\"pic" + std::to_string(order[i]) + ".jpg\"></td>\r\n";
    // Two cells make a row by default. The tenth cell also opens a new row, so the table ends with
    // an empty one.
    if (i % 2 == 1) expected += "</tr><tr>\r\n";
  }
  expected += "</tr>\r\n</table>";
  EXPECT_EQ(Body(f.Get("/g.htm")), expected);
  EXPECT_EQ(Body(f.Get("/one.htm")), "pic2.jpg,pic8.jpg,,,thumb1.jpg,");
  const std::string t = Body(f.Get("/t.htm"));
  // The match must begin right after the opening row tag, so the three cells asked for by width=3
  // are the first row.
  EXPECT_EQ(t.find("<td><img src=\"thumb2.jpg\"></td>\r\n<td><img src=\"thumb1.jpg\"></td>\r\n"
                   "<td><img src=\"thumb0.jpg\"></td>\r\n</tr><tr>\r\n"), std::string("\r\n<tr>\r\n").size());

  // A task whose current index lies outside its range stops after 64 cells.
  f.host.tasks[1].current = 50;
  const std::string many = Body(f.Get("/g.htm"));
  size_t cells = 0;
  for (size_t p = many.find("<td>"); p != std::string::npos; p = many.find("<td>", p + 1)) ++cells;
  EXPECT_EQ(cells, 64u);
}

}  // namespace
