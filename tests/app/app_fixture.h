#pragma once
// The application tests' common ground: a private profile and silent sound for the
// process, the test-pattern device as the only capture device, a program folder per test,
// and the main window built by a real start-up.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "support_ui/program_environment.h"
#include "support_ui/ui_pump.h"
#include "app/main_frame.h"
#include "app/zr_app.h"
#include "capture/capture_driver.h"
#include "capture/image_list.h"
#include "capture/overlay.h"
#include "capture/test_pattern_driver.h"
#include "controls/ui_clock.h"
#include "controls/ui_thread.h"
#include "foundation/config_file.h"
#include "foundation/event_log.h"
#include "support/live_image.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace apptest {

inline const bool kEnvironmentSet = testenv::ProgramEnvironmentSet();

using testenv::PatternOnly;

inline std::string Read(const std::string& path) { return TempDir::Read(path); }

inline uint32_t RunTimesIn(const std::string& path) {
  CConfigFile cfg;
  uint32_t n = 0;
  if (!cfg.Load(path.c_str()) || !cfg.GetGroupDword("Settings", "RunTimes", &n)) return 0;
  return n;
}

inline void WriteSettings(const std::string& path, const std::string& extraLines) {
  CConfigFile cfg;
  cfg.ParseText(extraLines.data(), extraLines.size());
  ASSERT_TRUE(cfg.Save(path.c_str()));
}

// A program folder with one image showing the test pattern live, with a time stamp.
inline void WriteLiveImage(const std::string& name) {
  CImgList images;
  IMGINFO* image = images.AddImage(name.c_str());
  ASSERT_TRUE(image);
  testimage::SetLiveVideo(*image, 0);
  testimage::AddTimeStamp(*image, RECT{0, 0, 200, 40}, -24);
  ASSERT_TRUE(images.SaveAll());
}

inline void Pump(const std::function<bool()>& done, int timeoutMs = kPatienceMs) { PumpUi(done, timeoutMs); }

class AppShell : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kEnvironmentSet);
    GetMsgList().RemoveAll();
    SetCaptureCatalog(std::make_shared<PatternOnly>());
  }
  void TearDown() override {
    ui::RunPendingUiCalls();
    SetCaptureCatalog(nullptr);
  }
  ScopedProgramFolder folder;
};

class MainWindowHandlers : public AppShell {
 protected:
  void SetUp() override {
    AppShell::SetUp();
    ui::SetUiClock(&clock);
  }
  void TearDown() override {
    app.reset();
    ui::SetUiClock(nullptr);
    AppShell::TearDown();
  }
  CMainFrame& Start(const std::string& settings = "[Settings]\n1:RunTimes=#1:\n") {
    WriteSettings(folder.File("Default.mfp"), settings);
    app = std::make_unique<CZrApp>();
    EXPECT_TRUE(app->InitInstance());
    return *app->MainFrame();
  }
  ui::CManualUiClock clock;
  std::unique_ptr<CZrApp> app;
};

}  // namespace apptest
