#pragma once
// Runs the interface thread's queued calls and Qt's events until `done` holds or the time is
// up (bounded; the test then checks what it waited for).
#include <QCoreApplication>

#include <functional>

#include "controls/ui_thread.h"
#include "support/wait_until.h"

inline void PumpUi(const std::function<bool()>& done, int timeoutMs = kPatienceMs) {
  WaitUntil(
      [&] {
        ui::RunPendingUiCalls();
        QCoreApplication::processEvents();
        return done();
      },
      timeoutMs);
}
