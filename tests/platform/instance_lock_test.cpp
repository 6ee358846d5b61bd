// The single-instance lock and the termination signals' pipe.
#include "platform/instance_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

namespace {

TEST(InstanceLock, HeldByOneHolderAndFreedByTheKernelWhenTheHolderIsKilled) {
  TempDir dir;
  const std::string path = dir.File("program.lock");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::InstanceLock lock;
    const char ok = lock.TryAcquire(path) ? 1 : 0;
    if (write(ready[1], &ok, 1) != 1) _exit(2);
    pause();  // killed by the parent, never released by hand
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 1);

  platform::InstanceLock second;
  bool busy = false;
  EXPECT_FALSE(second.TryAcquire(path, &busy));
  EXPECT_TRUE(busy);

  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(second.TryAcquire(path, &busy));
  EXPECT_FALSE(busy);
  second.Release();
  EXPECT_FALSE(second.Held());
  close(ready[0]);
  close(ready[1]);
}

TEST(InstanceLock, AFolderThatCannotHoldTheFileIsAnErrorNotBusy) {
  TempDir dir;
  const std::string file = dir.Write("plain", "x");
  platform::InstanceLock lock;
  bool busy = true;
  std::string error;
  EXPECT_FALSE(lock.TryAcquire(file + "/below.lock", &busy, &error));
  EXPECT_FALSE(busy);
  EXPECT_FALSE(error.empty());
}

// The lock of a program folder is a file in it; a program started while it is held (a
// relaunch, a CGI program) does not inherit it, so the holder's end frees the folder.
TEST(InstanceLock, AProgramFolderIsLockedByAFileInItThatNoChildKeeps) {
  TempDir dir;
  platform::InstanceLock first, second;
  ASSERT_TRUE(first.TryAcquireFolder(dir.path()));
  EXPECT_EQ(access(dir.File(platform::InstanceLock::kFileName).c_str(), F_OK), 0);
  bool busy = false;
  EXPECT_FALSE(second.TryAcquireFolder(dir.path(), &busy));
  EXPECT_TRUE(busy);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl("/bin/sleep", "sleep", "10", static_cast<char*>(nullptr));
    _exit(127);
  }
  usleep(100 * 1000);  // the child has run exec
  first.Release();
  EXPECT_TRUE(second.TryAcquireFolder(dir.path(), &busy));
  EXPECT_FALSE(busy);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
}

TEST(TerminationPipe, EachTerminationSignalBecomesAByteToRead) {
  const int fd = platform::InstallTerminationPipe();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(platform::InstallTerminationPipe(), fd);  // once per process
  EXPECT_EQ(platform::ReadTerminationPipe(), 0);
  raise(SIGTERM);
  raise(SIGINT);
  EXPECT_EQ(platform::ReadTerminationPipe(), 2);
  EXPECT_EQ(platform::ReadTerminationPipe(), 0);
}

}  // namespace
