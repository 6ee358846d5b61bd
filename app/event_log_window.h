#pragma once
// The "Event Log" window: the entries of the event log, newest first, with the details of
// the selected one, "Clear", "Save" and the two popup switches.
//
// Threads: the log calls the IEventLogView half from any thread with its mutex held; those
// calls only read atomics and queue work for the interface thread, so no worker ever touches
// a control. Everything else runs on the interface thread.
#include <QDialog>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/event_log.h"
#include "imaging/gdi_types.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSettings;
class QTreeWidget;
class QTreeWidgetItem;

// Where the window's controls go for a client area of w x h.
struct EventLogLayout {
  RECT detail{}, clear{}, save{}, icon{}, list{}, popupErrors{}, popupWarnings{};
  bool iconVisible = false;
  int messagesColumn = 0;
  int timeColumn = 0;
};
EventLogLayout LayoutEventLog(int width, int height, int scrollBarWidth);

// The index in the window's icon list (application, information, error, warning, error,
// information, question, warning, logo) that shows an entry of these flags.
int EventLogIconIndex(uint32_t flags);
// The detail text of an entry.
std::string EventLogDetailText(const std::string& message, const std::string& location);
// A saved log: its header and every entry, oldest first.
std::string EventLogSaveText(const std::string& path, const std::vector<MSGRECORD>& entries);
// A stored position and size is used only when it lies on the screen.
bool EventLogPlacementUsable(int x, int y, int width, int height, int screenWidth, int screenHeight);
// Moves and sizes are stored only while the whole window is on the screen.
bool EventLogWindowOnScreen(const RECT& frame, int screenWidth, int screenHeight);

class CDlgEventLog : public QDialog, public IEventLogView {
  Q_OBJECT

 public:
  // `profile` holds the "MsgView" values; both outlive the window.
  CDlgEventLog(CMsgList& log, QSettings& profile);
  ~CDlgEventLog() override;

  // Makes this window the log's view; the destructor takes it back.
  void Attach();

  // IEventLogView (any thread, the log's mutex held).
  bool EnsureWindow() override;
  bool PopupOnErrors() override { return popupErrors_.load(); }
  bool PopupOnWarnings() override { return popupWarnings_.load(); }
  void PopUp(uint32_t kind) override;
  void PostRefill() override;
  void PostAdd(const MSGRECORD& record) override;

  // Interface thread.
  void ShowMsgView();
  void Refill();
  void AddEntry(const MSGRECORD& record);
  void OnClear();
  void OnSave();
  void ShowPopUp(uint32_t kind);

  // For tests and the main window.
  QTreeWidget* List() const { return list_; }
  QPlainTextEdit* Detail() const { return detail_; }
  QCheckBox* PopupErrorsBox() const { return boxErrors_; }
  QCheckBox* PopupWarningsBox() const { return boxWarnings_; }
  QPushButton* ClearButton() const { return clear_; }
  QPushButton* SaveButton() const { return save_; }
  QLabel* IconStatic() const { return icon_; }
  bool Placed() const { return placed_; }
  // The kind whose icon the detail area shows (information when nothing is selected).
  uint32_t ShownKind() const { return shownKind_; }

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Shows the window without activating it: topmost, or below the open modal window.
  void PopUpAbove();
  // Leaves the topmost layer and goes below the modal window, which blocks the log.
  void KeepBelow(QWidget* modal);
  void Place();
  void Relayout();
  void ShowDetails();
  void StorePlacement();
  QTreeWidgetItem* InsertTop(const MSGRECORD& record);

  CMsgList& log_;
  QSettings& profile_;
  QPointer<CDlgEventLog> self_;
  std::atomic<bool> popupErrors_{true};
  std::atomic<bool> popupWarnings_{true};
  bool attached_ = false;
  bool placed_ = false;
  bool popUpWaiting_ = false;  // popped up under a modal window: up again once it has gone
  uint64_t lastSerial_ = 0;  // the newest entry the list shows
  uint32_t shownKind_ = kLogInformation;

  QPlainTextEdit* detail_ = nullptr;
  QTreeWidget* list_ = nullptr;
  QPushButton* clear_ = nullptr;
  QPushButton* save_ = nullptr;
  QLabel* icon_ = nullptr;
  QCheckBox* boxErrors_ = nullptr;
  QCheckBox* boxWarnings_ = nullptr;
};
