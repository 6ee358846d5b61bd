#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define PELTRANE_POOL_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELTRANE_POOL_POISON 1
#endif
#endif
#ifdef PELTRANE_POOL_POISON
#include <sanitizer/asan_interface.h>
#endif

// The records of one settings store, carved from blocks that double in size as the store
// grows (1, 2, 4 … records, up to about kMaxBlockBytes a block). A load of many values then
// makes a few allocations rather than one a record, lays the records out in the order they
// were made, so that walking them reads memory in order, and a store freed gives back a
// few blocks rather than every record to the allocator, which would visit each again.
// A freed record's place is taken by the next record made; under AddressSanitizer a freed
// place is poisoned, so a use of a freed record is still caught.
//
// With InlineRecords the first records lie in the pool itself: an owner made many times
// over, most often with a record or two (a key's value list), then spends no allocation
// on them.
//
// Not locked: the owner guards it as it guards its records.
template <typename T, size_t InlineRecords = 0>
class TRecordPool {
  static_assert(alignof(T) <= alignof(std::max_align_t));
  static_assert(sizeof(T) >= sizeof(void*));

 public:
  // A block stays below the size at which the allocator maps memory for each allocation.
  static constexpr size_t kMaxBlockBytes = 32u << 10;

  TRecordPool() = default;
  TRecordPool(const TRecordPool&) = delete;
  TRecordPool& operator=(const TRecordPool&) = delete;
  // Records still made are not destroyed here: their owner frees them first.
  ~TRecordPool() { FreeBlocks(); }

  template <typename... Args>
  T* New(Args&&... args) {
    void* place = Take();
    try {
      return new (place) T(std::forward<Args>(args)...);
    } catch (...) {
      Give(place);
      throw;
    }
  }

  void Delete(T* record) {
    if (!record) return;
    record->~T();
    Give(record);
  }

  // Gives the blocks back once no record is made from them; keeps them otherwise.
  void ReleaseIfUnused() {
    if (!live_) FreeBlocks();
  }

  uint32_t Live() const { return live_; }

 private:
  struct Free {
    Free* next;
  };
  struct Block {
    Block* next;
    size_t capacity;
    size_t used;
  };
  static constexpr size_t kHeader = (sizeof(Block) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                                    alignof(std::max_align_t);
  static constexpr size_t kMaxRecords = std::max<size_t>(1, (kMaxBlockBytes - kHeader) / sizeof(T));

  static unsigned char* RecordsOf(Block* block) { return reinterpret_cast<unsigned char*>(block) + kHeader; }

  void* Take() {
    ++live_;
    if (free_) {
      Free* slot = free_;
      Unpoison(slot, sizeof(Free));
      free_ = slot->next;
      Unpoison(slot, sizeof(T));
      return slot;
    }
    if (inlineUsed_ < InlineRecords) return inline_.data() + sizeof(T) * inlineUsed_++;
    if (!blocks_ || blocks_->used == blocks_->capacity) {
      const size_t capacity = blocks_ ? std::min(blocks_->capacity * 2, kMaxRecords) : std::max<size_t>(1, 2 * InlineRecords);
      void* bytes = ::operator new(kHeader + capacity * sizeof(T));
      blocks_ = new (bytes) Block{blocks_, capacity, 0};
    }
    return RecordsOf(blocks_) + sizeof(T) * blocks_->used++;
  }

  void Give(void* place) {
    --live_;
    auto* slot = static_cast<Free*>(place);
    slot->next = free_;
    free_ = slot;
    // The link stays readable to the pool alone; the rest of the place is poisoned, and so
    // is the link between the pool's own reads of it.
    Poison(place, sizeof(T));
  }

  void FreeBlocks() {
    Unpoison(inline_.data(), inline_.size());
    inlineUsed_ = 0;
    while (blocks_) {
      Block* next = blocks_->next;
      Unpoison(RecordsOf(blocks_), blocks_->capacity * sizeof(T));
      ::operator delete(blocks_);
      blocks_ = next;
    }
    free_ = nullptr;
  }

#ifdef PELTRANE_POOL_POISON
  static void Poison(void* p, size_t n) { ASAN_POISON_MEMORY_REGION(p, n); }
  static void Unpoison(void* p, size_t n) { ASAN_UNPOISON_MEMORY_REGION(p, n); }
#else
  static void Poison(void*, size_t) {}
  static void Unpoison(void*, size_t) {}
#endif

  Block* blocks_ = nullptr;  // the newest first
  Free* free_ = nullptr;     // places of freed records
  // Counts of records: a store's 32-bit counts bound them. Small, as a pool is part of
  // every value list.
  uint32_t live_ = 0;
  uint32_t inlineUsed_ = 0;
  alignas(T) [[no_unique_address]] std::array<unsigned char, sizeof(T) * InlineRecords> inline_;
};
