#pragma once
// The capture mode's button strip: its buttons in order and which of them the
// "CMSettings" switches show.
#include <cstdint>
#include <string>
#include <vector>

class CConfigFile;

struct CaptureModeButton {
  uint32_t id;
  const char* label;
  int icon;  // resource number
  const char* tooltip;
};

// Every button of the strip, in the strip's order (the last one, "Help", has no action).
const std::vector<CaptureModeButton>& CaptureModeButtons();

// The switches that decide the strip ("CMSettings", each 1 when missing).
struct CaptureModeSwitches {
  bool email = true, print = true, ftp = true, save = true, setup = true;
  std::string ftpServer;  // "FtpServer": the FTP button needs one
};
CaptureModeSwitches ReadCaptureModeSwitches(CConfigFile& settings);
// The ids of the buttons shown, in order.
std::vector<uint32_t> VisibleCaptureModeButtons(const CaptureModeSwitches& switches);
