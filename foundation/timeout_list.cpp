/*
 * Ages table entries by a stamp set at creation and moved on only by a refreshing GetValue, so
 * writing a value does not save an entry from Purge. An operation that cannot get the mutex in
 * time changes nothing and returns false or 0.
 */
#include "foundation/timeout_list.h"

#include "platform/ticks.h"

CTimeoutList::CTimeoutList(Clock clock) : clock_(std::move(clock)) {}

CTimeoutList::~CTimeoutList() { Clear(); }

uint64_t CTimeoutList::Now() const { return clock_ ? clock_() : platform::TickCount(); }

bool CTimeoutList::SetValue(int32_t key, uint32_t value) {
  CMutexGuard guard(Mutex(), LockTimeoutMs());
  if (!guard) return false;
  if (auto* entry = ItemByKey(key)) {
    entry->value = value;
    return true;
  }
  TIMEDVALUE data;
  data.value = value;
  data.ticks = Now();
  return AddItem(&data, key) != nullptr;
}

uint32_t CTimeoutList::GetValue(int32_t key, bool refresh) {
  CMutexGuard guard(Mutex(), LockTimeoutMs());
  if (!guard) return 0;
  auto* entry = ItemByKey(key);
  if (!entry) return 0;
  if (refresh) entry->ticks = Now();
  return entry->value;
}

bool CTimeoutList::Purge(uint64_t idleMs) {
  CMutexGuard guard(Mutex(), LockTimeoutMs());
  if (!guard) return false;
  // One reading serves the whole pass: with idleMs 1000, a stamp of 5000 stays at 6000 and goes at
  // 6001.
  const uint64_t now = Now();
  bool removed = false;
  for (TIMEDVALUE* entry = FirstItem(); entry;) {
    // Taken first, because entry may be gone after Remove.
    TIMEDVALUE* next = NextItem(entry);
    // now - stamp rather than stamp + idle < now: no overflow for any idle time.
    if (now > entry->ticks && now - entry->ticks > idleMs) {
      Remove(entry, true);
      removed = true;
    }
    entry = next;
  }
  return removed;
}
