// A newcomer's first start of the whole program under a private Xvfb, from an empty program
// folder: the setup wizard opens by itself, and going through its local web server route
// (Welcome, Image Properties, Publish Method, Local Web Server, Finish) on a port chosen here
// ends with a live picture that curl fetches from the program's web server. The settings files
// the route writes are read back with the program's own stores, and a second start serves the
// picture again without the wizard. A screenshot of each page is kept beside the test log
// (first-start-NN-<page>.png).
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "capture/capture_driver.h"
#include "foundation/config_file.h"
#include "foundation/key_tree.h"
#include "imaging/image_wrapper.h"
#include "imaging/offscreen_canvas.h"
#include "program/x_session.h"
#include "publish/pub_info.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "webserver/web_stores.h"

namespace {

// The wizard host's fixed layout (500 x 380, buttons 75 x 23 along the bottom, the page frame
// under a 48-pixel title strip): the middle of Next (Finish on the last page).
constexpr int kWizardWidth = 500, kWizardHeight = 380;
constexpr int kNextX = kWizardWidth - 14 - 2 * 75 + 37, kNextY = kWizardHeight - 10 - 23 + 11;
// A point inside the first row of a page, whatever the fonts make of the rows below it.
constexpr int kFirstRowY = 48 + 7 + 18;

uint32_t SettingOf(const std::string& file, const char* name, uint32_t fallback) {
  CConfigFile cfg;
  uint32_t value = fallback;
  if (!cfg.Load(file.c_str()) || !cfg.GetGroupDword("Settings", name, &value)) return fallback;
  return value;
}

std::string LookUp(const std::vector<std::pair<std::string, std::string>>& map, const std::string& key) {
  for (const auto& [k, v] : map)
    if (k == key) return v;
  return "<none>";
}

class FirstStart : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = MissingXTools();
    if (!missing.empty()) GTEST_SKIP() << "the whole-program run needs " << missing << " (not installed)";
    ASSERT_EQ(access(kProgram, X_OK), 0) << kProgram;
    std::filesystem::create_directories(kKeepFolder);
    log_ = kKeepFolder + "/first-start-program-output.txt";
    std::remove(log_.c_str());
    setenv("PELTRANE_HOME", home_.path().c_str(), 1);
    SetProgramEnvironment(profile_.path());
    // A first start checks for updates on the maker's site: through a proxy that refuses,
    // so nothing leaves the machine.
    const std::string proxy = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort());
    setenv("http_proxy", proxy.c_str(), 1);
    ASSERT_FALSE(x_.Display().empty()) << "Xvfb did not start";
  }

  // A failed step shows what the program said.
  void TearDown() override {
    if (HasFailure()) std::fprintf(stderr, "program output:\n%s\n", TempDir::Read(log_).c_str());
  }

  // Waits for the window's picture to settle after the last input and keeps it.
  void Keep(const std::string& window, const std::string& before, const std::string& name) {
    shown_ = x_.WaitForChange(window, before);
    EXPECT_FALSE(shown_.empty()) << name << ": the window did not redraw";
    EXPECT_TRUE(x_.Screenshot(window, name)) << name;
  }

  // Starts the program and waits for the end of its start-up: "Log.txt", which each start
  // makes anew, gets its entry once the main window's initialisation (with the setup wizard,
  // when it opens) is over.
  void StartProgram(ProgramChild& program) {
    std::remove(home_.File("Log.txt").c_str());
    ASSERT_TRUE(program.Start({kProgram}, log_));
    ASSERT_TRUE(WaitUntil(
        [&] { return TempDir::Read(home_.File("Log.txt")).find("Application Started") != std::string::npos; },
        30000))
        << TempDir::Read(log_);
  }

  TempDir home_, profile_;
  XSession x_;
  std::string log_;
  std::string shown_;
};

TEST_F(FirstStart, WizardLeadsFromAnEmptyFolderToALiveImageOnTheWebServer) {
  const int port = FreeLoopbackPort();
  ProgramChild program;
  ASSERT_TRUE(program.Start({kProgram}, log_));

  // The wizard opens by itself over the main window.
  std::string wizard = x_.WaitForWindow("^D-I Zoved$");
  ASSERT_FALSE(wizard.empty()) << "the setup wizard did not open\n" << TempDir::Read(log_);
  EXPECT_FALSE(x_.FindWindows("^Marrowfield Peltrane$").empty()) << "no main window beside the wizard";
  WindowGeometry g;
  ASSERT_TRUE(x_.Geometry(wizard, &g));
  ASSERT_EQ(g.width, kWizardWidth);
  ASSERT_EQ(g.height, kWizardHeight);

  // Each step looks the wizard up by its name again, so a window the toolkit made anew is
  // still found.
  auto step = [&] {
    const std::string now = x_.WaitForWindow("^D-I Zoved$");
    if (!now.empty() && now != wizard) std::fprintf(stderr, "the wizard's window is now %s\n", now.c_str());
    if (!now.empty()) wizard = now;
  };
  shown_ = x_.WaitForStill(wizard);
  ASSERT_TRUE(x_.Screenshot(wizard, "first-start-01-welcome.png"));

  std::string before = shown_;
  step();
  ASSERT_TRUE(x_.Click(wizard, kNextX, kNextY));
  Keep(wizard, before, "first-start-02-image-properties.png");  // "Image 1" over the first device

  before = shown_;
  step();
  ASSERT_TRUE(x_.Click(wizard, kNextX, kNextY));
  Keep(wizard, before, "first-start-03-publish-method.png");

  // The first choice ("I do not want to publish...") is checked; the arrow key moves the
  // check to the next one, the web server on this computer.
  before = shown_;
  step();
  ASSERT_TRUE(x_.Click(wizard, 100, kFirstRowY));
  step();
  ASSERT_TRUE(x_.Key(wizard, {"Down"}));
  Keep(wizard, before, "first-start-04-publish-method-web-server.png");

  before = shown_;
  step();
  ASSERT_TRUE(x_.Click(wizard, kNextX, kNextY));
  Keep(wizard, before, "first-start-05-local-web-server.png");

  // The root folder's field is the first row; the port lies three fields on in the focus
  // order (root, its browse button, the file name, the port).
  before = shown_;
  step();
  ASSERT_TRUE(x_.Click(wizard, kWizardWidth / 2, kFirstRowY));
  step();
  ASSERT_TRUE(x_.Key(wizard, {"Tab", "Tab", "Tab", "ctrl+a"}));
  ASSERT_TRUE(x_.Type(wizard, std::to_string(port)));
  Keep(wizard, before, "first-start-06-local-web-server-port.png");

  step();
  ASSERT_TRUE(x_.Click(wizard, kNextX, kNextY));  // Finish
  const std::string question = x_.WaitForWindow("^Run HTHM Publisher\\?$");
  ASSERT_FALSE(question.empty()) << "no question about the HTML pages after Finish";
  EXPECT_TRUE(x_.WaitWindowGone("^D-I Zoved$"));
  x_.WaitForStill(question);
  EXPECT_TRUE(x_.Screenshot(question, "first-start-07-html-question.png"));
  ASSERT_TRUE(x_.Key(question, {"alt+n"}));
  ASSERT_TRUE(x_.WaitWindowGone("^Run HTHM Publisher\\?$"));

  // A live picture from the web server.
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/Image1.jpg";
  const std::string first = home_.File("fetched1.jpg"), second = home_.File("fetched2.jpg");
  ASSERT_TRUE(WaitUntil([&] { return Fetch(url, first); })) << url << "\n" << TempDir::Read(log_);
  CImageWrapper picture;
  ASSERT_TRUE(picture.Load(first.c_str(), "jpg")) << "not a JPEG";
  EXPECT_GT(picture.Canvas().Width(), 0);
  EXPECT_TRUE(WaitUntil(
      [&] {
        platform::SleepMs(200);
        return Fetch(url, second) && TempDir::Read(second) != TempDir::Read(first);
      },
      10000))
      << "the served picture does not change";
  platform::SleepMs(300);
  EXPECT_FALSE(x_.KeepWindows(program.pid(), "first-start-08").empty());  // the main window and the screen

  // What the route wrote when the wizard ended, read with the program's stores.
  const std::string settings = home_.File("Default.mfp");
  EXPECT_EQ(SettingOf(settings, "WebServerPort", 0), static_cast<uint32_t>(port));
  EXPECT_EQ(SettingOf(settings, "WebServerHttp", 9), 0u) << "no guest password was given";
  CKeyTree web;
  ASSERT_TRUE(web.LoadRegFile(home_.File("Webserver.cfg").c_str()));
  const std::string root = LookUp(ReadValueMap(web, "FolderMap"), "");
  EXPECT_EQ(root, home_.File("MyWebSite"));
  EXPECT_TRUE(std::filesystem::is_directory(root));
  EXPECT_EQ(LookUp(ReadValueMap(web, "ImageMap"), "Image1.jpg"), "Image 1");
  CConfigFile image;
  ASSERT_TRUE(image.Load(home_.File("Image 1.llo").c_str()));
  uint32_t type = 99, driver = 99;
  EXPECT_TRUE(image.GetGroupDword("Settings", "Type", &type));
  EXPECT_TRUE(image.GetGroupDword("Settings", "Driver", &driver));
  EXPECT_EQ(type, 1u) << "a live video image";
  EXPECT_EQ(driver, MakeSystemCaptureCatalog()->Enumerate().front().index) << "the first device of the list";
  CPubList tasks;
  EXPECT_TRUE(tasks.Load(home_.File("Publishing.cfg")));
  EXPECT_EQ(tasks.Count(), 0u) << "the web server route adds no task";

  // The desktop session's end keeps the server running for the next start.
  kill(program.pid(), SIGTERM);
  ASSERT_EQ(program.WaitExit(kPatienceMs), 0) << TempDir::Read(log_);
  EXPECT_EQ(SettingOf(settings, "WebServerRunning", 0), 1u);

  // The second start has its image: no wizard, and the same picture is served at once.
  ProgramChild again;
  StartProgram(again);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitUntil([&] { return Fetch(url, second); })) << TempDir::Read(log_);
  EXPECT_EQ(TempDir::Read(second).substr(0, 2), "\xFF\xD8");
  EXPECT_TRUE(x_.FindWindows("^D-I Zoved$").empty()) << "the wizard opened on a start that has an image";
  kill(again.pid(), SIGTERM);
  EXPECT_EQ(again.WaitExit(kPatienceMs), 0) << TempDir::Read(log_);
}

}  // namespace
