/*
 * Holds the fixed table of strip buttons, reads the on/off switches from the settings under their
 * mutex, and turns those switches into the list of ids to show. The ids are the table's own, so
 * both must change together.
 */
#include "capturemode/capture_mode_buttons.h"

#include "foundation/config_file.h"
#include "foundation/mutex_lock.h"

const std::vector<CaptureModeButton>& CaptureModeButtons() {
  static const std::vector<CaptureModeButton> buttons = {
      {0, "Start Capture", 243, "Enable Capture"}, {1, "E-mail", 362, "E-Mail"},
      {2, "Print", 236, "Print"},                  {3, "FTP Upload", 237, "FTP Upload"},
      {4, "Save", 238, "Save As File"},            {5, "Settings", 244, "Settings"},
      {6, "Advanced Mode", 240, "Advanced Mode"},  {7, "", 271, "Help"},
  };
  return buttons;
}

CaptureModeSwitches ReadCaptureModeSwitches(CConfigFile& settings) {
  CaptureModeSwitches out;
  CMutexGuard lock(settings.Mutex());
  const CFGGROUP* group = settings.FindGroup("CMSettings");
  // Without the group the switches stay on but ftpServer is empty, so the FTP button is still
  // hidden.
  if (!group) return out;
  auto flag = [&](const char* name) {
    // Preset to 1 so that a missing entry counts as on; other nonzero values do too.
    uint32_t value = 1;
    settings.GetDword(group, name, &value);
    return value != 0;
  };
  out.email = flag("EmailBtn");
  out.print = flag("PrintBtn");
  out.ftp = flag("FtpBtn");
  out.save = flag("SaveBtn");
  out.setup = flag("SetupBtn");
  settings.GetString(group, "FtpServer", out.ftpServer);
  return out;
}

std::vector<uint32_t> VisibleCaptureModeButtons(const CaptureModeSwitches& s) {
  std::vector<uint32_t> ids = {0};
  if (s.email) ids.push_back(1);
  if (s.print) ids.push_back(2);
  if (s.ftp && !s.ftpServer.empty()) ids.push_back(3);
  if (s.save) ids.push_back(4);
  if (s.setup) ids.push_back(5);
  ids.push_back(6);
  ids.push_back(7);
  return ids;
}
