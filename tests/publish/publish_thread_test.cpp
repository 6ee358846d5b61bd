#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <thread>

#include "foundation/event_log.h"
#include "foundation/path_utils.h"
#include "platform/ticks.h"
#include "platform/files.h"
#include "publish/pub_names.h"
#include "publish/publish_thread.h"
#include "publish_fakes.h"
#include "support/temp_dir.h"

namespace {

class PublishThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GetMsgList().RemoveAll();
    rig.images.images["Img"] = {320, 240};
    rig.cacheFolder = dir.File("Cache");
  }
  PUBINFO* Add(const PUBINFO& t) { return rig.list.AddTask(t); }
  // Passes every `stepMs` for `totalMs` of fake time.
  void RunFor(CPublishThread& thread, uint64_t totalMs, uint64_t stepMs = 100) {
    for (uint64_t t = 0; t < totalMs; t += stepMs) {
      thread.RunPass();
      rig.clock.Advance(stepMs);
    }
  }
  std::vector<uint32_t> FiredSeconds() const {
    std::vector<uint32_t> out;
    for (const auto& f : rig.transports.firings) out.push_back(f.sec);
    return out;
  }
  static bool HasLog(const char* title, const char* message) {
    for (const auto& e : GetMsgList().Entries()) {
      if (e.title == title && e.message == message) return true;
    }
    return false;
  }

  TempDir dir;
  PublishRig rig;
};

TEST_F(PublishThreadTest, DisabledPublishingFiresNothingAndRestartsIntervals) {
  Add(MakeTask(kPubDisk, "Img", 5));
  rig.settings.enabled = false;
  CPublishThread thread(rig.Context());
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(thread.RunPass(), CPublishThread::kIdleWaitMs);
    rig.clock.Advance(1000);
  }
  EXPECT_TRUE(rig.transports.firings.empty());

  // Switched on, the task waits one full interval before its first firing.
  rig.settings.enabled = true;
  const uint64_t start = rig.clock.ticks;
  RunFor(thread, 12000);
  ASSERT_EQ(rig.transports.firings.size(), 2u);
  EXPECT_GE(rig.transports.firings[0].ticks - start, 5000u);
  EXPECT_LE(rig.transports.firings[0].ticks - start, 5200u);
  EXPECT_GE(rig.transports.firings[1].ticks - rig.transports.firings[0].ticks, 5000u);

  // Off and on again: the interval starts anew.
  rig.settings.enabled = false;
  thread.RunPass();
  rig.settings.enabled = true;
  const size_t before = rig.transports.firings.size();
  RunFor(thread, 4900);
  EXPECT_EQ(rig.transports.firings.size(), before);
}

TEST_F(PublishThreadTest, ClockAlignedFiresOncePerMultiple) {
  rig.clock.sec = 30;
  Add(MakeTask(kPubDisk, "Img", 60, kPubClockAligned));
  CPublishThread thread(rig.Context());
  RunFor(thread, 300000);  // seconds 30 to 330
  EXPECT_EQ(FiredSeconds(), (std::vector<uint32_t>{60, 120, 180, 240, 300}));
  // The clock, not the task's own timer, decides: each firing is on its multiple.
  for (const auto& f : rig.transports.firings) EXPECT_EQ(f.sec % 60, 0u);
}

TEST_F(PublishThreadTest, ClockAlignedCatchesAMultipleMissedBySlowPasses) {
  rig.clock.sec = 8;
  Add(MakeTask(kPubDisk, "Img", 10, kPubClockAligned));
  CPublishThread thread(rig.Context());
  // Passes 2.5 s apart (a slow publish elsewhere): multiples 10, 20, 30 each fire once,
  // late but never skipped nor doubled.
  RunFor(thread, 30000, 2500);
  std::vector<uint32_t> secs = FiredSeconds();
  ASSERT_EQ(secs.size(), 3u);
  for (size_t i = 0; i < secs.size(); ++i) {
    EXPECT_GE(secs[i], 10 * (i + 1));
    EXPECT_LT(secs[i], 10 * (i + 1) + 3);
  }
}

TEST_F(PublishThreadTest, ClockAlignedAcrossMidnight) {
  rig.clock.sec = 86395;
  Add(MakeTask(kPubDisk, "Img", 7, kPubClockAligned));
  CPublishThread thread(rig.Context());
  RunFor(thread, 13000);  // 86395 .. 86399, 0 .. 7
  // 86394 was before the start; 0 and 7 are multiples (7 divides no day, so it realigns).
  EXPECT_EQ(FiredSeconds(), (std::vector<uint32_t>{0, 7}));
}

TEST_F(PublishThreadTest, OneSecondClockTasksFireEverySecondWithoutDoubling) {
  for (int i = 0; i < 10; ++i) Add(MakeTask(kPubDisk, "Img", 1, kPubClockAligned));
  CPublishThread thread(rig.Context());
  rig.clock.Advance(50);  // passes fall between second boundaries
  RunFor(thread, 10000);
  // Ten tasks, ten seconds: each task fires once per second.
  EXPECT_EQ(rig.transports.firings.size(), 100u);
  std::map<uint32_t, int> perSecond;
  for (auto s : FiredSeconds()) ++perSecond[s];
  for (const auto& [s, n] : perSecond) EXPECT_EQ(n, 10) << "second " << s;
}

TEST_F(PublishThreadTest, ThePassWakesWhenATimedTaskFallsDue) {
  // Run as the thread does: each wait as long as the pass asked for.
  auto runByWaits = [&](CPublishThread& thread, uint64_t totalMs) {
    const uint64_t end = rig.clock.ticks + totalMs;
    for (int passes = 0; rig.clock.ticks < end && passes < 100000; ++passes) {
      rig.clock.Advance(thread.RunPass());
    }
  };
  {
    // Ten tasks on one-second multiples fire a millisecond after each second turns, each once.
    for (int i = 0; i < 10; ++i) Add(MakeTask(kPubDisk, "Img", 1, kPubClockAligned));
    CPublishThread thread(rig.Context());
    rig.clock.Advance(970);
    EXPECT_EQ(thread.RunPass(), 31u);  // 30 ms to the turn, then one past it
    rig.transports.firings.clear();    // second 0 is a multiple: the first pass fired
    runByWaits(thread, 10000);
    ASSERT_EQ(rig.transports.firings.size(), 100u);
    std::map<uint32_t, int> perSecond;
    for (const auto& f : rig.transports.firings) {
      EXPECT_EQ(f.ticks % 1000, 1u) << "second " << f.sec;
      ++perSecond[f.sec];
    }
    for (const auto& [sec, n] : perSecond) EXPECT_EQ(n, 10) << "second " << sec;
  }
  rig.list.Clear();
  rig.transports.firings.clear();
  {
    // An interval task fires just after its interval ends, not on the next 100 ms pass.
    PUBINFO* t = Add(MakeTask(kPubDisk, "Img", 5));
    CPublishThread thread(rig.Context());
    thread.RunPass();  // the interval starts
    const uint64_t start = rig.clock.ticks;
    runByWaits(thread, 5500);
    ASSERT_EQ(rig.transports.firings.size(), 1u);
    EXPECT_EQ(rig.transports.firings[0].ticks - start, 5001u);
    // A motion task and clip frames keep the usual pace.
    rig.list.Remove(t, true);
    Add(MakeTask(kPubDisk, "Img", 5, kPubOnMotion));
    EXPECT_EQ(thread.RunPass(), CPublishThread::kPassWaitMs);
  }
  rig.list.Clear();
  rig.transports.firings.clear();
  {
    // Deliveries that run past the turn of the second the pass was to wake for start the
    // next pass at once.
    Add(MakeTask(kPubDisk, "Img", 1, kPubClockAligned));
    Add(MakeTask(kPubDisk, "Img", 1, kPubClockAligned));
    CPublishThread thread(rig.Context());
    rig.transports.during = [&](PUBINFO&) { rig.clock.Advance(1200); };
    EXPECT_EQ(thread.RunPass(), 0u);
    EXPECT_EQ(rig.transports.firings.size(), 2u);
  }
}

TEST_F(PublishThreadTest, MotionTaskHoldsOff) {
  PUBINFO t = MakeTask(kPubEmail, "Img", 30, kPubOnMotion);
  t.motion = 2;
  t.motionInterval = 0;
  PUBINFO* task = Add(t);
  rig.motion.stamps[2] = 0;
  CPublishThread thread(rig.Context());
  RunFor(thread, 1000);
  EXPECT_TRUE(rig.transports.firings.empty());

  rig.motion.stamps[2] = 5;  // a detection
  RunFor(thread, 1000);
  ASSERT_EQ(rig.transports.firings.size(), 1u);
  EXPECT_EQ(task->motionInterval, 30u);

  // Detections during the 30 s hold-off are consumed and ignored.
  for (int i = 0; i < 28; ++i) {
    rig.motion.stamps[2] += 1;
    RunFor(thread, 1000);
  }
  EXPECT_EQ(rig.transports.firings.size(), 1u);
  RunFor(thread, 3000);
  EXPECT_EQ(rig.transports.firings.size(), 1u);  // no new detection after the hold-off
  rig.motion.stamps[2] += 1;
  RunFor(thread, 200);
  EXPECT_EQ(rig.transports.firings.size(), 2u);

  // A driver that does not exist never fires.
  task->motion = 9;
  rig.motion.stamps[2] += 1;
  RunFor(thread, 40000, 1000);
  EXPECT_EQ(rig.transports.firings.size(), 2u);
}

TEST_F(PublishThreadTest, ClipCollectedInCacheAndHandedOver) {
  PUBINFO t = MakeTask(kPubDisk, "Img", 10, kPubMainClip);
  t.filename = "clip.avi";
  t.path = dir.path();
  t.aviCapFrames = 0;  // read as 1 per 1 s
  t.aviCapSeconds = 0;
  PUBINFO* task = Add(t);
  CPublishThread thread(rig.Context());
  std::string clipSeen;
  size_t frames = 0;
  rig.transports.during = [&](PUBINFO& p) {
    clipSeen = p.clipFile;
    frames = TempDir::Read(p.clipFile).size() / 6;
    struct stat st;
    EXPECT_EQ(stat(p.clipFile.c_str(), &st), 0);  // the clip exists while it is delivered
  };
  RunFor(thread, 10200);
  EXPECT_EQ(task->aviCapFrames, 1u);
  EXPECT_EQ(task->aviCapSeconds, 1u);
  ASSERT_EQ(rig.transports.firings.size(), 1u);
  // The clip sits in the cache under the hashed name of its target and keeps ".avi".
  EXPECT_EQ(clipSeen, platform::NativePath(MakeHashedFileName(BuildPath(dir.path(), "clip.avi"), rig.cacheFolder)));
  EXPECT_EQ(clipSeen.substr(0, rig.cacheFolder.size()), rig.cacheFolder);
  EXPECT_EQ(clipSeen.substr(clipSeen.size() - 4), ".avi");
  // One frame a second for ten seconds, and the clip deleted after the firing.
  EXPECT_GE(frames, 10u);
  EXPECT_LE(frames, 11u);
  EXPECT_TRUE(task->clipFile.empty());
  struct stat st;
  EXPECT_NE(stat(clipSeen.c_str(), &st), 0);
  // Without 0x1000 the clip is uncompressed.
  auto* writer = static_cast<FakeClipWriter*>(task->clipWriter[0].get());
  EXPECT_FALSE(writer->IsOpen());
  EXPECT_EQ(writer->fourCC, 0u);
  EXPECT_EQ(writer->rate, 8u);
  EXPECT_EQ(writer->scale, 1u);
}

TEST_F(PublishThreadTest, ClipFrameRateAndTimedTaskWithoutClip) {
  PUBINFO t = MakeTask(kPubDisk, "Img", 3, kPubMainClip | kPubCompress);
  t.filename = "clip.avi";
  t.aviCapFrames = 2;
  t.aviCapSeconds = 1;
  PUBINFO* task = Add(t);
  CPublishThread thread(rig.Context());
  size_t frames = 0;
  rig.transports.during = [&](PUBINFO& p) { frames = TempDir::Read(p.clipFile).size() / 6; };
  RunFor(thread, 3150);
  ASSERT_EQ(rig.transports.firings.size(), 1u);
  EXPECT_GE(frames, 5u);  // two frames a second for three seconds
  EXPECT_LE(frames, 7u);
  EXPECT_EQ(static_cast<FakeClipWriter*>(task->clipWriter[0].get())->fourCC, kFourCCMpg4);

  // No image: no clip grows, and the timed firing waits for one.
  rig.images.images.clear();
  RunFor(thread, 7000);
  EXPECT_EQ(rig.transports.firings.size(), 1u);
}

TEST_F(PublishThreadTest, ClipFramesOnMotionConsumeTheStamp) {
  PUBINFO t = MakeTask(kPubDisk, "Img", 30, kPubOnMotion | kPubMainClip | kPubClipOnMotion);
  t.filename = "clip.avi";
  t.motion = 0;
  Add(t);
  rig.motion.stamps[0] = 0;
  CPublishThread thread(rig.Context());
  RunFor(thread, 500);
  rig.motion.stamps[0] = 1;
  RunFor(thread, 500);
  // The clip step saw the detection, so the motion firing of the same pass did not.
  EXPECT_TRUE(rig.transports.firings.empty());
}

TEST_F(PublishThreadTest, GraphSoundAndFailures) {
  PUBINFO a = MakeTask(kPubFtp, "Img", 1, kPubSound);
  a.snd = "bell.wav";
  Add(a);
  Add(MakeTask(kPubDisk, "Img", 1, kPubSound));  // built-in sound
  Add(MakeTask(7, "Img", 1));                    // an unknown type publishes nothing
  CPublishThread thread(rig.Context());
  RunFor(thread, 1200);
  EXPECT_EQ(rig.host.graph, (std::vector<uint32_t>{kGraphFtp, kGraphDisk}));
  EXPECT_EQ(rig.host.sounds, (std::vector<std::string>{"bell.wav", ""}));

  // A failed delivery: no graph event, no sound, counted, and the next firing is on time.
  rig.transports.result = false;
  for (int i = 0; i < 20 && thread.GetStats().failed < 2; ++i) RunFor(thread, 100);
  EXPECT_EQ(thread.GetStats().failed, 2u);
  EXPECT_EQ(rig.host.graph.size(), 2u);
  const uint64_t failedAt = rig.transports.firings.back().ticks;
  rig.transports.result = true;
  RunFor(thread, 1200);
  EXPECT_EQ(rig.host.graph.size(), 4u);
  EXPECT_EQ(rig.transports.firings.back().ticks - failedAt, 1100u);  // interval plus one pass
}

// A numbered name goes out only once the task file holds the counter past it: a restart
// after a crash at any moment reads a number that was never given. A task file that
// cannot be written is said once, and the pictures still go out.
TEST_F(PublishThreadTest, ANumberedNameGoesOutOnlyAfterItsCounterIsOnDisk) {
  PUBINFO t = MakeTask(kPubDisk, "Img", 1, kPubNumber);
  t.filename = "cam#.jpg";
  t.startIndex = 1;
  t.stopIndex = 1000;
  t.currentIndex = 1;
  Add(t);
  Add(MakeTask(kPubDisk, "Img", 1));  // an unnumbered task saves nothing of its own
  PublishContext ctx = rig.Context();
  ctx.taskFile = dir.File("Publishing.cfg");
  std::vector<std::pair<std::string, uint32_t>> seen;  // the name, the counter on disk then
  rig.transports.during = [&](PUBINFO& task) {
    if (!(task.f1 & kPubNumber)) return;
    CPubList onDisk;
    uint32_t counter = 0;
    if (onDisk.Load(ctx.taskFile) && onDisk.FirstItem()) counter = onDisk.FirstItem()->currentIndex;
    seen.emplace_back(task.expandedName, counter);
  };
  {
    CPublishThread thread(ctx);
    RunFor(thread, 3500);
  }
  ASSERT_EQ(seen.size(), 3u);
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].first, "cam" + std::to_string(i + 1) + ".jpg");
    EXPECT_EQ(seen[i].second, i + 2) << "the counter on disk when " << seen[i].first << " went out";
  }

  ctx.taskFile = dir.File("no-such-folder/Publishing.cfg");
  {
    CPublishThread thread(ctx);
    RunFor(thread, 2500);
  }
  int said = 0;
  for (const auto& e : GetMsgList().Entries()) said += e.message.find("Cannot save the task counters") != std::string::npos;
  EXPECT_EQ(said, 1);
  EXPECT_EQ(seen.size(), 5u);
}

TEST_F(PublishThreadTest, AnExceptionIsLoggedAndThePassGoesOn) {
  Add(MakeTask(kPubDisk, "Img", 1));
  Add(MakeTask(kPubDisk, "Other", 1));
  rig.transports.throwOnce = true;
  CPublishThread thread(rig.Context());
  RunFor(thread, 1200);
  ASSERT_EQ(rig.transports.firings.size(), 2u);
  EXPECT_EQ(rig.transports.firings[1].image, "Other");
  EXPECT_TRUE(HasLog("PublishThread()", "Assert"));
  EXPECT_EQ(thread.GetStats().errors, 1u);
}

TEST_F(PublishThreadTest, BusyTasksAreSkipped) {
  PUBINFO* task = Add(MakeTask(kPubDisk, "Img", 1));
  CPublishThread thread(rig.Context());
  EXPECT_TRUE(rig.list.SetBusy(task, true));
  RunFor(thread, 3000);
  EXPECT_TRUE(rig.transports.firings.empty());
  rig.list.SetBusy(task, false);
  RunFor(thread, 1200);
  EXPECT_EQ(rig.transports.firings.size(), 1u);
}

TEST_F(PublishThreadTest, ATaskRemovedWhileItIsDeliveredIsFreedAfterwards) {
  PUBINFO* first = Add(MakeTask(kPubDisk, "Img", 1));
  Add(MakeTask(kPubDisk, "Other", 1));
  CPublishThread thread(rig.Context());
  bool removedDuring = false;
  rig.transports.during = [&](PUBINFO& p) {
    if (&p != first || removedDuring) return;
    // The interface removes both tasks while the first is being delivered.
    EXPECT_TRUE(rig.list.Remove(first, true));
    EXPECT_TRUE(rig.list.Remove(rig.list.FirstItem(), true));
    removedDuring = true;
    p.expandedName = "still usable";  // the record stays alive until the pass lets go
  };
  RunFor(thread, 1200);
  EXPECT_TRUE(removedDuring);
  EXPECT_EQ(rig.list.Count(), 0u);
  // The second task, removed before the pass reached it, was never fired.
  ASSERT_EQ(rig.transports.firings.size(), 1u);
  RunFor(thread, 3000);
  EXPECT_EQ(rig.transports.firings.size(), 1u);
}

TEST_F(PublishThreadTest, RealThreadWithConcurrentEditsAndRemovals) {
  // The thread runs on real time; the interface marks tasks busy, edits and removes them.
  for (int i = 0; i < 4; ++i) Add(MakeTask(kPubDisk, "Img", 1));
  struct LiveClock : FakeClock {
    uint64_t Ticks() override { return platform::TickCount(); }
  };
  static LiveClock live;
  PublishContext ctx = rig.Context();
  ctx.clock = &live;
  std::atomic<int> deliveries{0};
  rig.transports.clock = nullptr;
  rig.transports.during = [&](PUBINFO&) { ++deliveries; };
  CPublishThread thread(ctx);
  ASSERT_TRUE(thread.Start());
  for (int round = 0; round < 20; ++round) {
    PUBINFO due = MakeTask(kPubDisk, "Img", 1);
    due.nextDue = 1;  // due at once; set before the thread can see the task
    rig.list.AddTask(due);
    if (PUBINFO* f = rig.list.FirstItem(); f && rig.list.SetBusy(f, true)) {
      f->filename = "edited.jpg";  // the thread is not on it now
      rig.list.SetBusy(f, false);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    rig.list.Remove(rig.list.LastItem(), true);
  }
  thread.Stop();
  EXPECT_GT(deliveries.load(), 0);
  // Every firing reached the transport once and none threw; the interface's edit held, the
  // removals took exactly the tasks added, and no task was left marked busy.
  const CPublishThread::Stats stats = thread.GetStats();
  EXPECT_EQ(stats.errors, 0u);
  EXPECT_EQ(stats.fired, static_cast<uint64_t>(deliveries.load()));
  EXPECT_EQ(stats.fired, rig.transports.firings.size());
  ASSERT_EQ(rig.list.Count(), 4u);
  EXPECT_EQ(rig.list.FirstItem()->filename, "edited.jpg");
  for (PUBINFO* t = rig.list.FirstItem(); t; t = static_cast<PUBINFO*>(t->next)) {
    EXPECT_TRUE(rig.list.SetBusy(t, true, 0));
    rig.list.SetBusy(t, false);
  }
}

}  // namespace
