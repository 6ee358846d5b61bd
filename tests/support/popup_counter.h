#pragma once
#include <atomic>
#include <cstdint>

#include "foundation/event_log.h"

// The event log's view while it lives: counts how often the log would raise its window (it
// would for errors and warnings alike); the count may be read from any thread.
class PopupCounter final : public IEventLogView {
 public:
  PopupCounter() { GetMsgList().SetView(this); }
  ~PopupCounter() override { GetMsgList().SetView(nullptr); }
  PopupCounter(const PopupCounter&) = delete;
  PopupCounter& operator=(const PopupCounter&) = delete;

  std::atomic<int> popups{0};
  bool EnsureWindow() override { return true; }
  bool PopupOnErrors() override { return true; }
  bool PopupOnWarnings() override { return true; }
  void PopUp(uint32_t) override { ++popups; }
  void PostRefill() override {}
  void PostAdd(const MSGRECORD&) override {}
};
