// The main window's settings tree as the program builds it, against its table: thirteen
// nodes in order with their parents, icons, pages and help files; and Cancel putting back
// what the pages changed at once (server lists, tasks, mappings, motion), in memory as
// on disk, while what OK stored stays.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "capture/driver_info_list.h"
#include "dialogs/device_pages.h"
#include "dialogs/page_fields.h"
#include "dialogs/pub_pages.h"
#include "dialogs/server_lists.h"
#include "dialogs/settings_dialog.h"
#include "dialogs/webserver_pages.h"
#include "foundation/key_tree.h"
#include "foundation/path_utils.h"
#include "page_fixture.h"
#include "platform/ticks.h"
#include "publish/pub_info.h"
#include "support/temp_dir.h"
#include "support_ui/layout_check.h"

namespace {

using SettingsTree = RunningApp;

// Clicks through the settings tree that BuildSettingsTree makes, on an application started by the
// fixture. The Cancel tests share one course: SettingsCommand installs the command,
// SetSettingsRunner sets the code that stands in for the modal run, and ShowSettings calls it with
// the finished dialog. The runner changes something, checks that it took effect at once and
// presses Cancel or OK. After that the test compares memory, and what SaveSettings writes, with
// the state before.
void ClickNode(CDlgSettings& dialog, int id) {
  QTreeWidget* tree = dialog.Tree();
  QTreeWidgetItem* item = dialog.FindNode(id)->item;
  // An item scrolled out of view has no usable rectangle, and the click would miss it.
  tree->scrollToItem(item);
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}

// A key tree's text says when it was written: the one line that may differ.
std::string Unstamped(std::string text) {
  const size_t at = text.find("; Created - ");
  // Erases up to the line end but not the line end itself, so the number of lines stays. Without a
  // line end the count is larger than the rest, and erase stops at the end of the text.
  if (at != std::string::npos) text.erase(at, text.find('\n', at) - at);
  return text;
}

// Looks a button up by its object name on the page of a node. The node has to be clicked first,
// since a page gets its window only when shown. The result is null if there is no such button.
QPushButton* Button(CDlgSettings& dialog, int node, const char* id) {
  return dialog.FindNode(node)->page->Window()->findChild<QPushButton*>(QString::fromUtf8(id));
}

// The main window's settings command opens the dialog, without the first start's setup
// wizard, for the life of this object; at its end the command and the test's dialog runner
// are taken away.
struct SettingsCommand {
  SettingsCommand() {
    MainHooks().settingsDialog = [](CMainFrame& f, int page) { return RunSettingsDialog(f, page); };
  }
  ~SettingsCommand() {
    // The runner refers to locals of the test, so it must not outlive them.
    SetSettingsRunner(nullptr);
    MainHooks().settingsDialog = nullptr;
  }
  // A copy would take the command and the runner away at its own end, while the first object still
  // needs them.
  SettingsCommand(const SettingsCommand&) = delete;
  SettingsCommand& operator=(const SettingsCommand&) = delete;
};

TEST_F(SettingsTree, TheProgramsTreeHasItsThirteenNodesWithTheirIconsPagesAndHelpFiles) {
  CZrApp& a = Start("1:WebServerPort=#8090:\n");
  const struct {
    int id;
    const char* name;
    int parent;  // -1: a root
    int icon;
    int dialogId;
    const char* help;
  } table[] = {
      {0, "General", -1, 352, 351, "settings_general.htm"},
      {1, "Publishing", -1, 308, 361, "settings_publishing.htm"},
      {2, "Web Server", -1, 368, 305, "settings_webserver.htm"},
      {3, "Setup", 2, 307, 258, "settings_webserversetup.htm"},
      {4, "File Mapping", 2, 309, 304, "settings_filemapping.htm"},
      {5, "CGI", 2, 207, 203, "settings_cgi.htm"},
      {6, "Chat", 2, 248, 247, "settings_chat.htm"},
      {7, "Servers", -1, 306, 202, "settings_server.htm"},
      {8, "FTP", 7, 192, 261, "settings_ftp.htm"},
      {9, "E-Mail", 7, 363, 265, "settings_email.htm"},
      {10, "Motion", -1, 197, 196, "settings_motion.htm"},
      {11, "Video Settings", -1, 442, 298, "settings_video.htm"},
      {12, "JPEG Settings", -1, 453, 460, "settings_jpeg.htm"},
  };
  // Every help file but the last is there.
  ASSERT_TRUE(CreateDirectoryTree(folder.File("Help")));
  // Node 12 is left without its file, so its Help button must show but stay disabled.
  for (const auto& row : table)
    if (row.id != 12) std::ofstream(folder.File(std::string("Help/") + row.help)) << "<html></html>";

  CDlgSettings dialog(nullptr);
  BuildSettingsTree(dialog, *a.MainFrame());
  dialog.m_nInitialId = 0;
  dialog.show();
  std::vector<int> order;
  // The iterator walks depth first, and each item carries the id of its node as user data.
  for (QTreeWidgetItemIterator it(dialog.Tree()); *it; ++it) order.push_back((*it)->data(0, Qt::UserRole).toInt());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})) << "depth first, in the table's order";
  // The ids run from 0 to 12, so 13 has to be unknown.
  EXPECT_EQ(dialog.FindNode(13), nullptr);
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    SETTINGSNODE* node = dialog.FindNode(row.id);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->name, row.name);
    EXPECT_EQ(node->parent ? node->parent->id : -1, row.parent);
    EXPECT_EQ(node->icon, row.icon);
    EXPECT_FALSE(node->item->icon(0).isNull());
    EXPECT_EQ(node->dialogId, row.dialogId);
    ASSERT_TRUE(node->page);
    EXPECT_EQ(node->page->DialogId(), row.dialogId);
    EXPECT_EQ(node->helpFile, row.help);
    EXPECT_EQ(node->item->text(0), QString::fromUtf8(row.name));
    if (node->parent) { EXPECT_TRUE(node->parent->item->isExpanded()); }
    ClickNode(dialog, row.id);
    EXPECT_EQ(dialog.CurrentNode(), node);
    EXPECT_TRUE(node->page->HasWindow() && node->page->Window()->isVisible());
    EXPECT_FALSE(dialog.HelpButton()->isHidden());
    EXPECT_EQ(dialog.HelpButton()->isEnabled(), row.id != 12) << "enabled only when its file is there";
    EXPECT_FALSE(dialog.ApplyButton()->isEnabled()) << "being shown is no change";
  }
  // The longest of the Setup page's port messages fits the page.
  ClickNode(dialog, 3);
  auto* setup = static_cast<CDlgWebServer*>(dialog.FindNode(3)->page.get());
  // Eleven digits are more than a 32-bit number holds (4294967296 has ten), so the check accepts
  // either message: no number at all, or out of range.
  TypeInto(setup->m_comboPort, "99999999999");
  EXPECT_TRUE(setup->m_labelPort->text().contains("not a port number") ||
              setup->m_labelPort->text().contains("1 to 65535"));
  TypeInto(setup->m_comboPort, "a port");
  EXPECT_TRUE(setup->m_labelPort->text().contains("not a port number"));
  ExpectCleanLayout(&dialog, "the Setup page saying the port is no number");
  dialog.reject();
}

// A task removed and the dialog cancelled: the list is as it was, in its order, in memory
// and in the task file the next save writes.
TEST_F(SettingsTree, CancelPutsARemovedTaskBackInItsPlace) {
  const SettingsCommand command;
  CZrApp& a = Start();
  CMainFrame& frame = *a.MainFrame();
  const std::vector<std::string> names = {"North", "East", "South"};
  for (const std::string& name : names) {
    ASSERT_TRUE(frame.Images().AddImage(name.c_str()));
    PUBINFO task;
    InitPubInfo(task);
    task.image = name;
    task.type = kPubDisk;
    task.path = folder.path();
    a.m_pubList.AddTask(task);
    // The list keeps its own copy, so the record can be freed right after adding.
    FreePubInfo(task);
  }
  auto order = [&] {
    std::vector<std::string> out;
    for (PUBINFO* t = a.m_pubList.FirstItem(); t; t = CPubList::NextItem(t)) out.push_back(t->image);
    return out;
  };
  // Removes the first, the middle and the last task in turn, since putting one back at the end
  // would be right only for the last.
  for (int removed = 0; removed < 3; ++removed) {
    SCOPED_TRACE(removed);
    SetSettingsRunner([&](CDlgSettings& dialog) {
      dialog.show();
      ClickNode(dialog, 1);
      auto* list = static_cast<CDlgPubList*>(dialog.FindNode(1)->page.get());
      QTest::mouseClick(list->m_list->viewport(), Qt::LeftButton, {},
                        list->m_list->visualItemRect(list->m_list->topLevelItem(removed)).center());
      QTest::mouseClick(Button(dialog, 1, "1206"), Qt::LeftButton);
      // Shows that there is something for Cancel to undo.
      EXPECT_EQ(a.m_pubList.Count(), 2u) << "removed at once";
      QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
      return 2;
    });
    frame.ShowSettings(1);
    EXPECT_EQ(order(), names);
    ASSERT_TRUE(a.SaveSettings());
    // Reads the saved file into a fresh list, so the order on disk is checked apart from the one
    // in memory.
    CPubList reread;
    ASSERT_TRUE(reread.Load(folder.File("Publishing.cfg")));
    std::vector<std::string> stored;
    for (PUBINFO* t = reread.FirstItem(); t; t = CPubList::NextItem(t)) stored.push_back(t->image);
    EXPECT_EQ(stored, names);
  }
}

// The files of a folder, each as the time of its last write and its bytes: a picture
// written again alike still shows. A picture still being written (its temporary file) is not
// there yet.
std::map<std::string, std::string> FilesIn(const std::string& folder) {
  std::map<std::string, std::string> files;
  std::error_code ignored;
  // With the error code passed, a folder that cannot be opened gives an empty map instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    const std::string name = entry.path().filename();
    if (name[0] == '.' || name.find(".tmp") != std::string::npos) continue;
    files[name] = std::to_string(entry.last_write_time(ignored).time_since_epoch().count()) + ":" +
                  TempDir::Read(entry.path());
  }
  return files;
}

// Settings open while two numbered folder tasks publish every second, one of them removed
// in the dialog, then Cancel: the removed task comes back, each task goes on from the number
// it had reached, and no picture published meanwhile is written again.
TEST_F(SettingsTree, CancelKeepsTheNumberingOfTasksThatFiredWhileTheDialogWasOpen) {
  const SettingsCommand command;
  CZrApp& a = Start();
  CMainFrame& frame = *a.MainFrame();
  ASSERT_TRUE(frame.Images().AddImage("Cam"));
  TempDir out;
  for (const char* name : {"stays#.jpg", "removed#.jpg"}) {
    PUBINFO task;
    InitPubInfo(task);
    task.image = "Cam";
    task.type = kPubDisk;
    task.path = out.path();
    task.filename = name;
    task.interval = 1;
    task.f1 = kPubNumber;
    task.startIndex = 1;
    // Far beyond what one picture a second reaches in this test, so the numbering does not run
    // into its end.
    task.stopIndex = 100000;
    task.currentIndex = 1;
    a.m_pubList.AddTask(task);
    FreePubInfo(task);
  }
  auto published = [&](const char* prefix) {
    size_t n = 0;
    // Adds 1 for each file whose name begins with the prefix; rfind at position 0 matches nowhere
    // else.
    for (const auto& [name, bytes] : FilesIn(out.path())) n += name.rfind(prefix, 0) == 0;
    return n;
  };
  // Both tasks have published before the dialog opens, so the numbers it finds are already past
  // their start.
  PumpUi([&] { return published("stays") >= 1 && published("removed") >= 1; });
  uint64_t cancelled = 0;
  SetSettingsRunner([&](CDlgSettings& dialog) {
    dialog.show();
    const size_t opened = published("stays");
    // Waits until the numbers have moved on under the open dialog. Putting back the values from
    // its opening would now be a visible step back.
    PumpUi([&] { return published("stays") >= opened + 2 && published("removed") >= 2; });
    ClickNode(dialog, 1);
    auto* list = static_cast<CDlgPubList*>(dialog.FindNode(1)->page.get());
    // Row 1 is the task added second, "removed#.jpg".
    QTest::mouseClick(list->m_list->viewport(), Qt::LeftButton, {},
                      list->m_list->visualItemRect(list->m_list->topLevelItem(1)).center());
    QTest::mouseClick(Button(dialog, 1, "1206"), Qt::LeftButton);
    EXPECT_EQ(a.m_pubList.Count(), 1u) << "removed at once";
    // The remaining task must go on publishing after the other one was removed.
    PumpUi([&] { return published("stays") >= opened + 4; });
    cancelled = platform::TickCount();
    QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    return 2;
  });
  frame.ShowSettings(1);
  // Shown, not asserted: the time is the machine's.
  std::fprintf(stderr, "Cancel took %llu ms\n", static_cast<unsigned long long>(platform::TickCount() - cancelled));
  ASSERT_EQ(a.m_pubList.Count(), 2u) << "the removed task is back";
  const std::map<std::string, std::string> before = FilesIn(out.path());
  const size_t stays = published("stays"), removed = published("removed");
  // Two more pictures from each task bring any step back to light. Say 3 were there at the opening
  // and 7 at Cancel: a task set back to its old number would write the fourth again, and the time
  // of that file would differ from the one in before.
  PumpUi([&] { return published("stays") >= stays + 2 && published("removed") >= removed + 2; });
  const std::map<std::string, std::string> after = FilesIn(out.path());
  for (const auto& [name, bytes] : before) {
    auto it = after.find(name);
    ASSERT_NE(it, after.end()) << name;
    // Compared inside EXPECT_TRUE so that a failure prints the name and not the bytes of two
    // pictures.
    EXPECT_TRUE(it->second == bytes) << name << " was written again after Cancel";
  }
  // And the task file the next save writes goes on from there.
  ASSERT_TRUE(a.SaveSettings());
  CPubList reread;
  ASSERT_TRUE(reread.Load(folder.File("Publishing.cfg")));
  for (PUBINFO* t = reread.FirstItem(); t; t = CPubList::NextItem(t)) {
    // The part before the # is the prefix that published counts by: "stays" or "removed".
    const std::string name = t->filename.substr(0, t->filename.find('#'));
    // With n pictures numbered from 1, the next number is at least n + 1. Anything lower would
    // overwrite a picture after the next start.
    EXPECT_GT(t->currentIndex, published(name.c_str())) << name;
  }
}

TEST_F(SettingsTree, CancelPutsBackWhatThePagesChangedAtOnceAndKeepsWhatOkStored) {
  const SettingsCommand command;
  CZrApp& a = Start();
  int runs = 0;
  CMainFrame& frame = *a.MainFrame();
  a.m_cfgFtp.SetGroupString("Home", "Address", "ftp.example.com");
  a.m_cfgFtp.SetGroupString("Work", "Address", "ftp.example.org");
  ASSERT_TRUE(frame.Images().AddImage("Cam"));
  PUBINFO task;
  InitPubInfo(task);
  task.image = "Cam";
  task.type = kPubFtp;
  task.str = "Home";
  a.m_pubList.AddTask(task);
  FreePubInfo(task);
  DRIVERINFO* driver = frame.Drivers().GetDriver(0);
  ASSERT_TRUE(driver);
  // Saving first gives the files a known state to be compared with after Cancel.
  ASSERT_TRUE(a.SaveSettings());
  // Gathers as text the four things the pages change at once. The tasks go through a scratch file
  // of their own, so taking this snapshot does not touch Publishing.cfg.
  auto memory = [&] {
    const std::string tasks = folder.File("tasks.txt");
    a.m_pubList.Save(tasks);
    return std::map<std::string, std::string>{{"ftp", a.m_cfgFtp.SaveToString()},
                                              {"web", Unstamped(a.m_regWebServer.RenderRegText())},
                                              {"tasks", TempDir::Read(tasks)},
                                              {"motion", std::to_string(driver->motion.enabled.load())}};
  };
  auto files = [&] {
    std::map<std::string, std::string> out;
    for (const char* name : {"Default.mfp", "Webserver.cfg", "Ftp.cfg", "Publishing.cfg", "Video.cfg"}) {
      out[name] = Unstamped(TempDir::Read(folder.File(name)));
    }
    return out;
  };
  const auto memoryBefore = memory();
  const auto filesBefore = files();

  ScopedPrompter prompter;
  // One answer is enough: the FTP list asks before removing, while removing the task below asks
  // nothing.
  prompter->ExpectMessage(ui::IDYES);  // "Delete FTP Server Work?"
  SetSettingsRunner([&](CDlgSettings& dialog) {
    ++runs;
    dialog.show();
    ClickNode(dialog, 8);
    auto* ftp = static_cast<CDlgServerList*>(dialog.FindNode(8)->page.get());
    QTest::mouseClick(ftp->m_list->viewport(), Qt::LeftButton, {},
                      ftp->m_list->visualItemRect(ftp->m_list->topLevelItem(1)).center());
    QTest::mouseClick(Button(dialog, 8, "1206"), Qt::LeftButton);
    EXPECT_EQ(a.m_cfgFtp.FindGroup("Work"), nullptr) << "removed at once";
    ClickNode(dialog, 1);
    auto* list = static_cast<CDlgPubList*>(dialog.FindNode(1)->page.get());
    QTest::mouseClick(list->m_list->viewport(), Qt::LeftButton, {},
                      list->m_list->visualItemRect(list->m_list->topLevelItem(0)).center());
    QTest::mouseClick(Button(dialog, 1, "1206"), Qt::LeftButton);
    EXPECT_EQ(a.m_pubList.Count(), 0u) << "removed at once";
    ClickNode(dialog, 4);
    // The button opens a dialog of its own. The runner accepts it unshown with its defaults, and
    // is taken away right after so that no later dialog is accepted by it.
    SetPageDialogRunner([](QDialog&) { return static_cast<int>(QDialog::Accepted); });
    QTest::mouseClick(Button(dialog, 4, "1080"), Qt::LeftButton);
    SetPageDialogRunner(nullptr);
    ClickNode(dialog, 10);
    auto* motion = static_cast<CDlgMotion*>(dialog.FindNode(10)->page.get());
    QTest::mouseClick(motion->m_checkEnable, Qt::LeftButton);
    // Without this the comparison after Cancel would also pass if none of the clicks had changed
    // anything.
    EXPECT_NE(memory(), memoryBefore);
    QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    return 2;
  });
  frame.ShowSettings(8);
  EXPECT_EQ(memory(), memoryBefore) << "Cancel leaves memory as it was";
  ASSERT_TRUE(a.SaveSettings());
  // Memory alone would not show a value that was put back but is written differently.
  EXPECT_EQ(files(), filesBefore) << "and so the next save writes what was there";
  ASSERT_EQ(a.m_pubList.Count(), 1u);
  // Cancel brought the task back with its server name, not just the count.
  EXPECT_EQ(a.m_pubList.FirstItem()->str, "Home");

  // A removal that OK stored stays.
  prompter->ExpectMessage(ui::IDYES);
  SetSettingsRunner([&](CDlgSettings& dialog) {
    ++runs;
    dialog.show();
    ClickNode(dialog, 8);
    auto* ftp = static_cast<CDlgServerList*>(dialog.FindNode(8)->page.get());
    // The dialog is built anew and lists "Work" again, so the earlier Cancel reached the page as
    // well as the store.
    EXPECT_EQ(ftp->m_list->topLevelItemCount(), 2);
    QTest::mouseClick(ftp->m_list->viewport(), Qt::LeftButton, {},
                      ftp->m_list->visualItemRect(ftp->m_list->topLevelItem(1)).center());
    // Checks the selection and the button before the click, so a failure tells a missed click from
    // a removal that did not work.
    EXPECT_TRUE(ftp->m_list->currentItem() && ftp->m_list->currentItem()->isSelected());
    QPushButton* remove = Button(dialog, 8, "1206");
    EXPECT_TRUE(remove && remove->isVisible() && remove->isEnabled()) << remove;
    QTest::mouseClick(remove, Qt::LeftButton);
    // The same prompter serves both dialogs, so its count includes the question from the first.
    EXPECT_EQ(prompter->asked().size(), 2u);
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    return 2;
  });
  // The result is 1 after OK although the runner returned 2, the same value it returns after
  // Cancel: the outcome does not hang on what the runner returns.
  EXPECT_EQ(frame.ShowSettings(8), 1);
  SetSettingsRunner(nullptr);
  EXPECT_EQ(a.m_cfgFtp.FindGroup("Work"), nullptr);
  EXPECT_NE(a.m_cfgFtp.FindGroup("Home"), nullptr);
  EXPECT_TRUE(prompter->Finished());
  // The checks inside the runners count only if both ran; a dialog that never opened would
  // otherwise go unnoticed.
  EXPECT_EQ(runs, 2);
}

}  // namespace
