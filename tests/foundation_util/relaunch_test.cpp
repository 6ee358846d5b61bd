/*
 * Checks that a relaunch starts this same binary in a session of its own, with no descriptor
 * inherited beyond the standard three. The binary plays both parts: the global probe's constructor
 * runs before main and, when the environment variable names a report file, writes its findings
 * there and ends the process. The test sets that variable around the relaunch and then polls for
 * the report.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/system_utils.h"
#include "platform/program_folder.h"
#include "platform/ticks.h"
#include "support/temp_dir.h"

namespace {

// When this executable is started again by the relaunch test, it only reports what it
// inherited and ends before any test runs.
struct RelaunchProbe {
  RelaunchProbe() {
    const char* report = std::getenv("PELTRANE_RELAUNCH_PROBE");
    if (!report) return;
    int inherited = 0;
    for (int fd = 3; fd < 1024; ++fd) {
      if (fcntl(fd, F_GETFD) != -1) ++inherited;
    }
    const std::string text = std::to_string(inherited) + " " + std::to_string(getsid(0) == getpid()) + " " +
                             platform::ExecutablePath() + "\n";
    // Written under another name and renamed, so the polling test finds either no report or the
    // whole line.
    const std::string temp = std::string(report) + ".tmp";
    if (FILE* f = std::fopen(temp.c_str(), "w")) {
      std::fputs(text.c_str(), f);
      std::fclose(f);
      std::rename(temp.c_str(), report);
    }
    _exit(0);
  }
} probe;

TEST(Relaunch, StartsThisExecutableWithNothingInherited) {
  TempDir dir;
  const std::string report = dir.File("report.txt");
  const int leak = open("/dev/null", O_RDONLY);  // without close-on-exec on purpose
  ASSERT_GE(leak, 3);
  setenv("PELTRANE_RELAUNCH_PROBE", report.c_str(), 1);
  const bool started = RelaunchProgram();
  unsetenv("PELTRANE_RELAUNCH_PROBE");
  close(leak);
  ASSERT_TRUE(started);
  std::string text;
  for (const uint64_t deadline = platform::TickCount() + 10000; platform::TickCount() < deadline;) {
    text = TempDir::Read(report);
    if (!text.empty()) break;
    platform::SleepMs(20);
  }
  EXPECT_EQ(text, "0 1 " + platform::ExecutablePath() + "\n");
}

}  // namespace
