#include "foundation/delayed_save.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/event.h"
#include "support/patience.h"

namespace {

// A change is saved by the saver's own thread, with no stop.
TEST(DelayedSave, AChangeIsSavedSoonAfter) {
  std::atomic<int> saves{0};
  platform::Event saved;
  CDelayedSave saver(
      [&] {
        ++saves;
        saved.Set();
      },
      10);
  ASSERT_TRUE(saver.Start());
  saver.Changed();
  ASSERT_TRUE(saved.Wait(kPatienceMs));
  EXPECT_EQ(saves.load(), 1);
}

// Changes before the save are saved together, also when the saver stops before its time;
// a saver with nothing waiting saves nothing.
TEST(DelayedSave, ChangesThatWaitAreSavedOnceAndAtTheStop) {
  std::atomic<int> saves{0};
  CDelayedSave saver([&] { ++saves; }, 3600000);
  ASSERT_TRUE(saver.Start());
  for (int i = 0; i < 20; ++i) saver.Changed();
  saver.Stop();
  EXPECT_EQ(saves.load(), 1);
  ASSERT_TRUE(saver.Start());
  saver.Stop();
  EXPECT_EQ(saves.load(), 1);
}

}  // namespace
