#include "editor/editor_windows.h"

#include <QPointer>

#include <memory>

#include "app/main_frame.h"
#include "app/shell_windows.h"
#include "app/zr_app.h"
#include "app/zr_view.h"
#include "editor/fx_editor.h"
#include "editor/overlay_edit_wnd.h"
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
  QPointer<CMainFrame> frame_;
};

// The edit window keeps its owner with it.
class CFrameEditWnd final : public COverlayEditWnd {
 public:
  CFrameEditWnd(CMainFrame& frame, std::unique_ptr<CFrameEditOwner> owner)
      : COverlayEditWnd(frame.Images(), *owner), owner_(std::move(owner)) {}

 private:
  std::unique_ptr<CFrameEditOwner> owner_;
};

}  // namespace

void InstallEditorWindows() {
  MainFrameHooks& hooks = MainHooks();
  hooks.effectsEditor = [](CZrApp& app) -> QWidget* {
    auto* editor = new CDlgFxEditor();
    editor->SetSettings(&app.m_cfgSettings);
    editor->SetChangeNotifier([&app](int grab) { app.OnElementChanged(grab); });
    CImageFx::SetEditorHost(editor);
    return editor;
  };
  hooks.view = [](CMainFrame& frame) -> QWidget* {
    CZrView* view = CreateFrameView(frame);
    view->OnInitialUpdate(new CFrameEditWnd(frame, std::make_unique<CFrameEditOwner>(frame)));
    return view;
  };
}
