/*
 * Keeps a record of wrong passwords per client address and tells how long the next try has to
 * wait. A caller asks TryWaitMs before checking a password and then reports the outcome through
 * Succeeded or Failed, or through Refused when nothing was checked. Sweep, Report, ReportSum and
 * Forget expect mutex_ to be held already, since one thread cannot lock a std::mutex twice. There
 * is no timer: counts that fall due are logged when a later call comes in, or by ReportAll.
 */
#include "webserver/guess_throttle.h"

#include <algorithm>
#include <cstdio>

#include "foundation/event_log.h"
#include "platform/ticks.h"

namespace {

std::string KindsText(uint32_t kinds) {
  const bool admin = kinds & CGuessThrottle::kAdministration, guest = kinds & CGuessThrottle::kGuest;
  if (admin && guest) return "administration page and guest login";
  return guest ? "guest login" : "administration page";
}

}  // namespace

std::string AddressText(uint32_t address) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&address);
  char text[20];
  snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}

CGuessThrottle::CGuessThrottle(Clock clock) : clock_(std::move(clock)) {}

CGuessThrottle::~CGuessThrottle() = default;

uint64_t CGuessThrottle::Now() const { return clock_ ? clock_() : platform::TickCount(); }

size_t CGuessThrottle::Addresses() {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.Size();
}

// The third failure gives 1000 ms, the fourth 2000 and the eighth 32000; the ninth would give
// 64000 and is cut to 60000.
uint64_t CGuessThrottle::DelayAfter(uint32_t failures) {
  if (failures < kFreeFailures) return 0;
  const uint32_t doublings = failures - kFreeFailures;
  // Returns before the shift: the failure count has no upper limit, and shifting a 64-bit value by
  // 64 or more is undefined.
  if (doublings >= 16) return kMaxDelayMs;
  return std::min(kMaxDelayMs, kFirstDelayMs << doublings);
}

uint64_t CGuessThrottle::TryWaitMs(uint32_t address, Kind kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t now = Now();
  Sweep(now);
  // An address with nothing on record gets no entry, so clients that never fail take no room in
  // the table.
  if (!entries_.Find(address)) return 0;
  Entry& e = entries_.Use(address, now, [&](Table::Slot& old) { Forget(old, now); }).value;
  uint64_t& nextTry = e.nextTry[KindIndex(kind)];
  // After three failures a try at 10000 may pass and moves nextTry to 11000; another at 10200 is
  // then told to wait 800.
  if (now < nextTry) return nextTry - now;
  // This try takes the turn: tries that arrive meanwhile wait for its outcome's delay.
  nextTry = now + DelayAfter(e.failures[KindIndex(kind)]);
  return 0;
}

void CGuessThrottle::Failed(uint32_t address, Kind kind) { Count(address, kind, true); }

void CGuessThrottle::Refused(uint32_t address, Kind kind) { Count(address, kind, false); }

void CGuessThrottle::Succeeded(uint32_t address, Kind kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  Table::Slot* slot = entries_.Find(address);
  if (!slot) return;
  Entry& e = slot->value;
  // Has to come before the erase below, which would lose the count and leave the address's key
  // behind in due_.
  if (e.unreported > 0) Report(address, e, Now());
  e.failures[KindIndex(kind)] = 0;
  e.nextTry[KindIndex(kind)] = 0;
  // The other kind's count stays until its own right password or its time.
  if (e.failures[0] == 0 && e.failures[1] == 0) entries_.Erase(address);
}

void CGuessThrottle::Count(uint32_t address, Kind kind, bool checked) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t now = Now();
  Sweep(now);
  Entry& e = entries_.Use(address, now, [&](Table::Slot& old) { Forget(old, now); }).value;
  if (checked) {
    const size_t index = KindIndex(kind);
    ++e.failures[index];
    e.nextTry[index] = std::max(e.nextTry[index], now + DelayAfter(e.failures[index]));
  }
  const bool wasQuiet = e.unreported == 0;
  ++e.unreported;
  e.kinds |= kind;
  if (!e.reported || now - e.reportedAt >= kReportMs) {
    Report(address, e, now);
  } else if (wasQuiet) {
    // Only the first unreported try queues the address, so it has one key in due_. A wrong
    // password at 0 s is logged at once; those at 10 s and 20 s fall due together at 60 s as a
    // count of 2.
    due_.emplace(e.reportedAt + kReportMs, address);
  }
}

void CGuessThrottle::Forget(Table::Slot& slot, uint64_t now) {
  if (slot.value.unreported > 0) Report(slot.address, slot.value, now);
}

void CGuessThrottle::Report(uint32_t address, Entry& e, uint64_t now) {
  // The key is rebuilt from reportedAt, so it must be removed before reportedAt changes below.
  if (e.reported) due_.erase({e.reportedAt + kReportMs, address});
  if (lines_.Due(now)) ReportSum(lines_.Take(now));
  if (lines_.Occurred(now, e.unreported)) {
    std::string text;
    if (!e.reported && e.unreported == 1) {
      text = std::string("A wrong ") + (e.kinds & kGuest ? "guest" : "administration") + " password was given from " +
             AddressText(address);
    } else {
      const uint64_t seconds = e.reported ? (now - e.reportedAt + 999) / 1000 : 0;
      text = AddressText(address) + " gave " + std::to_string(e.unreported) + " wrong passwords (" +
             KindsText(e.kinds) + ")" + (seconds ? " in the last " + std::to_string(seconds) + " s" : std::string());
    }
    if (const uint32_t failures = std::max(e.failures[0], e.failures[1]); failures >= kFreeFailures) {
      text += "; its tries are now answered " + std::to_string((DelayAfter(failures) + 999) / 1000) + " s apart";
    }
    LogMessage("Web Server", text.c_str(), nullptr, kLogWarning | kLogNoPopup);
  } else {
    // An entry that carries the current serial is already in the sum, so its address is counted
    // once. ReportSum raises the serial, which makes the marks of all entries stale without
    // visiting them.
    if (e.summedIn != sumSerial_) {
      e.summedIn = sumSerial_;
      ++sumAddresses_;
    }
    sumKinds_ |= e.kinds;
  }
  e.reported = true;
  e.reportedAt = now;
  e.unreported = 0;
  e.kinds = 0;
}

void CGuessThrottle::ReportSum(CRepeatSummary::Count count) {
  if (count.occurrences > 0) {
    const std::string text = std::to_string(count.occurrences) + " more wrong passwords from " +
                             std::to_string(sumAddresses_) + " addresses (" + KindsText(sumKinds_) + ") in the last " +
                             std::to_string((count.spanMs + 999) / 1000) +
                             " s; while so many fail, they are counted here and not named one by one";
    LogMessage("Web Server", text.c_str(), nullptr, kLogWarning | kLogNoPopup);
  }
  ++sumSerial_;
  sumAddresses_ = 0;
  sumKinds_ = 0;
}

void CGuessThrottle::Sweep(uint64_t now) {
  if (now - lastSweep_ < 1000 && lastSweep_ != 0) return;
  lastSweep_ = now;
  // Oldest first: the addresses idle long enough to start afresh are at the front.
  while (Table::Slot* oldest = entries_.Oldest()) {
    if (now - oldest->seen < kForgetMs) break;
    Forget(*oldest, now);
    entries_.Erase(oldest->address);
  }
  // The pairs sort by time, so the loop ends at the first key not yet due. The key is removed
  // first, so the loop moves on even when the address has left the table.
  while (!due_.empty() && due_.begin()->first <= now) {
    const uint32_t address = due_.begin()->second;
    due_.erase(due_.begin());
    Table::Slot* slot = entries_.Find(address);
    if (slot && slot->value.unreported > 0) Report(address, slot->value, now);
  }
  if (lines_.Due(now)) ReportSum(lines_.Take(now));
}

void CGuessThrottle::ReportAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t now = Now();
  // Entries come first: those that get no line of their own are still added to the sum that End
  // closes.
  entries_.ForEach([&](Table::Slot& slot) {
    if (slot.value.unreported > 0) Report(slot.address, slot.value, now);
  });
  ReportSum(lines_.End(now));
}
