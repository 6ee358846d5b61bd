/*
 * Checks the functions that turn key trees into the web server's maps, CGI handlers and chat
 * groups, and the table of known guests. Trees are filled from registry text or line by line, then
 * read back, and the chat's limits are measured on the file it saves. The notice about dropped
 * groups goes to an event log shared by the whole process, so the test that counts it clears the
 * log first. Guest expiry runs on a clock the test moves by hand.
 */
#include <gtest/gtest.h>

#include "foundation/event_log.h"
#include "foundation/key_tree.h"
#include "foundation/timeout_list.h"
#include "support/temp_dir.h"
#include "webserver/web_stores.h"

namespace {

TEST(WebStores, ReadsTheServerTreesFromTheirText) {
  CKeyTree web;
  // The values must come back in the order of the text. The key's default value, written as @,
  // comes back under the empty name.
  const std::string text =
      "REGEDIT4\r\n\r\n[ImageMap]\r\n\"cam\"=\"Camera 1\"\r\n\"live.jpg\"=\"Camera 2\"\r\n\r\n"
      "[FolderMap]\r\n@=\"/srv/www\"\r\n\"pics\"=\"/srv/pics\"\r\n";
  web.ParseRegText(text.data(), text.size(), false);
  const auto images = ReadValueMap(web, "ImageMap");
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0], (std::pair<std::string, std::string>("cam", "Camera 1")));
  EXPECT_EQ(images[1].first, "live.jpg");
  const auto folders = ReadValueMap(web, "FolderMap");
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0], (std::pair<std::string, std::string>("", "/srv/www")));
  EXPECT_TRUE(ReadValueMap(web, "Missing").empty());

  CKeyTree cgi;
  const std::string cgiText =
      "REGEDIT4\r\n\r\n[Perl]\r\n\"Ext\"=\"pl\"\r\n\"Exe\"=\"/usr/bin/perl\"\r\n\"Params\"=\"-T\"\r\n\r\n"
      "[Shell]\r\n\"Ext\"=\"sh\"\r\n\"Exe\"=\"/bin/sh\"\r\n";
  cgi.ParseRegText(cgiText.data(), cgiText.size(), false);
  const auto handlers = ReadCgiHandlers(cgi);
  ASSERT_EQ(handlers.size(), 2u);
  EXPECT_EQ(handlers[0].ext, "pl");
  EXPECT_EQ(handlers[0].exe, "/usr/bin/perl");
  EXPECT_EQ(handlers[0].params, "-T");
  // Shell has no Params, which reads as an empty string and does not drop the handler.
  EXPECT_EQ(handlers[1].params, "");
}

TEST(WebStores, ChatGroupsTrimmedOldestFirst) {
  CKeyTree chat;
  ChatCaps caps;
  std::vector<ChatValue> values;
  EXPECT_FALSE(ReadChatValues(chat, "", values));
  // A limit of 2 counts the old lines only, so with the new one three stay: n2, n3 and n4 of the
  // five.
  for (int i = 0; i < 5; ++i) AddChatLine(chat, caps, "", 2, "n" + std::to_string(i), "line " + std::to_string(i));
  ASSERT_TRUE(ReadChatValues(chat, "", values));
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0], (ChatValue("n2", "line 2")));
  EXPECT_EQ(values[2], (ChatValue("n4", "line 4")));
  AddChatLine(chat, caps, "", 2, "n4", "again");  // the same name replaces
  ReadChatValues(chat, "", values);
  EXPECT_EQ(values.back().second, "again");
}

// The header SaveRegFile writes before the first key.
size_t HeaderBytes() {
  // An empty tree renders to the header alone. The byte cap does not count it, so the size checks
  // add it.
  CKeyTree empty;
  return empty.RenderRegText().size();
}

// Measures the file really written, so escaping and line ends count too. Each call overwrites the
// same Chat.cfg.
size_t SavedBytes(CKeyTree& tree, const TempDir& dir) {
  const std::string path = dir.File("Chat.cfg");
  EXPECT_TRUE(tree.SaveRegFile(path.c_str()));
  return TempDir::Read(path).size();
}

bool DropSaid() {
  bool said = false;
  for (const auto& e : GetMsgList().Entries()) said = said || e.message.find("The chat keeps at most") != std::string::npos;
  return said;
}

TEST(WebStores, ChatGroupsAndBytesStayWithinTheCapsDroppingTheGroupPostedToLongestAgo) {
  TempDir dir;
  GetMsgList().RemoveAll();
  LogMessage("Test", "chat caps");  // an earlier test's identical line would fold ours away
  CKeyTree chat;
  ChatCaps caps;
  const std::string line = "<b>x</b> <font size=\"2\">(10.0.0.1)</font><b>:</b> hello <br>\r\n";
  AddChatLine(chat, caps, "lobby", 8, "t0", line);
  size_t savedAtCap = 0;
  for (uint32_t i = 0; i < 4 * ChatCaps::kMaxGroups; ++i) {
    ASSERT_TRUE(AddChatLine(chat, caps, "g" + std::to_string(i), 8, "t", line));
    // The post at i = 0 uses the name t0 again and replaces the first line. The nine lines
    // expected below therefore need posts up to i = 400, which means a cap above 100.
    if (i % 50 == 0) AddChatLine(chat, caps, "lobby", 8, "t" + std::to_string(i), line);  // still in use
    ASSERT_LE(chat.Count(), ChatCaps::kMaxGroups);
    // At twice the cap the store has long been full, so this size should hold to the end.
    if (i == 2 * ChatCaps::kMaxGroups) savedAtCap = SavedBytes(chat, dir);
  }
  EXPECT_EQ(chat.Count(), ChatCaps::kMaxGroups);
  EXPECT_LE(SavedBytes(chat, dir), savedAtCap + 64) << "the file stops growing at the cap";
  std::vector<ChatValue> values;
  EXPECT_FALSE(ReadChatValues(chat, "g0", values));
  EXPECT_TRUE(ReadChatValues(chat, "g" + std::to_string(4 * ChatCaps::kMaxGroups - 1), values));
  ASSERT_TRUE(ReadChatValues(chat, "lobby", values));
  EXPECT_EQ(values.size(), 9u);
  EXPECT_TRUE(DropSaid());
  size_t said = 0;
  for (const auto& e : GetMsgList().Entries()) said += e.message.find("The chat keeps at most") != std::string::npos;
  EXPECT_EQ(said, 1u) << "said once, not once a post";

  // Long lines reach the byte cap long before the group cap: the file holds no more than
  // the cap, also when one group alone keeps that many lines.
  const struct {
    const char* name;
    uint32_t groups;
    uint32_t maxOld;
  } cases[] = {{"many groups", 400, 8}, {"one long group", 1, 100000}};
  // 300 posts of over 1000 bytes are more than four times the 64 KB cap. With 400 groups each post
  // has a group to itself, so whole groups must go; with one group and a huge line limit, only the
  // byte cap can remove lines.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CKeyTree tree;
    ChatCaps small;
    small.maxBytes = 64 * 1024;
    const std::string longLine(1000, 'q');
    for (uint32_t i = 0; i < 300; ++i) {
      // The quote inside each line takes two bytes in the file, since registry text escapes it, so
      // the cap has to count the escaped form.
      ASSERT_TRUE(AddChatLine(tree, small, "g" + std::to_string(i % c.groups), c.maxOld, "n" + std::to_string(i),
                              longLine + "\"" + std::to_string(i)));
    }
    EXPECT_LE(SavedBytes(tree, dir), HeaderBytes() + small.maxBytes);
    // The allowance is about two lines, so dropping much more than needed fails as well.
    EXPECT_GE(SavedBytes(tree, dir), HeaderBytes() + small.maxBytes - 2200) << "kept up to the cap";
    ASSERT_TRUE(ReadChatValues(tree, "g" + std::to_string(299 % c.groups), values));
    EXPECT_EQ(values.back().second, longLine + "\"299") << "the newest post is kept";
  }
}

TEST(WebStores, GuestsExpireAfterFiveIdleMinutes) {
  uint64_t now = 1000;
  CTimeoutList table([&] { return now; });
  EXPECT_FALSE(IsGuestKnown(table, 0x0100007F));
  AddGuest(table, 0x0100007F);
  // Stays just under the five minutes twice. The second lookup succeeds 598 seconds after the
  // guest was added, so a successful lookup must start the idle time again; 300001 ms without one
  // ends it.
  now += 299000;
  EXPECT_TRUE(IsGuestKnown(table, 0x0100007F));
  now += 299000;
  EXPECT_TRUE(IsGuestKnown(table, 0x0100007F));
  now += 300001;
  EXPECT_FALSE(IsGuestKnown(table, 0x0100007F));
}

}  // namespace
