#include "foundation/mutex_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/patience.h"

// Threads that take the lock, nested, and change plain memory under it: no change is lost
// (and the race detector sees none), and every wait that the releases end succeeds.
TEST(MutexLock, NestedHoldsExcludeOtherThreads) {
  CMutexLock lock;
  uint64_t counter = 0;  // plain memory, guarded by the lock alone
  constexpr int kThreads = 4, kRounds = 20000;
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        CMutexGuard outer(lock, kPatienceMs);
        CMutexGuard inner(lock, 0);  // held already: taken at once, whatever the time-out
        if (!outer || !inner) {
          ++failed;
          continue;
        }
        const uint64_t seen = counter;
        if (i % 64 == 0) std::this_thread::yield();  // let another thread find it held
        counter = seen + 1;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(counter, uint64_t{kThreads} * kRounds);
}

// A wait gives up at its time-out while another thread holds the lock; its release wakes
// a thread that waits for it, and a nested hold is released only by its last Unlock.
TEST(MutexLock, TimeOutWhileHeldAndWakeOnRelease) {
  CMutexLock lock;
  std::atomic<int> step{0};
  std::atomic<bool> waiterGotIt{false};
  std::thread holder([&] {
    ASSERT_TRUE(lock.Lock());
    ASSERT_TRUE(lock.Lock());
    step = 1;
    while (step.load() != 2) std::this_thread::yield();
    lock.Unlock();  // still held once
    step = 3;
    while (step.load() != 4) std::this_thread::yield();
    lock.Unlock();
  });
  while (step.load() != 1) std::this_thread::yield();
  EXPECT_FALSE(lock.Lock(30));
  EXPECT_FALSE(lock.IsLocked());
  step = 2;
  while (step.load() != 3) std::this_thread::yield();
  EXPECT_FALSE(lock.Lock(30));
  std::thread waiter([&] {
    if (lock.Lock(kPatienceMs)) {
      waiterGotIt = true;
      lock.Unlock();
    }
  });
  step = 4;
  waiter.join();
  holder.join();
  EXPECT_TRUE(waiterGotIt.load());
  ASSERT_TRUE(lock.Lock(0));
  lock.Unlock();
}
