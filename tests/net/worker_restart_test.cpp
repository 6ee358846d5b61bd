// The network workers stopped and started again work as the first time, and no other
// thread is taken for theirs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "net/email_sender.h"
#include "net/event_socket.h"
#include "net/net_test_util.h"
#include "net/scripted_peer.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"

namespace {

// Asks from a new thread, which cannot be the worker. The join ends that thread before taken is
// read. A system may give a new thread the id of one that has ended, so an id kept after a stop
// could match here.
bool TakenForTheWorker(const CWorkerThread& t) {
  bool taken = true;
  std::thread([&] { taken = t.IsWorkerThread(); }).join();
  return taken;
}

class EchoSocket : public CEventSocket {
 public:
  // Closing here, not in the base class, matters: once this destructor is done, the mutex and the
  // string that OnRead uses are destroyed.
  ~EchoSocket() override { Close(true, 0); }
  int OnConnect(int error) override {
    if (error == 0) ++connects;
    return 0;
  }
  int OnRead(int) override {
    char buf[256];
    int got = 0;
    // One read event may stand for more than 256 bytes, so it reads until nothing is left. The
    // lock covers the append alone, not the receiving.
    while (Recv(buf, sizeof buf, &got) && got > 0) {
      std::lock_guard<std::mutex> lock(mutex);
      received.append(buf, static_cast<size_t>(got));
    }
    return 0;
  }
  std::string Received() {
    std::lock_guard<std::mutex> lock(mutex);
    return received;
  }
  std::atomic<int> connects{0};
  std::mutex mutex;
  std::string received;
};

}  // namespace

TEST(WorkerRestart, AnEventSocketClosedAndConnectedAgainServesItsEventsAgain) {
  ScriptedPeer peer([](ScriptedPeer::Connection& c) {
    std::string line;
    if (c.ReadLine(&line)) c.Send(line + " back\r\n");
    std::string rest;
    // Keeps the connection open until the client closes it, for at most 3 seconds, so that the
    // client's Close is what ends each round.
    c.ReadToEnd(&rest, 3000);
  });
  EchoSocket s;
  const std::string host = "127.0.0.1:" + std::to_string(peer.port());
  std::string expected;
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE(round);
    s.m_eventMask = kClientEventMask;
    ASSERT_TRUE(s.ConnectTo(host.c_str(), 0));
    ASSERT_TRUE(WaitUntil([&] { return s.connects.load() == round; }));
    const std::string line = "ping" + std::to_string(round);
    int sent = 0;
    ASSERT_TRUE(s.Send((line + "\r\n").c_str(), 0, &sent));
    // Received text is not cleared between rounds, so the expected text grows too: after round 2
    // it is "ping1 back" and "ping2 back". A lost or repeated reply breaks the match.
    expected += line + " back\r\n";
    EXPECT_TRUE(WaitUntil([&] { return s.Received() == expected; })) << s.Received();
    EXPECT_TRUE(s.IsRunning());
    EXPECT_FALSE(TakenForTheWorker(s));
    EXPECT_TRUE(s.Close(true, 0));
    EXPECT_FALSE(s.IsRunning());
    EXPECT_FALSE(TakenForTheWorker(s));
  }
}

TEST(WorkerRestart, AnEmailSenderStoppedAndUsedAgainSendsAgain) {
  GetMsgList().RemoveAll();
  TempDir mail;
  PeerProcess smtp;
  ASSERT_TRUE(smtp.StartWithPortLine({kPython, PeerScript("smtp_server.py"), mail.path(), "cam", "pa55"}));
  CEmailSender sender;
  sender.Client().m_port = smtp.port();
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    // No start call stands between Stop and this Send, so from round 2 on Send itself has to bring
    // the stopped worker back.
    ASSERT_TRUE(sender.Send(nullptr, nullptr, "me@example.test", "cam@example.test", "s", nullptr, "127.0.0.1", "", "",
                            "t", false, true, 4));
    ASSERT_TRUE(WaitUntil([&] { return !sender.Busy(); }));
    EXPECT_TRUE(sender.Client().LastSucceeded()) << LogDump();
    EXPECT_FALSE(TakenForTheWorker(sender));
    EXPECT_FALSE(TakenForTheWorker(sender.Client()));
    EXPECT_TRUE(sender.Stop());
    EXPECT_FALSE(sender.IsRunning());
  }
  char name[16];
  snprintf(name, sizeof name, "%04d.eml", 3);
  // Finding 0003.eml shows that the last round's mail arrived as well.
  EXPECT_TRUE(WaitUntil([&] { return access(mail.File(name).c_str(), F_OK) == 0; }));
}
