#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "foundation/system_utils.h"
#include "platform/process.h"
#include "platform/system_info.h"
#include "platform/ticks.h"

namespace {

TEST(CpuUsage, MeterFollowsTheFormula) {
  CCpuUsageMeter m;
  // Two processors, 100 ticks each per second.
  EXPECT_EQ(m.Sample({1000, 2000, 2}), 0.0);            // first call
  EXPECT_NEAR(m.Sample({1200, 2200, 2}), 0.5, 1e-9);    // both idle
  EXPECT_NEAR(m.Sample({1300, 2400, 2}), 50.5, 1e-9);   // one of two busy
  EXPECT_NEAR(m.Sample({1300, 2600, 2}), 100.0, 1e-9);  // both busy, capped
  EXPECT_EQ(m.Sample({1900, 2700, 2}), 0.0);            // impossible idle jump: never negative
  EXPECT_EQ(m.Sample({1900, 2700, 2}), 100.0);          // no time passed, no idle: the cap
}

TEST(CpuUsage, ProcStatParsing) {
  platform::CpuTimes t;
  ASSERT_TRUE(platform::ParseProcStat("cpu  10 20 30 400 50 6 7 8 9 10\ncpu0 1 2 3 4 5 6 7 8\ncpu1 1 2 3 4 5 6 7 8\n"
                                      "intr 5\n",
                                      t));
  EXPECT_EQ(t.idle, 450u);
  EXPECT_EQ(t.total, 531u);
  EXPECT_EQ(t.processors, 2u);
  EXPECT_FALSE(platform::ParseProcStat("intr 5\n", t));
  EXPECT_FALSE(platform::ParseProcStat("cpu  1 2\n", t));
  ASSERT_TRUE(platform::ReadCpuTimes(t));
  EXPECT_GT(t.total, 0u);
  EXPECT_GE(t.processors, 1u);
  const double first = GetCpuUsage();
  const double second = GetCpuUsage();
  EXPECT_GE(first, 0.0);
  EXPECT_LE(second, 100.0);
  EXPECT_GE(second, 0.0);
}

TEST(Process, ChildrenInheritNoDescriptors) {
  // Opened without close-on-exec on purpose: the spawn itself must keep it out.
  const int leak = open("/dev/null", O_RDONLY);
  ASSERT_GE(leak, 3);
  std::string out;
  int status = -1;
  ASSERT_TRUE(platform::RunProgram("/bin/sh", {"sh", "-c", "ls /proc/$$/fd"}, 5000, &out, &status)) << out;
  close(leak);
  EXPECT_EQ(out, "0\n1\n2\n");
  EXPECT_EQ(status, 0);
}

TEST(Process, ExitStatusOutputAndTimeLimit) {
  std::string out;
  int status = -1;
  EXPECT_FALSE(platform::RunProgram("/bin/sh", {"sh", "-c", "echo no privilege >&2; exit 3"}, 5000, &out, &status));
  EXPECT_EQ(status, 3);
  EXPECT_EQ(out, "no privilege\n");
  // Arguments reach the program as they are: nothing is interpreted by a shell.
  EXPECT_TRUE(platform::RunProgram("/bin/echo", {"echo", "$(id); rm -rf x", "`a`"}, 5000, &out, &status));
  EXPECT_EQ(out, "$(id); rm -rf x `a`\n");
  EXPECT_FALSE(platform::RunProgram("/nonexistent/program", {"x"}, 5000, &out, &status));
  EXPECT_EQ(status, -1);
  // Ended at its time limit (said in the output), not after the 20 seconds.
  EXPECT_FALSE(platform::RunProgram("/bin/sh", {"sh", "-c", "sleep 20 & sleep 20"}, 300, &out, &status));
  EXPECT_NE(out.find("time limit"), std::string::npos);
}

TEST(Process, DetachedChildRunsInItsOwnSession) {
  char path[] = "/tmp/peltrane-spawn-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  const int pid = platform::SpawnDetached("/bin/sh", {"sh", "-c", "echo $$ $(cut -d' ' -f6 /proc/$$/stat) > " +
                                                                     std::string(path)});
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  std::string text(64, '\0');
  const int in = open(path, O_RDONLY);
  ASSERT_GE(in, 0);
  text.resize(static_cast<size_t>(read(in, text.data(), text.size())));
  close(in);
  unlink(path);
  // The child leads its own session: its session id is its pid.
  const std::string selfPid = std::to_string(pid);
  EXPECT_EQ(text, selfPid + " " + selfPid + "\n");
}

}  // namespace
