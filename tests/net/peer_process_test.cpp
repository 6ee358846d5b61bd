#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/peer_process.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

// Gone, or a zombie waiting for whoever adopted it.
bool ProcessGone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// ctest kills a test that runs past its time-out with SIGKILL, which runs no destructor:
// the peer the test started must still end, and free its port.
TEST(PeerProcess, DiesWhenTheTestThatStartedItIsKilled) {
  TempDir root;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t test = fork();
  ASSERT_GE(test, 0);
  if (test == 0) {
    close(fds[0]);
    PeerProcess server;
    if (server.StartWithPortLine({kPython, PeerScript("ftp_server.py"), root.path(), "cam", "s3cret"})) {
      const int info[2] = {server.pid(), server.port()};
      if (write(fds[1], info, sizeof info) != sizeof info) _exit(1);
    }
    close(fds[1]);
    pause();
    _exit(0);
  }
  close(fds[1]);
  int info[2] = {0, 0};
  const ssize_t n = read(fds[0], info, sizeof info);
  close(fds[0]);
  const bool started = n == sizeof info;
  if (started) {
    EXPECT_TRUE(CanConnect(info[1])) << "the peer should be serving while its test runs";
  }
  kill(test, SIGKILL);
  waitpid(test, nullptr, 0);
  ASSERT_TRUE(started) << "pyftpdlib did not start";
  EXPECT_TRUE(WaitUntil([&] { return ProcessGone(info[0]); })) << "peer " << info[0] << " outlived its test";
  EXPECT_TRUE(WaitUntil([&] { return !CanConnect(info[1]); }));
  if (!ProcessGone(info[0])) kill(info[0], SIGKILL);  // never leave it behind, even when this fails
}

// A peer started through the tied spawn gets the output descriptors it was given.
TEST(PeerProcess, SpawnTiedWiresOutputAndReportsMissingPrograms) {
  std::string out;
  ASSERT_TRUE(RunCapture({"/bin/sh", "-c", "echo out; echo err >&2"}, &out));
  EXPECT_EQ(out, "out\n");
  EXPECT_FALSE(RunCapture({"/nonexistent/program"}, &out));
}

}  // namespace
