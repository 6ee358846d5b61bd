// The main of every interface test: one QApplication on the offscreen platform, the
// interface thread set up, the classic colours without a visual style, and a prompter that fails any test that would open a real box.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#include "controls/sys_colors.h"
#include "controls/ui_thread.h"
#include "controls/visual_theme.h"
#include "support_ui/scripted_prompter.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  ui::InitUiThread();
  // Deterministic pixels: the classic colours, and controls drawing their own look
  // (a test that wants the style installs it).
  ui::SetSysColorSource(ui::SysColorSource::kClassic);
  ui::SetThemeLibrarySource(nullptr);
  CScriptedPrompter refuseEverything;  // empty script: every box is unexpected
  ui::SetPrompter(&refuseEverything);
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  ui::SetPrompter(nullptr);
  ui::ShutdownUiThread();
  return rc;
}
