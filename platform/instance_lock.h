#pragma once
#include <string>

namespace platform {

// One running instance per program folder: an exclusive flock() on a lock file. The
// kernel drops the lock when the holder ends in any way, a crash included, so a stale
// file never keeps the program from starting. The descriptor is close-on-exec, so a
// relaunched or spawned child does not inherit the lock.
class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock() { Release(); }
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // True when this process now holds the lock at `path`; false when another process
  // holds it (busy) or the file cannot be opened (error text in `error`).
  bool TryAcquire(const std::string& path, bool* busy = nullptr, std::string* error = nullptr);
  // The lock of a program folder: its lock file (kFileName), so that one folder has one
  // instance whatever the environment of each start. A folder this process may only read
  // is locked through its lock file opened for reading, or the folder itself when there
  // is no such file yet.
  bool TryAcquireFolder(const std::string& folder, bool* busy = nullptr, std::string* error = nullptr);
  void Release();
  bool Held() const { return fd_ >= 0; }

  static constexpr const char* kFileName = "Peltrane.lock";

 private:
  int fd_ = -1;
};

// A pipe that the termination signals (SIGTERM, SIGINT, SIGHUP) write one byte to, so
// the event loop can turn a signal into an ordinary exit request. Installed once per
// process; returns the descriptor to watch for reading, or -1.
int InstallTerminationPipe();
// Drains the pipe; returns how many signals arrived since the last call.
int ReadTerminationPipe();

}  // namespace platform
