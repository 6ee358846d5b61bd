#include "foundation/worker_thread.h"

#include "foundation/event_log.h"
#include "platform/caller_pump.h"
#include "platform/ticks.h"

CWorkerThread::CWorkerThread() : control_(std::make_shared<Control>()) {}

CWorkerThread::~CWorkerThread() {
  // By now the derived part is gone, so the thread must already be stopped; a thread
  // still running here can only be one that ignored every stop request.
  if (thread_.joinable()) {
    StopThread(true, kDefaultStopTimeoutMs);
  }
}

bool CWorkerThread::InitThread(void*) { return true; }
bool CWorkerThread::DoThread(void*) { return false; }
bool CWorkerThread::EndThread(void*) { return false; }

bool CWorkerThread::IsWorkerThread() const { return control_->id.load() == std::this_thread::get_id(); }

bool CWorkerThread::StartThread(void* user, bool stopFirst) {
  if (stopFirst) {
    StopThread(true, kDefaultStopTimeoutMs);
  } else if (thread_.joinable() && !control_->done.IsSet()) {
    return false;
  }
  if (thread_.joinable()) {
    // A finished thread that was never stopped: collect it before starting anew.
    thread_.join();
  }
  user_ = user;
  control_->id = std::thread::id{};
  control_->stop.Reset();
  control_->done.Reset();
  try {
    thread_ = std::thread(&CWorkerThread::Run, this, control_, user_, stepWaitMs_);
  } catch (...) {
    return false;
  }
  return true;
}

// Static, and handed copies of what it needs, so that an abandoned run touches only
// its own control block once its current step has returned.
void CWorkerThread::Run(CWorkerThread* self, std::shared_ptr<Control> control, void* user, uint32_t stepWaitMs) {
  control->id = std::this_thread::get_id();
  if (!control->stop.Valid() || !control->done.Valid()) return;
  const bool initialised = self->InitThread(user);
  if (control->abandoned) return;
  if (initialised) {
    for (;;) {
      if (control->stop.IsSet()) break;
      if (control->stop.Wait(stepWaitMs)) break;
      const bool more = self->DoThread(user);
      if (control->abandoned) return;
      if (!more) break;
    }
  }
  self->EndThread(user);
  control->done.Set();
}

bool CWorkerThread::StopThread(bool wait, uint32_t timeoutMs) {
  if (!thread_.joinable()) return false;
  if (IsWorkerThread()) {
    // A thread cannot wait for itself; it ends after its current step.
    control_->stop.Set();
    return false;
  }
  control_->stop.Set();
  if (!wait) {
    // Keep the stop request standing; the thread is collected by the next start or stop.
    return true;
  }
  const uint64_t deadline = platform::TickCount() + timeoutMs;
  while (!control_->done.Wait(30)) {
    if (platform::TickCount() >= deadline) break;
    platform::PumpCallerEvents();
    std::this_thread::yield();
  }
  if (!control_->done.Wait(30)) {
    LogMessage("CWorkerThread", "A thread did not stop in time and was abandoned", nullptr, 0x30);
    control_->abandoned = true;
    thread_.detach();
    // The old run keeps its own control block; this object gets fresh events.
    control_ = std::make_shared<Control>();
    return true;
  }
  ReleaseThread();
  return true;
}

void CWorkerThread::ReleaseThread() {
  thread_.join();
  control_->stop.Reset();
  control_->done.Reset();
}

void CWorkerThread::SignalStop() {
  if (thread_.joinable()) control_->stop.Set();
}

bool CWorkerThread::IsRunning() const { return thread_.joinable() && !control_->done.IsSet(); }
