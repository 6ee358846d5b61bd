#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

// An index from the 32-bit hashes of names to the records that hold the names, for the
// settings stores' lookups by name. One flat table probed linearly: an add or a lookup
// reads one place in memory (the record itself only on a matching hash), and only a growth
// allocates, so a load of many values makes no small allocations and no scattered reads
// for its index. The hashes lie apart from the records they lead to, so that a probe reads
// four bytes a slot and the hashes of a large store stay in the cache. A find passes the
// test of its name, so a store keeps its own case rules.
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
    hash = Stored(hash);
    const uint32_t* hashes = Hashes();
    for (uint32_t i = Home(hash);; i = (i + 1) & mask_) {
      if (!hashes[i]) return nullptr;
      if (hashes[i] == hash && same(static_cast<const void*>(Records()[i]))) return Records()[i];
    }
  }
  // Adds the record after every record of this hash, unless it is indexed already.
  void Add(uint32_t hash, void* record);
  // False when the record was not indexed under this hash.
  bool Remove(uint32_t hash, const void* record);
  // Frees the table.
  void Clear();

 protected:
  // A table of n slots: n hashes (0: the slot is free), then n records.
  static constexpr size_t TableBytes(uint32_t count) { return size_t(count) * (sizeof(uint32_t) + sizeof(void*)); }
  // The first table is to be the kFirstSlots slots at `table`, which the owner holds.
  void HoldFirstTable(void* table) { first_ = static_cast<unsigned char*>(table); }

 private:
  // A hash of 0 marks a free slot, so it is kept as 1; a find tests the names anyway.
  static uint32_t Stored(uint32_t hash) { return hash ? hash : 1; }
  // Multiplied by 2^32 / golden ratio and the top bits taken, so that a hash weak in its
  // low bits still spreads over the table.
  uint32_t Home(uint32_t hash) const { return static_cast<uint32_t>((hash * 0x9E3779B9u) >> shift_); }
  unsigned char* Table() const { return heap_ ? heap_.get() : first_; }
  uint32_t* Hashes() const { return reinterpret_cast<uint32_t*>(Table()); }
  void** Records() const { return RecordsOf(Table(), slotCount_); }
  static void** RecordsOf(unsigned char* table, uint32_t count) {
    return reinterpret_cast<void**>(table + size_t(count) * sizeof(uint32_t));
  }
  void Place(unsigned char* table, uint32_t hash, void* record) const;
  void Grow();

  uint32_t slotCount_ = 0;
  uint32_t mask_ = 0;
  uint32_t shift_ = 32;
  uint32_t count_ = 0;
  unsigned char* first_ = nullptr;  // the owner's first table, used while no larger one is needed
  std::unique_ptr<unsigned char[]> heap_;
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
  alignas(void*) [[no_unique_address]] std::array<unsigned char, FirstTableInline ? TableBytes(kFirstSlots) : 0>
      firstTable_;
};
