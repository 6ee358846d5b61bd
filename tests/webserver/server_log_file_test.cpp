// The access log's file: lines reach the disk while the server runs, follow what earlier
// runs left, and the file keeps within its cap.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "webserver/server_log.h"
#include "webserver/server_log_file.h"

namespace {

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 0777) : 0u;
}

// No flush, no close: what a kill -9 would find on the disk.
TEST(CServerLogFile, AccessLinesReachTheFileAsTheyComeAfterWhatEarlierRunsLeft) {
  TempDir dir;
  const std::string path = dir.Write("Weblog.txt", "an earlier run\r\n");
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  CServerLog log;
  ASSERT_TRUE(log.OpenFile(path));
  EXPECT_EQ(ModeOf(path), 0600u);
  log.AddEntry(kLogServerEvent, "Server Started");
  log.AddEntry(kLogAccess, "GET one");
  log.AddEntry(kLogAccessFailed, "GET two");
  const std::string expected = "an earlier run\r\nGET one\r\nGET two\r\n";
  EXPECT_TRUE(WaitUntil([&] { return TempDir::Read(path) == expected; })) << TempDir::Read(path);
  // A burst is written without waiting for the next second.
  const std::string line(200, 'b');
  const size_t burst = CServerLogFile::kFlushBytes / line.size() + 1;
  for (size_t i = 0; i < burst; ++i) log.AddEntry(kLogAccess, line.c_str());
  EXPECT_TRUE(WaitUntil([&] { return TempDir::Read(path).size() >= expected.size() + burst * (line.size() + 2); }));
  // Server events never go to the file; a line added after the close is not written.
  log.AddEntry(kLogServerEvent, "Server Shutdown normally");
  log.CloseFile();
  log.AddEntry(kLogAccess, "after the close");
  const std::string text = TempDir::Read(path);
  EXPECT_EQ(text.find("Server"), std::string::npos);
  EXPECT_EQ(text.find("after the close"), std::string::npos);
  EXPECT_FALSE(log.OpenFile(dir.File("missing/Weblog.txt")));
}

// Past the cap the oldest lines go: the newest whole lines stay, at most half the cap.
TEST(CServerLogFile, TheFileKeepsWithinItsCapByDroppingTheOldestLines) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string before;   // an older file
    size_t lines, length;  // then appended
  };
  const Case cases[] = {
      {"an older file far over the cap", std::string(5000, 'o') + "\r\n" + std::string(30, 'p') + "\r\n", 1, 10},
      {"a run that passes it", "", 40, 10},
      {"one flush larger than the cap", "", 1, 300},
  };
  constexpr size_t kCap = 200;
  for (const Case& c : cases) {
    const std::string path = dir.Write("Weblog.txt", c.before);
    CServerLogFile file(kCap);
    ASSERT_TRUE(file.Open(path)) << c.what;
    std::string last;
    for (size_t i = 0; i < c.lines; ++i) {
      last = std::to_string(i) + std::string(c.length, 'n');
      file.Append(last);
      ASSERT_TRUE(file.Flush()) << c.what;
      const std::string text = TempDir::Read(path);
      ASSERT_LE(text.size(), kCap) << c.what;
      // Whole lines only, the newest last.
      EXPECT_TRUE(text.empty() || text.compare(text.size() - 2, 2, "\r\n") == 0) << c.what;
      if (c.length + 2 < kCap / 2) {
        EXPECT_EQ(text.substr(text.size() - last.size() - 2), last + "\r\n") << c.what;
      }
    }
    file.Close();
    const std::string text = TempDir::Read(path);
    if (c.before.size() > kCap) {
      EXPECT_EQ(text, std::string(30, 'p') + "\r\n" + last + "\r\n") << c.what;
    }
    if (c.length + 2 >= kCap / 2) {
      EXPECT_EQ(text, "") << c.what;
    }
    ASSERT_EQ(unlink(path.c_str()), 0);
  }
}

}  // namespace
