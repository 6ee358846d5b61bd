#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/event_log.h"
#include "foundation/protected_password.h"
#include "support/connect_from.h"
#include "support/popup_counter.h"
#include "support/wait_until.h"
#include "web_test_util.h"
#include "webserver/guess_throttle.h"

namespace {

constexpr uint32_t kFirst = 0x0100007F;   // 127.0.0.1 in network order
constexpr uint32_t kSecond = 0x0200007F;  // 127.0.0.2

size_t LogLinesWith(const std::string& a, const std::string& b = "") {
  size_t n = 0;
  for (const auto& e : GetMsgList().Entries()) {
    n += e.message.find(a) != std::string::npos && e.message.find(b) != std::string::npos;
  }
  return n;
}

TEST(GuessThrottle, DelaysGrowPerAddressAndTheRightPasswordClearsThem) {
  const uint64_t expected[] = {0, 0, 0, 1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000};
  for (uint32_t f = 0; f < std::size(expected); ++f) EXPECT_EQ(CGuessThrottle::DelayAfter(f), expected[f]) << f;
  EXPECT_EQ(CGuessThrottle::DelayAfter(1000), 60000u);

  uint64_t now = 5000;
  CGuessThrottle throttle([&] { return now; });
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(throttle.TryWaitMs(kFirst, CGuessThrottle::kAdministration), 0u);
    throttle.Failed(kFirst, CGuessThrottle::kAdministration);
  }
  EXPECT_EQ(throttle.TryWaitMs(kFirst, CGuessThrottle::kAdministration), 1000u);
  EXPECT_EQ(throttle.TryWaitMs(kSecond, CGuessThrottle::kAdministration), 0u) << "another address is not delayed";
  now += 1000;
  EXPECT_EQ(throttle.TryWaitMs(kFirst, CGuessThrottle::kAdministration), 0u);
  // The try being checked holds the turn: a parallel try waits for its outcome.
  EXPECT_EQ(throttle.TryWaitMs(kFirst, CGuessThrottle::kAdministration), 1000u);
  throttle.Failed(kFirst, CGuessThrottle::kAdministration);
  EXPECT_EQ(throttle.TryWaitMs(kFirst, CGuessThrottle::kAdministration), 2000u);
  now += 2000;
  EXPECT_EQ(throttle.TryWaitMs(kFirst, CGuessThrottle::kAdministration), 0u);
  throttle.Succeeded(kFirst, CGuessThrottle::kAdministration);
  EXPECT_EQ(throttle.TryWaitMs(kFirst, CGuessThrottle::kAdministration), 0u);
  EXPECT_EQ(throttle.TryWaitMs(kFirst, CGuessThrottle::kAdministration), 0u)
      << "the right password starts the address afresh";
}

TEST(GuessThrottle, EveryWrongPasswordIsCountedInTheLogWithItsAddress) {
  GetMsgList().RemoveAll();
  uint64_t now = 0;
  CGuessThrottle throttle([&] { return now; });
  // A guesser that is never held (the caller checks regardless): the log still counts each.
  for (int i = 0; i < 3000; ++i) {
    throttle.Failed(kSecond, CGuessThrottle::kGuest);
    now += 10;
  }
  EXPECT_EQ(LogLinesWith("A wrong guest password was given from 127.0.0.2"), 1u);
  // The first line at once, then one count a minute: 3000 tries over 30 s, so nothing yet.
  EXPECT_EQ(LogLinesWith("127.0.0.2 gave"), 0u);
  now += CGuessThrottle::kReportMs;
  throttle.TryWaitMs(kFirst, CGuessThrottle::kGuest);  // any later use reports what the period counted
  EXPECT_EQ(LogLinesWith("127.0.0.2 gave 2999 wrong passwords (guest login)", "60 s apart"), 1u);
  throttle.Refused(kSecond, CGuessThrottle::kAdministration);
  throttle.Failed(kSecond, CGuessThrottle::kGuest);
  throttle.ReportAll();
  EXPECT_EQ(LogLinesWith("127.0.0.2 gave 2 wrong passwords (administration page and guest login)"), 1u);
}

// 127.x.y.z for x.y.z the number's bytes, in network order.
uint32_t Loopback(uint32_t n) { return 0x7F | (n << 8); }

// Many addresses at one reading of the clock: which one was seen longest ago is told by
// the order of use alone.
TEST(GuessThrottle, AFullTableForgetsTheAddressSeenLongestAgoAndKeepsRecentGuessersThrottled) {
  uint64_t now = 1000;
  CGuessThrottle throttle([&] { return now; });
  const uint32_t guesser = Loopback(1), once = Loopback(2);
  for (int i = 0; i < 4; ++i) throttle.Failed(guesser, CGuessThrottle::kGuest);
  ASSERT_GT(throttle.TryWaitMs(guesser, CGuessThrottle::kGuest), 0u);
  throttle.Failed(once, CGuessThrottle::kGuest);

  const uint32_t flood = CGuessThrottle::kMaxAddresses + 2000;
  for (uint32_t i = 0; i < flood; ++i) {
    throttle.Failed(Loopback(1000 + i), CGuessThrottle::kAdministration);
    if (i % 1000 == 0) {
      EXPECT_GT(throttle.TryWaitMs(guesser, CGuessThrottle::kGuest), 0u) << i;  // still trying, so recent
    }
    ASSERT_LE(throttle.Addresses(), CGuessThrottle::kMaxAddresses) << i;
  }
  EXPECT_EQ(throttle.Addresses(), CGuessThrottle::kMaxAddresses);
  EXPECT_GT(throttle.TryWaitMs(guesser, CGuessThrottle::kGuest), 0u) << "a guesser that keeps trying stays throttled";
  // The address that failed once went first: two more failures are free again.
  throttle.Failed(once, CGuessThrottle::kGuest);
  throttle.Failed(once, CGuessThrottle::kGuest);
  EXPECT_EQ(throttle.TryWaitMs(once, CGuessThrottle::kGuest), 0u);
  // The newest of the flood is remembered, the oldest is not.
  const uint32_t newest = Loopback(1000 + flood - 1), oldest = Loopback(1000);
  for (int i = 0; i < 2; ++i) {
    throttle.Failed(newest, CGuessThrottle::kAdministration);
    throttle.Failed(oldest, CGuessThrottle::kAdministration);
  }
  EXPECT_GT(throttle.TryWaitMs(newest, CGuessThrottle::kAdministration), 0u);
  EXPECT_EQ(throttle.TryWaitMs(oldest, CGuessThrottle::kAdministration), 0u);
}

// 5,000 addresses guess, and then all of them again: the log keeps what it held before,
// names a few addresses and counts the rest in one line a period, and no visitor raises
// the window.
TEST(GuessThrottle, AFloodOfAddressesIsSummedUpAndNeitherEmptiesTheLogNorRaisesItsWindow) {
  GetMsgList().RemoveAll();
  PopupCounter view;
  LogMessage("Init()", "Application Started");
  LogMessage("Test", "a warning from before the flood", nullptr, kLogWarning);
  const int popupsBefore = view.popups.load();
  uint64_t now = 1000;
  CGuessThrottle throttle([&] { return now; });
  constexpr uint32_t kFlood = 5000;
  for (uint32_t i = 0; i < kFlood; ++i) {
    throttle.Failed(Loopback(1000 + i), i % 2 ? CGuessThrottle::kAdministration : CGuessThrottle::kGuest);
    ++now;
  }
  now += CGuessThrottle::kReportMs;
  throttle.TryWaitMs(kFirst, CGuessThrottle::kAdministration);  // any later use writes the period's line
  const auto has = [](const std::string& text) {
    for (const auto& e : GetMsgList().Entries()) {
      if (e.message.find(text) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("Application Started"));
  EXPECT_TRUE(has("a warning from before the flood"));
  EXPECT_EQ(LogLinesWith("password was given from"), CGuessThrottle::kAddressLines);
  EXPECT_EQ(LogLinesWith("4990 more wrong passwords from 4990 addresses (administration page and guest login) in the "
                         "last 65 s"),
            1u);
  EXPECT_EQ(GetMsgList().Count(), 2 + CGuessThrottle::kAddressLines + 1);

  // The flood goes on: its next line comes after twice the period, still one line.
  for (uint32_t i = 0; i < kFlood; ++i) throttle.Failed(Loopback(1000 + i), CGuessThrottle::kGuest);
  now += 2 * CGuessThrottle::kReportMs;
  throttle.TryWaitMs(kFirst, CGuessThrottle::kAdministration);
  EXPECT_EQ(LogLinesWith("5000 more wrong passwords from 5000 addresses (guest login) in the last 120 s"), 1u);
  throttle.ReportAll();
  EXPECT_EQ(GetMsgList().Count(), 2 + CGuessThrottle::kAddressLines + 2);
  EXPECT_EQ(view.popups.load(), popupsBefore) << "a visitor's wrong password raised the event log window";
}

std::string PostRequest(const std::string& target, const std::string& body) {
  return "POST " + target + " HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string PostFrom(int port, uint32_t source, const std::string& target, const std::string& body) {
  const int fd = ConnectFrom(port, source);
  if (fd < 0) return "<connect failed>";
  const std::string request = PostRequest(target, body);
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply = ReadAll(fd);
  close(fd);
  return reply;
}

bool HasData(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

// Starts the server with both passwords ("admin pw", "guest pw") and a home page, its tries
// counted by `throttle`.
bool StartWithPasswords(WebServerFixture& f, CGuessThrottle& throttle) {
  f.server->Context().guesses = &throttle;
  f.host.dwords["WebServerRemote"] = 1;
  f.host.dwords["WebServerHttp"] = 1;
  f.host.strings["WebServerRemotePassword"] = "admin pw";
  f.host.strings["WebServerHttpPassword"] = "guest pw";
  f.docs.Write("index.htm", "<p>home</p>");
  return f.Start();
}

// Sends `request` from the first address and returns its connection once the server has taken
// the request in; -1 if it could not connect or the server never took it in.
int SendTakenIn(WebServerFixture& f, const std::string& request) {
  auto admitted = [&] {
    std::lock_guard<std::mutex> l(f.host.mutex);
    return f.host.admitted.size();
  };
  const size_t before = admitted();
  const int fd = ConnectFrom(f.port, kFirst);
  if (fd < 0) return -1;
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  if (!WaitUntil([&] { return admitted() > before; })) {
    close(fd);
    return -1;
  }
  return fd;
}

// Through the server, with the throttle's clock in the test's hand: a guesser's tries
// wait for their turn while every other client is answered at once.
TEST(GuessThrottle, AGuessersTriesWaitTheirTurnWhileOtherClientsAreServed) {
  const struct {
    const char* name;
    const char* target;
    const char* wrong;
    const char* right;
    const char* wrongSays;  // in the answer to a wrong try
    const char* rightSays;
    CGuessThrottle::Kind kind;
  } cases[] = {
      {"administration password", "/admin", "password=guess", "password=admin+pw", "Incorrect Password", "Users online",
       CGuessThrottle::kAdministration},
      {"restart", "/admin", "restart=guess", "restart=admin+pw", "Users online", "Users online",
       CGuessThrottle::kAdministration},
      {"reboot", "/admin", "reboot=guess", "password=admin+pw", "Users online", "Users online",
       CGuessThrottle::kAdministration},
      {"guest password", "/login.act", "password=guess", "password=guest+pw", "login.act", "<p>home</p>",
       CGuessThrottle::kGuest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GetMsgList().RemoveAll();
    LogMessage("Test", c.name);  // no line of the case before may fold this case's lines away
    std::atomic<uint64_t> now{1000};
    // The server's thread reads the clock twice for a try it holds: for the try's turn and
    // for the time it was first held. Once both are read, the hold stands as the clock was.
    std::atomic<int> serverReads{0};
    const std::thread::id testThread = std::this_thread::get_id();
    CGuessThrottle throttle([&] {
      if (std::this_thread::get_id() != testThread) ++serverReads;
      return now.load();
    });
    WebServerFixture f;
    ASSERT_TRUE(StartWithPasswords(f, throttle));
    const auto sendHeld = [&](const std::string& request) {
      const int readsBefore = serverReads.load();
      const int fd = SendTakenIn(f, request);
      if (fd >= 0 && !WaitUntil([&] { return serverReads.load() >= readsBefore + 2; })) {
        close(fd);
        return -1;
      }
      return fd;
    };

    for (int i = 0; i < 3; ++i) {
      EXPECT_NE(PostFrom(f.port, kFirst, c.target, c.wrong).find(c.wrongSays), std::string::npos) << i;
    }
    EXPECT_EQ(f.host.restarts + f.host.reboots, 0);
    EXPECT_EQ(LogLinesWith("password was given from 127.0.0.1"), 1u);

    // The fourth try is held: it was taken in, and no answer comes while its turn has not.
    const std::string request = PostRequest(c.target, c.wrong);
    const int held = sendHeld(request);
    ASSERT_GE(held, 0) << "the fourth try was not held";
    // Meanwhile the right password from another address, and the guesser's own pages, are answered.
    EXPECT_NE(PostFrom(f.port, kSecond, c.target, c.right).find(c.rightSays), std::string::npos);
    EXPECT_NE(f.Get("/index.htm").find("HTTP/1.0 200 OK"), std::string::npos);
    EXPECT_FALSE(HasData(held));
    now += 999;
    f.server->Pool().RetryHeld();
    EXPECT_NE(PostFrom(f.port, kSecond, "/index.htm", "").find("HTTP/1.0 200 OK"), std::string::npos);
    EXPECT_FALSE(HasData(held)) << "one millisecond early";
    now += 1;
    f.server->Pool().RetryHeld();
    const std::string late = ReadAll(held);
    close(held);
    EXPECT_NE(late.find(c.wrongSays), std::string::npos) << late;
    // Another failure: the next turn is twice as far off.
    EXPECT_EQ(throttle.TryWaitMs(kFirst, c.kind), 2000u);
    // No try is held longer than a minute in all: one whose turn keeps moving away (here
    // by failures checked meanwhile) is refused unchecked.
    const int parked = sendHeld(request);
    ASSERT_GE(parked, 0) << "the parked try was not held";
    now += CGuessThrottle::kMaxDelayMs / 2;
    for (int i = 0; i < 10; ++i) throttle.Failed(kFirst, c.kind);
    f.server->Pool().RetryHeld();
    const std::string refused = ReadAll(parked);
    close(parked);
    EXPECT_NE(refused.find("Too many wrong passwords"), std::string::npos) << refused;
    f.server->Stop();
    EXPECT_EQ(LogLinesWith("127.0.0.1 gave 14 wrong passwords", "60 s apart"), 1u);
    EXPECT_EQ(f.host.restarts + f.host.reboots, std::string(c.right).rfind("restart", 0) == 0 ? 1 : 0);
  }
}

// Guest and administration passwords are counted apart: the right one of either kind
// clears its own count, never the other's, so a guest cannot buy fresh administration
// guesses (nor the other way round).
TEST(GuessThrottle, TheRightPasswordOfOneKindLeavesTheOtherKindsCount) {
  const struct {
    const char* name;
    const char* wrongTarget;
    const char* wrong;
    const char* wrongSays;
    const char* rightTarget;
    const char* right;
    const char* rightSays;
  } cases[] = {
      {"a guest login after wrong administration passwords", "/admin", "password=guess", "Incorrect Password",
       "/login.act", "password=guest+pw", "<p>home</p>"},
      {"the administration password after wrong guest passwords", "/login.act", "password=guess", "login.act",
       "/admin", "password=admin+pw", "Users online"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<uint64_t> now{1000};
    CGuessThrottle throttle([&] { return now.load(); });
    WebServerFixture f;
    ASSERT_TRUE(StartWithPasswords(f, throttle));
    for (int i = 0; i < 3; ++i) {
      EXPECT_NE(PostFrom(f.port, kFirst, c.wrongTarget, c.wrong).find(c.wrongSays), std::string::npos) << i;
    }
    EXPECT_NE(PostFrom(f.port, kFirst, c.rightTarget, c.right).find(c.rightSays), std::string::npos);
    // The next wrong try of the first kind still waits for its turn.
    const int held = SendTakenIn(f, PostRequest(c.wrongTarget, c.wrong));
    ASSERT_GE(held, 0) << "the wrong try was not taken in";
    EXPECT_NE(PostFrom(f.port, kSecond, "/index.htm", "").find("HTTP/1.0 200 OK"), std::string::npos);
    EXPECT_FALSE(HasData(held)) << "the right password of the other kind cleared the count";
    now += CGuessThrottle::kFirstDelayMs;
    f.server->Pool().RetryHeld();
    const std::string late = ReadAll(held);
    close(held);
    EXPECT_NE(late.find(c.wrongSays), std::string::npos) << late;
    f.server->Stop();
  }
}

}  // namespace
