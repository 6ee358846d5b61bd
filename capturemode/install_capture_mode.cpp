#include "capturemode/install_capture_mode.h"

#include "app/main_frame.h"
#include "app/zr_app.h"
#include "capturemode/capture_mode_dlg.h"
#include "capturemode/capture_mode_setup.h"
#include "foundation/event_log.h"

namespace {

// The FTP server page of the settings dialog.
constexpr int kInstallFtpServersPage = 8;

// Hides the main window and shows the capture mode window, made on first use.
void EnterCaptureMode(CMainFrame& frame) {
  try {
    frame.hide();
    ICaptureModeWindow* window = frame.CaptureModeWindow();
    if (!window) {
      auto* made = new CDlgCaptureMode(frame);
      frame.SetCaptureModeWindow(made);
      window = made;
    }
    QWidget* widget = window->Widget();
    widget->showNormal();
    widget->raise();
    widget->activateWindow();
  } catch (const std::exception& e) {
    LogMessage("OnCaptureMode()", e.what(), {}, kLogError);
  }
}

}  // namespace

void InstallCaptureModeWindows() {
  MainHooks().captureModeSetup = [](CMainFrame& frame) {
    CZrApp* app = TheApp();
    if (!app) return;
    CDlgCaptureModeSetup setup(app->m_cfgSettings, app->m_cfgFtp, {}, &frame);
    // Through the main window's command: never a second settings dialog, and the stores
    // are written when its pages stored anything.
    setup.editServers = [&frame] { frame.ShowSettings(kInstallFtpServersPage); };
    setup.exec();
  };
  MainHooks().captureMode = EnterCaptureMode;
  MainHooks().captureModeEmail = [](CMainFrame& frame) {
    ICaptureModeWindow* window = frame.CaptureModeWindow();
    if (!window) return false;
    window->EmailImage();
    return true;
  };
}
