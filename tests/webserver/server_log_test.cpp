#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <ctime>
#include <atomic>
#include <thread>

#include "support/temp_dir.h"
#include "webserver/http_connection.h"
#include "webserver/http_time.h"
#include "webserver/server_log.h"

namespace {

class ScopedTz {
 public:
  explicit ScopedTz(const char* tz) {
    if (const char* old = getenv("TZ")) old_ = old, had_ = true;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTz() {
    if (had_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::string old_;
  bool had_ = false;
};

TEST(CServerLog, PrintfCutsAndSaveRawLeavesOutServerEvents) {
  TempDir dir;
  CServerLog log;
  EXPECT_FALSE(log.Printf(0, nullptr));
  const char* empty = "";
  EXPECT_FALSE(log.Printf(0, empty, 0));
  EXPECT_FALSE(log.AddEntry(0, nullptr));
  log.AddEntry(kLogServerEvent, "Server Started");
  log.Printf(kLogAccess, "line %d", 1);
  log.Printf(kLogAccessFailed, "line %d", 2);
  log.Printf(kLogAccess, "%s", std::string(5000, 'x').c_str());
  log.AddEntry(kLogServerEvent, "Server Shutdown normally");
  EXPECT_EQ(log.Count(), 5u);
  EXPECT_EQ(log.ItemAt(3)->text.size(), 4095u);
  EXPECT_EQ(log.ItemAt(2)->type, kLogAccessFailed);
  ASSERT_EQ(log.SaveRaw(dir.File("Weblog.txt")), 1u);
  EXPECT_EQ(TempDir::Read(dir.File("Weblog.txt")), "line 1\r\nline 2\r\n" + std::string(4095, 'x') + "\r\n");
  EXPECT_EQ(log.SaveRaw(dir.File("missing/Weblog.txt")), 0u);
  log.Clear();
  EXPECT_EQ(log.Count(), 0u);
}

TEST(CServerLog, ConcurrentLinesAreAllKept) {
  CServerLog log;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&log, &failures, t] {
      for (int i = 0; i < 2000; ++i) {
        // A lost line means the lock was not had within its wait: stop, so a lock that
        // was never given back fails the test within one wait instead of thousands.
        if (!log.Printf(kLogAccess, "%d %d", t, i)) {
          ++failures;
          break;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(log.Count(), 8000u);
}

TEST(HttpTime, FormsWithEnglishNames) {
  ScopedTz tz("UTC");
  const time_t t = 1734331800;  // Monday 16 December 2024 06:50:00 UTC
  EXPECT_EQ(HttpDate(t), "Monday, 16-Dec-24 06:50:00 GMT");
  EXPECT_EQ(ProgramDateUtc(t), "Mon Dec 16 06:50:00 2024");
  EXPECT_EQ(ProgramDateUtc(t - 10 * 86400), "Fri Dec 6 06:50:00 2024");
  EXPECT_EQ(ChatTimeName(t + 7 * 3600), "12.16.24.13.50.00");
}

TEST(HttpTime, LogZoneFollowsSummerTime) {
  const time_t winter = 1734331800;  // December
  const time_t summer = 1719820800;  // 1 July 2024 08:00 UTC
  {
    ScopedTz tz("America/New_York");
    EXPECT_EQ(LogTime(winter), "16/Dec/2024:01:50:00 -0500");
    EXPECT_EQ(LogTime(summer), "01/Jul/2024:04:00:00 -0400");
  }
  {
    ScopedTz tz("Asia/Kolkata");
    EXPECT_EQ(LogTime(winter), "16/Dec/2024:12:20:00 +0530");
  }
}

TEST(AccessLine, CombinedFormatEscapedAndWithoutRefererQuery) {
  ScopedTz tz("UTC");
  HTTPREQUEST r;
  r.clientAddress = htonl(0x7F000001);
  r.path = "/a\"b\r\nc.htm";
  r.bytesSent = 1234;
  r.headers.Set("Referer", "http://h/admin?password=secret");
  r.headers.Set("User-Agent", "x\"y\\z");
  EXPECT_EQ(FormatAccessLine(404, r, 1734331800),
            "127.0.0.1 - - [16/Dec/2024:06:50:00 +0000] \"/a\\x22b\\x0D\\x0Ac.htm\" 404 1234 \"http://h/admin\" "
            "\"x\\x22y\\x5Cz\"");
  HTTPREQUEST empty;
  EXPECT_EQ(FormatAccessLine(200, empty, 1734331800), "0.0.0.0 - - [16/Dec/2024:06:50:00 +0000] \"\" 200 0 \"\" \"\"");
}

}  // namespace
