#pragma once
// The page protocol: every settings, task, property and wizard page is shown inside a
// container (the settings dialog, a tab sheet, a wizard) and the two talk only by sent
// messages with the numbers below. A page reaches its container as the window two levels
// above its own (page window, page frame, container) and never calls the container's methods.
//
// Page objects live in their container's slots; a page's window is created when the page is
// first shown and may be destroyed and created again while the object lives, so a page reads
// its values each time its window is made and writes what it keeps before the window goes.
// Interface thread only; every message is a direct, synchronous call.
#include <QPointer>
#include <QWidget>

#include <cstdint>

#include "controls/window_messages.h"

enum : unsigned {
  // Container to page.
  WM_PAGE_APPLY = WM_USER + 701,       // store every control; lParam 0 or the wizard page's index
  WM_PAGE_CANCEL = WM_USER + 702,      // the container was cancelled (or the wizard moved back)
  WM_PAGE_QUERYLEAVE = WM_USER + 720,  // wParam 1 forward, another tab or OK, 2 back; non-zero keeps the page
  WM_PAGE_RELOAD = WM_USER + 721,      // read the data object or the element again; lParam the sheet
  WM_PAGE_LEAVE = WM_USER + 723,       // the wizard leaves the page; wParam 1 when it is abandoned
  // Page to container.
  WM_PAGE_MODIFIED = WM_USER + 704,  // the user changed a value
  WM_SHEET_GETDATA = WM_USER + 722,  // answers the container's data object, or 0
  // Page to wizard.
  WM_WIZ_NEXT = WM_USER + 706,
  WM_WIZ_BACK = WM_USER + 707,
  WM_WIZ_ENABLEBACK = WM_USER + 708,
  WM_WIZ_ENABLENEXT = WM_USER + 709,
  WM_WIZ_ENABLEOK = WM_USER + 710,
  WM_WIZ_SETHELP = WM_USER + 711,
  WM_WIZ_GOTO = WM_USER + 712,
  WM_WIZ_SETNEXT = WM_USER + 713,
  WM_WIZ_SETOKTEXT = WM_USER + 715,
  WM_WIZ_GETINDEX = WM_USER + 716,
};

// What a container is to its pages. Implemented by the container dialog itself.
class IPageContainer {
 public:
  virtual ~IPageContainer() = default;
  // A message sent by one of its pages; 0 for one the container does not handle.
  virtual intptr_t OnPageMessage(unsigned message, uintptr_t wParam, intptr_t lParam) = 0;
};

// One page. A derived page builds its controls in CreatePageWindow and handles the messages
// it cares for; the others answer 0.
class CDlgPage {
 public:
  explicit CDlgPage(int dialogId) : dialogId_(dialogId) {}
  virtual ~CDlgPage();
  CDlgPage(const CDlgPage&) = delete;
  CDlgPage& operator=(const CDlgPage&) = delete;

  int DialogId() const { return dialogId_; }
  // The page's window, null while it has none.
  QWidget* Window() const { return window_.data(); }
  bool HasWindow() const { return !window_.isNull(); }

  // Makes the window as a hidden child of the container's page frame and runs the page's
  // initialisation; true when the page has a window afterwards (also when it had one).
  bool Create(QWidget* frame);
  // The page writes what it keeps (OnDestroy), then its window goes. Nothing without one.
  void DestroyWindow();

  // A container's message to the page. A page without a window answers 0 and does nothing,
  // as a message to a window that is gone would.
  intptr_t SendMessage(unsigned message, uintptr_t wParam = 0, intptr_t lParam = 0);

 protected:
  // Builds the page's window (a plain widget with the page's controls) as a child of parent.
  virtual QWidget* CreatePageWindow(QWidget* parent) = 0;
  // Dialog initialisation: the window exists; read the values into the controls.
  virtual void OnInitDialog() {}
  // Just before the window goes.
  virtual void OnDestroy() {}

  virtual void OnApply(intptr_t /*index*/) {}
  virtual void OnCancel(intptr_t /*index*/) {}
  virtual intptr_t OnQueryLeave(uintptr_t /*direction*/, intptr_t /*index*/) { return 0; }
  virtual intptr_t OnReload(intptr_t /*sheet*/) { return 0; }
  virtual void OnLeave(uintptr_t /*abandoned*/, intptr_t /*index*/) {}
  // Any other message.
  virtual intptr_t OnMessage(unsigned /*message*/, uintptr_t /*wParam*/, intptr_t /*lParam*/) { return 0; }

 private:
  int dialogId_;
  QPointer<QWidget> window_;
};

// The page functions: each takes the page's window and sends to the parent of its parent.
// The container's data object; null without a container or data object, and for an answer of
// 255 or less.
void* GetSheetData(const QWidget* page);
// Tells the container that the user changed a value (when window, parent and grandparent exist).
void NotifyPageModified(const QWidget* page);
// The wizard's: the answer of WM_WIZ_NEXT (0 without a container), WM_WIZ_SETNEXT, the current
// index (-1 without a container), and the data object as answered (no 255 rule).
intptr_t WizardNext(const QWidget* page);
void WizardSetNext(const QWidget* page, int index);
int WizardGetIndex(const QWidget* page);
void* GetWizardData(const QWidget* page);
// The container two levels above the page's window, or null.
IPageContainer* PageContainerOf(const QWidget* page);

// Enter and Escape pressed inside a page do nothing: they stop at the page frame instead of
// reaching the container's default button or its cancel. A page that wants Enter itself (the
// setup wizard's welcome page) accepts the key in its own window first.
void StopPageKeysAt(QWidget* pageFrame);
