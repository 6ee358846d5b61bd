// The "General", "JPEG Settings" and "Servers" pages on the running program: what they show
// for the stored values, what Apply writes (read back from the files the program saves), the
// autostart entry of each program folder, and that nothing is written before Apply.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "dialogs/general_pages.h"
#include "dialogs/page_fields.h"
#include "dialogs/settings_dialog.h"
#include "foundation/path_utils.h"
#include "page_fixture.h"
#include "platform/autostart.h"
#include "platform/files.h"

namespace {

using GeneralPages = RunningApp;

TEST(PageFields, NumbersAreReadUpToTheFirstNonDigit) {
  struct Case {
    const char* text;
    uint32_t value;
  } cases[] = {{"", 0}, {"abc", 0}, {"12abc", 12}, {" 7", 7}, {"-5", 0}, {"8080", 8080}, {"99999999999", UINT32_MAX}};
  for (const Case& c : cases) EXPECT_EQ(ReadUDecimal(std::string(c.text)), c.value) << c.text;
}

TEST_F(GeneralPages, StartWithTheSessionFollowsTheEntryAndApplyWritesOrRemovesIt) {
  CZrApp& a = Start();
  const std::string program = folder.File("my cam/$peltrane");
  // Entries for another copy, or for this one on no or another program folder, are not ours.
  const std::pair<std::string, std::string> others[] = {
      {"/elsewhere/peltrane", folder.path()}, {program, ""}, {program, "/elsewhere/data"}};
  for (const auto& [otherProgram, otherFolder] : others) {
    ASSERT_TRUE(platform::WriteAutostart(otherProgram, otherFolder, nullptr));
    CDlgGeneral page(a, program);
    host.Show(page);
    EXPECT_FALSE(page.m_checkStartup->isChecked()) << otherProgram << " on " << otherFolder;
  }
  {
    CDlgGeneral page(a, program);
    host.Show(page);
    QTest::mouseClick(page.m_checkStartup, Qt::LeftButton);
    EXPECT_EQ(host.modified, 1);
    EXPECT_EQ(platform::ReadAutostart(folder.path()).program, "/elsewhere/peltrane") << "nothing before Apply";
    page.SendMessage(WM_PAGE_APPLY);
    // The next login starts this program on the folder it runs on now.
    const platform::AutostartEntry entry = platform::ReadAutostart(folder.path());
    EXPECT_EQ(entry.program, program);
    EXPECT_EQ(entry.folder, folder.path());
    EXPECT_TRUE(page.m_checkStartup->isChecked());
  }
  {
    CDlgGeneral page(a, program);
    host.Show(page);
    EXPECT_TRUE(page.m_checkStartup->isChecked());
    QTest::mouseClick(page.m_checkStartup, Qt::LeftButton);
    page.SendMessage(WM_PAGE_APPLY);
    std::string text;
    EXPECT_FALSE(platform::ReadWholeFile(platform::AutostartFile(folder.path()), text)) << "the entry is removed";
    EXPECT_EQ(platform::ReadAutostart("/elsewhere/data").program, program) << "another folder's entry stays";
  }
}

// The autostart entries on disk, each as the program folder its Exec starts.
std::vector<std::string> FoldersStartedAtLogin() {
  std::vector<std::string> folders;
  const std::string entries = std::string(std::getenv("XDG_CONFIG_HOME")) + "/autostart";
  std::error_code ignored;
  for (const auto& file : std::filesystem::directory_iterator(entries, ignored)) {
    const std::string text = TempDir::Read(file.path());
    const size_t at = text.find("\"PELTRANE_HOME=");
    if (at == std::string::npos) continue;
    const size_t from = at + sizeof "\"PELTRANE_HOME=" - 1;
    folders.push_back(text.substr(from, text.find('"', from) - from));
  }
  std::sort(folders.begin(), folders.end());
  return folders;
}

// Two program folders, each with its own "Start with Windows", set through the settings
// dialog's General page and OK as a user does: one folder's OK never touches the other's entry.
TEST_F(GeneralPages, EachProgramFolderStartsAtLoginByItsOwnEntry) {
  std::error_code ignored;
  std::filesystem::remove_all(std::string(std::getenv("XDG_CONFIG_HOME")) + "/autostart", ignored);
  auto settingsOk = [](CZrApp& a, bool clickStart, bool shownTicked) {
    CDlgSettings dialog(a.MainFrame());
    BuildSettingsTree(dialog, *a.MainFrame());
    dialog.show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
    const QRect r = dialog.Tree()->visualItemRect(dialog.FindNode(0)->item);
    QTest::mouseClick(dialog.Tree()->viewport(), Qt::LeftButton, {}, r.center());
    auto* page = dynamic_cast<CDlgGeneral*>(dialog.CurrentNode()->page.get());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->m_checkStartup->isChecked(), shownTicked) << GetProgramDirectory();
    // On its box: the page's layout makes the check box wider than its text.
    QCheckBox* box = page->m_checkStartup;
    if (clickStart) QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2));
    EXPECT_EQ(box->isChecked(), shownTicked != clickStart);
    QPushButton* ok = nullptr;
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
      if (b->text() == "OK") ok = b;
    ASSERT_TRUE(ok);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
  };
  const std::string first = folder.path();
  settingsOk(Start(), true, false);
  EXPECT_EQ(FoldersStartedAtLogin(), std::vector<std::string>{first});
  app.reset();
  {
    ScopedProgramFolder second;
    CConfigFile cfg;
    const std::string text = "[Settings]\n1:RunTimes=#1:\n1:AutoUpdateCheck=#0:\n";
    cfg.ParseText(text.data(), text.size());
    ASSERT_TRUE(cfg.Save(second.File("Default.mfp").c_str()));
    app = std::make_unique<CZrApp>();
    ASSERT_TRUE(app->InitInstance());
    ASSERT_EQ(GetProgramDirectory(), second.path());
    // OK with nothing changed keeps the first folder's entry; ticking adds the second's.
    settingsOk(*app, false, false);
    EXPECT_EQ(FoldersStartedAtLogin(), std::vector<std::string>{first});
    settingsOk(*app, true, false);
    std::vector<std::string> both{first, second.path()};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(FoldersStartedAtLogin(), both);
    settingsOk(*app, false, true);
    EXPECT_EQ(FoldersStartedAtLogin(), both);
    app.reset();
    // Cleared in the first folder, only the first folder's entry goes.
    setenv("PELTRANE_HOME", first.c_str(), 1);
    app = std::make_unique<CZrApp>();
    ASSERT_TRUE(app->InitInstance());
    settingsOk(*app, true, true);
    EXPECT_EQ(FoldersStartedAtLogin(), std::vector<std::string>{second.path()});
    app.reset();
    setenv("PELTRANE_HOME", second.path().c_str(), 1);  // what the folder's end puts back
  }
}

TEST_F(GeneralPages, CloseActionTrayToolbarsAndUpdateCheckRoundTripThroughTheSettingsFile) {
  CZrApp& a = Start("1:OnCloseAction=#7:\n1:NoMinimizeToTray=#1:\n");
  CDlgGeneral page(a, "/nowhere/peltrane");
  host.Show(page);
  EXPECT_TRUE(page.m_radioClose[0]->isChecked()) << "an unknown close action shows Ask";
  EXPECT_FALSE(page.m_checkTray->isChecked());
  EXPECT_FALSE(page.m_checkRestore->isChecked());
  EXPECT_FALSE(page.m_checkUpdate->isChecked());

  // Restore toolbar positions alone is a change.
  QTest::mouseClick(page.m_checkRestore, Qt::LeftButton);
  EXPECT_EQ(host.modified, 1);
  QTest::mouseClick(page.m_checkTray, Qt::LeftButton);
  ASSERT_TRUE(a.SaveSettings());
  EXPECT_EQ(Stored("OnCloseAction"), 7u) << "nothing is stored before Apply";
  EXPECT_EQ(Stored("RestoreToolbars", 0), 0u);

  page.SendMessage(WM_PAGE_APPLY);
  ASSERT_TRUE(a.SaveSettings());
  EXPECT_EQ(Stored("OnCloseAction"), 0u);
  EXPECT_EQ(Stored("RestoreToolbars"), 1u);
  // Kept although the update check is off.
  EXPECT_EQ(Stored("NoMinimizeToTray"), 0u);
  EXPECT_EQ(Stored("AutoUpdateCheck"), 0u);

  page.m_radioClose[2]->setChecked(true);
  page.SendMessage(WM_PAGE_APPLY);
  ASSERT_TRUE(a.SaveSettings());
  EXPECT_EQ(Stored("OnCloseAction"), 2u);
  page.DestroyWindow();
  host.Show(page);
  EXPECT_TRUE(page.m_radioClose[2]->isChecked()) << "a new window reads the values again";
}

// Opened and closed with OK again and again, the quality stays what it was; a per cent
// typed shows again as typed at every later opening.
TEST_F(GeneralPages, JpegQualityDoesNotDriftAtEachOpenAndOk) {
  CZrApp& a = Start("1:JpegQuality=#127:\n");
  ASSERT_TRUE(a.MainFrame());
  auto openAndOk = [&](const char* type) {
    CDlgSettings dialog(a.MainFrame());
    BuildSettingsTree(dialog, *a.MainFrame());
    dialog.show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
    const QRect r = dialog.Tree()->visualItemRect(dialog.FindNode(12)->item);
    QTest::mouseClick(dialog.Tree()->viewport(), Qt::LeftButton, {}, r.center());
    auto* page = dynamic_cast<CDlgJpeg*>(dialog.CurrentNode()->page.get());
    EXPECT_TRUE(page);
    if (!page) return std::string();
    const std::string shown = page->m_editPercent->text().toStdString();
    if (type) TypeInto(page->m_editPercent, type);
    QPushButton* ok = nullptr;
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
      if (b->text() == "OK") ok = b;
    EXPECT_TRUE(ok);
    if (ok) QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    return shown;
  };
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(openAndOk(nullptr), "50");
    EXPECT_EQ(a.GetSetting("JpegQuality", 0), 127u) << "not rewritten without an edit, round " << round;
  }
  for (const char* percent : {"50", "49", "73", "1", "100"}) {
    SCOPED_TRACE(percent);
    openAndOk(percent);
    const uint32_t stored = a.GetSetting("JpegQuality", 0);
    for (int round = 0; round < 3; ++round) {
      EXPECT_EQ(openAndOk(nullptr), percent);
      EXPECT_EQ(a.GetSetting("JpegQuality", 0), stored);
    }
  }
}

TEST_F(GeneralPages, JpegQualityIsShownAsAPercentOf255AndStoredBack) {
  struct Shown {
    const char* stored;
    const char* percent;
  } shown[] = {{"1:JpegQuality=#255:\n", "100"}, {"1:JpegQuality=#52:\n", "20"}, {"1:JpegQuality=#0:\n", "20"},
               {"", "20"}};
  for (const Shown& s : shown) {
    CZrApp& a = Start(s.stored);
    CDlgJpeg page(a);
    host.Show(page);
    EXPECT_EQ(page.m_editPercent->text().toStdString(), s.percent) << s.stored;
    app.reset();
  }
  struct Typed {
    const char* percent;
    uint32_t stored;
    int slider;
  } typed[] = {{"100", 255, 255}, {"50", 128, 128}, {"1", 3, 3}, {"20", 51, 51}};
  CZrApp& a = Start();
  CDlgJpeg page(a);
  host.Show(page);
  for (const Typed& t : typed) {
    page.m_editPercent->clear();
    QTest::keyClicks(page.m_editPercent, t.percent);
    EXPECT_EQ(page.m_slider->value(), t.slider) << t.percent;
    page.SendMessage(WM_PAGE_APPLY);
    ASSERT_TRUE(a.SaveSettings());
    EXPECT_EQ(Stored("JpegQuality"), t.stored) << t.percent;
  }
  EXPECT_GT(host.modified, 0);
  // What the field does not take stores nothing (the page refuses it when it is left).
  for (const char* bad : {"0", "150", "abc"}) {
    page.m_editPercent->clear();
    QTest::keyClicks(page.m_editPercent, bad);
    page.SendMessage(WM_PAGE_APPLY);
    ASSERT_TRUE(a.SaveSettings());
    EXPECT_EQ(Stored("JpegQuality"), 51u) << bad;
  }
  // The trackbar moves the field; letting go is a change.
  const int before = host.modified;
  page.m_slider->setValue(204);
  EXPECT_EQ(page.m_editPercent->text(), "80");
  page.m_slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  PumpUi([] { return false; }, 20);
  EXPECT_GT(host.modified, before);
}

TEST_F(GeneralPages, TheFtpLogFieldAndItsOpenButtonFollowTheSwitchAndTheFile) {
  CZrApp& a = Start("1:EnableFtpLog=#0:\n");
  CDlgServers page(a);
  host.Show(page);
  EXPECT_EQ(page.m_editFile->text(), "FtpLog.txt");
  EXPECT_FALSE(page.m_editFile->isEnabled());
  EXPECT_FALSE(page.m_buttonOpen->isEnabled()) << "no log file yet";
  QTest::mouseClick(page.m_checkLog, Qt::LeftButton);
  EXPECT_TRUE(page.m_editFile->isEnabled());
  page.m_editFile->setText("Transfers.txt");
  page.SendMessage(WM_PAGE_APPLY);
  ASSERT_TRUE(a.SaveSettings());
  EXPECT_EQ(Stored("EnableFtpLog"), 1u);
  EXPECT_EQ(StoredText("FtpLogFile"), "Transfers.txt");

  ASSERT_TRUE(platform::AtomicReplaceFile(folder.File("Transfers.txt"), std::string_view("log\n")));
  page.DestroyWindow();
  host.Show(page);
  EXPECT_TRUE(page.m_buttonOpen->isEnabled());
}

}  // namespace
