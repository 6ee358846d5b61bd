/*
 * Fills the main window's hook table with lambdas and small adapters, each of which makes or finds
 * its window only when the hook is called. The view hook builds a host that forwards the view's
 * requests to the main window, gives the view ownership of that host, and then hands it a picture
 * preview to stand where the edit window goes. The close prompt and the update check take their
 * settings from the application object.
 */
#include "app/shell_windows.h"

#include <QPointer>

#include "app/image_preview.h"
#include "app/main_frame.h"
#include "app/small_dialogs.h"
#include "app/update_check.h"
#include "app/zr_app.h"
#include "app/zr_view.h"
#include "capture/image_list.h"
#include "controls/ui_clock.h"

namespace {

class CStatusPopupStep final : public IStatusPopup {
 public:
  explicit CStatusPopupStep(const std::string& bigLine) : popup_(bigLine.c_str()) {}
  void Step(const std::string& smallLine) override { popup_.SetStatus(smallLine.c_str()); }
  void Close() override { popup_.Destroy(); }

 private:
  CDlgStatus popup_;
};

// A parent that is not a CMainFrame counts as having no tray icon, so the prompt then offers only
// Exit. The lambda runs only when the user confirms with "Don't ask again" ticked.
CloseChoice AskClose(QWidget* parent) {
  auto* frame = qobject_cast<CMainFrame*>(parent);
  CDlgCloseApp prompt(
      [](uint32_t action) {
        if (CZrApp* app = TheApp()) app->SetSetting("OnCloseAction", action);
      },
      parent, frame && frame->TrayShown());
  if (prompt.exec() != QDialog::Accepted) return CloseChoice::kCancel;
  return prompt.GetChoice() == CDlgCloseApp::kExit ? CloseChoice::kExit : CloseChoice::kMinimize;
}

// The view's host: the main window's image list and its element change notifier.
class CFrameViewHost final : public IViewHost {
 public:
  explicit CFrameViewHost(CMainFrame& frame) : frame_(&frame) {}
  IMGINFO* CurrentImage() override { return frame_ ? frame_->Images().GetCurImage() : nullptr; }
  void OnElementChanged(bool grab) override {
    if (frame_) frame_->OnElementChanged(grab);
  }
  void RefreshProperties() override {
    if (frame_) frame_->App().RefreshProperties();
  }
  void ComposeCurrentImage() override {
    if (frame_) frame_->Images().UpdateImage(frame_->Images().GetCurrentPosition(), false);
  }
  void SetRefreshDeadline(int64_t deadlineMs) override {
    if (frame_) frame_->m_dwRefreshDeadline = deadlineMs;
  }
  bool CopyCaptureModePicture(COffscreenCanvas& out) override {
    ICaptureModeWindow* window = frame_ ? frame_->CaptureModeWindow() : nullptr;
    return window && window->CopyPicture(out);
  }

 private:
  // Qt sets this to null when the main window's QObject is destroyed. Each method therefore tests
  // it first, and otherwise does nothing or answers null or false.
  QPointer<CMainFrame> frame_;
};

// Until the overlay editor's edit window exists, the view shows the current picture at
// its own size in the edit window's place; nothing can be selected in it.
class CPreviewEditWindow final : public CCurrentImagePreview, public IViewEditWindow {
 public:
  explicit CPreviewEditWindow(CImgList& images) : CCurrentImagePreview(images), images_(images) {}
  QWidget* Widget() override { return this; }
  // Centres the picture and cuts its size to the view's. In a 640 x 480 view a 320 x 240 picture
  // lands at (160, 120), and an 800 x 600 one fills the view from (0, 0).
  void UpdateLayout(int width, int height) override {
    const QSize area = AreaSize().boundedTo(QSize(width, height));
    setGeometry((width - area.width()) / 2, (height - area.height()) / 2, area.width(), area.height());
  }
  QSize AreaSize() const override {
    IMGINFO* image = images_.GetCurImage();
    if (!image) return QSize(320, 240);
    return QSize(image->Rect.right - image->Rect.left, image->Rect.bottom - image->Rect.top);
  }
  OVERLAYELEMENT* Selection() const override { return nullptr; }
  void SetSelection(OVERLAYELEMENT*) override {}
  void ClearHover() override {}
  void Redraw() override {
    Refresh();
    // The current picture may now have another size, so the window is placed again after the
    // refresh.
    if (auto* view = parentWidget()) UpdateLayout(view->width(), view->height());
  }

 private:
  CImgList& images_;
};

// The view owns its host with it.
class CShellView final : public CZrView {
 public:
  // The base is built before host_, so it takes the reference while `host` still owns the object;
  // the later move leaves the object's address unchanged. On destruction host_ goes first, so
  // CZrView's destructor must not call the host.
  explicit CShellView(std::unique_ptr<CFrameViewHost> host, QWidget* parent)
      : CZrView(*host, parent), host_(std::move(host)) {}

 private:
  std::unique_ptr<CFrameViewHost> host_;
};

}  // namespace

CZrView* CreateFrameView(CMainFrame& frame) {
  return new CShellView(std::make_unique<CFrameViewHost>(frame), &frame);
}

CDlgUpdateCheck* UpdateCheckOf(CMainFrame& frame) {
  static const char* kName = "UpdateCheck";
  // The object name is what keeps this to one check per main window. The cast relies on no other
  // direct QDialog child having that name.
  if (auto* existing = frame.findChild<QDialog*>(kName, Qt::FindDirectChildrenOnly))
    return static_cast<CDlgUpdateCheck*>(existing);
  auto* check = new CDlgUpdateCheck(&frame);
  check->setObjectName(kName);
  return check;
}

void InstallShellWindows() {
  MainFrameHooks& hooks = MainHooks();
  hooks.statusPopup = [](const std::string& bigLine) -> std::unique_ptr<IStatusPopup> {
    return std::make_unique<CStatusPopupStep>(bigLine);
  };
  hooks.closePrompt = AskClose;
  hooks.view = [](CMainFrame& frame) -> QWidget* {
    CZrView* view = CreateFrameView(frame);
    view->OnInitialUpdate(new CPreviewEditWindow(frame.Images()));
    return view;
  };
  hooks.updateCheck = [](CMainFrame& frame, bool silent) {
    UpdateCheckOf(frame)->Start(&frame, ProductInfoUrl(frame.App().m_cfgSettings), kOwnVersion, silent);
  };
}
