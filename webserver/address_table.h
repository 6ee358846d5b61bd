#pragma once
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <list>
#include <map>

// A table of client addresses of bounded size that knows the order in which they were
// last seen: finding, using and forgetting an address cost O(log n) whatever the table
// holds, so a flood of new addresses costs each of them the same. Full, the table
// forgets the address seen longest ago. The ordered map keeps lookups O(log n) also for
// addresses a visitor chose to collide. Not locked: its owner locks.
template <class Value>
class TAddressTable {
 public:
  struct Slot {
    uint32_t address;
    uint64_t seen;  // when last used, on the owner's clock
    Value value;
  };

  explicit TAddressTable(size_t capacity) : capacity_(capacity ? capacity : 1) {}

  size_t Size() const { return index_.size(); }
  size_t Capacity() const { return capacity_; }

  // The address's slot, or null; finding is not using.
  Slot* Find(uint32_t address) {
    const auto it = index_.find(address);
    return it == index_.end() ? nullptr : &*it->second;
  }

  // The address's slot, made when there is none, seen now: it becomes the youngest. When a
  // new address finds the table full, the oldest slot is handed to `forget` and dropped.
  template <class Forget>
  Slot& Use(uint32_t address, uint64_t now, Forget&& forget) {
    auto it = index_.find(address);
    if (it != index_.end()) {
      byAge_.splice(byAge_.end(), byAge_, it->second);
    } else {
      if (index_.size() >= capacity_) {
        Slot& oldest = byAge_.front();
        forget(oldest);
        index_.erase(oldest.address);
        byAge_.pop_front();
      }
      byAge_.push_back(Slot{address, now, Value{}});
      it = index_.emplace(address, std::prev(byAge_.end())).first;
    }
    Slot& slot = *it->second;
    slot.seen = now;
    return slot;
  }

  void Erase(uint32_t address) {
    const auto it = index_.find(address);
    if (it == index_.end()) return;
    byAge_.erase(it->second);
    index_.erase(it);
  }

  // The slot seen longest ago, or null.
  Slot* Oldest() { return byAge_.empty() ? nullptr : &byAge_.front(); }

  // Every slot, oldest first.
  template <class Visit>
  void ForEach(Visit&& visit) {
    for (Slot& slot : byAge_) visit(slot);
  }

 private:
  size_t capacity_;
  std::list<Slot> byAge_;  // oldest first
  std::map<uint32_t, typename std::list<Slot>::iterator> index_;
};
