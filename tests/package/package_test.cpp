// The Debian package as a user installs it: cpack builds it from this build and it is
// unpacked into a temporary root; the desktop's own validators check its desktop entry and
// AppStream file, lintian the package, readelf the program's hardening; the unpacked
// program, started once on the offscreen platform with the user's data folder as its
// program folder, serves a live image, takes its HTML schemes from the package's share
// folder and writes nothing into the unpacked root.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "capture/image_list.h"
#include "foundation/key_tree.h"
#include "imaging/image_wrapper.h"
#include "platform/files.h"
#include "platform/program_folder.h"
#include "program/x_session.h"
#include "support/live_image.h"
#include "support/peer_process.h"
#include "support/program_settings.h"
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
  ASSERT_TRUE(testhome::WriteStartSettings(
      home, {{"WebServerRunning", 1}, {"WebServerPort", static_cast<uint32_t>(port)}}));
  CKeyTree web;
  web.GetOrAddKey("ImageMap")->SetString("live.jpg", "Cam");
  ASSERT_TRUE(web.SaveRegFile((home + "/Webserver.cfg").c_str()));
  CImgList images;
  IMGINFO* image = images.AddImage("Cam");
  ASSERT_TRUE(image);
  testimage::SetLiveVideo(*image, testimage::TestPatternDriver());
  ASSERT_TRUE(images.SaveAll());
}

// The package, built once from this build and unpacked into a temporary root.
class Package : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* tool :
         {"dpkg-deb", "dpkg-shlibdeps", "desktop-file-validate", "appstreamcli", "lintian", "readelf", "curl"})
      ASSERT_TRUE(OnPath(tool)) << tool << " is not installed (scripts/install-deps.sh --tests)";
    work_ = new TempDir;
    std::string out;
    ASSERT_TRUE(RunJoined({PELTRANE_CPACK, "--config", PELTRANE_BINARY_DIR "/CPackConfig.cmake", "-G", "DEB", "-B",
                           work_->File("out")},
                          &out, 300000))
        << out;
    deb_ = OnlyDeb(work_->File("out"));
    ASSERT_FALSE(deb_.empty()) << out;
    ASSERT_TRUE(RunJoined({"dpkg-deb", "-x", deb_, work_->File("root")}, &out)) << out;
  }
  static void TearDownTestSuite() {
    delete work_;
    work_ = nullptr;
  }
  void SetUp() override {
    if (deb_.empty()) GTEST_SKIP() << "no package was built";
  }

  static std::string Usr() { return work_->File("root/usr"); }

  static TempDir* work_;
  static std::string deb_;
};
TempDir* Package::work_ = nullptr;
std::string Package::deb_;

TEST_F(Package, InstallsAsADesktopProgram) {
  const std::string& deb = deb_;
  std::string out;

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

  const std::string usr = Usr();
  const std::string desktop = usr + "/share/applications/" + kAppId + ".desktop";
  const std::string metainfo = usr + "/share/metainfo/" + kAppId + ".metainfo.xml";
  for (const std::string& file :
       {usr + "/bin/peltrane", usr + "/share/" + kAppId + "/html_templates/Gallery/index.htm",
        usr + "/share/" + kAppId + "/html_templates/Live Image/index.htm", usr + "/share/man/man1/peltrane.1.gz"})
    EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
  // Nothing in the folder that is the user's data folder for the prefix ~/.local.
  EXPECT_FALSE(std::filesystem::exists(usr + "/share/peltrane"));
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
}

// Built with Debian's hardening: position independent, stack protector, fortified libc
// calls, relocations read-only and bound at start; and every library it names is one it
// uses (each is a dependency of the package).
TEST_F(Package, ItsProgramIsHardenedAndLinksOnlyLibrariesItUses) {
  const std::string program = Usr() + "/bin/peltrane";
  std::string out;
  ASSERT_TRUE(RunCapture({"readelf", "-hlW", program}, &out)) << out;
  EXPECT_NE(out.find("DYN (Position-Independent Executable file)"), std::string::npos) << "not PIE";
  EXPECT_NE(out.find("GNU_RELRO"), std::string::npos) << "no read-only relocations";
  ASSERT_TRUE(RunCapture({"readelf", "-dW", program}, &out)) << out;
  EXPECT_TRUE(out.find("BIND_NOW") != std::string::npos || out.find("Flags: NOW") != std::string::npos)
      << "relocations are bound lazily:\n" << out;
  // Reproducible: the machine's build and source folders are nowhere in it.
  const std::string bytes = TempDir::Read(program);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.find(PELTRANE_SOURCE_DIR), std::string::npos) << "the program holds " PELTRANE_SOURCE_DIR;
  EXPECT_EQ(bytes.find(PELTRANE_BINARY_DIR), std::string::npos) << "the program holds " PELTRANE_BINARY_DIR;
  ASSERT_TRUE(RunCapture({"readelf", "--dyn-syms", "-W", program}, &out)) << out;
  EXPECT_NE(out.find(" __stack_chk_fail@"), std::string::npos) << "no stack protector";
  EXPECT_NE(out.find(" __memcpy_chk@"), std::string::npos) << "no fortified calls";
  // ldd -u names the libraries the program is linked with but takes no symbol from; the
  // dynamic loader, which runs every program anyway, may be among them.
  RunJoined({"ldd", "-u", program}, &out);
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    EXPECT_TRUE(line.find("/lib") == std::string::npos || line.find("/ld-linux") != std::string::npos) << line;
}

// lintian, as Debian's archive runs it, finds no error and no warning; the documentation
// folder holds the copyright, the changelog and the list of what the program does not do.
// Only what the first window needs is linked: the web engine is a library of its own that the
// HTML preview loads from the package's lib folder, and libcurl is loaded by the first
// transfer, so neither is mapped and bound at start; the package still depends on both.
// What the program loads when first used is no library it needs to start, and the package
// still depends on it.
TEST_F(Package, ItsProgramStartsWithoutTheLibrariesItLoadsWhenFirstUsed) {
  std::string needed;
  ASSERT_TRUE(RunCapture({"readelf", "-dW", Usr() + "/bin/peltrane"}, &needed)) << needed;
  std::string depends;
  ASSERT_TRUE(RunCapture({"dpkg-deb", "-f", deb_, "Depends"}, &depends));
  const struct {
    const char* library;
    const char* package;
  } late[] = {{"WebEngine", "libqt6webenginewidgets6"}, {"libcurl", "libcurl4"},   {"libsodium", "libsodium23"},
              {"libasound", "libasound2"},              {"libv4l", "libv4l-0"},    {"libgif", "libgif7"},
              {"PrintSupport", "libqt6printsupport6"}};
  for (const auto& l : late) {
    EXPECT_EQ(needed.find(l.library), std::string::npos) << l.library << "\n" << needed;
    EXPECT_NE(depends.find(l.package), std::string::npos) << l.package << "\n" << depends;
  }
  std::string out;
  const std::string webView = Usr() + "/lib/peltrane/plugins/peltrane-webview.so";
  ASSERT_TRUE(std::filesystem::is_regular_file(webView));
  ASSERT_TRUE(RunCapture({"readelf", "-dW", webView}, &out)) << out;
  EXPECT_NE(out.find("libQt6WebEngineWidgets.so"), std::string::npos) << out;
  const std::string print = Usr() + "/lib/peltrane/plugins/peltrane-print.so";
  ASSERT_TRUE(std::filesystem::is_regular_file(print));
  ASSERT_TRUE(RunCapture({"readelf", "-dW", print}, &out)) << out;
  EXPECT_NE(out.find("libQt6PrintSupport.so"), std::string::npos) << out;
}

TEST_F(Package, LintianFindsNoErrorOrWarning) {
  std::string out;
  RunJoined({"lintian", "--no-tag-display-limit", deb_}, &out, 300000);
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    EXPECT_FALSE(line.starts_with("E: ") || line.starts_with("W: ")) << line;
  const std::string doc = Usr() + "/share/doc/peltrane/";
  EXPECT_TRUE(TempDir::Read(doc + "copyright").starts_with(
      "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
  ASSERT_TRUE(RunCapture({"gzip", "-dc", doc + "changelog.gz"}, &out));
  EXPECT_TRUE(out.starts_with("peltrane (1.99013) ")) << out;
  const std::string limits = TempDir::Read(doc + "README");
  EXPECT_TRUE(limits.starts_with("Peltrane: What it does not do")) << limits;
  EXPECT_NE(limits.find("\n- Threads are never killed"), std::string::npos) << limits;
  EXPECT_EQ(limits.find("\n## "), std::string::npos) << "more than the one section:\n" << limits;
}

// The unpacked program with no display and no PELTRANE_HOME, as a user (or root, who may
// write the unpacked usr/bin) starts it: its program folder is the user's data folder,
// set up beforehand; its HTML schemes come from the package's share folder (a mark put
// there shows it), and it serves a live JPEG.
TEST_F(Package, ItsProgramServesALiveImageAndWritesNothingBesideItself) {
  const std::string usr = Usr();
  TempDir data, profile;
  ASSERT_TRUE(
      platform::AtomicReplaceFile(usr + "/share/" + kAppId + "/html_templates/Gallery/from-package.txt", "mark"));
  const std::vector<std::string> packaged = FilesUnder(usr);
  const std::string home = data.File("peltrane");
  ASSERT_TRUE(platform::MakeFolders(home, 0700));
  const int port = FreeLoopbackPort();
  WriteProgramFolder(home, port);
  if (HasFatalFailure()) return;
  unsetenv("PELTRANE_HOME");
  unsetenv("PELTRANE_RESOURCES");
  setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("XDG_CONFIG_HOME", profile.path().c_str(), 1);
  setenv("PELTRANE_SOUND_DEVICE", "null", 1);
  const std::string programLog = data.File("program-output.txt");
  ProgramChild program;
  ASSERT_TRUE(program.Start({usr + "/bin/peltrane"}, programLog));
  const std::string picture = data.File("live.jpg");
  ASSERT_TRUE(WaitUntil([&] { return Fetch("http://127.0.0.1:" + std::to_string(port) + "/live.jpg", picture); }))
      << TempDir::Read(programLog);
  EXPECT_EQ(TempDir::Read(picture).substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(TempDir::Read(home + "/HTML Templates/Gallery/from-package.txt"), "mark");

  kill(program.pid(), SIGTERM);
  EXPECT_EQ(program.WaitExit(15000), 0) << TempDir::Read(programLog);
  // Its settings and logs went to the data folder, nothing beside the executable.
  EXPECT_EQ(FilesUnder(usr), packaged);
  EXPECT_TRUE(std::filesystem::is_regular_file(home + "/Log.txt"));
}

// Installed as the README says, "cmake --install build --prefix ~/.local": the shipped files
// go beside the user's data folder (~/.local/share/peltrane), never into it, and the
// installed program, started on that data folder, takes its HTML schemes from them.
TEST(LocalInstall, TheShippedFilesStayOutOfTheUsersDataFolder) {
  TempDir user, profile;
  const std::string local = user.File(".local");
  std::string out;
  ASSERT_TRUE(RunJoined({"cmake", "--install", PELTRANE_BINARY_DIR, "--prefix", local}, &out, 120000)) << out;
  const std::string data = local + "/share/peltrane";
  EXPECT_FALSE(std::filesystem::exists(data)) << "the install wrote into the data folder";
  const std::string shipped = local + "/share/" + kAppId + "/html_templates/Gallery/index.htm";
  ASSERT_TRUE(std::filesystem::is_regular_file(shipped)) << out;
  ASSERT_TRUE(
      platform::AtomicReplaceFile(local + "/share/" + kAppId + "/html_templates/Gallery/installed.txt", "mark"));

  ASSERT_TRUE(platform::MakeFolders(data, 0700));
  WriteProgramFolder(data, FreeLoopbackPort());
  if (HasFatalFailure()) return;
  unsetenv("PELTRANE_HOME");
  unsetenv("PELTRANE_RESOURCES");
  setenv("HOME", user.path().c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("XDG_CONFIG_HOME", profile.path().c_str(), 1);
  setenv("PELTRANE_SOUND_DEVICE", "null", 1);
  const std::string programLog = user.File("program-output.txt");
  ProgramChild program;
  ASSERT_TRUE(program.Start({local + "/bin/peltrane"}, programLog));
  ASSERT_TRUE(WaitUntil(
      [&] { return TempDir::Read(data + "/Log.txt").find("Application Started") != std::string::npos; }))
      << TempDir::Read(programLog);
  EXPECT_EQ(TempDir::Read(data + "/HTML Templates/Gallery/installed.txt"), "mark") << TempDir::Read(programLog);
  kill(program.pid(), SIGTERM);
  EXPECT_EQ(program.WaitExit(kPatienceMs), 0) << TempDir::Read(programLog);
  EXPECT_FALSE(std::filesystem::exists(data + "/html_templates"));
}

}  // namespace
