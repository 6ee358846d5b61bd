// Which buttons the capture mode's strip shows for its "CMSettings" switches.
#include <gtest/gtest.h>

#include "capturemode/capture_mode_buttons.h"
#include <cstring>

#include "foundation/config_file.h"

TEST(CaptureModeButtons, TheSwitchesDecideTheStrip) {
  struct Case {
    const char* settings;
    std::vector<uint32_t> shown;
  };
  const Case cases[] = {
      // Nothing stored: every switch on, but no server means no FTP button.
      {"", {0, 1, 2, 4, 5, 6, 7}},
      {"[CMSettings]\n1:FtpBtn=#1:\n2:FtpServer=>Site\n", {0, 1, 2, 3, 4, 5, 6, 7}},
      {"[CMSettings]\n1:FtpBtn=#0:\n2:FtpServer=>Site\n", {0, 1, 2, 4, 5, 6, 7}},
      {"[CMSettings]\n1:SaveBtn=#0:\n2:FtpServer=>Site\n1:EmailBtn=#0:\n1:PrintBtn=#0:\n1:SetupBtn=#0:\n", {0, 3, 6, 7}},
  };
  for (const Case& c : cases) {
    CConfigFile settings;
    settings.ParseText(c.settings, strlen(c.settings));
    EXPECT_EQ(VisibleCaptureModeButtons(ReadCaptureModeSwitches(settings)), c.shown) << c.settings;
  }
  ASSERT_EQ(CaptureModeButtons().size(), 8u);
  EXPECT_STREQ(CaptureModeButtons()[4].tooltip, "Save As File");
  EXPECT_STREQ(CaptureModeButtons()[6].label, "Advanced Mode");
}
