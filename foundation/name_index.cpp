#include "foundation/name_index.h"

#include <cstring>

void CNameIndex::Add(uint32_t hash, void* record) {
  if (!record) return;
  hash = Stored(hash);
  if (!slotCount_) {
    if (!count_) {
      sole_ = record;
      soleHash_ = hash;
      count_ = 1;
      return;
    }
    if (sole_ == record) return;
  } else {
    const uint32_t* hashes = Hashes();
    void* const* records = Records();
    for (uint32_t i = Home(hash); hashes[i]; i = (i + 1) & Mask()) {
      if (records[i] == record) return;
    }
  }
  if (2 * (count_ + 1) > slotCount_) Grow();
  Place(table_, hash, record);
  ++count_;
}

void CNameIndex::Place(unsigned char* table, uint32_t hash, void* record) const {
  auto* hashes = reinterpret_cast<uint32_t*>(table);
  uint32_t i = Home(hash);
  while (hashes[i]) i = (i + 1) & Mask();
  hashes[i] = hash;
  RecordsOf(table, slotCount_)[i] = record;
}

void CNameIndex::Grow() {
  const uint32_t oldCount = slotCount_;
  const uint32_t newCount = oldCount ? oldCount * 2 : kFirstSlots;
  auto* grown = new unsigned char[TableBytes(newCount)];
  // Only the hashes need clearing: a record is read where its hash is set.
  std::memset(grown, 0, size_t(newCount) * sizeof(uint32_t));
  if (!oldCount) {
    void* const sole = sole_;
    const uint32_t soleHash = soleHash_;
    slotCount_ = newCount;
    table_ = grown;
    soleHash_ = 0;
    // The sole record, if any, comes first, as it was added first.
    if (count_) Place(table_, soleHash, sole);
    return;
  }
  unsigned char* const old = table_;
  const auto* oldHashes = reinterpret_cast<const uint32_t*>(old);
  void* const* oldRecords = RecordsOf(old, oldCount);
  const uint32_t oldMask = oldCount - 1;
  slotCount_ = newCount;
  table_ = grown;
  // Walked from a free slot on, every run of taken slots is met from its start, so records
  // of one hash are placed again in the order they were found in: the order of adding.
  uint32_t start = 0;
  while (oldHashes[start]) ++start;  // at most half of the slots are taken
  for (uint32_t k = 1; k <= oldCount; ++k) {
    const uint32_t i = (start + k) & oldMask;
    if (oldHashes[i]) Place(grown, oldHashes[i], oldRecords[i]);
  }
  delete[] old;
}

bool CNameIndex::Remove(uint32_t hash, const void* record) {
  if (!record) return false;
  hash = Stored(hash);
  if (!slotCount_) {
    if (!count_ || sole_ != record) return false;
    sole_ = nullptr;
    soleHash_ = 0;
    count_ = 0;
    return true;
  }
  uint32_t* hashes = Hashes();
  void** records = Records();
  uint32_t hole = Home(hash);
  while (!hashes[hole] || records[hole] != record) {
    if (!hashes[hole]) return false;
    hole = (hole + 1) & Mask();
  }
  // Each later record of the run whose home lies at or before the hole moves back into it,
  // so no probe meets a free slot before its record; the records keep their relative order.
  for (uint32_t j = (hole + 1) & Mask(); hashes[j]; j = (j + 1) & Mask()) {
    const uint32_t fromHome = (j - Home(hashes[j])) & Mask();
    const uint32_t fromHole = (j - hole) & Mask();
    if (fromHome >= fromHole) {
      hashes[hole] = hashes[j];
      records[hole] = records[j];
      hole = j;
    }
  }
  hashes[hole] = 0;
  --count_;
  return true;
}

void CNameIndex::Clear() {
  if (slotCount_) delete[] table_;
  table_ = nullptr;
  soleHash_ = 0;
  slotCount_ = 0;
  count_ = 0;
}
