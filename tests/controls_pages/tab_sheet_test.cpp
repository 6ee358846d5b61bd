// The page protocol in the tab sheet: message order seen by recording pages, tabs up to the
// first gap, windows destroyed and made again, the data object, Help, positions and keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <string>
#include <vector>

#include "controls/page_protocol.h"
#include "controls/shell_open.h"
#include "controls/static_controls.h"
#include "controls/tab_sheet.h"
#include "foundation/config_file.h"
#include "support/temp_dir.h"
#include "support_ui/layout_check.h"

namespace {

using Log = std::vector<std::string>;

// The edited record a sheet's data object stands for.
struct Record {
  // Outlives the page windows, which is how typed text survives a tab switch.
  std::string text;
};

// Logs every call as "<name>:<what>", keeps its text in the data object as it is typed.
class RecordingPage : public CDlgPage {
 public:
  // The log must outlive the page, whose destructor still writes to it.
  RecordingPage(std::string name, Log* log, bool* destroyed = nullptr)
      : CDlgPage(100), name_(std::move(name)), log_(log), destroyed_(destroyed) {}
  // ":deleted" marks the end of the page object, as opposed to ":destroy", which marks the end of
  // its window; a page can lose and regain its window many times.
  ~RecordingPage() override {
    log_->push_back(name_ + ":deleted");
    if (destroyed_) *destroyed_ = true;
  }

  // Any nonzero value makes the page refuse to be left.
  intptr_t refuseLeave = 0;
  // Belongs to the current window and is set anew by each creation, so use it only while the page
  // has a window.
  QLineEdit* edit = nullptr;

 protected:
  QWidget* CreatePageWindow(QWidget* parent) override {
    log_->push_back(name_ + ":create");
    auto* w = new QWidget(parent);
    edit = new QLineEdit(w);
    edit->setObjectName(QStringLiteral("edit"));
    auto* layout = new QVBoxLayout(w);
    layout->addWidget(edit);
    // textEdited fires for the user's typing but not for setText, so filling the field in
    // OnInitDialog neither writes back to the record nor reports a change. With w as context, the
    // connection ends together with the window.
    QObject::connect(edit, &QLineEdit::textEdited, w, [this](const QString& t) {
      if (auto* r = static_cast<Record*>(GetSheetData(Window()))) r->text = t.toStdString();
      NotifyPageModified(Window());
    });
    return w;
  }
  // Runs after CreatePageWindow: it needs the field to exist, and a window from which the sheet's
  // data can be found.
  void OnInitDialog() override {
    log_->push_back(name_ + ":init");
    if (auto* r = static_cast<Record*>(GetSheetData(Window()))) edit->setText(QString::fromStdString(r->text));
  }
  void OnDestroy() override { log_->push_back(name_ + ":destroy"); }
  void OnApply(intptr_t index) override { log_->push_back(name_ + ":apply " + std::to_string(index)); }
  void OnCancel(intptr_t index) override { log_->push_back(name_ + ":cancel " + std::to_string(index)); }
  intptr_t OnQueryLeave(uintptr_t direction, intptr_t index) override {
    log_->push_back(name_ + ":queryleave " + std::to_string(direction) + " " + std::to_string(index));
    return refuseLeave;
  }
  intptr_t OnReload(intptr_t sheet) override {
    // Logs whether a sheet was passed rather than its value, which would differ from run to run.
    log_->push_back(name_ + ":reload " + (sheet ? "sheet" : "0"));
    return 0;
  }
  // Logged so that an unexpected message breaks the exact log comparisons; none of the expected
  // logs below contains a leave.
  void OnLeave(uintptr_t abandoned, intptr_t index) override {
    log_->push_back(name_ + ":leave " + std::to_string(abandoned) + " " + std::to_string(index));
  }

 private:
  std::string name_;
  Log* log_;
  bool* destroyed_;
};

struct Sheet {
  explicit Sheet(int templateId = CDlgTabSheet::IDD_PUBLISH_IMAGE) : sheet(templateId, nullptr) {}
  // The sheet takes ownership; the returned pointer is good until the page is replaced or removed
  // or the sheet goes.
  RecordingPage* Add(int slot, const char* name, const char* help = nullptr) {
    auto page = std::make_unique<RecordingPage>(name, &log);
    RecordingPage* raw = page.get();
    sheet.AddPage(slot, std::move(page), 100 + slot, name, help);
    return raw;
  }
  // Empties the log as it hands it over, so each check sees only the messages since the previous
  // one.
  Log Take() {
    Log out;
    out.swap(log);
    return out;
  }
  // Must stay declared before the sheet: members are destroyed in reverse order, and the pages the
  // sheet deletes still write to this log.
  Log log;
  CDlgTabSheet sheet;
};

TEST(TabSheet, SwitchingAsksTheCurrentPageThenDestroysItAndCreatesTheNext) {
  Sheet s;
  RecordingPage* a = s.Add(0, "a");
  RecordingPage* b = s.Add(1, "b");
  s.sheet.Create();
  // Only the first page gets a window; "b" stays without one until it is selected.
  EXPECT_EQ(s.Take(), (Log{"a:create", "a:init"}));
  ASSERT_TRUE(a->HasWindow());
  // Parent chain: page window, page frame, container.
  EXPECT_EQ(a->Window()->parentWidget(), s.sheet.PageFrame());
  // Compared as the interface type, since a base class pointer may have another address than the
  // whole object.
  EXPECT_EQ(PageContainerOf(a->Window()), static_cast<IPageContainer*>(&s.sheet));

  s.sheet.TabControl()->setCurrentIndex(1);  // the user clicks the second tab
  EXPECT_EQ(s.Take(), (Log{"a:queryleave 1 0", "a:destroy", "b:create", "b:init"}));
  EXPECT_FALSE(a->HasWindow());
  ASSERT_TRUE(b->HasWindow());
  EXPECT_EQ(s.sheet.CurrentPage(), 1);
  // The page fills its frame: a child's geometry is relative to its parent, so it equals the
  // frame's own rect.
  EXPECT_EQ(b->Window()->geometry(), s.sheet.PageFrame()->rect());

  s.sheet.ReloadPages();  // only the live page
  EXPECT_EQ(s.Take(), (Log{"b:reload sheet"}));
}

TEST(TabSheet, APageThatRefusesToBeLeftStaysWithItsWindowAndItsTab) {
  Sheet s;
  RecordingPage* a = s.Add(0, "a");
  s.Add(1, "b");
  s.sheet.Create();
  // Kept to show that the refusal leaves the very same window in place, not one destroyed and made
  // again.
  QWidget* window = a->Window();
  a->refuseLeave = 1;
  s.Take();
  EXPECT_EQ(s.sheet.SelectPage(1), 0);
  EXPECT_EQ(s.Take(), (Log{"a:queryleave 1 0"}));
  // The tab bar has already moved its highlight when the page is asked, so the sheet must move it
  // back. That step back must not ask the page again, hence a single query in the log.
  s.sheet.TabControl()->setCurrentIndex(1);
  EXPECT_EQ(s.Take(), (Log{"a:queryleave 1 0"}));
  EXPECT_EQ(a->Window(), window);
  EXPECT_EQ(s.sheet.CurrentPage(), 0);
  EXPECT_EQ(s.sheet.TabControl()->currentIndex(), 0);  // the highlight follows back
}

TEST(TabSheet, TabsEndAtTheFirstEmptySlotButLaterPagesCanBeSelected) {
  Sheet s;
  s.Add(0, "a");
  s.Add(1, "b");
  // Slot 2 stays empty, so the tabs stop after slots 0 and 1 and this page gets none.
  RecordingPage* d = s.Add(3, "d");
  s.sheet.Create();
  EXPECT_EQ(s.sheet.TabCount(), 2);
  EXPECT_EQ(s.sheet.TabControl()->count(), 2);
  EXPECT_EQ(s.sheet.TabControl()->tabText(1), QStringLiteral("b"));
  // An empty slot, the slot just past the last one and a negative one are all refused with 0.
  EXPECT_EQ(s.sheet.SelectPage(2), 0);
  EXPECT_EQ(s.sheet.SelectPage(16), 0);
  EXPECT_EQ(s.sheet.SelectPage(-1), 0);
  // Selection goes by slot, not by tab, so a page without a tab can still be shown.
  EXPECT_EQ(s.sheet.SelectPage(3), 1);
  EXPECT_TRUE(d->HasWindow());
  EXPECT_EQ(s.sheet.CurrentPage(), 3);
}

TEST(TabSheet, AddPageKeepsOldTextsWhenNoneAreGivenAndIgnoresSlotsPastTheLast) {
  Sheet s;
  bool dropped = false;
  s.sheet.AddPage(0, std::make_unique<RecordingPage>("a", &s.log), 100, "Filename", "publish_task.htm");
  // Replaces the page in slot 0; null texts mean "keep what the slot has", not "clear it".
  s.sheet.AddPage(0, std::make_unique<RecordingPage>("a2", &s.log), 101, nullptr, nullptr);
  EXPECT_EQ(s.sheet.TabName(0), "Filename");
  EXPECT_EQ(s.sheet.HelpFile(0), "publish_task.htm");
  // Ownership passes even when the slot is out of range, so the rejected page is deleted at once.
  s.sheet.AddPage(16, std::make_unique<RecordingPage>("z", &s.log, &dropped), 1, "z", nullptr);
  EXPECT_TRUE(dropped);
  // A name of 80 characters is cut to exactly kMaxTabName.
  s.sheet.AddPage(1, std::make_unique<RecordingPage>("b", &s.log), 1, std::string(80, 'x').c_str(), nullptr);
  EXPECT_EQ(s.sheet.TabName(1).size(), CDlgTabSheet::kMaxTabName);
}

TEST(TabSheet, LeavingAndComingBackMakesTheWindowAgainWithValuesFromTheDataObject) {
  Sheet s;
  Record record{"first"};
  // Must be set before Create, since the first page reads it during its init.
  s.sheet.m_pData = &record;
  RecordingPage* a = s.Add(0, "a");
  s.Add(1, "b");
  s.sheet.Create();
  EXPECT_EQ(a->edit->text(), QStringLiteral("first"));
  a->edit->setFocus();
  // With the old text selected, typing replaces it; otherwise "first" would remain beside the new
  // letters.
  a->edit->selectAll();
  QTest::keyClicks(a->edit, "typed");
  // The record follows each keystroke, so no apply message is needed before the window goes away.
  EXPECT_EQ(record.text, "typed");
  ASSERT_EQ(s.sheet.SelectPage(1), 1);
  ASSERT_EQ(s.sheet.SelectPage(0), 1);
  // This is a new field: the page's second creation has replaced the pointer, and init has filled
  // it from the record.
  EXPECT_EQ(a->edit->text(), QStringLiteral("typed"));
  // The query carries the same "1 0" in both directions, so its numbers don't tell which page is
  // being left.
  EXPECT_EQ(s.Take(), (Log{"a:create", "a:init", "a:queryleave 1 0", "a:destroy", "b:create", "b:init",
                           "b:queryleave 1 0", "b:destroy", "a:create", "a:init"}));
}

TEST(TabSheet, RemoveAllPagesDeletesWindowsAndPagesAndTheNextSelectRebuildsTabs) {
  Sheet s;
  s.Add(0, "a");
  s.sheet.Create();
  s.Take();
  s.sheet.RemoveAllPages();
  // The window goes first, while its page object still exists to receive the message.
  EXPECT_EQ(s.Take(), (Log{"a:destroy", "a:deleted"}));
  EXPECT_EQ(s.sheet.TabCount(), 0);
  EXPECT_EQ(s.sheet.Page(0), nullptr);
  s.Add(0, "c");
  s.Add(1, "d");
  // No second Create is needed: selecting a page also builds the tabs for the newly added pages.
  EXPECT_EQ(s.sheet.SelectPage(0), 1);  // the Properties window's later showings
  EXPECT_EQ(s.sheet.TabCount(), 2);
  EXPECT_EQ(s.Take(), (Log{"c:create", "c:init"}));
}

TEST(TabSheet, OkAndCancelEndTheModalRunWithoutAMessageToThePages) {
  for (bool ok : {true, false}) {
    Sheet s;
    s.Add(0, "a");
    // DoModal blocks until the dialog ends, so the click is queued beforehand and runs inside its
    // event loop.
    QTimer::singleShot(0, &s.sheet, [&] {
      auto* button = s.sheet.findChild<QPushButton*>(ok ? "IDOK" : "IDCANCEL");
      ASSERT_NE(button, nullptr);
      QTest::mouseClick(button, Qt::LeftButton);
    });
    EXPECT_EQ(s.sheet.DoModal(), ok ? 1 : 2);
    // No apply, cancel or destroy is logged: the pages are told nothing of the result, and the
    // page still has its window when DoModal returns.
    EXPECT_EQ(s.Take(), (Log{"a:create", "a:init"}));
  }
}

TEST(TabSheet, EnterAndEscapeInsideAPageDoNothing) {
  Sheet s;
  RecordingPage* a = s.Add(0, "a");
  s.sheet.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.sheet));
  int finished = 0;
  QObject::connect(&s.sheet, &QDialog::finished, [&](int) { ++finished; });
  // The keys must start from inside the page, for the same keys on the sheet's own controls do
  // act.
  a->edit->setFocus();
  QTest::keyClick(a->edit, Qt::Key_Return);
  QTest::keyClick(a->edit, Qt::Key_Enter);
  QTest::keyClick(a->edit, Qt::Key_Escape);
  EXPECT_EQ(finished, 0);
  EXPECT_TRUE(s.sheet.isVisible());
  // The sheet's own Escape still cancels.
  auto* cancel = s.sheet.findChild<QPushButton*>("IDCANCEL");
  // Focus moves out of the page first, so that this Escape reaches the sheet by way of its own
  // button.
  cancel->setFocus();
  QTest::keyClick(cancel, Qt::Key_Escape);
  EXPECT_EQ(finished, 1);
}

// A container of our own, to see what the page functions send and how answers are read.
class FakeContainer : public QWidget, public IPageContainer {
 public:
  // Returned for every message but the index query, which has its own fixed answer of 4.
  intptr_t answer = 0;
  std::vector<unsigned> got;
  intptr_t OnPageMessage(unsigned message, uintptr_t, intptr_t) override {
    got.push_back(message);
    return message == WM_WIZ_GETINDEX ? 4 : answer;
  }
};

TEST(PageFunctions, SendToTheGrandparentAndSmallDataAnswersCountAsNone) {
  FakeContainer container;
  // The functions look for the container two levels up, so a frame has to stand between page and
  // container.
  auto* frame = new QWidget(&container);
  auto* page = new QWidget(frame);
  Record record;
  struct Case {
    intptr_t answer;
    void* sheetData;
    void* wizardData;
  };
  // An answer of 255 counts as no data for GetSheetData, yet GetWizardData hands the same value
  // back as a pointer. The record's address passes through both.
  for (const Case& c : {Case{0, nullptr, nullptr}, Case{255, nullptr, reinterpret_cast<void*>(255)},
                        Case{reinterpret_cast<intptr_t>(&record), &record, &record}}) {
    container.answer = c.answer;
    EXPECT_EQ(GetSheetData(page), c.sheetData);
    EXPECT_EQ(GetWizardData(page), c.wizardData);
  }
  // Drops the data queries of the loop above, so that only the next three messages are compared.
  container.got.clear();
  NotifyPageModified(page);
  WizardSetNext(page, 3);
  EXPECT_EQ(WizardGetIndex(page), 4);
  EXPECT_EQ(container.got, (std::vector<unsigned>{WM_PAGE_MODIFIED, WM_WIZ_SETNEXT, WM_WIZ_GETINDEX}));

  // Without a container (a frame alone, or no parent at all): nothing, -1 for the index.
  QWidget lonelyFrame;
  auto* lonely = new QWidget(&lonelyFrame);
  EXPECT_EQ(GetSheetData(lonely), nullptr);
  EXPECT_EQ(WizardGetIndex(lonely), -1);
  EXPECT_EQ(WizardNext(lonely), 0);
  EXPECT_EQ(GetSheetData(nullptr), nullptr);
  // The frame has no parent at all; the call need only return without following a null pointer.
  NotifyPageModified(&lonelyFrame);
}

TEST(PageFunctions, ASheetWithoutADataObjectAnswersNone) {
  Sheet s;
  RecordingPage* a = s.Add(0, "a");
  s.sheet.Create();
  EXPECT_EQ(GetSheetData(a->Window()), nullptr);
  // The answer is 0 with a window and without one, so it is the log that tells whether the page
  // was reached.
  EXPECT_EQ(a->SendMessage(WM_PAGE_APPLY, 0, 2), 0);
  a->DestroyWindow();
  // Discards the first apply and the destroy, so the log is empty before the call without a
  // window.
  s.Take();
  EXPECT_EQ(a->SendMessage(WM_PAGE_APPLY, 0, 2), 0);  // no window: nothing happens
  EXPECT_TRUE(s.Take().empty());
}

TEST(TabSheet, HelpIsShownForPagesWithAFileAndEnabledOnlyWhenItExists) {
  TempDir dir;
  dir.Write("present.htm", "<html></html>");
  std::vector<std::string> opened;
  // Replaces the opener for the whole process, so the click records a path instead of starting a
  // program.
  ui::SetShellOpener([&](const std::string& p) { opened.push_back(p); return true; });
  Sheet s;
  s.Add(0, "none");
  s.Add(1, "missing", "missing.htm");
  s.Add(2, "present", "present.htm");
  s.sheet.SetHelpFolder(dir.path().c_str());
  s.sheet.show();
  QPushButton* help = s.sheet.HelpButton();
  ASSERT_NE(help, nullptr);
  // Three states follow: no help file hides the button, a file that doesn't exist shows it
  // disabled, and an existing one enables it.
  EXPECT_FALSE(help->isVisible());
  s.sheet.SelectPage(1);
  EXPECT_TRUE(help->isVisible());
  EXPECT_FALSE(help->isEnabled());
  s.sheet.SelectPage(2);
  EXPECT_TRUE(help->isVisible());
  EXPECT_TRUE(help->isEnabled());
  QTest::mouseClick(help, Qt::LeftButton);
  // The opener gets the full path, the help folder joined with the page's file name.
  EXPECT_EQ(opened, (std::vector<std::string>{dir.File("present.htm")}));
  // The opener refers to the local vector above, so it must be taken out before that vector goes.
  ui::SetShellOpener(nullptr);

  Sheet properties(CDlgTabSheet::IDD_PROPERTIES);  // no Help button in that template
  properties.Add(0, "a", "present.htm");
  properties.sheet.Create();
  EXPECT_EQ(properties.sheet.HelpButton(), nullptr);
}

// A page whose label and field need their room, laid out as the element pages are.
class LabelledPage : public CDlgPage {
 public:
  LabelledPage() : CDlgPage(100) {}

 protected:
  QWidget* CreatePageWindow(QWidget* parent) override {
    auto* w = new QWidget(parent);
    auto* layout = new QVBoxLayout(w);
    // The long label gives the page a real minimum width, which the shrunken sheet has to respect.
    layout->addWidget(new QLabel(QStringLiteral("Distance of the shadow from the text, in pixels:"), w));
    layout->addWidget(new QLineEdit(w));
    layout->addStretch();
    return w;
  }
};

TEST(TabSheet, ThePropertiesWindowShrinksNoSmallerThanItsTabsAndPageAndItsPageFollowsItsSize) {
  CDlgTabSheet sheet(CDlgTabSheet::IDD_PROPERTIES, nullptr);
  sheet.m_bFitToClient = true;
  sheet.AddPage(0, std::make_unique<LabelledPage>(), 100, "Shadow", nullptr);
  sheet.AddPage(1, std::make_unique<LabelledPage>(), 101, "A tab with a rather long name", nullptr);
  sheet.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  // Both tabs are tried because the smallest size must hold for whichever page is showing.
  for (int tab : {0, 1}) {
    SCOPED_TRACE(tab);
    QTest::mouseClick(sheet.TabControl(), Qt::LeftButton, {}, sheet.TabControl()->tabRect(tab).center());
    ASSERT_EQ(sheet.CurrentPage(), tab);
    // The user drags the window's corner far in, as the window manager passes it on.
    sheet.resize(40, 40);
    // Lets the pending resize and layout events run before anything is measured.
    QApplication::processEvents();
    ExpectCleanLayout(&sheet, "the shrunk Properties window");
    // And out again: the tabs and the page take the room.
    sheet.resize(sheet.width() + 200, sheet.height() + 150);
    QApplication::processEvents();
    // QRect's right() is the last pixel inside, hence the extra -1: in a sheet 600 wide the tab
    // control ends at 595, leaving 4 pixels free.
    EXPECT_EQ(sheet.TabControl()->geometry().right(), sheet.width() - 1 - 4);
    // The second 4 is the gap between the page frame and the bottom edge of the tab control around
    // it.
    EXPECT_EQ(sheet.PageFrame()->geometry().bottom(), sheet.height() - 1 - 4 - 4);
    QWidget* page = sheet.Page(tab)->Window();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->geometry(), sheet.PageFrame()->rect());
    ExpectCleanLayout(&sheet, "the grown Properties window");
  }
}

TEST(TabSheet, PositionIsSavedAndRestoredUnderItsKeyOnlyWhenOneIsSet) {
  CConfigFile settings;
  {
    // The scope ends before the settings are checked, so both closing and destruction have had
    // their chance to write.
    Sheet s(CDlgTabSheet::IDD_PROPERTIES);
    s.sheet.SetSettings(&settings);
    s.Add(0, "a");
    s.sheet.show();
    s.sheet.close();
  }
  EXPECT_EQ(settings.FindGroup("Positions"), nullptr);  // empty key: nothing
  {
    Sheet s(CDlgTabSheet::IDD_PROPERTIES);
    s.sheet.SetSettings(&settings);
    s.sheet.m_bFitToClient = true;
    s.sheet.SetPositionKey("Properties");
    s.Add(0, "a");
    s.sheet.setGeometry(60, 70, 320, 380);
    s.sheet.show();
    // Set again because showing a window may change its place or size; this is the rectangle
    // expected back below.
    s.sheet.setGeometry(60, 70, 320, 380);
    s.sheet.close();
    // Fit mode: the tab control over the client area less 4 pixels on every side.
    EXPECT_EQ(s.sheet.TabControl()->geometry().topLeft(), QPoint(4, 4));
  }
  const CFGGROUP* group = settings.FindGroup("Positions");
  ASSERT_NE(group, nullptr);
  // The stored name is the position key followed by " (Window Position)", so sheets with different
  // keys don't overwrite each other.
  EXPECT_NE(settings.FindValue(group, "Properties (Window Position)"), nullptr);
  Sheet again(CDlgTabSheet::IDD_PROPERTIES);
  again.sheet.SetSettings(&settings);
  // Settings and key must both be in place before Create, which restores the rectangle without the
  // sheet being shown.
  again.sheet.SetPositionKey("Properties");
  again.Add(0, "a");
  again.sheet.Create();
  EXPECT_EQ(again.sheet.geometry().size(), QSize(320, 380));
  EXPECT_EQ(again.sheet.geometry().topLeft(), QPoint(60, 70));
}

}  // namespace
