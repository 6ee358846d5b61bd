#include "platform/poller.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

TEST(Poller, ReportsWhatIsWatchedAndNothingOnceRemoved) {
  platform::Poller poller;
  ASSERT_TRUE(poller.Valid());
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  int tag = 0;
  ASSERT_TRUE(poller.Add(pair[0], platform::kPollRead, &tag));
  platform::Poller::Ready ready[4];
  EXPECT_EQ(poller.Wait(ready, 4, 0), 0);
  ASSERT_EQ(write(pair[1], "x", 1), 1);
  ASSERT_EQ(poller.Wait(ready, 4, 1000), 1);
  EXPECT_EQ(ready[0].tag, &tag);
  EXPECT_EQ(ready[0].events, platform::kPollRead);
  // Level-triggered: still readable, still reported.
  ASSERT_EQ(poller.Wait(ready, 4, 0), 1);
  ASSERT_TRUE(poller.Modify(pair[0], platform::kPollWrite, &tag));
  ASSERT_EQ(poller.Wait(ready, 4, 0), 1);
  EXPECT_EQ(ready[0].events, platform::kPollWrite);

  // A copy of the descriptor (as a child holds one until its exec) would keep a merely
  // closed descriptor in the set; removed first, it is gone.
  const int copy = dup(pair[0]);
  poller.Remove(pair[0]);
  close(pair[0]);
  EXPECT_EQ(poller.Wait(ready, 4, 50), 0);
  close(copy);

  close(pair[1]);
}

}  // namespace
