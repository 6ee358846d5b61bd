/*
 * Runs a real web server on a loopback port, sends it requests over raw sockets, curl and Python's
 * HTTP client, and checks the bytes that come back. Most tests build a fixture with its own
 * document and program folders and a fake host, write their files, start the server, and then
 * compare replies, the host's records, the in-memory log and the log file. The ConnectionPool
 * tests go a level lower and put a listener directly on a pool. Work on the server's side runs in
 * other threads, so effects that follow a reply or a close are waited for with a deadline, and
 * logs are read after Stop.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "foundation/event_log.h"
#include "platform/files.h"
#include "platform/port_probe.h"
#include "platform/ticks.h"
#include "web_test_util.h"

namespace {

// Counts the entries of this process's descriptor directory. The result also holds ".", ".." and
// the descriptor opened for the listing itself, so it is meaningful only as a difference between
// two calls. It is 0 when the directory cannot be opened.
size_t OpenDescriptors() {
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

std::string Header(const std::string& reply, const std::string& name) {
  const std::string key = "\r\n" + name + ": ";
  const size_t p = reply.find(key);
  if (p == std::string::npos) return "<none>";
  const size_t e = reply.find("\r\n", p + key.size());
  return reply.substr(p + key.size(), e - p - key.size());
}

// Pins the whole 404 reply, header order and spelling included, and then what the host and the log
// were told about it.
TEST(WebServer, NotFoundReplyExactly) {
  WebServerFixture f;
  ASSERT_TRUE(f.Start());
  const std::string reply = f.Get("/missing.txt", "User-Agent: raw\r\n");
  const std::string page = "<HTML> <BODY><p><big><big>Error 404: Document not found.</big></big></p> </BODY></HTML>";
  const std::string form =
      "HTTP/1.0 404 Document Not Found\r\n"
      "Server: Marrowfield Corvello 2.0 Beta 0013\r\n"
      "Date: @*day, ##-@@@-## ##:##:## GMT\r\n"
      "Last-modified: \r\n"
      "Content-length: " + std::to_string(page.size()) + "\r\n"
      "Content-type: text/html\r\n\r\n";
  // The page is cut off the end so that the pattern covers the headers alone; the date changes
  // with each run and can only be matched by its shape. The body is compared exactly further down.
  EXPECT_TRUE(Like(reply.substr(0, reply.size() - page.size()), form)) << reply;
  const std::string date = Header(reply, "Date");
  // The pattern accepts whatever stands before "day", so the name is compared with the seven
  // English ones; a day name in the language of the locale would fail here.
  bool english = false;
  for (const char* day : {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"}) {
    english = english || date.rfind(std::string(day) + ", ", 0) == 0;
  }
  EXPECT_TRUE(english) << date;
  EXPECT_EQ(Body(reply), page);
  // Stopping first puts the shutdown entry into the log, which makes the count below exact. The
  // host's records are shared with the server's threads, hence the lock.
  f.server->Stop();
  std::lock_guard<std::mutex> l(f.host.mutex);
  EXPECT_EQ(f.host.statuses, std::vector<uint32_t>{404});
  EXPECT_EQ(f.host.graphEvents, std::vector<uint32_t>{kGraphWeb404});
  ASSERT_EQ(f.log.Count(), 3u);  // started, the request, shut down
  EXPECT_EQ(f.log.ItemAt(1)->type, kLogAccessFailed);
  // The size logged for an error is 0 although the reply carried a page: the field does not count
  // the error text.
  EXPECT_NE(f.log.ItemAt(1)->text.find("\"/missing.txt\" 404 0 \"\" \"raw\""), std::string::npos);
}

// Checks the same server with two independent clients, so that a reply only this suite's own
// reader would accept does not pass.
TEST(WebServer, FilesWithCurlAndPython) {
  WebServerFixture f;
  const std::string body(30000, 'j');
  f.docs.Write("pic.jpg", body);
  f.docs.Write("plain.txt", "hello");
  ASSERT_TRUE(f.Start());

  int rc = -1;
  const std::string got = RunCommand("curl --http1.0 -s -D " + f.docs.File("headers") + " " + f.Url("/pic.jpg"), &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(got, body);
  const std::string headers = TempDir::Read(f.docs.File("headers"));
  EXPECT_EQ(StatusLine(headers), "HTTP/1.0 200 OK");
  EXPECT_EQ(Header(headers, "Content-length"), "30000");
  EXPECT_EQ(Header(headers, "Content-type"), "image/jpeg");
  // Headers in their order.
  const size_t s = headers.find("Server:"), d = headers.find("Date:"), m = headers.find("Last-modified:"),
               l = headers.find("Content-length:"), t = headers.find("Content-type:");
  EXPECT_TRUE(s < d && d < m && m < l && l < t) << headers;
  // Last-modified has a different form from Date: no comma, no zone, and the four-digit year at
  // the end.
  EXPECT_TRUE(Like(Header(headers, "Last-modified"), "@@@ @@@ * ##:##:## ####")) << headers;

  // HEAD: the headers with the file's length, no body.
  const std::string head = RawRequest(f.port, "HEAD /plain.txt HTTP/1.0\r\n\r\n");
  EXPECT_EQ(StatusLine(head), "HTTP/1.0 200 OK");
  EXPECT_EQ(Header(head, "Content-length"), "5");
  EXPECT_EQ(Header(head, "Content-type"), "text/plain");
  EXPECT_EQ(Body(head), "");

  // Python's client checks the status line and headers; the Date parses as RFC 850.
  const std::string script =
      "import http.client, email.utils, sys\n"
      "c = http.client.HTTPConnection('127.0.0.1', " + std::to_string(f.port) + ", timeout=5)\n"
      "c.request('GET', '/plain.txt?a=1&b=2')\n"
      "r = c.getresponse()\n"
      "d = email.utils.parsedate_to_datetime(r.getheader('Date'))\n"
      "print(r.status, r.reason, r.read().decode(), r.getheader('Content-type'), d.year > 2000)\n";
  // The script asks with a query string and still expects the plain file, and its year check shows
  // that the two-digit year in Date is read as one of this century.
  f.docs.Write("client.py", script);
  EXPECT_EQ(RunCommand("/usr/bin/python3 " + f.docs.File("client.py")), "200 OK hello text/plain True\n");
}

// Each target tries another way out of the folder or to a private file: plain and percent-encoded
// dots, encoded slashes and backslashes, a symbolic link, a settings file, an encoded zero byte
// and a malformed escape. The answer is 404 throughout, the same as for a file that does not
// exist.
TEST(WebServer, NothingOutsideTheMappedFolder) {
  WebServerFixture f;
  TempDir outside;
  outside.Write("secret.txt", "secret");
  f.docs.Write("sub/a.txt", "a");
  // The link's own name lies inside the served folder and only its target lies outside, so a check
  // of the request path's text alone would let it through.
  EXPECT_EQ(symlink(outside.File("secret.txt").c_str(), f.docs.File("link.txt").c_str()), 0);
  f.docs.Write("Smtp.cfg", "[x]\nPassword=p\n");
  ASSERT_TRUE(f.Start());
  // With "/sub/a.txt%00.jpg" the decoded zero byte would end a C string at "/sub/a.txt", a file
  // that exists; the name has to be refused rather than cut there.
  for (const char* target : {"/../secret.txt", "/sub/../../secret.txt", "/%2e%2e/secret.txt", "/sub/%2E%2E%2Fa.txt",
                             "/sub%5c..%5ca.txt", "/..%5csecret.txt", "/link.txt", "/Smtp.cfg", "/sub/a.txt%00.jpg",
                             "/%zz"}) {
    // Without --path-as-is curl would resolve the ".." parts itself and the server would not see
    // them.
    const std::string out = RunCommand("curl --http1.0 --path-as-is -s -o /dev/null -w '%{http_code}' '" +
                                       f.Url(target) + "'");
    EXPECT_EQ(out, "404") << target;
  }
  // The counterpart of the refusals: an ordinary path in the same folder is served, so the 404s
  // above do not come from a folder that serves nothing.
  EXPECT_EQ(RunCommand("curl --http1.0 --path-as-is -s '" + f.Url("/sub/a.txt") + "'"), "a");
}

// The setup wizard's local-server route publishes into the program folder's "MyWebSite":
// those pages are served, while the program's settings, logs and image files are not,
// wherever the folder map points.
TEST(WebServer, ASiteInsideTheProgramFolderIsServedItsPrivateFilesNever) {
  WebServerFixture f(false);
  const std::string site = f.program.File("MyWebSite");
  f.program.Write("MyWebSite/view.htm", "<html>view</html>");
  f.program.Write("MyWebSite/style.css", "p {}");
  f.program.Write("MyWebSite/pics/cam.jpg", "jpg");
  f.program.Write("MyWebSite/Ftp.cfg", "[x]\nPassword=p\n");
  f.program.Write("MyWebSite/logs/ftp.txt", "USER me");
  // These files really exist, so a 404 for one of them further down means it was refused, not that
  // it was absent.
  for (const char* name : {"Default.mfp", "Default.bkp", "Ftp.cfg", "Log.txt", "Log.bkp", "Weblog.txt", "FtpLog.txt",
                           "Image 1.llo", "peltrane.lock", "_Email.eml"}) {
    f.program.Write(name, "private");
  }
  // The FTP log's place comes from a setting, written here with backslashes and relative to the
  // program folder. Its .txt ending alone would not keep it from being served, so the server must
  // resolve the setting to the same file that the URL reaches.
  f.host.strings["FtpLogFile"] = "MyWebSite\\logs\\ftp.txt";
  const std::string parent = std::filesystem::path(f.program.path()).parent_path().string();
  const std::string self = std::filesystem::path(f.program.path()).filename().string();
  // Three routes lead to the same files: the program folder itself, its parent, and the site as
  // the root. A rule tied to one mapped folder or one URL prefix would leave another route open.
  f.host.folderMap = {{"all", f.program.path()}, {"up", parent}, {"", site}};
  ASSERT_TRUE(f.Start());
  auto status = [&](const std::string& target) {
    return RunCommand("curl --http1.0 --path-as-is -s -o /dev/null -w '%{http_code}' '" + f.Url(target) + "'");
  };
  EXPECT_EQ(RunCommand("curl --http1.0 -s '" + f.Url("/view.htm") + "'"), "<html>view</html>");
  for (const std::string& target : std::vector<std::string>{"/view.htm", "/style.css", "/pics/cam.jpg", "/all/MyWebSite/view.htm",
                                                           "/up/" + self + "/MyWebSite/style.css"}) {
    EXPECT_EQ(status(target), "200") << target;
  }
  // The names match those written above, except that the space in "Image 1.llo" is sent as %20 and
  // has to be decoded before the file can be recognised.
  for (const char* name : {"Default.mfp", "Default.bkp", "Ftp.cfg", "Log.txt", "Log.bkp", "Weblog.txt", "FtpLog.txt",
                                 "Image%201.llo", "peltrane.lock", "_Email.eml"}) {
    EXPECT_EQ(status(std::string("/all/") + name), "404") << name;
    EXPECT_EQ(status("/up/" + self + "/" + name), "404") << name;
  }
  for (const char* target : {"/Ftp.cfg", "/logs/ftp.txt", "/all/MyWebSite/logs/ftp.txt"}) {
    EXPECT_EQ(status(target), "404") << target;
  }
}

// Covers the request forms the parser accepts beyond the usual one, and the replies for an
// unsupported method and for a client the host refuses.
TEST(WebServer, MethodsQueriesAndRefusal) {
  WebServerFixture f;
  f.docs.Write("a.txt", "A");
  f.docs.Write("sub/index.htm", "<p>sub</p>");
  ASSERT_TRUE(f.Start());
  EXPECT_EQ(Body(RawRequest(f.port, "get /a.txt HTTP/1.0\r\n\r\n")), "A");
  // An unsupported method is answered with 500, not with 405 or 501; the page's text gives the
  // reason.
  const std::string put = RawRequest(f.port, "PUT /a.txt HTTP/1.0\r\n\r\n");
  EXPECT_EQ(StatusLine(put), "HTTP/1.0 500 Server Error");
  EXPECT_NE(put.find("Error 500: Invalid Request."), std::string::npos);
  EXPECT_EQ(Body(f.Get("/a.txt?x=1&y=2")), "A");
  const std::string sub = f.Get("/sub/");
  EXPECT_EQ(Header(sub, "Content-type"), "text/html");
  EXPECT_EQ(Body(sub), "<p>sub</p>");
  EXPECT_EQ(Body(RawRequest(f.port, "GET /a.txt\r\n")), "A");  // HTTP/0.9 form
  // A full URL as the target loses its scheme and host before the lookup, and bare line feeds end
  // the head just as CR LF pairs do.
  EXPECT_EQ(Body(RawRequest(f.port, "GET http://somehost/a.txt HTTP/1.0\n\n")), "A");
  EXPECT_EQ(RawRequest(f.port, "xyz", kPatienceMs, true), "");  // too short to parse: no reply at all
  EXPECT_EQ(Body(RawRequest(f.port, "GET /a.txt HTTP/1.0\r\n", kPatienceMs, true)), "A");  // ended early: what came
  f.host.refuse = true;
  const std::string refused = f.Get("/a.txt");
  EXPECT_EQ(StatusLine(refused), "HTTP/1.0 403 Forbidden");
  EXPECT_NE(refused.find("Error 403: Access Denied."), std::string::npos);
}

// The request comes in three pieces. "ind" exists as a file of its own, so a server that parsed
// the first piece too early would answer "half" instead of failing visibly.
TEST(WebServer, SplitRequestIsReadWhole) {
  WebServerFixture f;
  f.docs.Write("index.htm", "whole");
  f.docs.Write("ind", "half");
  ASSERT_TRUE(f.Start());
  const int fd = ConnectLoopback(f.port);
  send(fd, "GET /ind", 8, MSG_NOSIGNAL);
  // The pauses let each piece arrive as a separate read. The last piece is only the blank line, so
  // the end of the head has to be found across two reads.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  send(fd, "ex.htm HTTP/1.0\r\nHost: x\r\n", 26, MSG_NOSIGNAL);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  send(fd, "\r\n", 2, MSG_NOSIGNAL);
  EXPECT_EQ(Body(ReadAll(fd)), "whole");
  close(fd);
}

// Bytes after the request head are read and dropped, not left to reset the connection
// under its reply.
TEST(WebServer, LargePostBodyStillGetsItsReply) {
  WebServerFixture f;
  f.docs.Write("a.txt", "A");
  f.docs.Write("big.bin", std::string(1 << 20, 'z'));
  ASSERT_TRUE(f.Start());
  // 10000 bytes are more than the 4095 that a request may take, so part of the body is left after
  // the request buffer is full. The second case sends such bytes along with a GET, whose 1 MB
  // reply must still arrive whole.
  const std::string body(10000, 'b');
  const struct {
    std::string request;
    std::string reply;
  } cases[] = {
      {"POST /a.txt HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body, "A"},
      {"GET /big.bin HTTP/1.0\r\n\r\n" + body, std::string(1 << 20, 'z')},
  };
  for (const auto& c : cases) {
    const std::string reply = RawRequest(f.port, c.request);
    EXPECT_EQ(StatusLine(reply), "HTTP/1.0 200 OK");
    EXPECT_TRUE(Body(reply) == c.reply) << Body(reply).size();
  }
}

// Silent clients and one that asks for a big file and never reads it.
struct StallingClients {
  // The struct owns these descriptors and closes them in its destructor, so it must not be copied.
  // The tests declare it after the fixture, which means the clients close before the server is
  // torn down.
  std::vector<int> silent;
  int lazy = -1;
  explicit StallingClients(int port) {
    for (int i = 0; i < 5; ++i) silent.push_back(ConnectLoopback(port));
    lazy = ConnectLoopback(port);
    const std::string req = "GET /big.bin HTTP/1.0\r\n\r\n";
    send(lazy, req.data(), req.size(), MSG_NOSIGNAL);
  }
  ~StallingClients() {
    for (int fd : silent) close(fd);
    close(lazy);
  }
};

TEST(WebServer, SilentAndNonReadingClientsDoNotStallOthers) {
  // Deadlines that no run of this test reaches: only a server that waited for the
  // stalling clients could keep the next one from its reply.
  CConnectionPool::Limits limits;
  limits.readTimeoutMs = 10 * kPatienceMs;
  limits.writeStallMs = 10 * kPatienceMs;
  WebServerFixture f(true, limits);
  f.docs.Write("a.txt", "A");
  // 32 MB is far more than the socket buffers are expected to hold, so the reply cannot finish
  // while the lazy client reads nothing.
  f.docs.Write("big.bin", std::string(32u << 20, 'x'));
  ASSERT_TRUE(f.Start());
  StallingClients c(f.port);
  // Five silent clients and the lazy one make six. Waiting for the count means that all of them
  // are held by the server before the next client asks.
  ASSERT_TRUE(WaitUntil([&] { return f.server->Pool().OpenConnections() == 6; })) << f.server->Pool().OpenConnections();
  pollfd replying{c.lazy, POLLIN, 0};
  ASSERT_EQ(poll(&replying, 1, kPatienceMs), 1) << "the big file's reply never began";

  EXPECT_EQ(Body(f.Get("/a.txt")), "A");
  // A poll with no wait that returns 0 shows that the silent clients have been neither answered
  // nor closed: the other client was served beside them, not after they were dropped.
  for (int fd : c.silent) {
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0);
  }
}

// The same clients as above, now with deadlines of 1.5 seconds, short enough to be reached within
// the test's patience.
TEST(WebServer, SilentAndNonReadingClientsAreDroppedAtTheirDeadline) {
  CConnectionPool::Limits limits;
  limits.readTimeoutMs = 1500;
  limits.writeStallMs = 1500;
  WebServerFixture f(true, limits);
  f.docs.Write("big.bin", std::string(32u << 20, 'x'));
  ASSERT_TRUE(f.Start());
  StallingClients c(f.port);
  for (int fd : c.silent) {
    bool closed = false;
    // An empty reply alone could also mean that the patience ran out; the flag tells a close by
    // the server from that.
    EXPECT_EQ(ReadAll(fd, kPatienceMs, &closed), "");
    EXPECT_TRUE(closed) << "a silent client was never dropped";
  }
  // The reader that stalled goes too, once its reply makes no more progress.
  EXPECT_TRUE(WaitUntil([&] { return f.server->Pool().OpenConnections() == 0; }))
      << f.server->Pool().OpenConnections() << " connections stayed open";
}

// 16 threads with 10 requests each give 160 replies. The threads only count whole bodies in an
// atomic, and the total is checked once they have been joined.
TEST(WebServer, ManyClientsAtOnceAreAllServed) {
  WebServerFixture f;
  f.docs.Write("a.txt", std::string(5000, 'a'));
  ASSERT_TRUE(f.Start());
  std::vector<std::thread> clients;
  std::atomic<int> good{0};
  for (int i = 0; i < 16; ++i) {
    clients.emplace_back([&] {
      for (int k = 0; k < 10; ++k) {
        if (Body(f.Get("/a.txt")) == std::string(5000, 'a')) ++good;
      }
    });
  }
  for (auto& c : clients) c.join();
  EXPECT_EQ(good.load(), 160);
}

// A port that is taken or outside the range is refused with its reason and the setting to
// change; the settings page's probe says the same of it.
TEST(ConnectionPool, ATakenOrImpossiblePortIsRefusedWithItsReason) {
  CConnectionPool pool;
  pool.Start();
  CHttpListener first(&pool);
  // Port 0 lets the system choose a free port, and Port() then gives the real number. The probe
  // below refuses 0 all the same, since a setting has to name a port.
  ASSERT_TRUE(first.Listen(0, 5));
  std::string reason;
  EXPECT_FALSE(platform::CanListenOn(static_cast<uint32_t>(first.Port()), &reason));
  EXPECT_EQ(reason, platform::ErrnoText(EADDRINUSE));
  EXPECT_FALSE(platform::CanListenOn(0, &reason));
  EXPECT_EQ(reason, "ports run from 1 to 65535");

  // 70000 and -1 need a range check before the number is narrowed: cut to 16 bits they would
  // become 4464 and 65535, both valid ports, and the listener could open on the wrong one.
  const struct {
    int port;
    int error;
  } cases[] = {{first.Port(), EADDRINUSE}, {70000, EINVAL}, {-1, EINVAL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    // The list is shared by the whole process; emptying it makes the last entry the one this
    // attempt left.
    GetMsgList().RemoveAll();
    CHttpListener second(&pool);
    EXPECT_FALSE(second.Listen(c.port, 5));
    ASSERT_FALSE(GetMsgList().Entries().empty());
    EXPECT_EQ(GetMsgList().Entries().back().message,
              "The web server cannot listen on port " + std::to_string(c.port) + ": " + platform::ErrnoText(c.error) +
                  ". Change the \"TCP Port\" in the web server settings.");
  }
  first.Disconnect();
}

TEST(ConnectionPool, WithoutAFactoryClientsAreClosedAndGoneClientsPurged) {
  CConnectionPool bare;
  bare.Start();
  CHttpListener listener(&bare);
  ASSERT_TRUE(listener.Listen(0, 5));
  const int fd = ConnectLoopback(listener.Port());
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, kPatienceMs), 1);  // closed by the server, not left waiting
  // The socket is readable both for data and for a close; recv returning 0 shows that it was a
  // close with nothing sent.
  char c;
  EXPECT_EQ(recv(fd, &c, 1, 0), 0);
  close(fd);
  listener.Disconnect();

  WebServerFixture f;
  ASSERT_TRUE(f.Start());
  // This client sends nothing and leaves. The count must go back to 0 from the close alone,
  // without a request to finish.
  const int quiet = ConnectLoopback(f.port);
  EXPECT_TRUE(WaitUntil([&] { return f.server->Pool().OpenConnections() == 1; }));
  close(quiet);
  EXPECT_TRUE(WaitUntil([&] { return f.server->Pool().OpenConnections() == 0; }));
}

// Out of descriptors, a client waiting to be accepted keeps the listening socket
// readable: the connection thread rests the socket instead of trying it at every wait,
// and takes the client once descriptors are free again.
TEST(ConnectionPool, OutOfDescriptorsTheListenerRestsAndTheClientIsTakenLater) {
  CConnectionPool bare;  // no factory: a client taken is closed at once
  bare.Start();
  CHttpListener listener(&bare);
  ASSERT_TRUE(listener.Listen(0, 5));
  {
    // The thread is running (and needs no descriptor to start) once it has taken a client.
    const int probe = ConnectLoopback(listener.Port());
    pollfd p{probe, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, kPatienceMs), 1);
    close(probe);
  }
  // The client's socket is made now because socket() needs a descriptor itself and would fail once
  // they are used up.
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  GetMsgList().RemoveAll();

  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  rlimit low = limit;
  // The lower soft limit applies to the whole process, server threads included, and means that few
  // fillers are needed. It must be put back before the test goes on to anything that opens a file.
  low.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> fillers;
  // Opens descriptors until open() fails, which leaves none for accept(). Each is kept so that it
  // can be closed again.
  for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(listener.Port()));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The connection is completed from the listen queue without accept(), so it succeeds although
  // the server has no descriptor for it.
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);  // queued by the kernel

  const bool said = WaitUntil([] {
    for (const MSGRECORD& m : GetMsgList().Entries())
      if (m.message == "The web server has no descriptors left for new clients") return true;
    return false;
  });
  // A slower machine only makes fewer tries: resting, the thread tries about once in 50 ms.
  const uint64_t before = bare.AcceptCalls();
  // At one try in about 50 ms, 300 ms allow some 6 tries. The bound of 20 leaves room for timing,
  // while a thread woken at every wait would go far beyond it.
  platform::SleepMs(300);
  const uint64_t tries = bare.AcceptCalls() - before;
  // Checked with descriptors to spare: a failure's report needs some.
  for (int fd : fillers) close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_TRUE(said);
  EXPECT_LE(tries, 20u) << "the listening socket woke the thread at every wait";
  pollfd p{client, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, kPatienceMs), 1) << "the waiting client was never taken";
  char c;
  EXPECT_EQ(recv(client, &c, 1, 0), 0);
  close(client);
  listener.Disconnect();
}

// A start that fails on a taken port must give back every descriptor it opened, report the setting
// to change, and leave the first server running.
TEST(WebServer, PortInUseFailsAndLeaksNothing) {
  WebServerFixture f;
  ASSERT_TRUE(f.Start());
  // The second server keeps pointers to this host and log, so they are declared before it and
  // outlive it.
  FakeWebHost host2;
  TempDir program2;
  host2.programFolder = program2.path();
  CServerLog log2;
  CWebServer second(&host2, &log2);
  // Both servers' connection threads have their descriptors once each has served a client
  // and closed it; a failed start may add none.
  ASSERT_TRUE(second.Start(0, 5));
  EXPECT_EQ(StatusLine(RawRequest(second.Port(), "GET /x HTTP/1.0\r\n\r\n")), "HTTP/1.0 404 Document Not Found");
  second.Stop();
  EXPECT_EQ(StatusLine(f.Get("/x")), "HTTP/1.0 404 Document Not Found");
  // Connections that are still closing hold descriptors. Both pools must be empty before the count
  // is taken, or a late close would hide a leak or look like a change.
  ASSERT_TRUE(WaitUntil([&] {
    return f.server->Pool().OpenConnections() == 0 && second.Pool().OpenConnections() == 0;
  }));
  const size_t before = OpenDescriptors();
  GetMsgList().RemoveAll();
  EXPECT_FALSE(second.Start(f.port, 5));
  EXPECT_EQ(OpenDescriptors(), before);
  bool named = false;
  for (const auto& e : GetMsgList().Entries()) named = named || e.message.find("\"TCP Port\"") != std::string::npos;
  EXPECT_TRUE(named);
  // Stop and start again on the same port.
  const int port = f.port;
  f.server->Stop();
  // Connections served on this port may still be in TIME_WAIT, which would block a plain bind; the
  // restart shows that the listener can take the port again at once.
  EXPECT_TRUE(f.server->Start(port, 5));
}

TEST(WebServer, LiveImagesAndTheIndexFallback) {
  WebServerFixture f(false);
  // The four names cover the outcomes: two images that compose, "bad", whose object yields no
  // data, and "gone", whose object does not exist. The last two both give 500 but with different
  // texts.
  f.host.imageMap = {{"cam", "Camera 1"}, {"cam.png", "Camera 2"}, {"bad", "Broken"}, {"gone", "Nothing"}};
  f.host.images = {{"Camera 1", "JPEGDATA"}, {"Camera 2", "PNGDATA"}, {"Broken", ""}};
  ASSERT_TRUE(f.Start());
  const std::string jpg = f.Get("/cam");
  EXPECT_EQ(Body(jpg), "JPEGDATA");
  EXPECT_EQ(Header(jpg, "Content-type"), "image/jpeg");
  EXPECT_EQ(Header(jpg, "Last-modified"), "");
  EXPECT_EQ(Header(jpg, "Content-length"), "8");
  const std::string png = f.Get("/cam.png");
  EXPECT_EQ(Body(png), "PNGDATA");
  EXPECT_EQ(Header(png, "Content-type"), "image/png");
  EXPECT_EQ(Body(RawRequest(f.port, "HEAD /cam HTTP/1.0\r\n\r\n")), "");
  EXPECT_NE(f.Get("/bad").find("Error 500: Unable to create image."), std::string::npos);
  EXPECT_NE(f.Get("/gone").find("Error 500: Invalid Image Object."), std::string::npos);
  // No root folder: the index page is the first mapped image.
  EXPECT_EQ(Body(f.Get("/")), "JPEGDATA");
  {
    std::lock_guard<std::mutex> l(f.host.mutex);
    // The second part is the file name handed to the host, and its extension goes with the image
    // format. "/cam" has no extension and is composed as "file.jpg", while "/cam.png" keeps its
    // own name and comes back as image/png.
    EXPECT_EQ(f.host.composed.front(), "Camera 1|file.jpg");
    EXPECT_EQ(f.host.composed[1], "Camera 2|/cam.png");
    f.host.imageMap.clear();
    f.host.firstImage = "Camera 2";
  }
  // With no mapped image left, the index falls back to the host's first image, and "/index.html"
  // takes the same way as "/". Once that name is empty too, the reply is 404.
  EXPECT_EQ(Body(f.Get("/index.html")), "PNGDATA");
  f.host.firstImage.clear();
  EXPECT_EQ(StatusLine(f.Get("/")), "HTTP/1.0 404 Document Not Found");
}

// Follows the log file through three starts: it gets the access lines of the first run, is left
// alone by a run without requests, and is appended to by the third.
TEST(WebServer, WeblogHoldsTheAccessLinesOfOneRun) {
  WebServerFixture f;
  f.docs.Write("a.txt", "A");
  ASSERT_TRUE(f.Start());
  f.Get("/a.txt");
  f.Get("/nothing");
  f.Get("/a.txt", "Referer: http://x/p?password=hush\r\n");
  f.server->Stop();
  const std::string weblog = TempDir::Read(f.program.File("Weblog.txt"));
  std::vector<std::string> lines;
  // Splits the file at its CR LF pairs. A last line without one fails the test, so a line that was
  // only partly written does not pass.
  for (size_t p = 0; p < weblog.size();) {
    const size_t e = weblog.find("\r\n", p);
    ASSERT_NE(e, std::string::npos);
    lines.push_back(weblog.substr(p, e - p));
    p = e + 2;
  }
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(Like(lines[0], "127.0.0.1 - - [##/@@@/####:##:##:## *####] \"/a.txt\" 200 1 \"\" \"\"")) << lines[0];
  EXPECT_NE(lines[1].find("\"/nothing\" 404 0"), std::string::npos);
  EXPECT_EQ(weblog.find("hush"), std::string::npos);
  EXPECT_EQ(weblog.find("Server Started"), std::string::npos);
  // A new start clears the lines in memory; the file stays until the next stop.
  ASSERT_TRUE(f.server->Start(0, 5));
  // The one entry is the new run's start event, which is kept in memory and does not go to the
  // file.
  EXPECT_EQ(f.log.Count(), 1u);
  EXPECT_EQ(TempDir::Read(f.program.File("Weblog.txt")), weblog);
  // A run that answered nothing (a restart for a changed setting, then the end) keeps it.
  f.server->Stop();
  EXPECT_EQ(TempDir::Read(f.program.File("Weblog.txt")), weblog);
  // The next run's lines follow those of the runs before.
  ASSERT_TRUE(f.Start());
  f.Get("/nothing/again");
  f.server->Stop();
  const std::string both = TempDir::Read(f.program.File("Weblog.txt"));
  // The old text must be an unchanged prefix, and the new line is searched for only after it, so a
  // match in the earlier runs' lines cannot count.
  EXPECT_EQ(both.substr(0, weblog.size()), weblog);
  EXPECT_NE(both.find("\"/nothing/again\" 404", weblog.size()), std::string::npos) << both;
}

TEST(WebServer, TheLongestRequestLineKeepsItsLogLineWhole) {
  WebServerFixture f;
  ASSERT_TRUE(f.Start());
  // A request line that fills the whole request buffer: no room for its headers.
  const std::string prefix = "GET /", suffix = " HTTP/1.0";
  // The 5 bytes before the name and the 9 after it leave 4081 for the name when the request limit
  // is 4095.
  const std::string name(kMaxRequestBytes - prefix.size() - suffix.size(), 'n');
  const std::string line = prefix + name + suffix;
  ASSERT_EQ(line.size(), 4095u);
  EXPECT_EQ(StatusLine(RawRequest(f.port, line)), "HTTP/1.0 404 Document Not Found");
  // Here the path and the agent are both long but fit together: 3001 and 900 bytes plus 57 for the
  // rest of the line make 3958, so neither may be shortened.
  EXPECT_EQ(StatusLine(RawRequest(f.port, "GET /" + std::string(3000, 'm') + " HTTP/1.0\r\nUser-Agent: " +
                                              std::string(900, 'u') + "\r\n\r\n")),
            "HTTP/1.0 404 Document Not Found");
  f.server->Stop();
  const std::string weblog = TempDir::Read(f.program.File("Weblog.txt"));
  const size_t first = weblog.find("\r\n");
  ASSERT_NE(first, std::string::npos);
  // The second line starts after the first CR LF, and its length leaves out that pair and the one
  // at the end of the file: 2 + 2 = 4.
  const std::string one = weblog.substr(0, first), two = weblog.substr(first + 2, weblog.size() - first - 4);
  EXPECT_LE(one.size(), 4095u);
  EXPECT_TRUE(Like(one, "127.0.0.1 - - [##/@@@/####:##:##:## *####] \"/nnnn*n\" 404 0 \"\" \"\"")) << one.substr(3900);
  // The path of 4082 bytes plus about 57 for the other fields would make 4139, so it has to be cut
  // to keep within 4095. The lower bound shows that no more was cut than needed, and the pattern
  // that the closing fields survived.
  EXPECT_GT(one.size(), 4000u);
  EXPECT_LE(two.size(), 4095u);
  EXPECT_TRUE(Like(two, "127.0.0.1 - - [*] \"/mmm*m\" 404 0 \"\" \"" + std::string(900, 'u') + "\"")) << two.substr(3000);
}

}  // namespace
