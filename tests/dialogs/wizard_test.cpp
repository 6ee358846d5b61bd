// The wizard host: what recording pages are told on every kind of move, where Next and Back
// lead with slot indexes and page-decided moves, the button labels, Cancel and Help.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <fstream>
#include <string>
#include <vector>

#include "controls/shell_open.h"
#include "controls/static_controls.h"
#include "dialogs/wizard.h"
#include "support/temp_dir.h"
#include "support_ui/scripted_prompter.h"

namespace {

using Log = std::vector<std::string>;

// Logs every call as "<slot>:<what> <wParam> <index>"; keeps its text in the data object.
class RecordingWizardPage : public CDlgPage {
 public:
  // The id 100 + slot matches the one Build hands to SetPage, and the slot number becomes the
  // prefix of each log entry.
  RecordingWizardPage(int slot, Log* log) : CDlgPage(100 + slot), slot_(std::to_string(slot)), log_(log) {}

  // Returned unchanged from OnQueryLeave: 0 lets the move go on, 1 keeps the page where it is.
  intptr_t refuseLeave = 0;
  // The "none" value cannot be -1, because -1 is itself a value that tests send with
  // WM_WIZ_SETNEXT.
  int setNextOnInit = -2;  // a next page chosen while the window is made; -2 none
  // Belongs to the page's window and is made anew with each one, so use it only while HasWindow()
  // is true.
  QLineEdit* edit = nullptr;

 protected:
  QWidget* CreatePageWindow(QWidget* parent) override {
    auto* w = new QWidget(parent);
    edit = new QLineEdit(w);
    (new QVBoxLayout(w))->addWidget(edit);
    return w;
  }
  // The text is loaded on each arrival, since a page's window does not outlive the visit. With no
  // data object the field stays empty.
  void OnInitDialog() override {
    log_->push_back(slot_ + ":init");
    if (auto* text = static_cast<std::string*>(GetWizardData(Window()))) edit->setText(QString::fromStdString(*text));
    if (setNextOnInit != -2) WizardSetNext(Window(), setNextOnInit);
  }
  void OnDestroy() override { log_->push_back(slot_ + ":destroy"); }
  // Writes the field back into the shared string. This works only because apply is sent before the
  // window is destroyed.
  void OnApply(intptr_t index) override {
    log_->push_back(slot_ + ":apply " + std::to_string(index));
    if (auto* text = static_cast<std::string*>(GetWizardData(Window()))) *text = edit->text().toStdString();
  }
  void OnCancel(intptr_t index) override { log_->push_back(slot_ + ":cancel " + std::to_string(index)); }
  // The direction is logged as a number: 1 for Next, 2 for Back.
  intptr_t OnQueryLeave(uintptr_t direction, intptr_t index) override {
    log_->push_back(slot_ + ":query " + std::to_string(direction) + " " + std::to_string(index));
    return refuseLeave;
  }
  // The first number is 1 when the wizard is cancelled and 0 for an ordinary move or a finish.
  void OnLeave(uintptr_t abandoned, intptr_t index) override {
    log_->push_back(slot_ + ":leave " + std::to_string(abandoned) + " " + std::to_string(index));
  }

 private:
  std::string slot_;
  Log* log_;
};

// One page of a test wizard. A next or back of -1 means the neighbouring slot, another number
// names a slot, and a next of 999 makes the page the last one.
struct Spec {
  int slot;
  int next;
  int back;
};

class WizardTest : public ::testing::Test {
 protected:
  // The wizard owns the pages, while the pages array keeps plain pointers for the tests. A direct
  // SetPage call later on does not update that array.
  void Build(const std::vector<Spec>& specs) {
    for (const Spec& s : specs) {
      auto page = std::make_unique<RecordingWizardPage>(s.slot, &log);
      // Taken before the move below, which leaves the unique_ptr empty.
      pages[s.slot] = page.get();
      wizard.SetPage(s.slot, std::move(page), 100 + s.slot, ("Title " + std::to_string(s.slot)).c_str(), nullptr,
                     s.next, s.back);
    }
    // Must be set before the wizard is shown, because the first page reads the data while its
    // window is made.
    wizard.m_pData = &data;
  }
  // Drops the first page's init entry, so the tests that use this start from an empty log.
  void Open() {
    wizard.show();
    log.clear();
  }
  // Empties the log as it returns it, so each expectation sees just the calls made since the
  // previous Take.
  Log Take() {
    Log out;
    out.swap(log);
    return out;
  }
  std::string NextText() const { return wizard.NextButton()->text().toStdString(); }

  // The log and the data stand before the wizard so that they are destroyed after it; pages hold
  // pointers to both.
  Log log;
  std::string data;
  RecordingWizardPage* pages[CDlgWizard::kMaxPages] = {};
  CDlgWizard wizard{CDlgWizard::IDD_SERVER_WIZARD, nullptr};
};

TEST_F(WizardTest, ForwardBackwardFinishAndCancelSendTheirMessagesInOrder) {
  Build({{0, -1, -1}, {1, -1, -1}, {2, -1, -1}});
  wizard.show();
  EXPECT_EQ(Take(), (Log{"0:init"}));
  EXPECT_EQ(wizard.TitleStrip()->Title(), "Title 0");
  EXPECT_FALSE(wizard.BackButton()->isEnabled());
  EXPECT_EQ(NextText(), "Next >");

  QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
  // The query comes first because it may refuse the move. The old page applies its values before
  // the next one is initialised, so the new page reads fresh data.
  EXPECT_EQ(Take(), (Log{"0:query 1 0", "0:apply 0", "0:leave 0 0", "0:destroy", "1:init"}));
  EXPECT_FALSE(pages[0]->HasWindow());
  EXPECT_TRUE(pages[1]->HasWindow());
  EXPECT_EQ(wizard.CurrentIndex(), 1);
  EXPECT_EQ(wizard.PreviousIndex(), 0);
  EXPECT_TRUE(wizard.BackButton()->isEnabled());

  QTest::mouseClick(wizard.BackButton(), Qt::LeftButton);
  // Back sends cancel where Next sends apply, so what was typed on the page is not stored.
  EXPECT_EQ(Take(), (Log{"1:query 2 1", "1:cancel 1", "1:leave 0 1", "1:destroy", "0:init"}));

  wizard.OnNext();
  wizard.OnNext();
  Take();
  // Slot 3 is empty, so page 2 is the last one.
  EXPECT_EQ(NextText(), "Finish");
  wizard.OnNext();  // on the last page: asked, but not applied
  EXPECT_EQ(Take(), (Log{"2:query 1 2", "2:leave 0 2", "2:destroy"}));
  EXPECT_EQ(wizard.result(), QDialog::Accepted);
  EXPECT_FALSE(wizard.isVisible());

  // The same wizard opens again on the page where it ended; Cancel answered Yes abandons it.
  wizard.show();
  EXPECT_EQ(Take(), (Log{"2:init"}));
  // Answers the questions in the order they are expected: No to the button click, then Yes to
  // Escape.
  ScopedPrompter prompter;
  prompter->ExpectMessage(ui::IDNO);
  prompter->ExpectMessage(ui::IDYES);
  QTest::mouseClick(wizard.CancelButton(), Qt::LeftButton);
  // A No leaves no trace on the page; it is not even asked whether it may be left.
  EXPECT_TRUE(Take().empty());
  EXPECT_TRUE(wizard.isVisible());
  QTest::keyClick(&wizard, Qt::Key_Escape);
  // Escape takes the same path as the Cancel button. The page gets leave with 1, without a query
  // or a cancel call.
  EXPECT_EQ(Take(), (Log{"2:leave 1 2", "2:destroy"}));
  EXPECT_EQ(wizard.result(), QDialog::Rejected);
  // Stops the test here if the count is wrong, since the lines below index into the list.
  ASSERT_EQ(prompter->asked().size(), 2u);
  EXPECT_EQ(prompter->asked()[0].text, "Are you sure you want to quit?");
  EXPECT_EQ(prompter->asked()[0].caption, "Exit Wizard");
  EXPECT_EQ(prompter->asked()[0].type, unsigned(ui::MB_YESNO));
}

TEST_F(WizardTest, ARefusingPageKeepsItsWindowAndValuesAndTheMoveIsForgotten) {
  Build({{0, -1, -1}, {1, -1, -1}, {2, -1, -1}});
  Open();
  pages[0]->edit->setText(QStringLiteral("typed"));
  // Remembered to show that the refusal keeps this very window and does not make a new one with
  // the same text.
  QWidget* window = pages[0]->Window();
  pages[0]->refuseLeave = 1;
  wizard.OnNext();
  EXPECT_EQ(Take(), (Log{"0:query 1 0"}));
  EXPECT_EQ(pages[0]->Window(), window);
  EXPECT_EQ(pages[0]->edit->text(), QStringLiteral("typed"));
  EXPECT_EQ(wizard.CurrentIndex(), 0);

  // A later go-to is a plain one: no query, no apply.
  pages[0]->refuseLeave = 0;
  // The last argument is the target slot, so this jumps from 0 straight to 2 and never makes page
  // 1.
  wizard.OnPageMessage(WM_WIZ_GOTO, 0, 2);
  EXPECT_EQ(Take(), (Log{"0:leave 0 0", "0:destroy", "2:init"}));
  EXPECT_EQ(data, "");  // nothing applied
  pages[2]->refuseLeave = 1;
  wizard.OnBack();  // slot 1 has a page
  EXPECT_EQ(Take(), (Log{"2:query 2 2"}));
  EXPECT_EQ(wizard.CurrentIndex(), 2);
}

TEST_F(WizardTest, ValuesTravelThroughTheDataObjectAcrossWindows) {
  Build({{0, -1, -1}, {1, -1, -1}});
  data = "start";
  Open();
  EXPECT_EQ(pages[0]->edit->text(), QStringLiteral("start"));
  pages[0]->edit->setText(QStringLiteral("answer"));
  // Page 0 stores "answer", then page 1 loads it from the same string.
  wizard.OnNext();
  EXPECT_EQ(data, "answer");
  wizard.OnBack();
  // Page 0's first window is gone by now, so the text can only have come back through the data
  // object.
  EXPECT_EQ(pages[0]->edit->text(), QStringLiteral("answer"));
}

// Where Next and Back lead, and what the buttons show on arrival.
TEST_F(WizardTest, SlotIndexesChooseTheTarget) {
  // One step, given as "next", "back" or "goto N", with the slot and button states expected after
  // it.
  struct Move {
    const char* what;
    int expectIndex;
    const char* expectNext;
    bool expectBack;
  };
  // 0 -> 1 (plain), 1 -> 8 (next index 8 over filled slots 2..7), 8 -> back to 2, 2 -> back to 1.
  Build({{0, -1, -1}, {1, 8, -1}, {2, -1, -1}, {3, -1, -1}, {4, -1, -1}, {5, -1, -1}, {6, -1, -1}, {7, -1, -1},
         {8, -1, 2}, {9, 999, -1}});
  Open();
  // The fifth step reaches slot 0, where Back is disabled, and the sixth shows that a further Back
  // stays there. Slot 8 still says "Next >" because slot 9 is filled; slot 9 itself has 999 and
  // says "Finish".
  const Move moves[] = {
      {"next", 1, "Next >", true}, {"next", 8, "Next >", true}, {"back", 2, "Next >", true},
      {"back", 1, "Next >", true}, {"back", 0, "Next >", false}, {"back", 0, "Next >", false},
      {"goto 8", 8, "Next >", true}, {"next", 9, "Finish", true},
  };
  for (const Move& m : moves) {
    // Made a std::string so that == compares the text and not the pointers; substr(5) then skips
    // "goto " to reach the number.
    const std::string what = m.what;
    if (what == "next") wizard.OnNext();
    else if (what == "back") wizard.OnBack();
    else wizard.OnPageMessage(WM_WIZ_GOTO, 0, std::stoi(what.substr(5)));
    EXPECT_EQ(wizard.CurrentIndex(), m.expectIndex) << what;
    EXPECT_EQ(NextText(), m.expectNext) << what << " to " << m.expectIndex;
    EXPECT_EQ(wizard.BackButton()->isEnabled(), m.expectBack) << what << " to " << m.expectIndex;
    EXPECT_EQ(wizard.TitleStrip()->Title(), "Title " + std::to_string(m.expectIndex));
  }
  EXPECT_EQ(wizard.OnPageMessage(WM_WIZ_GETINDEX, 0, 0), 9);
}

TEST_F(WizardTest, APageDecidesWhereNextLeads) {
  Build({{0, 999, -1}, {1, -1, -1}, {2, -1, -1}, {3, -1, -1}});
  Open();
  // The 999 wins even though slot 1 is filled.
  EXPECT_EQ(NextText(), "Finish");
  EXPECT_TRUE(wizard.Finishing());
  wizard.OnPageMessage(WM_WIZ_SETNEXT, 3, 0);
  EXPECT_EQ(NextText(), "Next >");
  // Takes the page's choice back, and the slot's own 999 counts again. If -1 meant the following
  // slot here, the button would read "Next >".
  wizard.OnPageMessage(WM_WIZ_SETNEXT, static_cast<uintptr_t>(-1), 0);
  EXPECT_EQ(NextText(), "Finish");
  wizard.OnPageMessage(WM_WIZ_SETNEXT, 3, 0);
  wizard.OnNext();
  EXPECT_EQ(wizard.CurrentIndex(), 3);
  // Slots 1 and 2 are passed over without a call to either page.
  EXPECT_EQ(Take(), (Log{"0:query 1 0", "0:apply 0", "0:leave 0 0", "0:destroy", "3:init"}));
  // Back from 3 goes to the preceding slot, not where the wizard came from.
  wizard.OnBack();
  EXPECT_EQ(wizard.CurrentIndex(), 2);
}

TEST_F(WizardTest, ANextPageChosenWhileThePageIsMadeSurvivesTheArrival) {
  Build({{0, -1, -1}, {1, 999, -1}, {2, -1, -1}, {3, -1, -1}});
  // The choice is made inside OnInitDialog, in the middle of the wizard's move to slot 1.
  pages[1]->setNextOnInit = 3;
  Open();
  wizard.OnNext();
  // If the arrival cleared the choice after init, the slot's 999 would show "Finish" here.
  EXPECT_EQ(NextText(), "Next >");
  wizard.OnNext();
  EXPECT_EQ(wizard.CurrentIndex(), 3);
}

TEST_F(WizardTest, NextFinishesWhenTheFollowingSlotIsEmpty) {
  // Slot 0 names slot 5, which has a page, yet the empty slot 1 decides and the wizard finishes.
  Build({{0, 5, -1}, {5, -1, -1}});
  Open();
  EXPECT_EQ(NextText(), "Finish");
  // A last page that checks what was typed keeps the wizard open, as any other page can.
  pages[0]->refuseLeave = 1;
  wizard.OnNext();
  EXPECT_EQ(Take(), (Log{"0:query 1 0"}));
  EXPECT_TRUE(wizard.isVisible());
  EXPECT_TRUE(pages[0]->HasWindow());
  pages[0]->refuseLeave = 0;
  wizard.OnNext();
  // Finishing asks the page and leaves it, but sends no apply.
  EXPECT_EQ(Take(), (Log{"0:query 1 0", "0:leave 0 0", "0:destroy"}));
  EXPECT_EQ(wizard.result(), QDialog::Accepted);
}

TEST_F(WizardTest, AnIndexNamingAnEmptySlotKeepsTheWizardOnAPage) {
  Build({{0, 7, -1}, {1, -1, 9}, {2, -1, -1}});
  Open();
  wizard.OnNext();  // slot 7 is empty: the following slot
  EXPECT_EQ(wizard.CurrentIndex(), 1);
  EXPECT_TRUE(pages[1]->HasWindow());
  wizard.OnBack();  // slot 9 is empty: the preceding slot
  EXPECT_EQ(wizard.CurrentIndex(), 0);
  EXPECT_TRUE(pages[0]->HasWindow());
  // Slot 32 is turned down with 0.
  EXPECT_EQ(wizard.SetPage(32, std::make_unique<RecordingWizardPage>(32, &log), 1, nullptr, nullptr), 0);
}

TEST_F(WizardTest, HelpIsHiddenWithoutAFileAndDisabledWhenTheFileIsMissing) {
  // The stream below closes at the end of its braces, so the help file is complete before the
  // wizard looks for it.
  TempDir folder;
  { std::ofstream(folder.path() + "/wizard_ftp.htm") << "help"; }
  Build({{0, -1, -1}, {1, -1, -1}, {2, -1, -1}});
  // Replaces the pages Build put in slots 1 and 2 with ones that name a help file. The pages array
  // is not updated, so this test does not use it.
  wizard.SetPage(1, std::make_unique<RecordingWizardPage>(1, &log), 101, nullptr, "wizard_ftp.htm");
  wizard.SetPage(2, std::make_unique<RecordingWizardPage>(2, &log), 102, nullptr, "missing.htm");
  wizard.SetHelpFolder(folder.path().c_str());
  Open();
  EXPECT_TRUE(wizard.HelpButton()->isHidden());
  wizard.OnNext();
  EXPECT_FALSE(wizard.HelpButton()->isHidden());
  EXPECT_TRUE(wizard.HelpButton()->isEnabled());
  std::string opened;
  // Records the path in place of opening it, so the test starts no outside program.
  ui::SetShellOpener([&](const std::string& p) {
    opened = p;
    return true;
  });
  QTest::mouseClick(wizard.HelpButton(), Qt::LeftButton);
  // The opener refers to the local string, so it must be removed before that string goes.
  ui::SetShellOpener(nullptr);
  EXPECT_EQ(opened, folder.path() + "/wizard_ftp.htm");
  wizard.OnNext();
  // A named file that does not exist leaves the button visible but disabled, unlike slot 0, which
  // names none.
  EXPECT_FALSE(wizard.HelpButton()->isHidden());
  EXPECT_FALSE(wizard.HelpButton()->isEnabled());
  wizard.OnPageMessage(WM_WIZ_SETHELP, 1, reinterpret_cast<intptr_t>(""));
  EXPECT_TRUE(wizard.HelpButton()->isHidden());
  EXPECT_EQ(wizard.OnPageMessage(WM_WIZ_ENABLEOK, 1, 0), -1);
}

TEST(WizardFunctions, PageFunctionsOutsideAWizard) {
  QWidget lone;
  // The answer is -1 because 0 would be a real slot.
  EXPECT_EQ(WizardGetIndex(&lone), -1);
  EXPECT_EQ(WizardNext(&lone), 0);
  EXPECT_EQ(GetWizardData(&lone), nullptr);
}

}  // namespace
