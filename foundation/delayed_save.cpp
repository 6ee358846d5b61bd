/*
 * Changed records a due time and sets an event; a DoThread pass then waits or saves, and EndThread
 * saves what still waits.
 */
#include "foundation/delayed_save.h"

#include <utility>

#include "platform/ticks.h"

CDelayedSave::CDelayedSave(std::function<void()> save, uint32_t delayMs) : save_(std::move(save)), delayMs_(delayMs) {
  stepWaitMs_ = 0;
}

CDelayedSave::~CDelayedSave() { Stop(); }

void CDelayedSave::Changed() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (dueAt_ != 0) return;
    dueAt_ = platform::TickCount() + delayMs_;
  }
  changed_.Set();
}

bool CDelayedSave::DoThread(void*) {
  uint64_t due;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    due = dueAt_;
    // Resetting under the lock that saw zero keeps wake-ups: Changed stores dueAt_ first and sets
    // the event afterwards, so a later change still ends the wait.
    if (due == 0) changed_.Reset();
  }
  if (due == 0) {
    platform::WaitAny({&StopEvent(), &changed_}, platform::kInfinite);
    return true;
  }
  const uint64_t now = platform::TickCount();
  if (now < due) {
    StopEvent().Wait(static_cast<uint32_t>(due - now));
    return true;
  }
  SaveWaiting();
  return true;
}

bool CDelayedSave::EndThread(void*) {
  SaveWaiting();
  return true;
}

bool CDelayedSave::SaveWaiting() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (dueAt_ == 0) return false;
    // A change during the save waits for the next one.
    dueAt_ = 0;
  }
  // Runs outside the lock, so Changed does not block during a slow save.
  save_();
  return true;
}
