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

uint64_t CGuessThrottle::DelayAfter(uint32_t failures) {
  if (failures < kFreeFailures) return 0;
  const uint32_t doublings = failures - kFreeFailures;
  if (doublings >= 16) return kMaxDelayMs;
  return std::min(kMaxDelayMs, kFirstDelayMs << doublings);
}

uint64_t CGuessThrottle::TryWaitMs(uint32_t address, Kind kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t now = Now();
  Sweep(now);
  const auto it = entries_.find(address);
  if (it == entries_.end()) return 0;
  Entry& e = it->second;
  e.lastSeen = now;
  uint64_t& nextTry = e.nextTry[Slot(kind)];
  if (now < nextTry) return nextTry - now;
  // This try takes the turn: tries that arrive meanwhile wait for its outcome's delay.
  nextTry = now + DelayAfter(e.failures[Slot(kind)]);
  return 0;
}

void CGuessThrottle::Failed(uint32_t address, Kind kind) { Count(address, kind, true); }

void CGuessThrottle::Refused(uint32_t address, Kind kind) { Count(address, kind, false); }

void CGuessThrottle::Succeeded(uint32_t address, Kind kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = entries_.find(address);
  if (it == entries_.end()) return;
  Entry& e = it->second;
  if (e.unreported > 0) Report(address, e, Now());
  e.failures[Slot(kind)] = 0;
  e.nextTry[Slot(kind)] = 0;
  // The other kind's count stays until its own right password or its time.
  if (e.failures[0] == 0 && e.failures[1] == 0) entries_.erase(it);
}

void CGuessThrottle::Count(uint32_t address, Kind kind, bool checked) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t now = Now();
  Sweep(now);
  auto it = entries_.find(address);
  if (it == entries_.end()) {
    if (entries_.size() >= kMaxAddresses) {
      auto quietest = std::min_element(entries_.begin(), entries_.end(),
                                       [](const auto& a, const auto& b) { return a.second.lastSeen < b.second.lastSeen; });
      entries_.erase(quietest);
    }
    it = entries_.emplace(address, Entry{}).first;
  }
  Entry& e = it->second;
  e.lastSeen = now;
  if (checked) {
    const size_t slot = Slot(kind);
    ++e.failures[slot];
    e.nextTry[slot] = std::max(e.nextTry[slot], now + DelayAfter(e.failures[slot]));
  }
  ++e.unreported;
  e.kinds |= kind;
  if (!e.reported || now - e.reportedAt >= kReportMs) Report(address, e, now);
}

void CGuessThrottle::Report(uint32_t address, Entry& e, uint64_t now) {
  std::string text;
  if (!e.reported && e.unreported == 1) {
    text = std::string("A wrong ") + (e.kinds & kGuest ? "guest" : "administration") + " password was given from " +
           AddressText(address);
  } else {
    const uint64_t seconds = e.reported ? (now - e.reportedAt + 999) / 1000 : 0;
    text = AddressText(address) + " gave " + std::to_string(e.unreported) + " wrong passwords (" + KindsText(e.kinds) +
           ")" + (seconds ? " in the last " + std::to_string(seconds) + " s" : std::string());
  }
  if (const uint32_t failures = std::max(e.failures[0], e.failures[1]); failures >= kFreeFailures) {
    text += "; its tries are now answered " + std::to_string((DelayAfter(failures) + 999) / 1000) + " s apart";
  }
  LogMessage("Web Server", text.c_str(), nullptr, kLogWarning);
  e.reported = true;
  e.reportedAt = now;
  e.unreported = 0;
  e.kinds = 0;
}

void CGuessThrottle::Sweep(uint64_t now) {
  if (now - lastSweep_ < 1000 && lastSweep_ != 0) return;
  lastSweep_ = now;
  for (auto it = entries_.begin(); it != entries_.end();) {
    Entry& e = it->second;
    if (e.unreported > 0 && now - e.reportedAt >= kReportMs) Report(it->first, e, now);
    if (e.unreported == 0 && now - e.lastSeen >= kForgetMs) {
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

void CGuessThrottle::ReportAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t now = Now();
  for (auto& [address, e] : entries_) {
    if (e.unreported > 0) Report(address, e, now);
  }
}
