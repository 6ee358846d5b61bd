#pragma once
#include <cstddef>
#include <bit>
#include <cstdint>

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
  // The table holds no slots while the index holds one record or none (a store's value list
  // of one value, a group of one value: the common case, which then costs no table), then
  // kFirstSlots; it doubles whenever the records would fill more than half of it, so a
  // probe stays short.
  static constexpr uint32_t kFirstSlots = 8;

  CNameIndex() = default;
  ~CNameIndex() { Clear(); }
  CNameIndex(const CNameIndex&) = delete;
  CNameIndex& operator=(const CNameIndex&) = delete;

  uint32_t SlotCount() const { return slotCount_; }
  uint32_t Count() const { return count_; }

  // The earliest added record of this hash for which same(record) holds, or null.
  template <typename Same>
  void* Find(uint32_t hash, Same&& same) const {
    hash = Stored(hash);
    if (!slotCount_) return count_ && soleHash_ == hash && same(static_cast<const void*>(sole_)) ? sole_ : nullptr;
    const uint32_t* hashes = Hashes();
    for (uint32_t i = Home(hash);; i = (i + 1) & Mask()) {
      if (!hashes[i]) return nullptr;
      if (hashes[i] == hash && same(static_cast<const void*>(Records()[i]))) return Records()[i];
    }
  }
  // Asks the processor for the place a find or an add of this hash reads first, so that
  // the work a caller does before it overlaps the wait for memory.
  void Prefetch(uint32_t hash) const {
    if (slotCount_) __builtin_prefetch(Hashes() + Home(Stored(hash)));
  }
  // Adds the record after every record of this hash, unless it is indexed already.
  void Add(uint32_t hash, void* record);
  // False when the record was not indexed under this hash.
  bool Remove(uint32_t hash, const void* record);
  // Frees the table.
  void Clear();

 private:
  // A table of n slots: n hashes (0: the slot is free), then n records.
  static constexpr size_t TableBytes(uint32_t count) { return size_t(count) * (sizeof(uint32_t) + sizeof(void*)); }
  // A hash of 0 marks a free slot, so it is kept as 1; a find tests the names anyway.
  static uint32_t Stored(uint32_t hash) { return hash ? hash : 1; }
  uint32_t Mask() const { return slotCount_ - 1; }
  // Multiplied by 2^32 / golden ratio and the top bits taken, so that a hash weak in its
  // low bits still spreads over the table.
  uint32_t Home(uint32_t hash) const {
    return static_cast<uint32_t>((hash * 0x9E3779B9u) >> (32 - std::countr_zero(slotCount_)));
  }
  uint32_t* Hashes() const { return reinterpret_cast<uint32_t*>(table_); }
  void** Records() const { return RecordsOf(table_, slotCount_); }
  static void** RecordsOf(unsigned char* table, uint32_t count) {
    return reinterpret_cast<void**>(table + size_t(count) * sizeof(uint32_t));
  }
  void Place(unsigned char* table, uint32_t hash, void* record) const;
  void Grow();

  // The table (new[]) while there are slots, else the one record if there is one: an
  // index is part of every value list and group, and a large load writes each byte.
  union {
    unsigned char* table_ = nullptr;
    void* sole_;
  };
  uint32_t soleHash_ = 0;  // the one record's, while there are no slots
  uint32_t count_ = 0;
  uint32_t slotCount_ = 0;  // a power of two, or 0
};

// A CNameIndex of records of one type.
template <typename Record>
class TNameIndex : public CNameIndex {
 public:
  template <typename Same>
  Record* Find(uint32_t hash, Same&& same) const {
    return static_cast<Record*>(
        CNameIndex::Find(hash, [&same](const void* record) { return same(static_cast<const Record*>(record)); }));
  }
};
