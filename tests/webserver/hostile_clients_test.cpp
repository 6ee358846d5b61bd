// The web server against clients that misbehave as real ones do: downloads aborted
// with a reset, and clients that trickle an unfinished request to hold a slot.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "platform/ticks.h"
#include "support/wait_until.h"
#include "web_test_util.h"

namespace {

constexpr size_t kBigFile = 16u << 20;

// Asks for the big file, reads `keep` bytes of the reply and resets the connection.
bool AbortedDownload(int port, size_t keep) {
  const int fd = ConnectLoopback(port);
  if (fd < 0) return false;
  const std::string req = "GET /big.bin HTTP/1.0\r\n\r\n";
  send(fd, req.data(), req.size(), MSG_NOSIGNAL);
  size_t got = 0;
  char buf[65536];
  while (got < keep) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kPatienceMs) <= 0) break;
    const ssize_t n = recv(fd, buf, std::min(sizeof buf, keep - got), 0);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  const linger abort{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  close(fd);
  return got == keep;
}

// Lines of the text that hold `part`.
size_t CountLines(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t p = 0; p < text.size();) {
    size_t e = text.find("\r\n", p);
    if (e == std::string::npos) e = text.size();
    if (text.substr(p, e - p).find(part) != std::string::npos) ++n;
    p = e + 2;
  }
  return n;
}

// Runs in a child of the test: a signal that ends the process is then a failed test,
// not a silently lost test run. Returns the child's exit status (0: all held).
int ServeAbortedDownloads() {
  WebServerFixture f;
  f.docs.Write("big.bin", std::string(kBigFile, 'z'));
  f.docs.Write("a.txt", "A");
  if (!f.Start()) return 10;
  constexpr int kThreads = 10, kEach = 5;
  std::atomic<int> read{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < kThreads; ++t) {
    clients.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Resets at different points of the reply, most while the server is sending.
        if (AbortedDownload(f.port, (64u << 10) * static_cast<size_t>(1 + (t * kEach + i) % 24))) ++read;
      }
    });
  }
  for (auto& c : clients) c.join();
  if (read.load() != kThreads * kEach) return 11;
  if (Body(f.Get("/a.txt")) != "A") return 12;
  f.server->Stop();
  const std::string weblog = TempDir::Read(f.program.File("Weblog.txt"));
  if (CountLines(weblog, "\"/big.bin\" 200 16777216") != kThreads * kEach) return 13;
  if (CountLines(weblog, "\"/a.txt\" 200 1") != 1) return 14;
  return 0;
}

TEST(HostileClients, AbortedDownloadsLeaveTheServerServingAndLogging) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(_exit(ServeAbortedDownloads()), ::testing::ExitedWithCode(0), "");
}

// True once the server has closed the connection (what it sent before is read away).
bool ClosedByServer(int fd, int timeoutMs) {
  const uint64_t end = platform::TickCount() + static_cast<uint64_t>(timeoutMs);
  char buf[4096];
  for (;;) {
    const uint64_t now = platform::TickCount();
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, now >= end ? 0 : static_cast<int>(end - now)) <= 0) return false;
    const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
  }
}

bool StillOpen(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 0;
}

TEST(HostileClients, AFullServerDropsTheOldestUnfinishedRequest) {
  CConnectionPool::Limits limits;
  limits.maxConnections = 4;
  // Deadlines that no run reaches: only a full server drops anyone here.
  limits.readTimeoutMs = 10 * kPatienceMs;
  limits.writeStallMs = 10 * kPatienceMs;
  WebServerFixture f(true, limits);
  f.docs.Write("a.txt", "A");
  f.docs.Write("big.bin", std::string(kBigFile, 'z'));
  ASSERT_TRUE(f.Start());
  EXPECT_EQ(f.server->Pool().Capacity(), 4u);
  std::vector<int> slow;
  for (int i = 0; i < 4; ++i) {
    slow.push_back(ConnectLoopback(f.port));
    send(slow.back(), "GET /a", 6, MSG_NOSIGNAL);
    ASSERT_TRUE(WaitUntil([&] { return f.server->Pool().OpenConnections() == slow.size(); }));
  }
  // Each new client is served; the slow one that came first makes room for it. Another
  // slow one fills the slot again.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(Body(f.Get("/a.txt")), "A") << i;
    EXPECT_TRUE(ClosedByServer(slow[i], kPatienceMs)) << i;
    for (size_t k = i + 1; k < slow.size(); ++k) EXPECT_TRUE(StillOpen(slow[k])) << i << " " << k;
    ASSERT_TRUE(WaitUntil([&] { return f.server->Pool().OpenConnections() == 3; }));
    slow.push_back(ConnectLoopback(f.port));
    send(slow.back(), "GET /a", 6, MSG_NOSIGNAL);
    ASSERT_TRUE(WaitUntil([&] { return f.server->Pool().OpenConnections() == 4; }));
  }
  EXPECT_EQ(f.server->Pool().Evicted(), 2u);
  for (int fd : slow) close(fd);
  ASSERT_TRUE(WaitUntil([&] { return f.server->Pool().OpenConnections() == 0; }));

  // Replies in progress are not dropped: with every slot sending to a client that does
  // not read, a new client is turned away.
  std::vector<int> lazy;
  for (int i = 0; i < 4; ++i) {
    lazy.push_back(ConnectLoopback(f.port));
    send(lazy.back(), "GET /big.bin HTTP/1.0\r\n\r\n", 25, MSG_NOSIGNAL);
    ASSERT_TRUE(WaitUntil([&] { return f.server->Pool().OpenConnections() == lazy.size(); }));
  }
  // Each reply is under way once its first bytes arrive.
  for (int fd : lazy) {
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, kPatienceMs), 1) << "a reply never began";
  }
  EXPECT_EQ(f.Get("/a.txt"), "");
  EXPECT_EQ(f.server->Pool().Evicted(), 2u);
  EXPECT_EQ(f.server->Pool().OpenConnections(), 4u);
  for (int fd : lazy) close(fd);
  ASSERT_TRUE(WaitUntil([&] { return f.server->Pool().OpenConnections() == 0; }));
  EXPECT_EQ(Body(f.Get("/a.txt")), "A");
}

TEST(HostileClients, TricklingClientsNeitherShutOthersOutNorStayPastTheirDeadline) {
  CConnectionPool::Limits limits;
  limits.readTimeoutMs = 2500;
  WebServerFixture f(true, limits);
  f.docs.Write("a.txt", "A");
  // A backlog that holds every slow client while the listener is not yet scheduled.
  ASSERT_TRUE(f.server->Start(0, 512));
  f.port = f.server->Port();
  EXPECT_GE(f.server->Pool().Capacity(), 1000u);
  constexpr size_t kSlow = 300;
  std::vector<int> slow;
  for (size_t i = 0; i < kSlow; ++i) {
    const int fd = ConnectLoopback(f.port);
    ASSERT_GE(fd, 0);
    send(fd, "G", 1, MSG_NOSIGNAL);
    slow.push_back(fd);
  }
  const uint64_t start = platform::TickCount();
  ASSERT_TRUE(WaitUntil([&] { return f.server->Pool().OpenConnections() == kSlow; })) << f.server->Pool().OpenConnections();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Body(f.Get("/a.txt")), "A") << i;
  EXPECT_EQ(f.server->Pool().Evicted(), 0u);

  // They keep sending a byte now and then, which does not keep them past the deadline
  // of the whole request head: the server closes every one while they still send.
  std::vector<bool> closed(kSlow, false);
  size_t open = kSlow;
  while (open > 0 && platform::TickCount() - start < static_cast<uint64_t>(kPatienceMs)) {
    for (size_t i = 0; i < kSlow; ++i) {
      if (closed[i]) continue;
      if (send(slow[i], "G", 1, MSG_NOSIGNAL) < 0 || ClosedByServer(slow[i], 0)) {
        closed[i] = true;
        --open;
      }
    }
    platform::SleepMs(100);
  }
  EXPECT_EQ(open, 0u);
  EXPECT_GE(platform::TickCount() - start, limits.readTimeoutMs - 100);
  for (int fd : slow) close(fd);
  ASSERT_TRUE(WaitUntil([&] { return f.server->Pool().OpenConnections() == 0; }));
}

}  // namespace
