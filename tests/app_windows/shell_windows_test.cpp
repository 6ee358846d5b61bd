/*
 * Checks that the installed hooks open real windows and that log entries reach their window
 * through an adapter. The start-up test drives the popup through the hook's interface and watches
 * the dialog behind it, found among the application's top-level widgets. The log test sends an
 * entry from the list through the adapter to the window, so queued interface calls must run before
 * the window is examined.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QSettings>
#include <QTest>
#include <QTreeWidget>

#include "app/app_hosts.h"
#include "app/event_log_window.h"
#include "app/main_frame.h"
#include "app/shell_windows.h"
#include "app/small_dialogs.h"
#include "controls/static_controls.h"
#include "controls/ui_thread.h"
#include "support/temp_dir.h"

namespace {

TEST(ShellWindows, StartUpStepsGoToTheStatusPopup) {
  InstallShellWindows();
  ASSERT_TRUE(MainHooks().statusPopup);
  ASSERT_TRUE(MainHooks().closePrompt);
  ASSERT_TRUE(MainHooks().updateCheck);
  {
    std::unique_ptr<IStatusPopup> popup = MainHooks().statusPopup("Restoring Settings...");
    CDlgStatus* shown = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* s = dynamic_cast<CDlgStatus*>(w); s && s->isVisible()) shown = s;
    }
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->MessageStatic()->Title(), "Restoring Settings...");
    popup->Step("Loading images");
    EXPECT_EQ(shown->StatusStatic()->Title(), "Loading images");
    popup->Close();
    EXPECT_FALSE(shown->isVisible());
  }
  // The hooks are global, so they are emptied here for the tests that follow.
  MainHooks() = MainFrameHooks{};
}

TEST(ShellWindows, TheLogsAdapterFollowsTheWindowsSwitches) {
  TempDir dir;
  QSettings profile(QString::fromStdString(dir.File("profile.ini")), QSettings::IniFormat);
  CMsgList log;
  CEventLogAdapter adapter;
  log.SetView(&adapter);
  {
    CDlgEventLog window(log, profile);
    adapter.Attach(&window);
    EXPECT_TRUE(adapter.PopupOnErrors());
    QTest::mouseClick(window.PopupErrorsBox(), Qt::LeftButton);
    EXPECT_FALSE(adapter.PopupOnErrors());
    log.Log("Quiet", "no popup now", nullptr, kLogError);
    QCoreApplication::processEvents();
    ui::RunPendingUiCalls();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.List()->topLevelItemCount(), 1);
    // The window dies at the end of this block, so the adapter has to let go of it first.
    adapter.Attach(nullptr);
    log.SetView(&adapter);
  }
  log.SetView(nullptr);
}

}  // namespace
