/*
 * Runs the seven window installers one after another on the caller's thread, shell first and
 * editor last, with no result checked between them.
 */
#include "program/install_windows.h"

#include "app/shell_windows.h"
#include "capturemode/install_capture_mode.h"
#include "dialogs/device_pages.h"
#include "dialogs/html_builder.h"
#include "dialogs/install_dialogs.h"
#include "editor/editor_windows.h"
#include "editor/property_windows.h"

void InstallProgramWindows() {
  InstallShellWindows();
  InstallDialogs();
  InstallPropertyWindows();
  InstallDriverDialogs();
  InstallHtmlPublisherWindows();
  InstallCaptureModeWindows();
  InstallEditorWindows();
}
