#pragma once
// CDlgTabSheet: the tabbed page container, up to 16 pages, one tab each, the current page
// shown in a page frame. Modal as the publish task editor "Publish Image" (template 367, with
// Help, OK and Cancel) and modeless as the "Properties" window (template 210, only the tabs).
// Only the current page has a window: switching tabs destroys the page that is left and
// creates the new one. The sheet broadcasts nothing on OK; its pages keep the data object
// current as the user edits. Interface thread only.
#include <QDialog>
#include <QPointer>

#include <memory>
#include <string>

#include "controls/page_protocol.h"

class CConfigFile;
class CPageFrame;
class QPushButton;
class QTabBar;

class CDlgTabSheet : public QDialog, public IPageContainer {
 public:
  static constexpr int kMaxPages = 16;
  static constexpr size_t kMaxTabName = 63;
  static constexpr size_t kMaxHelpFile = 259;
  static constexpr size_t kMaxHelpFolder = 1023;
  static constexpr size_t kMaxPositionKey = 1023;
  enum : int { IDD_PROPERTIES = 210, IDD_PUBLISH_IMAGE = 367 };
  enum : int { kIdHelp = 4, kIdPageFrame = 1001, kIdTabControl = 1018 };

  CDlgTabSheet(int templateId, QWidget* parent);
  ~CDlgTabSheet() override;

  // The store of "Positions" (the main settings); without one nothing is restored or saved.
  void SetSettings(CConfigFile* settings) { settings_ = settings; }

  // Takes the page; a slot of 16 or more drops it. A name or help file not given (null)
  // leaves the slot's previous text.
  void AddPage(int slot, std::unique_ptr<CDlgPage> page, int dialogId, const char* tabName, const char* helpFile);
  void SetHelpFolder(const char* path);
  void SetPositionKey(const char* name);
  // 1 when page `index` is shown; 0 for an index out of range, an empty slot, or a current
  // page that refused to be left.
  int SelectPage(int index);
  // WM_PAGE_RELOAD to every page that has a window.
  void ReloadPages();
  // Destroys every page window and page object.
  void RemoveAllPages();

  // Modal run (exec); returns IDOK (1) or IDCANCEL (2).
  int DoModal();
  // Modeless: the window's initialisation without showing it (once).
  void Create();

  intptr_t OnPageMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;

  // For tests and owners: what the slots hold.
  CDlgPage* Page(int slot) const;
  const std::string& TabName(int slot) const;
  const std::string& HelpFile(int slot) const;
  int CurrentPage() const { return current_; }
  int TabCount() const { return tabCount_; }
  QTabBar* TabControl() const { return tabs_; }
  CPageFrame* PageFrame() const { return frame_; }
  QPushButton* HelpButton() const { return help_; }

  // The data object its owner keeps (a key tree or a value list); not owned.
  void* m_pData = nullptr;
  // The tab control covers the whole client area (the Properties window).
  bool m_bFitToClient = false;

  void setVisible(bool visible) override;
  void done(int result) override;

 protected:
  // The current page is asked whether it may be left (forward), as at a change of tab; false
  // when it keeps the user. OK itself sends the pages nothing: an owner that checks at OK
  // calls this.
  bool CurrentPageAgrees();
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Slot {
    std::unique_ptr<CDlgPage> page;
    int dialogId = 0;
    std::string tabName;
    std::string helpFile;
  };
  void OnInitDialog();
  void FillTabs();
  void Layout();
  void OnSelChange(int index);
  void OnHelp();
  void UpdateHelpButton(const Slot& slot);
  void SavePlacement();
  void ShowCurrentTab();
  void GrowBy(int dx, int dy);
  // The tab area within the sheet's present size.
  void PlaceTabArea();
  void PlaceButtons();

  Slot slots_[kMaxPages];
  int tabCount_ = 0;
  int current_ = 0;
  std::string helpFolder_;
  std::string positionKey_;
  CConfigFile* settings_ = nullptr;
  bool initialised_ = false;
  bool growing_ = false;
  QRect tabArea_;
  QTabBar* tabs_ = nullptr;
  CPageFrame* frame_ = nullptr;
  QPushButton* help_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};
