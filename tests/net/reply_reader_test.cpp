/*
 * Feeds server replies to CReplyReader in pieces of different sizes and checks that the same whole
 * replies come out. Bytes go in through Append, and Next hands over a reply once its final line is
 * there. Text that is incomplete stays buffered between calls, up to a limit that Overflowed
 * reports.
 */
#include "net/reply_reader.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One reader serves all the reads, so a reply may begin in one and end in another. It is drained
// after each read, as one read can complete several replies.
std::vector<ServerReply> Feed(const std::vector<std::string>& reads) {
  CReplyReader r;
  std::vector<ServerReply> out;
  for (const auto& chunk : reads) {
    r.Append(chunk.data(), chunk.size());
    ServerReply reply;
    while (r.Next(&reply)) out.push_back(reply);
  }
  return out;
}

std::vector<std::string> Bytes(const std::string& s) {
  std::vector<std::string> v;
  for (char c : s) v.emplace_back(1, c);
  return v;
}

}  // namespace

TEST(ReplyReader, RepliesAreCutWholeHoweverTheyArrive) {
  const std::string stream =
      "220-Welcome to the\r\n"
      " server 230 not a code line\r\n"
      "220-more\r\n"
      "220 Ready\r\n"
      "331 Password required\r\n"
      "150 Opening\r\n226 Transfer complete\r\n"
      "250-AUTH LOGIN PLAIN\n"
      "250 SIZE 100\n";
  // The last split cuts after 2, 42 and 142 bytes: inside the first code, inside the line without
  // a code and inside the 250-AUTH line.
  const std::vector<std::vector<std::string>> splits = {
      {stream},
      Bytes(stream),
      {stream.substr(0, 2), stream.substr(2, 40), stream.substr(42, 100), stream.substr(142)},
  };
  for (const auto& reads : splits) {
    const auto replies = Feed(reads);
    ASSERT_EQ(replies.size(), 5u);
    EXPECT_EQ(replies[0].code, 220);
    EXPECT_EQ(replies[0].text, "220-Welcome to the\r\n server 230 not a code line\r\n220-more\r\n220 Ready\r\n");
    EXPECT_EQ(replies[1].code, 331);
    EXPECT_EQ(replies[2].code, 150);
    EXPECT_TRUE(replies[2].Preliminary());
    EXPECT_EQ(replies[3].code, 226);
    EXPECT_EQ(replies[3].text, "226 Transfer complete\r\n");
    EXPECT_EQ(replies[4].code, 250);
    // The server ended these lines with a bare LF; the reader returns them with CRLF.
    EXPECT_EQ(replies[4].text, "250-AUTH LOGIN PLAIN\r\n250 SIZE 100\r\n");
  }
}

TEST(ReplyReader, UnfinishedAndCodelessTextWaitsOrIsDropped) {
  CReplyReader r;
  ServerReply reply;
  r.Append("22", 2);
  EXPECT_FALSE(r.Next(&reply));  // ends inside the code: not yet a reply
  r.Append("0-a\r\n220-b\r\n", 12);
  EXPECT_FALSE(r.Next(&reply));  // only continuation lines so far
  r.Append("220 c\r\n", 7);
  ASSERT_TRUE(r.Next(&reply));
  EXPECT_EQ(reply.code, 220);
  // A line without a code ahead of a reply is dropped and leaves nothing in the buffer.
  r.Append("garbage line\r\n250 ok\r\n", 22);
  ASSERT_TRUE(r.Next(&reply));
  EXPECT_EQ(reply.code, 250);
  EXPECT_EQ(reply.text, "250 ok\r\n");
  EXPECT_EQ(r.Buffered(), 0u);
  EXPECT_EQ(ReplyCode("421 bye"), 421);
  EXPECT_EQ(ReplyCode("bye"), 0);
}

TEST(ReplyReader, AReplyThatNeverEndsOverflows) {
  CReplyReader r;
  ServerReply reply;
  r.Append("220-start\r\n", 11);
  const std::string filler(1000, 'x');
  // At most 70 lines of 1002 bytes are sent, about 70 KB, so the limit has to be reached within
  // that.
  for (int i = 0; i < 70 && !r.Overflowed(); ++i) {
    r.Append((filler + "\r\n").data(), filler.size() + 2);
    EXPECT_FALSE(r.Next(&reply));
  }
  EXPECT_TRUE(r.Overflowed());
}
