#pragma once
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace ui {

class CUiTimer;

// The clock every interface timer reads: the monotonic clock with Qt timers in the program,
// a clock the test moves by hand in tests, so hover and scroll timers run without waiting.
class IUiClock {
 public:
  virtual ~IUiClock() = default;
  virtual int64_t NowMs() = 0;
  // A timer asks to be woken at dueMs (NowMs() based); Disarm cancels it.
  virtual void Arm(CUiTimer* timer, int64_t dueMs) = 0;
  virtual void Disarm(CUiTimer* timer) = 0;
};

IUiClock& UiClock();
// nullptr goes back to the system clock; the caller keeps ownership. Timers that are running
// stay on the clock they were started on until restarted.
void SetUiClock(IUiClock* clock);

// A repeating interface timer (a window's SetTimer id). The tick runs on the interface thread.
class CUiTimer {
 public:
  explicit CUiTimer(std::function<void()> onTick);
  ~CUiTimer();
  CUiTimer(const CUiTimer&) = delete;
  CUiTimer& operator=(const CUiTimer&) = delete;

  // Starts (or restarts) with the period; the first tick comes one period from now.
  void Start(int periodMs);
  void Stop();
  bool IsActive() const { return clock_ != nullptr; }
  int PeriodMs() const { return period_; }

  // Called by the clock when the timer is due: rearms it for the next period, then ticks.
  void Fire();

 private:
  std::function<void()> onTick_;
  IUiClock* clock_ = nullptr;
  int period_ = 0;
};

// A clock for tests: time moves only by Advance, which fires every timer that falls due, in
// time order, each as often as its period fits.
class CManualUiClock : public IUiClock {
 public:
  explicit CManualUiClock(int64_t startMs = 1000000);
  ~CManualUiClock() override;
  int64_t NowMs() override { return now_; }
  void Arm(CUiTimer* timer, int64_t dueMs) override;
  void Disarm(CUiTimer* timer) override;
  void Advance(int64_t ms);
  bool IsArmed(const CUiTimer* timer) const;

 private:
  int64_t now_;
  std::vector<std::pair<CUiTimer*, int64_t>> armed_;
};

}  // namespace ui
