// The whole program under a private Xvfb, started with capture mode set: the capture window
// opens in place of the main window; its E-mail button writes "_Email.eml" and hands it to
// the desktop's mail program (xdg-open, replaced on PATH by a recorder), its FTP Upload
// button sends the picture to pyftpdlib, and Advanced Mode brings the main window back,
// which then closes through its File menu. Screenshots are kept beside the test log
// (capture-mode-NN-<what>.png).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QRect>
#include <QSize>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capture/capture_driver.h"
#include "capture/image_list.h"
#include "capturemode/capture_mode_buttons.h"
#include "capturemode/capture_mode_dlg.h"
#include "capturemode/capture_mode_layout.h"
#include "controls/button_strip.h"
#include "foundation/config_file.h"
#include "imaging/image_wrapper.h"
#include "imaging/offscreen_canvas.h"
#include "program/x_session.h"
#include "support/live_image.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

constexpr const char* kFtpFolder = "incoming";
constexpr const char* kUploadName = "upload.jpg";
constexpr const char* kMailedName = "mailed.jpg";
// Where the main window was left last time.
constexpr WINDOWRECT kMainPlacement{24, 16, 1024, 716};

// The middle of a strip button, from the window's size and the capture window's own layout:
// the strip's squares run from its left edge, 4 pixels in, one button and a gap apart, in the
// order of the buttons shown.
QPoint StripButton(const WindowGeometry& window, const std::vector<uint32_t>& shown, uint32_t id) {
  const CaptureModeLayout l = LayOutCaptureMode(QSize(window.width, window.height), 800, 600);
  int slot = 0;
  while (slot < static_cast<int>(shown.size()) && shown[static_cast<size_t>(slot)] != id) ++slot;
  const int size = CButtonStrip::kButtonSize;
  const int inner = l.strip.height() - 4;
  return QPoint(l.strip.left() + 4 + slot * (size + CButtonStrip::kGap) + size / 2,
                l.strip.top() + 2 + (inner - size) / 2 + size / 2);
}

bool DecodesAsJpeg(const std::string& path, int* width = nullptr) {
  CImageWrapper picture;
  if (TempDir::Read(path).substr(0, 2) != "\xFF\xD8" || !picture.Load(path.c_str(), "jpg")) return false;
  if (width) *width = picture.Canvas().Width();
  return picture.Canvas().Width() > 0 && picture.Canvas().Height() > 0;
}

// The fixture program folder: one live image over the test pattern (so no setup wizard),
// capture mode on, its FTP button aimed at the local server's "Local FTP" group.
void WriteFixture(const std::string& home, int ftpPort) {
  setenv("PELTRANE_HOME", home.c_str(), 1);
  const uint32_t pattern = testimage::TestPatternDriver();

  CConfigFile settings;
  CFGGROUP* s = settings.FindOrAddGroup("Settings");
  settings.SetDword(s, "RunTimes", 2);
  settings.SetDword(s, "AutoUpdateCheck", 0);
  settings.SetDword(s, "CaptureMode", 1);
  settings.SetDword(s, "OnCloseAction", 2);  // closing exits without asking
  settings.SetString(s, "EmailFilename", kMailedName);
  settings.SetString(s, "EmailFrom", "camera@example.org");
  WINDOWSTATE placed;
  placed.rect = kMainPlacement;
  ASSERT_TRUE(settings.SaveWindowPos(placed, "Positions", "MainWindow", false));
  CFGGROUP* cm = settings.FindOrAddGroup("CMSettings");
  settings.SetDword(cm, "Driver", pattern);
  settings.SetString(cm, "FtpServer", "Local FTP");
  settings.SetString(cm, "FtpFilename", kUploadName);
  ASSERT_TRUE(settings.Save((home + "/Default.mfp").c_str()));

  CConfigFile ftp;
  CFGGROUP* f = ftp.FindOrAddGroup("Local FTP");
  ftp.SetString(f, "ServerName", "Local FTP");
  ftp.SetString(f, "Address", "127.0.0.1");
  ftp.SetDword(f, "Port", static_cast<uint32_t>(ftpPort));
  ftp.SetString(f, "Folder", kFtpFolder);
  ftp.SetString(f, "Username", "cam");
  ftp.SetString(f, "Password", "pa55");
  ftp.SetDword(f, "Passive", 1);
  ASSERT_TRUE(ftp.Save((home + "/Ftp.cfg").c_str()));

  CImgList images;
  IMGINFO* image = images.AddImage("Cam");
  ASSERT_TRUE(image);
  CFGGROUP* g = image->settings->FindOrAddGroup("Settings");
  image->settings->SetDword(g, "Type", kBackgroundVideo);
  image->settings->SetDword(g, "Driver", pattern);
  ASSERT_TRUE(images.SaveAll());
}

// A stand-in for the desktop's xdg-open that only records what it was asked to open.
std::string WriteOpenRecorder(const std::string& binFolder, const std::string& record) {
  const std::string script = binFolder + "/xdg-open";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << record << "'\n";
  chmod(script.c_str(), 0755);
  return script;
}

TEST(CaptureModeRun, EmailsUploadsAndGoesBackToTheMainWindow) {
  const std::string missing = MissingXTools();
  if (!missing.empty()) GTEST_SKIP() << "the whole-program run needs " << missing << " (not installed)";
  ASSERT_EQ(access(kProgram, X_OK), 0) << kProgram;
  TempDir home, profile, ftpRoot, bin;
  std::filesystem::create_directories(kKeepFolder);
  std::filesystem::create_directories(ftpRoot.File(kFtpFolder));
  const std::string log = kKeepFolder + "/capture-mode-program-output.txt";
  std::remove(log.c_str());

  PeerProcess ftp;
  ASSERT_TRUE(ftp.StartWithPortLine({kPython, PeerScript("ftp_server.py"), ftpRoot.path(), "cam", "pa55"}));
  WriteFixture(home.path(), ftp.port());
  if (HasFatalFailure()) return;
  const std::string opened = bin.File("opened.txt");
  WriteOpenRecorder(bin.path(), opened);
  const char* path = std::getenv("PATH");
  setenv("PATH", (bin.path() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);

  XSession x;
  ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
  SetProgramEnvironment(profile.path());

  // A failed step shows what the program said.
  struct ShowOutputOnFailure {
    const std::string& log;
    ~ShowOutputOnFailure() {
      if (::testing::Test::HasFailure()) std::fprintf(stderr, "program output:\n%s\n", TempDir::Read(log).c_str());
    }
  } showOutput{log};
  ProgramChild program;
  ASSERT_TRUE(program.Start({kProgram}, log));
  const std::string window = x.WaitForWindow("^Capture Mode$");
  ASSERT_FALSE(window.empty()) << "the capture window did not open\n" << TempDir::Read(log);
  EXPECT_TRUE(x.FindWindows("^Marrowfield Peltrane$").empty()) << "the main window stays hidden in capture mode";
  WindowGeometry g;
  ASSERT_TRUE(x.Geometry(window, &g));
  ASSERT_GE(g.width, CDlgCaptureMode::kMinWidth);
  ASSERT_GE(g.height, CDlgCaptureMode::kMinHeight);
  // The live picture moves.
  const std::string first = x.Grab(window);
  EXPECT_FALSE(x.WaitForChange(window, first, false).empty()) << "the picture stands still";
  ASSERT_TRUE(x.Screenshot(window, "capture-mode-01-window.png"));

  CConfigFile settings;
  ASSERT_TRUE(settings.Load(home.File("Default.mfp").c_str()));
  const std::vector<uint32_t> shown = VisibleCaptureModeButtons(ReadCaptureModeSwitches(settings));

  // E-mail: the draft is written and handed to the desktop's mail program.
  const QPoint email = StripButton(g, shown, CDlgCaptureMode::kEmail);
  ASSERT_TRUE(x.Click(window, email.x(), email.y()));
  ASSERT_TRUE(WaitUntil([&] { return !TempDir::Read(opened).empty(); })) << "xdg-open was not called";
  const std::string draft = home.File("_Email.eml");
  // One call, with the draft in the program folder (as a path or as its file: address).
  const std::string asked = TempDir::Read(opened);
  EXPECT_TRUE(asked == draft + "\n" || asked == "file://" + draft + "\n") << asked;
  std::map<std::string, std::string> mail = ReadMail(draft);
  EXPECT_EQ(mail["header:X-Unsent"], "1");
  EXPECT_EQ(mail["defects"], "0");
  std::string attachment;
  for (int i = 0; i < 8; ++i)
    if (mail["part" + std::to_string(i) + ".filename"] == kMailedName) attachment = std::to_string(i);
  ASSERT_FALSE(attachment.empty()) << "no attachment named " << kMailedName;
  EXPECT_EQ(mail["part" + attachment + ".type"], "image/jpeg");
  // The attachment's decoded bytes are a picture.
  const std::string saved = home.File("attachment.jpg");
  std::string out;
  ASSERT_TRUE(RunCapture({kPython, "-c",
                          "import email,sys\n"
                          "m=email.message_from_binary_file(open(sys.argv[1],'rb'))\n"
                          "p=[p for p in m.walk() if p.get_filename()==sys.argv[2]][0]\n"
                          "open(sys.argv[3],'wb').write(p.get_payload(decode=True))\n",
                          draft, kMailedName, saved},
                         &out));
  int width = 0;
  EXPECT_TRUE(DecodesAsJpeg(saved, &width));

  // FTP Upload: the picture lands in the server group's folder.
  const QPoint upload = StripButton(g, shown, CDlgCaptureMode::kFtpUpload);
  ASSERT_TRUE(x.Click(window, upload.x(), upload.y()));
  const std::string uploaded = ftpRoot.File(std::string(kFtpFolder) + "/" + kUploadName);
  EXPECT_TRUE(WaitUntil([&] { return DecodesAsJpeg(uploaded); }))
      << "nothing decodable reached pyftpdlib at " << kFtpFolder << "/" << kUploadName;

  // Advanced Mode: the main window comes back and the capture window goes.
  const QPoint advanced = StripButton(g, shown, CDlgCaptureMode::kAdvancedMode);
  ASSERT_TRUE(x.Click(window, advanced.x(), advanced.y()));
  const std::string main = x.WaitForWindow("^Marrowfield Peltrane$");
  ASSERT_FALSE(main.empty()) << "Advanced Mode did not show the main window";
  EXPECT_TRUE(x.WaitWindowGone("^Capture Mode$"));
  WindowGeometry placed;
  EXPECT_TRUE(x.Geometry(main, &placed));
  EXPECT_EQ(placed.x, kMainPlacement.left);
  EXPECT_EQ(placed.y, kMainPlacement.top);
  EXPECT_EQ(placed.width, kMainPlacement.right - kMainPlacement.left) << "not where it was left";
  EXPECT_EQ(placed.height, kMainPlacement.bottom - kMainPlacement.top);
  x.WaitForChange(main, x.Grab(main), false);  // painted, and live again
  EXPECT_FALSE(x.KeepWindows(program.pid(), "capture-mode-02").empty());  // the main window and the screen

  // File > Exit ends the program in order; it was left in the advanced mode.
  ASSERT_TRUE(x.Key(main, {"alt+f"}));
  platform::SleepMs(300);
  ASSERT_TRUE(x.Key(main, {"Up", "Return"}));
  EXPECT_EQ(program.WaitExit(kPatienceMs), 0) << TempDir::Read(log);
  uint32_t captureMode = 9;
  CConfigFile after;
  ASSERT_TRUE(after.Load(home.File("Default.mfp").c_str()));
  EXPECT_TRUE(after.GetGroupDword("Settings", "CaptureMode", &captureMode));
  EXPECT_EQ(captureMode, 0u);
  WINDOWSTATE kept;
  EXPECT_TRUE(after.RestoreWindowPos(kept, 1280, 1024, "Positions", "MainWindow", true, true, false, false));
  EXPECT_EQ(kept.rect.right - kept.rect.left, kMainPlacement.right - kMainPlacement.left);
  EXPECT_EQ(kept.rect.bottom - kept.rect.top, kMainPlacement.bottom - kMainPlacement.top);
}

}  // namespace
