/*
 * Checks the event log at two levels: the functions that compute layout, icons, texts and
 * placement are compared with worked values, then the real window is driven with log calls and
 * mouse clicks. A log call, from whichever thread, only queues a notice for an attached window,
 * and the list changes when the UI thread runs the queue. Window tests therefore attach first,
 * log, pump, and only then look. The window keeps its switches and its place in a settings file,
 * which here lies in a temporary folder, so a second window on the same file shows what was
 * stored.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTreeWidget>

#include <thread>

#include "app/event_log_window.h"
#include "controls/ui_thread.h"
#include "support/temp_dir.h"
#include "support_ui/scripted_prompter.h"

namespace {


TEST(EventLogLayout, ControlsFollowTheClientSize) {
  struct Case {
    int w, h;
    RECT detail, clear, save, list, errors, warnings;
    bool iconVisible;
    int col0, col1;
  };
  // In both cases m is the height less 172: 300 gives 128, 100 gives 28. The list runs from m + 2
  // to 25 above the bottom. The first column is half the list's width, 390 / 2 = 195, and the
  // second is that less 22, of which 17 is the last argument: 173. At height 100 the save button
  // is squeezed to no height at all, from 30 to 30.
  const Case cases[] = {
      // m = 128: everything at full size, the icon shown.
      {400, 300, {5, 5, 320, 128}, {330, 5, 395, 30}, {330, 32, 395, 57}, {5, 130, 395, 275},
       {10, 280, 200, 295}, {200, 280, 390, 295}, true, 195, 173},
      // m = 28: the buttons shrink to what is left above m and the icon goes.
      {300, 100, {5, 5, 220, 28}, {230, 5, 295, 28}, {230, 30, 295, 30}, {5, 30, 295, 75},
       {10, 80, 150, 95}, {150, 80, 290, 95}, false, 145, 123},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    const EventLogLayout l = LayoutEventLog(c.w, c.h, 17);
    EXPECT_EQ(l.detail, c.detail);
    EXPECT_EQ(l.clear, c.clear);
    EXPECT_EQ(l.save, c.save);
    EXPECT_EQ(l.list, c.list);
    EXPECT_EQ(l.popupErrors, c.errors);
    EXPECT_EQ(l.popupWarnings, c.warnings);
    EXPECT_EQ(l.iconVisible, c.iconVisible);
    EXPECT_EQ(l.messagesColumn, c.col0);
    EXPECT_EQ(l.timeColumn, c.col1);
  }
}

TEST(EventLogLayout, IconsDetailsPlacementAndSavedText) {
  // Only the bits 0xF0 choose the icon: 0x134 counts as 0x30 and gives 3. Kinds without an icon of
  // their own, such as 0x00, 0x50 and 0xF0, share index 5.
  const std::pair<uint32_t, int> icons[] = {{0x30, 3}, {0x20, 6}, {0x10, 4}, {0x40, 1}, {0x00, 5},
                                            {0x50, 5}, {0x134, 3}, {0xF0, 5}};
  for (auto [flags, index] : icons) EXPECT_EQ(EventLogIconIndex(flags), index) << flags;

  // An empty location adds nothing, not even the blank line that would separate it from the
  // message.
  EXPECT_EQ(EventLogDetailText("Disk full", ""), "\r\nDisk full");
  EXPECT_EQ(EventLogDetailText("Disk full", "Save()"), "\r\nDisk full\r\n\r\nSave()");

  // A stored position of 0, or one off the screen, is not used.
  EXPECT_FALSE(EventLogPlacementUsable(0, 0, 0, 0, 800, 600));
  // A single 0 is enough to refuse the place, although the other coordinate is good.
  EXPECT_FALSE(EventLogPlacementUsable(0, 50, 300, 200, 800, 600));
  // Coordinates count from 0, so on a screen 800 wide 799 is the last usable x and 800 is already
  // outside.
  EXPECT_FALSE(EventLogPlacementUsable(800, 50, 300, 200, 800, 600));
  EXPECT_FALSE(EventLogPlacementUsable(50, 50, 0, 200, 800, 600));
  // Only the corner has to be on the screen when a place is read back; the window may reach far
  // beyond it.
  EXPECT_TRUE(EventLogPlacementUsable(799, 599, 300, 200, 800, 600));
  // This check is stricter and wants the whole rectangle inside. An edge at exactly 800 still
  // fits, 801 does not.
  EXPECT_TRUE(EventLogWindowOnScreen(RECT{0, 0, 800, 600}, 800, 600));
  EXPECT_FALSE(EventLogWindowOnScreen(RECT{-1, 0, 300, 200}, 800, 600));
  EXPECT_FALSE(EventLogWindowOnScreen(RECT{600, 0, 801, 200}, 800, 600));

  MSGRECORD a;
  a.time = "06/15/2004 - 14:03:07";
  a.title = "FTP";
  a.message = "Connection refused";
  a.location = "Upload()";
  // A copy with another title, so the text below shows both records in the order given, each
  // opened by a blank line.
  MSGRECORD b = a;
  b.title = "Init()";
  EXPECT_EQ(EventLogSaveText("/tmp/x.txt", {a, b}),
            "; Msg View Errors\r\n;\r\n; Filename : /tmp/x.txt\r\n;\r\n;\r\n"
            "\r\nTime : 06/15/2004 - 14:03:07\r\nTitle : FTP\r\nMessage : Connection refused\r\nLocation : Upload()\r\n"
            "\r\nTime : 06/15/2004 - 14:03:07\r\nTitle : Init()\r\nMessage : Connection refused\r\nLocation : Upload()\r\n");
}

class EventLogWindowTest : public testing::Test {
 protected:
  // The profile's path comes from dir_, which must stay declared before profile_: members are
  // built in the order of declaration, whatever the initialiser list says.
  EventLogWindowTest() : profile_(QString::fromStdString(dir_.File("profile.ini")), QSettings::IniFormat) {}
  // Runs what is waiting for the UI thread. It goes round three times because handling one event
  // or call may queue another.
  void Pump() {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::processEvents();
      ui::RunPendingUiCalls();
    }
  }
  QString Row(QTreeWidget* list, int i) { return list->topLevelItem(i)->text(0); }

  TempDir dir_;
  QSettings profile_;
  // The windows in the tests are locals of the test body, so they are destroyed before the log and
  // the settings they refer to.
  CMsgList log_;
};

TEST_F(EventLogWindowTest, EntriesFromWorkersArriveNewestFirstWithTheirDetails) {
  CDlgEventLog window(log_, profile_);
  window.Attach();
  std::thread worker([this] {
    log_.Log("First", "one", nullptr, kLogInformation);
    log_.Log("Second", "two", "Step()", kLogQuestion);
    log_.Log("Third", "three", "", kLogInformation);
  });
  // After the join all three notices are queued in a fixed order, yet the list is untouched until
  // Pump runs them on this thread.
  worker.join();
  EXPECT_FALSE(window.isVisible());  // information never pops the window up
  Pump();
  QTreeWidget* list = window.List();
  ASSERT_EQ(list->topLevelItemCount(), 3);
  EXPECT_EQ(Row(list, 0), "Third");
  EXPECT_EQ(Row(list, 2), "First");
  EXPECT_FALSE(list->topLevelItem(0)->text(1).isEmpty());
  // The newest entry is selected by itself, so its details show without a click. The text box
  // gives line ends back as a plain newline.
  EXPECT_EQ(window.Detail()->toPlainText(), QString("\nthree"));

  list->setCurrentItem(list->topLevelItem(1));
  EXPECT_EQ(window.Detail()->toPlainText(), QString("\ntwo\n\nStep()"));
  EXPECT_EQ(window.ShownKind(), uint32_t(kLogQuestion));

  // An entry no longer in the log shows nothing, with the information icon.
  log_.RemoveAll();
  list->setCurrentItem(list->topLevelItem(2));
  EXPECT_TRUE(window.Detail()->toPlainText().isEmpty());
  EXPECT_EQ(window.ShownKind(), uint32_t(kLogInformation));
}

TEST_F(EventLogWindowTest, ErrorsAndWarningsPopUpUnlessSwitchedOff) {
  CDlgEventLog window(log_, profile_);
  window.Attach();
  log_.Log("A", "warned", nullptr, kLogWarning);
  Pump();
  EXPECT_TRUE(window.isVisible());
  // Hidden again, so that the window being visible later can only come from a later entry.
  window.hide();

  // The switches are stored at once and decide the next entries.
  QTest::mouseClick(window.PopupErrorsBox(), Qt::LeftButton);
  // Both switches start out on, so one click on each stores 0.
  QTest::mouseClick(window.PopupWarningsBox(), Qt::LeftButton);
  EXPECT_EQ(profile_.value("MsgView/Popup").toInt(), 0);
  EXPECT_EQ(profile_.value("MsgView/PopupWarnings").toInt(), 0);
  log_.Log("B", "failed", nullptr, kLogError);
  log_.Log("C", "warned again", nullptr, kLogWarning);
  Pump();
  EXPECT_FALSE(window.isVisible());
  // The switches only govern the pop-up: the entries that stayed quiet are still listed, 1 + 2 =
  // 3.
  EXPECT_EQ(window.List()->topLevelItemCount(), 3);

  QTest::mouseClick(window.PopupErrorsBox(), Qt::LeftButton);
  EXPECT_EQ(profile_.value("MsgView/Popup").toInt(), 1);
  log_.Log("D", "failed again", nullptr, kLogError);
  Pump();
  EXPECT_TRUE(window.isVisible());

  // A new window reads the stored switches.
  CDlgEventLog second(log_, profile_);
  // Errors were switched on again and warnings were not, so the two differ and a mix-up of the two
  // stored values would show.
  EXPECT_TRUE(second.PopupErrorsBox()->isChecked());
  EXPECT_FALSE(second.PopupWarningsBox()->isChecked());
  EXPECT_TRUE(second.PopupOnErrors());
  EXPECT_FALSE(second.PopupOnWarnings());

  // The caption's close only hides it; the entries stay.
  window.close();
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(log_.Count(), 4u);
}

TEST_F(EventLogWindowTest, OverflowLeavesOnlyTheNewEntryOnce) {
  CDlgEventLog window(log_, profile_);
  window.Attach();
  // Numbers 0 to 1001 are logged without pumping, so every notice is still queued when the log
  // passes its limit and drops the older entries. A notice whose entry the refilled list already
  // shows must not add a second row.
  for (int i = 0; i < 1002; ++i) log_.Log("T", std::to_string(i).c_str(), nullptr, kLogInformation);
  Pump();
  ASSERT_EQ(log_.Count(), 1u);
  // The refill already shows the entry whose notice is still queued behind it.
  ASSERT_EQ(window.List()->topLevelItemCount(), 1);
  EXPECT_EQ(window.Detail()->toPlainText(), QString("\n1001"));
}

TEST_F(EventLogWindowTest, ClearEmptiesLogAndListAndSaveWritesEveryEntry) {
  CDlgEventLog window(log_, profile_);
  window.Attach();
  log_.Log("One", "first", "A()", kLogInformation);
  log_.Log("Two", "second", nullptr, kLogWarning);
  Pump();

  const std::string path = dir_.File("saved.txt");
  {
    ScopedPrompter prompter;
    prompter->ExpectSave(path);
    QTest::mouseClick(window.SaveButton(), Qt::LeftButton);
    ASSERT_EQ(prompter->asked().size(), 1u);
    EXPECT_EQ(prompter->asked()[0].text, "Save Messages");
    EXPECT_EQ(prompter->asked()[0].caption, "Error Messages (*.txt)|*.txt|");
  }
  // The path is part of the saved header, so the expected text has to be built with the same one.
  EXPECT_EQ(TempDir::Read(path), EventLogSaveText(path, log_.Entries()));
  EXPECT_NE(TempDir::Read(path).find("Title : Two"), std::string::npos);

  {
    ScopedPrompter prompter;
    prompter->ExpectSave("");  // cancelled: nothing written
    QTest::mouseClick(window.SaveButton(), Qt::LeftButton);
  }

  QTest::mouseClick(window.ClearButton(), Qt::LeftButton);
  EXPECT_EQ(log_.Count(), 0u);
  EXPECT_EQ(window.List()->topLevelItemCount(), 0);
  EXPECT_TRUE(window.Detail()->toPlainText().isEmpty());
}

TEST_F(EventLogWindowTest, StoredPlacementIsUsedAndMovesAreStored) {
  {
    // This window lives in its own block, so it is gone before the stored values are set; the next
    // one reads them while it is constructed.
    CDlgEventLog window(log_, profile_);
    const QSize before = window.size();
    EXPECT_TRUE(window.Placed());
    EXPECT_EQ(window.size(), before);  // nothing stored: the default place
  }
  profile_.setValue("MsgView/MsgBoxPos_X", 40);
  profile_.setValue("MsgView/MsgBoxPos_Y", 30);
  profile_.setValue("MsgView/MsgBoxSize_X", 350);
  profile_.setValue("MsgView/MsgBoxSize_Y", 250);
  CDlgEventLog window(log_, profile_);
  EXPECT_EQ(window.pos(), QPoint(40, 30));
  EXPECT_EQ(window.size(), QSize(350, 250));
  // Qt holds back the move and resize events of a hidden widget, so the window must be shown for
  // the changes below to be stored.
  window.show();
  window.move(60, 70);
  window.resize(300, 220);
  QCoreApplication::processEvents();
  EXPECT_EQ(profile_.value("MsgView/MsgBoxPos_X").toInt(), 60);
  EXPECT_EQ(profile_.value("MsgView/MsgBoxPos_Y").toInt(), 70);
  EXPECT_EQ(profile_.value("MsgView/MsgBoxSize_X").toInt(), 300);
  EXPECT_EQ(profile_.value("MsgView/MsgBoxSize_Y").toInt(), 220);
  // A place partly off the screen is not stored.
  window.move(-20, 70);
  QCoreApplication::processEvents();
  // Still 60 from the earlier move: the place reaching to -20 was refused and did not overwrite
  // the good one.
  EXPECT_EQ(profile_.value("MsgView/MsgBoxPos_X").toInt(), 60);
}

TEST_F(EventLogWindowTest, DestroyedWindowIsNoLongerCalled) {
  {
    CDlgEventLog window(log_, profile_);
    window.Attach();
    // Deliberately not pumped: the error's notice is still queued when the window is destroyed at
    // the end of the block, and running it later must not touch the dead window.
    log_.Log("Before", "gone", nullptr, kLogError);
  }
  // The queued notices find no window, and new entries are stored without one.
  Pump();
  // Logging does not depend on a window: the entry is accepted and counted with the one before it,
  // which makes 2.
  EXPECT_TRUE(log_.Log("After", "still logged", nullptr, kLogError));
  EXPECT_EQ(log_.Count(), 2u);
}

}  // namespace
