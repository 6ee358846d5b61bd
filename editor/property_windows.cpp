#include "editor/property_windows.h"

#include "app/editor_panels.h"
#include "app/main_frame.h"
#include "app/main_messages.h"
#include "app/zr_app.h"
#include "app/zr_view.h"
#include "capture/image_list.h"
#include "controls/ui_clock.h"
#include "editor/edit_context.h"
#include "editor/element_panel.h"
#include "editor/image_list_wnd.h"
#include "editor/property_sets.h"

namespace {

// The edit context of the running program: the application object's main window.
class CAppEditContext final : public IEditContext {
 public:
  IMGINFO* CurrentImage() override {
    CMainFrame* frame = Frame();
    return frame ? frame->Images().GetCurImage() : nullptr;
  }
  OVERLAYELEMENT* SelectedElement() override {
    IViewEditWindow* edit = EditWindow();
    return edit ? edit->Selection() : nullptr;
  }
  void OnElementChanged(int grab) override {
    if (CMainFrame* frame = Frame()) frame->OnElementChanged(grab != 0);
  }
  CConfigFile& Settings() override { return TheApp()->m_cfgSettings; }
  void SelectElement(OVERLAYELEMENT* element) override {
    if (IViewEditWindow* edit = EditWindow()) {
      edit->SetSelection(element);
      edit->Redraw();
    }
    if (CZrApp* app = TheApp()) app->ShowElementProperties(0);
  }
  CImgList* Images() override {
    CMainFrame* frame = Frame();
    return frame ? &frame->Images() : nullptr;
  }
  CDriverInfoList* Drivers() override {
    CMainFrame* frame = Frame();
    return frame ? &frame->Drivers() : nullptr;
  }
  void DelayRefresh(uint32_t ms) override {
    if (CMainFrame* frame = Frame()) frame->m_dwRefreshDeadline = ui::UiClock().NowMs() + ms;
  }
  void RelayoutEditWindow() override {
    CMainFrame* frame = Frame();
    auto* view = frame ? dynamic_cast<CZrView*>(frame->centralWidget()) : nullptr;
    if (IViewEditWindow* edit = view ? view->EditWindow() : nullptr) {
      edit->UpdateLayout(view->width(), view->height());
      view->update();  // the frame around the edit window follows its size
    }
  }
  void StartCapture() override {
    if (CMainFrame* frame = Frame()) frame->StartCapture();
  }

 private:
  static CMainFrame* Frame() {
    CZrApp* app = TheApp();
    return app ? app->MainFrame() : nullptr;
  }
  static IViewEditWindow* EditWindow() {
    CMainFrame* frame = Frame();
    auto* view = frame ? dynamic_cast<CZrView*>(frame->centralWidget()) : nullptr;
    return view ? view->EditWindow() : nullptr;
  }
};

}  // namespace

void InstallPropertyWindows() {
  static CAppEditContext context;
  SetEditContext(&context);
  MainFrameHooks& hooks = MainHooks();
  hooks.propertyPages = [](CDlgTabSheet& sheet, uint32_t type) { AddPropertyPages(sheet, type); };
  hooks.elementPanel = [](CMainFrame&, QWidget* bar) -> QWidget* { return new CDlgElementPanel(bar); };
  hooks.imageListStrip = [](CMainFrame& frame, QWidget* bar) -> QWidget* {
    auto* strip = new CImageListWnd(frame.Images(), bar);
    CMainFrame* owner = &frame;  // the strip lives inside the main window
    strip->SetNotify([owner](uint32_t code, IMGINFO*) {
      owner->OnImageListNotify(code == CImageListWnd::kNotifyDoubleClick ? kImageListViewImage : kImageListSelChanged);
    });
    strip->SetChangeNotifier([owner] { owner->OnElementChanged(false); });
    strip->SetCommandHandler([owner](int command) {
      switch (command) {
        case CImageListWnd::ID_VIEW: owner->OnViewImage(); break;
        case CImageListWnd::ID_NEW_IMAGE: owner->OnSetupWizard(); break;
        case CImageListWnd::ID_DELETE_IMAGE: owner->OnDeleteImage(); break;
        case CImageListWnd::ID_PROPERTIES: owner->App().ShowElementProperties(1); break;
        default: break;
      }
    });
    return strip;
  };
  hooks.thumbnailDeadline = [](CMainFrame& frame, int64_t deadlineMs) {
    if (IImageListStrip* strip = frame.ImageListStrip()) strip->SetRebuildDeadline(deadlineMs);
  };
}
