// The settings dialog on recording pages: the tree in its order, the first node shown,
// Apply enabled by a change and cleared by Apply, OK and Cancel reaching only the pages
// that were shown, depth first, and the Help button by the node's help file.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "controls/static_controls.h"
#include "dialogs/settings_dialog.h"
#include "support/temp_dir.h"

namespace {

using Log = std::vector<std::string>;

// Runs CDlgSettings with pages that only write down what reaches them: each adds "apply" or
// "cancel" and its name to the Log of the Fixture, so one comparison checks both which pages were
// told and in which order. The ids follow the order of adding, while the tree order is a, a1, a2,
// b. A test sets m_nInitialId before show, then selects nodes and applies, accepts or rejects.
class RecordingPage : public CDlgPage {
 public:
  RecordingPage(std::string name, Log* log) : CDlgPage(100), name_(std::move(name)), log_(log) {}
  // The notice is sent for the page's window, so the page has to have been shown before.
  void Modify() { NotifyPageModified(Window()); }

 protected:
  QWidget* CreatePageWindow(QWidget* parent) override { return new QWidget(parent); }
  void OnApply(intptr_t) override { log_->push_back("apply " + name_); }
  void OnCancel(intptr_t) override { log_->push_back("cancel " + name_); }

 private:
  std::string name_;
  Log* log_;
};

struct Fixture {
  explicit Fixture(const std::string& helpFolder) {
    auto page = [&](const char* name) {
      auto p = std::make_unique<RecordingPage>(name, &log);
      // The dialog owns the pages. The pointers are kept in order of adding, so an index here
      // equals the id of the node.
      pages.push_back(p.get());
      return p;
    };
    SETTINGSNODE* a = dialog.AddPage(nullptr, 0, page("a"), 100, "A", "a.htm");   // 0
    dialog.AddPage(a, 0, page("a1"), 100, "A1", "missing.htm");                     // 1
    dialog.AddPage(nullptr, 0, page("b"), 100, "B", nullptr);                       // 2
    dialog.AddPage(a, 0, page("a2"), 100, "A2", nullptr);                           // 3
    // Without page and name no node is made, and the tree keeps its four.
    EXPECT_EQ(dialog.AddPage(nullptr, 0, nullptr, 100, nullptr, nullptr), nullptr);
    dialog.SetHelpFolder(helpFolder.c_str());
  }
  // Declared before the dialog and so destroyed after it: the pages the dialog owns point to this
  // log.
  Log log;
  std::vector<RecordingPage*> pages;
  CDlgSettings dialog{nullptr};
};

TEST(SettingsDialog, ShowsTheInitialNodeAndAppliesToShownPagesDepthFirst) {
  TempDir help;
  help.Write("a.htm", "<html></html>");
  Fixture f(help.path());
  // Node 3 is "a2", a child, so its parent has to be expanded to show it.
  f.dialog.m_nInitialId = 3;
  f.dialog.show();
  ASSERT_EQ(f.dialog.Tree()->topLevelItemCount(), 2);
  EXPECT_EQ(f.dialog.Tree()->topLevelItem(0)->child(1)->text(0), QStringLiteral("A2")) << "appended after A1";
  EXPECT_EQ(f.dialog.CurrentNode()->id, 3);
  EXPECT_TRUE(f.dialog.Tree()->topLevelItem(0)->isExpanded());
  EXPECT_FALSE(f.dialog.ApplyButton()->isEnabled());
  EXPECT_TRUE(f.dialog.HelpButton()->isHidden()) << "no help file";

  f.dialog.Tree()->setCurrentItem(f.dialog.FindNode(1)->item);
  EXPECT_FALSE(f.dialog.HelpButton()->isHidden());
  EXPECT_FALSE(f.dialog.HelpButton()->isEnabled()) << "its file is missing";
  EXPECT_TRUE(f.pages[3]->HasWindow() && f.pages[3]->Window()->isHidden()) << "a page left stays, hidden";
  f.dialog.Tree()->setCurrentItem(f.dialog.FindNode(0)->item);
  EXPECT_TRUE(f.dialog.HelpButton()->isEnabled());

  f.pages[0]->Modify();
  EXPECT_TRUE(f.dialog.ApplyButton()->isEnabled());
  f.dialog.OnApply();
  EXPECT_FALSE(f.dialog.ApplyButton()->isEnabled());
  EXPECT_EQ(f.log, (Log{"apply a", "apply a1", "apply a2"})) << "depth first; B was never shown";
  f.log.clear();
  f.dialog.reject();
  // Apply does not exempt a page from a later Cancel.
  EXPECT_EQ(f.log, (Log{"cancel a", "cancel a1", "cancel a2"}));
  EXPECT_EQ(f.dialog.m_nLastId, 0);
}

TEST(SettingsDialog, AnUnknownInitialNodeShowsNoPageAndOkStillApplies) {
  Fixture f("");
  f.dialog.m_nInitialId = 42;
  f.dialog.show();
  EXPECT_EQ(f.dialog.CurrentNode(), nullptr);
  EXPECT_TRUE(f.dialog.PageFrame()->isHidden());
  EXPECT_EQ(f.dialog.Tree()->currentItem(), nullptr);
  // Selecting "b" makes it the one page shown, so it alone is applied.
  f.dialog.Tree()->setCurrentItem(f.dialog.FindNode(2)->item);
  EXPECT_FALSE(f.dialog.PageFrame()->isHidden());
  f.dialog.accept();
  EXPECT_EQ(f.log, (Log{"apply b"}));
  EXPECT_EQ(f.dialog.result(), QDialog::Accepted);
}

}  // namespace
