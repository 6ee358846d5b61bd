/*
 * Builds e-mail messages and checks the text that would leave the program, from address lists and
 * type lookup up to whole multipart messages. A message starts with Create, takes headers, text
 * and attachments in turn, and is then rendered to memory or saved to a file. The simpler tests
 * search the rendered text directly. The others save it to a temporary directory and let ReadMail
 * parse it, then compare the resulting key and value pairs, with decoded text and bytes given as
 * hex or MD5 so that the comparison is byte for byte.
 */
#include "net/mime_message.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "foundation/md5.h"
#include "net/net_test_util.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"

namespace {


size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes one character after the last match, so overlapping matches count too: "aa"
  // occurs twice in "aaa".
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

}  // namespace

TEST(MimeAddresses, ListsKeepEveryAddressAndNameAsTyped) {
  struct Case {
    const char* typed;
    // The addresses joined by the separator passed in, which here folds the header onto a new line
    // starting with a tab. It is empty when the typed text holds no address.
    const char* header;
  } cases[] = {
      {"Joe Bloggs <a@b.c>; 'Q' d@e.f", "\"Joe Bloggs\" <a@b.c>,\r\n\t\"Q\" <d@e.f>"},
      {"john+cam@example.com", "<john+cam@example.com>"},
      {"o'brien@example.com, {x}!#$%&*/=?^_`|~-@y.org", "<o'brien@example.com>,\r\n\t<{x}!#$%&*/=?^_`|~-@y.org>"},
      {"\"Cam\tOne\" <c@d.org>", "\"CamOne\" <c@d.org>"},  // controls dropped
      {"\"Smith, J. \\\"Jo\\\"\" <j@d.org>, k@d.org", "\"Smith, J. \\\"Jo\\\"\" <j@d.org>,\r\n\t<k@d.org>"},
      {"  <spaced@d.org>  ", "<spaced@d.org>"},
      {"no address here", ""},
      {"a b@c", "\"a\" <b@c>"},         // the words before a bare address are its name
      {"@d.org, e@, f@g h, a@b@", ""},  // no address in any of them
  };
  for (const auto& c : cases) EXPECT_EQ(FormatAddressList(c.typed, ",\r\n\t"), c.header) << c.typed;
  // A name with letters outside ASCII goes as encoded words, before the address as typed.
  EXPECT_EQ(FormatAddressList("J\xC3\xBCrgen Caf\xC3\xA9 <cam@example.com>", ","),
            "=?utf-8?B?SsO8cmdlbiBDYWbDqQ==?= <cam@example.com>");

  // The envelope takes the same addresses, one after another.
  std::string out;
  const char* list = "a+1@b.c, \"Two, Three\" <d@e.f>;x";
  // The return value is where the next search starts, so it is fed back in to walk the list. The
  // comma inside the quoted name must not split the second entry. After it only "x" is left, which
  // is no address, and the result is 0.
  size_t pos = ExtractAddress(list, 0, "<", ">", &out);
  EXPECT_EQ(out, "<a+1@b.c>");
  pos = ExtractAddress(list, pos, "<", ">", &out);
  EXPECT_EQ(out, "<d@e.f>");
  EXPECT_EQ(ExtractAddress(list, pos, "<", ">", &out), 0u);
}

// Letter case does not matter (A.JPG). A name without a match returns false but still gets
// application/octet-stream, so a caller can use the type without looking at the result.
TEST(MimeTypes, PrefixMatchInTableOrder) {
  struct Case {
    const char* name;
    const char* type;
    bool found;
  } cases[] = {
      {"A.JPG", "image/jpeg", true},
      {"x.jardiff", "application/java-archive", true},
      {"clip.movie", "video/quicktime", true},
      {"README", "application/octet-stream", false},
      {"movie", "video/quicktime", true},  // no dot: the whole name
      {"index.html", "text/html", true},
      {"a.wav", "audio/wav", true},
      {"a.zip", "application/zip", true},
      {"a.unknown", "application/octet-stream", false},
  };
  for (const auto& c : cases) {
    std::string type;
    EXPECT_EQ(GetMimeType(c.name, &type), c.found) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
  }
}

TEST(MimeMessage, HeadersTextAndBoundaries) {
  CMimeMessage m;
  // Empty addresses leave their header out altogether, while an empty subject still gives a
  // Subject line with nothing after the blank.
  ASSERT_TRUE(m.Create("", "", ""));
  std::string text = m.Render();
  EXPECT_EQ(text.find("From:"), std::string::npos);
  EXPECT_EQ(text.find("To:"), std::string::npos);
  EXPECT_NE(text.find("Subject: \r\n"), std::string::npos);
  EXPECT_NE(text.find("X-MIME-Encoder: Peltrane MIME Encoder 1.02\r\n"), std::string::npos);
  EXPECT_NE(text.find("X-Priority: 3\r\n"), std::string::npos);
  EXPECT_NE(text.find("MIME-Version: 1.0\r\n"), std::string::npos);
  const std::string first = m.Root()->boundary;

  // Create on a used object begins a new message with a boundary of its own. The parts added below
  // are counted from here.
  ASSERT_TRUE(m.Create("to@x.org", "Cam <cam@y.org>", "Motion"));
  const std::string second = m.Root()->boundary;
  // "----_=_NextPart_" + counter: consecutive messages count up by one.
  const unsigned a = std::stoul(first.substr(16, 3), nullptr, 16), b = std::stoul(second.substr(16, 3), nullptr, 16);
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(second.size(), std::string("----_=_NextPart_000_0000_00000000.00000000.0000000000000000").size());
  ASSERT_TRUE(m.AddText("Plain text stays as it is.\r\n", 0));
  EXPECT_EQ(m.Part(1)->data, "Plain text stays as it is.\r\n");
  // Empty text is refused and adds no part, which the boundary count further down relies on.
  EXPECT_FALSE(m.AddText("", 0));
  const std::string jpeg(3000, '\xAB');
  ASSERT_TRUE(m.AddAttachment("pic.JPG", jpeg.data(), static_cast<uint32_t>(jpeg.size()), kMimeAttachment));
  EXPECT_EQ(m.AttachmentCount(), 1u);
  text = m.Render();
  // One boundary opens the text, one opens the attachment and one closes the message. The closing
  // one starts like the others and differs only in the "--" after it, so it is counted here as
  // well.
  EXPECT_EQ(Count(text, "\r\n--" + second), 3u);
  EXPECT_EQ(Count(text, "\r\n--" + second + "--\r\n"), 1u);
  EXPECT_EQ(text.substr(text.size() - second.size() - 4), second + "--\r\n");
  EXPECT_NE(text.find("Content-Type: image/jpeg;\r\n\tname=\"pic.JPG\""), std::string::npos);
  EXPECT_NE(text.find("Content-Disposition: attachment;\r\n\tfilename=\"pic.JPG\""), std::string::npos);
  EXPECT_NE(text.find("Content-Type: text/plain;\r\n\tcharset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: 7bit"),
            std::string::npos);
  // Without a buffer, Render only returns the size needed. That size may be larger than what is
  // then written, so it is an upper bound and not the exact length.
  const uint32_t measured = m.Render(nullptr, 0);
  std::string buffer(measured, '\0');
  const uint32_t written = m.Render(buffer.data(), measured);
  EXPECT_LE(written, measured);
  // Building the string from the pointer stops at the first zero byte, which leaves out the unused
  // end of the buffer. This works because the picture is encoded as text and the message itself
  // holds no zero bytes.
  EXPECT_EQ(std::string(buffer.data()), text);
  char small[10];
  // When the buffer is too small, the result is the buffer's size and not the size needed.
  EXPECT_EQ(m.Render(small, sizeof small), 10u);
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // The unsigned type matters: a byte such as 0xC3 must give the indexes 12 and 3, hence "c3",
  // where a signed char could give a negative index.
  for (const unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
  return out;
}

// Texts outside ASCII (UTF-8 here) reach a standard reader whole: the body as
// quoted-printable UTF-8, the subject and display names as encoded words.
TEST(MimeMessage, EveryCharacterOutsideAsciiArrives) {
  TempDir dir;
  const std::string subject = "Café on the terrace: ☕ 温度 " + std::string(60, 'x') + " naïve";
  // Each part of this body strains the encoding: 90 equals signs grow to 270 characters as "=3D"
  // and force soft line breaks, a bare LF stands among CRLF breaks, a blank ends a line, and a dot
  // begins the last one. The dot must come back single, as no SMTP transfer is involved.
  const std::string body = "Café\r\nZoë says: " + std::string(90, '=') + "\nlast line ends in a space \r\n.é";
  CMimeMessage m;
  ASSERT_TRUE(m.Create("\"Jürgen Groß\" <j@example.test>", "\"Caméra 1\" <cam@example.test>", subject.c_str()));
  ASSERT_TRUE(m.AddText(body.c_str(), 0));
  const std::string text = m.Render();
  for (const unsigned char c : text) ASSERT_LT(c, 0x80) << "only 7-bit bytes go on the wire";
  // The length leaves out the CRLF. Headers are measured as well as the body, so the long subject
  // has to be folded too.
  for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    ASSERT_LE(end - start, 76u) << text.substr(start, end - start);
  EXPECT_NE(text.find("charset=\"utf-8\"\r\nContent-Transfer-Encoding: quoted-printable"), std::string::npos);
  ASSERT_TRUE(m.SaveToFile(dir.File("mail.eml").c_str()));
  auto r = ReadMail(dir.File("mail.eml"));
  ASSERT_FALSE(r.empty()) << "the reader script failed";
  EXPECT_EQ(r["decoded:Subject"], Hex(subject));
  EXPECT_EQ(r["decoded:To"], Hex("Jürgen Groß <j@example.test>"));
  EXPECT_EQ(r["decoded:From"], Hex("Caméra 1 <cam@example.test>"));
  EXPECT_EQ(r["part0.charset"], "utf-8");
  // The reader gives line breaks as LF; the part ends where the body ends.
  EXPECT_EQ(r["part0.hex"], Hex("Café\nZoë says: " + std::string(90, '=') + "\nlast line ends in a space \n.é"));
  EXPECT_EQ(r["defects"], "0");
}

// A body arrives as it was given: with its own last line break, or with none, never one
// more (the line break before a boundary belongs to the boundary).
TEST(MimeMessage, ABodyEndsAsItWasGiven) {
  TempDir dir;
  std::string long7bit;
  for (int i = 0; long7bit.size() < 5000; ++i) long7bit += "line " + std::to_string(i) + "\r\n";
  long7bit.resize(5000);
  const std::string bodies[] = {"abc", "abc\r\n", "two\r\nlines", "ends in LF\n", "caf\xC3\xA9",
                                "caf\xC3\xA9\r\n", long7bit, std::string(4998, 'x') + "\xC3\xA9"};
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body.substr(0, 20));
    CMimeMessage m;
    ASSERT_TRUE(m.Create("me@example.test", "cam@example.test", "Body"));
    ASSERT_TRUE(m.AddText(body.c_str(), 0));
    // A second part puts a boundary directly after the body, where a line break too many or too
    // few would show.
    ASSERT_TRUE(m.AddAttachment("a.jpg", "abc", 3, kMimeAttachment));
    ASSERT_TRUE(m.SaveToFile(dir.File("body.eml").c_str()));
    auto r = ReadMail(dir.File("body.eml"));
    ASSERT_FALSE(r.empty()) << "the reader script failed";
    std::string expected;  // the reader gives line breaks as LF
    for (size_t i = 0; i < body.size(); ++i) {
      // Only a CR followed by LF is dropped, so "abc\r\n" is expected as the 4 bytes "abc\n".
      if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') continue;
      expected += body[i];
    }
    EXPECT_EQ(r["part0.hex"], Hex(expected));
    EXPECT_EQ(r["part0.length"], std::to_string(expected.size()));
    EXPECT_EQ(r["part1.md5"], Md5Hex("abc"));
    EXPECT_EQ(r["defects"], "0");
  }
}

// The offset is given in seconds and only printed: 19800 becomes +0530 while the clock time stays
// 12:05:09. A month outside the table prints as "Inv".
TEST(MimeMessage, DateCarriesTheOffsetOfTheMoment) {
  SYSTEMTIME t;
  t.wYear = 2026;
  t.wMonth = 7;
  t.wDay = 1;
  t.wDayOfWeek = 3;
  t.wHour = 12;
  t.wMinute = 5;
  t.wSecond = 9;
  EXPECT_EQ(CMimeMessage::FormatDate(t, 7200), "Wed, 1 Jul 2026 12:05:09 +0200");
  EXPECT_EQ(CMimeMessage::FormatDate(t, -5 * 3600), "Wed, 1 Jul 2026 12:05:09 -0500");
  EXPECT_EQ(CMimeMessage::FormatDate(t, 5 * 3600 + 1800), "Wed, 1 Jul 2026 12:05:09 +0530");
  t.wMonth = 0;
  EXPECT_EQ(CMimeMessage::FormatDate(t, 0), "Wed, 1 Inv 2026 12:05:09 +0000");
}

TEST(MimeMessage, LineBreaksInCallerValuesAreRefused) {
  // The log is shared by the whole process, so it is emptied first. Otherwise an entry left by an
  // earlier test could satisfy the check at the end.
  GetMsgList().RemoveAll();
  CMimeMessage m;
  EXPECT_FALSE(m.Create("a@b.c", "c@d.e", "Hello\r\nBcc: victim@example.org"));
  ASSERT_TRUE(m.Create("a@b.c", "c@d.e", "Hello"));
  // A lone LF is refused just like CRLF, in header names as well as values. The refusal leaves the
  // message usable, since the same header is accepted below with a clean value.
  EXPECT_FALSE(m.AddHeader("X-Unsent", "1\nBcc: victim@example.org"));
  EXPECT_FALSE(m.AddHeader("Bad\r\nName", "1"));
  EXPECT_FALSE(m.AddAttachment("a.jpg\r\nX: y", "x", 1, kMimeAttachment));
  EXPECT_TRUE(m.AddHeader("X-Unsent", "1"));
  EXPECT_EQ(m.Render().find("victim"), std::string::npos);
  EXPECT_TRUE(LogHas("E-mail", "line break"));
}

TEST(MimeMessage, UnsentFileIsReadBackByAnIndependentParser) {
  TempDir dir;
  CMimeMessage m;
  ASSERT_TRUE(m.Create("\"Me\" <me@example.test>", "cam@example.test", "Picture"));
  ASSERT_TRUE(m.AddHeader("X-Unsent", "1"));
  ASSERT_TRUE(m.AddText("Line one\r\n.dot line\r\n", 0));
  std::string bin(30000, '\0');
  // Gives a spread of byte values, starting with zero (index 1 gives 7919 >> 3 = 989, kept as
  // 0xDD). With zero bytes in the data, the attachment's length has to come from the argument.
  for (size_t i = 0; i < bin.size(); ++i) bin[i] = static_cast<char>((i * 7919) >> 3);
  ASSERT_TRUE(m.AddAttachment("snap.jpg", bin.data(), static_cast<uint32_t>(bin.size()), kMimeAttachment));
  ASSERT_TRUE(m.AddAttachment("notes.txt", "abc", 3, 0));
  const std::string path = dir.File("_Email.eml");
  ASSERT_TRUE(m.SaveToFile(path.c_str()));
  auto r = ReadMail(path);
  ASSERT_FALSE(r.empty()) << "the reader script failed";
  EXPECT_EQ(r["header:X-Unsent"], "1");
  EXPECT_EQ(r["header:To"], "\"Me\" <me@example.test>");
  EXPECT_EQ(r["header:X-MIME-Encoder"], "Peltrane MIME Encoder 1.02");
  EXPECT_EQ(r["type"], "multipart/mixed");
  // The text and the two attachments; the multipart container itself is not counted.
  EXPECT_EQ(r["parts"], "3");
  EXPECT_EQ(r["part0.type"], "text/plain");
  EXPECT_EQ(r["part1.type"], "image/jpeg");
  EXPECT_EQ(r["part1.filename"], "snap.jpg");
  EXPECT_EQ(r["part1.md5"], Md5Hex(bin));
  EXPECT_EQ(r["part2.type"], "text/plain");
  EXPECT_EQ(r["part2.md5"], Md5Hex("abc"));
  EXPECT_EQ(r["defects"], "0");
}

// A file name outside ASCII keeps every letter, however long, and the draft written for
// the mail program holds no 8-bit header.
TEST(MimeMessage, AttachmentNamesKeepEveryLetter) {
  TempDir dir;
  std::string longName = "Caf\xC3\xA9 " + std::string(40, 'x') + " \xE2\x98\x95 \xE6\xB8\xA9\xE5\xBA\xA6 ";
  // Each of these letters is two bytes and takes six characters when percent-encoded, so the 15 of
  // them need 90 and cannot fit on one header line. The name has to be split into pieces and
  // joined again by the reader.
  for (int k = 0; k < 15; ++k) longName += "\xC3\xA4";
  longName += ".jpg";
  const std::string names[] = {"bild \xC3\xBC.jpg", longName, "quote \" and \\ and ;=.jpg"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    CMimeMessage m;
    ASSERT_TRUE(m.Create("me@example.test", "cam@example.test", "Picture"));
    ASSERT_TRUE(m.AddAttachment(name.c_str(), "abc", 3, kMimeAttachment));
    const std::string path = dir.File("_Email.eml");
    ASSERT_TRUE(m.SaveToFile(path.c_str()));
    const std::string text = TempDir::Read(path);
    for (const unsigned char c : text) ASSERT_LT(c, 0x80);
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
      ASSERT_LE(end - start, 78u) << text.substr(start, end - start);
    auto r = ReadMail(path);
    ASSERT_FALSE(r.empty()) << "the reader script failed";
    EXPECT_EQ(r["strict.part0.filename"], Hex(name));
    EXPECT_EQ(r["part0.md5"], Md5Hex("abc"));
    EXPECT_EQ(r["defects"], "0");
    EXPECT_EQ(r["strict.headerdefects"], "");
    // No encoded word inside a quoted parameter, which no reader may decode.
    EXPECT_EQ(text.find("=?"), std::string::npos) << text;
  }
  // Readers that know no RFC 2231 read the content type's name: an ASCII stand-in; without
  // a disposition it is the exact name, the RFC 2231 way.
  CMimeMessage m;
  ASSERT_TRUE(m.Create("me@example.test", "cam@example.test", "Picture"));
  ASSERT_TRUE(m.AddAttachment("bild \xC3\xBC.jpg", "abc", 3, kMimeAttachment));
  // The literal is split because a hex escape takes in all hex digits that follow: written in one
  // piece, the "c" of "che" would become part of the escape.
  ASSERT_TRUE(m.AddAttachment("k\xC3\xBC" "che.txt", "def", 3, 0));
  const std::string path = dir.File("two.eml");
  ASSERT_TRUE(m.SaveToFile(path.c_str()));
  const std::string text = TempDir::Read(path);
  EXPECT_NE(text.find("Content-Type: image/jpeg;\r\n\tname=\"bild _.jpg\"\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Content-Disposition: attachment;\r\n\tfilename*=utf-8''bild%20%C3%BC.jpg\r\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Content-Type: text/plain;\r\n\tname*=utf-8''k%C3%BCche.txt\r\n"), std::string::npos) << text;
  auto r = ReadMail(path);
  ASSERT_FALSE(r.empty()) << "the reader script failed";
  EXPECT_EQ(r["strict.part0.filename"], Hex("bild \xC3\xBC.jpg"));
  EXPECT_EQ(r["strict.part0.name"], Hex("bild _.jpg"));
  EXPECT_EQ(r["strict.part1.name"], Hex("k\xC3\xBC" "che.txt"));
  EXPECT_EQ(r["strict.headerdefects"], "");
  EXPECT_EQ(r["defects"], "0");
  // Without munpack on the machine the test ends here and passes on the checks above.
  if (!OnPath("munpack")) return;
  // Unpacking into a directory of its own keeps two.eml out of the file list compared below.
  TempDir out;
  std::string said;
  ASSERT_TRUE(RunCapture({"munpack", "-q", "-f", "-C", out.path(), path}, &said)) << said;
  // munpack knows no RFC 2231: it saves the picture under the stand-in, a blank written as X.
  EXPECT_EQ(FilesUnder(out.path()), std::vector<std::string>{"bildX_.jpg"}) << said;
}
