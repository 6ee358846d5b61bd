#pragma once
#include <atomic>
#include <cstdint>

#include "foundation/event_log.h"

// An event log view that counts how often the log would raise its window (it would for
// errors and warnings alike); the count may be read from any thread.
class PopupCounter final : public IEventLogView {
 public:
  std::atomic<int> popups{0};
  bool EnsureWindow() override { return true; }
  bool PopupOnErrors() override { return true; }
  bool PopupOnWarnings() override { return true; }
  void PopUp(uint32_t) override { ++popups; }
  void PostRefill() override {}
  void PostAdd(const MSGRECORD&) override {}
};
