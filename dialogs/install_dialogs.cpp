/*
 * Stores two lambdas in MainHooks(), through which the main window can run the wizard and the
 * settings dialog.
 */
#include "dialogs/install_dialogs.h"

#include "app/main_frame.h"
#include "dialogs/settings_dialog.h"
#include "dialogs/setup_wizard.h"

void InstallDialogs() {
  MainHooks().setupWizard = [](CMainFrame& frame) { RunSetupWizard(frame); };
  MainHooks().settingsDialog = [](CMainFrame& frame, int page) { return RunSettingsDialog(frame, page); };
}
