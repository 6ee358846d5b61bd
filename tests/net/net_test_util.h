#pragma once
#include <functional>
#include <string>
#include <vector>

#include "foundation/event_log.h"
#include "platform/ticks.h"

// Waits (bounded) until the condition holds.
inline bool WaitUntil(const std::function<bool()>& cond, int timeoutMs = 10000) {
  const uint64_t end = platform::TickCount() + static_cast<uint64_t>(timeoutMs);
  while (!cond()) {
    if (platform::TickCount() >= end) return false;
    platform::SleepMs(2);
  }
  return true;
}

// Whether the event log holds an entry with this title whose message contains the text.
inline bool LogHas(const std::string& title, const std::string& text) {
  for (const auto& r : GetMsgList().Entries()) {
    if (r.title == title && r.message.find(text) != std::string::npos) return true;
  }
  return false;
}

inline std::string LogDump() {
  std::string out;
  for (const auto& r : GetMsgList().Entries()) out += "[" + r.title + "] " + r.message + "\n";
  return out;
}
