/*
 * Exercises the small dialogs by opening them without a modal loop and then clicking, pressing
 * keys or moving time by hand. Answers come back through callbacks, dialog results or getters, and
 * the tests compare these with what the controls showed. The timed message box reads a replaceable
 * global clock, so its countdown runs without real waiting. The status popup is held to a stricter
 * rule: it has to paint by itself, because its caller may not return to the event loop for a long
 * time.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QWindow>

#include <optional>

#include "app/small_dialogs.h"
#include "controls/prompter.h"
#include "controls/static_controls.h"
#include "controls/ui_clock.h"
#include "controls/window_functions.h"

namespace {

class ManualClock {
 public:
  // The clock is installed globally by address. Declare this object before any dialog that uses
  // it, so that the dialog is destroyed first and the global pointer is cleared after it.
  ManualClock() { ui::SetUiClock(&clock_); }
  ~ManualClock() { ui::SetUiClock(nullptr); }
  void Advance(int64_t ms) { clock_.Advance(ms); }

 private:
  ui::CManualUiClock clock_;
};

TEST(StatusPopup, SizeFollowsTheMessage) {
  struct Case {
    int textW, textH, frameH, w, h;
  };
  const Case cases[] = {
      {100, 20, 30, 280, 122},   // short: the minimum width
      {220, 23, 0, 280, 95},     // exactly the minimum
      {300, 20, 30, 360, 122},   // long: text + 60
      {0, 0, 0, 280, 72},
  };
  for (const Case& c : cases) {
    // Width is the text plus 60, but at least 280: 220 gives exactly 280 and 300 gives 360. Height
    // is text plus frame plus 72, so 20 and 30 give 122, and nothing at all still gives 72.
    const StatusPopupSize s = MeasureStatusPopup(c.textW, c.textH, c.frameH);
    EXPECT_EQ(s.width, c.w) << c.textW;
    EXPECT_EQ(s.height, c.h) << c.textW;
  }
}

TEST(StatusPopup, ShowsStepsOnlyOnceShown) {
  CDlgStatus popup;
  // Before Show a step is refused and the status line stays empty; the same refusal returns after
  // Destroy.
  EXPECT_FALSE(popup.SetStatus("too early"));
  EXPECT_EQ(popup.StatusStatic()->Title(), "");

  popup.Show("Starting");
  EXPECT_TRUE(popup.isVisible());
  EXPECT_EQ(popup.windowTitle(), "Marrowfield Peltrane");
  EXPECT_EQ(popup.width(), CDlgStatus::kMinWidth);
  EXPECT_TRUE(popup.SetStatus("Loading settings"));
  EXPECT_EQ(popup.StatusStatic()->Title(), "Loading settings");
  // The status line holds the bottom 24 pixels, the message the rest.
  EXPECT_EQ(popup.StatusStatic()->geometry(), QRect(0, popup.height() - 24, popup.width(), 24));
  EXPECT_EQ(popup.MessageStatic()->geometry(), QRect(0, 0, popup.width(), popup.height() - 24));

  const std::string longMessage(80, 'W');
  popup.SetMessage(longMessage.c_str());
  RECT need{};
  ASSERT_TRUE(popup.MessageStatic()->GetTextRect(&need));
  // Guards the next check: if the long message fitted into the minimum width, the popup would not
  // have to grow and the comparison would test nothing.
  ASSERT_GT(need.right - need.left + 60, CDlgStatus::kMinWidth);
  EXPECT_EQ(popup.width(), need.right - need.left + 60);

  popup.Destroy();
  EXPECT_FALSE(popup.isVisible());
  EXPECT_FALSE(popup.SetStatus("after"));

  CDlgStatus direct("Shutting down");
  EXPECT_TRUE(direct.isVisible());
  EXPECT_EQ(direct.MessageStatic()->Title(), "Shutting down");
}

// Counts the paints a widget receives.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    // Paint events are only counted. Returning false lets them go on to the widget, so the drawing
    // under test is not disturbed.
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// The popup announces a step that then holds the interface thread (a long shutdown): by the
// time Show returns, its window is on the screen with the message drawn, with no event
// loop run by the caller.
TEST(StatusPopup, IsDrawnBeforeTheStepItAnnouncesRuns) {
  CDlgStatus popup;
  // The counters must be in place before Show, or the first paint would be missed.
  PaintCounter message(popup.MessageStatic()), status(popup.StatusStatic());
  popup.Show("Shutting Down...");
  ASSERT_TRUE(popup.windowHandle());
  EXPECT_TRUE(popup.windowHandle()->isExposed());
  EXPECT_GT(message.paints, 0) << "the message was never drawn";
  // Show may already have painted the status line, so only paints beyond this number are credited
  // to SetStatus.
  const int before = status.paints;
  popup.SetStatus("Saving images");
  EXPECT_GT(status.paints, before) << "the status line waits for an event loop";
}

TEST(AutoCloseMessage, YesNoLeftAloneCountsDownAndAnswersCancel) {
  ManualClock clock;
  CDlgAutoCloseMsg box;
  std::optional<int> answer;
  box.Open("Update Available!", "Go?", ui::MB_ICONQUESTION, CDlgAutoCloseMsg::kYesNo, 8,
           [&](int a) { answer = a; });
  EXPECT_TRUE(box.isVisible());
  EXPECT_EQ(box.windowTitle(), "Update Available!");
  EXPECT_EQ(box.Button1()->text(), "Yes");
  EXPECT_EQ(box.Button2()->text(), "No");
  EXPECT_FALSE(box.Button2()->isHidden());
  EXPECT_TRUE(box.Countdown()->text().isEmpty());  // empty during the first second
  // With 8 as the start value, the first tick shows 8 and the eighth shows 1. The answer comes on
  // the ninth tick, so an untouched box stays open for nine seconds, not eight.
  for (int left = 8; left >= 1; --left) {
    clock.Advance(1000);
    EXPECT_EQ(box.Countdown()->text(), QString("Auto close in %1").arg(left));
    EXPECT_FALSE(answer);
  }
  clock.Advance(1000);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, ui::IDCANCEL);
  EXPECT_FALSE(box.isVisible());
  EXPECT_FALSE(box.TimerRunning());
  clock.Advance(5000);  // answered once only
}

// A click or Escape must deliver exactly one answer and end the countdown. With a single button
// the first one reads Ok and the second is hidden, yet Escape still answers cancel.
TEST(AutoCloseMessage, ButtonsAndEscapeAnswerAndStopTheTimer) {
  ManualClock clock;
  struct Case {
    unsigned type;
    const char* press;  // "1", "2", "esc"
    int expected;
  };
  const Case cases[] = {{CDlgAutoCloseMsg::kYesNo, "1", ui::IDOK},
                        {CDlgAutoCloseMsg::kYesNo, "2", ui::IDCANCEL},
                        {0, "1", ui::IDOK},
                        {0, "esc", ui::IDCANCEL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.press);
    CDlgAutoCloseMsg box;
    std::optional<int> answer;
    int calls = 0;
    box.Open("Caption", "Text", ui::MB_ICONINFORMATION, c.type, 8, [&](int a) {
      answer = a;
      ++calls;
    });
    if (c.type != CDlgAutoCloseMsg::kYesNo) {
      EXPECT_EQ(box.Button1()->text(), "Ok");
      EXPECT_TRUE(box.Button2()->isHidden());
    }
    // Two ticks pass first, so the answer arrives while the countdown is already running.
    clock.Advance(2000);
    if (std::string(c.press) == "1") QTest::mouseClick(box.Button1(), Qt::LeftButton);
    if (std::string(c.press) == "2") QTest::mouseClick(box.Button2(), Qt::LeftButton);
    if (std::string(c.press) == "esc") QTest::keyClick(&box, Qt::Key_Escape);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, c.expected);
    EXPECT_FALSE(box.TimerRunning());
    // Far longer than the countdown had left: a timer still alive would answer again and raise the
    // call count to 2.
    clock.Advance(20000);
    EXPECT_EQ(calls, 1);
  }
}

TEST(AboutBox, NamesTheProgramAndItsVersion) {
  CDlgAbout about;
  QStringList texts;
  for (QLabel* label : about.findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.join("|").contains("Marrowfield Peltrane"));
  EXPECT_TRUE(texts.join("|").contains("1.99013"));
}

// Small boxes are at least as wide as their title bar needs to show the caption whole,
// however little they hold.
TEST(SmallBoxes, ShowTheirCaptionsWhole) {
  CDlgAbout about;
  CDlgCloseApp close([](uint32_t) {}, nullptr, true);
  QMessageBox box;
  box.setWindowTitle("Folder does not exist.");
  box.setText("x");
  ui::KeepCaptionWhole(box);
  QMessageBox saveFailed;
  saveFailed.setWindowTitle("Unable to save image");
  saveFailed.setText("Save TIF not supported");
  ui::KeepCaptionWhole(saveFailed);
  for (QWidget* w : std::initializer_list<QWidget*>{&about, &close, &box, &saveFailed}) {
    SCOPED_TRACE(w->windowTitle().toStdString());
    w->show();  // shown, never run: nothing waits on it
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_GE(w->width(), TitleBarWidthFor(w->windowTitle()));
    QFont bold = QApplication::font();
    bold.setBold(true);
    // A second measure that does not depend on TitleBarWidthFor: the caption in bold application
    // font plus 100 pixels must still fit, so an error in that function cannot hide itself.
    EXPECT_GT(w->width(), QFontMetrics(bold).horizontalAdvance(w->windowTitle()) + 100);
    w->hide();
  }
}

TEST(ClosePrompt, StoresTheActionOnlyWithDontAskAndOk) {
  struct Case {
    bool exit, dontAsk, ok;
    std::optional<uint32_t> stored;
    CDlgCloseApp::Choice choice;
  };
  // The stored value is 1 for minimise and 2 for exit, and it is written only when both the box is
  // ticked and OK is pressed. In the last row exit is selected but the prompt is cancelled, so
  // nothing is stored and the choice reads as minimise.
  const Case cases[] = {
      {false, true, true, 1u, CDlgCloseApp::kMinimize},
      {true, true, true, 2u, CDlgCloseApp::kExit},
      {true, false, true, std::nullopt, CDlgCloseApp::kExit},
      {false, false, true, std::nullopt, CDlgCloseApp::kMinimize},
      {true, true, false, std::nullopt, CDlgCloseApp::kMinimize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.exit << c.dontAsk << c.ok);
    std::optional<uint32_t> stored;
    CDlgCloseApp prompt([&](uint32_t v) { stored = v; });
    EXPECT_EQ(prompt.windowTitle(), "Close Application");
    EXPECT_TRUE(prompt.MinimizeButton()->isChecked());  // minimise is the first choice
    EXPECT_FALSE(prompt.DontAskBox()->isChecked());
    // Opening does not block, so the clicks below can be sent from the same thread.
    prompt.open();
    if (c.exit) QTest::mouseClick(prompt.ExitButton(), Qt::LeftButton);
    if (c.dontAsk) QTest::mouseClick(prompt.DontAskBox(), Qt::LeftButton);
    QTest::mouseClick(c.ok ? prompt.OkButton() : prompt.CancelButton(), Qt::LeftButton);
    EXPECT_EQ(prompt.result(), c.ok ? QDialog::Accepted : QDialog::Rejected);
    EXPECT_EQ(stored, c.stored);
    EXPECT_EQ(prompt.GetChoice(), c.choice);
  }
}

// Where no tray shows the icon, the prompt does not offer it: the exit is the choice.
TEST(ClosePrompt, WithoutATrayOnlyTheExitIsOffered) {
  std::optional<uint32_t> stored;
  CDlgCloseApp prompt([&](uint32_t v) { stored = v; }, nullptr, false);
  EXPECT_FALSE(prompt.MinimizeButton()->isEnabled());
  EXPECT_TRUE(prompt.ExitButton()->isChecked());
  prompt.open();
  // The button is disabled, so this click has no effect. Exit stays selected and 2 is what gets
  // stored.
  QTest::mouseClick(prompt.MinimizeButton(), Qt::LeftButton);
  QTest::mouseClick(prompt.DontAskBox(), Qt::LeftButton);
  QTest::mouseClick(prompt.OkButton(), Qt::LeftButton);
  EXPECT_EQ(prompt.GetChoice(), CDlgCloseApp::kExit);
  EXPECT_EQ(stored, std::optional<uint32_t>(2u));
}

}  // namespace
