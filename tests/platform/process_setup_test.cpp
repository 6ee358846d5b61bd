#include "platform/process_setup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/process.h"
#include "platform/program_folder.h"
#include "platform/socket.h"
#include "platform/spawn.h"

namespace {

// The ignored-signal mask of a status text ("SigIgn:\t0000000000001000").
unsigned long long IgnoredSignals(const std::string& status) {
  const size_t p = status.find("SigIgn:");
  if (p == std::string::npos) return ~0ull;
  return std::strtoull(status.c_str() + p + 7, nullptr, 16);
}

constexpr unsigned long long kPipeBit = 1ull << (SIGPIPE - 1);

// A restart from the administration page runs the program's own file, so the new process
// has the program's name ("peltrane" in ps and top), not "exe".
TEST(RelaunchSelf, TheNewProcessKeepsTheProgramsName) {
  const std::string target = platform::RelaunchTarget();
  EXPECT_EQ(target, platform::ExecutablePath());
  EXPECT_NE(target.substr(target.rfind('/') + 1), "exe");
  std::string comm;
  ASSERT_TRUE(platform::RunProgram("/bin/cat", {"cat", "/proc/self/comm"}, 5000, &comm));
  EXPECT_EQ(comm, "cat\n");  // the name is the file's the exec named
}

TEST(PrepareProcess, IgnoresSigpipeHereButNotInChildren) {
  platform::PrepareProcess();
  platform::PrepareProcess();  // a second call changes nothing
  struct sigaction now {};
  sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);

  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  EXPECT_EQ(files.rlim_cur, files.rlim_max);
  EXPECT_EQ(platform::OpenFileLimit(), files.rlim_cur);

  // Both ways of starting a program give it the default disposition back.
  std::string out;
  ASSERT_TRUE(platform::RunProgram("/bin/grep", {"grep", "SigIgn", "/proc/self/status"}, 5000, &out)) << out;
  EXPECT_EQ(IgnoredSignals(out) & kPipeBit, 0u) << out;

  platform::SpawnedChild child;
  ASSERT_EQ(platform::SpawnWithPipes({"/bin/grep", "SigIgn", "/proc/self/status"}, {}, "", child), 0);
  std::string spawned;
  char buf[256];
  ssize_t n;
  while ((n = read(child.stdoutFd, buf, sizeof buf)) > 0) spawned.append(buf, static_cast<size_t>(n));
  close(child.stdoutFd);
  close(child.stderrFd);
  int status = 0;
  ASSERT_TRUE(platform::Reap(child.pid, status));
  EXPECT_EQ(IgnoredSignals(spawned) & kPipeBit, 0u) << spawned;
}

// Even with the default disposition, a send to a connection the peer has reset fails
// with an error and raises no signal. Run in a child, where a signal would show.
int SendToResetPeer() {
  signal(SIGPIPE, SIG_DFL);
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 10;
  close(pair[1]);
  for (int i = 0; i < 3; ++i) {
    if (platform::SocketSend(pair[0], "x", 1) != -1) return 11;
  }
  return platform::LastSocketError() == platform::kWsaEshutdown ? 0 : 12;
}

TEST(PrepareProcess, SocketSendNeverRaisesSigpipe) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(_exit(SendToResetPeer()), ::testing::ExitedWithCode(0), "");
}

// Run in a child, so the test process stays as it was: 0 when the process ends up
// dumpable as `dumpable` says (with a core limit of 0 when not).
int DumpState(bool keepAsked, bool dumpable) {
  if (keepAsked) setenv("PELTRANE_CORE_DUMPS", "1", 1);
  else unsetenv("PELTRANE_CORE_DUMPS");
  if (!platform::KeepOutOfCoreDumps()) return 10;
  if (prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != (dumpable ? 1 : 0)) return 11;
  rlimit core{};
  if (getrlimit(RLIMIT_CORE, &core) != 0) return 12;
  if (!dumpable && core.rlim_cur != 0) return 13;
  return 0;
}

TEST(KeepOutOfCoreDumps, TheProcessCannotBeDumpedUnlessACoreIsAskedFor) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1) << "the test process is not dumpable to begin with";
  EXPECT_EXIT(_exit(DumpState(false, false)), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(_exit(DumpState(true, true)), ::testing::ExitedWithCode(0), "");
}

}  // namespace
