#pragma once
// The running application (program folder, profile and key file in temporary folders, the
// test pattern as the only capture device, the test clock) and a container that hosts one
// page the way the settings dialog does, counting its modified notices.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "app/main_frame.h"
#include "app/zr_app.h"
#include "capture/capture_driver.h"
#include "capture/test_pattern_driver.h"
#include "controls/page_protocol.h"
#include "controls/ui_clock.h"
#include "controls/ui_thread.h"
#include "foundation/config_file.h"
#include "foundation/event_log.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "support_ui/scripted_prompter.h"
#include "support_ui/ui_pump.h"

// Types into a field as a user does: the field takes the focus, its text is selected and
// replaced key by key, and Tab moves on (which ends the edit). An editable combo box is
// typed into through its line.
inline void TypeInto(QWidget* field, const QString& text) {
  if (auto* combo = qobject_cast<QComboBox*>(field); combo && combo->lineEdit()) field = combo->lineEdit();
  QWidget* top = field->window();
  if (!top->isVisible()) top->show();
  top->activateWindow();
  (void)QTest::qWaitForWindowActive(top, 1000);
  field->setFocus(Qt::MouseFocusReason);
  QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(field, Qt::Key_Backspace);
  QTest::keyClicks(field, text);
  QTest::keyClick(field, Qt::Key_Tab);
}

class PatternCatalog final : public ICaptureCatalog {
 public:
  std::vector<DRIVERENTRY> Enumerate() override { return {DRIVERENTRY{0, "Test Pattern", "1.0"}}; }
  std::unique_ptr<ICaptureDriver> CreateDriver(uint32_t index) override {
    return index == 0 ? std::make_unique<CTestPatternDriver>() : nullptr;
  }
};

// What the settings dialog is to its pages: the page frame's parent, answering the messages.
class PageHost : public QWidget, public IPageContainer {
 public:
  PageHost() : frame(new QWidget(this)) {}
  intptr_t OnPageMessage(unsigned message, uintptr_t, intptr_t) override {
    if (message == WM_PAGE_MODIFIED) ++modified;
    if (message == WM_SHEET_GETDATA) return reinterpret_cast<intptr_t>(data);
    return 0;
  }
  void Show(CDlgPage& page) {
    ASSERT_TRUE(page.Create(frame));
    page.Window()->show();
  }
  QWidget* frame;
  int modified = 0;
  void* data = nullptr;
};

class RunningApp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static TempDir profile;
    setenv("XDG_CONFIG_HOME", profile.path().c_str(), 1);
    setenv("PELTRANE_SOUND_DEVICE", "null", 1);
  }
  void SetUp() override {
    GetMsgList().RemoveAll();
    SetCaptureCatalog(std::make_shared<PatternCatalog>());
    ui::SetUiClock(&clock);
  }
  void TearDown() override {
    app.reset();
    ui::RunPendingUiCalls();
    ui::SetUiClock(nullptr);
    SetCaptureCatalog(nullptr);
  }
  // Writes the main settings (extra lines of "Default.mfp") and starts the program.
  CZrApp& Start(const std::string& extraSettings = "") {
    const std::string text = "[Settings]\n1:RunTimes=#1:\n1:AutoUpdateCheck=#0:\n" + extraSettings;
    CConfigFile cfg;
    cfg.ParseText(text.data(), text.size());
    EXPECT_TRUE(cfg.Save(folder.File("Default.mfp").c_str()));
    app = std::make_unique<CZrApp>();
    EXPECT_TRUE(app->InitInstance());
    return *app;
  }
  // The main settings as the program wrote them.
  uint32_t Stored(const char* name, uint32_t missing = 0xDEADBEEF) {
    CConfigFile cfg;
    uint32_t v = missing;
    if (cfg.Load(folder.File("Default.mfp").c_str())) cfg.GetGroupDword("Settings", name, &v);
    return v;
  }
  std::string StoredText(const char* name) {
    CConfigFile cfg;
    std::string v;
    if (cfg.Load(folder.File("Default.mfp").c_str())) cfg.GetString(cfg.FindGroup("Settings"), name, v);
    return v;
  }
  ScopedProgramFolder folder;
  ui::CManualUiClock clock;
  std::unique_ptr<CZrApp> app;
  PageHost host;
};
