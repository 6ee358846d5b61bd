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
  std::atomic<int> purges{0};
  std::thread purger([&] {
    while (!stop) {
      now += 5;
      if (list.Purge(3)) ++purges;
    }
  });
  // Key k only ever holds values i with i % 17 == k; a lookup sees one of those or a purged 0.
  int wrong = 0, refused = 0;
  for (int i = 0; i < 20000; ++i) {
    if (!list.SetValue(i % 17, static_cast<uint32_t>(i))) ++refused;
    const uint32_t v = list.GetValue(i % 13, true);
    if (v != 0 && static_cast<int>(v % 17) != i % 13) ++wrong;
  }
  stop = true;
  purger.join();
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(purges.load(), 0);
  // Quiet again, the list holds what was set last.
  EXPECT_TRUE(list.SetValue(3, 3));
  EXPECT_EQ(list.GetValue(3, false), 3u);
  EXPECT_LE(list.Count(), 17u);
}

}  // namespace
