#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

// The lock that every list, every image and the event log embed: a recursive mutex
// whose waits are bounded, so a blocked caller gives up instead of hanging.
class CMutexLock {
 public:
  static constexpr uint32_t kDefaultTimeoutMs = 3000;

  bool Lock(uint32_t timeoutMs = kDefaultTimeoutMs) {
    // The result is this caller's own: the shared flag may already have been
    // overwritten by an Unlock on another thread.
    const bool ok = mutex_.try_lock_for(std::chrono::milliseconds(timeoutMs));
    locked_ = ok;
    return ok;
  }
  void Unlock() {
    mutex_.unlock();
    locked_ = false;
  }
  // Whether the last wait succeeded.
  bool IsLocked() const { return locked_; }

 private:
  std::recursive_timed_mutex mutex_;
  // Read and written by every thread that tries the lock.
  std::atomic<bool> locked_{false};
};

// Holds a CMutexLock for the life of a scope; test it before touching shared state.
class CMutexGuard {
 public:
  explicit CMutexGuard(CMutexLock& lock, uint32_t timeoutMs = CMutexLock::kDefaultTimeoutMs)
      : lock_(lock), held_(lock.Lock(timeoutMs)) {}
  ~CMutexGuard() { Release(); }
  CMutexGuard(const CMutexGuard&) = delete;
  CMutexGuard& operator=(const CMutexGuard&) = delete;

  explicit operator bool() const { return held_; }
  bool Held() const { return held_; }
  void Release() {
    if (held_) {
      lock_.Unlock();
      held_ = false;
    }
  }

 private:
  CMutexLock& lock_;
  bool held_;
};
