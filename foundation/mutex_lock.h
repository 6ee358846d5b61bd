#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#if defined(__SANITIZE_THREAD__)
#define PELTRANE_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PELTRANE_THREAD_SANITIZER 1
#endif
#endif

// Takes a timed mutex within `ms` milliseconds. The wait is measured on the monotonic clock,
// which libstdc++ waits on with pthread_mutex_clocklock; ThreadSanitizer's runtime here does not
// intercept that call and would take every such lock as never held, so under it the deadline is
// set on the wall clock (pthread_mutex_timedlock, which it does see). The locking is the same.
template <typename TimedMutex>
bool TryLockFor(TimedMutex& mutex, uint32_t ms) {
#ifdef PELTRANE_THREAD_SANITIZER
  return mutex.try_lock_until(std::chrono::system_clock::now() + std::chrono::milliseconds(ms));
#else
  return mutex.try_lock_for(std::chrono::milliseconds(ms));
#endif
}

// The lock that every list, every image and the event log embed: a recursive mutex
// whose waits are bounded, so a blocked caller gives up instead of hanging.
class CMutexLock {
 public:
  static constexpr uint32_t kDefaultTimeoutMs = 3000;

  bool Lock(uint32_t timeoutMs = kDefaultTimeoutMs) {
    // The result is this caller's own: the shared flag may already have been
    // overwritten by an Unlock on another thread. A free mutex, or one this thread holds,
    // is taken at once; only a wait reads the clock for its deadline, which costs more
    // than the lock itself on a store's every add.
    const bool ok = mutex_.try_lock() || TryLockFor(mutex_, timeoutMs);
    locked_.store(ok, std::memory_order_relaxed);
    return ok;
  }
  void Unlock() {
    mutex_.unlock();
    locked_.store(false, std::memory_order_relaxed);
  }
  // Whether the last wait succeeded.
  bool IsLocked() const { return locked_.load(std::memory_order_relaxed); }

 private:
  std::recursive_timed_mutex mutex_;
  // Read and written by every thread that tries the lock. It orders nothing (the mutex
  // does), so it is written without a fence: a fenced write on every lock, nested ones
  // included, would wait each time for every store before it, such as a load's writes of
  // new records.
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
