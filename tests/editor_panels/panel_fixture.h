#pragma once
// A main window of a real application object whose view holds a fake edit window (its
// selection set by the test), with the editor's hooks the test chooses.
#include <gtest/gtest.h>

#include <QWidget>

#include <cstdlib>
#include <memory>

#include "app/main_frame.h"
#include "app/zr_app.h"
#include "app/zr_view.h"
#include "capture/image_list.h"
#include "capture/overlay.h"
#include "capture/overlay_element.h"
#include "controls/sys_colors.h"
#include "controls/ui_clock.h"
#include "controls/ui_thread.h"
#include "foundation/config_file.h"
#include "foundation/event_log.h"
#include "support/temp_dir.h"

// The profile (QSettings) and the sound device: a private folder and the silent device, set
// before anything reads them.
inline const bool kPanelEnvironmentSet = [] {
  static TempDir profile;
  setenv("XDG_CONFIG_HOME", profile.path().c_str(), 1);
  setenv("PELTRANE_SOUND_DEVICE", "null", 1);
  return true;
}();

class FakeEditWindow : public QWidget, public IViewEditWindow {
 public:
  QWidget* Widget() override { return this; }
  void UpdateLayout(int, int) override {}
  QSize AreaSize() const override { return QSize(320, 240); }
  OVERLAYELEMENT* Selection() const override { return selection; }
  void SetSelection(OVERLAYELEMENT* e) override { selection = e; }
  void ClearHover() override {}
  void Redraw() override {}
  OVERLAYELEMENT* selection = nullptr;
};

class NullViewHost : public IViewHost {
 public:
  IMGINFO* CurrentImage() override { return nullptr; }
  void OnElementChanged(bool) override {}
  void RefreshProperties() override {}
  void ComposeCurrentImage() override {}
  void SetRefreshDeadline(int64_t) override {}
  bool CopyCaptureModePicture(COffscreenCanvas&) override { return false; }
};

class OwnedView : public CZrView {
 public:
  explicit OwnedView(QWidget* parent) : CZrView(host_, parent) {}

 private:
  NullViewHost host_;
};

class EditorFrameTest : public testing::Test {
 protected:
  EditorFrameTest() : saved_(MainHooks()) {
    EXPECT_TRUE(kPanelEnvironmentSet);
    ui::SetSysColorSource(ui::SysColorSource::kClassic);
    ui::SetUiClock(&clock);
    GetMsgList().RemoveAll();
    MainHooks().view = [this](CMainFrame& frame) -> QWidget* {
      auto* view = new OwnedView(&frame);
      edit = new FakeEditWindow;
      view->OnInitialUpdate(edit);
      return view;
    };
  }
  ~EditorFrameTest() override {
    app.reset();
    ui::RunPendingUiCalls();
    MainHooks() = saved_;
    ui::SetUiClock(nullptr);
  }
  // The whole start-up in the test's program folder (so that the end saves there).
  CMainFrame& Start() {
    const std::string text = "[Settings]\n1:RunTimes=#1:\n1:AutoUpdateCheck=#0:\n";
    CConfigFile cfg;
    cfg.ParseText(text.data(), text.size());
    EXPECT_TRUE(cfg.Save(folder.File("Default.mfp").c_str()));
    app = std::make_unique<CZrApp>();
    EXPECT_TRUE(app->InitInstance());
    return *app->MainFrame();
  }
  IMGINFO* AddImage(CMainFrame& frame, const char* name) { return frame.Images().AddImage(name); }
  static OVERLAYELEMENT* AddElement(IMGINFO* image, uint32_t type, const char* data = "") {
    OVERLAYELEMENT record;
    record.Type = type;
    record.Rect = RECT{10, 10, 90, 40};
    record.Data = data;
    return image->overlay->AddElement(&record);
  }

  MainFrameHooks saved_;
  ScopedProgramFolder folder;
  ui::CManualUiClock clock;
  std::unique_ptr<CZrApp> app;
  FakeEditWindow* edit = nullptr;
};
