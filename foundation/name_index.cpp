#include "foundation/name_index.h"

#include <cstring>

void CNameIndex::Add(uint32_t hash, void* record) {
  if (!record) return;
  hash = Stored(hash);
  if (slotCount_) {
    const uint32_t* hashes = Hashes();
    void* const* records = Records();
    for (uint32_t i = Home(hash); hashes[i]; i = (i + 1) & mask_) {
      if (records[i] == record) return;
    }
  }
  if (2 * (count_ + 1) > slotCount_) Grow();
  Place(Table(), hash, record);
  ++count_;
}

void CNameIndex::Place(unsigned char* table, uint32_t hash, void* record) const {
  auto* hashes = reinterpret_cast<uint32_t*>(table);
  uint32_t i = Home(hash);
  while (hashes[i]) i = (i + 1) & mask_;
  hashes[i] = hash;
  RecordsOf(table, slotCount_)[i] = record;
}

void CNameIndex::Grow() {
  const uint32_t oldCount = slotCount_;
  if (!oldCount) {
    slotCount_ = kFirstSlots;
    mask_ = kFirstSlots - 1;
    shift_ = 32;
    for (uint32_t n = kFirstSlots; n > 1; n >>= 1) --shift_;
    if (!first_) heap_.reset(new unsigned char[TableBytes(kFirstSlots)]);
    // Only the hashes need clearing: a record is read where its hash is set.
    std::memset(Table(), 0, kFirstSlots * sizeof(uint32_t));
    return;
  }
  std::unique_ptr<unsigned char[]> grown(new unsigned char[TableBytes(oldCount * 2)]);
  std::memset(grown.get(), 0, size_t(oldCount) * 2 * sizeof(uint32_t));
  const uint32_t* oldHashes = Hashes();
  void* const* oldRecords = Records();
  const uint32_t oldMask = mask_;
  slotCount_ = oldCount * 2;
  mask_ = slotCount_ - 1;
  --shift_;
  // Walked from a free slot on, every run of taken slots is met from its start, so records
  // of one hash are placed again in the order they were found in: the order of adding.
  uint32_t start = 0;
  while (oldHashes[start]) ++start;  // at most half of the slots are taken
  for (uint32_t k = 1; k <= oldCount; ++k) {
    const uint32_t i = (start + k) & oldMask;
    if (oldHashes[i]) Place(grown.get(), oldHashes[i], oldRecords[i]);
  }
  heap_ = std::move(grown);
}

bool CNameIndex::Remove(uint32_t hash, const void* record) {
  if (!slotCount_ || !record) return false;
  hash = Stored(hash);
  uint32_t* hashes = Hashes();
  void** records = Records();
  uint32_t hole = Home(hash);
  while (!hashes[hole] || records[hole] != record) {
    if (!hashes[hole]) return false;
    hole = (hole + 1) & mask_;
  }
  // Each later record of the run whose home lies at or before the hole moves back into it,
  // so no probe meets a free slot before its record; the records keep their relative order.
  for (uint32_t j = (hole + 1) & mask_; hashes[j]; j = (j + 1) & mask_) {
    const uint32_t fromHome = (j - Home(hashes[j])) & mask_;
    const uint32_t fromHole = (j - hole) & mask_;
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
  heap_.reset();
  slotCount_ = 0;
  mask_ = 0;
  shift_ = 32;
  count_ = 0;
}
