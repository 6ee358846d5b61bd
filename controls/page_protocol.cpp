/*
 * Carries messages between a page and its container. CDlgPage creates and destroys the page's
 * window around OnInitDialog and OnDestroy and hands container messages to the virtual handlers.
 * In the other direction, the free functions find the container two levels above the page window
 * and call its OnPageMessage, with a fallback answer when there is none.
 */
#include "controls/page_protocol.h"

#include <QEvent>
#include <QKeyEvent>

#include "controls/number_field.h"

// The derived page is already gone here, so OnDestroy is not called; a page that stores values
// there needs DestroyWindow before its object is deleted.
CDlgPage::~CDlgPage() { delete window_.data(); }

bool CDlgPage::Create(QWidget* frame) {
  if (window_) return true;
  QWidget* window = CreatePageWindow(frame);
  if (!window) return false;
  if (window->parentWidget() != frame) window->setParent(frame);
  window->hide();
  // Set before OnInitDialog so that the page can use Window() there; the result is tested
  // afterwards because initialisation may have lost the window.
  window_ = window;
  OnInitDialog();
  return !window_.isNull();
}

void CDlgPage::DestroyWindow() {
  if (!window_) return;
  OnDestroy();
  delete window_.data();
  window_.clear();
}

intptr_t CDlgPage::SendMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
  if (!window_) return 0;
  switch (message) {
    case WM_PAGE_APPLY: OnApply(lParam); return 0;
    case WM_PAGE_CANCEL: OnCancel(lParam); return 0;
    case WM_PAGE_QUERYLEAVE:
      // Forward, to another tab or to OK: a number field that holds no number it takes
      // keeps the user on the page, whatever page it is.
      if (wParam == 1 && RefuseBadNumberField(window_)) return 1;
      return OnQueryLeave(wParam, lParam);
    case WM_PAGE_RELOAD: return OnReload(lParam);
    case WM_PAGE_LEAVE: OnLeave(wParam, lParam); return 0;
    default: return OnMessage(message, wParam, lParam);
  }
}

IPageContainer* PageContainerOf(const QWidget* page) {
  if (!page || !page->parentWidget()) return nullptr;
  return dynamic_cast<IPageContainer*>(page->parentWidget()->parentWidget());
}

namespace {
intptr_t SendToContainer(const QWidget* page, unsigned message, uintptr_t wParam, intptr_t lParam, intptr_t none) {
  IPageContainer* container = PageContainerOf(page);
  return container ? container->OnPageMessage(message, wParam, lParam) : none;
}

class PageKeyStop : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        // Qt passes a key press on to the parent widget unless it is both handled and accepted, so
        // accepting and returning true are both needed.
        event->accept();
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }
};
}  // namespace

void* GetSheetData(const QWidget* page) {
  // Compared as unsigned, so a negative answer counts as a large address: 255 gives null, 256 is
  // returned as a pointer.
  const intptr_t answer = SendToContainer(page, WM_SHEET_GETDATA, 0, 0, 0);
  // Small answers are message results, not objects.
  if (static_cast<uintptr_t>(answer) <= 255) return nullptr;
  return reinterpret_cast<void*>(answer);
}

void NotifyPageModified(const QWidget* page) { SendToContainer(page, WM_PAGE_MODIFIED, 0, 0, 0); }

intptr_t WizardNext(const QWidget* page) { return SendToContainer(page, WM_WIZ_NEXT, 0, 0, 0); }

void WizardSetNext(const QWidget* page, int index) {
  SendToContainer(page, WM_WIZ_SETNEXT, static_cast<uintptr_t>(static_cast<intptr_t>(index)), 0, 0);
}

int WizardGetIndex(const QWidget* page) { return static_cast<int>(SendToContainer(page, WM_WIZ_GETINDEX, 0, 0, -1)); }

void* GetWizardData(const QWidget* page) {
  return reinterpret_cast<void*>(SendToContainer(page, WM_SHEET_GETDATA, 0, 0, 0));
}

void StopPageKeysAt(QWidget* pageFrame) {
  // The filter is a child of the frame and is deleted with it.
  if (pageFrame) pageFrame->installEventFilter(new PageKeyStop(pageFrame));
}
