#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/timeout_list.h"

namespace {

TEST(TimeoutList, ValuesStampsAndPurge) {
  for (uint64_t start : {uint64_t(1000), uint64_t(0xFFFFFFFFu) - 1000}) {  // also across the 32-bit wrap
    uint64_t now = start;
    CTimeoutList list([&] { return now; });
    EXPECT_EQ(list.GetValue(7, true), 0u);
    EXPECT_EQ(list.Count(), 0u);  // a lookup creates nothing

    EXPECT_TRUE(list.SetValue(1, 11));  // the login that keeps coming back
    EXPECT_TRUE(list.SetValue(2, 22));  // the one that never does
    for (int minute = 1; minute <= 6; ++minute) {
      now += 60000;
      EXPECT_EQ(list.GetValue(1, true), 11u);
      list.Purge(300000);
    }
    EXPECT_EQ(list.GetValue(1, false), 11u);
    EXPECT_EQ(list.GetValue(2, false), 0u) << start;
    EXPECT_EQ(list.Count(), 1u);

    // A new value keeps the old stamp; only a refreshing lookup renews it.
    EXPECT_TRUE(list.SetValue(1, 12));
    now += 200000;
    EXPECT_TRUE(list.SetValue(1, 13));
    now += 200000;
    EXPECT_TRUE(list.Purge(300000));
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_FALSE(list.Purge(300000));
  }
}

TEST(TimeoutList, PurgeRacesLookupsSafely) {
  std::atomic<uint64_t> now{0};
  CTimeoutList list([&] { return now.load(); });
  std::atomic<bool> stop{false};
  std::thread purger([&] {
    while (!stop) {
      now += 5;
      list.Purge(3);
    }
  });
  for (int i = 0; i < 20000; ++i) {
    list.SetValue(i % 17, static_cast<uint32_t>(i));
    list.GetValue(i % 13, true);
  }
  stop = true;
  purger.join();
  SUCCEED();
}

}  // namespace
