/*
 * Drives repeating timers from a replaceable clock. CUiTimer arms itself on the clock current at
 * Start, the clock calls Fire when the time comes, and Fire arms the next period before it ticks.
 * Each clock holds plain pointers to its armed timers, so a timer disarms itself when destroyed,
 * and a clock must outlive the timers running on it.
 */
#include "controls/ui_clock.h"

#include <QTimer>

#include <algorithm>
#include <unordered_map>

#include "platform/ticks.h"

namespace ui {
namespace {

// The program's clock: monotonic milliseconds, each armed timer a single-shot QTimer.
class CSystemUiClock : public IUiClock {
 public:
  int64_t NowMs() override { return static_cast<int64_t>(platform::TickCount()); }
  void Arm(CUiTimer* timer, int64_t dueMs) override {
    QTimer*& qt = timers_[timer];
    if (!qt) {
      qt = new QTimer;
      qt->setSingleShot(true);
      qt->setTimerType(Qt::PreciseTimer);
      QObject::connect(qt, &QTimer::timeout, [timer] { timer->Fire(); });
    }
    // An overdue time becomes 0 and fires as soon as the event loop runs; a very distant one is
    // capped to fit an int.
    qt->start(static_cast<int>(std::clamp<int64_t>(dueMs - NowMs(), 0, INT32_MAX)));
  }
  void Disarm(CUiTimer* timer) override {
    auto it = timers_.find(timer);
    if (it == timers_.end()) return;
    it->second->stop();
    it->second->deleteLater();  // may be the QTimer whose timeout is running now
    timers_.erase(it);
  }

 private:
  std::unordered_map<CUiTimer*, QTimer*> timers_;
};

IUiClock* g_clock = nullptr;

IUiClock& SystemClock() {
  // Never deleted, so timers destroyed late at program exit can still disarm.
  static CSystemUiClock* clock = new CSystemUiClock;
  return *clock;
}

}  // namespace

IUiClock& UiClock() { return g_clock ? *g_clock : SystemClock(); }
void SetUiClock(IUiClock* clock) { g_clock = clock; }

CUiTimer::CUiTimer(std::function<void()> onTick) : onTick_(std::move(onTick)) {}
CUiTimer::~CUiTimer() { Stop(); }

void CUiTimer::Start(int periodMs) {
  Stop();
  period_ = periodMs < 1 ? 1 : periodMs;
  clock_ = &UiClock();
  clock_->Arm(this, clock_->NowMs() + period_);
}

void CUiTimer::Stop() {
  if (!clock_) return;
  clock_->Disarm(this);
  clock_ = nullptr;
}

void CUiTimer::Fire() {
  if (!clock_) return;
  // Arming first lets a Stop inside the tick cancel the next period. The period counts from now,
  // so ticks missed by a late call are not made up.
  clock_->Arm(this, clock_->NowMs() + period_);
  // The tick may stop or even delete this timer, so it runs from a copy.
  std::function<void()> tick = onTick_;
  if (tick) tick();
}

CManualUiClock::CManualUiClock(int64_t startMs) : now_(startMs) {}
CManualUiClock::~CManualUiClock() = default;

void CManualUiClock::Arm(CUiTimer* timer, int64_t dueMs) {
  Disarm(timer);
  armed_.emplace_back(timer, dueMs);
}

void CManualUiClock::Disarm(CUiTimer* timer) {
  std::erase_if(armed_, [timer](const auto& entry) { return entry.first == timer; });
}

bool CManualUiClock::IsArmed(const CUiTimer* timer) const {
  return std::any_of(armed_.begin(), armed_.end(),
                     [timer](const auto& entry) { return entry.first == timer; });
}

// With the time at 1000 and a period of 30, Advance(100) ticks at 1030, 1060 and 1090, then leaves
// the time at 1100 and the next tick due at 1120.
void CManualUiClock::Advance(int64_t ms) {
  const int64_t end = now_ + ms;
  for (;;) {
    auto next = std::min_element(armed_.begin(), armed_.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    if (next == armed_.end() || next->second > end) break;
    CUiTimer* timer = next->first;
    now_ = std::max(now_, next->second);
    // Removed before Fire, which changes armed_ and would invalidate the iterator.
    armed_.erase(next);
    timer->Fire();  // rearms itself through Arm when still running
  }
  now_ = end;
}

}  // namespace ui
