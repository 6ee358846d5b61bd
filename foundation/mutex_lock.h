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
//
// One word says who holds it, so that a lock is twelve bytes: a key tree has a value list,
// and so a lock, for every key, and each byte of them is memory a large load writes.
// Taking a free lock, or one this thread holds, is one atomic operation on the word; only
// a wait sleeps in the kernel (platform::FutexWait), and only a release with a sleeper
// wakes one.
class CMutexLock {
 public:
  static constexpr uint32_t kDefaultTimeoutMs = 3000;

  CMutexLock() = default;
  CMutexLock(const CMutexLock&) = delete;
  CMutexLock& operator=(const CMutexLock&) = delete;

  bool Lock(uint32_t timeoutMs = kDefaultTimeoutMs) {
    // The result is this caller's own: the shared flag may already have been
    // overwritten by an Unlock on another thread.
    const uint32_t me = ThisThreadTag();
    bool ok;
    // Only this thread ever writes its own tag, so reading it here means it holds the lock.
    if ((word_.load(std::memory_order_relaxed) & ~kSleepers) == me) {
      ++depth_;
      ok = true;
    } else {
      uint32_t free = 0;
      ok = word_.compare_exchange_strong(free, me, std::memory_order_acquire, std::memory_order_relaxed) ||
           LockWaiting(me, timeoutMs);
      if (ok) depth_ = 1;
    }
    locked_.store(ok, std::memory_order_relaxed);
    return ok;
  }
  // Called by the holder only, once for every Lock that succeeded.
  void Unlock() {
    if (--depth_ == 0 && (word_.exchange(0, std::memory_order_release) & kSleepers)) WakeOne();
    locked_.store(false, std::memory_order_relaxed);
  }
  // Whether the last wait succeeded.
  bool IsLocked() const { return locked_.load(std::memory_order_relaxed); }

 private:
  // Set in the word while a thread may sleep on it.
  static constexpr uint32_t kSleepers = 1;
  // A tag of this thread, even and never 0, handed out once a thread.
  static uint32_t ThisThreadTag() {
    thread_local const uint32_t tag = NewThreadTag();
    return tag;
  }
  static uint32_t NewThreadTag();
  bool LockWaiting(uint32_t me, uint32_t timeoutMs);
  void WakeOne();

  // 0 while free, else the holder's tag (and kSleepers).
  std::atomic<uint32_t> word_{0};
  // Times the holder has taken it; touched by the holder alone.
  uint32_t depth_ = 0;
  // Read and written by every thread that tries the lock. It orders nothing (the word
  // does), so it is written without a fence.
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
