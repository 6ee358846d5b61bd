// The Debian package as a user installs it: cpack builds it from this build, it is unpacked
// into a temporary root, the desktop's own validators check its desktop entry and AppStream
// file, and the unpacked program, started once on the offscreen platform on a temporary
// program folder, serves a live image and takes its HTML schemes from the package's share
// folder.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "capture/image_list.h"
#include "foundation/config_file.h"
#include "foundation/key_tree.h"
#include "imaging/image_wrapper.h"
#include "platform/files.h"
#include "program/x_session.h"
#include "support/live_image.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

constexpr char kAppId[] = "com.marrowfield.peltrane";

// Runs a tool with its standard error joined to its output; true when it ended with status 0.
bool RunJoined(const std::vector<std::string>& argv, std::string* out, int timeoutMs = 60000) {
  std::vector<std::string> shell = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1"};
  shell.insert(shell.end(), argv.begin(), argv.end());
  return RunCapture(shell, out, timeoutMs);
}

std::string OnlyDeb(const std::string& folder) {
  std::string found;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > 4 && name.ends_with(".deb")) found = folder + "/" + name;
    }
    closedir(d);
  }
  return found;
}

// A program folder that starts without the setup wizard: the web server on `port` serves the
// test pattern as "live.jpg".
void WriteProgramFolder(const std::string& home, int port) {
  setenv("PELTRANE_HOME", home.c_str(), 1);
  CConfigFile settings;
  CFGGROUP* s = settings.FindOrAddGroup("Settings");
  settings.SetDword(s, "RunTimes", 4);
  settings.SetDword(s, "AutoUpdateCheck", 0);
  settings.SetDword(s, "WebServerRunning", 1);
  settings.SetDword(s, "WebServerPort", static_cast<uint32_t>(port));
  ASSERT_TRUE(settings.Save((home + "/Default.mfp").c_str()));
  CKeyTree web;
  web.GetOrAddKey("ImageMap")->SetString("live.jpg", "Cam");
  ASSERT_TRUE(web.SaveRegFile((home + "/Webserver.cfg").c_str()));
  CImgList images;
  IMGINFO* image = images.AddImage("Cam");
  ASSERT_TRUE(image);
  testimage::SetLiveVideo(*image, testimage::TestPatternDriver());
  ASSERT_TRUE(images.SaveAll());
}

TEST(Package, InstallsAsADesktopProgramAndItsProgramServesALiveImage) {
  for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "desktop-file-validate", "appstreamcli", "curl"})
    ASSERT_TRUE(OnPath(tool)) << tool << " is not installed (scripts/install-deps.sh --tests)";
  TempDir work;
  std::string out;
  ASSERT_TRUE(RunJoined({PELTRANE_CPACK, "--config", PELTRANE_BINARY_DIR "/CPackConfig.cmake", "-G", "DEB", "-B",
                         work.File("out")},
                        &out, 300000))
      << out;
  const std::string deb = OnlyDeb(work.File("out"));
  ASSERT_FALSE(deb.empty()) << out;

  // Its dependencies are the shared libraries the program links: no build tool, no -dev.
  ASSERT_TRUE(RunCapture({"dpkg-deb", "-f", deb, "Depends"}, &out));
  ASSERT_NE(out.find("libqt6widgets6"), std::string::npos) << out;
  std::istringstream depends(out);
  for (std::string item; std::getline(depends, item, ',');) {
    const size_t begin = item.find_first_not_of(" \n");
    if (begin == std::string::npos) continue;
    const std::string name = item.substr(begin, item.find_first_of(" (\n", begin) - begin);
    EXPECT_TRUE(name.starts_with("lib") || name == "zlib1g") << name;
    EXPECT_FALSE(name.ends_with("-dev")) << name;
  }

  const std::string root = work.File("root");
  ASSERT_TRUE(RunJoined({"dpkg-deb", "-x", deb, root}, &out)) << out;
  const std::string usr = root + "/usr";
  const std::string desktop = usr + "/share/applications/" + kAppId + ".desktop";
  const std::string metainfo = usr + "/share/metainfo/" + kAppId + ".metainfo.xml";
  for (const std::string& file :
       {usr + "/bin/peltrane", usr + "/share/peltrane/html_templates/Gallery/index.htm",
        usr + "/share/peltrane/html_templates/Live Image/index.htm", usr + "/share/man/man1/peltrane.1.gz"})
    EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const std::string icon = usr + "/share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) +
                             "/apps/peltrane.png";
    CImageWrapper png;
    ASSERT_TRUE(png.Load(icon.c_str(), "png")) << icon;
    EXPECT_EQ(png.GetWidth(), size) << icon;
  }
  EXPECT_TRUE(RunJoined({"desktop-file-validate", desktop}, &out)) << out;
  EXPECT_EQ(out, "") << "desktop-file-validate warns";
  EXPECT_NE(TempDir::Read(desktop).find("\nCategories=AudioVideo;Video;\n"), std::string::npos);
  EXPECT_TRUE(RunJoined({"appstreamcli", "validate", "--no-net", metainfo}, &out)) << out;
  EXPECT_TRUE(RunJoined({"gzip", "-t", usr + "/share/man/man1/peltrane.1.gz"}, &out)) << out;

  // The unpacked program on a fresh program folder, with no display: its HTML schemes come
  // from the package's share folder (a mark put there shows it), and it serves a live JPEG.
  TempDir home, profile;
  ASSERT_TRUE(platform::AtomicReplaceFile(usr + "/share/peltrane/html_templates/Gallery/from-package.txt", "mark"));
  const int port = FreeLoopbackPort();
  WriteProgramFolder(home.path(), port);
  if (HasFatalFailure()) return;
  unsetenv("PELTRANE_RESOURCES");
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("XDG_CONFIG_HOME", profile.path().c_str(), 1);
  setenv("PELTRANE_SOUND_DEVICE", "null", 1);
  setenv("LSAN_OPTIONS", "suppressions=" PELTRANE_SOURCE_DIR "/tests/program/lsan.supp", 1);
  const std::string programLog = work.File("program-output.txt");
  ProgramChild program;
  ASSERT_TRUE(program.Start({usr + "/bin/peltrane"}, programLog));
  const std::string picture = work.File("live.jpg");
  ASSERT_TRUE(WaitUntil([&] { return Fetch("http://127.0.0.1:" + std::to_string(port) + "/live.jpg", picture); }, 30000))
      << TempDir::Read(programLog);
  EXPECT_EQ(TempDir::Read(picture).substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(TempDir::Read(home.File("HTML Templates/Gallery/from-package.txt")), "mark");

  kill(program.pid(), SIGTERM);
  EXPECT_EQ(program.WaitExit(15000), 0) << TempDir::Read(programLog);
}

}  // namespace
