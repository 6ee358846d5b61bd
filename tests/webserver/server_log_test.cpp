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
  EXPECT_EQ(HttpDate(t + 1), "Monday, 16-Dec-24 06:50:01 GMT");  // the next second, not the last one's text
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
  // The same moment once more right after the zone changed: written in the new zone.
  ScopedTz york("America/New_York");
  EXPECT_EQ(LogTime(winter), "16/Dec/2024:01:50:00 -0500");
  ScopedTz kolkata("Asia/Kolkata");
  EXPECT_EQ(LogTime(winter), "16/Dec/2024:12:20:00 +0530");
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

// Splits a combined-format line into its quoted fields and the status and size
// between them; false when the line does not have that form.
bool SplitCombined(const std::string& line, std::string& path, std::string& middle, std::string& ref,
                   std::string& agent) {
  const size_t p0 = line.find("] \"");
  if (p0 == std::string::npos) return false;
  const size_t p1 = line.find('"', p0 + 3);
  if (p1 == std::string::npos) return false;
  const size_t r0 = line.find('"', p1 + 1);
  if (r0 == std::string::npos) return false;
  const size_t r1 = line.find('"', r0 + 1);
  if (r1 == std::string::npos || line.compare(r1, 3, "\" \"") != 0) return false;
  if (line.size() < r1 + 4 || line.back() != '"') return false;
  path = line.substr(p0 + 3, p1 - p0 - 3);
  middle = line.substr(p1 + 1, r0 - p1 - 1);
  ref = line.substr(r0 + 1, r1 - r0 - 1);
  agent = line.substr(r1 + 3, line.size() - r1 - 4);
  return agent.find('"') == std::string::npos;
}

// Whether a cut escaped text ends inside an escape.
bool EndsInsideEscape(const std::string& text) {
  const size_t b = text.rfind('\\');
  return b != std::string::npos && text.size() - b < 4;
}

TEST(AccessLine, LongFieldsAreShortenedSoTheLineKeepsItsForm) {
  ScopedTz tz("UTC");
  const std::string controls(4095, '\x01');  // each byte escaped to four
  struct Case {
    const char* name;
    std::string path, referer, agent;
    bool tailWhole;  // the referrer and the agent are kept as they are
  } cases[] = {
      {"long path", "/" + std::string(4094, 'a'), "http://r/", "Mozilla/5.0", true},
      {"escaped path", controls, "", "curl/8", true},
      {"long path and tail", "/" + std::string(4094, 'a'), "http://r/" + std::string(1014, 'r'),
       std::string(1023, 'u'), true},
      {"everything escaped", controls, controls, controls, false},
      {"escaped agent", "/x", "", controls, false},
  };
  for (const Case& c : cases) {
    HTTPREQUEST r;
    r.clientAddress = htonl(0xC0A80102);
    r.path = c.path;
    r.bytesSent = 123456;
    if (!c.referer.empty()) r.headers.Set("Referer", c.referer);
    r.headers.Set("User-Agent", c.agent);
    const std::string line = FormatAccessLine(200, r, 1734331800);
    EXPECT_LE(line.size(), CServerLog::kMaxLine) << c.name;
    std::string path, middle, ref, agent;
    ASSERT_TRUE(SplitCombined(line, path, middle, ref, agent)) << c.name << ": " << line.substr(line.size() - 80);
    EXPECT_EQ(line.rfind("192.168.1.2 - - [16/Dec/2024:06:50:00 +0000] \"", 0), 0u) << c.name;
    EXPECT_EQ(middle, " 200 123456 ") << c.name;
    EXPECT_FALSE(EndsInsideEscape(path) || EndsInsideEscape(ref) || EndsInsideEscape(agent)) << c.name;
    if (c.path.size() > 256) {
      EXPECT_GE(path.size(), 256u) << c.name;  // the request keeps a fair share
    }
    if (c.tailWhole) {
      EXPECT_EQ(ref, c.referer) << c.name;
      EXPECT_EQ(agent, c.agent.substr(0, 1023)) << c.name;
      // Nothing is cut that had room: the line fills its limit but for a part of an escape.
      EXPECT_GT(line.size(), CServerLog::kMaxLine - 4) << c.name;
    }
    // The log stores it whole.
    CServerLog log;
    log.AddEntry(kLogAccess, line.c_str());
    EXPECT_EQ(log.ItemAt(0)->text, line) << c.name;
  }
}

}  // namespace

TEST(CServerLog, LongLinesAreBoundByBytesOldestDropped) {
  CServerLog log;
  // Lines as long as a long path, agent and referrer make them: 9000 of them are 37 MB.
  std::string line(CServerLog::kMaxLine, 'p');
  constexpr int kLines = 9000;
  for (int i = 0; i < kLines; ++i) {
    const std::string number = std::to_string(i) + " ";
    line.replace(0, number.size(), number);
    ASSERT_TRUE(log.AddEntry(kLogAccess, line.c_str()));
  }
  EXPECT_LE(log.Bytes(), CServerLog::kMaxBytes);
  EXPECT_LE(static_cast<size_t>(log.Count()) * CServerLog::kMaxLine, CServerLog::kMaxBytes);
  EXPECT_GT(log.Bytes(), CServerLog::kMaxBytes - 8192);  // only what had to go went
  // The newest lines stay, in order.
  EXPECT_EQ(std::atoi(log.ItemAt(log.Count() - 1)->text.c_str()), kLines - 1);
  EXPECT_EQ(std::atoi(log.ItemAt(0)->text.c_str()), kLines - static_cast<int>(log.Count()));
  log.Clear();
  EXPECT_EQ(log.Bytes(), 0u);
}
