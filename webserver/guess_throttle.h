#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "foundation/repeat_summary.h"
#include "webserver/address_table.h"

// Slows password guessing per client address. The first few wrong passwords from an
// address cost nothing; after them each try from that address is checked only when
// its turn comes, one try per delay, and the delay doubles with every further failure
// up to a minute. Other addresses are not affected. Administration and guest passwords
// are counted apart, and the right password of one kind clears only that kind's count
// (a guest login buys no administration guesses). Wrong passwords are logged with the
// address: the first at once, the rest as a count per minute. When many addresses fail,
// the lines that name addresses are limited to a few a minute and the rest are summed up
// across addresses, one line a period, so that a flood of addresses never pushes out what
// the event log held. No line raises the event log window: anyone can cause them. Any
// thread may call.
class CGuessThrottle {
 public:
  using Clock = std::function<uint64_t()>;

  static constexpr uint32_t kFreeFailures = 3;
  static constexpr uint64_t kFirstDelayMs = 1000;
  static constexpr uint64_t kMaxDelayMs = 60000;
  static constexpr uint64_t kReportMs = 60000;         // wrong passwords are counted per period
  static constexpr uint64_t kForgetMs = 60 * 60000;    // an address idle this long starts afresh
  static constexpr size_t kMaxAddresses = 65536;       // the table forgets the address seen longest ago past this
  static constexpr uint32_t kAddressLines = 10;        // lines that name addresses, per report period
  static constexpr uint64_t kLongestSumMs = 60 * 60000;  // the summed line's period doubles up to this

  enum Kind : uint32_t { kAdministration = 1, kGuest = 2 };

  // `clock` replaces platform::TickCount (tests).
  explicit CGuessThrottle(Clock clock = {});
  ~CGuessThrottle();

  // 0 when a try of the kind from the address may be checked now (the turn is then
  // taken); else the milliseconds until its turn.
  uint64_t TryWaitMs(uint32_t address, Kind kind);
  // The outcome of a try that was checked. A refused try was not checked (it came
  // while its address had too long to wait) and counts like a wrong one for the log.
  void Failed(uint32_t address, Kind kind);
  void Refused(uint32_t address, Kind kind);
  void Succeeded(uint32_t address, Kind kind);

  // Logs the counts not yet reported (the server stops).
  void ReportAll();

  // The delay after `failures` wrong passwords (0 while they are free).
  static uint64_t DelayAfter(uint32_t failures);
  // The throttle's clock, in milliseconds.
  uint64_t Now() const;
  // How many addresses the table holds (at most kMaxAddresses).
  size_t Addresses();

 private:
  struct Entry {
    uint32_t failures[2] = {};  // per kind (KindIndex)
    uint64_t nextTry[2] = {};   // no try of the kind is checked before this
    uint64_t reportedAt = 0;
    bool reported = false;   // the first wrong password was logged
    uint32_t unreported = 0;  // wrong or refused tries since the last report
    uint32_t kinds = 0;       // of the unreported tries
    uint64_t summedIn = 0;    // the summed line that counts this address
  };

  using Table = TAddressTable<Entry>;

  static size_t KindIndex(Kind kind) { return kind == kGuest ? 1 : 0; }
  void Count(uint32_t address, Kind kind, bool checked);
  // Logs the address's unreported tries, or adds them to the summed line.
  void Report(uint32_t address, Entry& entry, uint64_t now);
  void Sweep(uint64_t now);
  void ReportSum(CRepeatSummary::Count count);
  void Forget(Table::Slot& slot, uint64_t now);

  Clock clock_;
  std::mutex mutex_;
  Table entries_{kMaxAddresses};
  // The addresses with unreported tries, by when their count is due (report time + period).
  std::set<std::pair<uint64_t, uint32_t>> due_;
  CRepeatSummary lines_{kAddressLines, kReportMs, kLongestSumMs};
  uint64_t sumSerial_ = 1;     // the summed line being counted
  uint64_t sumAddresses_ = 0;  // addresses it counts
  uint32_t sumKinds_ = 0;
  uint64_t lastSweep_ = 0;
};

// The address as "a.b.c.d" (network byte order: first byte first).
std::string AddressText(uint32_t address);
