// The interface seams: calls queued onto the interface thread, blocking calls that give up,
// the test clock driving timers, and the scripted prompter.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <thread>
#include <vector>

#include "controls/prompter.h"
#include "controls/ui_clock.h"
#include "controls/ui_thread.h"
#include "foundation/worker_thread.h"
#include "platform/event.h"
#include "support/wait_until.h"
#include "support_ui/scripted_prompter.h"

namespace {

// Runs the event loop in short rounds until done() holds, giving other threads 5 ms between
// rounds. After 400 rounds, at least two seconds, it returns anyway without saying so, so callers
// check the condition again.
void ProcessEventsUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 400 && !done(); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST(UiThread, PostsRunInOrderOnTheInterfaceThreadNeverInsideTheCaller) {
  std::vector<int> order;
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) ui::PostToUi([&order, i] { order.push_back(i); });
  });
  // Joining first puts all 50 worker calls in the queue ahead of number 50. Had that one run at
  // once inside PostToUi, it would stand at order[0] and the loop below would fail.
  worker.join();
  bool ranInline = false;
  ui::PostToUi([&] { order.push_back(50); });
  ranInline = order.size() == 51;
  EXPECT_FALSE(ranInline);
  ProcessEventsUntil([&] { return order.size() == 51; });
  ASSERT_EQ(order.size(), 51u);
  for (int i = 0; i <= 50; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(ui::PendingUiCalls(), 0u);
}

TEST(UiThread, SendReturnsTheInterfaceThreadsResult) {
  EXPECT_EQ(ui::SendToUi([] { return 7; }, -1, nullptr), 7);  // on the interface thread: direct
  std::atomic<int> got{0};
  std::atomic<bool> onUi{false};
  std::thread worker([&] {
    got = ui::SendToUi([&] { onUi = ui::IsUiThread(); return 42; }, -1, nullptr);
  });
  // The worker is blocked until this thread handles its call, so the events have to run before
  // join().
  ProcessEventsUntil([&] { return got.load() != 0; });
  worker.join();
  EXPECT_EQ(got, 42);
  EXPECT_TRUE(onUi);
}

TEST(UiThread, SendGivesUpWhenTheSenderIsAskedToStop) {
  platform::Event stop;
  std::atomic<int> got{0};
  std::atomic<bool> ran{false};
  std::thread worker([&] { got = ui::SendToUi([&] { ran = true; return 1; }, -1, &stop); });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the interface thread is busy
  stop.Set();
  worker.join();
  EXPECT_EQ(got, -1);
  // The queue is emptied before the check; otherwise ran could be false only because the call's
  // turn had not come.
  ProcessEventsUntil([] { return ui::PendingUiCalls() == 0; });
  EXPECT_FALSE(ran) << "an abandoned call must never run";
}

// A worker that asks the interface something on every step; the interface thread stops it
// without running its event loop. The stop's wait serves the worker's call, so it ends.
class CAskingWorker : public CWorkerThread {
 public:
  // Stopping in the derived destructor ends the thread while answers and the DoThread override
  // still exist.
  ~CAskingWorker() override { Stop(); }
  std::atomic<int> answers{0};

 protected:
  bool DoThread(void*) override {
    // An abandoned call returns the fallback 0 and is not counted.
    if (ui::SendToUi([] { return 1; }, 0, &StopEvent()) == 1) ++answers;
    return true;
  }
};

TEST(UiThread, StoppingAWorkerThatWaitsOnTheInterfaceDoesNotDeadlock) {
  CAskingWorker worker;
  ASSERT_TRUE(worker.Start());
  ProcessEventsUntil([&] { return worker.answers.load() >= 3; });
  EXPECT_GE(worker.answers.load(), 3);
  EXPECT_TRUE(worker.Stop());
}

TEST(UiClock, TimersFireWhenTheTestClockMoves) {
  ui::CManualUiClock clock;
  ui::SetUiClock(&clock);
  int hover = 0, scroll = 0;
  ui::CUiTimer hoverTimer([&] { ++hover; });
  ui::CUiTimer scrollTimer([&] { ++scroll; });
  hoverTimer.Start(250);
  scrollTimer.Start(100);
  clock.Advance(99);
  EXPECT_EQ(scroll, 0);
  clock.Advance(1);
  EXPECT_EQ(scroll, 1);
  // One Advance fires every tick that falls due: scroll at 200, 300, 400 and 500 after the one at
  // 100, hover at 250 and 500.
  clock.Advance(400);  // now 500 ms in
  EXPECT_EQ(scroll, 5);
  EXPECT_EQ(hover, 2);
  scrollTimer.Stop();
  clock.Advance(1000);
  EXPECT_EQ(scroll, 5);
  EXPECT_EQ(hover, 6);
  hoverTimer.Stop();
  ui::SetUiClock(nullptr);
}

TEST(UiClock, ATickMayStopOrDeleteItsOwnTimer) {
  ui::CManualUiClock clock;
  ui::SetUiClock(&clock);
  int ticks = 0;
  auto* timer = new ui::CUiTimer([&] { ++ticks; });
  // The killer fires at 35, after ticks at 10, 20 and 30, and deletes the timer while Advance is
  // still under way. It fires again at 70, when deleting the null pointer does nothing.
  ui::CUiTimer killer([&] { delete timer; timer = nullptr; });
  timer->Start(10);
  killer.Start(35);
  clock.Advance(100);
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(timer, nullptr);
  killer.Stop();
  ui::SetUiClock(nullptr);
}

TEST(UiClock, SystemClockTimerRunsFromTheEventLoop) {
  int ticks = 0;
  ui::CUiTimer timer([&] { ++ticks; });
  timer.Start(5);
  ProcessEventsUntil([&] { return ticks >= 2; });
  timer.Stop();
  EXPECT_GE(ticks, 2);
}

TEST(Prompter, ScriptedAnswersAreGivenInOrderAndRecorded) {
  ScopedPrompter prompter;
  // The answers have to be queued before the questions are asked, in the same order.
  prompter->ExpectMessage(ui::IDNO);
  prompter->ExpectColor(RGB(1, 2, 3));
  EXPECT_EQ(ui::Prompter().MessageBox(nullptr, "Delete?", "Confirm", ui::MB_YESNO), ui::IDNO);
  COLORREF c = 0;
  EXPECT_TRUE(ui::Prompter().ChooseColor(nullptr, &c));
  EXPECT_EQ(c, RGB(1, 2, 3));
  ASSERT_EQ(prompter->asked().size(), 2u);
  EXPECT_EQ(prompter->asked()[0].text, "Delete?");
  EXPECT_EQ(prompter->asked()[0].type, static_cast<unsigned>(ui::MB_YESNO));
}

}  // namespace
