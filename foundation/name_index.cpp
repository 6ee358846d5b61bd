#include "foundation/name_index.h"

void CNameIndex::Add(uint32_t hash, void* record) {
  if (!record) return;
  for (uint32_t i = slots_.empty() ? 0 : Home(hash); !slots_.empty() && slots_[i].record; i = (i + 1) & mask_) {
    if (slots_[i].record == record) return;
  }
  if (2 * (count_ + 1) > slots_.size()) Grow();
  Place(hash, record);
  ++count_;
}

void CNameIndex::Place(uint32_t hash, void* record) {
  uint32_t i = Home(hash);
  while (slots_[i].record) i = (i + 1) & mask_;
  slots_[i] = Slot{hash, record};
}

void CNameIndex::Grow() {
  std::vector<Slot> old(slots_.empty() ? kFirstSlots : slots_.size() * 2, Slot{0, nullptr});
  old.swap(slots_);
  mask_ = static_cast<uint32_t>(slots_.size() - 1);
  shift_ = 32;
  for (size_t n = slots_.size(); n > 1; n >>= 1) --shift_;
  if (old.empty()) return;
  // Walked from a free slot on, every run of taken slots is met from its start, so records
  // of one hash are placed again in the order they were found in: the order of adding.
  const size_t oldMask = old.size() - 1;
  size_t start = 0;
  while (old[start].record) ++start;  // at most half of the slots are taken
  for (size_t k = 1; k <= old.size(); ++k) {
    const Slot& slot = old[(start + k) & oldMask];
    if (slot.record) Place(slot.hash, slot.record);
  }
}

bool CNameIndex::Remove(uint32_t hash, const void* record) {
  if (slots_.empty() || !record) return false;
  uint32_t hole = Home(hash);
  while (slots_[hole].record != record) {
    if (!slots_[hole].record) return false;
    hole = (hole + 1) & mask_;
  }
  // Each later record of the run whose home lies at or before the hole moves back into it,
  // so no probe meets a free slot before its record; the records keep their relative order.
  for (uint32_t j = (hole + 1) & mask_; slots_[j].record; j = (j + 1) & mask_) {
    const uint32_t fromHome = (j - Home(slots_[j].hash)) & mask_;
    const uint32_t fromHole = (j - hole) & mask_;
    if (fromHome >= fromHole) {
      slots_[hole] = slots_[j];
      hole = j;
    }
  }
  slots_[hole] = Slot{0, nullptr};
  --count_;
  return true;
}

void CNameIndex::Clear() {
  std::vector<Slot>().swap(slots_);
  mask_ = 0;
  shift_ = 32;
  count_ = 0;
}
