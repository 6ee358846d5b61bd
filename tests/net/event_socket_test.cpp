/*
 * Drives CEventSocket over real loopback connections and checks which events it reports, with
 * which codes and on which thread; table tests cover the error texts, host names and dotted
 * addresses. The far end is a ScriptedPeer or a listener of the same class. A Recorder hooked to
 * the socket's callback stores each batch under a lock, and the test thread waits for an event
 * there before it checks what must follow from it. Attach the recorder and set the event mask
 * before connecting or listening, and declare the recorder before its socket, so that it is
 * destroyed after it.
 */
#include "net/event_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "net/scripted_peer.h"
#include "platform/ticks.h"
#include "support/wait_until.h"

namespace {

// Records every batch of events that reaches the callback.
class Recorder {
 public:
  // Gets its Recorder back from the user value that Attach stored. The codes are copied, so a
  // batch does not depend on the caller's array after the return, and the thread id is taken here
  // because this runs on the reporting thread.
  static int Callback(CEventSocket*, uintptr_t user, uint32_t events, const int* codes) {
    auto* self = reinterpret_cast<Recorder*>(user);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->batches_.push_back({events, std::vector<int>(codes, codes + FD_MAX_EVENTS), std::this_thread::get_id()});
    self->cv_.notify_all();
    return 0;
  }
  // Sets plain fields without a lock, so call it before the socket can report anything.
  void Attach(CEventSocket& s) {
    s.m_callback = &Recorder::Callback;
    s.m_callbackUser = reinterpret_cast<uintptr_t>(this);
  }
  // Waits for a batch holding the bit; returns its error code for that bit, or -1 when none
  // came (after long enough that only a missing event, not a slow machine, gets there).
  int WaitFor(uint32_t bit, int bitIndex, int timeoutMs = 60000) {
    // Batches are never removed, so an event that came before this call is found at once, and the
    // first batch with the bit gives the code. The mask and the index must name the same event,
    // such as FD_READ with FD_READ_BIT.
    std::unique_lock<std::mutex> lock(mutex_);
    int found = -1;
    cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      for (const auto& b : batches_) {
        if (b.events & bit) {
          found = b.codes[bitIndex];
          return true;
        }
      }
      return false;
    });
    return found;
  }
  // The threads the batches arrived on.
  std::set<std::thread::id> Threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::set<std::thread::id> ids;
    for (const auto& b : batches_) ids.insert(b.thread);
    return ids;
  }
  // Counts batches, not bits: a batch that reports a connect and a write together adds one to the
  // count of each.
  int Count(uint32_t bit) {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const auto& b : batches_) n += (b.events & bit) ? 1 : 0;
    return n;
  }

 private:
  struct Batch {
    uint32_t events;
    std::vector<int> codes;
    std::thread::id thread;
  };
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Batch> batches_;
};

// A socket that reads whatever arrives on FD_READ.
class ReadingSocket : public CEventSocket {
 public:
  // Closes here and does not leave it to the base class: mutex and received are destroyed before
  // the base destructor runs, and OnRead uses both.
  ~ReadingSocket() override { Close(true, 0); }
  int OnRead(int) override {
    char buf[4096];
    int got = 0;
    // Recv giving true with no bytes means nothing more is waiting for now, and false means the
    // connection has ended or failed; either stops the loop. The lock is held only for the append,
    // not during the read.
    while (Recv(buf, sizeof buf, &got) && got > 0) {
      std::lock_guard<std::mutex> lock(mutex);
      received.append(buf, static_cast<size_t>(got));
    }
    return 0;
  }
  std::mutex mutex;
  std::string received;
};

// Keeps the two ways of notifying apart. Masks that are sent add up in one value, while a posted
// message replaces the one before it.
class Window : public ISocketNotifyWindow {
 public:
  void SendSocketMessage(uint32_t, uint32_t events, const int*) override { sent |= events; }
  void PostSocketMessage(uint32_t message, uint32_t events, const SocketErrorCodes& codes, bool withCodes) override {
    postedMessage = message;
    posted = events;
    postedCodes = codes;
    postedWithCodes = withCodes;
  }
  std::atomic<uint32_t> sent{0};
  uint32_t posted = 0, postedMessage = 0;
  SocketErrorCodes postedCodes{};
  bool postedWithCodes = false;
};

}  // namespace

// Texts are compared byte for byte, spelling included. A code without an entry, such as 12345,
// still formats successfully with the fallback text.
TEST(SocketErrorText, OneAndTwoLineFormsWithTheBuiltInTable) {
  struct Case {
    int code;
    bool twoLines;
    const char* text;
  } cases[] = {
      {10061, false, "Error Code: 10061  -  Connection refused"},
      {10061, true, "Error Code: 10061\r\n\r\nConnection refused"},
      {10039, false, "Error Code: 10039  -  Destination addres required"},
      {87, false, "Error Code: 87  -  One or mor parameters are invalid"},
      {86, false, "Error Code: 86  -  The specified network password is not correct."},
      {11003, false, "Error Code: 11003  -  Non-recoverable error has occured"},
      {12345, false, "Error Code: 12345  -  Unknown Winsock error"},
  };
  for (const auto& c : cases) {
    std::string text;
    ASSERT_TRUE(FormatSocketError(&text, c.code, c.twoLines));
    EXPECT_EQ(text, c.text);
  }
  EXPECT_FALSE(FormatSocketError(nullptr, 10061, false));
  std::string t;
  // The lookup returns false for a code it does not know but fills in the fallback text all the
  // same.
  EXPECT_FALSE(GetWinsockErrorText(&t, 4));
  EXPECT_EQ(t, "Unknown Winsock error");
}

TEST(UrlHost, PrefixesCutInOrderAndPathDropped) {
  struct Case {
    const char* in;
    const char* host;
  } cases[] = {
      {"HTTP://WWW.Example.com/x/y.htm", "Example.com"},
      {"www.", "www."},
      {"www.cam.org\\pics", "cam.org"},
      {"ftp://ftp.host.net/", "host.net"},
      {"http://10.0.0.1:8080/a", "10.0.0.1:8080"},
      {"plain.host", "plain.host"},
  };
  for (const auto& c : cases) {
    std::string host;
    GetUrlHost(c.in, &host);
    EXPECT_EQ(host, c.host) << c.in;
  }
  std::string host;
  EXPECT_FALSE(GetUrlHost("/only/path", &host));
}

TEST(DottedAddress, OnlyFourShortGroupsAreAnAddress) {
  struct Case {
    const char* text;
    bool dotted;
    uint32_t address;
    int port;
  } cases[] = {
      {"1.2.3.4", true, 0x04030201u, 0},
      {"127.0.0.1:8080", true, 0x0100007Fu, 8080},
      {"1.2.3.4444", false, 0, 0},
      {"1..2.3", false, 0, 0},
      {"1.2.3", false, 0, 0},
      {"a.2.3.4", false, 0, 0},
      {"1.2.3.4.5", false, 0, 0},
      {"host.example.org", false, 0, 0},
  };
  for (const auto& c : cases) {
    uint32_t addr = 0;
    int port = 0;
    EXPECT_EQ(CEventSocket::ParseDottedAddress(c.text, &addr, &port), c.dotted) << c.text;
    if (c.dotted) {
      EXPECT_EQ(addr, c.address) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}

TEST(EventSocket, RefusedConnectionReportsConnectErrorAndFailedState) {
  // Opening a listener and closing it again yields a port number that was just free, so the
  // connection is refused.
  const int port = [] {
    int fd;
    const int p = ScriptedPeer::OpenListener(&fd);
    close(fd);  // nothing listens there now
    return p;
  }();
  Recorder rec;
  CEventSocket s;
  rec.Attach(s);
  s.m_eventMask = kClientEventMask;
  // Succeeds although nobody listens: the call only starts the connection, and the refusal arrives
  // later as the code of FD_CONNECT.
  ASSERT_TRUE(s.ConnectTo("127.0.0.1", port));
  EXPECT_EQ(rec.WaitFor(FD_CONNECT, FD_CONNECT_BIT), 10061);
  EXPECT_EQ(s.State(), kSocketFailed);
  EXPECT_EQ(rec.Count(FD_WRITE), 0);
}

TEST(EventSocket, ConnectReadWriteAndPeerCloseFollowTheEventRules) {
  std::mutex m;
  std::string peerGot;
  ScriptedPeer peer([&](ScriptedPeer::Connection& c) {
    std::string line;
    if (!c.ReadLine(&line)) return;
    {
      std::lock_guard<std::mutex> lock(m);
      peerGot = line;
    }
    c.Send("hello back\r\n");
    // Puts time between the reply and the end of the stream, so that they do not reach the socket
    // together.
    usleep(100 * 1000);
    c.Close();
  });
  Recorder rec;
  ReadingSocket s;
  rec.Attach(s);
  s.m_eventMask = kClientEventMask;
  // Port 0: the port written after the dotted address is used.
  const std::string host = "127.0.0.1:" + std::to_string(peer.port());
  ASSERT_TRUE(s.ConnectTo(host.c_str(), 0));
  EXPECT_EQ(s.RemotePort(), peer.port());
  EXPECT_EQ(rec.WaitFor(FD_CONNECT, FD_CONNECT_BIT), 0);
  EXPECT_EQ(rec.WaitFor(FD_WRITE, FD_WRITE_BIT), 0);
  int sent = 0;
  ASSERT_TRUE(s.Send("ping\r\n", 0, &sent));  // length 0: up to the NUL
  EXPECT_EQ(sent, 6);
  // The reply was sent before the peer closed, so the received text is looked at only after this
  // event.
  EXPECT_EQ(rec.WaitFor(FD_CLOSE, FD_CLOSE_BIT), 0);
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    EXPECT_EQ(s.received, "hello back\r\n");
  }
  {
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(peerGot, "ping");
  }
  EXPECT_EQ(rec.Count(FD_WRITE), 1);
  EXPECT_EQ(rec.Count(FD_CLOSE), 1);
  // A close by the peer does not bring the state to kSocketNone; the socket's own Close or
  // Disconnect does that.
  EXPECT_EQ(s.State(), kSocketOpen);
  char buf[8];
  // Starts at a value other than 0 to show that Recv clears the count even when it fails.
  int got = 5;
  EXPECT_FALSE(s.Recv(buf, sizeof buf, &got));  // the peer has closed
  EXPECT_EQ(got, 0);
}

TEST(EventSocket, WriteIsReportedAgainOnlyAfterASendWouldBlock) {
  // Until this is set the peer reads nothing, so the data sent to it piles up in the system's
  // buffers until a send would block.
  std::atomic<bool> drain{false};
  ScriptedPeer peer([&](ScriptedPeer::Connection& c) {
    const uint64_t end = platform::TickCount() + 60000;
    while (!drain && platform::TickCount() < end) usleep(1000);
    std::string all;
    c.ReadToEnd(&all, 60000);
  });
  Recorder rec;
  CEventSocket s;
  rec.Attach(s);
  s.m_eventMask = kClientEventMask;
  ASSERT_TRUE(s.ConnectTo("127.0.0.1", peer.port()));
  ASSERT_EQ(rec.WaitFor(FD_WRITE, FD_WRITE_BIT), 0);
  // Nothing blocked yet: no second FD_WRITE.
  usleep(50 * 1000);
  EXPECT_EQ(rec.Count(FD_WRITE), 1);
  std::string block(65536, 'x');
  int sent = 0;
  // The limit of 10000 blocks of 65536 bytes, about 655 MB, only keeps the loop from running for
  // ever; reaching it means that no send ever blocked.
  int rounds = 0;
  while (s.Send(block.data(), static_cast<int>(block.size()), &sent) && rounds < 10000) ++rounds;
  ASSERT_LT(rounds, 10000);
  // The peer starts to read, room comes free in the buffers, and the second FD_WRITE may now be
  // reported.
  drain = true;
  const uint64_t end = platform::TickCount() + 60000;
  while (rec.Count(FD_WRITE) < 2 && platform::TickCount() < end) usleep(2000);
  EXPECT_EQ(rec.Count(FD_WRITE), 2);
  s.Close(true, 0);
}

TEST(EventSocket, RecvWithNothingWaitingAndArgumentChecks) {
  ScriptedPeer peer([](ScriptedPeer::Connection& c) {
    std::string line;
    c.ReadLine(&line);  // silent until the test ends
  });
  Recorder rec;
  CEventSocket s;
  rec.Attach(s);
  s.m_eventMask = kClientEventMask;
  // The socket has no descriptor yet, and both calls must refuse without one.
  EXPECT_FALSE(s.Listen(0));
  EXPECT_FALSE(s.Accept(nullptr));
  ASSERT_TRUE(s.ConnectTo("127.0.0.1", peer.port()));
  ASSERT_EQ(rec.WaitFor(FD_CONNECT, FD_CONNECT_BIT), 0);
  char buf[16];
  // With the peer silent but connected, Recv returns true and sets this to 0; once a peer has
  // closed it returns false, as the test of the peer's close shows.
  int got = 7;
  EXPECT_TRUE(s.Recv(buf, sizeof buf, &got));
  EXPECT_EQ(got, 0);
  unsigned long pending = 9;
  // IoControl gives 1 on success and -1 once the socket is closed, as the last check below
  // expects.
  EXPECT_EQ(s.IoControl(CEventSocket::kFionread, &pending), 1);
  EXPECT_EQ(pending, 0u);
  // A forced close with no wait returns at once even with the thread running.
  const uint64_t start = platform::TickCount();
  EXPECT_TRUE(s.Close(true, 0));
  EXPECT_LT(platform::TickCount() - start, 1000u);
  EXPECT_EQ(s.State(), kSocketNone);
  EXPECT_EQ(s.IoControl(CEventSocket::kFionread, &pending), -1);
}

TEST(EventSocket, ListenerAcceptsAndGracefulClosePostsCodesByValue) {
  Recorder listenRec;
  CEventSocket listener;
  listenRec.Attach(listener);
  listener.m_eventMask = FD_ACCEPT;
  ASSERT_TRUE(listener.Create());
  uint32_t loopback = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port, which getsockname reads back below for the client
  // to use.
  ASSERT_TRUE(listener.Bind(0, loopback));
  ASSERT_TRUE(listener.Listen(4));
  EXPECT_EQ(listener.State(), kSocketListening);
  uint32_t addr = 0;
  std::string text;
  ASSERT_TRUE(listener.GetLocalAddress(&addr, &text));
  EXPECT_EQ(text, "127.0.0.1");  // loopback stays loopback
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  getsockname(listener.Handle(), reinterpret_cast<sockaddr*>(&sa), &len);
  const int port = ntohs(sa.sin_port);

  Recorder clientRec;
  Window window;
  CEventSocket client;
  clientRec.Attach(client);
  client.m_eventMask = kClientEventMask;
  client.m_notifyWindow = &window;
  client.m_notifyMessage = 1234;
  ASSERT_TRUE(client.ConnectTo("127.0.0.1", port));
  // Accept is called only after this event, when a connection is known to be waiting.
  ASSERT_EQ(listenRec.WaitFor(FD_ACCEPT, FD_ACCEPT_BIT), 0);
  ReadingSocket accepted;
  ASSERT_TRUE(listener.Accept(&accepted));
  EXPECT_EQ(accepted.State(), kSocketConnected);
  int peerPort = 0;
  EXPECT_TRUE(accepted.GetPeerAddress(&addr, &peerPort));
  EXPECT_EQ(addr, loopback);
  // The system chose the client's port, so its exact number cannot be foreseen.
  EXPECT_GT(peerPort, 0);
  ASSERT_EQ(clientRec.WaitFor(FD_CONNECT, FD_CONNECT_BIT), 0);
  int sent = 0;
  ASSERT_TRUE(client.Send("bye", 3, &sent));
  ASSERT_TRUE(client.Disconnect());  // graceful: FIN after the data
  // Read without waiting: the close notice must have been posted by the time Disconnect returns.
  // The connect notice checked below went the other way, through SendSocketMessage.
  EXPECT_EQ(window.posted, static_cast<uint32_t>(FD_CLOSE));
  EXPECT_EQ(window.postedMessage, 1234u);
  EXPECT_TRUE(window.postedWithCodes);
  EXPECT_EQ(window.postedCodes[FD_CLOSE_BIT], 0);
  EXPECT_NE(window.sent.load() & FD_CONNECT, 0u);
  EXPECT_EQ(client.State(), kSocketNone);
  // The accepted side sees the data, then the end.
  char buf[16];
  std::string got;
  const uint64_t end = platform::TickCount() + 3000;
  // Polls by hand: no bytes with true means that nothing has come yet, so it sleeps 2 ms and tries
  // again. Recv returns false at the end of the stream, which leaves the loop before the 3 seconds
  // are up.
  while (platform::TickCount() < end) {
    int n = 0;
    if (!accepted.Recv(buf, sizeof buf, &n)) break;
    got.append(buf, static_cast<size_t>(n));
    if (n == 0) usleep(2000);
  }
  EXPECT_EQ(got, "bye");
}

// A companion is served by its host's event thread: it starts no thread of its own, its
// notices arrive on the host's thread, and closing it from another thread while the host
// polls it still closes its descriptor (the host does, once its poll has returned).
TEST(EventSocket, ACompanionIsServedByItsHostsThread) {
  std::mutex m;
  std::vector<std::string> got;
  ScriptedPeer peer([&](ScriptedPeer::Connection& c) {
    std::string all;
    // Returns at the end of the stream, so a text enters the list only after its sender's
    // connection has ended.
    c.ReadToEnd(&all, 5000);
    std::lock_guard<std::mutex> lock(m);
    got.push_back(all);
  });
  auto received = [&](const std::string& text) {
    return WaitUntil([&] {
      std::lock_guard<std::mutex> lock(m);
      return std::find(got.begin(), got.end(), text) != got.end();
    });
  };
  Recorder hostRec, companionRec;
  CEventSocket host, companion, other;
  // The pairing must be made before the host's thread starts, and only once for a companion.
  ASSERT_TRUE(host.ServeAlso(&companion));
  EXPECT_FALSE(host.ServeAlso(&companion));
  EXPECT_FALSE(companion.ServeAlso(&other));  // a companion serves nobody
  hostRec.Attach(host);
  companionRec.Attach(companion);
  host.m_eventMask = kClientEventMask;
  companion.m_eventMask = kClientEventMask;
  ASSERT_TRUE(host.ConnectTo("127.0.0.1", peer.port()));
  ASSERT_EQ(hostRec.WaitFor(FD_CONNECT, FD_CONNECT_BIT), 0);
  EXPECT_FALSE(host.ServeAlso(&other));  // not once its thread runs

  // Two rounds show that a closed companion can connect again under the same host without a new
  // pairing.
  for (const std::string text : {"first", "second"}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(companion.ConnectTo("127.0.0.1", peer.port()));
    EXPECT_FALSE(companion.IsRunning());
    ASSERT_EQ(companionRec.WaitFor(FD_WRITE, FD_WRITE_BIT), 0);
    int sent = 0;
    ASSERT_TRUE(companion.Send(text.data(), static_cast<int>(text.size()), &sent));
    // Noted before Close, because Handle gives -1 straight afterwards while the host's thread may
    // close the descriptor a little later. The fcntl call below fails once that has happened.
    const int fd = companion.Handle();
    ASSERT_TRUE(companion.Close(true, 0));
    EXPECT_EQ(companion.Handle(), -1);
    // Even a forced close with no wait must not lose the bytes already sent.
    EXPECT_TRUE(received(text));
    EXPECT_TRUE(WaitUntil([&] { return fcntl(fd, F_GETFD) == -1; }));
  }
  // Equal sets with a single member mean that one thread served both sockets; the last check shows
  // that it is not the test's own.
  EXPECT_EQ(companionRec.Threads(), hostRec.Threads());
  ASSERT_EQ(hostRec.Threads().size(), 1u);
  EXPECT_NE(*hostRec.Threads().begin(), std::this_thread::get_id());
  host.Close(true, 0);
}
