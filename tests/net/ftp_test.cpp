#include <gtest/gtest.h>
#include <dirent.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "net/ftp_client.h"
#include "net/ftp_log.h"
#include "net/ftp_thread.h"
#include "net/net_test_util.h"
#include "support/peer_process.h"
#include "net/scripted_peer.h"
#include "support/same_bytes.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::string Pattern(size_t size, int seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + static_cast<size_t>(seed) * 7 + i / 251) & 0xFF);
  return s;
}

// The login of the thread's client, in passive mode or in active mode on any free data port.
void SetLogin(CFtpThread& t, const char* user, const char* password, bool passive) {
  t.Client().SetUser(user);
  t.Client().SetPassword(password);
  t.Client().m_passive = passive;
  t.Client().m_dataPort = 0;
}

// Connects the thread and waits for the login to end (the client's own time-outs end it).
bool ConnectAndWait(CFtpThread& t, int port) {
  if (!t.Connect("127.0.0.1", port)) return false;
  if (!WaitUntil([&] { return !t.m_connecting.load(); }, kPatienceMs)) ADD_FAILURE() << "the login never ended";
  return t.m_connected.load();
}

// Uploads and waits for the upload to end; whether it succeeded. An upload that never ends
// fails the test rather than passing for a failed one.
bool UploadAndWait(CFtpThread& t, const std::string& data, const std::string& remote) {
  if (!t.UploadBuffer(data.data(), static_cast<uint32_t>(data.size()), remote.c_str())) return false;
  if (!WaitUntil([&] { return !t.TransferPending(); }, kPatienceMs)) {
    ADD_FAILURE() << "the upload of " << remote << " never ended";
    return false;
  }
  return t.LastUploadSucceeded();
}

// The ids of the process's threads now.
std::set<std::string> ThreadIds() {
  std::set<std::string> ids;
  if (DIR* d = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') ids.insert(e->d_name);
    }
    closedir(d);
  }
  return ids;
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class PyFtpd : public ::testing::Test {
 protected:
  void SetUp() override {
    GetMsgList().RemoveAll();
    ASSERT_TRUE(server_.StartWithPortLine({kPython, PeerScript("ftp_server.py"), root_.path(), "cam", "s3cret"}))
        << "pyftpdlib did not start";
  }
  TempDir root_;
  PeerProcess server_;
};

// A line-by-line FTP server for the fault cases.
struct FakeFtpOptions {
  bool greet = true;
  bool byteByByte = false;
  std::string pasvHost = "10,1,2,3";  // an address that is not the server's
  std::string closeWith421After;      // command after which "421" and a close come
  std::string stallAfter;             // command that never gets a reply
  std::string storeResult = "226 Transfer complete\r\n";
  bool refuseFirstRename = false;  // a server that does not rename over an existing file
  size_t cutDataAfter = 0;         // the first store's data connection is dropped after this many bytes,
  std::string cutStoreResult;      // and the store answered with this
};

struct FakeFtpRecord {
  std::mutex mutex;
  std::string data;
};

void FakeFtp(ScriptedPeer::Connection& c, const FakeFtpOptions& o, FakeFtpRecord* rec) {
  auto say = [&](const std::string& text) { return o.byteByByte ? c.SendByteByByte(text) : c.Send(text); };
  if (!o.greet) {
    std::string ignored;
    c.ReadLine(&ignored, kPatienceMs);  // until the client gives up
    return;
  }
  say("220-Fake server\r\n220 Ready\r\n");
  int dataListen = -1;
  bool refused = false;
  bool cut = false;
  std::string line;
  while (c.ReadLine(&line, kPatienceMs)) {
    const std::string verb = line.substr(0, 4);
    if (!o.stallAfter.empty() && line.compare(0, o.stallAfter.size(), o.stallAfter) == 0) {
      c.ReadLine(&line, kPatienceMs);  // silent until the client gives up
      break;
    }
    if (!o.closeWith421After.empty() && line.compare(0, o.closeWith421After.size(), o.closeWith421After) == 0) {
      c.Send("421 Service not available, closing control connection\r\n");
      break;
    }
    if (verb == "USER") say("331 Password required\r\n");
    else if (verb == "PASS") say("230 Logged in\r\n");
    else if (verb == "DELE") say("550 No such file\r\n");
    else if (verb == "TYPE") say("200 Type set\r\n");
    else if (verb == "PASV") {
      const int port = ScriptedPeer::OpenListener(&dataListen);
      say("227 Entering Passive Mode (" + o.pasvHost + "," + std::to_string(port / 256) + "," +
          std::to_string(port % 256) + ")\r\n");
    } else if (verb == "STOR") {
      say("150 Opening data connection\r\n");
      const int d = ScriptedPeer::AcceptOne(dataListen, kPatienceMs);
      std::string got;
      const bool cutThis = o.cutDataAfter > 0 && !cut;
      if (d >= 0 && cutThis) {
        cut = true;
        // Stops reading and closes with data unread, which resets the connection.
        char buf[4096];
        pollfd p{d, POLLIN, 0};
        while (got.size() < o.cutDataAfter && poll(&p, 1, kPatienceMs) == 1) {
          const ssize_t n = recv(d, buf, sizeof buf, 0);
          if (n <= 0) break;
          got.append(buf, static_cast<size_t>(n));
        }
        close(d);
      } else if (d >= 0) {
        ScriptedPeer::Connection dc(d, nullptr);
        dc.ReadToEnd(&got, kPatienceMs);
        dc.Close();
      }
      {
        std::lock_guard<std::mutex> lock(rec->mutex);
        rec->data = got;
      }
      say(cutThis ? o.cutStoreResult : o.storeResult);
    } else if (verb == "RNFR") say("350 Ready for RNTO\r\n");
    else if (verb == "RNTO") {
      if (o.refuseFirstRename && !refused) {
        refused = true;
        say("553 File exists\r\n");
      } else {
        say("250 Renamed\r\n");
      }
    }
    else say("502 Not implemented\r\n");
  }
  if (dataListen >= 0) close(dataListen);
}

}  // namespace

TEST(FtpCommands, PortAndPassiveRepliesAndLineBreaks) {
  const uint8_t lo[4] = {127, 0, 0, 1};
  uint32_t addr;
  memcpy(&addr, lo, 4);
  EXPECT_EQ(CFtpClient::FormatPortCommand(addr, 1150), "PORT 127,0,0,1,4,126\r\n");
  struct Case {
    const char* reply;
    bool ok;
    int port;
  } cases[] = {
      {"227 Entering Passive Mode (127,0,0,1,4,1).\r\n", true, 1025},
      {"227 Entering Passive Mode 127,0,0,1,195,80\r\n", true, 50000},
      {"227 (127,0,0,1,4)\r\n", false, 0},
      {"227 (300,0,0,1,4,1)\r\n", false, 0},
      {"227 (127,0,0,1,0,0)\r\n", false, 0},
  };
  for (const auto& c : cases) {
    int port = 0;
    uint32_t a = 0;
    EXPECT_EQ(CFtpClient::ParsePassiveReply(c.reply, &a, &port), c.ok) << c.reply;
    if (c.ok) {
      EXPECT_EQ(port, c.port) << c.reply;
      EXPECT_EQ(a, addr) << c.reply;
    }
  }
  EXPECT_TRUE(CFtpClient::HasLineBreak("a.jpg\r\nDELE index.htm"));
  EXPECT_TRUE(CFtpClient::HasLineBreak("a\nb"));
  EXPECT_FALSE(CFtpClient::HasLineBreak("cam/a b.jpg"));
  CFtpClient client;
  EXPECT_FALSE(client.SetUser("u\r\nSITE x"));
  EXPECT_FALSE(client.SetPassword("p\n"));
  EXPECT_TRUE(client.SetPassword("ok"));
  // A refused user stops the next connection rather than logging in with the old one.
  EXPECT_TRUE(client.SetUser("u"));
  EXPECT_FALSE(client.SetUser(std::string("u\0SITE x", 8)));
  EXPECT_FALSE(client.FtpConnect("127.0.0.1", 21, nullptr, 0));
  EXPECT_TRUE(LogHas("FTP", "the user name or password was refused"));
}

// One connection serves uploads into several folders: the way from the folder entered to
// the next, and each level made on the way down.
TEST(FtpCommands, TheWayFromOneFolderToAnother) {
  struct Case {
    const char* from;
    const char* to;
    const char* change;
    std::vector<std::string> make;
  } cases[] = {
      {"site", "site/img", "img", {"img"}},
      {"site/img", "site/css/dark", "../css/dark", {"../css", "../css/dark"}},
      {"site/a/b", "site", "../..", {}},
      {"/www/site", "/www/site/img", "img", {"img"}},
      {"site", "/www", "/www", {"/www"}},
      {"site/./img", "site/img", ".", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> make;
    EXPECT_EQ(CFtpClient::FolderChange(c.from, c.to, &make), c.change) << c.from << " -> " << c.to;
    EXPECT_EQ(make, c.make) << c.from << " -> " << c.to;
  }
}

TEST(FtpLog, LinesArePrefixedAndSplitAtEveryLineEnd) {
  EXPECT_EQ(FormatDialogueLines(true, "host", "220-a\r\n220 b\r\n", 0), "\r\nRx: host: 220-a\r\nRx: host: 220 b");
  EXPECT_EQ(FormatDialogueLines(false, nullptr, "A\rB\n\nC", 0), "\r\nTx: A\r\nTx: B\r\nTx: \r\nTx: C");
  EXPECT_EQ(FormatDialogueLines(false, "", "X\0Y", 3), "\r\nTx: X");
}

TEST(FtpLog, AServerThatNeverStopsTalkingLeavesTheNewestLinesWithinTheBound) {
  TempDir dir;
  const std::string path = dir.File("FtpLog.txt");
  const size_t bound = 64 * 1024;
  CFtpLogFile log(bound);
  log.Configure(true, path);
  size_t largest = 0;
  for (int i = 0; i < 5000; ++i) {
    const std::string reply = "250-line " + std::to_string(i) + " " + std::string(static_cast<size_t>(i % 300), 'x');
    log.WriteFtpLog(true, "127.0.0.1", reply.c_str(), 0);
    largest = std::max(largest, TempDir::Read(path).size());
  }
  EXPECT_LE(largest, bound);
  const std::string text = TempDir::Read(path);
  EXPECT_GE(text.size(), bound / 2) << "the newest half stays";
  EXPECT_EQ(text.rfind("\r\nRx: 127.0.0.1: 250-line ", 0), 0u) << "it begins with a whole line";
  const std::string last = "\r\nRx: 127.0.0.1: 250-line 4999 " + std::string(4999 % 300, 'x');
  EXPECT_EQ(text.substr(text.size() - last.size()), last);
  // Each line is whole and in order.
  int previous = -1;
  for (size_t p = text.find("250-line "); p != std::string::npos; p = text.find("250-line ", p + 1)) {
    const int n = std::stoi(text.substr(p + 9));
    EXPECT_EQ(n, previous < 0 ? n : previous + 1);
    previous = n;
  }
  // A single text larger than the bound does not make the file larger either.
  log.WriteFtpLog(false, "", std::string(3 * bound, 'y').c_str(), 0);
  EXPECT_LE(TempDir::Read(path).size(), bound);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PyFtpd, PassiveUploadMakesTheFolderRenamesAndReplacesWithoutTemporaryFiles) {
  TempDir logDir;
  // An older run's log, readable by all: the dialogue written over it is the owner's alone.
  ASSERT_EQ(chmod(logDir.Write("FtpLog.txt", "older run").c_str(), 0644), 0);
  CFtpLogFile log;
  log.Configure(true, logDir.File("FtpLog.txt"));
  SetFtpLog(&log);
  CFtpThread t;
  t.Client().SetUser("cam");
  t.Client().SetPassword("s3cret");
  ASSERT_TRUE(ConnectAndWait(t, server_.port())) << LogDump();
  const std::string first = Pattern(2500, 1), second = Pattern(40000, 2);
  ASSERT_TRUE(UploadAndWait(t, first, "cam/live.jpg")) << LogDump();
  EXPECT_TRUE(SameBytes(TempDir::Read(root_.File("cam/live.jpg")), first));
  // The second upload over the same connection stays in the folder and replaces the file.
  ASSERT_TRUE(UploadAndWait(t, second, "cam/live.jpg")) << LogDump();
  EXPECT_TRUE(SameBytes(TempDir::Read(root_.File("cam/live.jpg")), second));
  EXPECT_EQ(Names(root_.File("cam")), std::vector<std::string>{"live.jpg"});
  SetFtpLog(nullptr);
  t.Reset();
  const std::string text = TempDir::Read(logDir.File("FtpLog.txt"));
  struct stat st {};
  ASSERT_EQ(stat(logDir.File("FtpLog.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string tx = "\r\nTx: 127.0.0.1: ";
  EXPECT_NE(text.find(tx + "USER cam"), std::string::npos);
  EXPECT_NE(text.find(tx + "PASS ********"), std::string::npos);
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  EXPECT_NE(text.find("\r\nRx: 127.0.0.1: 230"), std::string::npos);
  size_t mkd = 0;
  for (size_t p = text.find(tx + "MKD cam"); p != std::string::npos; p = text.find(tx + "MKD cam", p + 1)) ++mkd;
  EXPECT_EQ(mkd, 1u);
  EXPECT_NE(text.find(tx + "RNTO live.jpg"), std::string::npos);
  // The type is set once per connection, and the old file is renamed over, never deleted first.
  EXPECT_EQ(text.find(tx + "TYPE I"), text.rfind(tx + "TYPE I"));
  EXPECT_EQ(text.find(tx + "DELE live.jpg"), std::string::npos);
}

TEST_F(PyFtpd, AFolderOfSeveralLevelsIsMadeOneLevelAtATime) {
  CFtpThread t;
  t.Client().SetUser("cam");
  t.Client().SetPassword("s3cret");
  ASSERT_TRUE(ConnectAndWait(t, server_.port())) << LogDump();
  const std::string data = Pattern(3000, 3);
  ASSERT_TRUE(UploadAndWait(t, data, "cam/live/now.jpg")) << LogDump();
  EXPECT_TRUE(SameBytes(TempDir::Read(root_.File("cam/live/now.jpg")), data));
  // Again on a new connection, with every level there already.
  t.Reset();
  ASSERT_TRUE(ConnectAndWait(t, server_.port())) << LogDump();
  ASSERT_TRUE(UploadAndWait(t, data, "/cam/live/again.jpg")) << LogDump();
  EXPECT_TRUE(SameBytes(TempDir::Read(root_.File("cam/live/again.jpg")), data));
}

TEST(FtpFaults, AServerThatWillNotRenameOverAFileGetsItDeletedFirst) {
  GetMsgList().RemoveAll();
  FakeFtpRecord rec;
  FakeFtpOptions o;
  o.refuseFirstRename = true;
  ScriptedPeer peer([&](ScriptedPeer::Connection& c) { FakeFtp(c, o, &rec); });
  CFtpThread t;
  t.Client().SetUser("u");
  t.Client().SetPassword("p");
  ASSERT_TRUE(ConnectAndWait(t, peer.port()));
  EXPECT_TRUE(UploadAndWait(t, "data", "x.jpg")) << LogDump();
  std::vector<std::string> tail;
  for (const auto& l : peer.Lines()) {
    if (l.rfind("RN", 0) == 0 || l.rfind("DELE x.jpg", 0) == 0) tail.push_back(l);
  }
  EXPECT_EQ(tail, (std::vector<std::string>{"RNFR tmp_x.jpg", "RNTO x.jpg", "DELE x.jpg", "RNFR tmp_x.jpg", "RNTO x.jpg"}));
}

TEST_F(PyFtpd, ActiveUploadOfAFileFallsBackWhenTheDataPortIsTaken) {
  // Another listener holds the configured data port.
  int busy = -1;
  const int busyPort = ScriptedPeer::OpenListener(&busy);
  TempDir local;
  const std::string data = Pattern(70000, 3);
  const std::string path = local.Write("pic.jpg", data);
  CFtpThread t;
  t.Client().SetUser("cam");
  t.Client().SetPassword("s3cret");
  t.Client().m_passive = false;
  t.Client().m_dataPort = busyPort;
  ASSERT_TRUE(ConnectAndWait(t, server_.port())) << LogDump();
  ASSERT_TRUE(t.UploadFile(path.c_str(), "/pic.jpg"));
  ASSERT_TRUE(WaitUntil([&] { return !t.TransferPending(); }));
  EXPECT_TRUE(t.LastUploadSucceeded()) << LogDump();
  EXPECT_TRUE(SameBytes(TempDir::Read(root_.File("pic.jpg")), data));
  EXPECT_EQ(Names(root_.path()), std::vector<std::string>{"pic.jpg"});
  // A missing local file ends the request at once.
  EXPECT_TRUE(t.UploadFile(local.File("missing.jpg").c_str(), "/m.jpg"));
  EXPECT_TRUE(WaitUntil([&] { return !t.TransferPending(); }, kPatienceMs));
  EXPECT_FALSE(t.LastUploadSucceeded());
  close(busy);
}

// Each upload on a fresh connection, fired as soon as the one before has ended: the
// accepted data socket of every active-mode upload is served by its new connection's
// event thread, though the sockets of the one before have ended (and their descriptor
// numbers may be given out again).
TEST_F(PyFtpd, ActiveUploadsFiredBackToBackEachSendTheirData) {
  CFtpThread t;
  t.Client().SetUser("cam");
  t.Client().SetPassword("s3cret");
  t.Client().m_passive = false;
  t.m_closeAfterTransfer = true;
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    const std::string data = Pattern(3000 + static_cast<size_t>(i) * 700, i);
    const std::string name = "a" + std::to_string(i) + ".jpg";
    t.Reset();
    ASSERT_TRUE(t.Connect("127.0.0.1", server_.port()));
    ASSERT_TRUE(t.UploadBuffer(data.data(), static_cast<uint32_t>(data.size()), name.c_str()));
    // Data that never comes fails the upload when the server's 15 s wait for it ends.
    ASSERT_TRUE(WaitUntil([&] { return !t.TransferPending() && !t.m_connecting.load(); }, kPatienceMs)) << LogDump();
    EXPECT_TRUE(t.LastUploadSucceeded()) << LogDump();
    EXPECT_TRUE(SameBytes(TempDir::Read(root_.File(name)), data));
  }
}

// The data connections of one control connection are served by its event thread: no
// upload starts a thread, in passive mode nor in active mode (listener and accept).
TEST_F(PyFtpd, UploadsOnOneConnectionStartNoThread) {
  for (bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    CFtpThread t;
    SetLogin(t, "cam", "s3cret", passive);
    ASSERT_TRUE(ConnectAndWait(t, server_.port())) << LogDump();
    const std::set<std::string> before = ThreadIds();
    std::set<std::string> seen;
    for (int i = 0; i < 25; ++i) {
      const std::string data = Pattern(200000 + static_cast<size_t>(i), i);
      const std::string name = std::string(passive ? "p" : "a") + std::to_string(i % 3) + ".jpg";
      ASSERT_TRUE(t.UploadBuffer(data.data(), static_cast<uint32_t>(data.size()), name.c_str()));
      // Sampled all through the upload: a thread per data connection lives from the
      // passive reply (or the accept) to the end of the data.
      while (t.TransferPending()) {
        const std::set<std::string> now = ThreadIds();
        seen.insert(now.begin(), now.end());
      }
      ASSERT_TRUE(t.LastUploadSucceeded()) << LogDump();
      ASSERT_TRUE(SameBytes(TempDir::Read(root_.File(name)), data));
    }
    std::vector<std::string> started;
    for (const std::string& id : seen) {
      if (!before.count(id)) started.push_back(id);
    }
    EXPECT_EQ(started, std::vector<std::string>{});
  }
}

TEST_F(PyFtpd, RefusedLoginAndRefusedConnectionAreLoggedAndEndTheWaitAtOnce) {
  CFtpThread t;
  t.Client().SetUser("cam");
  t.Client().SetPassword("wrong");
  EXPECT_FALSE(ConnectAndWait(t, server_.port()));
  EXPECT_TRUE(LogHas("FTP", "Error Code: 86  -  The specified network password is not correct.")) << LogDump();
  // Ended by the refusal, not by the login's time-out.
  EXPECT_FALSE(LogHas("FTP", "Timeout waiting for connection"));

  int fd;
  const int closedPort = ScriptedPeer::OpenListener(&fd);
  close(fd);
  EXPECT_FALSE(ConnectAndWait(t, closedPort));
  EXPECT_TRUE(LogHas("FTP", "Error Code: 10061  -  Connection refused")) << LogDump();
  // The next request works.
  t.Client().SetPassword("s3cret");
  EXPECT_TRUE(ConnectAndWait(t, server_.port())) << LogDump();
  EXPECT_FALSE(t.UploadBuffer("x", 1, "bad\r\nDELE x.jpg"));
  t.Client().SetPassword("s3cret");
}

TEST_F(PyFtpd, CloseAfterTransferEndsTheThreadAfterOneUpload) {
  CFtpThread t;
  t.Client().SetUser("cam");
  t.Client().SetPassword("s3cret");
  t.m_closeAfterTransfer = true;
  ASSERT_TRUE(ConnectAndWait(t, server_.port())) << LogDump();
  ASSERT_TRUE(UploadAndWait(t, "hello", "once.txt")) << LogDump();
  EXPECT_TRUE(WaitUntil([&] { return !t.IsRunning(); }, kPatienceMs));
  EXPECT_FALSE(t.m_connected.load());
  EXPECT_EQ(TempDir::Read(root_.File("once.txt")), "hello");
}

TEST(FtpFaults, RepliesSplitByteByByteAndAForeignPassiveAddress) {
  GetMsgList().RemoveAll();
  FakeFtpRecord rec;
  FakeFtpOptions o;
  o.byteByByte = true;
  ScriptedPeer peer([&](ScriptedPeer::Connection& c) { FakeFtp(c, o, &rec); });
  CFtpThread t;
  t.Client().SetUser("u");
  t.Client().SetPassword("p");
  ASSERT_TRUE(ConnectAndWait(t, peer.port())) << LogDump();
  const std::string data = Pattern(5000, 4);
  EXPECT_TRUE(UploadAndWait(t, data, "x.jpg")) << LogDump();
  {
    std::lock_guard<std::mutex> lock(rec.mutex);
    EXPECT_TRUE(SameBytes(rec.data, data));
  }
  EXPECT_TRUE(peer.SawLine("RNTO x.jpg"));
  EXPECT_FALSE(peer.SawLine("MKD"));
  EXPECT_FALSE(peer.SawLine("CWD"));
}

TEST(FtpFaults, AFailedTransferNeverReplacesTheFile) {
  GetMsgList().RemoveAll();
  FakeFtpRecord rec;
  FakeFtpOptions o;
  o.storeResult = "451 Disk full\r\n";
  ScriptedPeer peer([&](ScriptedPeer::Connection& c) { FakeFtp(c, o, &rec); });
  CFtpThread t;
  t.Client().SetUser("u");
  t.Client().SetPassword("p");
  ASSERT_TRUE(ConnectAndWait(t, peer.port()));
  EXPECT_FALSE(UploadAndWait(t, Pattern(3000, 5), "x.jpg"));
  EXPECT_TRUE(WaitUntil([&] { return peer.SawLine("DELE tmp_x.jpg") && peer.Lines().back() == "DELE tmp_x.jpg"; },
                        kPatienceMs));
  EXPECT_FALSE(peer.SawLine("DELE x.jpg"));
  EXPECT_FALSE(peer.SawLine("RNFR"));
  EXPECT_TRUE(LogHas("FTP", "451 Disk full")) << LogDump();
}

// The server drops the data connection part way (resetting it) and then reports the
// store as failed, or as done: either way the temporary file is deleted, never renamed,
// and the next upload on the same connection goes through.
TEST(FtpFaults, ADataConnectionDroppedMidTransferNeverReplacesTheFile) {
  for (const char* result : {"426 Connection closed; transfer aborted\r\n", "226 Transfer complete\r\n"}) {
    SCOPED_TRACE(result);
    GetMsgList().RemoveAll();
    FakeFtpRecord rec;
    FakeFtpOptions o;
    o.cutDataAfter = 1000;
    o.cutStoreResult = result;
    ScriptedPeer peer([&](ScriptedPeer::Connection& c) { FakeFtp(c, o, &rec); });
    CFtpThread t;
    t.Client().SetUser("u");
    t.Client().SetPassword("p");
    ASSERT_TRUE(ConnectAndWait(t, peer.port()));
    // Far more than the socket buffers hold, so the client is still sending when the
    // connection drops.
    const std::string big = Pattern(32 * 1024 * 1024, 8);
    EXPECT_FALSE(UploadAndWait(t, big, "x.jpg"));
    EXPECT_EQ(peer.Lines().back(), "DELE tmp_x.jpg");
    EXPECT_FALSE(peer.SawLine("RNFR"));
    EXPECT_TRUE(t.m_connected.load());
    const std::string small = Pattern(5000, 9);
    EXPECT_TRUE(UploadAndWait(t, small, "x.jpg")) << LogDump();
    std::lock_guard<std::mutex> lock(rec.mutex);
    EXPECT_TRUE(SameBytes(rec.data, small));
  }
}

TEST(FtpFaults, AStallOrAHangUpFailsTheUploadAndTheNextRequestWorks) {
  struct Case {
    const char* name;
    FakeFtpOptions options;
    const char* logged;
  };
  FakeFtpOptions stall;
  stall.stallAfter = "STOR";
  // The first command of an upload goes out on the owner's thread; its time-out closes the
  // connection on the event thread.
  FakeFtpOptions stallFirst;
  stallFirst.stallAfter = "DELE";
  FakeFtpOptions hangUp;
  hangUp.closeWith421After = "TYPE";
  const Case cases[] = {
      {"stall", stall, "Timeout waiting for a reply from the FTP server"},
      {"421", hangUp, "421 Service not available"},
      // After another entry: the log keeps one of two equal entries in a row.
      {"stall at the first command", stallFirst, "Timeout waiting for a reply from the FTP server"},
  };
  for (const auto& c : cases) {
    GetMsgList().RemoveAll();
    FakeFtpRecord rec;
    std::atomic<int> n{0};
    FakeFtpOptions good;
    ScriptedPeer peer([&](ScriptedPeer::Connection& conn) { FakeFtp(conn, n++ == 0 ? c.options : good, &rec); });
    CFtpThread t;
    t.Client().SetUser("u");
    t.Client().SetPassword("p");
    ASSERT_TRUE(ConnectAndWait(t, peer.port())) << c.name;
    // Short only once logged in, so that only the stalled reply can miss it on a slow machine.
    if (!c.options.stallAfter.empty()) t.Client().m_replyTimeoutMs = 300;
    EXPECT_FALSE(UploadAndWait(t, "abc", "x.jpg")) << c.name;
    EXPECT_FALSE(peer.SawLine("RNFR")) << c.name;
    EXPECT_TRUE(LogHas("FTP", c.logged)) << c.name << "\n" << LogDump();
    EXPECT_FALSE(t.m_connected.load()) << c.name;
    t.Client().m_replyTimeoutMs = CFtpClient::kDefaultReplyTimeoutMs;
    ASSERT_TRUE(ConnectAndWait(t, peer.port())) << c.name;
    EXPECT_TRUE(UploadAndWait(t, "abc", "x.jpg")) << c.name << "\n" << LogDump();
  }
}

// A stop while the server holds an upload still ends every thread at once: no step may wait
// out its own time-out instead of the stop. The server stalls at each step in turn: before
// the login reply, at the first command, with the data connection unread, and after the data.
TEST(FtpFaults, AStopDuringAStalledUploadEndsItWithoutAbandoningAThread) {
  struct Case {
    const char* name;
    const char* stallAt;  // the command after which the server goes silent
    bool readData;        // whether it reads the data before it goes silent
  };
  const Case cases[] = {
      {"login", "PASS", false},
      {"first command", "DELE", false},
      {"data unread", "STOR", false},
      {"after the data", "STOR", true},
  };
  const std::string big = Pattern(32u << 20, 3);  // more than every socket buffer holds
  for (const Case& c : cases) {
    GetMsgList().RemoveAll();
    platform::Event stalled, released;
    ScriptedPeer peer([&](ScriptedPeer::Connection& conn) {
      conn.Send("220 Ready\r\n");
      int dataListen = -1, data = -1;
      std::string line;
      while (conn.ReadLine(&line, kPatienceMs)) {
        const std::string verb = line.substr(0, 4);
        if (line.rfind(c.stallAt, 0) == 0) {
          if (verb == "STOR") {
            conn.Send("150 Opening data connection\r\n");
            data = ScriptedPeer::AcceptOne(dataListen, kPatienceMs);
            if (c.readData && data >= 0) {
              ScriptedPeer::Connection dc(data, nullptr);
              std::string got;
              dc.ReadToEnd(&got, kPatienceMs);
              data = -1;
            }
          }
          stalled.Set();
          released.Wait(kPatienceMs);
          break;
        }
        if (verb == "USER") conn.Send("331 Password required\r\n");
        else if (verb == "PASS") conn.Send("230 Logged in\r\n");
        else if (verb == "TYPE") conn.Send("200 Type set\r\n");
        else if (verb == "PASV") {
          const int port = ScriptedPeer::OpenListener(&dataListen);
          conn.Send("227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
                    std::to_string(port % 256) + ")\r\n");
        } else conn.Send("550 No\r\n");
      }
      if (data >= 0) close(data);
      if (dataListen >= 0) close(dataListen);
    });
    {
      CFtpThread t;
      t.Client().SetUser("u");
      t.Client().SetPassword("p");
      ASSERT_TRUE(t.Connect("127.0.0.1", peer.port())) << c.name;
      if (std::string(c.stallAt) != "PASS") {
        WaitUntil([&] { return !t.m_connecting.load(); });
        ASSERT_TRUE(t.m_connected.load()) << c.name << "\n" << LogDump();
        ASSERT_TRUE(t.UploadBuffer(big.data(), static_cast<uint32_t>(big.size()), "x.jpg")) << c.name;
      }
      ASSERT_TRUE(stalled.Wait(kPatienceMs)) << c.name;
      if (std::string(c.stallAt) != "PASS") {
        // One request at a time: another one while the server holds this upload is refused.
        EXPECT_FALSE(t.UploadFile("/tmp/other.jpg", "other.jpg")) << c.name;
        EXPECT_FALSE(t.UploadBuffer(big.data(), 3, "other.jpg")) << c.name;
      }
      t.Reset();
      EXPECT_FALSE(t.TransferPending()) << c.name;
    }
    released.Set();
    EXPECT_FALSE(LogHas("CWorkerThread", "did not stop in time")) << c.name << "\n" << LogDump();
  }
}

TEST(FtpFaults, AServerThatNeverGreetsTimesOutTheLogin) {
  GetMsgList().RemoveAll();
  FakeFtpRecord rec;
  FakeFtpOptions o;
  o.greet = false;
  ScriptedPeer peer([&](ScriptedPeer::Connection& c) { FakeFtp(c, o, &rec); });
  CFtpThread t;
  t.m_loginTimeoutMs = 300;
  EXPECT_FALSE(ConnectAndWait(t, peer.port()));
  EXPECT_TRUE(LogHas("FTP", "Timeout waiting for connection")) << LogDump();
  EXPECT_FALSE(t.m_connected.load());
  EXPECT_FALSE(t.m_connecting.load());
}

namespace {

// vsftpd in the foreground on a loopback port, anonymous uploads into "incoming".
class Vsftpd {
 public:
  bool Start() {
    if (geteuid() != 0 || access("/usr/sbin/vsftpd", X_OK) != 0) return false;
    chmod(dir_.path().c_str(), 0755);
    fs::create_directories(dir_.File("root/incoming"));
    fs::create_directories(dir_.File("empty"));
    chmod(dir_.File("root").c_str(), 0755);
    if (chown(dir_.File("root/incoming").c_str(), ftpUid(), static_cast<gid_t>(-1)) != 0) return false;
    port_ = FreeLoopbackPort();
    const std::string conf = dir_.Write("vsftpd.conf",
        "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(port_) +
        "\nbackground=NO\nanonymous_enable=YES\nno_anon_password=YES\nanon_root=" + dir_.File("root") +
        "\nwrite_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\nanon_other_write_enable=YES\n"
        "anon_umask=022\nlocal_enable=NO\nsecure_chroot_dir=" + dir_.File("empty") +
        "\npasv_enable=YES\npasv_address=127.0.0.1\nport_enable=YES\nconnect_from_port_20=NO\n"
        "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\nxferlog_enable=NO\n");
    return process_.StartAndWaitForPort({"/usr/sbin/vsftpd", conf}, port_);
  }
  int port() const { return port_; }
  std::string Incoming(const std::string& name) const { return dir_.File("root/incoming/" + name); }
  std::string IncomingDir() const { return dir_.File("root/incoming"); }

 private:
  static uid_t ftpUid() {
    const passwd* pw = getpwnam("ftp");  // the package's user
    return pw ? pw->pw_uid : 0;
  }
  TempDir dir_;
  PeerProcess process_;
  int port_ = 0;
};

}  // namespace

TEST(Vsftpd, PassiveAndActiveUploadsRenameOverTheOldFile) {
  Vsftpd server;
  if (!server.Start()) GTEST_SKIP() << "vsftpd cannot run here (needs root and /usr/sbin/vsftpd)";
  GetMsgList().RemoveAll();
  for (bool passive : {true, false}) {
    CFtpThread t;
    SetLogin(t, "anonymous", "cam@example.test", passive);
    ASSERT_TRUE(ConnectAndWait(t, server.port())) << LogDump();
    const std::string data = Pattern(30000, passive ? 6 : 7);
    ASSERT_TRUE(UploadAndWait(t, data, "incoming/cam.jpg")) << (passive ? "passive" : "active") << "\n" << LogDump();
    EXPECT_TRUE(SameBytes(TempDir::Read(server.Incoming("cam.jpg")), data));
    EXPECT_EQ(Names(server.IncomingDir()), std::vector<std::string>{"cam.jpg"});
  }
}
