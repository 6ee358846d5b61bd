#include "foundation/mutex_lock.h"

#include "platform/futex.h"

uint32_t CMutexLock::NewThreadTag() {
  // Even, so that the sleepers' bit stays free; 2^31 threads before a tag comes again.
  static std::atomic<uint32_t> next{0};
  uint32_t tag;
  do tag = next.fetch_add(2, std::memory_order_relaxed) + 2;
  while (tag == 0);
  return tag;
}

bool CMutexLock::LockWaiting(uint32_t me, uint32_t timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    uint32_t word = word_.load(std::memory_order_relaxed);
    if (word == 0) {
      // Taken with the sleepers' bit: others may still sleep on it, and the release wakes one.
      if (word_.compare_exchange_weak(word, me | kSleepers, std::memory_order_acquire, std::memory_order_relaxed)) {
        return true;
      }
      continue;
    }
    if (!(word & kSleepers)) {
      if (!word_.compare_exchange_weak(word, word | kSleepers, std::memory_order_relaxed, std::memory_order_relaxed)) {
        continue;
      }
      word |= kSleepers;
    }
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds::zero()) return false;
    platform::FutexWait(word_, word, std::chrono::duration_cast<std::chrono::nanoseconds>(left).count());
  }
}

void CMutexLock::WakeOne() { platform::FutexWakeOne(word_); }
