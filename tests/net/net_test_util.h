#pragma once
#include <functional>
#include <string>
#include <vector>

#include "foundation/event_log.h"
#include "platform/ticks.h"
#include "support/wait_until.h"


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
