#include "platform/side_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <vector>

namespace {

// The processors this thread may use, in order.
std::vector<int> Allowed() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  return cpus;
}

// Keeps the calling thread to `cpus` while it lives, then gives it back what it had.
class Pinned {
 public:
  explicit Pinned(const std::vector<int>& cpus) {
    CPU_ZERO(&before_);
    sched_getaffinity(0, sizeof before_, &before_);
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int cpu : cpus) CPU_SET(cpu, &set);
    ok_ = sched_setaffinity(0, sizeof set, &set) == 0;
  }
  ~Pinned() { sched_setaffinity(0, sizeof before_, &before_); }
  Pinned(const Pinned&) = delete;
  Pinned& operator=(const Pinned&) = delete;
  bool Ok() const { return ok_; }

 private:
  cpu_set_t before_;
  bool ok_ = false;
};

TEST(SideThread, RunsItsWorkOnceAndJoinsOnDestruction) {
  std::atomic<int> runs{0};
  {
    platform::SideThread thread([&] { runs.fetch_add(1); });
  }
  EXPECT_EQ(runs.load(), 1);
  platform::SideThread joined([&] { runs.fetch_add(1); });
  joined.Join();
  EXPECT_EQ(runs.load(), 2);
  joined.Join();  // a second join returns
}

// Its maker kept to two processors, the thread may use only one of them; kept to one, it
// shares that one rather than fail.
TEST(SideThread, IsKeptOffItsMakersProcessorWhenThereIsAnother) {
  const std::vector<int> cpus = Allowed();
  ASSERT_FALSE(cpus.empty());
  struct Case {
    std::vector<int> pinned;
    bool elsewhere;
  };
  std::vector<Case> cases = {{{cpus[0]}, false}};
  if (cpus.size() >= 2) cases.push_back({{cpus[0], cpus[1]}, true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pinned.size());
    const Pinned pin(c.pinned);
    ASSERT_TRUE(pin.Ok());
    std::vector<int> threadCpus;
    {
      platform::SideThread thread([&] { threadCpus = Allowed(); });
    }
    if (c.elsewhere) {
      // The one its maker was on when it made it is left out (which one that was, the test
      // cannot know: the maker may move between the two).
      ASSERT_EQ(threadCpus.size(), 1u);
      EXPECT_TRUE(threadCpus[0] == c.pinned[0] || threadCpus[0] == c.pinned[1]);
    } else {
      EXPECT_EQ(threadCpus, c.pinned);
    }
  }
}

}  // namespace
