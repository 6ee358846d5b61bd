#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "foundation/key_tree.h"

// A parse sets a key's values under the key's lock: a key that another thread holds gets
// none of them (its lock times out), the keys after it get theirs, and the parse leaves
// every key's lock free behind it.
TEST(KeyTreeLocks, AParsePassesOverAHeldKeyAndLeavesEveryLockFree) {
  CKeyTree tree;
  CRegValueList* held = tree.GetOrAddKey("Held");
  held->SetLockTimeoutMs(30);
  std::atomic<int> step{0};
  std::thread holder([&] {
    CMutexGuard guard(held->Mutex());
    step = 1;
    while (step.load() != 2) std::this_thread::yield();
  });
  while (step.load() != 1) std::this_thread::yield();
  const std::string text = "REGEDIT4\r\n[Held]\r\n\"a\"=\"1\"\r\n\"b\"=dword:00000002\r\n[Free]\r\n\"c\"=\"3\"\r\n";
  EXPECT_TRUE(tree.ParseRegText(text.data(), text.size(), true));
  step = 2;
  holder.join();
  EXPECT_EQ(held->Count(), 0u);
  ASSERT_NE(tree.GetKey("Free"), nullptr);
  EXPECT_STREQ(tree.GetKey("Free")->GetText("c"), "3");

  EXPECT_TRUE(tree.ParseRegText(text.data(), text.size(), true));
  EXPECT_STREQ(held->GetText("a"), "1");
  EXPECT_EQ(held->GetDword("b", 0), 2u);
  std::thread other([&] {
    for (const char* path : {"Held", "Free"}) {
      CMutexLock& lock = tree.GetKey(path)->Mutex();
      EXPECT_TRUE(lock.Lock(0)) << path;
      lock.Unlock();
    }
  });
  other.join();
}
