/*
 * Shows the settings pages in a tree beside one frame and puts back what was changed when the user
 * cancels. BuildSettingsTree adds the pages, the first show fills the tree, and selecting an item
 * leads through ShowNode, which creates a page's window the first time it is needed. OK and Apply
 * first ask the opened pages whether they agree, then tell them to store. Pages that change the
 * program's stores at once are covered by a snapshot: RunSettingsDialog takes it before the dialog
 * exists, renews it after each Apply and restores it unless the dialog ends as accepted.
 */
#include "dialogs/settings_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "app/main_frame.h"
#include "app/res_icons.h"
#include "app/zr_app.h"
#include "controls/number_field.h"
#include "controls/shell_open.h"
#include "controls/static_controls.h"
#include "dialogs/device_pages.h"
#include "dialogs/general_pages.h"
#include "dialogs/pub_pages.h"
#include "dialogs/server_lists.h"
#include "dialogs/webserver_pages.h"
#include "capture/driver_info_list.h"
#include "foundation/config_file.h"
#include "foundation/key_tree.h"
#include "foundation/path_utils.h"
#include "publish/pub_info.h"
#include "platform/files.h"

namespace {

// Holds the replacement for the modal run. It is empty until SetSettingsRunner fills it, and
// RunSettingsDialog takes an empty one to mean DoModal.
SettingsRunner& SettingsDialogRunner() {
  static SettingsRunner runner;
  return runner;
}

// Null becomes an empty string, and text longer than kMaxText is cut to that many bytes, not
// characters.
std::string Cut(const char* text) {
  std::string s = text ? text : "";
  if (s.size() > CDlgSettings::kMaxText) s.resize(CDlgSettings::kMaxText);
  return s;
}

// Visits a parent before its children and siblings in the order they were added. The callback goes
// down the recursion as the same object, so what it captures or counts carries on through the
// whole walk. There is no early stop: a caller that has its answer must ignore the remaining nodes
// itself.
template <class F>
void DepthFirst(const std::vector<std::unique_ptr<SETTINGSNODE>>& nodes, F&& f) {
  for (const auto& n : nodes) {
    f(n.get());
    DepthFirst(n->children, f);
  }
}

}  // namespace

// Passing an empty runner brings the modal run back.
void SetSettingsRunner(SettingsRunner runner) { SettingsDialogRunner() = std::move(runner); }

// Builds the fixed parts only. Pages are added afterwards, and the tree's items are made from them
// when the dialog is first shown.
CDlgSettings::CDlgSettings(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Settings"));
  auto* outer = new QVBoxLayout(this);
  auto* body = new QHBoxLayout;
  tree_ = new QTreeWidget(this);
  tree_->setObjectName(QStringLiteral("1202"));
  tree_->setHeaderHidden(true);
  tree_->setRootIsDecorated(true);
  tree_->setDragEnabled(false);
  tree_->setMinimumWidth(160);
  tree_->setMaximumWidth(220);
  body->addWidget(tree_);
  frame_ = new CPageFrame(this);
  frame_->setObjectName(QStringLiteral("1001"));
  frame_->setMinimumSize(kFrameWidth, kFrameHeight);
  auto* frameLayout = new QVBoxLayout(frame_);
  frameLayout->setContentsMargins(0, 0, 0, 0);
  StopPageKeysAt(frame_);
  body->addWidget(frame_, 1);
  outer->addLayout(body, 1);
  auto* buttons = new QHBoxLayout;
  auto button = [&](const char* text, int id) {
    auto* b = new QPushButton(QString::fromUtf8(text), this);
    b->setObjectName(QString::number(id));
    // Push buttons in a QDialog are auto-default, so a focused Help or Apply would take Enter for
    // itself; with this off, Enter goes to OK.
    b->setAutoDefault(false);
    return b;
  };
  help_ = button("Help", kIdHelp);
  ok_ = button("OK", kIdOk);
  ok_->setDefault(true);
  cancel_ = button("Cancel", kIdCancel);
  apply_ = button("Apply", kIdApply);
  buttons->addWidget(help_);
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  buttons->addWidget(apply_);
  outer->addLayout(buttons);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(apply_, &QPushButton::clicked, this, [this] { OnApply(); });
  connect(help_, &QPushButton::clicked, this, [this] { OnHelp(); });
  // Every later page change, by the user or by PagesAgree, passes through here. The item carries
  // the node's id rather than its pointer, and a cleared selection leaves the shown page alone.
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (!item) return;
    ShowNode(FindNode(item->data(0, Qt::UserRole).toInt()));
  });
}

// roots_ is a member and is destroyed before the QWidget base deletes the child windows, so
// without this walk the page windows would outlive their page objects.
CDlgSettings::~CDlgSettings() {
  // Page windows go before the page objects that own their handlers.
  DepthFirst(roots_, [](SETTINGSNODE* n) {
    if (n->page) n->page->DestroyWindow();
  });
}

// Takes ownership of the page and returns a node that the dialog owns. Nodes are held by
// unique_ptr, so the returned pointer stays valid as a parent while siblings are added. A null
// name adds nothing and destroys the page. Pages must be added before the first show, because the
// tree is filled only once.
SETTINGSNODE* CDlgSettings::AddPage(SETTINGSNODE* parent, int icon, std::unique_ptr<CDlgPage> page, int dialogId,
                                    const char* name, const char* helpFile) {
  if (!name) return nullptr;
  auto node = std::make_unique<SETTINGSNODE>();
  // Ids follow the order of the AddPage calls, so inserting a page shifts the id of each page
  // added after it.
  node->id = nextId_++;
  node->icon = icon;
  node->page = std::move(page);
  node->dialogId = dialogId;
  node->name = Cut(name);
  node->helpFile = Cut(helpFile);
  node->parent = parent;
  SETTINGSNODE* raw = node.get();
  (parent ? parent->children : roots_).push_back(std::move(node));
  return raw;
}

void CDlgSettings::SetHelpFolder(const char* path) { helpFolder_ = Cut(path); }

// Returns null for an id that no node has.
SETTINGSNODE* CDlgSettings::FindNode(int id) const {
  SETTINGSNODE* found = nullptr;
  DepthFirst(roots_, [&](SETTINGSNODE* n) {
    if (!found && n->id == id) found = n;
  });
  return found;
}

// Both exec() and show() arrive here, so the tree is filled and the first page created before the
// window appears, and only once.
void CDlgSettings::setVisible(bool visible) {
  if (visible && !initialised_) OnInitDialog();
  QDialog::setVisible(visible);
}

void CDlgSettings::OnInitDialog() {
  initialised_ = true;
  // Selecting the first item would otherwise call ShowNode through the signal as well as directly
  // below. The direct call is needed because the signal's handler does nothing when there is no
  // item.
  const QSignalBlocker block(tree_);
  std::function<void(QTreeWidgetItem*, const std::vector<std::unique_ptr<SETTINGSNODE>>&)> fill =
      [&](QTreeWidgetItem* parentItem, const std::vector<std::unique_ptr<SETTINGSNODE>>& nodes) {
        for (const auto& n : nodes) {
          auto* item = new QTreeWidgetItem({QString::fromUtf8(n->name.c_str())});
          item->setData(0, Qt::UserRole, n->id);
          if (n->icon) item->setIcon(0, ResQIcon(n->icon));
          // An item can be expanded only once it is in the tree widget. That holds for the parent,
          // because fill descends into the children after inserting their item.
          if (parentItem) {
            parentItem->addChild(item);
            parentItem->setExpanded(true);
          } else {
            tree_->addTopLevelItem(item);
          }
          n->item = item;
          fill(item, n->children);
        }
      };
  fill(nullptr, roots_);
  // Wide enough for its longest name at any font.
  tree_->setMinimumWidth(std::max(160, static_cast<QAbstractItemView*>(tree_)->sizeHintForColumn(0) +
                                           2 * tree_->frameWidth() +
                                           tree_->style()->pixelMetric(QStyle::PM_ScrollBarExtent)));
  // Raises the constructor's limit of 220 when the names need more. A column of 230 with a frame
  // of 1 and a scroll bar of 16 needs 230 + 2 + 16 = 248, so both limits become 248; a column of
  // 120 needs 138 and leaves them at 160 and 220.
  tree_->setMaximumWidth(std::max(220, tree_->minimumWidth()));
  // An id that matches no node selects nothing, and ShowNode then hides the frame and the Help
  // button.
  SETTINGSNODE* initial = FindNode(m_nInitialId);
  if (initial) tree_->setCurrentItem(initial->item);
  else tree_->setCurrentItem(nullptr);
  ShowNode(initial);
  // Done last, since a page that reports WM_PAGE_MODIFIED while it is being created would have
  // enabled the button.
  apply_->setEnabled(false);
}

// The page being left is hidden, not destroyed, so its entries survive a change of page and are
// still there for OK or Apply. A page that was never shown has no window, and PagesAgree and
// Broadcast pass over it.
void CDlgSettings::ShowNode(SETTINGSNODE* node) {
  if (!node) {
    frame_->hide();
    help_->hide();
    return;
  }
  if (current_ && current_->page && current_->page->HasWindow()) current_->page->Window()->hide();
  if (node->helpFile.empty()) {
    help_->hide();
  } else {
    // A page that names no help file has no Help button; one whose file is not on disk shows it
    // disabled.
    help_->setEnabled(IsFile(BuildPath(helpFolder_, node->helpFile)));
    help_->show();
  }
  if (node->page && !node->page->HasWindow() && node->page->Create(frame_))
    frame_->layout()->addWidget(node->page->Window());
  current_ = node;
  // Handed back by RunSettingsDialog, so the caller learns which page was shown last.
  m_nLastId = node->id;
  LayoutPage();
}

// Also covers a page whose window could not be created: the frame is hidden instead of showing the
// previous page's space. The least size is worked out afresh for each page, the larger value being
// taken per direction: a frame of 400 x 300 and a page needing 450 x 280 give 450 x 300.
void CDlgSettings::LayoutPage() {
  QWidget* w = current_ && current_->page ? current_->page->Window() : nullptr;
  if (!w) {
    frame_->hide();
    return;
  }
  frame_->show();
  // A page that needs more room than the frame's least size widens the dialog rather than
  // being squeezed below its controls' sizes.
  frame_->setMinimumSize(QSize(kFrameWidth, kFrameHeight).expandedTo(w->minimumSizeHint()));
  w->setAttribute(Qt::WA_ShowWithoutActivating);
  w->show();
  w->update();
}

// Reaches only pages that have been opened, and ignores their answers; a page's chance to refuse
// is PagesAgree.
void CDlgSettings::Broadcast(unsigned message) {
  DepthFirst(roots_, [&](SETTINGSNODE* n) {
    if (n->page && n->page->HasWindow()) n->page->SendMessage(message, 0, 0);
  });
}

// Asks the opened pages in tree order, where a nonzero answer means refusal. After the first
// refusal the rest are not asked, so the user gets one complaint at a time. Must come before
// WM_PAGE_APPLY is sent, or some pages would have stored their values when another refuses.
bool CDlgSettings::PagesAgree() {
  SETTINGSNODE* refused = nullptr;
  DepthFirst(roots_, [&](SETTINGSNODE* n) {
    if (refused || !n->page || !n->page->HasWindow()) return;
    // The page that holds the field to mend is shown before it says why.
    const bool badNumber = FindBadNumberField(n->page->Window()) != nullptr;
    if (badNumber && n->item) tree_->setCurrentItem(n->item);
    if (n->page->SendMessage(WM_PAGE_QUERYLEAVE, 1, 0) != 0) refused = n;
  });
  // Covers a refusal for a reason other than a bad number, where the page was not brought to the
  // front beforehand.
  if (refused && refused->item && tree_->currentItem() != refused->item) tree_->setCurrentItem(refused->item);
  return refused == nullptr;
}

// The pages store first and m_onApplied runs after them, because it renews the snapshot: the other
// way round, a later Cancel would undo what was just applied. The button is disabled last, so a
// page reporting a change while it stores does not leave it enabled.
void CDlgSettings::OnApply() {
  if (!PagesAgree()) return;
  Broadcast(WM_PAGE_APPLY);
  if (m_onApplied) m_onApplied();
  m_bStored = true;
  modified_ = false;
  apply_->setEnabled(false);
}

void CDlgSettings::OnHelp() {
  if (!current_ || current_->helpFile.empty()) return;
  ui::ShellOpen(platform::NativePath(BuildPath(helpFolder_, current_->helpFile)));
}

intptr_t CDlgSettings::OnPageMessage(unsigned message, uintptr_t, intptr_t) {
  if (message == WM_PAGE_MODIFIED) {
    modified_ = true;
    apply_->setEnabled(true);
  }
  if (message == WM_WIZ_GETINDEX) return -1;  // no wizard
  return 0;  // no data object: the pages work on the stores
}

// A refusal returns without closing the dialog. m_onApplied is not called, as an accepted dialog
// has no use for a new snapshot.
void CDlgSettings::accept() {
  if (!PagesAgree()) return;
  Broadcast(WM_PAGE_APPLY);
  m_bStored = true;
  QDialog::accept();
}

// Escape and closing the window arrive here too. m_bStored is left alone, so it stays true if
// Apply was used before.
void CDlgSettings::reject() {
  Broadcast(WM_PAGE_CANCEL);
  QDialog::reject();
}

int CDlgSettings::DoModal() { return exec() == QDialog::Accepted ? 1 : 2; }

// ---- the main window's tree and command ----

void BuildSettingsTree(CDlgSettings& dialog, CMainFrame& frame) {
  // The order of the calls below sets the page ids. RunSettingsDialog looks for Publishing under a
  // fixed id, so a page put ahead of it would break that lookup.
  CZrApp& app = frame.App();
  const std::string folder = app.ProgramFolder();
  CPubPageServices services;
  services.images = &frame.Images();
  services.ftpServers = &app.m_cfgFtp;
  services.emailServers = &app.m_cfgSmtp;
  services.sound = &app.m_soundThread;
  services.programFolder = folder;
  dialog.SetHelpFolder(BuildPath(folder, "Help").c_str());
  dialog.AddPage(nullptr, 352, std::make_unique<CDlgGeneral>(app), 351, "General", "settings_general.htm");
  dialog.AddPage(nullptr, 308, std::make_unique<CDlgPubList>(&app.m_pubList, services), 361, "Publishing",
                 "settings_publishing.htm");
  SETTINGSNODE* web =
      dialog.AddPage(nullptr, 368, std::make_unique<CDlgServerLog>(app), 305, "Web Server", "settings_webserver.htm");
  dialog.AddPage(web, 307, std::make_unique<CDlgWebServer>(app), 258, "Setup", "settings_webserversetup.htm");
  dialog.AddPage(web, 309, std::make_unique<CDlgFileMap>(app), 304, "File Mapping", "settings_filemapping.htm");
  dialog.AddPage(web, 207, std::make_unique<CDlgCgiList>(app), 203, "CGI", "settings_cgi.htm");
  dialog.AddPage(web, 248, std::make_unique<CDlgChat>(app), 247, "Chat", "settings_chat.htm");
  SETTINGSNODE* servers =
      dialog.AddPage(nullptr, 306, std::make_unique<CDlgServers>(app), 202, "Servers", "settings_server.htm");
  // Both lists are held in locals so that SetTasks can be called before ownership moves to the
  // dialog; after the std::move the locals are null.
  auto ftp = std::make_unique<CDlgFtpList>(&app.m_cfgFtp, folder);
  auto email = std::make_unique<CDlgEmailList>(&app.m_cfgSmtp, folder);
  ftp->SetTasks(&app.m_pubList);
  email->SetTasks(&app.m_pubList);
  dialog.AddPage(servers, 192, std::move(ftp), 261, "FTP", "settings_ftp.htm");
  dialog.AddPage(servers, 363, std::move(email), 265, "E-Mail", "settings_email.htm");
  dialog.AddPage(nullptr, 197, std::make_unique<CDlgMotion>(app), 196, "Motion", "settings_motion.htm");
  dialog.AddPage(nullptr, 442, std::make_unique<CDlgVideoSettings>(app), 298, "Video Settings", "settings_video.htm");
  dialog.AddPage(nullptr, 453, std::make_unique<CDlgJpeg>(app), 460, "JPEG Settings", "settings_jpeg.htm");
}

namespace {

// What the pages change at once (server lists, tasks, file mapping, CGI handlers, the motion
// settings of the drivers), taken when the dialog opens and after every Apply, and put back
// when it is cancelled: Cancel leaves memory as it leaves the files. Of the tasks only what
// the user sets comes back: their counters and due times go on from where firing meanwhile
// took them, so no picture published while the dialog was open is written over.
class CAtOnceStores {
 public:
  explicit CAtOnceStores(CMainFrame& frame) : frame_(frame), app_(frame.App()) { Take(); }
  ~CAtOnceStores() { DropTasks(); }

  // Runs at the start and again after each Apply, replacing the earlier snapshot entirely.
  void Take() {
    ftp_ = Text(app_.m_cfgFtp);
    smtp_ = Text(app_.m_cfgSmtp);
    web_ = app_.m_regWebServer.RenderRegText();
    cgi_ = app_.m_regCgi.RenderRegText();
    // The drivers' current settings have to be written out before m_regVideo is rendered, or the
    // text would miss changes held only in the driver records.
    frame_.Drivers().SaveAll();
    video_ = app_.m_regVideo.RenderRegText();
    DropTasks();
    CPubList& list = app_.m_pubList;
    CMutexGuard lock(list.Mutex(), list.LockTimeoutMs());
    if (!lock) return;
    for (PUBINFO* t = list.FirstItem(); t; t = CPubList::NextItem(t)) tasks_.emplace_back(t, Copy(*t));
  }

  // The reverse of Take. The video settings are parsed before the drivers load theirs, and the
  // driver records are collected under the list's lock but loaded after it is released.
  void Restore() {
    Put(app_.m_cfgFtp, ftp_);
    Put(app_.m_cfgSmtp, smtp_);
    app_.m_regWebServer.ParseRegText(web_.data(), web_.size(), false);
    app_.m_regCgi.ParseRegText(cgi_.data(), cgi_.size(), false);
    app_.m_regVideo.ParseRegText(video_.data(), video_.size(), false);
    {
      CDriverInfoList& drivers = frame_.Drivers();
      std::vector<DRIVERINFO*> records;
      {
        CMutexGuard lock(drivers.Mutex(), drivers.LockTimeoutMs());
        if (lock)
          for (DRIVERINFO* d = drivers.FirstItem(); d; d = CDriverInfoList::NextItem(d)) records.push_back(d);
      }
      for (DRIVERINFO* d : records) drivers.LoadSettings(d);
    }
    RestoreTasks();
  }

  // A task the list page is about to remove comes back on Cancel with the number it has
  // reached, so that it gives none of its published pictures' numbers again. The counter is
  // written under the list's lock, so it is read without waiting for the publishing thread.
  void Removing(PUBINFO* task) {
    CPubList& list = app_.m_pubList;
    CMutexGuard lock(list.Mutex(), list.LockTimeoutMs());
    if (!lock) return;
    // A task added since the snapshot has no copy, so nothing happens for it. For one copied at
    // index 41 that has reached 57 when removed, the copy is moved on to 57.
    for (auto& [t, copy] : tasks_)
      if (t == task) copy->currentIndex = task->currentIndex;
  }

 private:
  static std::string Text(CConfigFile& store) {
    CMutexGuard lock(store.Mutex());
    return store.SaveToString();
  }
  // Empty text means the store had nothing in it when the snapshot was taken, so it is emptied
  // rather than parsed.
  static void Put(CConfigFile& store, const std::string& text) {
    CMutexGuard lock(store.Mutex());
    if (text.empty()) store.Clear();
    else store.ParseText(text.data(), text.size());
  }
  static PUBINFO* Copy(const PUBINFO& task) {
    auto* copy = new PUBINFO(task);
    // The copy gets e-mail buffers of its own, so edits to the task's buffers do not reach the
    // snapshot. The caller owns the result; DropTasks deletes it.
    if (task.email) copy->email = std::make_unique<CPubTaskBuffers>(*task.email);
    copy->codecData = task.codecData;
    return copy;
  }
  void DropTasks() {
    // Only the copies belong to this class; the task pointers belong to the task list.
    for (auto& [task, copy] : tasks_) delete copy;
    tasks_.clear();
  }
  // Tasks added meanwhile go, removed ones come back, edited ones get their settings back,
  // and the list is in its old order again (the task file is written in that order). A task
  // the user left alone is not touched, so the publishing thread need not let go of it.
  void RestoreTasks() {
    CPubList& list = app_.m_pubList;
    std::vector<PUBINFO*> now;
    {
      CMutexGuard lock(list.Mutex(), list.LockTimeoutMs());
      if (!lock) return;
      for (PUBINFO* t = list.FirstItem(); t; t = CPubList::NextItem(t)) now.push_back(t);
    }
    // Tasks are matched by address alone. A pointer in the snapshot is not followed until it has
    // been found in the current list, since its task may have been removed.
    auto known = [&](PUBINFO* t) {
      return std::any_of(tasks_.begin(), tasks_.end(), [t](const auto& p) { return p.first == t; });
    };
    for (PUBINFO* t : now)
      if (!known(t)) list.Remove(t, true);
    std::vector<PUBINFO*> order;
    for (auto& [task, copy] : tasks_) {
      if (std::find(now.begin(), now.end(), task) == now.end()) {
        // The returned task is a new record at a new address, so the order is built with that
        // pointer and not with the one in the snapshot.
        if (PUBINFO* back = list.AddTask(*copy)) order.push_back(back);
        continue;
      }
      order.push_back(task);
      // A copy without e-mail buffers counts as equal here, and the task's own buffers are then
      // left as they are.
      const bool sameEmail = !copy->email || (task->email && task->email->to == copy->email->to &&
                                              task->email->from == copy->email->from &&
                                              task->email->subject == copy->email->subject &&
                                              task->email->body == copy->email->body);
      if (task->SameSettings(*copy) && sameEmail && task->codecData == copy->codecData) continue;
      // Marked busy before the lock is taken and freed after it is released, so the whole change
      // lies between the two calls.
      list.SetBusy(task, true);
      {
        // The task file's save reads the values under the list's lock.
        CMutexGuard lock(list.Mutex(), list.LockTimeoutMs());
        task->CopySettings(*copy);
        if (copy->email) {
          if (!task->email) task->email = std::make_unique<CPubTaskBuffers>();
          *task->email = *copy->email;
        }
        task->codecData = copy->codecData;
      }
      list.SetBusy(task, false);
    }
    // Each task moves up behind the one before it; only the returned ones move.
    for (size_t i = 0; i < order.size(); ++i) {
      // If the snapshot was A, B, C and B came back at the end, the list is A, C, B. A has nothing
      // before it and stays; B finds C before it instead of A and moves up once; C then already
      // follows B. A move that fails ends the work for that task only.
      const LISTNODE* before = i ? order[i - 1] : nullptr;
      while (order[i]->prev && order[i]->prev != before)
        if (!list.MoveUp(order[i])) break;
    }
  }

  CMainFrame& frame_;
  CZrApp& app_;
  std::string ftp_, smtp_, web_, cgi_, video_;
  std::vector<std::pair<PUBINFO*, PUBINFO*>> tasks_;  // a task and its values when taken
};

}  // namespace

SettingsRun RunSettingsDialog(CMainFrame& frame, int page) {
  // Declared before the dialog so that it is destroyed after it: the callbacks set below hold a
  // reference to it. It also has to take its snapshot before any page can change a store.
  CAtOnceStores stores(frame);
  CDlgSettings dialog(&frame);
  BuildSettingsTree(dialog, frame);
  dialog.m_nInitialId = page;
  dialog.m_onApplied = [&stores] { stores.Take(); };
  // Id 1 is expected to be the Publishing page. The cast checks this, so if another page has that
  // id the callback is simply not set.
  if (SETTINGSNODE* node = dialog.FindNode(1))
    if (auto* tasks = dynamic_cast<CDlgPubList*>(node->page.get()))
      tasks->m_onRemoving = [&stores](PUBINFO* task) { stores.Removing(task); };
  if (SettingsDialogRunner()) SettingsDialogRunner()(dialog);
  else dialog.DoModal();
  // result() is read instead of DoModal's return value so that a replacement runner is covered
  // too. It starts as rejected, so a runner that never accepts the dialog gets the snapshot
  // restored, which after an Apply is the applied state.
  if (dialog.result() != QDialog::Accepted) stores.Restore();
  return SettingsRun{dialog.m_nLastId, dialog.m_bStored};
}
