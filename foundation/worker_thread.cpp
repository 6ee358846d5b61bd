#include "foundation/worker_thread.h"

#include <chrono>

#include "foundation/event_log.h"
#include "platform/caller_pump.h"
#include "platform/ticks.h"

namespace {

// The run the calling thread is carrying out, if it is a worker: set when the run
// begins and cleared before it reports itself done, so that a thread id reused by a
// later, unrelated thread never makes that thread look like a worker.
struct RunIdentity {
  const CWorkerThread* owner = nullptr;
  void* control = nullptr;
};
thread_local RunIdentity tRun;

}  // namespace

CWorkerThread::CWorkerThread() : control_(std::make_shared<Control>()) {}

CWorkerThread::~CWorkerThread() {
  // By now the derived part is gone, so the thread must already be stopped; a thread
  // still running here can only be one that ignored every stop request.
  StopThread(true, kDefaultStopTimeoutMs);
}

bool CWorkerThread::InitThread(void*) { return true; }
bool CWorkerThread::DoThread(void*) { return false; }
bool CWorkerThread::EndThread(void*) { return false; }

bool CWorkerThread::IsWorkerThread() const { return tRun.owner == this; }

const CWorkerThread::Control& CWorkerThread::Current() const {
  if (tRun.owner == this) return *static_cast<const Control*>(tRun.control);
  std::lock_guard<std::mutex> lock(mutex_);
  return *control_;
}

bool CWorkerThread::WaitForCollector(std::unique_lock<std::mutex>& lock) const {
  while (collecting_) {
    // A call queued to this thread and served while it collects the thread itself
    // cannot wait for that: the outer call finishes the collection.
    if (collector_ == std::this_thread::get_id()) return false;
    collected_.wait_for(lock, std::chrono::milliseconds(30));
    if (!collecting_) break;
    lock.unlock();
    platform::PumpCallerEvents();
    lock.lock();
  }
  return true;
}

bool CWorkerThread::StartThread(void* user, bool stopFirst) {
  // A worker cannot collect and replace itself.
  if (IsWorkerThread()) return false;
  for (;;) {
    if (stopFirst) StopThread(true, kDefaultStopTimeoutMs);
    std::unique_lock<std::mutex> lock(mutex_);
    if (!WaitForCollector(lock)) return false;
    if (thread_.joinable()) {
      if (!control_->done.IsSet()) {
        if (!stopFirst) return false;
        continue;  // another caller started it meanwhile: stop that run too
      }
      // A finished thread that was never stopped ends at once: collect it here.
      thread_.join();
    }
    user_ = user;
    control_->stop.Reset();
    control_->done.Reset();
    try {
      thread_ = std::thread(&CWorkerThread::Run, this, control_, user_, stepWaitMs_);
    } catch (...) {
      return false;
    }
    return true;
  }
}

// Static, and handed copies of what it needs, so that an abandoned run touches only
// its own control block once its current step has returned.
void CWorkerThread::Run(CWorkerThread* self, std::shared_ptr<Control> control, void* user, uint32_t stepWaitMs) {
  struct Identity {
    Identity(CWorkerThread* self, Control* control) { tRun = {self, control}; }
    ~Identity() { tRun = {}; }
  } identity(self, control.get());
  if (!control->stop.Valid() || !control->done.Valid()) return;
  const bool initialised = self->InitThread(user);
  if (control->abandoned) return;
  if (initialised) {
    for (;;) {
      // A worker without a pause between steps checks the stop once per step.
      if (stepWaitMs == 0 ? control->stop.IsSet() : control->stop.Wait(stepWaitMs)) break;
      const bool more = self->DoThread(user);
      if (control->abandoned) return;
      if (!more) break;
    }
  }
  self->EndThread(user);
  tRun = {};
  control->done.Set();
}

bool CWorkerThread::StopThread(bool wait, uint32_t timeoutMs) {
  if (IsWorkerThread()) {
    // A thread cannot wait for itself; it ends after its current step.
    static_cast<Control*>(tRun.control)->stop.Set();
    return false;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  if (collecting_) {
    // Another caller is collecting the thread: wait for it to finish, not for the thread.
    control_->stop.Set();
    if (wait) WaitForCollector(lock);
    return true;
  }
  if (!thread_.joinable()) return false;
  const std::shared_ptr<Control> control = control_;
  control->stop.Set();
  if (!wait) {
    // Keep the stop request standing; the thread is collected by the next start or stop.
    return true;
  }
  std::thread thread = std::move(thread_);
  collecting_ = true;
  collector_ = std::this_thread::get_id();
  lock.unlock();

  const uint64_t deadline = platform::TickCount() + timeoutMs;
  while (!control->done.Wait(30)) {
    if (platform::TickCount() >= deadline) break;
    platform::PumpCallerEvents();
    std::this_thread::yield();
  }
  const bool ended = control->done.Wait(30);
  if (ended) {
    thread.join();
  } else {
    LogMessage("CWorkerThread", "A thread did not stop in time and was abandoned", nullptr, 0x30);
    control->abandoned = true;
    thread.detach();
  }

  lock.lock();
  if (ended) {
    control->stop.Reset();
    control->done.Reset();
  } else {
    // The old run keeps its own control block; this object gets fresh events.
    control_ = std::make_shared<Control>();
  }
  collecting_ = false;
  collector_ = std::thread::id{};
  collected_.notify_all();
  return true;
}

void CWorkerThread::SignalStop() {
  if (IsWorkerThread()) {
    static_cast<Control*>(tRun.control)->stop.Set();
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (thread_.joinable() || collecting_) control_->stop.Set();
}

bool CWorkerThread::IsRunning() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return (thread_.joinable() || collecting_) && !control_->done.IsSet();
}
