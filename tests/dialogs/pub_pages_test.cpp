// The publishing tasks page and the task editor: the arithmetic of the pages in tables,
// each page's values reaching "Publishing.cfg" through the editor and coming back, Cancel
// and refused tasks leaving the record alone, and the list page's add, edit and remove.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <string>

#include "capture/avi_writer.h"
#include "capture/image_list.h"
#include "controls/tab_sheet.h"
#include "dialogs/pub_pages.h"
#include "dialogs/pub_task_logic.h"
#include "dialogs/pub_task_pages.h"
#include "foundation/config_file.h"
#include "foundation/date_time.h"
#include "foundation/key_tree.h"
#include "foundation/path_utils.h"
#include "foundation/reg_value_list.h"
#include "publish/pub_info.h"
#include "support/temp_dir.h"
#include "support_ui/scripted_prompter.h"

namespace {

// Checks publishing tasks at two levels: the plain functions behind the pages, in tables, and the
// editor with its real pages. EditTask builds a tab sheet over a key tree whose "PUBINFO" key
// holds the task's values, and hands it to the runner set by SetTaskEditorRunner, which plays the
// user. Pages write into that key while the user edits; accepting checks the values and carries
// them into the PUBINFO record, cancelling drops them. A runner therefore has to be set before
// EditTask or OnAdd is called, and it returns 1 for accepted and 2 otherwise. Saving the CPubList
// and loading it again shows what reached the file.
TEST(TaskArithmetic, SecondsShownAsHoursMinutesSeconds) {
  struct Case {
    uint32_t seconds, h, m, s;
  } cases[] = {{90000, 25, 0, 0}, {3723, 1, 2, 3}, {59, 0, 0, 59}, {0, 0, 0, 0}, {86399, 23, 59, 59}};
  for (const Case& c : cases) {
    const Hms hms = SplitSeconds(c.seconds);
    EXPECT_EQ(hms.hours, c.h) << c.seconds;
    EXPECT_EQ(hms.minutes, c.m) << c.seconds;
    EXPECT_EQ(hms.seconds, c.s) << c.seconds;
    EXPECT_EQ(JoinSeconds(hms.hours, hms.minutes, hms.seconds), c.seconds);
  }
  // 4000000000 hours times 3600 does not fit in 32 bits, so the result stays at the largest value.
  EXPECT_EQ(JoinSeconds(4000000000u, 0, 0), 0xFFFFFFFFu) << "saturates, never wraps to a small interval";
  EXPECT_EQ(ReadUDecimal("12abc"), 12u);
  EXPECT_EQ(ReadUDecimal("x"), 0u);
  // Reading stops at the first non-digit, and a number above 4294967295 is held at that limit.
  EXPECT_EQ(ReadUDecimal("99999999999"), 0xFFFFFFFFu);
}

// Missing values and three zeros both give 1, 10, 1. Otherwise a stop below the start is raised to
// it and the current index is pulled into the range: 5, 3, 9 becomes 5, 5, 5 and 2, 8, 20 becomes
// 2, 8, 8. A start of 0 is kept when the stop is not 0, as in 0, 5, 0.
TEST(TaskArithmetic, IndexesAreNormalised) {
  struct Case {
    int start, stop, current;  // -1: missing
    uint32_t wantStart, wantStop, wantCurrent;
  } cases[] = {
      {-1, -1, -1, 1, 10, 1}, {0, 0, 0, 1, 10, 1}, {5, 3, 9, 5, 5, 5}, {2, 8, 20, 2, 8, 8}, {4, 8, 1, 4, 8, 4},
      {0, 5, 0, 0, 5, 0},
  };
  for (const Case& c : cases) {
    CRegValueList key;
    // A -1 leaves the value out of the key, so that a missing value is tested apart from a stored
    // 0.
    if (c.start >= 0) key.SetDword("StartIndex", c.start);
    if (c.stop >= 0) key.SetDword("StopIndex", c.stop);
    if (c.current >= 0) key.SetDword("CurrentIndex", c.current);
    NormalizeIndexes(key);
    // The fallback 99 is no expected result, so an index that NormalizeIndexes failed to write
    // would show up.
    EXPECT_EQ(key.GetDword("StartIndex", 99), c.wantStart) << c.start << "/" << c.stop << "/" << c.current;
    EXPECT_EQ(key.GetDword("StopIndex", 99), c.wantStop) << c.start << "/" << c.stop << "/" << c.current;
    EXPECT_EQ(key.GetDword("CurrentIndex", 99), c.wantCurrent) << c.start << "/" << c.stop << "/" << c.current;
  }
}

// A positive position means frames in one second, a negative one seconds for one frame. The
// division drops the remainder: 3 frames in 2 seconds gives 1, and 2 in 3 gives -1. Zeros count as
// 1, and both ends stop at 60.
TEST(TaskArithmetic, ClipRatesAndTheirTrackbar) {
  struct Case {
    uint32_t frames, seconds;
    int position;
  } cases[] = {{1, 5, -5}, {3, 2, 1}, {0, 0, 1}, {5, 0, 5}, {2, 3, -1}, {1, 1, 1}, {500, 1, 60}, {1, 500, -60}};
  for (const Case& c : cases) EXPECT_EQ(RateToTrackbar(c.frames, c.seconds), c.position) << c.frames << "/" << c.seconds;
  struct Back {
    int position;
    uint32_t frames, seconds;
  } backs[] = {{-4, 1, 4}, {0, 1, 1}, {7, 7, 1}, {-60, 1, 60}};
  // The way back yields whole rates, so it does not restore each pair: 3 frames in 2 seconds
  // becomes position 1 and returns as 1 frame in 1 second. Position 0 also means 1 in 1.
  for (const Back& b : backs) {
    // Both start at 0, which no case expects, so an output left unwritten fails.
    uint32_t f = 0, s = 0;
    TrackbarToRate(b.position, &f, &s);
    EXPECT_EQ(f, b.frames) << b.position;
    EXPECT_EQ(s, b.seconds) << b.position;
  }
}

TEST(TaskArithmetic, ThumbnailSizesFormatsAndNames) {
  // The arguments are the size, its upper limit and the default that replaces 0. Too large a size
  // is cut to the limit, 1200 pixels or 100 per cent, and does not fall back to the default.
  EXPECT_EQ(ClampThumbSize(5000, kThumbMaxPixels, 64), 1200u);
  EXPECT_EQ(ClampThumbSize(250, kThumbMaxPercent, 25), 100u);
  EXPECT_EQ(ClampThumbSize(0, kThumbMaxPixels, 48), 48u);
  EXPECT_EQ(ClampThumbSize(77, kThumbMaxPixels, 48), 77u);
  EXPECT_EQ(FindTimestampFormat("%h.%m"), 0);
  EXPECT_EQ(FindTimestampFormat("%h.%m %A %b %d, %Y"), 11);
  EXPECT_EQ(FindTimestampFormat("%h.%m "), -1) << "exact match only";
  // Each choice shows what its format makes of Thursday, December 25, 2003 at midnight.
  SYSTEMTIME midnight;
  midnight.wYear = 2003;
  midnight.wMonth = 12;
  midnight.wDay = 25;
  // SYSTEMTIME counts the days of the week from Sunday as 0, so Thursday is 4.
  midnight.wDayOfWeek = 4;
  // The shown text of each choice is a fixed string in the table. This loop ties it to the real
  // formatter, so changing a format without its label fails here.
  for (const TimestampFormat& f : kTimestampFormats) EXPECT_EQ(CDateTime(&midnight).Format(f.format), f.shown);
  struct Case {
    const char* name;
    const char* file;
  } names[] = {{"My Cam", "MyCam.jpg"}, {"   ", ".jpg"}, {"", "webcam.jpg"}, {"Caf\xc3\xa9 1", "Caf1.jpg"}};
  // Blanks and non-ASCII bytes are dropped, here the two bytes of the accented letter. The
  // "webcam.jpg" fallback is for an empty name; a name of three blanks is not empty and gives
  // ".jpg".
  for (const Case& c : names) EXPECT_EQ(WebFileNameFor(c.name), c.file) << c.name;
}

TEST(TaskArithmetic, ProposedImageNamesSkipTakenNumbers) {
  ScopedProgramFolder folder;
  struct Case {
    std::vector<const char*> present;
    const char* proposed;
  } cases[] = {{{}, "Image 1"}, {{"Image 1", "Image 2"}, "Image 3"}, {{"Image 2"}, "Image 3"}, {{"Cam"}, "Image 2"}};
  // The search begins at the number of images plus one and moves past names in use. With just
  // "Image 2" present it tries 2, finds it taken and gives 3; with just "Cam" it gives 2, although
  // "Image 1" is free.
  for (const Case& c : cases) {
    CImgList images;
    for (const char* name : c.present) ASSERT_TRUE(images.AddImage(name));
    EXPECT_EQ(ProposeImageName(images), c.proposed);
  }
}

// Type 0 is no target, 1 FTP, 2 e-mail and 3 a folder; 1 and 2 need a server name in "Str", 3
// needs "Path". A backslash counts as a folder separator just like a slash, and ".." is refused
// without either. An interval of 0 passes when the task publishes on motion.
TEST(TaskArithmetic, TasksThatCannotBePublishedAreNamed) {
  struct Case {
    uint32_t type;
    const char* str;
    const char* path;
    const char* fname;
    uint32_t interval;
    uint32_t f1;
    const char* message;  // "" accepted
  } cases[] = {
      {0, "", "", "webcam.jpg", 30, 0, "You must choose where to publish the image"},
      {1, "", "", "webcam.jpg", 30, 0, "You must select an FTP Server"},
      {2, "", "", "webcam.jpg", 30, 0, "You must select an E-Mail Server"},
      {3, "", "", "webcam.jpg", 30, 0, "You must specify a folder name"},
      {1, "Site", "", "pics/webcam.jpg", 30, 0, "The file name must not hold a folder"},
      {3, "", "/tmp", "..\\webcam.jpg", 30, 0, "The file name must not hold a folder"},
      {3, "", "/tmp", "..", 30, 0, "The file name must not hold a folder"},
      {3, "", "/tmp", "", 30, 0, "Filename cannot be blank"},
      {1, "Site", "", "webcam.jpg", 0, 0, "The interval cannot be 0"},
      {1, "Site", "", "webcam.jpg", 0, kPubOnMotion, ""},
      {1, "Site", "", "cam #.jpg", 30, 0, ""},
      {1, "Site", "", "webcam.jpg", 30, kPubThumbnail, "The thumbnail file name must not hold a folder"},
  };
  for (const Case& c : cases) {
    CRegValueList key;
    key.SetDword("Type", c.type);
    key.SetString("Str", c.str);
    key.SetString("Path", c.path);
    key.SetString("Fname", c.fname);
    // Each case carries this bad thumbnail name, but just the last one is refused for it: the name
    // is checked when kPubThumbnail is set.
    key.SetString("TnFname", "a/thm.jpg");
    key.SetString("To", "someone@example.com");
    key.SetDword("Interval", c.interval);
    key.SetDword("F1", c.f1);
    EXPECT_EQ(CheckTaskValues(key), c.message) << c.type << " " << c.fname << " " << c.interval;
  }
}

// ---- the editor on real pages ----

class EditorTest : public ::testing::Test {
 protected:
  // The order of the entries matters, since the tests choose by index: 1 is "Back" in the image
  // list and "Site B" in the FTP list. The services keep the addresses of fixture members, which
  // live as long as the test.
  void SetUp() override {
    ftp.SetGroupString("Site A", "Address", "a.example.com");
    ftp.SetGroupString("Site B", "Address", "b.example.com");
    smtp.SetGroupString("Mail", "Address", "mail.example.com");
    ASSERT_TRUE(images.AddImage("Front"));
    ASSERT_TRUE(images.AddImage("Back"));
    services.images = &images;
    services.ftpServers = &ftp;
    services.emailServers = &smtp;
    services.programFolder = folder.path();
  }
  // The runners capture locals of the test body by reference and must not stay installed once it
  // has returned.
  void TearDown() override { SetTaskEditorRunner(nullptr); }

  // The cast is unchecked, so the slot has to match the page type: 0 image, 1 location, 2 when, 3
  // file name, 4 thumbnail, 5 AVI, 6 sounds.
  template <class Page>
  static Page* Show(CDlgTabSheet& sheet, int slot) {
    EXPECT_EQ(sheet.SelectPage(slot), 1);
    return static_cast<Page*>(sheet.Page(slot));
  }
  // Sends real key presses, so that the field reacts as it does to a user; setText would not emit
  // textEdited. The focus is not moved, so the edit is not ended. An empty text presses no key and
  // leaves the old one in place.
  static void Type(QLineEdit* edit, const char* text) {
    edit->selectAll();
    QTest::keyClicks(edit, QString::fromUtf8(text));
  }
  // As a user types: the field takes the focus, its text is replaced key by key, Tab ends it.
  static void TypeIn(QLineEdit* edit, const char* text) {
    edit->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    // Deleting first lets an empty text leave an empty field, which a case of the thumbnail test
    // needs.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, QString::fromUtf8(text));
    QTest::keyClick(edit, Qt::Key_Tab);
  }
  static void SetNumber(QLineEdit* edit, const char* text) {
    edit->clear();
    QTest::keyClicks(edit, QString::fromUtf8(text));
  }
  // Goes through the real save, so comparing two results compares the whole list as it is stored.
  std::string TaskFile(CPubList& list) {
    const std::string file = folder.File("Publishing.cfg");
    EXPECT_TRUE(list.Save(file));
    return TempDir::Read(file);
  }

  // Puts into `list` a task that saves the image "Front" into `path` (every `interval`
  // seconds, 0: the default), and returns the stored task.
  static PUBINFO* AddFolderTask(CPubList& list, const std::string& path, uint32_t interval = 0) {
    PUBINFO fresh;
    InitPubInfo(fresh);
    fresh.image = "Front";
    fresh.type = kPubDisk;
    fresh.path = path;
    if (interval != 0) fresh.interval = interval;
    // Callers keep this pointer after `fresh` is gone, and it stays usable because it points at
    // the list's task and not at the local.
    return list.AddTask(fresh);
  }

  ScopedProgramFolder folder;
  CImgList images;
  CConfigFile ftp, smtp;
  CPubPageServices services;
};

TEST_F(EditorTest, EveryPageReachesTheTaskFileAndComesBack) {
  CPubList list;
  PUBINFO* task = AddFolderTask(list, "/old");

  // This stores the lambda; it runs inside EditTask further down, after the sound file has been
  // created.
  SetTaskEditorRunner([&](CDlgTabSheet& sheet) {
    sheet.show();
    EXPECT_EQ(sheet.TabCount(), 7);
    auto* image = Show<CDlgPubImage>(sheet, 0);
    image->m_comboImage->setCurrentIndex(1);  // "Back"

    auto* where = Show<CDlgPubLocation>(sheet, 1);
    EXPECT_TRUE(where->m_radioDisk->isChecked());
    EXPECT_TRUE(where->m_editPath->isEnabled());
    EXPECT_FALSE(where->m_comboFtp->isEnabled());
    where->m_radioFtp->click();
    where->m_comboFtp->setCurrentIndex(1);  // "Site B"
    // The fields of a target are enabled while its radio button is chosen, so moving from folder
    // to FTP greys the path.
    EXPECT_FALSE(where->m_editPath->isEnabled());

    auto* when = Show<CDlgPubWhen>(sheet, 2);
    // 1 hour, 2 minutes and 3 seconds are stored as one interval: 3600 + 120 + 3 = 3723.
    SetNumber(when->m_editHours, "1");
    SetNumber(when->m_editMinutes, "2");
    SetNumber(when->m_editSeconds, "3");
    when->m_checkSync->click();

    auto* name = Show<CDlgPubFilename>(sheet, 3);
    // The # is where the running number goes: with a current index of 6 the result begins with
    // "cam6".
    Type(name->m_editName, "cam#.jpg");
    name->m_checkRotate->click();
    EXPECT_TRUE(name->m_editStart->isEnabled());
    SetNumber(name->m_editStart, "5");
    SetNumber(name->m_editStop, "7");
    SetNumber(name->m_editCurrent, "6");
    name->m_checkTimestamp->click();
    name->m_comboFormat->setCurrentIndex(4);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the signal is sent by hand.
    emit name->m_comboFormat->activated(4);
    EXPECT_EQ(name->m_editFormat->text().toStdString(), "%c-%d-%y");
    // rfind from position 0 compares just the beginning, because the timestamp that follows
    // depends on the clock.
    EXPECT_EQ(name->m_editResult->text().toStdString().rfind("cam6", 0), 0u) << name->m_editResult->text().toStdString();

    auto* thumb = Show<CDlgPubThumbnail>(sheet, 4);
    EXPECT_FALSE(thumb->m_editName->isEnabled());
    thumb->m_checkThumbnail->click();
    EXPECT_TRUE(thumb->m_checkRotate->isEnabled()) << "the main name rotates";
    thumb->m_radioPixels->click();
    // 1200 is the upper limit and stays. The 0 typed as height is stored as the default of 48,
    // checked after loading.
    SetNumber(thumb->m_editWidth, "1200");
    SetNumber(thumb->m_editHeight, "0");
    Type(thumb->m_editName, "small.jpg");

    auto* avi = Show<CDlgPubAvi>(sheet, 5);
    // Position -5 stands for 1 frame in 5 seconds; both numbers are checked after loading.
    avi->m_sliderCapture->setValue(-5);
    EXPECT_EQ(avi->m_editCapSeconds->text(), QStringLiteral("5"));
    SetNumber(avi->m_editPbFrames, "3");
    SetNumber(avi->m_editPbSeconds, "2");
    avi->m_checkMotion->click();
    // Clips on motion grey the capture rate but do not erase it: 1 frame in 5 seconds still
    // reaches the file.
    EXPECT_FALSE(avi->m_sliderCapture->isEnabled());

    auto* sounds = Show<CDlgPubSounds>(sheet, 6);
    EXPECT_FALSE(sounds->m_editFile->isEnabled());
    sounds->m_checkPlay->click();
    Type(sounds->m_editFile, folder.File("ding.wav").c_str());
    EXPECT_EQ(sounds->m_editFile->text().toStdString(), folder.File("ding.wav"));
    // The page writes into the sheet's key while the user types, so the value is there before OK.
    EXPECT_EQ(std::string(static_cast<CKeyTree*>(sheet.m_pData)->GetKey("PUBINFO")->GetText("Snd")), folder.File("ding.wav"));
    sheet.accept();
    return sheet.result() == QDialog::Accepted ? 1 : 2;
  });
  // The sound file must exist for the page to keep its name.
  FILE* f = fopen(folder.File("ding.wav").c_str(), "wb");
  ASSERT_TRUE(f);
  fclose(f);
  ASSERT_TRUE(EditTask(task, &list, services, nullptr));
  EXPECT_EQ(task->busy.load(), 0u) << "busy is cleared after the editor";

  const std::string file = folder.File("Publishing.cfg");
  ASSERT_TRUE(list.Save(file));
  // A second list loaded from the file shows that the values were really written; the first list
  // would still hold them in memory.
  CPubList back;
  ASSERT_TRUE(back.Load(file));
  PUBINFO* t = back.FirstItem();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->image, "Back");
  EXPECT_EQ(t->type, kPubFtp);
  EXPECT_EQ(t->str, "Site B");
  EXPECT_EQ(t->interval, 3723u);
  EXPECT_EQ(t->filename, "cam#.jpg");
  EXPECT_EQ(t->startIndex, 5u);
  EXPECT_EQ(t->stopIndex, 7u);
  EXPECT_EQ(t->currentIndex, 6u);
  EXPECT_EQ(t->timestampTemplate, "%c-%d-%y");
  EXPECT_EQ(t->thumbnailFilename, "small.jpg");
  EXPECT_EQ(t->tnWidth, 1200u);
  EXPECT_EQ(t->tnHeight, 48u);
  EXPECT_EQ(t->aviCapFrames, 1u);
  EXPECT_EQ(t->aviCapSeconds, 5u);
  EXPECT_EQ(t->aviPbFrames, 3u);
  EXPECT_EQ(t->aviPbSeconds, 2u);
  EXPECT_EQ(t->snd, folder.File("ding.wav"));
  const uint32_t want = kPubClockAligned | kPubNumber | kPubTimestamp | kPubThumbnail | kPubThumbFixed |
                        kPubClipOnMotion | kPubSound;
  // Masking with `want` ignores other flags a task may carry, so this says that these are set, not
  // that they are the whole set.
  EXPECT_EQ(t->f1 & want, want) << std::hex << t->f1;
  // Making a clip on motion and publishing on motion are separate flags; choosing the first must
  // not set the second.
  EXPECT_EQ(t->f1 & kPubOnMotion, 0u);

  // The file's values come back into the pages as they were stored.
  SetTaskEditorRunner([&](CDlgTabSheet& sheet) {
    sheet.show();
    auto* when = Show<CDlgPubWhen>(sheet, 2);
    EXPECT_EQ(when->m_editHours->text(), QStringLiteral("1"));
    EXPECT_EQ(when->m_editMinutes->text(), QStringLiteral("2"));
    EXPECT_EQ(when->m_editSeconds->text(), QStringLiteral("3"));
    auto* where = Show<CDlgPubLocation>(sheet, 1);
    EXPECT_TRUE(where->m_radioFtp->isChecked());
    EXPECT_EQ(where->m_comboFtp->currentText(), QStringLiteral("Site B"));
    auto* thumb = Show<CDlgPubThumbnail>(sheet, 4);
    EXPECT_EQ(thumb->m_editWidth->text(), QStringLiteral("1200"));
    EXPECT_TRUE(thumb->m_radioPixels->isChecked());
    auto* avi = Show<CDlgPubAvi>(sheet, 5);
    EXPECT_EQ(avi->m_sliderCapture->value(), -5);
    // The trackbar holds whole rates, so 3 / 2 shows as 1 while the task keeps both typed numbers.
    EXPECT_EQ(avi->m_sliderPlayback->value(), 1) << "3 frames per 2 seconds";
    return 2;
  });
  EXPECT_FALSE(EditTask(t, &back, services, nullptr));
}

// A thumbnail size of 0 is kept as its field's default: the field shows that size once
// typed, not a 0 that was never stored; a typed size stays as typed.
TEST_F(EditorTest, AThumbnailSizeOfZeroShowsTheSizeItBecomes) {
  CPubList list;
  AddFolderTask(list, folder.path());
  SetTaskEditorRunner([&](CDlgTabSheet& sheet) {
    sheet.show();
    // TypeIn relies on moving the keyboard focus, and Qt gives focus to a field when its window is
    // active.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&sheet));
    auto* thumb = Show<CDlgPubThumbnail>(sheet, 4);
    thumb->m_checkThumbnail->click();
    // Each case expects the size typed into its own field, so the aspect box is cleared first.
    if (thumb->m_checkAspect->isChecked()) thumb->m_checkAspect->click();
    CRegValueList* key = static_cast<CKeyTree*>(sheet.m_pData)->GetKey("PUBINFO");
    struct Case {
      bool pixels;
      QLineEdit* field;
      const char* name;
      const char* typed;
      const char* shown;
      uint32_t stored;
    };
    // The percentages fall back to 25, the pixel width to 64 and the height to 48. An empty field
    // and "000" count as 0 too.
    const Case cases[] = {
        {false, thumb->m_editPWidth, "TnPWidth", "0", "25", 25},   {false, thumb->m_editPHeight, "TnPHeight", "", "25", 25},
        {false, thumb->m_editPWidth, "TnPWidth", "40", "40", 40},  {true, thumb->m_editWidth, "TnWidth", "0", "64", 64},
        {true, thumb->m_editHeight, "TnHeight", "000", "48", 48}, {true, thumb->m_editWidth, "TnWidth", "320", "320", 320},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + c.typed);
      (c.pixels ? thumb->m_radioPixels : thumb->m_radioPercent)->click();
      EXPECT_TRUE(c.field->isEnabled());
      // The Tab at the end of TypeIn ends the edit, so the field is read after it has had the
      // chance to show the default.
      TypeIn(c.field, c.typed);
      EXPECT_EQ(c.field->text().toStdString(), c.shown);
      EXPECT_EQ(key->GetDword(c.name, 0), c.stored);
    }
    sheet.accept();
    return sheet.result() == QDialog::Accepted ? 1 : 2;
  });
  ASSERT_TRUE(EditTask(list.FirstItem(), &list, services, nullptr));
  // Percentages and pixels are stored apart: choosing pixels last does not lose the 40 and 25
  // typed as per cent.
  EXPECT_EQ(list.FirstItem()->tnPWidth, 40u);
  EXPECT_EQ(list.FirstItem()->tnPHeight, 25u);
  EXPECT_EQ(list.FirstItem()->tnWidth, 320u);
  EXPECT_EQ(list.FirstItem()->tnHeight, 48u);
}

TEST_F(EditorTest, CancelAfterChangesOnSeveralPagesLeavesTheTaskFileAsItWas) {
  CPubList list;
  PUBINFO fresh;
  InitPubInfo(fresh);
  fresh.image = "Front";
  fresh.type = kPubFtp;
  fresh.str = "Site A";
  list.AddTask(fresh);
  // The record is saved before and after the editor, so equal bytes mean that none of the three
  // pages changed the task.
  const std::string before = TaskFile(list);
  SetTaskEditorRunner([&](CDlgTabSheet& sheet) {
    sheet.show();
    Show<CDlgPubImage>(sheet, 0)->m_comboImage->setCurrentIndex(1);
    SetNumber(Show<CDlgPubWhen>(sheet, 2)->m_editSeconds, "9");
    Type(Show<CDlgPubFilename>(sheet, 3)->m_editName, "other.png");
    sheet.reject();
    return 2;
  });
  EXPECT_FALSE(EditTask(list.FirstItem(), &list, services, nullptr));
  EXPECT_EQ(TaskFile(list), before);
}

TEST_F(EditorTest, TheEditorRefusesATaskThatCannotBePublished) {
  CPubList list;
  PUBINFO fresh;
  InitPubInfo(fresh);
  fresh.image = "Front";
  list.AddTask(fresh);
  PUBINFO* task = list.FirstItem();
  ScopedPrompter prompter;
  // Each refused accept below uses up one of these answers in turn, so the order of the steps has
  // to follow this script.
  prompter->ExpectMessage(ui::IDOK);  // no target
  prompter->ExpectMessage(ui::IDOK);  // a folder in the name
  prompter->ExpectMessage(ui::IDOK);  // interval 0
  SetTaskEditorRunner([&](CDlgTabSheet& sheet) {
    sheet.show();
    auto* where = Show<CDlgPubLocation>(sheet, 1);
    EXPECT_FALSE(where->m_radioFtp->isChecked() || where->m_radioEmail->isChecked() || where->m_radioDisk->isChecked())
        << "a new task shows no target";
    EXPECT_FALSE(where->m_editPath->isEnabled());
    // accept() may refuse, and the sheet then stays visible. That is why the tests look at
    // isVisible() here and at result() at the end.
    sheet.accept();
    EXPECT_TRUE(sheet.isVisible()) << "refused: no target";
    where->m_radioDisk->click();
    // This folder exists, so no question about creating it comes between the scripted messages.
    Type(where->m_editPath, folder.path().c_str());
    Type(Show<CDlgPubFilename>(sheet, 3)->m_editName, "../escape.jpg");
    sheet.accept();
    EXPECT_TRUE(sheet.isVisible()) << "refused: a path as file name";
    // The page is reached without selecting its tab again; it was already shown by the Show call
    // above.
    Type(static_cast<CDlgPubFilename*>(sheet.Page(3))->m_editName, "fine.jpg");
    auto* when = Show<CDlgPubWhen>(sheet, 2);
    // The check is on the sum of the three fields, so all of them have to be 0 for the interval to
    // be refused.
    for (QLineEdit* e : {when->m_editHours, when->m_editMinutes, when->m_editSeconds}) SetNumber(e, "0");
    sheet.accept();
    EXPECT_TRUE(sheet.isVisible()) << "refused: interval 0";
    // Hours and minutes are still 0, so the interval becomes 10 seconds.
    SetNumber(when->m_editSeconds, "10");
    sheet.accept();
    return sheet.result() == QDialog::Accepted ? 1 : 2;
  });
  ASSERT_TRUE(EditTask(task, &list, services, nullptr));
  EXPECT_TRUE(prompter->Finished());
  const auto& asked = prompter->asked();
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].text, "You must choose where to publish the image");
  EXPECT_EQ(asked[1].text, "The file name must not hold a folder");
  EXPECT_EQ(asked[2].text, "The interval cannot be 0");
  EXPECT_EQ(task->type, kPubDisk);
  EXPECT_EQ(task->filename, "fine.jpg");
  EXPECT_EQ(task->interval, 10u);
}

// An interval field that holds anything but a number it takes keeps the editor open with the
// field named (not "The interval cannot be 0" for a "-5"), as does an index field when
// another tab is chosen; the task keeps its values until the field is mended.
TEST_F(EditorTest, NumberFieldsThatHoldNoNumberTheyTakeAreRefusedByName) {
  CPubList list;
  PUBINFO* task = AddFolderTask(list, folder.path(), 30);
  struct Case {
    int field;  // 0 hours, 1 minutes, 2 seconds
    const char* typed;
    const char* named;
  };
  // A field has to hold a plain number within its own range: 75 minutes is refused and not carried
  // over as 1 hour 15. "10x" is not read as 10, unlike in ReadUDecimal.
  const Case cases[] = {
      {2, "10x", "seconds of the Interval"}, {2, "-5", "seconds of the Interval"},
      {1, "75", "minutes of the Interval"},  {0, "1.5", "hours of the Interval"},
      {2, "99999999999", "seconds of the Interval"},
  };
  std::vector<std::string> messages;
  SetTaskEditorRunner([&](CDlgTabSheet& sheet) {
    sheet.show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&sheet));
    // The test clicks the real OK button, found by its text, so that the focus moves and the
    // checks run as they do for a user.
    QPushButton* ok = nullptr;
    for (QPushButton* b : sheet.findChildren<QPushButton*>())
      if (b->text() == "OK") ok = b;
    EXPECT_TRUE(ok);
    if (!ok) return 2;
    auto* when = Show<CDlgPubWhen>(sheet, 2);
    QLineEdit* fields[3] = {when->m_editHours, when->m_editMinutes, when->m_editSeconds};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.typed);
      TypeIn(fields[c.field], c.typed);
      // Created after the typing, because the message is expected from OK and not from leaving the
      // field. A new one for each case makes the count of one message exact.
      ScopedPrompter prompter;
      prompter->ExpectMessage(ui::IDOK);
      QTest::mouseClick(ok, Qt::LeftButton);
      EXPECT_TRUE(sheet.isVisible()) << "refused";
      EXPECT_EQ(prompter->asked().size(), 1u);
      for (const auto& asked : prompter->asked()) {
        messages.push_back(asked.text);
        EXPECT_NE(asked.text.find(c.named), std::string::npos) << asked.text;
      }
      if (!sheet.isVisible()) return 2;
      // After the message the focus is back in the field that was named, ready to be mended.
      EXPECT_EQ(QApplication::focusWidget(), fields[c.field]);
      // Resetting the field leaves the next case with a single bad field, so the message can name
      // no other.
      TypeIn(fields[c.field], "0");
    }
    // An index on the Filename page, left for another tab.
    auto* name = Show<CDlgPubFilename>(sheet, 3);
    if (!name->m_checkRotate->isChecked()) QTest::mouseClick(name->m_checkRotate, Qt::LeftButton);
    TypeIn(name->m_editStop, "5x");
    {
      ScopedPrompter prompter;
      prompter->ExpectMessage(ui::IDOK);
      // Choosing a tab tries to leave the page, which checks its fields first. The refusal keeps
      // page 3 current.
      sheet.TabControl()->setCurrentIndex(2);
      EXPECT_EQ(sheet.CurrentPage(), 3) << "the page keeps the user";
      EXPECT_EQ(prompter->asked().size(), 1u);
      for (const auto& asked : prompter->asked())
        EXPECT_NE(asked.text.find("Stop Index"), std::string::npos) << asked.text;
    }
    TypeIn(name->m_editStop, "5");
    when = Show<CDlgPubWhen>(sheet, 2);
    // Hours and minutes were reset to 0 by the loop, so the stored interval is 15.
    TypeIn(when->m_editSeconds, "15");
    QTest::mouseClick(ok, Qt::LeftButton);
    return sheet.result() == QDialog::Accepted ? 1 : 2;
  });
  ASSERT_TRUE(EditTask(task, &list, services, nullptr));
  EXPECT_EQ(messages.size(), std::size(cases));
  for (const std::string& m : messages) EXPECT_EQ(m.find("cannot be 0"), std::string::npos) << m;
  EXPECT_EQ(task->interval, 15u);
  EXPECT_EQ(task->stopIndex, 5u);
}

TEST_F(EditorTest, AFolderThatIsNotThereIsOfferedToBeMadeAndOneThatCannotBeIsRefused) {
  CPubList list;
  PUBINFO fresh;
  InitPubInfo(fresh);
  fresh.image = "Front";
  list.AddTask(fresh);
  PUBINFO* task = list.FirstItem();
  const std::string blocker = folder.File("a file");
  // A folder cannot be created below a regular file, which makes the path under this one fail
  // whatever the user's rights are.
  std::ofstream(blocker) << "x";
  const std::string cannot = blocker + "/pictures", nested = folder.File("new/pictures");
  ScopedPrompter prompter;
  // The first OK uses two answers, the question and the error message. The second is answered with
  // No, and the third asks again and creates the folder.
  prompter->ExpectMessage(ui::IDYES);  // make the folder under a file
  prompter->ExpectMessage(ui::IDOK);   // "Error creating folder"
  prompter->ExpectMessage(ui::IDNO);   // not made: the editor stays
  prompter->ExpectMessage(ui::IDYES);  // made
  SetTaskEditorRunner([&](CDlgTabSheet& sheet) {
    sheet.show();
    auto* where = Show<CDlgPubLocation>(sheet, 1);
    QTest::mouseClick(where->m_radioDisk, Qt::LeftButton);
    Type(where->m_editPath, cannot.c_str());
    // Tab ends the edit before accept() is called, since no button is clicked here to take the
    // focus from the field.
    QTest::keyClick(where->m_editPath, Qt::Key_Tab);
    sheet.accept();
    EXPECT_TRUE(sheet.isVisible()) << "a folder that cannot be made is refused";
    Type(where->m_editPath, nested.c_str());
    QTest::keyClick(where->m_editPath, Qt::Key_Tab);
    sheet.accept();
    EXPECT_TRUE(sheet.isVisible()) << "No keeps the editor open";
    EXPECT_FALSE(PathExists(nested));
    // Nothing was retyped: after No the path is still in the field, and the same question comes
    // again.
    sheet.accept();
    return sheet.result() == QDialog::Accepted ? 1 : 2;
  });
  ASSERT_TRUE(EditTask(task, &list, services, nullptr));
  EXPECT_TRUE(prompter->Finished());
  const auto& asked = prompter->asked();
  ASSERT_EQ(asked.size(), 4u);
  EXPECT_EQ(asked[0].caption, "Folder does not exist.");
  EXPECT_EQ(asked[1].caption, "Error creating folder");
  EXPECT_TRUE(PathExists(nested));
  EXPECT_EQ(task->path, nested);
}

// A file, or a path that would depend on the folder the program was started from, is no
// folder to save into: OK is refused with the reason and nothing is made. A full path is
// stored plain.
TEST_F(EditorTest, AFileOrARelativePathIsRefusedAsTheFolderAndAFullPathIsStoredPlain) {
  CPubList list;
  PUBINFO fresh;
  InitPubInfo(fresh);
  fresh.image = "Front";
  list.AddTask(fresh);
  PUBINFO* task = list.FirstItem();
  const std::string file = folder.File("a file");
  std::ofstream(file) << "x";
  // `says` is a part of the message, so the cases do not depend on its whole wording.
  const struct {
    std::string typed;
    const char* says;
  } refused[] = {
      {"/etc/passwd", "\"/etc/passwd\" is not a folder"},
      {file + "/", "is not a folder"},
      {"../rel dir", "is not a full path"},
      {"rel dir", "is not a full path"},
      {"~/Pictures", "is not a full path"},
  };
  std::vector<std::string> messages;
  SetTaskEditorRunner([&](CDlgTabSheet& sheet) {
    sheet.show();
    auto* where = Show<CDlgPubLocation>(sheet, 1);
    QTest::mouseClick(where->m_radioDisk, Qt::LeftButton);
    QPushButton* ok = nullptr;
    for (QPushButton* b : sheet.findChildren<QPushButton*>())
      if (b->text() == "OK") ok = b;
    EXPECT_TRUE(ok);
    if (!ok) return 2;
    for (const auto& c : refused) {
      SCOPED_TRACE(c.typed);
      TypeIn(where->m_editPath, c.typed.c_str());
      ScopedPrompter prompter;
      prompter->ExpectMessage(ui::IDOK);
      QTest::mouseClick(ok, Qt::LeftButton);
      EXPECT_TRUE(sheet.isVisible()) << "refused";
      EXPECT_EQ(prompter->asked().size(), 1u);
      for (const auto& asked : prompter->asked()) {
        EXPECT_NE(asked.text.find(c.says), std::string::npos) << asked.text;
        messages.push_back(asked.text);
      }
      if (!sheet.isVisible()) return 2;
    }
    // A relative path would have been resolved against the working folder, so these look for what
    // a wrongly accepted one would have left there.
    EXPECT_FALSE(std::filesystem::exists("../rel dir")) << "nothing made beside the working folder";
    EXPECT_FALSE(std::filesystem::exists("rel dir"));
    // The doubled slash, the "." and the last slash disappear before the path is stored, which
    // leaves "/pics/sub" below the program folder.
    TypeIn(where->m_editPath, (folder.path() + "//pics/./sub/").c_str());
    ScopedPrompter prompter;
    prompter->ExpectMessage(ui::IDYES);  // "Folder does not exist."
    QTest::mouseClick(ok, Qt::LeftButton);
    return sheet.result() == QDialog::Accepted ? 1 : 2;
  });
  ASSERT_TRUE(EditTask(task, &list, services, nullptr));
  // Equal counts show that each refused path gave one message.
  EXPECT_EQ(messages.size(), std::size(refused));
  EXPECT_EQ(task->path, folder.path() + "/pics/sub");
  EXPECT_TRUE(std::filesystem::is_directory(task->path));
}

TEST_F(EditorTest, ANewTaskShowsMotionJpegChosenAndSettingsGreyedWithoutADialog) {
  PUBINFO fresh;
  InitPubInfo(fresh);
  fresh.image = "Front";
  // Set before the editor opens, so that the compressor box starts out ticked.
  fresh.f1 |= kPubCompress;
  SetTaskEditorRunner([&](CDlgTabSheet& sheet) {
    sheet.show();
    auto* avi = Show<CDlgPubAvi>(sheet, 5);
    EXPECT_TRUE(avi->m_checkCompress->isChecked());
    EXPECT_EQ(avi->m_comboCompressor->currentText(), QStringLiteral("Motion JPEG"));
    EXPECT_TRUE(avi->m_comboCompressor->isEnabled());
    EXPECT_FALSE(avi->m_buttonSettings->isEnabled()) << "Motion JPEG has no settings dialog";
    // Switching compression off and on works out the enabled states again; the settings button has
    // to stay grey after that too.
    QTest::mouseClick(avi->m_checkCompress, Qt::LeftButton);
    QTest::mouseClick(avi->m_checkCompress, Qt::LeftButton);
    EXPECT_EQ(avi->m_comboCompressor->currentText(), QStringLiteral("Motion JPEG"));
    EXPECT_FALSE(avi->m_buttonSettings->isEnabled());
    return 2;
  });
  // The task belongs to no list and none is passed, so the test itself frees what the record holds
  // afterwards.
  EditTask(&fresh, nullptr, services, nullptr);
  FreePubInfo(fresh);
}

TEST_F(EditorTest, PagesFollowTheKeyOnTheirOwnRules) {
  CPubList list;
  PUBINFO fresh;
  InitPubInfo(fresh);
  // The other values are chosen to show one rule each: 90000 seconds go beyond a day, and the four
  // codec bytes show whether looking at the AVI page alters them.
  fresh.image = "Gone";  // no image of that name any more
  fresh.type = kPubDisk;
  fresh.path = folder.path();
  fresh.interval = 90000;
  fresh.fourCC = kFourCCMjpg;
  fresh.codecData = {1, 2, 3, 4};
  list.AddTask(fresh);
  SetTaskEditorRunner([&](CDlgTabSheet& sheet) {
    sheet.show();
    auto* tree = static_cast<CKeyTree*>(sheet.m_pData);
    CRegValueList* key = tree->GetKey("PUBINFO");
    // The Image page shows the first image and stores its name as soon as it is shown.
    EXPECT_EQ(key->GetText("Image"), std::string("Front"));
    auto* when = Show<CDlgPubWhen>(sheet, 2);
    // Hours are not folded into days: 90000 / 3600 = 25. The next check shows that displaying the
    // interval does not rewrite it.
    EXPECT_EQ(when->m_editHours->text(), QStringLiteral("25"));
    EXPECT_EQ(key->GetDword("Interval", 0), 90000u);
    EXPECT_FALSE(when->m_comboDevice->isEnabled());
    // The interval and the motion device exclude each other: choosing motion enables the device
    // list and greys the hours.
    when->m_radioMotion->click();
    EXPECT_TRUE(when->m_comboDevice->isEnabled());
    EXPECT_FALSE(when->m_editHours->isEnabled());
    EXPECT_NE(key->GetDword("F1", 0) & kPubOnMotion, 0u);
    // A fresh task's indexes read 1, 10, 1 after the first reload.
    auto* name = Show<CDlgPubFilename>(sheet, 3);
    EXPECT_EQ(name->m_editStart->text(), QStringLiteral("1"));
    EXPECT_EQ(name->m_editStop->text(), QStringLiteral("10"));
    EXPECT_EQ(name->m_editCurrent->text(), QStringLiteral("1"));
    // Typed indexes are stored as typed and normalised at the next reload.
    name->m_checkRotate->click();
    SetNumber(name->m_editStart, "5");
    SetNumber(name->m_editStop, "3");
    SetNumber(name->m_editCurrent, "9");
    EXPECT_EQ(key->GetDword("StopIndex", 0), 3u);
    // Reloading applies the index rules to the stored 5, 3, 9: the stop is raised to 5 and the
    // current index lowered to 5.
    sheet.ReloadPages();
    EXPECT_EQ(name->m_editStop->text(), QStringLiteral("5"));
    EXPECT_EQ(name->m_editCurrent->text(), QStringLiteral("5"));
    // Showing the AVI page keeps the compressor's state; choosing a compressor drops it.
    auto* avi = Show<CDlgPubAvi>(sheet, 5);
    EXPECT_EQ(avi->m_comboCompressor->currentIndex(), 0);
    EXPECT_EQ(key->GetSize("CodecData"), 4u);
    // The entry chosen is the one already shown. Even so the state is dropped, and the value is
    // removed from the key, not just emptied.
    emit avi->m_comboCompressor->activated(0);
    EXPECT_EQ(key->FindValue("CodecData"), nullptr);
    EXPECT_FALSE(avi->m_buttonSettings->isEnabled());
    // A sound file that does not exist leaves "Snd" empty.
    auto* sounds = Show<CDlgPubSounds>(sheet, 6);
    sounds->m_checkPlay->click();
    Type(sounds->m_editFile, "/no/such/file.wav");
    // Starting from "?" tells an empty stored text from one that was not read at all.
    std::string snd = "?";
    EXPECT_TRUE(key->GetString("Snd", snd));
    EXPECT_EQ(snd, "");
    return 2;
  });
  EditTask(list.FirstItem(), &list, services, nullptr);
}

// The E-Mail Message dialog refuses a To it could not send to while the user is there: a
// line break pasted with an address (it would start another header), or text that is no
// address; the dialog stays open with the old value kept, and a list of addresses separated
// by blanks is taken as typed.
TEST_F(EditorTest, TheMessageDialogRefusesAToWithALineBreakOrNoAddressWhenTyped) {
  ScopedPrompter prompter;
  // One answer for each refusal below. The third OK must ask nothing, as no answer is left for it.
  prompter->ExpectMessage(ui::IDOK);
  prompter->ExpectMessage(ui::IDOK);
  CDlgEmailMsg dialog(nullptr);
  // Set before the dialog is shown, as a value to lose: a refused OK must leave this member
  // untouched.
  dialog.m_strTo = "old@example.com";
  dialog.m_strFrom = "cam@example.com";
  dialog.show();
  dialog.activateWindow();
  (void)QTest::qWaitForWindowActive(&dialog, 1000);
  QPushButton* ok = nullptr;
  for (QPushButton* b : dialog.findChildren<QPushButton*>())
    if (b->text() == QStringLiteral("OK")) ok = b;
  ASSERT_NE(ok, nullptr);
  QLineEdit* to = dialog.m_comboTo->lineEdit();
  ASSERT_NE(to, nullptr);

  // Pasted from elsewhere: the clipboard holds a second line.
  QGuiApplication::clipboard()->setText(QStringLiteral("viewer@example.com\r\nBcc: spy@example.com"));
  to->setFocus(Qt::MouseFocusReason);
  QTest::keyClick(to, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(to, Qt::Key_V, Qt::ControlModifier);
  // Checks the precondition. Had the field dropped the line break, the refusal below would have
  // tested something else.
  ASSERT_TRUE(to->text().contains(QLatin1Char('\n'))) << "the paste kept its line break";
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_TRUE(dialog.isVisible()) << "refused: a line break";
  EXPECT_EQ(dialog.m_strTo, "old@example.com");

  // One good address does not save the text: a single part that is no address refuses the whole
  // field.
  TypeIn(to, "first@example.com nobody");
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_TRUE(dialog.isVisible()) << "refused: no address";
  EXPECT_EQ(dialog.m_strTo, "old@example.com");

  // Blanks and a semicolon are mixed on purpose; the text is stored as typed, not rewritten with
  // one kind of separator.
  TypeIn(to, "first@example.com second@example.com; third@example.com");
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.m_strTo, "first@example.com second@example.com; third@example.com");
  EXPECT_TRUE(prompter->Finished());
  const auto& asked = prompter->asked();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].text,
            "The To field holds a line break. Put its addresses on one line, separated by spaces, commas or "
            "semicolons.");
  EXPECT_EQ(asked[1].text, "\"first@example.com nobody\" in the To field is no e-mail address.");
}

TEST_F(EditorTest, TheListPageAddsEditsAndRemovesTasks) {
  CPubList list;
  CDlgPubList page(&list, services);
  QWidget frame;
  ASSERT_TRUE(page.Create(&frame));
  EXPECT_EQ(page.m_list->topLevelItemCount(), 0);
  EXPECT_FALSE(page.m_buttonEdit->isEnabled());

  int runs = 0;
  // The runner also serves a new task opened from the list page, where no image is chosen: the
  // image page stores the first one, "Front", by itself.
  SetTaskEditorRunner([&](CDlgTabSheet& sheet) {
    ++runs;
    sheet.show();
    auto* where = Show<CDlgPubLocation>(sheet, 1);
    where->m_radioEmail->click();
    where->m_comboEmail->setCurrentIndex(0);
    // Set inside the editor's runner, because the message dialog opens from a button on the
    // location page. It has to be in place before that button is clicked.
    SetEmailMsgRunner([](CDlgEmailMsg& msg) {
      msg.show();
      // Wide enough to read an address and a subject whole.
      const int chars = msg.m_editSubject->width() / msg.m_editSubject->fontMetrics().averageCharWidth();
      EXPECT_GE(chars, 40) << "the subject field shows " << chars << " characters";
      msg.m_comboTo->setEditText(QStringLiteral("viewer@example.com"));
      msg.m_editSubject->setText(QStringLiteral("Hello"));
      msg.accept();
      return 1;
    });
    where->m_buttonMessage->click();
    SetEmailMsgRunner(nullptr);
    sheet.accept();
    return sheet.result() == QDialog::Accepted ? 1 : 2;
  });
  page.OnAdd();
  // The later checks read the first row and the first task, so the test stops here if the editor
  // did not run or added nothing.
  ASSERT_EQ(runs, 1);
  ASSERT_EQ(list.Count(), 1u);
  ASSERT_EQ(page.m_list->topLevelItemCount(), 1);
  EXPECT_EQ(page.m_list->topLevelItem(0)->text(0), QStringLiteral("Front"));
  // The second column names the target, here the e-mail server chosen on the location page.
  EXPECT_EQ(page.m_list->topLevelItem(0)->text(1), QStringLiteral("Mail"));
  // The message values are held behind a pointer, so it is checked before the address and subject
  // are read.
  ASSERT_TRUE(list.FirstItem()->email);
  EXPECT_EQ(list.FirstItem()->email->to, "viewer@example.com");
  EXPECT_EQ(list.FirstItem()->email->subject, "Hello");

  // Cancel adds nothing.
  SetTaskEditorRunner([](CDlgTabSheet&) { return 2; });
  page.OnAdd();
  EXPECT_EQ(list.Count(), 1u);

  // Remove without a selection does nothing; with one the task goes at once.
  page.m_list->clearSelection();
  page.OnRemove();
  EXPECT_EQ(list.Count(), 1u);
  page.m_list->setCurrentItem(page.m_list->topLevelItem(0));
  // The Edit button follows the selection: it was grey for the empty list and is enabled once a
  // row is current.
  EXPECT_TRUE(page.m_buttonEdit->isEnabled());
  page.OnRemove();
  EXPECT_EQ(list.Count(), 0u);
  // The row has to go together with the task, so the list and its display are both checked.
  EXPECT_EQ(page.m_list->topLevelItemCount(), 0);
}

}  // namespace
