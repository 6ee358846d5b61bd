// The whole program under a private Xvfb, from a fixture program folder: one image with a
// time stamp over the test-pattern device, the web server on a free port, one publish task
// to pyftpdlib and one into a folder. It must start, show its main window, serve a live
// JPEG whose stamp changes, publish both ways, and on SIGTERM shut down in order. A
// screenshot of each of its windows and of the screen is kept beside the test log.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/capture_driver.h"
#include "capture/image_list.h"
#include "capture/overlay.h"
#include "foundation/config_file.h"
#include "foundation/key_tree.h"
#include "imaging/image_wrapper.h"
#include "imaging/offscreen_canvas.h"
#include "program/x_session.h"
#include "publish/pub_info.h"
#include "support/live_image.h"
#include "support/peer_process.h"
#include "support/program_settings.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

std::vector<std::string> ListFiles(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(d);
  }
  return names;
}

double StampDifference(const std::string& a, const std::string& b) {
  CImageWrapper ia, ib;
  if (!ia.Load(a.c_str(), "jpg") || !ib.Load(b.c_str(), "jpg")) return -1;
  const COffscreenCanvas& ca = ia.Canvas();
  const COffscreenCanvas& cb = ib.Canvas();
  double sum = 0;
  int n = 0;
  for (int y = 0; y < 40 && y < ca.Height() && y < cb.Height(); ++y) {
    for (int x = 0; x < 200 && x < ca.Width() && x < cb.Width(); ++x) {
      for (int c = 0; c < 3; ++c) sum += std::abs(ca.Pixel(x, y)[c] - cb.Pixel(x, y)[c]);
      n += 3;
    }
  }
  return n ? sum / n : -1;
}

uint32_t EndToEndRunTimes(const std::string& path) {
  CConfigFile cfg;
  uint32_t n = 0;
  if (!cfg.Load(path.c_str()) || !cfg.GetGroupDword("Settings", "RunTimes", &n)) return 0;
  return n;
}

// The fixture program folder.
void WriteFixture(const std::string& home, int webPort, int ftpPort, const std::string& outFolder) {
  setenv("PELTRANE_HOME", home.c_str(), 1);
  const uint32_t pattern = testimage::TestPatternDriver();

  ASSERT_TRUE(testhome::WriteStartSettings(home, {{"WebServerRunning", 1},
                                                  {"WebServerPort", static_cast<uint32_t>(webPort)},
                                                  {"EnablePublishing", 1},
                                                  {"EnableFtpLog", 1}}));

  CKeyTree web;
  web.GetOrAddKey("ImageMap")->SetString("live.jpg", "Cam");
  ASSERT_TRUE(web.SaveRegFile((home + "/Webserver.cfg").c_str()));

  CConfigFile ftp;
  CFGGROUP* f = ftp.FindOrAddGroup("Local FTP");
  ftp.SetString(f, "ServerName", "Local FTP");
  ftp.SetString(f, "Address", "127.0.0.1");
  ftp.SetDword(f, "Port", static_cast<uint32_t>(ftpPort));
  ftp.SetString(f, "Folder", "");
  ftp.SetString(f, "Username", "cam");
  ftp.SetString(f, "Password", "pa55");
  ftp.SetDword(f, "Passive", 1);
  ftp.SetDword(f, "Rename", 1);  // through the FTP thread, whose dialogue goes to the FTP log
  ASSERT_TRUE(ftp.Save((home + "/Ftp.cfg").c_str()));

  CPubList tasks;
  PUBINFO toFtp;
  InitPubInfo(toFtp);
  toFtp.type = kPubFtp;
  toFtp.interval = 1;
  toFtp.image = "Cam";
  toFtp.str = "Local FTP";
  toFtp.filename = "cam.jpg";
  tasks.AddTask(toFtp);
  PUBINFO toFolder;
  InitPubInfo(toFolder);
  toFolder.type = kPubDisk;
  toFolder.interval = 1;
  toFolder.image = "Cam";
  toFolder.path = outFolder;
  toFolder.filename = "pic.jpg";
  tasks.AddTask(toFolder);
  ASSERT_TRUE(tasks.Save(home + "/Publishing.cfg"));
  FreePubInfo(toFtp);
  FreePubInfo(toFolder);

  CImgList images;
  IMGINFO* image = images.AddImage("Cam");
  ASSERT_TRUE(image);
  CFGGROUP* g = image->settings->FindOrAddGroup("Settings");
  image->settings->SetDword(g, "Type", kBackgroundVideo);
  image->settings->SetDword(g, "Driver", pattern);
  OVERLAYELEMENT stamp;
  stamp.Type = kElementTime;
  stamp.Rect = RECT{0, 0, 200, 40};
  stamp.Scale = image->Rect;
  stamp.Format = "%h:%m:%s";
  stamp.Font.lfHeight = -28;
  std::strcpy(stamp.Font.lfFaceName, "DejaVu Sans");
  image->overlay->AddElement(&stamp);
  ASSERT_TRUE(images.SaveAll());
}

TEST(Program, RunsEndToEndUnderXvfbAndShutsDownInOrderOnSigterm) {
  ASSERT_EQ(access(kProgram, X_OK), 0) << kProgram;
  TempDir home, profile, ftpRoot, outFolder;
  std::filesystem::create_directories(kKeepFolder);
  const std::string programLog = kKeepFolder + "/peltrane-program-output.txt";
  std::remove(programLog.c_str());

  PeerProcess ftp;
  ASSERT_TRUE(ftp.StartWithPortLine({kPython, PeerScript("ftp_server.py"), ftpRoot.path(), "cam", "pa55"}));
  const int webPort = FreeLoopbackPort();
  WriteFixture(home.path(), webPort, ftp.port(), outFolder.path());
  if (HasFatalFailure()) return;

  // A private X server with its window manager, on a display it picks itself.
  if (const std::string missing = MissingXTools(); !missing.empty())
    GTEST_SKIP() << "the whole-program run needs " << missing << " (not installed)";
  XSession x;
  ASSERT_FALSE(x.Display().empty()) << "Xvfb or the window manager did not start";
  const std::string display = x.Display();
  SetProgramEnvironment(profile.path());

  ProgramChild program;
  ASSERT_TRUE(program.Start({kProgram}, programLog));
  const std::string logFile = home.File("Log.txt");
  ASSERT_TRUE(WaitUntil([&] { return TempDir::Read(logFile).find("Application Started") != std::string::npos; }))
      << TempDir::Read(programLog);

  // The main window is mapped on the X server.
  std::string tree;
  ASSERT_TRUE(WaitUntil(
      [&] {
        RunCapture({"/usr/bin/xwininfo", "-display", display, "-root", "-tree"}, &tree);
        return tree.find("\"Marrowfield Peltrane\"") != std::string::npos;
      },
      10000))
      << tree;

  // The desktop matches the window to the installed desktop entry by its class.
  std::string wmClass;
  RunCapture({"/usr/bin/xprop", "-display", display, "-name", "Marrowfield Peltrane", "WM_CLASS"}, &wmClass);
  const std::string entry = TempDir::Read(PELTRANE_SOURCE_DIR "/program/share/com.marrowfield.peltrane.desktop");
  const size_t at = entry.find("\nStartupWMClass=");
  ASSERT_NE(at, std::string::npos);
  const std::string entryClass = entry.substr(at + 16, entry.find('\n', at + 1) - at - 16);
  EXPECT_NE(wmClass.find(", \"" + entryClass + "\"\n"), std::string::npos) << wmClass << " vs " << entryClass;

  // A live JPEG whose stamp changes.
  const std::string url = "http://127.0.0.1:" + std::to_string(webPort) + "/live.jpg";
  const std::string first = home.File("fetched1.jpg"), second = home.File("fetched2.jpg");
  ASSERT_TRUE(WaitUntil([&] { return Fetch(url, first); }));
  EXPECT_EQ(TempDir::Read(first).substr(0, 2), "\xFF\xD8");
  double changed = 0;
  WaitUntil(
      [&] {
        platform::SleepMs(300);
        changed = Fetch(url, second) ? StampDifference(first, second) : -1;
        return changed > 1.0;
      });
  EXPECT_GT(changed, 1.0) << "the time stamp did not change";

  // Both publish tasks deliver.
  EXPECT_TRUE(WaitUntil([&] { return !ListFiles(ftpRoot.path()).empty(); })) << "nothing reached pyftpdlib";
  EXPECT_TRUE(WaitUntil([&] { return !ListFiles(outFolder.path()).empty(); })) << "nothing reached the folder";
  if (!ListFiles(ftpRoot.path()).empty()) {
    WaitUntil([&] { return TempDir::Read(ftpRoot.File("cam.jpg")).size() > 1000; });
    EXPECT_EQ(TempDir::Read(ftpRoot.File("cam.jpg")).substr(0, 2), "\xFF\xD8");
  }
  const std::string ftpLog = TempDir::Read(home.File("FtpLog.txt"));
  EXPECT_NE(ftpLog.find("Tx: "), std::string::npos);
  EXPECT_EQ(ftpLog.find("pa55"), std::string::npos) << "the password reached the FTP log";

  // What the user sees, kept beside the test log.
  platform::SleepMs(500);
  const std::vector<std::string> kept = x.KeepWindows(program.pid(), "peltrane-end-to-end");
  EXPECT_NE(std::find(kept.begin(), kept.end(), "Marrowfield Peltrane"), kept.end()) << "no main window kept";

  // The desktop session's end: SIGTERM runs the ordered shutdown.
  ASSERT_TRUE(program.Running());
  kill(program.pid(), SIGTERM);
  EXPECT_EQ(program.WaitExit(kPatienceMs), 0) << TempDir::Read(programLog);

  EXPECT_NE(TempDir::Read(logFile).find("Application Started"), std::string::npos);
  EXPECT_EQ(EndToEndRunTimes(home.File("Default.mfp")), 5u);
  EXPECT_EQ(TempDir::Read(home.File("Default.bkp")), TempDir::Read(home.File("Default.mfp")));
  const std::string weblog = TempDir::Read(home.File("Weblog.txt"));
  EXPECT_NE(weblog.find("\"/live.jpg\" 200"), std::string::npos) << weblog;
  EXPECT_TRUE(std::filesystem::exists(home.File("Cam.llo")));
}

}  // namespace
