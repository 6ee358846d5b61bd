#include <gtest/gtest.h>

#include "foundation/key_tree.h"
#include "foundation/timeout_list.h"
#include "webserver/web_stores.h"

namespace {

TEST(WebStores, ReadsTheServerTreesFromTheirText) {
  CKeyTree web;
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
  EXPECT_EQ(handlers[1].params, "");
}

TEST(WebStores, ChatGroupsTrimmedOldestFirst) {
  CKeyTree chat;
  std::vector<ChatValue> values;
  EXPECT_FALSE(ReadChatValues(chat, "", values));
  for (int i = 0; i < 5; ++i) AddChatLine(chat, "", 2, "n" + std::to_string(i), "line " + std::to_string(i));
  ASSERT_TRUE(ReadChatValues(chat, "", values));
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0], (ChatValue("n2", "line 2")));
  EXPECT_EQ(values[2], (ChatValue("n4", "line 4")));
  AddChatLine(chat, "", 2, "n4", "again");  // the same name replaces
  ReadChatValues(chat, "", values);
  EXPECT_EQ(values.back().second, "again");
}

TEST(WebStores, GuestsExpireAfterFiveIdleMinutes) {
  uint64_t now = 1000;
  CTimeoutList table([&] { return now; });
  EXPECT_FALSE(IsGuestKnown(table, 0x0100007F));
  AddGuest(table, 0x0100007F);
  now += 299000;
  EXPECT_TRUE(IsGuestKnown(table, 0x0100007F));
  now += 299000;
  EXPECT_TRUE(IsGuestKnown(table, 0x0100007F));
  now += 300001;
  EXPECT_FALSE(IsGuestKnown(table, 0x0100007F));
}

}  // namespace
