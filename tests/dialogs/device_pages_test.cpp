// The "Motion" and "Video Settings" pages on the running program with the test pattern: the
// live device record they edit, the level bars fed by real motion, the registration that
// ends with the page's window, and the stand-ins for the driver dialogs.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include "capture/capture_window.h"
#include "capture/driver_info_list.h"
#include "dialogs/device_pages.h"
#include "dialogs/page_fields.h"
#include "foundation/key_tree.h"
#include "imaging/offscreen_canvas.h"
#include "page_fixture.h"
#include "platform/files.h"

namespace {

using DevicePages = RunningApp;

// While it lives, the pages' dialogs are handed to the given function, whose return value serves
// as the dialog's result. Its end clears the runner and does not put an earlier one back, so two
// of these must not be nested.
class ScriptedDialogs {
 public:
  explicit ScriptedDialogs(std::function<int(QDialog&)> fill) { SetPageDialogRunner(std::move(fill)); }
  ~ScriptedDialogs() { SetPageDialogRunner(nullptr); }
};

TEST_F(DevicePages, MotionControlsWriteTheLiveRecordAndFollowTheirSwitches) {
  CZrApp& a = Start();
  CDlgMotion page(a);
  host.Show(page);
  ASSERT_EQ(page.m_comboDevice->count(), 1);
  EXPECT_EQ(page.m_comboDevice->itemText(0), "Test Pattern (1.0)");
  DRIVERINFO* d = page.Device();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->motion.enabled.load(), 0u) << "the settings dialog switches nothing on";

  // Each row gives the two switches and what they should enable: the thresholds follow detection
  // alone, the sound field needs both.
  struct Case {
    bool detect, sound;
    bool thresholds, soundField;
  } cases[] = {{false, false, false, false}, {false, true, false, false}, {true, false, true, false},
               {true, true, true, true}};
  for (const Case& c : cases) {
    // A click toggles, so it is sent only when the box is not yet in the wanted state; the rows
    // build on each other.
    if (page.m_checkEnable->isChecked() != c.detect) QTest::mouseClick(page.m_checkEnable, Qt::LeftButton);
    if (c.detect && page.m_checkSound->isChecked() != c.sound) QTest::mouseClick(page.m_checkSound, Qt::LeftButton);
    // With detection off the sound box is set from code. This gives the second row its point: a
    // ticked sound box alone must not open the sound field.
    if (!c.detect) page.m_checkSound->setChecked(c.sound);
    EXPECT_EQ(page.m_sliderMotion->isEnabled(), c.thresholds);
    EXPECT_EQ(page.m_comboScan->isEnabled(), c.thresholds);
    EXPECT_EQ(page.m_editSound->isEnabled(), c.soundField);
    EXPECT_EQ(page.m_buttonBrowse->isEnabled(), c.soundField);
  }
  // The last row left both switches on, and the record has to show it without any Apply.
  EXPECT_EQ(d->motion.enabled.load(), 1u);
  EXPECT_TRUE(d->Flags1 & kDriverMotionSound);

  // A threshold is taken when the move ends.
  page.m_sliderMotion->setValue(1000);
  // Moving the slider from code is not a user's release, so the page's handler for it is called
  // directly.
  page.OnSliderReleased(page.m_sliderMotion);
  page.m_sliderBright->setValue(250);
  page.OnSliderReleased(page.m_sliderBright);
  EXPECT_EQ(d->motion.thMotion.load(), 1000);
  EXPECT_EQ(d->motion.thBright.load(), 250);
  page.m_comboScan->setCurrentIndex(1);
  // Qt emits activated() only for a user's choice; setCurrentIndex() alone would not reach a
  // handler tied to that signal.
  emit page.m_comboScan->activated(1);
  EXPECT_EQ(d->motion.scanType.load(), 1u);

  // A typed sound file is kept only when it exists.
  const std::string wav = folder.File("bell.wav");
  ASSERT_TRUE(platform::AtomicReplaceFile(wav, std::string_view("RIFF")));
  page.m_editSound->clear();
  // Typed one character at a time: the path names an existing file only with its last key, and the
  // extra "x" afterwards makes it invalid, which must empty the stored name again.
  QTest::keyClicks(page.m_editSound, QString::fromStdString(wav));
  EXPECT_EQ(d->MotionSound, wav);
  QTest::keyClicks(page.m_editSound, "x");
  EXPECT_EQ(d->MotionSound, "");
  {
    ScopedPrompter prompter;
    // The answer has to be queued before the click, because the button opens its file prompt
    // within click().
    prompter->ExpectOpen({wav});
    page.m_buttonBrowse->click();
    ASSERT_EQ(prompter->asked().size(), 1u);
    EXPECT_EQ(prompter->asked()[0].text, "Choose Sound File");
  }
  EXPECT_EQ(d->MotionSound, wav);

  // Scores beyond the range are clamped, also with the motion test off (threshold 1000).
  d->motion.motionLevel = 1500;
  d->motion.brightnessLevel = -3;
  page.OnMotionLevels(d);
  EXPECT_EQ(page.m_levelMotion->value(), 1000);
  EXPECT_EQ(page.m_levelBright->value(), 0);
}

TEST_F(DevicePages, TheMotionPageSeesRealScoresUntilItsWindowGoes) {
  {
    // The settings have to be on disk before Start(), which loads them. The check of
    // motion.enabled below shows that they were read.
    CKeyTree video;
    CRegValueList* key = video.GetOrAddKey("Driver 0");
    key->SetDword("EnableMotionDetection", 1);
    key->SetDword("THMotion", 1);
    key->SetDword("THBright", 1);
    ASSERT_TRUE(video.SaveRegFile(folder.File("Video.cfg").c_str()));
  }
  CZrApp& a = Start();
  // The device must be in use for frames to come: the setup wizard's case (a task's device).
  CKeyTree task;
  task.GetOrAddKey("PUBINFO")->SetDword("Motion", 0);
  host.data = &task;
  CDlgMotion page(a);
  host.Show(page);
  DRIVERINFO* d = page.Device();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->motion.enabled.load(), 1u);
  d->inUse = 1;
  a.MainFrame()->Drivers().ApplyFrameRate(-1);
  // Waits until either bar moves, since it depends on the pattern which score rises first. The
  // wait can also end without that, so the condition is tested again on the next line.
  PumpUi([&] { return page.m_levelMotion->value() > 0 || page.m_levelBright->value() > 0; });
  EXPECT_TRUE(page.m_levelMotion->value() > 0 || page.m_levelBright->value() > 0);
  EXPECT_FALSE(page.m_preview->Picture().isNull());

  page.DestroyWindow();
  // The condition never holds, so this pumps for its whole time while the page has no window. A
  // notice that still reached the page would find its controls gone.
  PumpUi([] { return false; }, 300);  // notices keep coming; nobody is told about them
  host.Show(page);
  // The page's new window starts from zero and does not show scores left over from the first.
  EXPECT_EQ(page.m_levelMotion->value(), 0);
}

TEST_F(DevicePages, VideoSettingsAreClampedAndReachTheGrabThreadOnApply) {
  CZrApp& a = Start();
  CDlgVideoSettings page(a);
  host.Show(page);
  DRIVERINFO* d = page.Device();
  ASSERT_TRUE(d);
  // Stored weight and slider value: 0 is raised to 1 and 150 lowered to 99, while 40 passes
  // unchanged, so the slider shows 1..99.
  struct Weight {
    uint32_t stored;
    int shown;
  } weights[] = {{0, 1}, {150, 99}, {40, 40}};
  for (const Weight& w : weights) {
    d->FrameAvgWeight = w.stored;
    // The controls are filled from the record when the window is made, so each stored value needs
    // a new window to show.
    page.DestroyWindow();
    host.Show(page);
    EXPECT_EQ(page.m_sliderWeight->value(), w.shown) << w.stored;
  }
  EXPECT_FALSE(page.m_sliderWeight->isEnabled()) << "only with frame averaging";
  QTest::mouseClick(page.m_checkAverage, Qt::LeftButton);
  EXPECT_TRUE(page.m_sliderWeight->isEnabled());
  page.m_sliderWeight->setValue(1);
  page.m_editRate->setText("60");
  EXPECT_EQ(d->FrameRate.load() == 60, false) << "nothing before Apply";
  page.SendMessage(WM_PAGE_APPLY);
  EXPECT_EQ(d->FrameRate.load(), 60u);
  EXPECT_EQ(d->FrameAvgWeight.load(), 1u);
  EXPECT_TRUE(d->Flags1 & kDriverFrameAveraging);
  ASSERT_TRUE(d->grabThread);
  // The record alone is not enough: the running grab thread must have taken the new rate as well.
  EXPECT_EQ(d->grabThread->GetFrameRate(), 60u);
  EXPECT_GT(host.modified, 0);

  // The driver dialogs of the test pattern.
  QStringList items;
  for (int i = 0; i < page.m_comboSettings->count(); ++i) items << page.m_comboSettings->itemText(i);
  EXPECT_EQ(items, (QStringList{"Source", "Format"}));  // no display or compression dialog here
}

TEST_F(DevicePages, DriverDialogsChangeTheDeviceAndLeavePublishingAsItWas) {
  CZrApp& a = Start();
  CMainFrame& frame = *a.MainFrame();
  CDlgVideoSettings page(a);
  host.Show(page);
  DRIVERINFO* d = page.Device();
  ASSERT_TRUE(d && d->grabThread);
  // Both starting states are tried, because code that simply switched publishing on after the
  // dialog would pass with the first one alone.
  for (bool publishing : {true, false}) {
    frame.m_bEnablePublishing = publishing;
    bool sawPublishingOff = false;
    ScriptedDialogs run([&](QDialog& dialog) {
      // The default of 1 means that a missing setting counts as on, so only a stored 0 passes as
      // off.
      sawPublishingOff = a.GetSetting("EnablePublishing", 1) == 0;
      // A cast to a reference throws if the page opened another kind of dialog, so the wrong one
      // cannot slip through.
      auto& format = dynamic_cast<CDlgVideoFormat&>(dialog);
      const int i = format.m_comboSize->findText("320 x 240");
      EXPECT_GE(i, 0);
      format.m_comboSize->setCurrentIndex(i);
      return static_cast<int>(QDialog::Accepted);
    });
    page.OnDriverDialog(CCaptureWindow::kDialogFormat);
    EXPECT_TRUE(sawPublishingOff) << "publishing is off while the dialog is open";
    // The default 7 is neither of the expected values, so a setting that was lost instead of
    // restored fails here.
    EXPECT_EQ(a.GetSetting("EnablePublishing", 7), publishing ? 1u : 0u);
    // The box serves as a menu: after the dialog no entry stays selected.
    EXPECT_EQ(page.m_comboSettings->currentIndex(), -1);
  }
  EXPECT_EQ(d->frameWidth.load(), 320u);
  VIDEOFORMAT format;
  ASSERT_TRUE(d->grabThread->GetVideoFormat(&format));
  EXPECT_EQ(format.width, 320) << "the device was connected again at the new size";
  EXPECT_GT(frame.m_dwRefreshDeadline, 0);

  // Source: the device's controls, applied through the capture binding as the slider moves.
  bool found = false;
  ScriptedDialogs run([&](QDialog& dialog) {
    auto& source = dynamic_cast<CDlgVideoSource&>(dialog);
    EXPECT_EQ(source.m_sliders.size(), 2u);
    source.m_sliders[0]->setValue(60);
    // Read while the dialog is still open, so the value must have reached the device through the
    // slider's move and not through OK.
    for (const CAPTURECONTROL& c : d->grabThread->GetControls()) {
      if (c.name == "Brightness") {
        found = true;
        EXPECT_EQ(c.value, 60);
      }
    }
    return static_cast<int>(QDialog::Accepted);
  });
  page.OnDriverDialog(CCaptureWindow::kDialogSource);
  // Without this the test would pass unnoticed if the device had no control of that name, since
  // the comparison in the loop would never run.
  EXPECT_TRUE(found);
  EXPECT_TRUE(d->grabThread->IsConnected());
}

// Asks the device itself, not the stored settings. -1000 marks a missing control; it would be the
// same before and after a change, so the checks for a difference fail then.
int Brightness(DRIVERINFO* d) {
  for (const CAPTURECONTROL& c : d->grabThread->GetControls())
    if (c.name == "Brightness") return c.value;
  return -1000;
}

TEST_F(DevicePages, WhatTheSourceDialogSetsOutlivesTheReconnectAndARestartAndCancelPutsItBack) {
  CZrApp& a = Start();
  // Declared outside the block because the value is needed after the first program, its page and
  // its device record are gone.
  int chosen = 0;
  {
  CDlgVideoSettings page(a);
  host.Show(page);
  DRIVERINFO* d = page.Device();
  ASSERT_TRUE(d && d->grabThread);
  const int start = Brightness(d);
  // The user moves the slider with the keyboard and presses OK.
  auto moveUp = [&](int expectOk) {
    // The inner function outlives this call, so expectOk is copied into it; the other names are
    // references to the test's variables, which live longer than the runner.
    return [&, expectOk](QDialog& dialog) {
      auto& source = dynamic_cast<CDlgVideoSource&>(dialog);
      QSlider* slider = source.m_sliders.at(0);
      // The runner takes the place of the dialog's own loop, so the dialog is shown here to let
      // the slider take the focus and the keys.
      dialog.show();
      slider->setFocus();
      for (int i = 0; i < 3; ++i) QTest::keyClick(slider, Qt::Key_PageUp);
      EXPECT_NE(Brightness(d), start) << "the device follows the slider at once";
      return expectOk;
    };
  };
  {
    ScriptedDialogs run(moveUp(QDialog::Accepted));
    page.OnDriverDialog(CCaptureWindow::kDialogSource);
    // Read after the page's handler has returned, so the reconnect that follows the dialog is
    // already behind it.
    chosen = Brightness(d);
  }
  EXPECT_NE(chosen, start) << "kept through the reconnect after the dialog";
  {
    // The same keys as before, but starting from the chosen value, so Cancel has to return to that
    // and not to the value the program started with.
    ScriptedDialogs run(moveUp(QDialog::Rejected));
    page.OnDriverDialog(CCaptureWindow::kDialogSource);
  }
  EXPECT_EQ(Brightness(d), chosen) << "Cancel puts the value back";
  // Stored with the device's settings: a new start sets it again.
  ASSERT_TRUE(a.SaveSettings());
  page.DestroyWindow();
  }
  // The block above has already destroyed the page, which refers to this program; only then can
  // the program go. Pointers to its device record end here too, hence the new d2.
  app.reset();
  CZrApp& again = Start();
  DRIVERINFO* d2 = again.MainFrame()->Drivers().GetDriver(0);
  ASSERT_TRUE(d2 && d2->grabThread);
  EXPECT_EQ(Brightness(d2), chosen);
}

TEST_F(DevicePages, TheVideoMenuRunsTheSameDialogsThroughTheMainWindowsHook) {
  CZrApp& a = Start();
  CMainFrame& frame = *a.MainFrame();
  DRIVERINFO* d = frame.Drivers().GetDriver(0);
  ASSERT_TRUE(d);
  // Puts the dialogs into the main window's hook, which is then called just as a menu command
  // would call it. The hook is global, so the test clears it again before it ends.
  InstallDriverDialogs();
  int shown = 0;
  ScriptedDialogs run([&](QDialog& dialog) {
    ++shown;
    auto& format = dynamic_cast<CDlgVideoFormat&>(dialog);
    format.m_comboSize->setCurrentIndex(format.m_comboSize->findText("176 x 144"));
    return static_cast<int>(QDialog::Accepted);
  });
  EXPECT_TRUE(MainHooks().driverDialog(frame, 0, CCaptureWindow::kDialogFormat));
  EXPECT_FALSE(MainHooks().driverDialog(frame, 0, CCaptureWindow::kDialogCompression)) << "no such dialog here";
  EXPECT_FALSE(MainHooks().driverDialog(frame, 0, CCaptureWindow::kDialogDisplay)) << "no such dialog here";
  EXPECT_FALSE(MainHooks().driverDialog(frame, 5, CCaptureWindow::kDialogFormat)) << "no such device";
  MainHooks().driverDialog = nullptr;
  // Four calls but one dialog: the refused ones must return before any dialog is opened.
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(d->frameWidth.load(), 176u);
  EXPECT_EQ(d->frameHeight.load(), 144u);
}

}  // namespace
