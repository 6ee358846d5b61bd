/*
 * Drives worker threads through starts, stops and restarts, using subclasses that override the
 * thread's hooks. The hooks run on the worker and report through atomics, which the test thread
 * polls with WaitUntil before it asserts. A subclass has to stop its thread in its own destructor,
 * while its overrides and fields still exist.
 */
#include "foundation/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/ticks.h"
#include "support/wait_until.h"

namespace {

class CountingThread : public CWorkerThread {
 public:
  // Left to the base destructor, the stop would come after the counters below were gone, while the
  // worker could still be using them.
  ~CountingThread() override { Stop(); }

  bool initResult = true;
  int stepsBeforeEnd = -1;      // DoThread returns false after this many steps; -1 never
  uint32_t ignoreStopMs = 0;    // DoThread blocks this long, ignoring stop
  std::atomic<int> inits{0}, steps{0}, ends{0};
  std::atomic<uint64_t> firstStepTick{0};

 protected:
  bool InitThread(void*) override {
    ++inits;
    return initResult;
  }
  bool DoThread(void*) override {
    if (steps == 0) firstStepTick = platform::TickCount();
    const int n = ++steps;
    if (ignoreStopMs) platform::SleepMs(ignoreStopMs);
    // With stepsBeforeEnd at 1, the first step has n = 1, and 1 < 1 is false, which ends the run.
    return stepsBeforeEnd < 0 || n < stepsBeforeEnd;
  }
  bool EndThread(void*) override {
    ++ends;
    return false;
  }
};


}  // namespace

TEST(WorkerThread, StopWithoutStartReturnsFalse) {
  CountingThread t;
  EXPECT_FALSE(t.Stop());
  EXPECT_FALSE(t.IsRunning());
}

TEST(WorkerThread, DoThreadReturningFalseEndsAfterOneStep) {
  CountingThread t;
  t.stepsBeforeEnd = 1;
  const uint64_t start = platform::TickCount();
  ASSERT_TRUE(t.Start());
  ASSERT_TRUE(WaitUntil([&] { return t.ends == 1; }));
  EXPECT_EQ(t.steps, 1);
  EXPECT_FALSE(t.IsRunning());  // finished, though the thread is still held
  EXPECT_GE(t.firstStepTick - start, 14u);  // the first step waits one step period
  EXPECT_TRUE(t.Stop());
}

TEST(WorkerThread, FailedInitSkipsStepsButStillEnds) {
  CountingThread t;
  t.initResult = false;
  ASSERT_TRUE(t.Start());
  ASSERT_TRUE(WaitUntil([&] { return t.ends == 1; }));
  EXPECT_EQ(t.steps, 0);
  EXPECT_TRUE(t.Stop());
}

TEST(WorkerThread, StartOnRunningThreadRestartsIt_WithoutStopFirstItFails) {
  CountingThread t;
  ASSERT_TRUE(t.Start());
  ASSERT_TRUE(WaitUntil([&] { return t.steps > 0; }));
  EXPECT_FALSE(t.StartThread(nullptr, false));
  EXPECT_EQ(t.inits, 1);
  ASSERT_TRUE(t.Start());
  // No polling here: Start has seen the old run through EndThread before it returns. The new run's
  // init happens on its own thread, so that one is waited for.
  EXPECT_EQ(t.ends, 1);
  ASSERT_TRUE(WaitUntil([&] { return t.inits == 2; }));
  EXPECT_TRUE(t.IsRunning());
  EXPECT_TRUE(t.Stop());
  EXPECT_EQ(t.ends, 2);
}

TEST(WorkerThread, SignalStopFromOwnStepEndsTheThread) {
  struct SelfStopping : CWorkerThread {
    ~SelfStopping() override { Stop(); }
    bool DoThread(void*) override {
      StopThread(true, 3000);  // on its own thread this only signals
      return true;
    }
  } t;
  ASSERT_TRUE(t.Start());
  ASSERT_TRUE(WaitUntil([&] { return !t.IsRunning(); }));
}

TEST(WorkerThread, ThreadIgnoringStopIsAbandonedAfterTheTimeout) {
  // What the overrunning step uses is shared, so the object can go before the step ends.
  struct Shared {
    std::atomic<int> steps{0}, ends{0};
    std::atomic<bool> stepReturned{false};
  };
  struct Stubborn : CWorkerThread {
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    ~Stubborn() override { Stop(); }
    bool DoThread(void*) override {
      // This local copy keeps Shared alive once the object and its member are destroyed; after the
      // sleep the step touches nothing but s.
      auto s = shared;
      ++s->steps;
      platform::SleepMs(400);
      s->stepReturned = true;
      return true;
    }
    bool EndThread(void*) override {
      ++shared->ends;
      return false;
    }
  };
  auto t = std::make_unique<Stubborn>();
  auto shared = t->shared;
  ASSERT_TRUE(t->Start());
  ASSERT_TRUE(WaitUntil([&] { return shared->steps > 0; }));
  const uint64_t start = platform::TickCount();
  EXPECT_TRUE(t->StopThread(true, 100));
  const uint64_t took = platform::TickCount() - start;
  EXPECT_GE(took, 100u);
  // The step sleeps 400 ms, so a return within 380 shows that StopThread gave up at its 100 ms
  // limit instead of waiting the step out.
  EXPECT_LT(took, 380u);
  EXPECT_FALSE(t->IsRunning());
  t.reset();  // does not wait for the stuck step
  ASSERT_TRUE(WaitUntil([&] { return shared->stepReturned.load(); }));
  // Leaves time for a further step or an EndThread call to show up, if the abandoned run were to
  // make one.
  platform::SleepMs(50);
  EXPECT_EQ(shared->steps, 1);  // the abandoned run took no further step
  EXPECT_EQ(shared->ends, 0);
}
