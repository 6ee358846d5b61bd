// The whole program's start, end, crash and restart under a private Xvfb, as desktop
// sessions and users do them: a termination signal under every kind of modal window ends
// it in order and frees its folder; neither a crash nor a signal under the settings dialog
// makes the next start give a published picture's number again; and View Image opens an
// image made in this run. Screenshots of the modal windows are kept beside the test log
// (lifecycle-*.png).
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "capture/image_list.h"
#include "capture/overlay.h"
#include "foundation/config_file.h"
#include "platform/instance_lock.h"
#include "platform/ticks.h"
#include "program/x_session.h"
#include "publish/pub_info.h"
#include "support/live_image.h"
#include "support/peer_process.h"
#include "support/program_settings.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "support/xvfb_server.h"

namespace {

uint32_t RunTimes(const std::string& path) {
  CConfigFile cfg;
  uint32_t n = 0;
  if (!cfg.Load(path.c_str()) || !cfg.GetGroupDword("Settings", "RunTimes", &n)) return 0;
  return n;
}

// Whether the process has a handler of its own for the signal (its start has installed it).
bool CatchesSignal(pid_t pid, int signal) {
  const std::string status = TempDir::Read("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("SigCgt:");
  if (at == std::string::npos) return false;
  const unsigned long long mask = std::strtoull(status.c_str() + at + 7, nullptr, 16);
  return ((mask >> (signal - 1)) & 1) != 0;
}

// The pid of this process's child of that command name (the first found), or -1.
pid_t ChildNamed(const std::string& name) {
  pid_t found = -1;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      const pid_t pid = static_cast<pid_t>(std::atol(e->d_name));
      if (pid <= 0) continue;
      // "pid (comm) state ppid ...": the name lies between the first '(' and the last ')'.
      const std::string stat = TempDir::Read("/proc/" + std::to_string(pid) + "/stat");
      const size_t open = stat.find('('), close = stat.rfind(')');
      if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) continue;
      if (stat.substr(open + 1, close - open - 1) != name) continue;
      if (std::atol(stat.c_str() + close + 4) == getpid()) {
        found = pid;
        break;
      }
    }
    closedir(d);
  }
  return found;
}

std::map<std::string, std::string> FilesIn(const std::string& folder) {
  std::map<std::string, std::string> files;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      // The bytes and the time of the last write: a picture rewritten alike still shows.
      const std::string path = folder + "/" + e->d_name;
      std::error_code ec;
      const auto written = std::filesystem::last_write_time(path, ec).time_since_epoch().count();
      files[e->d_name] = std::to_string(written) + ":" + TempDir::Read(path);
    }
    closedir(d);
  }
  return files;
}

// What a window manager sends when the user clicks a window's close box.
bool SendCloseRequest(const std::string& window) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = static_cast<Window>(std::stoul(window));
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event) != 0;
  XFlush(display);
  XCloseDisplay(display);
  return sent;
}

// A program folder with one image over the test pattern and, when `out` is given, a task
// that publishes a numbered picture into it every second.
void WriteFixture(const std::string& home, const std::string& out) {
  setenv("PELTRANE_HOME", home.c_str(), 1);  // where the image list saves
  ASSERT_TRUE(testhome::WriteStartSettings(home, {{"EnablePublishing", 1}}));
  if (!out.empty()) {
    CPubList tasks;
    PUBINFO task;
    InitPubInfo(task);
    task.type = kPubDisk;
    task.interval = 1;
    task.image = "Cam";
    task.path = out;
    task.filename = "pic#.jpg";
    task.f1 = kPubNumber;
    task.startIndex = 1;
    task.stopIndex = 100000;
    task.currentIndex = 1;
    tasks.AddTask(task);
    ASSERT_TRUE(tasks.Save(home + "/Publishing.cfg"));
    FreePubInfo(task);
  }
  CImgList images;
  IMGINFO* image = images.AddImage("Cam");
  ASSERT_TRUE(image);
  testimage::SetLiveVideo(*image, testimage::TestPatternDriver());
  ASSERT_TRUE(images.SaveAll());
}

// "Ftp.cfg" with the one server `name` on 127.0.0.1:`port`, its login "cam" and "pa55".
void WriteFtpServer(const std::string& home, const char* name, int port, uint32_t rename) {
  CConfigFile servers;
  CFGGROUP* f = servers.FindOrAddGroup(name);
  servers.SetString(f, "Address", "127.0.0.1");
  servers.SetDword(f, "Port", static_cast<uint32_t>(port));
  servers.SetString(f, "Username", "cam");
  servers.SetString(f, "Password", "pa55");
  servers.SetDword(f, "Rename", rename);
  ASSERT_TRUE(servers.Save((home + "/Ftp.cfg").c_str()));
}

// "Publishing.cfg" with `task` alone; the task's own values go with it.
void WriteOneTask(const std::string& home, PUBINFO& task) {
  CPubList tasks;
  tasks.AddTask(task);
  FreePubInfo(task);
  ASSERT_TRUE(tasks.Save(home + "/Publishing.cfg"));
}

class Lifecycle : public ::testing::Test {
 public:
  void SetUp() override {
    const std::string missing = MissingXTools();
    if (!missing.empty()) GTEST_SKIP() << "the whole-program run needs " << missing << " (not installed)";
    ASSERT_EQ(access(kProgram, X_OK), 0) << kProgram;
    std::filesystem::create_directories(kKeepFolder);
    log_ = kKeepFolder + "/lifecycle-program-output.txt";
    SetProgramEnvironment(profile_.path());
    // A first start checks for updates: through a proxy that refuses, so nothing leaves.
    const std::string proxy = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort());
    setenv("http_proxy", proxy.c_str(), 1);
    ASSERT_FALSE(x_.Display().empty()) << "Xvfb did not start";
  }
  void TearDown() override {
    if (HasFailure()) std::fprintf(stderr, "program output:\n%s\n", TempDir::Read(log_).c_str());
  }

  // Starts the program on `home` and waits for the end of its start-up ("Log.txt" is made
  // anew by each start and gets its entry once the initialisation is over); with
  // `waitStarted` false it returns once the program runs.
  bool Start(ProgramChild& program, const std::string& home, bool waitStarted = true,
             std::vector<std::string> args = {}) {
    setenv("PELTRANE_HOME", home.c_str(), 1);
    std::remove((home + "/Log.txt").c_str());
    args.insert(args.begin(), kProgram);
    if (!program.Start(args, log_)) return false;
    if (!waitStarted) return true;
    return WaitUntil(
        [&] { return TempDir::Read(home + "/Log.txt").find("Application Started") != std::string::npos; }, 30000);
  }

  // Gives the main window the keyboard and opens a menu command by its mnemonics.
  bool MenuCommand(const std::vector<std::string>& keys) {
    const std::string main = x_.WaitForWindow("^Marrowfield Peltrane$");
    if (main.empty() || !x_.Focus(main)) return false;
    for (const std::string& k : keys) {
      if (!x_.Key(main, {k})) return false;
      platform::SleepMs(300);  // the menu pops up
    }
    return true;
  }

  // Moves the wizard on by its Next button (the wizard host's fixed layout, 500 x 380) and
  // waits for the next page to be drawn.
  bool WizardNext(int times) {
    constexpr int kNextX = 500 - 14 - 2 * 75 + 37, kNextY = 380 - 10 - 23 + 11;
    for (int i = 0; i < times; ++i) {
      const std::string wizard = x_.WaitForWindow("^D-I Zoved$");
      if (wizard.empty()) return false;
      const std::string before = x_.WaitForStill(wizard, 5000);
      if (!x_.Click(wizard, kNextX, kNextY)) return false;
      x_.WaitForChange(wizard, before, true, 5000);
    }
    return true;
  }

  // The first-start wizard's route to a server list page: Welcome, Image Properties, and on
  // Publish Method the choice `downs` rows below the first; then Next with no server chosen.
  bool WizardToEmptyServerList(int downs) {
    if (!WizardNext(2)) return false;
    const std::string wizard = x_.WaitForWindow("^D-I Zoved$");
    if (wizard.empty() || !x_.Click(wizard, 100, 48 + 7 + 18)) return false;
    for (int i = 0; i < downs; ++i)
      if (!x_.Key(wizard, {"Down"})) return false;
    return WizardNext(2);
  }

  // Starts the program again on `home` until it has published three more pictures into `out`,
  // ends it, and checks that each of the pictures `before` is still there as it was.
  void ExpectARestartOverwritesNothing(const std::string& home, const std::string& out,
                                       const std::map<std::string, std::string>& before) {
    ProgramChild again;
    ASSERT_TRUE(Start(again, home)) << TempDir::Read(log_);
    ASSERT_TRUE(WaitUntil([&] { return FilesIn(out).size() >= before.size() + 3; }))
        << "the second run published nothing new";
    kill(again.pid(), SIGTERM);
    EXPECT_EQ(again.WaitExit(kPatienceMs), 0);
    const std::map<std::string, std::string> after = FilesIn(out);
    for (const auto& [name, bytes] : before) {
      auto it = after.find(name);
      ASSERT_NE(it, after.end()) << name;
      EXPECT_TRUE(it->second == bytes) << name << " was overwritten after the restart";
    }
  }

  TempDir profile_;
  XSession x_;
  std::string log_;
};

// A termination signal ends the program within its bound whatever modal window is open:
// the window goes without its questions, the one shutdown saves the settings, and the
// folder is free for the next start.
TEST_F(Lifecycle, ATerminationSignalEndsTheProgramUnderEveryModalWindow) {
  struct Case {
    const char* name;
    bool emptyFolder;                                 // the first start: the wizard opens by itself
    std::function<bool(Lifecycle&)> open;             // null: nothing to do
    const char* window;                               // the modal window's name
    int signal = SIGTERM;
  } cases[] = {
      // A box or a chooser over a page of a wizard: the window that owns the page goes only
      // after the one above it has returned.
      {"wizard-ftp-no-server-box", true, [](Lifecycle& t) { return t.WizardToEmptyServerList(2); }, "^No Server$"},
      {"wizard-email-no-server-box", true, [](Lifecycle& t) { return t.WizardToEmptyServerList(3); }, "^No Server$",
       SIGINT},
      {"new-image-background-chooser", false,
       [](Lifecycle& t) {
         if (!t.MenuCommand({"alt+f", "n"}) || !t.WizardNext(1)) return false;
         // Image Properties: the "Image" choice, then its "..." beside the background list.
         const std::string wizard = t.x_.WaitForWindow("^D-I Zoved$");
         if (wizard.empty() || !t.x_.Click(wizard, 24, 197)) return false;
         platform::SleepMs(300);
         return t.x_.Click(wizard, 398, 197);
       },
       "^Choose Background Image$"},
      {"settings-server-wizard-box", false,
       [](Lifecycle& t) {
         if (!t.MenuCommand({"alt+o", "s"})) return false;
         const std::string settings = t.x_.WaitForWindow("^Settings$");
         // The page tree finds "FTP" as it is typed; its server list's Add opens the server
         // wizard, whose Next with no address says the field is blank.
         if (settings.empty() || !t.x_.Focus(settings) || !t.x_.Type(settings, "FTP")) return false;
         const std::string before = t.x_.WaitForStill(settings, 5000);
         t.x_.WaitForChange(settings, before, true, 3000);
         if (!t.x_.Click(settings, 310, 327)) return false;
         // The server wizard has no name of its own to be found by: it takes the focus.
         std::string wizard;
         WaitUntil(
             [&] {
               wizard = t.x_.ActiveWindow();
               if (!wizard.empty() && wizard != settings) return true;
               platform::SleepMs(50);
               return false;
             },
             10000);
         return !wizard.empty() && wizard != settings && t.x_.Key(wizard, {"Return"});
       },
       "^Blank Field$", SIGINT},
      {"first-start-wizard", true, nullptr, "^D-I Zoved$"},
      {"new-image-wizard", false, [](Lifecycle& t) { return t.MenuCommand({"alt+f", "n"}); }, "^D-I Zoved$"},
      {"settings-dialog", false, [](Lifecycle& t) { return t.MenuCommand({"alt+o", "s"}); }, "^Settings$"},
      {"close-prompt", false,
       [](Lifecycle& t) {
         const std::string main = t.x_.WaitForWindow("^Marrowfield Peltrane$");
         return !main.empty() && SendCloseRequest(main);
       },
       "^Close Application$"},
      {"message-box", false, [](Lifecycle& t) { return t.MenuCommand({"alt+f", "d"}); },
       "^Confirm delete current image$"},
      {"file-chooser", false, [](Lifecycle& t) { return t.MenuCommand({"alt+f", "l"}); }, "^Load Overlay$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    if (!c.emptyFolder) WriteFixture(home.path(), "");
    if (HasFatalFailure()) return;
    ProgramChild program;
    ASSERT_TRUE(Start(program, home.path(), !c.emptyFolder)) << TempDir::Read(log_);
    if (c.open) { ASSERT_TRUE(c.open(*this)); }
    const std::string modal = x_.WaitForWindow(c.window);
    ASSERT_FALSE(modal.empty()) << "no modal window " << c.window;
    x_.WaitForStill(modal, 3000);
    EXPECT_TRUE(x_.Screenshot(modal, std::string("lifecycle-") + c.name + ".png"));

    const uint64_t signalled = platform::TickCount();
    kill(program.pid(), c.signal);
    EXPECT_EQ(program.WaitExit(kPatienceMs), 0) << "no end";
    std::fprintf(stderr, "%s: ended %llu ms after %s\n", c.name,
                 static_cast<unsigned long long>(platform::TickCount() - signalled), strsignal(c.signal));
    EXPECT_EQ(RunTimes(home.File("Default.mfp")), c.emptyFolder ? 1u : 5u) << "the settings were not saved";
    platform::InstanceLock lock;
    EXPECT_TRUE(lock.TryAcquireFolder(home.path())) << "the folder is still held";
    lock.Release();

    // The next start is not refused: a folder without an image opens the wizard again, one
    // with an image starts; and a signal ends it again.
    ProgramChild second;
    if (c.emptyFolder) {
      ASSERT_TRUE(Start(second, home.path(), false));
      EXPECT_FALSE(x_.WaitForWindow("^D-I Zoved$").empty()) << "the second start did not open the wizard";
    } else {
      ASSERT_TRUE(Start(second, home.path())) << "the second start did not start";
    }
    EXPECT_TRUE(x_.FindWindows("^Marrowfield Peltrane$").size() <= 1);
    kill(second.pid(), SIGTERM);
    EXPECT_EQ(second.WaitExit(kPatienceMs), 0);
    EXPECT_EQ(RunTimes(home.File("Default.mfp")), c.emptyFolder ? 2u : 6u);
  }
}

// The event log pops up on a failure above the other windows, but never over a modal
// window: a modal window blocks the log, so a log above it would hide the buttons that
// alone can end it. The modal window's own buttons stay on top and answer a click.
TEST_F(Lifecycle, TheEventLogNeverCoversAModalWindow) {
  // The log's own window is looked up each time: a change of its stacking layer makes
  // the toolkit create it anew.
  const std::string kLog = "event-log";
  auto above = [&](std::string top, std::string below) {
    for (std::string* w : {&top, &below})
      if (*w == kLog) *w = x_.WaitForWindow("^Event Log$", 1000);
    const std::vector<std::string> order = x_.Stacking();
    const auto t = std::find(order.begin(), order.end(), top), b = std::find(order.begin(), order.end(), below);
    return t != order.end() && b != order.end() && t > b;
  };
  {
    SCOPED_TRACE("a task failing every second while Settings is open");
    TempDir home;
    // The task's folder is a regular file: every picture fails to be written.
    const std::string blocker = home.Write("not-a-folder", "x");
    WriteFixture(home.path(), blocker);
    if (HasFatalFailure()) return;
    ProgramChild program;
    ASSERT_TRUE(Start(program, home.path())) << TempDir::Read(log_);
    // The toolbar strip's ninth button, Application Settings (a menu could be closed by the
    // log popping up while it opens).
    const std::string mainWindow = x_.WaitForWindow("^Marrowfield Peltrane$");
    ASSERT_FALSE(mainWindow.empty());
    ASSERT_TRUE(x_.Click(mainWindow, 290, 35));
    const std::string settings = x_.WaitForWindow("^Settings$");
    ASSERT_FALSE(settings.empty());
    ASSERT_FALSE(x_.WaitForWindow("^Event Log$").empty()) << "the failures did not pop up the event log";
    // Failures go on while Settings is open, each popping the log up again.
    const size_t failures = TempDir::Read(home.File("Log.txt")).size();
    ASSERT_TRUE(WaitUntil([&] { return TempDir::Read(home.File("Log.txt")).size() > failures + 200; }));
    x_.WaitForStill(settings, 3000);
    EXPECT_TRUE(x_.Screenshot("root", "lifecycle-event-log-under-settings.png"));
    EXPECT_TRUE(above(settings, kLog)) << "the event log lies over Settings";
    // Settings' Cancel, at its place from the bottom right corner, ends it.
    WindowGeometry g;
    ASSERT_TRUE(x_.Geometry(settings, &g));
    ASSERT_TRUE(x_.Click(settings, g.width - 138, g.height - 26));
    EXPECT_TRUE(x_.WaitWindowGone("^Settings$")) << "Settings' Cancel did not answer";
    // The log that waited under Settings comes up.
    const std::string main = x_.WaitForWindow("^Marrowfield Peltrane$");
    EXPECT_TRUE(WaitUntil([&] { return above(kLog, main); })) << "the event log did not come up";
    EXPECT_TRUE(x_.Screenshot("root", "lifecycle-event-log-after-settings.png"));
    kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.WaitExit(kPatienceMs), 0);
  }
  {
    SCOPED_TRACE("a damaged overlay file named on the command line");
    TempDir home;
    WriteFixture(home.path(), "");
    if (HasFatalFailure()) return;
    const std::string damaged = home.Write("damaged.ovl", std::string("\x01\x02garbage\n[Ele", 14));
    ProgramChild program;
    ASSERT_TRUE(Start(program, home.path(), false, {damaged}));
    const std::string box = x_.WaitForWindow("^Marrowfield Peltrane$");
    ASSERT_FALSE(box.empty());
    ASSERT_FALSE(x_.WaitForWindow("^Event Log$").empty()) << "the failure did not pop up the event log";
    x_.WaitForStill(box, 3000);
    EXPECT_TRUE(x_.Screenshot("root", "lifecycle-event-log-under-overlay-box.png"));
    // The box is the program's window of that name that is not the main window: the
    // smaller one.
    std::string found;
    for (const std::string& w : x_.FindWindows("^Marrowfield Peltrane$")) {
      WindowGeometry g;
      if (x_.Geometry(w, &g) && g.width < 600) found = w;
    }
    ASSERT_FALSE(found.empty()) << "no \"Error Reading Overlay File\" box";
    EXPECT_TRUE(above(found, kLog)) << "the event log lies over the box";
    WindowGeometry g;
    ASSERT_TRUE(x_.Geometry(found, &g));
    // The box's one button, OK, in its bottom right corner.
    ASSERT_TRUE(x_.Click(found, g.width - 50, g.height - 25));
    EXPECT_TRUE(WaitUntil(
        [&] { return TempDir::Read(home.File("Log.txt")).find("Application Started") != std::string::npos; }, 10000))
        << "the box's OK did not answer";
    std::string main;
    for (const std::string& w : x_.FindWindows("^Marrowfield Peltrane$"))
      if (w != found) main = w;
    EXPECT_TRUE(WaitUntil([&] { return above(kLog, main); })) << "the event log did not come up";
    kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.WaitExit(kPatienceMs), 0);
  }
}

// A crash (kill -9) while a numbered task publishes every second: the next start goes on
// from the number after the last one given, so no published picture is overwritten.
TEST_F(Lifecycle, ACrashNeverMakesTheNextStartOverwriteAPublishedPicture) {
  TempDir home, out;
  WriteFixture(home.path(), out.path());
  if (HasFatalFailure()) return;
  ProgramChild program;
  ASSERT_TRUE(Start(program, home.path())) << TempDir::Read(log_);
  ASSERT_TRUE(WaitUntil([&] { return FilesIn(out.path()).size() >= 3; })) << "nothing was published";
  kill(program.pid(), SIGKILL);
  program.WaitExit(kPatienceMs);
  // A picture that was being written at the kill may be cut; the ones before it are whole.
  const std::map<std::string, std::string> before = FilesIn(out.path());

  ExpectARestartOverwritesNothing(home.path(), out.path(), before);
}

// A termination signal while the settings dialog is open and a numbered task publishes
// every second: the program saves the counters the task had reached, not those of the
// dialog's opening, so the next start overwrites no picture published in the meantime.
TEST_F(Lifecycle, ATerminationSignalUnderTheSettingsKeepsTheNumbering) {
  TempDir home, out;
  WriteFixture(home.path(), out.path());
  if (HasFatalFailure()) return;
  ProgramChild program;
  ASSERT_TRUE(Start(program, home.path())) << TempDir::Read(log_);
  ASSERT_TRUE(WaitUntil([&] { return FilesIn(out.path()).size() >= 2; })) << "nothing was published";
  ASSERT_TRUE(MenuCommand({"alt+o", "s"}));
  const std::string settings = x_.WaitForWindow("^Settings$");
  ASSERT_FALSE(settings.empty());
  const size_t opened = FilesIn(out.path()).size();
  ASSERT_TRUE(WaitUntil([&] { return FilesIn(out.path()).size() >= opened + 3; }))
      << "nothing was published under the dialog";
  EXPECT_TRUE(x_.Screenshot(settings, "lifecycle-settings-numbering.png"));
  kill(program.pid(), SIGTERM);
  EXPECT_EQ(program.WaitExit(kPatienceMs), 0) << "no end";
  const std::map<std::string, std::string> before = FilesIn(out.path());

  ExpectARestartOverwritesNothing(home.path(), out.path(), before);
}

// A kill during an upload to a slow FTP server leaves a file there: the temporary file of an
// upload that renames, or the public picture itself, cut, of one that does not. The next start
// removes it and says so in the event log.
TEST_F(Lifecycle, WhatAnUploadCutByAKillLeftOnTheServerGoesAtTheNextStart) {
  struct Case {
    const char* name;
    uint32_t rename;
    const char* left;  // the file the kill leaves on the server
  };
  const Case cases[] = {{"rename", 1, "tmp_cam1.jpg"}, {"final name", 0, "cam1.jpg"}};
  for (const Case& c : cases) {
    TempDir home, root;
    PeerProcess ftp;
    // 1000 bytes a second: the first picture takes seconds to go.
    ASSERT_TRUE(ftp.StartWithPortLine({kPython, PeerScript("ftp_server.py"), root.path(), "cam", "pa55", "-", "1000"}));
    WriteFixture(home.path(), "");
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(WriteFtpServer(home.path(), "Slow FTP", ftp.port(), c.rename));
    PUBINFO task;
    InitPubInfo(task);
    task.type = kPubFtp;
    task.interval = 1;
    task.image = "Cam";
    task.str = "Slow FTP";
    task.filename = "cam#.jpg";  // every number has a name (and a temporary name) of its own
    task.f1 = kPubNumber;
    task.startIndex = 1;
    task.stopIndex = 100000;
    task.currentIndex = 1;
    ASSERT_NO_FATAL_FAILURE(WriteOneTask(home.path(), task));

    ProgramChild program;
    ASSERT_TRUE(Start(program, home.path())) << c.name << "\n" << TempDir::Read(log_);
    const std::string left = root.File(c.left);
    // The server makes the file at the store command; what it received may still wait in
    // its buffer.
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(left); }))
        << c.name << ": no upload got under way\n" << TempDir::Read(home.path() + "/Log.txt");
    kill(program.pid(), SIGKILL);
    program.WaitExit(kPatienceMs);
    ASSERT_TRUE(std::filesystem::exists(left)) << c.name << ": " << testing::PrintToString(FilesUnder(root.path()));

    // The next start publishes nothing, so only the cleaning reaches the server.
    CConfigFile settings;
    ASSERT_TRUE(settings.Load((home.path() + "/Default.mfp").c_str()));
    settings.SetDword(settings.FindOrAddGroup("Settings"), "EnablePublishing", 0);
    ASSERT_TRUE(settings.Save((home.path() + "/Default.mfp").c_str()));
    ProgramChild again;
    ASSERT_TRUE(Start(again, home.path())) << c.name << "\n" << TempDir::Read(log_);
    EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(left); })) << c.name << ": still there";
    const std::string removed = std::string("Removed \"") + c.left + "\" from 127.0.0.1:" + std::to_string(ftp.port());
    EXPECT_TRUE(WaitUntil([&] { return TempDir::Read(home.path() + "/Log.txt").find(removed) != std::string::npos; },
                          10000))
        << c.name << "\n" << TempDir::Read(home.path() + "/Log.txt");
    kill(again.pid(), SIGTERM);
    EXPECT_EQ(again.WaitExit(kPatienceMs), 0) << c.name;
    // Nothing is left to clean at the start after that.
    CConfigFile journal;
    journal.Load((home.path() + "/UploadJournal.cfg").c_str());
    EXPECT_EQ(journal.FirstGroup(), nullptr) << c.name;
  }
}

// A normal stop (SIGTERM) while a firing that uploads straight to the public name has only
// logged in: nothing reached the server, so the journal holds nothing, and the next start
// leaves the picture of the firing before there byte for byte.
TEST_F(Lifecycle, AStopWhileAnUploadLogsInLeavesThePreviousPictureOnTheServer) {
  TempDir home, root;
  const std::string previous = "\xFF\xD8 the picture of the firing before \xFF\xD9";
  root.Write("cam.jpg", previous);
  PeerProcess ftp;
  // The first login is never answered.
  ASSERT_TRUE(
      ftp.StartWithPortLine({kPython, PeerScript("ftp_server.py"), root.path(), "cam", "pa55", "-", "-", "PASS"}));
  WriteFixture(home.path(), "");
  if (HasFatalFailure()) return;
  ASSERT_NO_FATAL_FAILURE(WriteFtpServer(home.path(), "Home FTP", ftp.port(), 0));
  PUBINFO task;
  InitPubInfo(task);
  task.type = kPubFtp;
  task.interval = 3;
  task.image = "Cam";
  task.str = "Home FTP";
  task.filename = "cam.jpg";
  ASSERT_NO_FATAL_FAILURE(WriteOneTask(home.path(), task));

  ProgramChild program;
  ASSERT_TRUE(Start(program, home.path())) << TempDir::Read(log_);
  std::string said;
  ASSERT_TRUE(ftp.ReadLine(said, kPatienceMs)) << TempDir::Read(home.path() + "/Log.txt");
  EXPECT_EQ(said, "stalled PASS");
  kill(program.pid(), SIGTERM);
  ASSERT_EQ(program.WaitExit(kPatienceMs), 0);
  CConfigFile journal;
  journal.Load((home.path() + "/UploadJournal.cfg").c_str());
  EXPECT_EQ(journal.FirstGroup(), nullptr) << "an upload that never stored anything is in the journal";

  // The next start, publishing off: nothing is removed.
  CConfigFile settings;
  ASSERT_TRUE(settings.Load((home.path() + "/Default.mfp").c_str()));
  settings.SetDword(settings.FindOrAddGroup("Settings"), "EnablePublishing", 0);
  ASSERT_TRUE(settings.Save((home.path() + "/Default.mfp").c_str()));
  ProgramChild again;
  ASSERT_TRUE(Start(again, home.path())) << TempDir::Read(log_);
  kill(again.pid(), SIGTERM);
  EXPECT_EQ(again.WaitExit(kPatienceMs), 0);
  EXPECT_EQ(TempDir::Read(home.path() + "/Log.txt").find("Removed \""), std::string::npos)
      << TempDir::Read(home.path() + "/Log.txt");
  ASSERT_TRUE(std::filesystem::exists(root.File("cam.jpg")));
  EXPECT_TRUE(TempDir::Read(root.File("cam.jpg")) == previous) << "the previous picture was changed";
}

// An image the first-start wizard made in this run opens its view from the toolbar's View
// Image and from a double click on its thumbnail, as an image loaded at the start does.
TEST_F(Lifecycle, ViewImageOpensAnImageMadeInThisRun) {
  TempDir home;
  ProgramChild program;
  ASSERT_TRUE(Start(program, home.path(), false));
  // The wizard host's fixed layout (500 x 380): the middle of Next, Finish on the last page.
  constexpr int kNextX = 500 - 14 - 2 * 75 + 37, kNextY = 380 - 10 - 23 + 11;
  // Welcome, Image Properties ("Image 1" over the first device), and Publish Method with
  // its first choice, not to publish, which finishes the wizard.
  for (int page = 0; page < 3; ++page) {
    const std::string wizard = x_.WaitForWindow("^D-I Zoved$");
    ASSERT_FALSE(wizard.empty()) << "the wizard is not there at page " << page;
    const std::string before = x_.WaitForStill(wizard, 5000);
    ASSERT_TRUE(x_.Click(wizard, kNextX, kNextY));
    if (page < 2) x_.WaitForChange(wizard, before, true, 5000);
  }
  ASSERT_TRUE(x_.WaitWindowGone("^D-I Zoved$"));
  ASSERT_TRUE(WaitUntil(
      [&] { return TempDir::Read(home.File("Log.txt")).find("Application Started") != std::string::npos; }, 30000));
  const std::string main = x_.WaitForWindow("^Marrowfield Peltrane$");
  ASSERT_FALSE(main.empty());
  x_.WaitForStill(main, 5000);

  // The toolbar strip's sixth button (New Image, Delete Image | Enable Publishing, Refresh |
  // Properties, View Image).
  ASSERT_TRUE(x_.Click(main, 192, 35));
  std::string view = x_.WaitForWindow("^Image 1$");
  ASSERT_FALSE(view.empty()) << "View Image opened no view";
  x_.WaitForStill(view, 3000);
  EXPECT_TRUE(x_.Screenshot("root", "lifecycle-view-image.png"));
  ASSERT_TRUE(SendCloseRequest(view));
  ASSERT_TRUE(x_.WaitWindowGone("^Image 1$"));

  // The thumbnail in the image list, below the view.
  ASSERT_TRUE(x_.Click(main, 84, 549));  // the pointer is there: the double click follows at once
  std::string ignored;
  ASSERT_TRUE(RunCapture({"xdotool", "click", "--repeat", "2", "--delay", "80", "1"}, &ignored));
  view = x_.WaitForWindow("^Image 1$");
  EXPECT_FALSE(view.empty()) << "a double click on the thumbnail opened no view";

  kill(program.pid(), SIGTERM);
  EXPECT_EQ(program.WaitExit(kPatienceMs), 0);
}

// The display goes while the program runs (an X server that crashes, a logout without a
// session manager): the program says so and runs its ordinary end, so the settings of the
// run are saved and its folder is free; the status says the end was not asked for.
TEST(DisplayLost, TheProgramEndsInOrderWhenTheXServerGoes) {
  const std::string missing = MissingXTools();
  if (!missing.empty()) GTEST_SKIP() << "the whole-program run needs " << missing << " (not installed)";
  ASSERT_EQ(access(kProgram, X_OK), 0) << kProgram;
  std::filesystem::create_directories(kKeepFolder);
  TempDir home, profile;
  WriteFixture(home.path(), "");
  if (HasFatalFailure()) return;
  SetProgramEnvironment(profile.path());
  setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(FreeLoopbackPort())).c_str(), 1);
  XvfbServer server("640x480x24");
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  ScopedDisplay display(server.Display());
  const pid_t xvfb = ChildNamed("Xvfb");
  ASSERT_GT(xvfb, 0) << "no Xvfb among this test's children";

  const std::string out = kKeepFolder + "/display-lost-program-output.txt";
  std::remove(out.c_str());
  ProgramChild program;
  ASSERT_TRUE(program.Start({kProgram}, out));
  ASSERT_TRUE(WaitUntil(
      [&] { return TempDir::Read(home.File("Log.txt")).find("Application Started") != std::string::npos; }, 30000))
      << TempDir::Read(out);
  ASSERT_EQ(kill(xvfb, SIGKILL), 0);
  const int status = program.WaitExit(kPatienceMs);
  const std::string said = TempDir::Read(out);
  EXPECT_EQ(status, 1) << said;
  EXPECT_NE(said.find("peltrane: The connection to the display was lost"), std::string::npos) << said;
  EXPECT_EQ(RunTimes(home.File("Default.mfp")), 5u) << "the settings of the run were not saved";
  EXPECT_NE(TempDir::Read(home.File("Log.txt")).find("The connection to the display was lost"), std::string::npos);
  platform::InstanceLock folderLock;
  EXPECT_TRUE(folderLock.TryAcquireFolder(home.path())) << "the folder is still held";
}

// --help and --version answer on standard output and end the program before it needs a
// display or opens a window.
TEST(CommandLine, HelpAndVersionAnswerWithoutADisplay) {
  ASSERT_EQ(access(kProgram, X_OK), 0) << kProgram;
  const std::vector<std::string> noDisplay = {"/usr/bin/env", "-u", "DISPLAY", "QT_QPA_PLATFORM=xcb",
                                              "LSAN_OPTIONS=suppressions=" PELTRANE_SOURCE_DIR "/tests/program/lsan.supp"};
  auto run = [&](const char* option, std::string* out) {
    std::vector<std::string> argv = noDisplay;
    argv.push_back(kProgram);
    argv.push_back(option);
    return RunCapture(argv, out, 20000);
  };
  std::string out;
  ASSERT_TRUE(run("--version", &out)) << out;
  EXPECT_EQ(out, "Marrowfield Peltrane 1.99013\n");
  ASSERT_TRUE(run("--help", &out)) << out;
  EXPECT_NE(out.find("Usage: "), std::string::npos) << out;
  EXPECT_NE(out.find("--version"), std::string::npos) << out;
  EXPECT_NE(out.find("[file]"), std::string::npos) << out;
  EXPECT_EQ(out.find("-platform"), std::string::npos) << out;
  // --help-all adds Qt's own options (the platform's and the windows').
  const std::string help = out;
  ASSERT_TRUE(run("--help-all", &out)) << out;
  EXPECT_NE(out, help);
  EXPECT_NE(out.find("Usage: "), std::string::npos) << out;
  EXPECT_NE(out.find("[file]"), std::string::npos) << out;
  for (const char* option : {"help-all", "platform <platformName[:options]>", "qwindowtitle <title>", "reverse"})
    EXPECT_NE(out.find(option), std::string::npos) << option << "\n" << out;
  EXPECT_FALSE(run("--no-such-option", &out)) << out;
}

// The program without a screen, as the offscreen platform runs it with no display at all.
class NoScreen : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_EQ(access(kProgram, X_OK), 0) << kProgram;
    std::filesystem::create_directories(kKeepFolder);
  }

  // Starts the program on `home` with `args` (and the environment's `extraEnv`); its
  // standard output and error go to `out`.
  bool Start(ProgramChild& program, const std::string& home, const std::vector<std::string>& args,
             const std::string& out, const std::string& platform = "offscreen",
             const std::vector<std::string>& runAs = {}, const std::vector<std::string>& extraEnv = {}) {
    std::remove(out.c_str());
    std::vector<std::string> argv = runAs;
    argv.insert(argv.end(), {"/usr/bin/env", "-u", "DISPLAY", "QT_QPA_PLATFORM=" + platform,
                                     "PELTRANE_HOME=" + home, "XDG_CONFIG_HOME=" + profile_.path(),
                                     "PELTRANE_SOUND_DEVICE=null",
                                     // A first start checks for updates: through a proxy that refuses.
                                     "http_proxy=http://127.0.0.1:" + std::to_string(FreeLoopbackPort()),
                                     "LSAN_OPTIONS=suppressions=" PELTRANE_SOURCE_DIR "/tests/program/lsan.supp"});
    argv.insert(argv.end(), extraEnv.begin(), extraEnv.end());
    argv.push_back(kProgram);
    argv.insert(argv.end(), args.begin(), args.end());
    return program.Start(argv, out);
  }

  TempDir profile_;
};

// The command line is read before anything needs a display: a bad option is said the way
// command-line tools say it and ends with the usage error's status, not with Qt's abort for
// the display the X platform cannot reach.
TEST_F(NoScreen, ABadOptionIsSaidAndEndsWithTheUsageStatus) {
  TempDir home;
  const std::string out = kKeepFolder + "/no-screen-bad-option.txt";
  ProgramChild program;
  ASSERT_TRUE(Start(program, home.path(), {"--bogus"}, out, "xcb"));
  EXPECT_EQ(program.WaitExit(kPatienceMs), 2) << TempDir::Read(out);
  EXPECT_NE(TempDir::Read(out).find("peltrane: Unknown option 'bogus'."), std::string::npos) << TempDir::Read(out);
}

// Without a window system the toolkit would abort with a core dump: the start says that no
// display can be used and why, and ends with the failure status, before any window or file.
TEST_F(NoScreen, NoReachableDisplayIsSaidAndEndsTheStart) {
  TempDir home, runtime;
  struct Case {
    const char* name;
    std::vector<std::string> unset, set;  // beside DISPLAY and the program's own variables
    const char* said;
  } cases[] = {
      {"nothing-set", {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"}, {}, "no X display is set (DISPLAY)"},
      {"x-display-not-there", {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"}, {"DISPLAY=:4093"},
       "the X display \":4093\" does not answer"},
      {"wayland-not-there", {"WAYLAND_DISPLAY"}, {"QT_QPA_PLATFORM=wayland", "XDG_RUNTIME_DIR=" + runtime.path()},
       "no Wayland display is set (WAYLAND_DISPLAY)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = kKeepFolder + "/no-display-" + c.name + ".txt";
    std::remove(out.c_str());
    std::vector<std::string> argv = {"/usr/bin/env", "-u", "DISPLAY"};
    for (const std::string& name : c.unset) argv.insert(argv.end(), {"-u", name});
    argv.insert(argv.end(), {"PELTRANE_HOME=" + home.path(), "XDG_CONFIG_HOME=" + profile_.path(),
                             "LSAN_OPTIONS=suppressions=" PELTRANE_SOURCE_DIR "/tests/program/lsan.supp"});
    argv.insert(argv.end(), c.set.begin(), c.set.end());
    argv.push_back(kProgram);
    ProgramChild program;
    ASSERT_TRUE(program.Start(argv, out));
    EXPECT_EQ(program.WaitExit(kPatienceMs), 1) << TempDir::Read(out);
    const std::string said = TempDir::Read(out);
    EXPECT_EQ(said.rfind("peltrane: No display can be used: ", 0), 0u) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_NE(said.find("QT_QPA_PLATFORM=offscreen"), std::string::npos) << said;
  }
  EXPECT_TRUE(std::filesystem::is_empty(home.path())) << "the start touched its folder";
}

// A start that cannot go on ends at once with a failure status and its reason on standard
// error, where a box would wait for ever for an answer nobody can give.
TEST_F(NoScreen, AStartThatCannotGoOnSaysWhyAndFails) {
  TempDir base;
  const std::string inUse = base.File("in-use"), empty = base.File("empty");
  std::filesystem::create_directories(inUse);
  std::filesystem::create_directories(empty);
  WriteFixture(inUse, "");
  if (HasFatalFailure()) return;
  platform::InstanceLock other;  // another instance holds the folder
  ASSERT_TRUE(other.TryAcquireFolder(inUse));
  struct Case {
    const char* name;
    std::string home;
    const char* said;
  } cases[] = {
      {"a folder in use", inUse, "peltrane: Marrowfield Peltrane is already running.\n"},
      {"a regular file", base.Write("plain-file", "x"), "peltrane: The program folder \""},
      {"a first start", empty, "has no image yet. Start the program once with a screen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = c.name;
    std::replace(file.begin(), file.end(), ' ', '-');
    const std::string out = kKeepFolder + "/no-screen-" + file + ".txt";
    ProgramChild program;
    ASSERT_TRUE(Start(program, c.home, {}, out));
    EXPECT_EQ(program.WaitExit(kPatienceMs), 1) << "no failure status\n" << TempDir::Read(out);
    EXPECT_NE(TempDir::Read(out).find(c.said), std::string::npos) << TempDir::Read(out);
  }
  other.Release();
  // The first start also says it in its event log.
  EXPECT_NE(TempDir::Read(empty + "/Log.txt").find("has no image yet"), std::string::npos);
}

// A save at the end that fails is named on standard error and in the event log, and the
// end's status says that the settings were not saved; the files that could be written are.
TEST_F(NoScreen, AFailedSaveAtTheEndIsSaidAndFailsTheEnd) {
  struct Case {
    const char* name;
    const char* folderFile;  // a settings file made a folder ("" for none)
    bool readOnly;           // the program folder cannot be written
    const char* said;
  } cases[] = {
      {"settings-file-a-folder", "Default.mfp", false, "Default.mfp"},
      {"ftp-file-a-folder", "Ftp.cfg", false, "Ftp.cfg"},
      {"read-only-folder", "", true, "cannot be written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    WriteFixture(home.path(), "");
    if (HasFatalFailure()) return;
    if (*c.folderFile) {
      std::filesystem::remove(home.File(c.folderFile));
      std::filesystem::create_directories(home.File(c.folderFile) + "/inside");
    }
    std::vector<std::string> as;
    if (c.readOnly) {
      // Readable, not writable; root writes anyway, so the program runs as nobody then.
      for (const auto& e : std::filesystem::directory_iterator(home.path()))
        std::filesystem::permissions(e.path(), std::filesystem::perms(0644));
      std::filesystem::permissions(home.path(), std::filesystem::perms(0555));
      std::filesystem::permissions(profile_.path(), std::filesystem::perms(0777));
      if (geteuid() == 0) as = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    const std::string out = kKeepFolder + "/no-screen-end-save-" + c.name + ".txt";
    ProgramChild program;
    ASSERT_TRUE(Start(program, home.path(), {}, out, "offscreen", as));
    if (c.readOnly) {
      // No log file can be made: the start is over once the program takes termination signals.
      ASSERT_TRUE(WaitUntil([&] { return CatchesSignal(program.pid(), SIGTERM); }, 30000)) << TempDir::Read(out);
      ASSERT_NE(TempDir::Read(out).find("cannot be written"), std::string::npos) << TempDir::Read(out);
    } else {
      ASSERT_TRUE(WaitUntil(
          [&] { return TempDir::Read(home.File("Log.txt")).find("Application Started") != std::string::npos; },
          30000))
          << TempDir::Read(out);
    }
    kill(program.pid(), SIGTERM);
    const int status = program.WaitExit(kPatienceMs);
    const std::string said = TempDir::Read(out);
    EXPECT_NE(status, 0) << said;
    EXPECT_NE(status, -1) << said;
    const size_t line = said.find("peltrane: The settings could not be saved at the end");
    ASSERT_NE(line, std::string::npos) << said;
    EXPECT_NE(said.find(c.said, line), std::string::npos) << said;
    if (!c.readOnly) {
      EXPECT_NE(TempDir::Read(home.File("Log.txt")).find("The settings could not be saved at the end"),
                std::string::npos);
      // What could be written was.
      if (std::string(c.folderFile) != "Default.mfp") {
        EXPECT_EQ(RunTimes(home.File("Default.mfp")), 5u);
      }
    }
  }
}

// A box of a start that goes on (a damaged overlay file named on the command line) is said
// on standard error and in the event log, and the program runs on.
TEST_F(NoScreen, ABoxOfAStartThatGoesOnIsSaidAndTheProgramRuns) {
  TempDir home;
  WriteFixture(home.path(), "");
  if (HasFatalFailure()) return;
  const std::string damaged = home.Write("damaged.ovl", std::string("\x01\x02garbage\n[Ele", 14));
  const std::string out = kKeepFolder + "/no-screen-damaged-overlay.txt";
  ProgramChild program;
  ASSERT_TRUE(Start(program, home.path(), {damaged}, out));
  EXPECT_TRUE(WaitUntil(
      [&] { return TempDir::Read(home.File("Log.txt")).find("Application Started") != std::string::npos; }, 30000))
      << TempDir::Read(out);
  EXPECT_TRUE(program.Running());
  EXPECT_NE(TempDir::Read(out).find("peltrane: Marrowfield Peltrane: Error Reading Overlay File\n"), std::string::npos)
      << TempDir::Read(out);
  EXPECT_NE(TempDir::Read(home.File("Log.txt")).find("Error Reading Overlay File"), std::string::npos);
  kill(program.pid(), SIGTERM);
  EXPECT_EQ(program.WaitExit(kPatienceMs), 0) << TempDir::Read(out);
}

// The opened passwords and the key live in the running program's memory: it makes itself
// non-dumpable with a core size limit of 0, unless PELTRANE_CORE_DUMPS=1 asks for a core
// for a bug report. Started where cores are allowed (the sanitizers, which forbid them on
// their own, are told not to), so the limit seen is the program's own doing.
TEST_F(NoScreen, TheRunningProgramCannotBeDumped) {
  rlimit was{};
  ASSERT_EQ(getrlimit(RLIMIT_CORE, &was), 0);
  if (was.rlim_max == 0) GTEST_SKIP() << "core files are forbidden here (hard limit 0)";
  rlimit allowed = was;
  allowed.rlim_cur = was.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &allowed), 0);
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  const std::string asan = "ASAN_OPTIONS=" + (sanitizer && *sanitizer ? std::string(sanitizer) + ":" : std::string()) +
                           "disable_coredump=0";
  TempDir home;
  WriteFixture(home.path(), "");
  for (const bool keep : {false, true}) {
    if (HasFatalFailure()) break;
    SCOPED_TRACE(keep ? "PELTRANE_CORE_DUMPS=1" : "as started");
    std::remove(home.File("Log.txt").c_str());
    const std::string out = kKeepFolder + (keep ? "/core-dumps-kept.txt" : "/core-dumps.txt");
    std::vector<std::string> env = {asan};
    if (keep) env.push_back("PELTRANE_CORE_DUMPS=1");
    ProgramChild program;
    ASSERT_TRUE(Start(program, home.path(), {}, out, "offscreen", {}, env));
    ASSERT_TRUE(WaitUntil(
        [&] { return TempDir::Read(home.File("Log.txt")).find("Application Started") != std::string::npos; }))
        << TempDir::Read(out);
    const std::string proc = "/proc/" + std::to_string(program.pid());
    const std::string limits = TempDir::Read(proc + "/limits");
    const size_t at = limits.find("Max core file size");
    ASSERT_NE(at, std::string::npos) << limits;
    std::istringstream line(limits.substr(at + std::strlen("Max core file size")));
    std::string soft;
    line >> soft;
    EXPECT_EQ(soft == "0", !keep) << limits;
    // A process that is not dumpable has its /proc files owned by root, which only tells
    // where the program does not run as root itself.
    struct stat st {};
    ASSERT_EQ(stat((proc + "/status").c_str(), &st), 0);
    if (getuid() != 0) {
      EXPECT_EQ(st.st_uid == getuid(), keep) << "owner of " << proc << ": " << st.st_uid;
    }
    kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.WaitExit(kPatienceMs), 0) << TempDir::Read(out);
  }
  setrlimit(RLIMIT_CORE, &was);
}

}  // namespace
