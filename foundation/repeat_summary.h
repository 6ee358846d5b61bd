#pragma once
#include <cstdint>

// Sums up an entry that would repeat too often for the event log, so that a flood of it
// never pushes out what the log held before. The first `freeLines` occurrences within a
// period are the caller's to log one by one; past them occurrences are counted, and the
// count is due for one line per summing period, a period that doubles while the
// occurrences go on, up to `longestMs`. A summing period without any occurrence ends the
// summing: the next occurrence is a free one again. Times are the caller's milliseconds.
// Not locked: its owner locks.
class CRepeatSummary {
 public:
  struct Count {
    uint64_t occurrences = 0;  // counted, not logged one by one
    uint64_t spanMs = 0;       // since the count began
  };

  CRepeatSummary(uint32_t freeLines, uint64_t periodMs, uint64_t longestMs);

  // An occurrence (of `weight` repeats): true when the caller logs it itself; false when
  // it was counted.
  bool Occurred(uint64_t now, uint64_t weight = 1);
  // True when the count is due for its line: call Take.
  bool Due(uint64_t now) const { return summing_ && now >= nextDue_; }
  bool Summing() const { return summing_; }
  // The count for its line, which starts the next summing period; a count of 0 (nothing
  // happened in the period) ends the summing.
  Count Take(uint64_t now);
  // The cause is gone (or the caller stops): the count so far, and the next occurrence is
  // a free one again.
  Count End(uint64_t now);

 private:
  uint32_t freeLines_;
  uint64_t periodMs_, longestMs_;
  uint64_t windowStart_ = 0;
  uint32_t linesInWindow_ = 0;
  bool summing_ = false;
  uint64_t count_ = 0, countSince_ = 0, period_ = 0, nextDue_ = 0;
};
