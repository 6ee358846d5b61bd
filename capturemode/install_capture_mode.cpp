#include "capturemode/install_capture_mode.h"

#include "app/main_frame.h"
#include "app/zr_app.h"
#include "capturemode/capture_mode_setup.h"

namespace {

// The FTP server page of the settings dialog.
constexpr int kFtpServersPage = 8;

}  // namespace

void InstallCaptureModeWindows() {
  MainHooks().captureModeSetup = [](CMainFrame& frame) {
    CZrApp* app = TheApp();
    if (!app) return;
    CDlgCaptureModeSetup setup(app->m_cfgSettings, app->m_cfgFtp, {}, &frame);
    // Through the main window's command: never a second settings dialog, and the stores
    // are written when its pages stored anything.
    setup.editServers = [&frame] { frame.ShowSettings(kFtpServersPage); };
    setup.exec();
  };
}
