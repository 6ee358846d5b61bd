/*
 * Drives the e-mail sender and its SMTP client against servers on the loopback address and checks
 * what arrived, what was logged and what was refused. A Python server runs as a child process and
 * leaves numbered message and envelope files and a login log in a temporary folder; a scripted
 * peer takes its place where replies must come split, late or cut short. Send only accepts a
 * message, so a test waits until Busy is false before it reads LastSucceeded, then waits for the
 * numbered file before it opens it. The event list outlives a single send, so it is emptied first
 * wherever old lines could satisfy a check.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "foundation/base64.h"
#include "foundation/md5.h"
#include "imaging/image_wrapper.h"
#include "net/email_sender.h"
#include "net/net_test_util.h"
#include "support/peer_process.h"
#include "net/scripted_peer.h"
#include "net/smtp_client.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {


// Two lowercase digits for each byte, so the bytes 0x0B 0xFF give "0bff". The buffer holds the two
// digits and the closing zero.
std::string Hex(const uint8_t* d, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    snprintf(b, sizeof b, "%02x", d[i]);
    s += b;
  }
  return s;
}

// Runs the Python server and reads the files it leaves behind. Members are destroyed in reverse
// order, so process_ goes before dir_ and the server does not outlive the folder object it writes
// to.
class SmtpPeer {
 public:
  // The folder, user and password come first and the extra switches after them. The user "cam" and
  // password "pa55" must stay equal to what SendAndWait logs in with, or each login test fails.
  bool Start(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {kPython, PeerScript("smtp_server.py"), dir_.path(), "cam", "pa55"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return process_.StartWithPortLine(argv);
  }
  int port() const { return process_.port(); }
  // Gives the path of a message, while Envelope gives the content of its file. Numbers start at 1,
  // so the first message is "0001.eml".
  std::string Message(int n) const { return dir_.File(Name(n) + ".eml"); }
  std::string Envelope(int n) const { return TempDir::Read(dir_.File(Name(n) + ".env")); }
  // The file may not exist when nobody has tried to log in; that case reads as an empty log, not
  // as an error.
  std::string AuthLog() const { return fs::exists(dir_.File("auth.log")) ? TempDir::Read(dir_.File("auth.log")) : ""; }
  // Looks for the file of message n alone and does not count the ones before it, so n must be the
  // running number since this server started.
  bool WaitForMessages(int n, int timeoutMs = 10000) const {
    return WaitUntil([&] { return fs::exists(Message(n)); }, timeoutMs);
  }
  // Counts up from 1 and stops at the first number without a file: with 0001, 0002 and 0004
  // present the result would be 2.
  int Count() const {
    int n = 0;
    while (fs::exists(Message(n + 1))) ++n;
    return n;
  }

 private:
  static std::string Name(int n) {
    char b[16];
    snprintf(b, sizeof b, "%04d", n);
    return b;
  }
  TempDir dir_;
  PeerProcess process_;
};

// Sends through the sender and waits until its dialogue has ended.
bool SendAndWait(CEmailSender& s, int port, const char* attachmentFile, const char* attachmentName, bool login,
                 bool detect, int method, const char* to = "Me <me@example.test>, two@example.test; three@example.test",
                 const char* password = "pa55", const char* image = nullptr) {
  // Send is called below without a port, so the port has to be set on the client beforehand.
  s.Client().m_port = port;
  // The text holds a line with a single dot on purpose. In SMTP such a line ends the data, so it
  // arrives whole only if the client doubles the dot.
  if (!s.Send(image, attachmentFile, to, "Cam <cam@example.test>", "Motion at the door", attachmentName, "127.0.0.1",
              "cam", password, "Something moved.\r\n.\r\nA line with a dot.", login, detect, method)) {
    return false;
  }
  // True from Send means no more than that the message was taken. The outcome exists once the
  // dialogue has ended, so reading LastSucceeded before this wait could give the result of an
  // earlier message.
  if (!WaitUntil([&] { return !s.Busy(); })) return false;
  return s.Client().LastSucceeded();
}

// Hands the sender a picture loaded from a file. It knows the one name "Camera 1"; another name
// returns false, which is how the tests reach the path where a picture cannot be attached.
class PictureFromFile : public IEmailImageSource {
 public:
  explicit PictureFromFile(std::string path) : path_(std::move(path)) {}
  bool CopyImage(const char* name, CImageWrapper* into) override {
    return std::string(name) == "Camera 1" && into->Load(path_.c_str());
  }
  int JpegQuality() override { return 52; }

 private:
  std::string path_;
};

}  // namespace

TEST(SmtpAuth, CramMd5AndHmacVectors) {
  // The server sends its challenge in Base64 after the code 334. The client function gets the
  // whole reply line, so it has to strip the code and the line end before it decodes.
  const std::string challenge = Base64EncodeToString(std::string("<1896.697170952@postoffice.reston.mci.net>"));
  EXPECT_EQ(CSmtpClient::CramMd5Response("tim", "tanstaaftanstaaf", "334 " + challenge + "\r\n"),
            "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw");
  // The keys cover the ways HMAC treats them: 16 and 4 bytes are shorter than MD5's 64-byte block
  // and are padded, while 80 bytes are longer and must be hashed first.
  struct Case {
    std::string key, text, digest;
  } cases[] = {
      {std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
      {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
  };
  for (const auto& c : cases) {
    uint8_t d[16];
    CSmtpClient::HmacMd5(c.key, c.text, d);
    EXPECT_EQ(Hex(d, 16), c.digest) << c.text;
  }
}

TEST(SmtpBody, DotsDoubledLineEndsMadeCrLfHighBytesDropped) {
  // Both fields are std::string and not char pointers because one input has a zero byte inside. It
  // is built with its length, 3, and the expected "x" shows that the body ends at that zero.
  struct Case {
    std::string in, out;
  } cases[] = {
      {".x\r\nok\r\n", "..x\r\nok\r\n"},
      {"a\r\n.\r\nb", "a\r\n..\r\nb"},
      {"a\n.\nb", "a\r\n..\r\nb"},    // a bare LF dot line would end the data early elsewhere
      {"a\r.\rb", "a\r\n..\r\nb"},
      {"caf\xE9\r\n", "caf\r\n"},
      {std::string("x\0y", 3), "x"},
      {"a.b\r\n..\r\n", "a.b\r\n...\r\n"},  // only the dot that starts a line
      {"\n\xE9.x", "\r\n..x"},             // a dropped byte does not end the line start
      {".", ".."},
  };
  // Line ends have to be settled before dots are judged. In "a\r.\rb" each lone CR becomes CR LF,
  // which puts the dot at the start of a line, so it is doubled and the result is "a\r\n..\r\nb".
  for (const auto& c : cases) EXPECT_EQ(CSmtpClient::MakeBody(c.in), c.out) << c.in;
}

TEST(Smtp, EachLoginMethodDeliversTheMessageToAiosmtpd) {
  GetMsgList().RemoveAll();
  SmtpPeer peer;
  ASSERT_TRUE(peer.Start());
  CEmailSender sender;
  struct Case {
    // The number passed to Send to choose a login method; the name beside it serves the failure
    // text.
    int method;
    const char* name;
  } cases[] = {{1, "PLAIN"}, {2, "LOGIN"}, {4, "CRAM-MD5"}};
  int n = 0;
  for (const auto& c : cases) {
    // Login is on and detection off, so the client has to use the method it was given and cannot
    // hide a broken one by falling back to another.
    ASSERT_TRUE(SendAndWait(sender, peer.port(), nullptr, nullptr, true, false, c.method)) << c.name << "\n" << LogDump();
    ++n;
    // The client's success and the appearance of the file are separate events in two processes, so
    // the file needs a wait of its own.
    ASSERT_TRUE(peer.WaitForMessages(n));
  }
  // Comparing the whole log also shows that each method was tried once, in order, with no failed
  // attempt in between.
  EXPECT_EQ(peer.AuthLog(), "PLAIN ok\nLOGIN ok\nCRAM-MD5 ok\n");
  // MAIL FROM carries the first sender, one RCPT TO per address in order.
  EXPECT_EQ(peer.Envelope(1), "cam@example.test\nme@example.test\ntwo@example.test\nthree@example.test\n");
  // The raw file is searched here, not the parsed mail, because the exact CR LF pairs around the
  // dot matter.
  const std::string raw = TempDir::Read(peer.Message(1));
  // The dot line arrived whole (stuffed on the way, unstuffed by the server).
  EXPECT_NE(raw.find("Something moved.\r\n.\r\nA line with a dot."), std::string::npos);
  auto r = ReadMail(peer.Message(1));
  EXPECT_EQ(r["header:Subject"], "Motion at the door");
  EXPECT_EQ(r["header:From"], "\"Cam\" <cam@example.test>");  // the name as typed, quoted
  EXPECT_EQ(r["defects"], "0");
}

// The reader script's "strict" values are compared as hex text, so names with line feeds, bars or
// non-ASCII bytes can be matched byte for byte. This turns an expected value into the same form.
std::string HexOf(const std::string& bytes) { return Hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }

// What the standard library's strict reader makes of addresses and a file name as typed.
TEST(Smtp, AddressesAndAttachmentNamesArriveAsTyped) {
  GetMsgList().RemoveAll();
  SmtpPeer peer;
  ASSERT_TRUE(peer.Start());
  TempDir dir;
  const std::string clip = dir.Write("clip.bin", std::string(5000, '\x5A'));
  CEmailSender sender;
  sender.Client().m_port = peer.port();
  // The list mixes both separators, a plus sign, UTF-8 names and a comma inside quotes that must
  // not split "O'Brien, Pat" in two. A hex escape in C++ swallows hex digits that follow it, so
  // take care when editing the letter after one.
  const char* to = "john+cam@example.com, J\xC3\xBCrgen Caf\xC3\xA9 <cam@example.com>; "
                   "\"O'Brien, Pat\" <o'brien@example.com>, Plain Name <x.y-z_{1}@mail.example.com>";
  // Login is off here, so the empty user and password are not used and the test rests on the
  // addresses and names alone.
  ASSERT_TRUE(sender.Send(nullptr, clip.c_str(), to, "Cam\xC3\xA9ra 1 <cam+door@example.test>", "Snap",
                          "bild \xC3\xBC.jpg", "127.0.0.1", "", "", "Body", false, true, 4));
  ASSERT_TRUE(WaitUntil([&] { return !sender.Busy(); }));
  ASSERT_TRUE(sender.Client().LastSucceeded()) << LogDump();
  ASSERT_TRUE(peer.WaitForMessages(1));
  EXPECT_EQ(peer.Envelope(1),
            "cam+door@example.test\njohn+cam@example.com\ncam@example.com\no'brien@example.com\n"
            "x.y-z_{1}@mail.example.com\n");
  const std::string raw = TempDir::Read(peer.Message(1));
  // The loop variable has to be unsigned. Where char is signed, a byte such as 0xC3 would be
  // negative, pass as less than 0x80, and the check would prove nothing.
  for (const unsigned char c : raw) ASSERT_LT(c, 0x80) << "only 7-bit bytes go on the wire";
  auto r = ReadMail(peer.Message(1));
  ASSERT_FALSE(r.empty()) << "the reader script failed";
  // One line for each recipient, as name, bar, address. The first recipient has no display name,
  // so its line begins with the bar.
  EXPECT_EQ(r["strict:To"], HexOf("|john+cam@example.com\nJ\xC3\xBCrgen Caf\xC3\xA9|cam@example.com\n"
                                  "O'Brien, Pat|o'brien@example.com\nPlain Name|x.y-z_{1}@mail.example.com"));
  EXPECT_EQ(r["strict:From"], HexOf("Cam\xC3\xA9ra 1|cam+door@example.test"));
  EXPECT_EQ(r["strict.part1.filename"], HexOf("bild \xC3\xBC.jpg"));
  // The attachment is compared by the hash of its decoded bytes, so line lengths in its encoding
  // do not matter.
  EXPECT_EQ(r["part1.md5"], Md5Hex(std::string(5000, '\x5A')));
  EXPECT_EQ(r["defects"], "0");
  // The only header the strict reader notes is the encoded-word name kept in Content-Type
  // for readers that know no RFC 2231; the disposition gives it the exact name.
  std::istringstream notes(r["strict.headerdefects"]);
  // Notes are separated by bars. Each must begin with "Content-Type: " after its leading blanks;
  // an empty note passes too, since both searches then return npos.
  for (std::string note; std::getline(notes, note, '|');) {
    EXPECT_EQ(note.find("Content-Type: "), note.find_first_not_of(' ')) << note;
  }
}

// Reads the order of attempts from the server's log: CRAM-MD5, then LOGIN, then PLAIN. A method
// that is not offered is skipped without an attempt, while a refused one leaves a "fail" line
// before the next is tried.
TEST(Smtp, DetectionPicksTheStrongestOfferedAndStepsDown) {
  struct Case {
    std::vector<std::string> args;
    const char* authLog;
  } cases[] = {
      {{}, "CRAM-MD5 ok\n"},
      {{"--exclude", "CRAM-MD5"}, "LOGIN ok\n"},
      {{"--exclude", "CRAM-MD5", "--refuse", "LOGIN"}, "LOGIN fail\nPLAIN ok\n"},
      // Nothing works: the client greets with HELO and sends without a login.
      {{"--refuse", "CRAM-MD5,LOGIN,PLAIN"}, "CRAM-MD5 fail\nLOGIN fail\nPLAIN fail\n"},
  };
  for (const auto& c : cases) {
    GetMsgList().RemoveAll();
    // Each case starts a new server, because the switches are given at its start, and so the log
    // is empty and the message is number 1 again.
    SmtpPeer peer;
    ASSERT_TRUE(peer.Start(c.args));
    CEmailSender sender;
    // Method 4 is passed in each case, yet the second succeeds with LOGIN: with detection on, the
    // method argument does not limit the choice.
    EXPECT_TRUE(SendAndWait(sender, peer.port(), nullptr, nullptr, true, true, 4)) << c.authLog << LogDump();
    EXPECT_TRUE(peer.WaitForMessages(1));
    EXPECT_EQ(peer.AuthLog(), c.authLog);
  }
}

TEST(Smtp, ManyMessagesOneAfterAnotherWithAttachmentsAndLoginSwitchedOff) {
  GetMsgList().RemoveAll();
  SmtpPeer peer;
  ASSERT_TRUE(peer.Start());
  TempDir files;
  std::string clip(30000, '\0');
  // Since 31 is odd, the values run through all 256 bytes in each block of 256: 7, 38, 69 and so
  // on. Zeros, CR, LF and high bytes therefore occur in the clip and must survive the encoding.
  for (size_t i = 0; i < clip.size(); ++i) clip[i] = static_cast<char>(i * 31 + 7);
  const std::string clipPath = files.Write("clip.avi", clip);
  CEmailSender sender;
  ASSERT_TRUE(SendAndWait(sender, peer.port(), clipPath.c_str(), "clip.avi", true, true, 4)) << LogDump();
  // Login off: no AUTH even though the sender logged in before.
  ASSERT_TRUE(SendAndWait(sender, peer.port(), clipPath.c_str(), "clip.avi", false, true, 4)) << LogDump();
  // A missing attachment file: the message goes without it.
  ASSERT_TRUE(SendAndWait(sender, peer.port(), files.File("gone.avi").c_str(), "gone.avi", false, true, 4));
  ASSERT_TRUE(peer.WaitForMessages(3));
  // Still one line after three messages, so the second and third were sent without a login.
  EXPECT_EQ(peer.AuthLog(), "CRAM-MD5 ok\n");
  auto first = ReadMail(peer.Message(1));
  // Part 0 is the text and part 1 the attachment, hence two parts. The third message, whose file
  // is missing, has the text alone.
  EXPECT_EQ(first["parts"], "2");
  EXPECT_EQ(first["part1.type"], "video/x-msvideo");
  EXPECT_EQ(first["part1.filename"], "clip.avi");
  EXPECT_EQ(first["part1.md5"], Md5Hex(clip));
  EXPECT_EQ(ReadMail(peer.Message(3))["parts"], "1");
  // Sending while a dialogue runs is refused and does not disturb it.
  sender.Client().m_port = peer.port();
  // The next call has to arrive while this dialogue is still running, so nothing may wait between
  // the two. The attachment keeps the dialogue busy for longer than the gap between the calls.
  ASSERT_TRUE(sender.Send(nullptr, clipPath.c_str(), "a@b.c", "cam@example.test", "s", "clip.avi", "127.0.0.1", "", "",
                          "t", false, true, 4));
  EXPECT_FALSE(sender.Send(nullptr, nullptr, "x@y.z", "cam@example.test", "s", nullptr, "127.0.0.1", "", "", "t", false,
                           true, 4));
  ASSERT_TRUE(WaitUntil([&] { return !sender.Busy(); }));
  EXPECT_TRUE(sender.Client().LastSucceeded());
  ASSERT_TRUE(peer.WaitForMessages(4));
  // The recipient is the one from the accepted call, so the refused call did not replace the data
  // of the running message.
  EXPECT_EQ(peer.Envelope(4), "cam@example.test\na@b.c\n");
}

TEST(Smtp, APictureIsEncodedFromTheImageSource) {
  GetMsgList().RemoveAll();
  SmtpPeer peer;
  ASSERT_TRUE(peer.Start());
  TempDir files;
  // A small picture of our own, written by the image object.
  CImageWrapper picture;
  ASSERT_TRUE(picture.Canvas().Create(nullptr, 0, 0, 64, 48));
  const std::string bmp = files.File("snap.bmp");
  ASSERT_TRUE(picture.Save(bmp.c_str()));
  // The sender is given a plain pointer to this object. It is declared before the sender and so
  // destroyed after it, which keeps the pointer valid for the sender's whole life.
  PictureFromFile source(bmp);
  CEmailSender sender;
  sender.m_imageSource = &source;
  // No attachment file is given, so "door.jpg" names the picture. The source file is a BMP; the
  // checks below show that it travels as a JPEG.
  ASSERT_TRUE(SendAndWait(sender, peer.port(), nullptr, "door.jpg", false, true, 4, "me@example.test", "", "Camera 1"))
      << LogDump();
  ASSERT_TRUE(peer.WaitForMessages(1));
  auto r = ReadMail(peer.Message(1));
  EXPECT_EQ(r["part1.type"], "image/jpeg");
  EXPECT_EQ(r["part1.filename"], "door.jpg");
  // The length comes as text. If the entry is missing, stoi throws and the test fails; the lower
  // limit rules out an empty picture.
  EXPECT_GT(std::stoi(r["part1.length"]), 100);
  // An image that does not exist sends nothing.
  EXPECT_TRUE(sender.Send("Camera 9", nullptr, "me@example.test", "cam@example.test", "s", "x.jpg", "127.0.0.1", "", "",
                          "t", false, true, 4));
  EXPECT_TRUE(WaitUntil([&] { return !sender.Busy(); }));
  // There is no event to wait for when nothing should arrive. The pause gives a message sent by
  // mistake time to show up before the count is taken.
  usleep(100 * 1000);
  EXPECT_EQ(peer.Count(), 1);
  EXPECT_TRUE(LogHas("E-mail", "Cannot attach the picture of Camera 9")) << LogDump();
}

TEST(Smtp, FailuresAreLoggedAndTheNextMessageWorks) {
  GetMsgList().RemoveAll();
  SmtpPeer peer;
  ASSERT_TRUE(peer.Start());
  CEmailSender sender;
  // A wrong password without detection fails the send.
  EXPECT_FALSE(SendAndWait(sender, peer.port(), nullptr, nullptr, true, false, 2, "me@example.test", "wrong"));
  // 535 is the server's SMTP reply to failed credentials, so the log has to carry the server's own
  // code.
  EXPECT_TRUE(LogHas("SMTP (E-mail)", "535")) << LogDump();
  // Each line names the server and the port it was sent to.
  EXPECT_TRUE(LogHas("SMTP (E-mail)", "(server 127.0.0.1:" + std::to_string(peer.port()) + ")")) << LogDump();
  // A refused connection.
  int fd;
  // Opening a listener and closing it at once yields a port number on which nobody listens, so the
  // connection is refused straight away instead of timing out.
  const int closedPort = ScriptedPeer::OpenListener(&fd);
  close(fd);
  EXPECT_FALSE(SendAndWait(sender, closedPort, nullptr, nullptr, false, true, 4));
  EXPECT_TRUE(LogHas("E-mail", "Error Code: 10061  -  Connection refused (server 127.0.0.1:" +
                                   std::to_string(closedPort) + ")"))
      << LogDump();
  // The owner's words for the task and the server end the line in their place.
  GetMsgList().RemoveAll();
  // The closing text starts with a blank because it is joined directly to the reason, and it takes
  // the place of the "(server ...)" ending checked above.
  ASSERT_TRUE(sender.Send(nullptr, nullptr, "a@b.c", "c@d.e", "s", nullptr, "127.0.0.1", "", "", "t", false, true, 4,
                          closedPort, " (task \"Cam\" to e-mail server \"Mail\")"));
  ASSERT_TRUE(WaitUntil([&] { return !sender.Busy(); }));
  EXPECT_TRUE(LogHas("E-mail", "Connection refused (task \"Cam\" to e-mail server \"Mail\")")) << LogDump();
  // Then a good one.
  EXPECT_TRUE(SendAndWait(sender, peer.port(), nullptr, nullptr, true, true, 4)) << LogDump();
  EXPECT_TRUE(peer.WaitForMessages(1));
  // No server or no sender: refused at once.
  EXPECT_FALSE(sender.Send(nullptr, nullptr, "a@b.c", nullptr, "s", nullptr, "127.0.0.1", "", "", "", false, true, 4));
  EXPECT_FALSE(sender.Send(nullptr, nullptr, "a@b.c", "c@d.e", "s", nullptr, nullptr, "", "", "", false, true, 4));
}

// An owner that waits for each message's end sleeps until it has come and been logged:
// a delivery, a refused connection and a picture that cannot be attached.
TEST(Smtp, WaitIdleReturnsOnceEachMessageHasEndedAndBeenLogged) {
  GetMsgList().RemoveAll();
  SmtpPeer peer;
  ASSERT_TRUE(peer.Start());
  CEmailSender sender;
  // A time-out of 0 leaves no room for waiting, so this passes only if an unused sender counts as
  // idle from the start.
  EXPECT_TRUE(sender.WaitIdle(0)) << "a sender that was never asked is idle";
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(sender.Send(nullptr, nullptr, "me@example.test", "cam@example.test", "s", nullptr, "127.0.0.1", "", "",
                            "t", false, true, 4, peer.port()));
    // The checks that follow look once, without polling. They hold only if WaitIdle returns after
    // the busy state, the result and the log line are all in place.
    ASSERT_TRUE(sender.WaitIdle(kPatienceMs));
    EXPECT_FALSE(sender.Busy());
    EXPECT_TRUE(sender.Client().LastSucceeded()) << LogDump();
    EXPECT_TRUE(peer.WaitForMessages(i));
  }
  int fd;
  const int closedPort = ScriptedPeer::OpenListener(&fd);
  close(fd);
  ASSERT_TRUE(sender.Send(nullptr, nullptr, "me@example.test", "cam@example.test", "s", nullptr, "127.0.0.1", "", "",
                          "t", false, true, 4, closedPort));
  ASSERT_TRUE(sender.WaitIdle(kPatienceMs));
  EXPECT_FALSE(sender.Client().LastSucceeded());
  EXPECT_TRUE(LogHas("E-mail", "Connection refused")) << LogDump();
  ASSERT_TRUE(sender.Send("Camera 9", nullptr, "me@example.test", "cam@example.test", "s", "x.jpg", "127.0.0.1", "",
                          "", "t", false, true, 4, peer.port()));
  ASSERT_TRUE(sender.WaitIdle(kPatienceMs));
  EXPECT_TRUE(LogHas("E-mail", "Cannot attach the picture of Camera 9")) << LogDump();
  // The three deliveries from the loop; the refused connection and the missing picture added no
  // file.
  EXPECT_EQ(peer.Count(), 3);
}

// A line break in an address would add a recipient ("Bcc: ...") the user never typed.
TEST(SmtpFaults, ALineBreakInAnAddressIsRefusedAndNothingIsSent) {
  GetMsgList().RemoveAll();
  SmtpPeer peer;
  ASSERT_TRUE(peer.Start());
  CEmailSender sender;
  // The port leads to a working server on purpose: if a bad address were let through, its message
  // would arrive and the count at the end would show it.
  sender.Client().m_port = peer.port();
  struct Case {
    const char* to;
    const char* from;
    const char* field;
  } cases[] = {
      {"to@example.net\r\nBcc: evil@x.example", "cam@example.test", "To"},
      {"to@example.net", "cam@example.test\r\nBcc: evil@x.example", "From"},
      {"to@example.net\nevil@x.example", "cam@example.test", "To"},
  };
  for (const auto& c : cases) {
    // Emptied for each case, since two of them expect the same line about "To" and the first could
    // otherwise satisfy the check of the last.
    GetMsgList().RemoveAll();
    EXPECT_FALSE(sender.Send(nullptr, nullptr, c.to, c.from, "s", nullptr, "127.0.0.1", "", "", "t", false, true, 4))
        << c.to;
    EXPECT_TRUE(WaitUntil([&] { return !sender.Busy(); }));
    EXPECT_TRUE(LogHas("E-mail", std::string("Refused the ") + c.field + " address: it holds a line break"))
        << LogDump();
  }
  // The composer refuses them too, and a Cc or Bcc header likewise.
  CMimeMessage m;
  EXPECT_FALSE(m.Create("to@example.net\r\nBcc: evil@x.example", "cam@example.test", "s"));
  // The message is created again with good addresses, so that the refusals below come from
  // AddHeader and not from the failed Create before.
  ASSERT_TRUE(m.Create("to@example.net", "cam@example.test", "s"));
  for (const char* header : {"Cc", "Bcc"}) {
    GetMsgList().RemoveAll();
    EXPECT_FALSE(m.AddHeader(header, "a@example.net\r\nTo: evil@x.example")) << header;
    EXPECT_TRUE(LogHas("E-mail", std::string("Refused the ") + header + " address")) << LogDump();
  }
  // A clean message afterwards goes to its one recipient only.
  ASSERT_TRUE(SendAndWait(sender, peer.port(), nullptr, nullptr, false, true, 4, "to@example.net")) << LogDump();
  ASSERT_TRUE(peer.WaitForMessages(1));
  // Files are numbered in order of arrival, so a count of 1 after the good message also shows that
  // none of the refused ones got through.
  EXPECT_EQ(peer.Count(), 1);
  EXPECT_EQ(peer.Envelope(1), "cam@example.test\nto@example.net\n");
}

TEST(SmtpFaults, SplitRepliesNoGreetingAndAHangUp) {
  // A server whose replies come byte by byte, or that never greets, or that hangs up after MAIL FROM.
  enum Mode { kBytes, kSilent, kHangUp };
  struct Case {
    Mode mode;
    bool delivered;
    // Text the client must log, or null where the case expects a delivery and no log line is
    // checked.
    const char* logged;
  } cases[] = {
      {kBytes, true, nullptr},
      {kSilent, false, "Timeout waiting for a reply from the SMTP server"},
      {kHangUp, false, "421"},
  };
  for (const auto& c : cases) {
    GetMsgList().RemoveAll();
    // Set on the peer's thread and read on the test's, hence atomic. It is declared before the
    // peer because the script holds a reference to it.
    std::atomic<bool> gotData{false};
    ScriptedPeer peer([&](ScriptedPeer::Connection& conn) {
      std::string line;
      if (c.mode == kSilent) {
        conn.ReadLine(&line);  // until the client gives up
        return;
      }
      // A reply of two lines: the hyphen after the code says that more follows, the blank marks
      // the last line. Sent byte by byte, it forces the client to collect a reply over many reads.
      conn.SendByteByByte("220-peer.test hello\r\n220 ready\r\n");
      while (conn.ReadLine(&line)) {
        // The verbs handled here have four letters. A shorter line gives a shorter string without
        // an exception and ends in the 500 branch.
        const std::string verb = line.substr(0, 4);
        if (verb == "EHLO") conn.SendByteByByte("250-peer.test\r\n250-AUTH PLAIN\r\n250 8BITMIME\r\n");
        else if (verb == "HELO") conn.SendByteByByte("250 peer.test\r\n");
        else if (verb == "MAIL") {
          if (c.mode == kHangUp) {
            // 421 is the code for a server that is closing the service. Returning afterwards ends
            // the script, so no further command is answered.
            conn.Send("421 closing\r\n");
            return;
          }
          conn.Send("250 ok\r\n");
        } else if (verb == "RCPT") conn.Send("250 ok\r\n");
        else if (verb == "DATA") {
          conn.Send("354 go\r\n");
          // ReadLine removes the line end, so the end of the data shows as a single dot. A dot
          // line in the text would arrive doubled and not match.
          while (conn.ReadLine(&line) && line != ".") {
          }
          // Stored before the final reply goes out, so the flag is already set when the client
          // learns of its success and the test reads it.
          gotData = true;
          conn.Send("250 queued\r\n");
        } else if (verb == "QUIT") {
          conn.Send("221 bye\r\n");
          return;
        } else conn.Send("500 what\r\n");
      }
    });
    CSmtpClient client;
    client.m_port = peer.port();
    // The silent case has to run into the time-out, so it gets a short one. The others receive
    // slow, split replies and need the long limit.
    client.m_replyTimeoutMs = c.mode == kSilent ? 300 : kPatienceMs;
    CMimeMessage m;
    ASSERT_TRUE(m.Create("me@example.test", "cam@example.test", "s"));
    m.AddText("hello", 0);
    ASSERT_TRUE(client.SendMail(&m, nullptr, "127.0.0.1", nullptr, 0));
    ASSERT_TRUE(WaitUntil([&] { return !client.Busy(); }));
    EXPECT_EQ(client.LastSucceeded(), c.delivered) << c.mode << LogDump();
    EXPECT_EQ(gotData.load(), c.delivered);
    if (c.logged) {
      EXPECT_TRUE(LogHas("SMTP (E-mail)", c.logged)) << c.mode << "\n" << LogDump();
    }
  }
}

// Recipients typed one after another with blanks between them, or commas or semicolons, or
// display names and brackets: each address gets its own RCPT and its own entry in To, and
// none is taken for the display name of the next one.
TEST(Smtp, EveryRecipientOfAListGetsTheMailWhateverSeparatesThem) {
  struct Case {
    // The list as typed, handed to Send unchanged.
    const char* to;
    const char* envelope;  // the recipients, one a line
    const char* header;    // To as a strict reader sees it: name|address, one a line
  };
  const Case cases[] = {
      {"first@example.com second@example.com", "first@example.com\nsecond@example.com\n",
       "|first@example.com\n|second@example.com"},
      {"  a@example.com\t b@example.com ,c@example.com;d@example.com  ",
       "a@example.com\nb@example.com\nc@example.com\nd@example.com\n",
       "|a@example.com\n|b@example.com\n|c@example.com\n|d@example.com"},
      {"Ann Lee <ann@example.com> Bob <bob@example.com> carl@example.com",
       "ann@example.com\nbob@example.com\ncarl@example.com\n",
       "Ann Lee|ann@example.com\nBob|bob@example.com\n|carl@example.com"},
      {"\"at@home, really\" <x@example.com> y@example.com", "x@example.com\ny@example.com\n",
       "at@home, really|x@example.com\n|y@example.com"},
      {"John Smith john@example.com", "john@example.com\n", "John Smith|john@example.com"},
  };
  // One server takes the mail of all cases, so its files are numbered on from case to case and
  // sent has to keep step with them.
  SmtpPeer peer;
  ASSERT_TRUE(peer.Start());
  CEmailSender sender;
  sender.Client().m_port = peer.port();
  int sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    GetMsgList().RemoveAll();
    ASSERT_TRUE(sender.Send(nullptr, nullptr, c.to, "cam@example.test", "Snap", "a.jpg", "127.0.0.1", "", "", "Body",
                            false, true, 4));
    ASSERT_TRUE(WaitUntil([&] { return !sender.Busy(); }));
    ASSERT_TRUE(sender.Client().LastSucceeded()) << LogDump();
    ASSERT_TRUE(peer.WaitForMessages(++sent));
    // The envelope file starts with the sender's line, followed by the recipients in the order
    // typed.
    EXPECT_EQ(peer.Envelope(sent), std::string("cam@example.test\n") + c.envelope);
    auto r = ReadMail(peer.Message(sent));
    ASSERT_FALSE(r.empty()) << "the reader script failed";
    EXPECT_EQ(r["strict:To"], HexOf(c.header));
    EXPECT_EQ(LogDump().find("Refused"), std::string::npos) << LogDump();
  }
}
