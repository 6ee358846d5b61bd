#pragma once
#include <cstdint>
#include <functional>

#include "foundation/locked_list.h"

// A node of CTimeoutList: the key is the table key (no name).
struct TIMEDVALUE : LISTNODE {
  uint32_t value = 0;
  uint64_t ticks = 0;  // platform::TickCount() of the entry's creation or last refresh
};

// A table from an integer key (a client's IPv4 address) to an integer value with a time
// stamp per entry, so that entries not used for a while can be dropped. Any thread may
// call any operation: each finds and changes its entry under one hold of the list's lock,
// so a Purge on another thread can never free an entry in use. Ticks are 64-bit, so
// nothing wraps.
class CTimeoutList : public TLockedList<TIMEDVALUE> {
 public:
  using Clock = std::function<uint64_t()>;

  // `clock` replaces platform::TickCount (tests).
  explicit CTimeoutList(Clock clock = {});
  ~CTimeoutList() override;

  // An existing entry takes the new value and keeps its stamp; a new one is stamped now.
  // False when the entry cannot be added (or the lock not had).
  bool SetValue(int32_t key, uint32_t value);
  // The value, or 0 when the key is missing (nothing is created). With refresh the
  // entry's stamp becomes now.
  uint32_t GetValue(int32_t key, bool refresh);
  // Removes every entry idle for more than idleMs; true when any was removed.
  bool Purge(uint64_t idleMs);

 protected:
  uint32_t NodeSize() const override { return kRawHeaderSize + 8; }

 private:
  uint64_t Now() const;
  Clock clock_;
};
