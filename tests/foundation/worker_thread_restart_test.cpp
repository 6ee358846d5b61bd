// Restarting a worker, and starting and stopping one worker from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/worker_thread.h"
#include "platform/caller_pump.h"
#include "platform/ticks.h"
#include "support/wait_until.h"

namespace {

class Steps : public CWorkerThread {
 public:
  explicit Steps(int stepsBeforeEnd = -1) : stepsBeforeEnd_(stepsBeforeEnd) { stepWaitMs_ = 1; }
  ~Steps() override { Stop(); }

  std::atomic<int> inits{0}, steps{0}, ends{0};
  std::atomic<int> workerSeenInStep{0};

 protected:
  bool InitThread(void*) override {
    ++inits;
    return true;
  }
  bool DoThread(void*) override {
    if (IsWorkerThread()) ++workerSeenInStep;
    const int n = ++steps;
    return stepsBeforeEnd_ < 0 || n < stepsBeforeEnd_;
  }
  bool EndThread(void*) override {
    ++ends;
    return true;
  }

 private:
  int stepsBeforeEnd_;
};

// How many of `count` fresh threads take themselves for the worker.
int ThreadsTakenForTheWorker(const CWorkerThread& t, int count) {
  std::atomic<int> wrong{0};
  for (int i = 0; i < count; ++i) {
    // One at a time, so each new thread may get the id of the one before.
    std::thread([&] {
      if (t.IsWorkerThread()) ++wrong;
    }).join();
  }
  return wrong.load();
}

}  // namespace

TEST(WorkerThreadRestart, AThreadThatEndedIsNoWorkerWhateverIdALaterThreadGets) {
  Steps t(1);
  ASSERT_TRUE(t.Start());
  ASSERT_TRUE(WaitUntil([&] { return t.ends == 1 && !t.IsRunning(); }));
  EXPECT_EQ(t.workerSeenInStep, 1);
  EXPECT_FALSE(t.IsWorkerThread());
  // Ended but not yet collected, then collected.
  EXPECT_EQ(ThreadsTakenForTheWorker(t, 100), 0);
  EXPECT_TRUE(t.Stop());
  EXPECT_EQ(ThreadsTakenForTheWorker(t, 100), 0);
}

TEST(WorkerThreadRestart, StartStopStartAgainRunsAFreshRunEachTime) {
  Steps t;
  for (int round = 1; round <= 20; ++round) {
    ASSERT_TRUE(t.Start()) << round;
    ASSERT_TRUE(WaitUntil([&] { return t.steps >= round; })) << round;
    EXPECT_TRUE(t.IsRunning());
    EXPECT_TRUE(t.Stop()) << round;
    EXPECT_FALSE(t.IsRunning());
    EXPECT_EQ(t.inits, round);
    EXPECT_EQ(t.ends, round);
    EXPECT_EQ(ThreadsTakenForTheWorker(t, 5), 0);
  }
  EXPECT_EQ(t.workerSeenInStep, t.steps.load());
  EXPECT_FALSE(t.Stop());
}

TEST(WorkerThreadRestart, AWorkerCannotRestartItself) {
  struct SelfRestarting : CWorkerThread {
    std::atomic<int> result{-1};
    ~SelfRestarting() override { Stop(); }
    bool DoThread(void*) override {
      result = StartThread(nullptr, true) ? 1 : 0;
      return false;
    }
  } t;
  ASSERT_TRUE(t.Start());
  ASSERT_TRUE(WaitUntil([&] { return t.result >= 0; }));
  EXPECT_EQ(t.result, 0);
  EXPECT_TRUE(t.Stop());
}

// Many threads starting, stopping and signalling one worker at once: every run is
// collected exactly once, no caller hangs, and the worker ends up stopped.
TEST(WorkerThreadRestart, ManyThreadsStoppingAndRestartingOneWorker) {
  Steps t;
  constexpr int kThreads = 8, kRounds = 60;
  std::atomic<int> going{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ++going;
      while (going < kThreads) std::this_thread::yield();
      for (int r = 0; r < kRounds; ++r) {
        switch ((r + i) % 6) {
          case 0:
          case 1:
            t.Start();
            break;
          case 2:
            t.Stop();
            break;
          case 3:
            t.StopThread(false, 0);
            break;
          case 4:
            t.SignalStop();
            t.IsRunning();
            break;
          case 5:
            t.StartThread(nullptr, false);
            break;
        }
        EXPECT_FALSE(t.IsWorkerThread());
      }
    });
  }
  for (auto& th : threads) th.join();
  t.Stop();
  EXPECT_FALSE(t.IsRunning());
  EXPECT_GT(t.inits, 0);
  EXPECT_EQ(t.inits, t.ends);
  // Still usable afterwards.
  const int before = t.inits;
  ASSERT_TRUE(t.Start());
  ASSERT_TRUE(WaitUntil([&] { return t.inits == before + 1; }));
  EXPECT_TRUE(t.Stop());
}

// The thread that collects a worker serves its queued calls while it waits; such a call
// stopping the same worker again must neither wait for itself nor join twice.
TEST(WorkerThreadRestart, AStopServedWhileTheSameThreadCollectsDoesNotJoinTwice) {
  struct SlowToEnd : CWorkerThread {
    std::atomic<int> ends{0};
    ~SlowToEnd() override { Stop(); }
    bool DoThread(void*) override { return true; }
    bool EndThread(void*) override {
      platform::SleepMs(120);
      ++ends;
      return true;
    }
  } t;
  std::atomic<int> nested{0};
  platform::SetCallerPump([&] {
    if (nested++ == 0) {
      EXPECT_TRUE(t.StopThread(true, 3000));
      EXPECT_FALSE(t.StartThread(nullptr, true));  // cannot wait for itself
    }
  });
  ASSERT_TRUE(t.Start());
  EXPECT_TRUE(t.Stop());
  platform::SetCallerPump(nullptr);
  EXPECT_GE(nested, 1);
  EXPECT_EQ(t.ends, 1);
  EXPECT_FALSE(t.IsRunning());
  ASSERT_TRUE(t.Start());
  EXPECT_TRUE(t.Stop());
  EXPECT_EQ(t.ends, 2);
}
