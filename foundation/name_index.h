#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

// An index from the 32-bit hashes of names to the records that hold the names, for the
// settings stores' lookups by name. One flat table probed linearly: an add or a lookup
// reads one place in memory (the record itself only on a matching hash), and only a growth
// allocates, so a load of many values makes no small allocations and no scattered reads
// for its index. A find passes the test of its name, so a store keeps its own case rules.
//
// Of several records of one hash a find meets them in the order they were added, through
// growths and removals alike: a lookup finds the earliest of one name.
//
// Not locked: the owner guards it as it guards its records.
class CNameIndex {
 public:
  // The table holds no slots until the first add, then kFirstSlots; it doubles whenever
  // the records would fill more than half of it, so a probe stays short.
  static constexpr uint32_t kFirstSlots = 8;

  CNameIndex() = default;
  CNameIndex(const CNameIndex&) = delete;
  CNameIndex& operator=(const CNameIndex&) = delete;

  uint32_t SlotCount() const { return slotCount_; }
  uint32_t Count() const { return count_; }

  // The earliest added record of this hash for which same(record) holds, or null.
  template <typename Same>
  void* Find(uint32_t hash, Same&& same) const {
    if (!slotCount_) return nullptr;
    const Slot* table = Slots();
    for (uint32_t i = Home(hash);; i = (i + 1) & mask_) {
      const Slot& slot = table[i];
      if (!slot.record) return nullptr;
      if (slot.hash == hash && same(static_cast<const void*>(slot.record))) return slot.record;
    }
  }
  // Adds the record after every record of this hash, unless it is indexed already.
  void Add(uint32_t hash, void* record);
  // False when the record was not indexed under this hash.
  bool Remove(uint32_t hash, const void* record);
  // Frees the table.
  void Clear();

 protected:
  struct Slot {
    uint32_t hash;
    void* record;  // null: the slot is free
  };
  // The first table is to be the kFirstSlots slots at `table`, which the owner holds.
  void HoldFirstTable(Slot* table) { first_ = table; }

 private:
  // Multiplied by 2^32 / golden ratio and the top bits taken, so that a hash weak in its
  // low bits still spreads over the table.
  uint32_t Home(uint32_t hash) const { return static_cast<uint32_t>((hash * 0x9E3779B9u) >> shift_); }
  Slot* Slots() { return heap_ ? heap_.get() : first_; }
  const Slot* Slots() const { return heap_ ? heap_.get() : first_; }
  void Place(Slot* table, uint32_t hash, void* record) const;
  void Grow();

  uint32_t slotCount_ = 0;
  uint32_t mask_ = 0;
  uint32_t shift_ = 32;
  uint32_t count_ = 0;
  Slot* first_ = nullptr;  // the owner's first table, used while no larger one is needed
  std::unique_ptr<Slot[]> heap_;
};

// A CNameIndex of records of one type. With FirstTableInline the first table lives in the
// index itself: an owner made many times over, most often with a few names (a value list
// per key of a tree), then spends no allocation on it.
template <typename Record, bool FirstTableInline = false>
class TNameIndex : public CNameIndex {
 public:
  TNameIndex() {
    if constexpr (FirstTableInline) HoldFirstTable(firstTable_.data());
  }

  template <typename Same>
  Record* Find(uint32_t hash, Same&& same) const {
    return static_cast<Record*>(
        CNameIndex::Find(hash, [&same](const void* record) { return same(static_cast<const Record*>(record)); }));
  }

 private:
  [[no_unique_address]] std::array<Slot, FirstTableInline ? kFirstSlots : 0> firstTable_;
};
