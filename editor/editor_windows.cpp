/*
 * Connects the overlay editor's windows to the main window by filling three hooks: one makes the
 * effects editor, one makes the view with its edit window, and one opens an image's floating view.
 * Two adapter classes answer the editor windows' requests by forwarding them to the main frame and
 * its application. Each adapter is owned by the window it serves and holds the frame through a
 * QPointer, so a request made after the frame is destroyed does nothing or returns an empty value.
 * The floating view is reached again through a handle kept on its image, which is how a second
 * request raises the open window.
 */
#include "editor/editor_windows.h"

#include <QPointer>

#include <memory>

#include "app/main_frame.h"
#include "app/shell_windows.h"
#include "app/zr_app.h"
#include "app/zr_view.h"
#include "editor/fx_editor.h"
#include "editor/overlay_edit_wnd.h"
#include "editor/remote_view.h"
#include "foundation/mutex_lock.h"
#include "imaging/image_wrapper.h"
#include "app/app_hosts.h"
#include "capture/image_list.h"
#include "imaging/image_fx.h"

namespace {

// The edit window's owner in the program: the application and its main window.
class CFrameEditOwner final : public IEditWindowOwner {
 public:
  explicit CFrameEditOwner(CMainFrame& frame) : frame_(&frame) {}
  void OnElementChanged(int grab) override {
    if (frame_) frame_->App().OnElementChanged(grab);
  }
  void ShowElementProperties(int open) override {
    if (frame_) frame_->App().ShowElementProperties(open);
  }
  void RefreshProperties() override {
    if (frame_) frame_->App().RefreshProperties();
  }
  void RedrawOverlayBar() override {
    if (frame_) frame_->RedrawOverlayBar();
  }
  uint32_t FixedDrawingOrder() override { return frame_ ? frame_->App().GetSetting("FixedDrawingOrder", 0) : 0; }
  std::string ProgramFolder() override { return frame_ ? frame_->App().ProgramFolder() : std::string(); }

 private:
  // Becomes null by itself when the frame is destroyed, which is what the checks in the methods
  // above rely on; a plain reference would dangle.
  QPointer<CMainFrame> frame_;
};

// The edit window keeps its owner with it.
class CFrameEditWnd final : public COverlayEditWnd {
 public:
  // The base is initialised before owner_, so *owner is read while the parameter still holds the
  // object. The later move changes who owns it, not its address, and the base's reference stays
  // good.
  CFrameEditWnd(CMainFrame& frame, std::unique_ptr<CFrameEditOwner> owner)
      : COverlayEditWnd(frame.Images(), *owner), owner_(std::move(owner)) {}

 private:
  std::unique_ptr<CFrameEditOwner> owner_;
};

// A floating view's owner: the main window's settings and image list.
class CFrameViewOwner final : public IRemoteViewOwner {
 public:
  explicit CFrameViewOwner(CMainFrame& frame) : frame_(&frame) {}
  // The result points into the application object, and is null once the frame is gone.
  CConfigFile* Settings() override { return frame_ ? &frame_->App().m_cfgSettings : nullptr; }
  bool CopyPicture(const std::string& name, CImageWrapper& out) override {
    return frame_ && frame_->Images().CopyImage(name.c_str(), &out);
  }
  void SetJpegQuality(CImageWrapper& image) override {
    if (frame_) frame_->SetJpegQuality(&image);
  }

 private:
  QPointer<CMainFrame> frame_;
};

class CFrameRemoteView final : public CDlgRemoteView {
 public:
  CFrameRemoteView(std::unique_ptr<CFrameViewOwner> owner) : CDlgRemoteView(*owner), owner_(std::move(owner)) {}

 private:
  std::unique_ptr<CFrameViewOwner> owner_;
};

// Opens (or raises) an image's floating view window on the desktop.
bool ShowRemoteView(CMainFrame& frame, IMGINFO* image) {
  // The cast gives null both for an image without a view and for a view of another type; either is
  // replaced by a fresh handle below.
  auto* handle = dynamic_cast<CImageViewHandle*>(image->view.get());
  if (!handle) {
    // An image made after start-up: other threads ask its view under its lock.
    CMutexGuard lock(image->lock);
    // Without the lock the view pointer is left as it was and no window opens.
    if (!lock) return false;
    image->view = std::make_unique<CImageViewHandle>();
    handle = static_cast<CImageViewHandle*>(image->view.get());
  }
  if (QWidget* open = handle->Window()) {
    open->show();
    open->raise();
    return true;
  }
  auto* view = new CFrameRemoteView(std::make_unique<CFrameViewOwner>(frame));
  view->setAttribute(Qt::WA_DeleteOnClose);  // closing destroys the window
  view->OnInitDialog();
  view->SetImageName(image->name);
  view->SetImageRect(image->Rect);
  handle->SetWindow(view);
  view->NewPicture();
  view->FitToImage();
  view->RestorePos();
  // Has to be set before show() to keep the new window from taking the focus.
  view->setAttribute(Qt::WA_ShowWithoutActivating);
  view->show();
  return true;
}

}  // namespace

void InstallEditorWindows() {
  MainFrameHooks& hooks = MainHooks();
  hooks.effectsEditor = [](CZrApp& app) -> QWidget* {
    auto* editor = new CDlgFxEditor();
    editor->SetSettings(&app.m_cfgSettings);
    // The lambda holds the application by reference, so the notifier must not run after that
    // object is gone.
    editor->SetChangeNotifier([&app](int grab) { app.OnElementChanged(grab); });
    CImageFx::SetEditorHost(editor);
    return editor;
  };
  hooks.view = [](CMainFrame& frame) -> QWidget* {
    CZrView* view = CreateFrameView(frame);
    view->OnInitialUpdate(new CFrameEditWnd(frame, std::make_unique<CFrameEditOwner>(frame)));
    return view;
  };
  hooks.showRemoteView = ShowRemoteView;
}
