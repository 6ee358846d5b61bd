// The publishing thread stopped and started again fires its tasks again.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/ticks.h"
#include "publish/publish_thread.h"
#include "publish_fakes.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

struct LiveClock : FakeClock {
  uint64_t Ticks() override { return platform::TickCount(); }
};

}  // namespace

TEST(PublishThreadRestart, StopAndStartAgainFiresAgain) {
  TempDir cache;
  PublishRig rig;
  rig.cacheFolder = cache.path();
  rig.images.images["Img"] = {32, 24};
  LiveClock live;
  PublishContext ctx = rig.Context();
  ctx.clock = &live;
  rig.transports.clock = nullptr;
  std::atomic<int> deliveries{0};
  rig.transports.during = [&](PUBINFO&) { ++deliveries; };
  PUBINFO* task = rig.list.AddTask(MakeTask(kPubDisk, "Img", 1));
  CPublishThread thread(ctx);
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    task->nextDue = 1;  // due at once; the thread is stopped, so the task is ours
    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(WaitUntil([&] { return deliveries.load() >= round; }));
    bool taken = true;
    std::thread([&] { taken = thread.IsWorkerThread(); }).join();
    EXPECT_FALSE(taken);
    EXPECT_TRUE(thread.Stop());
    EXPECT_FALSE(thread.IsRunning());
  }
}
