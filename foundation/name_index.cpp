#include "foundation/name_index.h"

void CNameIndex::Add(uint32_t hash, void* record) {
  if (!record) return;
  if (slotCount_) {
    const Slot* table = Slots();
    for (uint32_t i = Home(hash); table[i].record; i = (i + 1) & mask_) {
      if (table[i].record == record) return;
    }
  }
  if (2 * (count_ + 1) > slotCount_) Grow();
  Place(Slots(), hash, record);
  ++count_;
}

void CNameIndex::Place(Slot* table, uint32_t hash, void* record) const {
  uint32_t i = Home(hash);
  while (table[i].record) i = (i + 1) & mask_;
  table[i] = Slot{hash, record};
}

void CNameIndex::Grow() {
  const uint32_t oldCount = slotCount_;
  if (!oldCount) {
    slotCount_ = kFirstSlots;
    mask_ = kFirstSlots - 1;
    shift_ = 32;
    for (uint32_t n = kFirstSlots; n > 1; n >>= 1) --shift_;
    if (first_) {
      for (uint32_t i = 0; i < kFirstSlots; ++i) first_[i] = Slot{0, nullptr};
    } else {
      heap_.reset(new Slot[kFirstSlots]());
    }
    return;
  }
  std::unique_ptr<Slot[]> grown(new Slot[size_t(oldCount) * 2]());
  const Slot* old = Slots();
  const uint32_t oldMask = mask_;
  slotCount_ = oldCount * 2;
  mask_ = slotCount_ - 1;
  --shift_;
  // Walked from a free slot on, every run of taken slots is met from its start, so records
  // of one hash are placed again in the order they were found in: the order of adding.
  uint32_t start = 0;
  while (old[start].record) ++start;  // at most half of the slots are taken
  for (uint32_t k = 1; k <= oldCount; ++k) {
    const Slot& slot = old[(start + k) & oldMask];
    if (slot.record) Place(grown.get(), slot.hash, slot.record);
  }
  heap_ = std::move(grown);
}

bool CNameIndex::Remove(uint32_t hash, const void* record) {
  if (!slotCount_ || !record) return false;
  Slot* table = Slots();
  uint32_t hole = Home(hash);
  while (table[hole].record != record) {
    if (!table[hole].record) return false;
    hole = (hole + 1) & mask_;
  }
  // Each later record of the run whose home lies at or before the hole moves back into it,
  // so no probe meets a free slot before its record; the records keep their relative order.
  for (uint32_t j = (hole + 1) & mask_; table[j].record; j = (j + 1) & mask_) {
    const uint32_t fromHome = (j - Home(table[j].hash)) & mask_;
    const uint32_t fromHole = (j - hole) & mask_;
    if (fromHome >= fromHole) {
      table[hole] = table[j];
      hole = j;
    }
  }
  table[hole] = Slot{0, nullptr};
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
