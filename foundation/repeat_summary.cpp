/*
 * Lets the first entries of a window through, then switches to counting. While it counts, the
 * owner polls Due and calls Take for each summary line; End, or a Take that finds a count of 0,
 * goes back to free lines.
 */
#include "foundation/repeat_summary.h"

#include <algorithm>

CRepeatSummary::CRepeatSummary(uint32_t freeLines, uint64_t periodMs, uint64_t longestMs)
    : freeLines_(freeLines), periodMs_(std::max<uint64_t>(periodMs, 1)), longestMs_(std::max(longestMs, periodMs_)) {}

bool CRepeatSummary::Occurred(uint64_t now, uint64_t weight) {
  if (!summing_) {
    if (linesInWindow_ == 0 || now - windowStart_ >= periodMs_) {
      windowStart_ = now;
      linesInWindow_ = 0;
    }
    if (linesInWindow_ < freeLines_) {
      ++linesInWindow_;
      return true;
    }
    summing_ = true;
    count_ = 0;
    countSince_ = now;
    period_ = periodMs_;
    nextDue_ = now + period_;
  }
  count_ += weight;
  return false;
}

CRepeatSummary::Count CRepeatSummary::Take(uint64_t now) {
  const Count taken{count_, now - countSince_};
  if (count_ == 0) return End(now);
  count_ = 0;
  countSince_ = now;
  // With a period of 1000 and a longest of 5000 the waits run 1000, 2000, 4000, 5000, 5000.
  period_ = std::min(period_ * 2, longestMs_);
  nextDue_ = now + period_;
  return taken;
}

CRepeatSummary::Count CRepeatSummary::End(uint64_t now) {
  const Count taken{count_, summing_ ? now - countSince_ : 0};
  summing_ = false;
  count_ = 0;
  // Zero makes the next occurrence open a new window, however recent the old one is.
  linesInWindow_ = 0;
  return taken;
}
