/*
 * Keeps a program to one instance through flock, and turns termination signals into bytes in a
 * pipe. Both acquire methods drop a lock already held, open a descriptor and hand it to
 * LockDescriptor, which stores it in the object or closes it. The signal half shares g_pipe
 * between the handler and the reader, and has nothing to read until InstallTerminationPipe has
 * run.
 */
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"

namespace platform {

namespace {

bool LockDescriptor(int fd, int* held, bool* busy, std::string* error) {
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved before close, which may change errno.
    const int err = errno;
    close(fd);
    if (err == EWOULDBLOCK) {
      if (busy) *busy = true;
    } else if (error) {
      *error = ErrnoText(err);
    }
    return false;
  }
  *held = fd;
  return true;
}

}  // namespace

bool InstanceLock::TryAcquire(const std::string& path, bool* busy, std::string* error) {
  if (busy) *busy = false;
  Release();
  const int fd = OpenCloexec(path, O_RDWR | O_CREAT, 0600);
  if (fd < 0) {
    if (error) *error = ErrnoText(errno);
    return false;
  }
  return LockDescriptor(fd, &fd_, busy, error);
}

bool InstanceLock::TryAcquireFolder(const std::string& folder, bool* busy, std::string* error) {
  if (busy) *busy = false;
  Release();
  const std::string path = folder + "/" + kFileName;
  int fd = OpenCloexec(path, O_RDWR | O_CREAT, 0600);
  // flock needs no write access, so where writing is refused a read-only descriptor locks just as
  // well. Other errors, such as a missing folder, are reported as they are.
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    fd = OpenCloexec(path, O_RDONLY);
    if (fd < 0) fd = OpenCloexec(folder, O_RDONLY | O_DIRECTORY);
  }
  if (fd < 0) {
    if (error) *error = ErrnoText(errno);
    return false;
  }
  return LockDescriptor(fd, &fd_, busy, error);
}

void InstanceLock::Release() {
  if (fd_ < 0) return;
  flock(fd_, LOCK_UN);
  close(fd_);
  fd_ = -1;
}

namespace {

int g_pipe[2] = {-1, -1};

void OnTerminationSignal(int) {
  // The handler may interrupt code that is about to read errno after a failed call.
  const int saved = errno;
  const char byte = 1;
  if (write(g_pipe[1], &byte, 1) < 0) {
    // The pipe is full: an exit request is already waiting.
  }
  errno = saved;
}

}  // namespace

int InstallTerminationPipe() {
  if (g_pipe[0] >= 0) return g_pipe[0];
  // Non-blocking matters at both ends: the handler cannot hang on a full pipe, and the draining
  // loop ends once the pipe is empty.
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  return g_pipe[0];
}

int ReadTerminationPipe() {
  if (g_pipe[0] < 0) return 0;
  int count = 0;
  char buffer[64];
  for (;;) {
    const ssize_t n = read(g_pipe[0], buffer, sizeof buffer);
    if (n <= 0) break;
    count += static_cast<int>(n);
  }
  return count;
}

}  // namespace platform
