#include "foundation/locked_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "support/temp_dir.h"

namespace {

struct ItemNode : LISTNODE {
  uint32_t a = 0;
  uint32_t b = 0;
};

// A list with two 32-bit fields in its raw records.
class ItemList : public TLockedList<ItemNode> {
 public:
  ~ItemList() override { Clear(); }

 protected:
  uint32_t NodeSize() const override { return kRawHeaderSize + 8; }
  void WriteRawFields(const LISTNODE* n, uint8_t* out) const override {
    auto* node = static_cast<const ItemNode*>(n);
    std::memcpy(out, &node->a, 4);
    std::memcpy(out + 4, &node->b, 4);
  }
  void ReadRawFields(LISTNODE* n, const uint8_t* in) const override {
    auto* node = static_cast<ItemNode*>(n);
    std::memcpy(&node->a, in, 4);
    std::memcpy(&node->b, in + 4, 4);
  }
};

class HashedItemList : public TLockedList<ItemNode, CHashedList> {
 public:
  ~HashedItemList() override { Clear(); }
};

template <typename List>
class NameLookup : public ::testing::Test {};
using ListTypes = ::testing::Types<ItemList, HashedItemList>;
TYPED_TEST_SUITE(NameLookup, ListTypes);

}  // namespace

TYPED_TEST(NameLookup, FindsEarliestExactMatch) {
  TypeParam list;
  ItemNode data;
  data.a = 1;
  auto* first = list.AddItem(&data, 1, "abc");
  data.a = 2;
  list.AddItem(&data, 2, "abc");
  list.AddItem(&data, 3, "abcd");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(list.ItemByName("abc"), first);
  EXPECT_EQ(list.ItemByName("abcd")->key, 3);
  EXPECT_EQ(list.ItemByName("abcde", 3), first);  // length limits the compare
  EXPECT_EQ(list.ItemByName("ab"), nullptr);
  EXPECT_EQ(list.ItemByName(nullptr), nullptr);
  EXPECT_EQ(list.ItemByName("ABC"), nullptr);
  EXPECT_EQ(list.ItemByNameNoCase("ABCD")->key, 3);
  EXPECT_EQ(first->a, 1u);
}

TYPED_TEST(NameLookup, EmptyNameMatchesFirstUnnamedOrEmpty) {
  TypeParam list;
  list.AddItem(nullptr, 1, "x");
  list.AddItem(nullptr, 2);  // no name
  list.AddItem(nullptr, 3, "");
  EXPECT_EQ(list.ItemByName("")->key, 2);
}

TYPED_TEST(NameLookup, ClearThenAddRebuildsTheIndex) {
  TypeParam list;
  list.AddItem(nullptr, 1, "one");
  list.Clear();
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(list.ItemByName("one"), nullptr);
  list.AddItem(nullptr, 7, "one");
  EXPECT_EQ(list.ItemByName("one")->key, 7);
}

TEST(LockedList, NoCaseSearchStopsAtUnnamedFirstNode) {
  ItemList list;
  list.AddItem(nullptr, 1);
  list.AddItem(nullptr, 2, "Name");
  EXPECT_EQ(list.ItemByNameNoCase("name"), nullptr);
}

TEST(LockedList, PositionsAndMoves) {
  ItemList list;
  EXPECT_EQ(list.GetAt(0), nullptr);
  auto* a = list.AddItem(nullptr, 1);
  auto* b = list.AddItem(nullptr, 2);
  auto* c = list.AddItem(nullptr, 3);
  EXPECT_EQ(list.GetAt(3), nullptr);
  EXPECT_EQ(list.GetAt(2), c);
  EXPECT_FALSE(list.MoveUp(a));
  EXPECT_FALSE(list.MoveDown(c));
  EXPECT_TRUE(list.MoveUp(c));  // a c b
  EXPECT_EQ(list.GetAt(1), c);
  EXPECT_EQ(list.Last(), b);
  EXPECT_TRUE(list.MoveDown(a));  // c a b
  EXPECT_EQ(list.First(), c);
  EXPECT_EQ(list.GetAt(1), a);
  EXPECT_EQ(a->prev, c);
  EXPECT_EQ(b->prev, a);
  EXPECT_TRUE(list.Remove(a, true));
  EXPECT_EQ(list.Count(), 2u);
  EXPECT_EQ(c->next, b);
  EXPECT_EQ(list.Contains(c), c);
  ItemList other;
  auto* foreign = other.AddItem(nullptr, 9);
  other.AddItem(nullptr, 10);
  EXPECT_FALSE(list.Remove(foreign, false));  // not ours
  EXPECT_EQ(other.Count(), 2u);
}

TEST(LockedList, LockTimeoutFailsLikeNotFound) {
  ItemList list;
  list.AddItem(nullptr, 5);
  list.SetLockTimeoutMs(50);
  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    CMutexGuard g(list.Mutex());
    held = true;
    while (!release) std::this_thread::yield();
  });
  while (!held) std::this_thread::yield();
  EXPECT_EQ(list.AddItem(nullptr, 6), nullptr);
  EXPECT_EQ(list.ItemByKey(5), nullptr);
  release = true;
  holder.join();
  EXPECT_EQ(list.Count(), 1u);
  EXPECT_NE(list.ItemByKey(5), nullptr);
}

TEST(LockedList, RawImageRoundTripAndHostileRecords) {
  TempDir dir;
  ItemList list;
  ItemNode data;
  for (uint32_t i = 0; i < 3; ++i) {
    data.a = i;
    data.b = 100 + i;
    list.AddItem(&data, 40 + int(i), "named");
  }
  const std::string path = dir.File("list.raw");
  EXPECT_EQ(list.SaveRaw(path), 3u * 32u);

  ItemList back;
  EXPECT_EQ(back.LoadRaw(path, false), 96u);
  ASSERT_EQ(back.Count(), 3u);
  EXPECT_EQ(back.ItemAt(2)->b, 102u);
  EXPECT_EQ(back.ItemAt(2)->key, 0);  // keys and names are not restored
  EXPECT_EQ(back.ItemAt(2)->Name(), nullptr);

  std::vector<uint8_t> bytes;
  ASSERT_TRUE(platform::ReadWholeFile(path, bytes));
  // A record of another size is skipped; a size word past the end or below the header ends the parse.
  std::vector<uint8_t> odd(40, 0);
  odd[0] = 40;
  bytes.insert(bytes.begin(), odd.begin(), odd.end());
  EXPECT_EQ(back.ParseRaw(bytes.data(), uint32_t(bytes.size()), false), bytes.size());
  EXPECT_EQ(back.Count(), 3u);
  for (uint32_t bad : {0u, 4u, 0xFFFFFFF0u}) {
    std::vector<uint8_t> tail = bytes;
    tail.insert(tail.end(), {uint8_t(bad), uint8_t(bad >> 8), uint8_t(bad >> 16), uint8_t(bad >> 24), 0, 0, 0, 0});
    EXPECT_EQ(back.ParseRaw(tail.data(), uint32_t(tail.size()), false), bytes.size()) << bad;
    EXPECT_EQ(back.Count(), 3u);
  }
  EXPECT_EQ(back.ParseRaw(nullptr, 10, false), 0u);
}

TEST(HashedList, BucketIsLowByteOfZlibCrc) {
  EXPECT_EQ(CHashedList::BucketOf("123456789", 9, 0xFF), 0x26u);  // CRC-32 0xCBF43926
  EXPECT_EQ(CHashedList::BucketOf("", 0, 0xFF), 0u);
}

// The index grows with the list: every name stays findable through the growths, nodes
// removed before and after stay gone, and of two nodes of one name the earlier is found.
TEST(HashedList, BucketsGrowWithTheListAndKeepEveryName) {
  HashedItemList list;
  constexpr int kNames = 20000;
  const auto name = [](int i) { return "value " + std::to_string(i); };
  std::vector<LISTNODE*> first(kNames);
  for (int i = 0; i < kNames; ++i) {
    first[i] = list.AddItem(nullptr, i, name(i));
    if (i == 600) list.AddItem(nullptr, -1, name(3));  // a second "value 3" before any growth
  }
  EXPECT_GE(list.BucketCount(), static_cast<uint32_t>(kNames / 2));
  for (int i = 0; i < kNames; i += 10) list.AddItem(nullptr, kNames + i, name(i));  // after the growths
  for (int i = 0; i < kNames; i += 3) ASSERT_TRUE(list.Remove(first[i], true));
  for (int i = 0; i < kNames; ++i) {
    const LISTNODE* found = list.FindByName(name(i).c_str());
    int expected = i;
    if (i % 3 == 0) expected = i == 3 ? -1 : i % 10 == 0 ? kNames + i : INT32_MIN;
    if (expected == INT32_MIN) {
      EXPECT_EQ(found, nullptr) << i;
    } else {
      ASSERT_NE(found, nullptr) << i;
      EXPECT_EQ(found->key, expected) << i;
    }
  }
  // The list's own order is the order of adding, whatever the buckets did.
  int previous = -2;
  for (const LISTNODE* n = list.First(); n && n->key < kNames; n = n->next) {
    if (n->key == -1) continue;
    EXPECT_GT(n->key, previous);
    previous = n->key;
  }
  list.Clear();
  EXPECT_EQ(list.BucketCount(), 0u);
  list.AddItem(nullptr, 7, "again");
  EXPECT_EQ(list.BucketCount(), 0u);  // one name needs no table
  list.AddItem(nullptr, 8, "once more");
  EXPECT_EQ(list.BucketCount(), CHashedList::kFirstBuckets);
  ASSERT_NE(list.FindByName("again"), nullptr);
  ASSERT_NE(list.FindByName("once more"), nullptr);
  EXPECT_EQ(list.FindByName("value 1"), nullptr);
}

// A list's one named node is kept without a table, beside any number of unnamed ones; the
// table made for a second name keeps the first ahead of a later node of the same name.
TEST(HashedList, OneNamedNodeAndTheTableForASecond) {
  HashedItemList list;
  for (int i = 0; i < 50; ++i) list.AddItem(nullptr, -i);
  LISTNODE* one = list.AddItem(nullptr, 1, "same");
  EXPECT_EQ(list.FindByName("same"), one);
  EXPECT_EQ(list.FindByName("sam"), nullptr);
  ASSERT_TRUE(list.Remove(one, true));
  EXPECT_EQ(list.FindByName("same"), nullptr);
  one = list.AddItem(nullptr, 2, "same");
  list.AddItem(nullptr, 3, "same");
  list.AddItem(nullptr, 4, "other");
  EXPECT_EQ(list.FindByName("same"), one);
  ASSERT_TRUE(list.Remove(one, true));
  ASSERT_NE(list.FindByName("same"), nullptr);
  EXPECT_EQ(list.FindByName("same")->key, 3);
  EXPECT_EQ(list.FindByName("other")->key, 4);
}

// Many nodes of few names, added and removed at random while the index grows from its
// first size: after every step the hashed find gives the node the plain walk gives (the
// earliest added of its name), and a removed node is never found again.
TEST(HashedList, FindAgreesWithThePlainWalkThroughAddsAndRemoves) {
  for (const uint32_t names : {3u, 40u, 700u}) {
    HashedItemList hashed;
    ItemList plain;
    std::vector<std::pair<LISTNODE*, LISTNODE*>> live;  // the same node in both lists
    uint32_t seed = names;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (int step = 0; step < 6000; ++step) {
      if (live.empty() || next() % 3 != 0) {
        const std::string name = "n" + std::to_string(next() % names);
        live.emplace_back(hashed.AddItem(nullptr, step, name), plain.AddItem(nullptr, step, name));
      } else {
        const size_t at = next() % live.size();
        ASSERT_TRUE(hashed.Remove(live[at].first, true));
        ASSERT_TRUE(plain.Remove(live[at].second, true));
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
      }
      const std::string probe = "n" + std::to_string(next() % names);
      const LISTNODE* want = plain.FindByName(probe.c_str());
      const LISTNODE* got = hashed.FindByName(probe.c_str());
      ASSERT_EQ(got ? got->key : -1, want ? want->key : -1) << names << " names, step " << step << ", " << probe;
    }
    for (uint32_t i = 0; i < names; ++i) {
      const std::string probe = "n" + std::to_string(i);
      const LISTNODE* want = plain.FindByName(probe.c_str());
      const LISTNODE* got = hashed.FindByName(probe.c_str());
      ASSERT_EQ(got ? got->key : -1, want ? want->key : -1) << names << " names, " << probe;
    }
  }
}
