// The program: one QApplication, the application object's start-up, the event loop, and
// the application's end.
#include <QApplication>

#include <string>
#include <vector>

#include "app/shell_windows.h"
#include "app/zr_app.h"
#include "capturemode/install_capture_mode.h"
#include "controls/ui_thread.h"
#include "dialogs/device_pages.h"
#include "dialogs/html_builder.h"
#include "dialogs/install_dialogs.h"
#include "editor/property_windows.h"
#include "editor/editor_windows.h"
#include "platform/process_setup.h"

int main(int argc, char** argv) {
  platform::PrepareProcess();
  QApplication qapp(argc, argv);
  qapp.setQuitOnLastWindowClosed(false);  // the main window decides when the program ends
  // Wayland desktops match the windows to the installed desktop entry by this name; X11
  // ones by the window class, the application's name ("StartupWMClass" of the entry).
  QGuiApplication::setDesktopFileName("com.marrowfield.peltrane");
  ui::InitUiThread();
  int rc = 0;
  {
    std::vector<std::string> args(argv + 1, argv + argc);
    CZrApp app;
    InstallShellWindows();
    InstallDialogs();
    InstallPropertyWindows();
    InstallDriverDialogs();
    InstallHtmlPublisherWindows();
    InstallCaptureModeWindows();
    InstallEditorWindows();
    if (app.InitInstance(args)) rc = QApplication::exec();
    app.ExitInstance();
  }
  ui::ShutdownUiThread();
  return rc;
}
