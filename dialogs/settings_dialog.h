#pragma once
// CDlgSettings: the modal "Settings" dialog (template 303), a tree of page nodes beside
// the page of the selected node, with OK, Cancel, Help and Apply. Pages work on the
// application's stores directly; the dialog broadcasts WM_PAGE_APPLY on OK and Apply
// and WM_PAGE_CANCEL on Cancel, depth first, to the pages whose window exists. A page
// visited stays alive, hidden, until the dialog ends. Interface thread only.
#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/page_protocol.h"

struct SettingsRun;

class CMainFrame;
class CPageFrame;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

struct SETTINGSNODE {
  int id = 0;
  int icon = 0;  // resource id, 0 without icon
  std::unique_ptr<CDlgPage> page;
  int dialogId = 0;
  std::string name;
  std::string helpFile;
  SETTINGSNODE* parent = nullptr;
  std::vector<std::unique_ptr<SETTINGSNODE>> children;
  QTreeWidgetItem* item = nullptr;
};

class CDlgSettings : public QDialog, public IPageContainer {
 public:
  static constexpr size_t kMaxText = 1023;
  enum : int { IDD_SETTINGS = 303 };
  static constexpr int kFrameWidth = 420, kFrameHeight = 340;  // the page frame's least size
  enum : int { kIdOk = 1, kIdCancel = 2, kIdHelp = 3, kIdApply = 4, kIdPageFrame = 1001, kIdTree = 1202 };

  explicit CDlgSettings(QWidget* parent);
  ~CDlgSettings() override;

  // Appends a node under parent (null: the root); null when the name is missing. The
  // page may be null: its node then shows no page.
  SETTINGSNODE* AddPage(SETTINGSNODE* parent, int icon, std::unique_ptr<CDlgPage> page, int dialogId, const char* name,
                        const char* helpFile);
  void SetHelpFolder(const char* path);

  // Modal run: IDOK or IDCANCEL.
  int DoModal();

  // The node shown first (set before the run) and the one shown last (read after it).
  int m_nInitialId = 0;
  int m_nLastId = 0;
  // Whether OK or Apply stored the pages.
  bool m_bStored = false;
  // Called after Apply has stored the pages.
  std::function<void()> m_onApplied;

  void OnApply();
  void OnHelp();
  intptr_t OnPageMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;

  // For tests and openers.
  SETTINGSNODE* FindNode(int id) const;
  SETTINGSNODE* CurrentNode() const { return current_; }
  bool Modified() const { return modified_; }
  QTreeWidget* Tree() const { return tree_; }
  CPageFrame* PageFrame() const { return frame_; }
  QPushButton* ApplyButton() const { return apply_; }
  QPushButton* HelpButton() const { return help_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

  void setVisible(bool visible) override;
  void accept() override;
  void reject() override;

 private:
  void OnInitDialog();
  void ShowNode(SETTINGSNODE* node);
  void Broadcast(unsigned message);
  // Every page with a window may keep the dialog open (a field it cannot store); the first
  // that does is shown. True when none does.
  bool PagesAgree();
  void LayoutPage();
  std::vector<std::unique_ptr<SETTINGSNODE>> roots_;
  int nextId_ = 0;
  SETTINGSNODE* current_ = nullptr;
  std::string helpFolder_;
  bool modified_ = false;
  bool initialised_ = false;
  QTreeWidget* tree_ = nullptr;
  CPageFrame* frame_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* help_ = nullptr;
  QPushButton* apply_ = nullptr;
};

// The thirteen nodes of the main window's settings tree (ids 0 to 12 in the table's order).
void BuildSettingsTree(CDlgSettings& dialog, CMainFrame& frame);

// How the settings dialog runs: modally, unless a test drives it (IDOK or IDCANCEL).
using SettingsRunner = std::function<int(CDlgSettings&)>;
void SetSettingsRunner(SettingsRunner runner);

// The main window's settings dialog (its hook): runs it modally at the node asked for and
// answers the node shown last. The main window guards against a second opening and
// writes every settings file afterwards, whatever the answer.
SettingsRun RunSettingsDialog(CMainFrame& frame, int page);
