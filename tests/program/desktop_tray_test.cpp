// The whole program on a desktop with a window manager and a system tray host: the tray
// icon appears, its menu opens and runs its commands, minimising puts the window into the
// tray and a click on the icon brings it back, and Exit from the tray menu ends the program
// in order (status 0). A program folder that cannot be written says so in a modal box that
// stays above the event log popping up with it. A screenshot of every window the runs open
// is kept beside the test log (desktop-*.png).
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "capture/image_list.h"
#include "foundation/config_file.h"
#include "program/x_session.h"
#include "support/peer_process.h"
#include "support/program_settings.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

constexpr const char* kMainWindow = "^Marrowfield Peltrane$";

class Desktop : public ::testing::Test {
 protected:
  void Start(XSession& x, const std::string& name) {
    ASSERT_FALSE(x.Display().empty()) << "Xvfb, the window manager or the tray host did not start";
    ASSERT_EQ(access(kProgram, X_OK), 0) << kProgram;
    std::filesystem::create_directories(kKeepFolder);
    log_ = kKeepFolder + "/desktop-" + name + "-program-output.txt";
    std::remove(log_.c_str());
    SetProgramEnvironment(profile_.path());
    const std::string proxy = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort());
    setenv("http_proxy", proxy.c_str(), 1);
    ASSERT_TRUE(program_.Start({kProgram}, log_));
  }
  void TearDown() override {
    if (HasFailure()) std::fprintf(stderr, "program output:\n%s\n", TempDir::Read(log_).c_str());
  }
  // A program folder with one image, so that neither the first start's wizard nor the
  // update check opens.
  void WriteSettings(const std::string& home) {
    setenv("PELTRANE_HOME", home.c_str(), 1);
    ASSERT_TRUE(testhome::WriteStartSettings(home));
    CImgList images;
    ASSERT_TRUE(images.AddImage("Cam"));
    ASSERT_TRUE(images.SaveAll());
  }

  // Starts the program as `name` on a program folder from WriteSettings and waits for its main
  // window and its tray icon.
  void StartWithTrayIcon(XSession& x, const std::string& name, std::string* main, std::string* icon) {
    WriteSettings(home_.path());
    if (HasFatalFailure()) return;
    Start(x, name);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitUntil(
        [&] { return TempDir::Read(home_.File("Log.txt")).find("Application Started") != std::string::npos; },
        30000))
        << "the program did not start";
    *main = x.WaitForWindow(kMainWindow);
    ASSERT_FALSE(main->empty()) << "no main window";
    *icon = x.WaitForTrayIcon("peltrane");
    ASSERT_FALSE(icon->empty()) << "no tray icon";
  }

  // Opens the tray icon's menu with a right click: the window that came with it.
  // `afterClick` runs once the click is sent.
  // On a loaded machine the X server now and then hands the program a right click on the icon
  // only when a second one follows (the program waits in its X reader meanwhile), so a click
  // that brought no menu in kClickAgainMs is sent once more.
  static std::string OpenTrayMenu(XSession& x, const std::string& icon,
                                  const std::function<void()>& afterClick = nullptr) {
    constexpr int kClickAgainMs = 15000;
    const std::vector<std::string> before = x.FindWindows("");
    std::string menu;
    auto menuShown = [&] {
      for (const std::string& w : x.FindWindows(""))
        if (std::find(before.begin(), before.end(), w) == before.end()) menu = w;
      if (menu.empty()) platform::SleepMs(100);
      return !menu.empty();
    };
    for (int click = 1; click <= 2 && menu.empty(); ++click) {
      WindowGeometry g;
      if (!x.Geometry(icon, &g) || !x.Click(icon, g.width / 2, g.height / 2, 3)) return "";
      if (click == 1 && afterClick) afterClick();
      WaitUntil(menuShown, click == 1 ? kClickAgainMs : kPatienceMs);
    }
    return menu;
  }

  TempDir home_, profile_;
  ProgramChild program_;
  std::string log_;
};

TEST_F(Desktop, TheTrayIconsMenuMinimisingAndExitWork) {
  if (const std::string missing = MissingXTools(true); !missing.empty())
    GTEST_SKIP() << "the desktop run needs " << missing << " (not installed)";
  XSession x("1280x1024x24", XSession::Tray::kHost);
  // The main window, and the icon in the tray.
  std::string main, icon;
  StartWithTrayIcon(x, "tray", &main, &icon);
  if (HasFatalFailure()) return;
  x.WaitForStill(main, 3000);  // the activity graph may keep it moving
  x.KeepWindows(program_.pid(), "desktop-tray-01");

  // Its menu: About opens the About box.
  WindowGeometry g;
  ASSERT_TRUE(x.Geometry(icon, &g));
  std::string menu = OpenTrayMenu(x, icon);
  ASSERT_FALSE(menu.empty()) << "the tray menu did not open";
  x.WaitForStill(menu);
  x.Screenshot(menu, "desktop-tray-02-menu.png");
  ASSERT_TRUE(x.Key(menu, {"Down", "Return"}));  // the first item: About
  const std::string about = x.WaitForWindow("^About Marrowfield Peltrane$");
  ASSERT_FALSE(about.empty()) << "About did not open from the tray menu";
  x.WaitForStill(about);
  x.KeepWindows(program_.pid(), "desktop-tray-03");
  ASSERT_TRUE(x.Key(about, {"Escape"}));
  ASSERT_TRUE(x.WaitWindowGone("^About Marrowfield Peltrane$"));

  // Minimised, the window goes into the tray; a click on the icon brings it back.
  ASSERT_TRUE(x.Minimize(main));
  EXPECT_TRUE(x.WaitWindowGone(kMainWindow)) << "the minimised window stayed on the screen";
  x.Screenshot("root", "desktop-tray-04-minimised.png");
  ASSERT_TRUE(x.Click(icon, g.width / 2, g.height / 2));
  const std::string restored = x.WaitForWindow(kMainWindow);
  ASSERT_FALSE(restored.empty()) << "a click on the tray icon did not bring the window back";
  x.WaitForStill(restored, 3000);
  x.KeepWindows(program_.pid(), "desktop-tray-05-restored");

  // Exit from the tray menu: the last item.
  menu = OpenTrayMenu(x, icon);
  ASSERT_FALSE(menu.empty());
  ASSERT_TRUE(x.Key(menu, {"Up", "Return"}));
  EXPECT_EQ(program_.WaitExit(kPatienceMs), 0) << "Exit from the tray menu did not end the program";
  EXPECT_NE(TempDir::Read(home_.File("Log.txt")).find("Application Started"), std::string::npos);
}

// One click on the tray icon brings the window back, every time: over many rounds of
// minimising into the tray, and after starts that went into the tray at once (the window
// was minimised when the program last ended).
TEST_F(Desktop, OneClickOnTheTrayIconRestoresTheWindow) {
  if (const std::string missing = MissingXTools(true); !missing.empty())
    GTEST_SKIP() << "the desktop run needs " << missing << " (not installed)";
  XSession x("1280x1024x24", XSession::Tray::kHost);
  WriteSettings(home_.path());
  if (HasFatalFailure()) return;
  auto click = [&](const std::string& icon, int button) {
    WindowGeometry g;
    return x.Geometry(icon, &g) && x.Click(icon, g.width / 2, g.height / 2, button);
  };
  for (int start = 1; start <= 3; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    std::remove(home_.File("Log.txt").c_str());
    Start(x, "tray-clicks-" + std::to_string(start));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitUntil(
        [&] { return TempDir::Read(home_.File("Log.txt")).find("Application Started") != std::string::npos; },
        30000))
        << "the program did not start";
    const std::string icon = x.WaitForTrayIcon("peltrane");
    ASSERT_FALSE(icon.empty()) << "no tray icon";
    if (start > 1) {
      // Minimised at the last end: this start went into the tray.
      ASSERT_TRUE(x.WaitWindowGone(kMainWindow)) << "the start did not go into the tray";
      x.Screenshot("root", "desktop-tray-minimised-start.png");
      ASSERT_TRUE(click(icon, 1));
      ASSERT_FALSE(x.WaitForWindow(kMainWindow).empty())
          << "one click did not bring the window of a start in the tray";
    }
    for (int round = 1; round <= (start == 1 ? 7 : 2); ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      const std::string main = x.WaitForWindow(kMainWindow);
      ASSERT_FALSE(main.empty());
      ASSERT_TRUE(x.Minimize(main));
      ASSERT_TRUE(x.WaitWindowGone(kMainWindow)) << "the minimised window stayed on the screen";
      ASSERT_TRUE(click(icon, 1));
      ASSERT_FALSE(x.WaitForWindow(kMainWindow).empty()) << "one click did not bring the window back";
    }
    // Minimised into the tray, and ended from the tray menu's last item, Exit.
    ASSERT_TRUE(x.Minimize(x.WaitForWindow(kMainWindow)));
    ASSERT_TRUE(x.WaitWindowGone(kMainWindow));
    const std::string menu = OpenTrayMenu(x, icon);
    ASSERT_FALSE(menu.empty()) << "the tray menu did not open";
    ASSERT_TRUE(x.Key(menu, {"Up", "Return"}));
    ASSERT_EQ(program_.WaitExit(kPatienceMs), 0);
  }
}

// A click on the tray icon that comes before the program has read of its own minimising
// (a busy program reads both at once) still brings the window back, and a right click there
// still opens the menu: what the minimising does later must not undo them. The program is
// held stopped while the window manager minimises the window and the click is sent.
TEST_F(Desktop, AClickOnTheTrayIconRightAfterMinimisingIsNotUndone) {
  if (const std::string missing = MissingXTools(true); !missing.empty())
    GTEST_SKIP() << "the desktop run needs " << missing << " (not installed)";
  XSession x("1280x1024x24", XSession::Tray::kHost);
  std::string main, icon;
  StartWithTrayIcon(x, "tray-busy", &main, &icon);
  if (HasFatalFailure()) return;
  WindowGeometry g;
  ASSERT_TRUE(x.Geometry(icon, &g));
  auto minimiseWhileBusy = [&] {
    ASSERT_EQ(kill(program_.pid(), SIGSTOP), 0);
    ASSERT_TRUE(x.Minimize(x.WaitForWindow(kMainWindow)));
    ASSERT_TRUE(x.WaitWindowGone(kMainWindow)) << "the window did not minimise";
  };

  // A left click: the window comes back and stays. The tray menu opening after it shows
  // that the program has read everything the click and the minimising sent it.
  minimiseWhileBusy();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(x.Click(icon, g.width / 2, g.height / 2, 1));
  ASSERT_EQ(kill(program_.pid(), SIGCONT), 0);
  ASSERT_FALSE(x.WaitForWindow(kMainWindow).empty()) << "the click did not bring the window back";
  std::string menu = OpenTrayMenu(x, icon);
  ASSERT_FALSE(menu.empty()) << "the tray menu did not open";
  EXPECT_FALSE(x.FindWindows(kMainWindow).empty()) << "the window went back into the tray after the click";
  x.KeepWindows(program_.pid(), "desktop-tray-busy-01-restored");
  ASSERT_TRUE(x.Key(menu, {"Escape"}));
  ASSERT_TRUE(WaitUntil([&] {
    const std::vector<std::string> shown = x.FindWindows("");
    if (std::find(shown.begin(), shown.end(), menu) == shown.end()) return true;
    platform::SleepMs(50);
    return false;
  })) << "the tray menu did not close";

  // A right click: the menu opens and stays open until it is used; its Exit ends the program.
  minimiseWhileBusy();
  if (HasFatalFailure()) return;
  menu = OpenTrayMenu(x, icon, [&] { kill(program_.pid(), SIGCONT); });
  ASSERT_FALSE(menu.empty()) << "the tray menu did not open";
  x.WaitForStill(menu, 3000);
  x.Screenshot(menu, "desktop-tray-busy-02-menu.png");
  ASSERT_TRUE(x.Key(menu, {"Up", "Return"}));
  EXPECT_EQ(program_.WaitExit(kPatienceMs), 0) << "Exit from the tray menu did not end the program";
}

// A modal window never leaves the program out of reach: minimised under Options > Settings,
// the main window does not go into the tray, a click on the tray icon brings it back with
// the dialog on top, and the tray menu's Exit ends the program under the dialog in order,
// as a termination signal does.
TEST_F(Desktop, UnderAModalWindowTheTrayBringsTheWindowBackAndExitEndsTheProgram) {
  if (const std::string missing = MissingXTools(true); !missing.empty())
    GTEST_SKIP() << "the desktop run needs " << missing << " (not installed)";
  XSession x("1280x1024x24", XSession::Tray::kHost);
  std::string main, icon;
  StartWithTrayIcon(x, "tray-modal", &main, &icon);
  if (HasFatalFailure()) return;
  WindowGeometry g;
  ASSERT_TRUE(x.Geometry(icon, &g));

  ASSERT_TRUE(x.Focus(main));
  ASSERT_TRUE(x.Key(main, {"alt+o"}));
  platform::SleepMs(300);  // the menu pops up
  ASSERT_TRUE(x.Key(main, {"s"}));
  const std::string settings = x.WaitForWindow("^Settings$");
  ASSERT_FALSE(settings.empty()) << "Options > Settings did not open";
  x.WaitForStill(settings, 3000);

  ASSERT_TRUE(x.Minimize(main));
  ASSERT_TRUE(x.WaitWindowGone(kMainWindow)) << "the window did not minimise";
  x.Screenshot("root", "desktop-tray-modal-01-minimised.png");
  ASSERT_TRUE(x.Click(icon, g.width / 2, g.height / 2));
  const std::string restored = x.WaitForWindow(kMainWindow);
  ASSERT_FALSE(restored.empty()) << "a click on the tray icon under the dialog did not bring the window back";
  ASSERT_FALSE(x.WaitForWindow("^Settings$").empty()) << "the dialog did not come back with the window";
  // Above the window (the tray host, a dock, stays above both).
  EXPECT_TRUE(WaitUntil([&] {
    const std::vector<std::string> stack = x.Stacking();
    const auto dialog = std::find(stack.begin(), stack.end(), settings);
    const auto window = std::find(stack.begin(), stack.end(), restored);
    if (dialog != stack.end() && window != stack.end() && dialog > window) return true;
    platform::SleepMs(50);
    return false;
  })) << "the dialog is not above the window";
  x.KeepWindows(program_.pid(), "desktop-tray-modal-02-restored");

  // The tray menu opens under the dialog; its Exit ends the program in order.
  const std::string menu = OpenTrayMenu(x, icon);
  ASSERT_FALSE(menu.empty()) << "the tray menu did not open under the dialog";
  x.WaitForStill(menu, 3000);
  x.Screenshot(menu, "desktop-tray-modal-03-menu.png");
  ASSERT_TRUE(x.Key(menu, {"Up", "Return"}));
  EXPECT_EQ(program_.WaitExit(kPatienceMs), 0) << "Exit from the tray menu did not end the program";
  CConfigFile saved;
  uint32_t runTimes = 0;
  ASSERT_TRUE(saved.Load(home_.File("Default.mfp").c_str()));
  EXPECT_TRUE(saved.GetGroupDword("Settings", "RunTimes", &runTimes));
  EXPECT_EQ(runTimes, 5u) << "the settings were not saved";
}

// A program folder that cannot be used (it would lie below a file) is said in a box above
// every window, naming the folder, and on standard error; the start ends once it is read,
// with a failure status.
TEST_F(Desktop, AnUnusableFolderIsSaidInABoxAboveEveryWindowAndEndsTheStart) {
  if (const std::string missing = MissingXTools(); !missing.empty())
    GTEST_SKIP() << "the desktop run needs " << missing << " (not installed)";
  XSession x;
  const std::string file = home_.Write("plain-file", "x");
  const std::string folder = file + "/sub";
  setenv("PELTRANE_HOME", folder.c_str(), 1);  // below a file: it can never be made
  Start(x, "unusable");
  if (HasFatalFailure()) return;
  const std::string box = x.WaitForWindow(kMainWindow);
  ASSERT_FALSE(box.empty()) << "no box";
  x.WaitForStill(box);
  x.KeepWindows(program_.pid(), "desktop-unusable");
  const std::vector<std::string> stack = x.Stacking();
  ASSERT_FALSE(stack.empty());
  EXPECT_EQ(stack.back(), box) << "the box is not above every window";
  EXPECT_TRUE(x.FindWindows("^Event Log$").empty());
  ASSERT_TRUE(x.Key(box, {"Return"}));
  EXPECT_EQ(program_.WaitExit(kPatienceMs), 1);
  const std::string said = TempDir::Read(log_);
  EXPECT_NE(said.find("\"" + folder + "\" cannot be used"), std::string::npos) << said;
  EXPECT_EQ(TempDir::Read(file), "x");
}

}  // namespace
