// The application object's start-up and end, and the main window's message table driven
// directly through its handlers, on the offscreen platform with the test clock.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <QDialog>
#include <QApplication>
#include <QDockWidget>
#include <QMenu>
#include <QLayout>
#include <QRegularExpression>
#include <QToolBar>
#include <QTreeWidget>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PELTRANE_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PELTRANE_SANITIZER_HEAP 1
#endif
#endif
#ifdef PELTRANE_SANITIZER_HEAP
#include <sanitizer/allocator_interface.h>
#endif

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/app_hosts.h"
#include "app/event_log_window.h"
#include "app/main_frame.h"
#include "app/small_dialogs.h"
#include "app/zr_app.h"
#include "capture/capture_driver.h"
#include "capture/overlay.h"
#include "capture/test_pattern_driver.h"
#include "controls/button_bar_ctrl.h"
#include "controls/prompter.h"
#include "controls/ui_clock.h"
#include "controls/ui_thread.h"
#include "foundation/config_file.h"
#include "foundation/event_log.h"
#include "foundation/md5.h"
#include "foundation/path_utils.h"
#include "foundation/protected_password.h"
#include "support/live_image.h"
#include "net/ftp_log.h"
#include "platform/instance_lock.h"
#include "platform/secret_box.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "support_ui/scripted_prompter.h"

#include "app_fixture.h"

namespace {

using namespace apptest;

// ---- start-up ----

TEST_F(AppShell, StartUpCountsTheRunLogsTheStartAndSavesBothCopiesAtTheEnd) {
  WriteSettings(folder.File("Default.mfp"), "[Settings]\n1:RunTimes=#6:\n1:AutoUpdateCheck=#0:\n");
  const std::string cutSave = folder.File("Default.mfp.tmpAb12Cd");
  std::FILE* stale = std::fopen(cutSave.c_str(), "wb");  // what a crash during a save leaves
  ASSERT_TRUE(stale);
  std::fclose(stale);
  {
    CZrApp app;
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* frame = app.MainFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->windowTitle().toStdString(), "Marrowfield Peltrane");
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(app.GetSetting("RunTimes", 0), 7u);
    EXPECT_FALSE(PathExists(cutSave));
    EXPECT_NE(Read(folder.File("Log.txt")).find("Message : Application Started"), std::string::npos);
    EXPECT_EQ(frame->TimerPeriod(kTimer101), 3000);
    EXPECT_EQ(frame->TimerPeriod(kTimer102), 1000);
    // No tray under the offscreen platform; the icon that would show is the publishing one.
    EXPECT_EQ(frame->Tray(), nullptr);
    EXPECT_EQ(frame->TrayIconId(), 310);
    app.ExitInstance();
  }
  EXPECT_EQ(RunTimesIn(folder.File("Default.mfp")), 7u);
  EXPECT_EQ(Read(folder.File("Default.bkp")), Read(folder.File("Default.mfp")));
  EXPECT_TRUE(PathExists(folder.File("Weblog.txt")));  // written when the server stops, also at the end
}

// The event log window is built when it is first needed, not by the start: the first entry
// that pops it up shows it with every entry logged before it, newest first, each once.
TEST_F(AppShell, TheEventLogWindowIsBuiltByTheFirstPopupAndShowsTheEntriesBeforeIt) {
  WriteSettings(folder.File("Default.mfp"), "[Settings]\n1:RunTimes=#1:\n1:AutoUpdateCheck=#0:\n");
  CZrApp app;
  ASSERT_TRUE(app.InitInstance());
  auto logWindows = [] {
    std::vector<CDlgEventLog*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* log = dynamic_cast<CDlgEventLog*>(w)) found.push_back(log);
    return found;
  };
  Pump([] { return ui::PendingUiCalls() == 0; });
  EXPECT_TRUE(logWindows().empty()) << "the start built the event log window";
  LogMessage("Earlier", "an entry no window showed yet", {}, kLogInformation);
  LogMessage("Failure", "an error pops the log up", {}, kLogError);
  CDlgEventLog* log = nullptr;
  Pump([&] {
    const auto found = logWindows();
    log = found.size() == 1 && found.front()->isVisible() ? found.front() : nullptr;
    return log != nullptr;
  });
  ASSERT_TRUE(log) << "the error did not pop up the event log";
  EXPECT_EQ(app.EventLogWindow(), log);
  LogMessage("Later", "an entry after the window", {}, kLogInformation);
  Pump([&] { return log->List()->topLevelItemCount() > 0 && log->List()->topLevelItem(0)->text(0) == "Later"; });
  std::vector<std::string> titles;
  for (int i = 0; i < log->List()->topLevelItemCount(); ++i)
    titles.push_back(log->List()->topLevelItem(i)->text(0).toStdString());
  ASSERT_GE(titles.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(titles.begin(), titles.begin() + 3),
            (std::vector<std::string>{"Later", "Failure", "Earlier"}));
  EXPECT_EQ(titles.size(), GetMsgList().Count()) << "an entry is missing or shown twice";
  app.ExitInstance();
}

// An exit writes an image's files only when something of it changed: a file's inode stays
// when it was not replaced.
TEST_F(AppShell, TheExitWritesOnlyTheImageFilesThatChanged) {
  WriteSettings(folder.File("Default.mfp"), "[Settings]\n1:RunTimes=#1:\n1:AutoUpdateCheck=#0:\n");
  WriteLiveImage("Still");
  WriteLiveImage("Edited");
  auto inode = [&](const char* file) {
    struct stat st {};
    return stat(folder.File(file).c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  auto run = [&](const std::function<void(CMainFrame&)>& during) {
    CZrApp app;
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(app.MainFrame());
    // Composed at least once with the clock running, so the time stamp's text is new.
    Pump([&] { return app.MainFrame()->FramesHandled() > 0; });
    during(*app.MainFrame());
    app.ExitInstance();
  };
  run([](CMainFrame&) {});  // the first run stores what a start adds
  const ino_t still[2] = {inode("Still.llo"), inode("Still.ovl")};
  const ino_t edited[2] = {inode("Edited.llo"), inode("Edited.ovl")};
  ASSERT_NE(still[0], 0u);
  run([](CMainFrame& frame) { frame.Images().FindImage("Edited")->BckColor = 0x405060; });
  EXPECT_EQ(inode("Still.llo"), still[0]);
  EXPECT_EQ(inode("Still.ovl"), still[1]);
  EXPECT_NE(inode("Edited.llo"), edited[0]);
  EXPECT_EQ(inode("Edited.ovl"), edited[1]);
  CConfigFile stored;
  ASSERT_TRUE(stored.Load(folder.File("Edited.llo").c_str()));
  uint32_t color = 0;
  EXPECT_TRUE(stored.GetGroupDword("Settings", "BckColor", &color));
  EXPECT_EQ(color, 0x405060u);
}

// The stored images are read while the event loop turns: a timer fires while the read is
// held in one image's overlay (a named pipe, opened for writing only by the timer), the
// window's list is empty then, never a part of the images, and it holds them all, in their
// order, once the start is done. A close asked meanwhile ends the program only after the start.
TEST_F(AppShell, TheEventLoopTurnsWhileTheImagesLoadAndTheListFillsAtOnce) {
  const std::vector<std::string> order = {"Zeta", "Alpha", "Mid"};
  for (const bool closeDuring : {false, true}) {
    SCOPED_TRACE(closeDuring ? "a close asked during the load" : "no close");
    ScopedProgramFolder home;
    WriteSettings(home.File("Default.mfp"), "[Settings]\n1:RunTimes=#4:\n1:AutoUpdateCheck=#0:\n");
    {
      CImgList images;
      for (const std::string& name : order) {
        IMGINFO* image = images.AddImage(name.c_str());
        ASSERT_TRUE(image);
        testimage::SetLiveVideo(*image, 0);
        testimage::AddTimeStamp(*image, RECT{0, 0, 200, 40}, -24);
      }
      ASSERT_TRUE(images.SaveAll());
    }
    const std::string held = home.File("Alpha.ovl");
    const std::string heldText = Read(held);
    ASSERT_EQ(unlink(held.c_str()), 0);
    ASSERT_EQ(mkfifo(held.c_str(), 0600), 0);
    signal(SIGPIPE, SIG_IGN);  // the program may refuse the pipe and close it at once

    // The pipe opens for writing only while its reader waits in the opening.
    std::mutex releasing;
    std::atomic<bool> released{false};
    auto release = [&] {
      std::lock_guard<std::mutex> lock(releasing);
      if (released) return true;
      const int fd = open(held.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) return false;
      (void)!write(fd, heldText.data(), heldText.size());
      close(fd);
      released = true;
      return true;
    };
    // A start that reads on the interface thread never lets the timer fire: the pipe is then
    // released from here once the patience is over, so that the test ends and says so.
    std::thread fallback([&] {
      if (!WaitUntil([&] { return released.load(); })) WaitUntil(release);
    });
    CZrApp app;
    bool firedWhileHeld = false;
    size_t imagesMeanwhile = 99;
    QTimer tick;
    tick.setInterval(2);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      if (released) {
        tick.stop();
        return;
      }
      if (!release()) return;  // the read has not reached the pipe yet
      tick.stop();
      firedWhileHeld = true;
      imagesMeanwhile = app.MainFrame() ? app.MainFrame()->Images().Count() : 99;
      if (closeDuring && app.MainFrame()) app.MainFrame()->close();
    });
    tick.start();
    const bool started = app.InitInstance();
    fallback.join();
    // The end compares each overlay with its file: a pipe again would hold it.
    ASSERT_EQ(unlink(held.c_str()), 0);
    std::ofstream(held, std::ios::binary) << heldText;
    ASSERT_TRUE(started);
    CMainFrame* frame = app.MainFrame();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(firedWhileHeld) << "the event loop did not turn while the images loaded";
    if (firedWhileHeld) {
      EXPECT_EQ(imagesMeanwhile, 0u) << "a part of the images was in the list before the load ended";
    }
    std::vector<std::string> names;
    for (IMGINFO* i = frame->Images().FirstItem(); i; i = CImgList::NextItem(i)) names.push_back(i->name);
    EXPECT_EQ(names, order);
    for (const char* name : {"Zeta", "Mid"}) {
      IMGINFO* image = frame->Images().FindImage(name);
      ASSERT_TRUE(image) << name;
      EXPECT_EQ(image->overlay->Count(), 1u) << name;
    }
    EXPECT_FALSE(frame->ShutdownDone()) << "the start was ended from inside";
    if (closeDuring) {
      Pump([&] { return frame->ShutdownDone(); });
      EXPECT_TRUE(frame->ShutdownDone()) << "the close asked during the load was lost";
    }
    app.ExitInstance();
  }
}

// Settings, password ciphertexts, logs and chat are the owner's alone under the usual umask
// of 022, also where an older folder left them readable by all.
TEST_F(AppShell, TheFilesThatHoldSecretsOrVisitorsDataAreTheOwnersAlone) {
  WriteSettings(folder.File("Default.mfp"), "[Settings]\n1:RunTimes=#1:\n1:AutoUpdateCheck=#0:\n");
  WriteSettings(folder.File("Ftp.cfg"), "[Server 1]\nHost=ftp.example\n2:Password=>plain\n");
  WriteSettings(folder.File("Default.bkp"), "[Settings]\n1:RunTimes=#1:\n");
  for (const char* older : {"Default.mfp", "Default.bkp", "Ftp.cfg"}) {
    ASSERT_EQ(chmod(folder.File(older).c_str(), 0644), 0);
  }
  const mode_t oldMask = umask(022);
  {
    CZrApp app;
    ASSERT_TRUE(app.InitInstance());
    app.m_regChat.GetOrAddKey("lobby")->SetString("16.12.26.10.00.00", "<b>a visitor</b> wrote");
    app.ExitInstance();
  }
  umask(oldMask);
  ASSERT_NE(Read(folder.File("Ftp.cfg")).find("Password=>$sb1$"), std::string::npos);
  ASSERT_NE(Read(folder.File("Chat.cfg")).find("a visitor"), std::string::npos);
  for (const char* name : {"Default.mfp", "Default.bkp", "Ftp.cfg", "Smtp.cfg", "Chat.cfg", "Weblog.txt", "Log.txt",
                           "Webserver.cfg", "Publishing.cfg"}) {
    struct stat st {};
    ASSERT_EQ(stat(folder.File(name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
}

// A folder of an older version holds the key beside the passwords sealed under it: the
// start moves the key out to the user's folder, the passwords still read, and the saves
// at the end put no key back.
TEST_F(AppShell, TheKeyFileLeavesTheProgramFolderAndThePasswordsStillRead) {
  std::string stored;
  {
    ScopedConfigFolder then;
    ASSERT_TRUE(ProtectPassword("ftp secret", stored));
    ASSERT_EQ(rename(platform::SecretKeyPath().c_str(), folder.File("secret.key").c_str()), 0);
  }
  WriteSettings(folder.File("Default.mfp"), "[Settings]\n1:RunTimes=#1:\n1:AutoUpdateCheck=#0:\n");
  WriteSettings(folder.File("Ftp.cfg"), "[Server 1]\nHost=ftp.example\n2:Password=>" + stored + "\n");
  {
    CZrApp app;
    ASSERT_TRUE(app.InitInstance());
    EXPECT_FALSE(PathExists(folder.File("secret.key")));
    char password[256] = "";
    ASSERT_TRUE(app.m_cfgFtp.GetString(app.m_cfgFtp.FindGroup("Server 1"), "Password", password, sizeof password));
    std::string plain;
    ASSERT_TRUE(UnprotectPassword(password, plain));
    EXPECT_EQ(plain, "ftp secret");
    EXPECT_NE(Read(folder.File("Log.txt")).find(std::string("was moved to ") + std::getenv("XDG_CONFIG_HOME")),
              std::string::npos);
    app.ExitInstance();
  }
  EXPECT_FALSE(PathExists(folder.File("secret.key")));
  EXPECT_TRUE(PathExists(platform::SecretKeyPath()));
}

// The clips an earlier run left open in "Cache" at a stop or crash go at the next start;
// other files stay, and empty sub-folders go as before.
TEST_F(AppShell, TheStartRemovesTheClipsAnEarlierRunLeftInTheCache) {
  const std::string cache = folder.File("Cache");
  ASSERT_EQ(mkdir(cache.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((cache + "/empty").c_str(), 0700), 0);
  auto put = [&](const std::string& name, const std::string& bytes) {
    std::FILE* f = std::fopen((cache + "/" + name).c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  };
  put("hO3x9Q1vbT0kLm2nYw7A.avi", std::string(4096, 'c'));
  put("Rk2PqZ8eWm1xT5yU3vNb.AVI", std::string(512, 'c'));
  put("notes.txt", "the user's own");
  WriteSettings(folder.File("Default.mfp"), "[Settings]\n1:RunTimes=#1:\n1:AutoUpdateCheck=#0:\n");
  CZrApp app;
  ASSERT_TRUE(app.InitInstance());
  EXPECT_FALSE(PathExists(cache + "/hO3x9Q1vbT0kLm2nYw7A.avi"));
  EXPECT_FALSE(PathExists(cache + "/Rk2PqZ8eWm1xT5yU3vNb.AVI"));
  EXPECT_TRUE(PathExists(cache + "/notes.txt"));
  EXPECT_FALSE(PathExists(cache + "/empty"));
  app.ExitInstance();
}

// The FTP log follows its settings while the program runs, and a file that could not be
// made is tried again at the next line.
TEST_F(AppShell, TheFtpLogReadsItsSettingsAtEachLine) {
  WriteSettings(folder.File("Default.mfp"), "[Settings]\n1:RunTimes=#1:\n1:AutoUpdateCheck=#0:\n");
  CZrApp app;
  ASSERT_TRUE(app.InitInstance());
  IFtpLog* log = GetFtpLog();
  ASSERT_TRUE(log);
  log->WriteFtpLog(false, "host", "USER before", 0);
  EXPECT_FALSE(PathExists(folder.File("FtpLog.txt")));

  {
    CMutexGuard lock(app.m_cfgSettings.Mutex());
    app.m_cfgSettings.SetString(app.m_cfgSettings.FindOrAddGroup("Settings"), "FtpLogFile", "logs/ftp.txt");
  }
  app.SetSetting("EnableFtpLog", 1);
  log->WriteFtpLog(false, "host", "USER lost", 0);  // no "logs" folder yet
  EXPECT_FALSE(PathExists(folder.File("logs/ftp.txt")));
  ASSERT_EQ(mkdir(folder.File("logs").c_str(), 0700), 0);
  log->WriteFtpLog(true, "host", "331 again", 0);
  const std::string text = Read(folder.File("logs/ftp.txt"));
  EXPECT_EQ(text, "\r\nRx: host: 331 again");

  app.SetSetting("EnableFtpLog", 0);
  log->WriteFtpLog(false, "host", "PASS ****", 0);
  EXPECT_EQ(Read(folder.File("logs/ftp.txt")), text);
  app.ExitInstance();
}

TEST_F(AppShell, MainSettingsComeFromTheBackupWhenTheMainFileIsDamagedOrIncomplete) {
  struct Case {
    const char* name;
    const char* mfp;  // null: missing
    const char* bkp;
    uint32_t runTimesAfter;
  } cases[] = {
      {"main file good", "[Settings]\n1:RunTimes=#3:\n", "[Settings]\n1:RunTimes=#40:\n", 4},
      {"main file without RunTimes", "[Settings]\n1:JpegQuality=#70:\n", "[Settings]\n1:RunTimes=#40:\n", 41},
      {"main file damaged", "\x01\x02garbage\n[Set", "[Settings]\n1:RunTimes=#9:\n", 10},
      {"both missing", nullptr, nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(folder.File("Default.mfp").c_str());
    std::remove(folder.File("Default.bkp").c_str());
    if (c.mfp) {
      std::FILE* f = std::fopen(folder.File("Default.mfp").c_str(), "wb");
      std::fputs(c.mfp, f);
      std::fclose(f);
    }
    if (c.bkp) WriteSettings(folder.File("Default.bkp"), c.bkp);
    CZrApp app;
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(app.GetSetting("RunTimes", 0), c.runTimesAfter);
    app.ExitInstance();
  }
}

TEST_F(AppShell, ASecondInstanceIsRefusedAndLeavesTheFirstAlone) {
  CZrApp first;
  ASSERT_TRUE(first.InitInstance());
  const std::string before = Read(folder.File("Log.txt"));
  {
    ScopedPrompter prompter;
    prompter->ExpectMessage(ui::IDOK);
    CZrApp second;
    EXPECT_FALSE(second.InitInstance());
    ASSERT_EQ(prompter->asked().size(), 1u);
    EXPECT_EQ(prompter->asked()[0].text, "Marrowfield Peltrane is already running.");
    EXPECT_EQ(second.MainFrame(), nullptr);
  }
  EXPECT_TRUE(first.HoldsInstanceLock());
  EXPECT_EQ(Read(folder.File("Log.txt")), before);
  ASSERT_TRUE(first.MainFrame());
  EXPECT_FALSE(first.MainFrame()->ShutdownDone());
  first.ExitInstance();
  // Released at the end: the next start gets it.
  CZrApp third;
  EXPECT_TRUE(third.InitInstance());
}

// A program folder that cannot hold the settings ends the start; one that can only be read
// runs without saving. Either is said on standard error and in a box before any window of
// the program opens, naming the folder, and a file where the folder should be is left as it was.
TEST_F(AppShell, AProgramFolderThatCannotHoldTheSettingsIsSaidAndOnlyAReadableOneRuns) {
  TempDir base;
  const std::string file = base.Write("plain-file", "x");
  const std::string readOnly = base.File("read-only");
  ASSERT_EQ(mkdir(readOnly.c_str(), 0555), 0);
  const bool rootWrites = access(readOnly.c_str(), W_OK) == 0;  // root writes anyway
  struct Case {
    const char* name;
    std::string home;
    bool runs;
    const char* said;
  } cases[] = {
      {"a regular file", file, false, "cannot be used: it is not a folder"},
      {"below a regular file", file + "/sub", false, "cannot be used: it does not exist"},
      {"a read-only folder", readOnly, true, "cannot be written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.runs && rootWrites) continue;
    setenv("PELTRANE_HOME", c.home.c_str(), 1);
    GetMsgList().RemoveAll();
    ScopedPrompter prompter;
    prompter->ExpectMessage(ui::IDOK);
    testing::internal::CaptureStderr();
    CZrApp app;
    EXPECT_EQ(app.InitInstance(), c.runs);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    EXPECT_NE(err.find(c.home), std::string::npos) << err;
    ASSERT_EQ(prompter->asked().size(), 1u);
    EXPECT_NE(prompter->asked()[0].text.find(c.said), std::string::npos) << prompter->asked()[0].text;
    EXPECT_NE(prompter->asked()[0].text.find("\"" + c.home + "\""), std::string::npos);
    EXPECT_EQ(app.MainFrame() != nullptr, c.runs);
    if (c.runs) { EXPECT_FALSE(app.SaveSettings()); }
    app.ExitInstance();
    EXPECT_EQ(Read(file), "x");
  }
}

// Two starts on one program folder with different runtime folders (another login, a
// desktop session's own environment): the second is refused all the same.
TEST_F(AppShell, TheInstanceLockBelongsToTheProgramFolderWhateverTheRuntimeFolder) {
  TempDir runtimeA, runtimeB;
  const char* old = getenv("XDG_RUNTIME_DIR");
  const std::string kept = old ? old : "";
  setenv("XDG_RUNTIME_DIR", runtimeA.path().c_str(), 1);
  CZrApp first;
  ASSERT_TRUE(first.InitInstance());
  EXPECT_TRUE(PathExists(folder.File(platform::InstanceLock::kFileName)));
  setenv("XDG_RUNTIME_DIR", runtimeB.path().c_str(), 1);
  {
    ScopedPrompter prompter;
    prompter->ExpectMessage(ui::IDOK);
    CZrApp second;
    EXPECT_FALSE(second.InitInstance());
    EXPECT_EQ(second.MainFrame(), nullptr);
  }
  if (old) setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
  first.ExitInstance();
}

// A start in capture mode keeps the main window hidden, but where its stored placement puts
// it: shown later (Advanced Mode) it is there, and the end's save of its placement keeps
// what was stored instead of a never-shown window's default size.
TEST_F(AppShell, AHiddenStartInCaptureModeKeepsTheStoredPlacementOfTheMainWindow) {
  const WINDOWRECT stored{40, 30, 640, 470};
  for (const bool maximized : {false, true}) {
    SCOPED_TRACE(maximized ? "maximised" : "normal");
    CConfigFile settings;
    CFGGROUP* s = settings.FindOrAddGroup("Settings");
    settings.SetDword(s, "RunTimes", 3);
    settings.SetDword(s, "AutoUpdateCheck", 0);
    settings.SetDword(s, "CaptureMode", 1);
    WINDOWSTATE state;
    state.rect = stored;
    state.maximized = maximized;
    ASSERT_TRUE(settings.SaveWindowPos(state, "Positions", "MainWindow", false));
    ASSERT_TRUE(settings.Save(folder.File("Default.mfp").c_str()));
    {
      CZrApp app;
      ASSERT_TRUE(app.InitInstance());
      CMainFrame* frame = app.MainFrame();
      ASSERT_TRUE(frame);
      EXPECT_FALSE(frame->isVisible());
      EXPECT_EQ(frame->geometry(), QRect(40, 30, 600, 440));
      EXPECT_EQ(frame->isMaximized(), maximized);
      app.ExitInstance();
    }
    CConfigFile after;
    ASSERT_TRUE(after.Load(folder.File("Default.mfp").c_str()));
    WINDOWSTATE kept;
    ASSERT_TRUE(after.RestoreWindowPos(kept, 1280, 1024, "Positions", "MainWindow", true, true, false, false));
    EXPECT_EQ(kept.rect.left, stored.left);
    EXPECT_EQ(kept.rect.top, stored.top);
    EXPECT_EQ(kept.rect.right, stored.right);
    EXPECT_EQ(kept.rect.bottom, stored.bottom);
    EXPECT_EQ(kept.maximized, maximized);
  }
}

// ---- the window and its message table ----

TEST_F(MainWindowHandlers, BarsMenusAndDocksAreBuilt) {
  CMainFrame& frame = Start();
  EXPECT_EQ(frame.ImageListBar()->windowTitle(), "Image List");
  EXPECT_EQ(frame.PropertiesBar()->windowTitle(), "Properties");
  EXPECT_EQ(frame.GraphBar()->windowTitle(), "Properties");
  EXPECT_NE(frame.ImageListBar()->objectName(), frame.GraphBar()->objectName());
  EXPECT_NE(frame.PropertiesBar()->objectName(), frame.GraphBar()->objectName());
  // One submenu per capture device, with the four driver items numbered from 4000.
  ASSERT_TRUE(frame.VideoMenu());
  const auto subs = frame.VideoMenu()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_EQ(subs.size(), 1);
  EXPECT_EQ(subs[0]->title(), "Test Pattern");
  ASSERT_EQ(subs[0]->actions().size(), 4);
  EXPECT_EQ(subs[0]->actions()[0]->text(), "Source");
  EXPECT_EQ(subs[0]->actions()[3]->data().toInt(), 4003);
}

TEST_F(MainWindowHandlers, StatusTextCarriesTheTimeAndReturnsToIdleAfterItsDuration) {
  CMainFrame& frame = Start();
  EXPECT_EQ(frame.OnAppPing(), 1);
  frame.SetStatus("Publishing");
  const QString shown = frame.StatusText();
  EXPECT_TRUE(shown.endsWith(" : Publishing")) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QRegularExpression("^\\d{1,2}:\\d\\d:\\d\\d (AM|PM) : "))) << shown.toStdString();
  clock.Advance(1999);
  frame.OnTimer(kTimer101);
  EXPECT_TRUE(frame.StatusText().endsWith("Publishing"));
  clock.Advance(1);
  frame.OnTimer(kTimer101);
  EXPECT_EQ(frame.StatusText(), "Idle");
  frame.OnSetStatus(0, nullptr);
  EXPECT_EQ(frame.StatusText(), "Idle");  // no text: no time prefix
}

TEST_F(MainWindowHandlers, NoticesFromWorkerThreadsAreCoalescedSoTheQueueCannotGrow) {
  CMainFrame& frame = Start();
  ui::RunPendingUiCalls();
  std::thread worker([&] {
    for (int i = 0; i < 2000; ++i) {
      frame.SetStatus("step " + std::to_string(i));
      frame.PostGraphEvent(kGraphEventWebServed);
      frame.AdmitClient(0x0100007F);
    }
  });
  worker.join();
  EXPECT_LE(ui::PendingUiCalls(), 3u);
  const uint64_t graphBefore = frame.GraphEventsShown();
  ui::RunPendingUiCalls();
  EXPECT_TRUE(frame.StatusText().endsWith(" : step 1999")) << frame.StatusText().toStdString();
  EXPECT_GT(frame.GraphEventsShown(), graphBefore);
  EXPECT_EQ(frame.WebBarText(4), "Users: 1");
  EXPECT_EQ(frame.WebBarText(5), "Hits: 2000");
}

// A web server under load posts a marker and a hit for every request: the interface draws
// them at its own pace, not the request rate, and what it draws last is up to date.
TEST_F(MainWindowHandlers, WebActivityIsDrawnAtAFixedPaceWhateverTheRequestRate) {
  CMainFrame& frame = Start();
  ui::RunPendingUiCalls();
  const uint64_t before = frame.ActivityRefreshes();
  constexpr int kRequests = 1000;  // one a millisecond for a second
  for (int i = 0; i < kRequests; ++i) {
    std::thread([&] {
      frame.PostGraphEvent(kGraphEventWebServed);
      frame.AdmitClient(0x0100007F);
    }).join();
    ui::RunPendingUiCalls();
    clock.Advance(1);
  }
  // A request just after a drawing waits for the end of the period, and is drawn then.
  const uint64_t shown = frame.GraphEventsShown();
  std::thread([&] { frame.PostGraphEvent(kGraphEventWebServed); }).join();
  ui::RunPendingUiCalls();
  EXPECT_EQ(frame.GraphEventsShown(), shown);
  clock.Advance(CMainFrame::kActivityRefreshMs);
  ui::RunPendingUiCalls();
  EXPECT_EQ(frame.GraphEventsShown(), shown + 1);
  const uint64_t refreshes = frame.ActivityRefreshes() - before;
  EXPECT_LE(refreshes, static_cast<uint64_t>(kRequests / CMainFrame::kActivityRefreshMs + 2));
  EXPECT_GE(refreshes, static_cast<uint64_t>(kRequests / CMainFrame::kActivityRefreshMs));
  EXPECT_EQ(ui::PendingUiCalls(), 0u);
  EXPECT_EQ(frame.WebBarText(5), "Hits: 1000");
}

TEST_F(MainWindowHandlers, GraphEventsOfUnknownKindsAreIgnored) {
  CMainFrame& frame = Start();
  const uint64_t before = frame.GraphEventsShown();
  for (uint32_t kind : {0u, 1u, 7u, 100u}) EXPECT_EQ(frame.OnGraphEvent(kind, 0), 1);
  EXPECT_EQ(frame.GraphEventsShown(), before);
  for (uint32_t kind = 2; kind <= 6; ++kind) frame.OnGraphEvent(kind, 0);
  EXPECT_EQ(frame.GraphEventsShown(), before + 5);
}

TEST_F(MainWindowHandlers, BarButtonsFollowTheSwitchesAndTheArmedTool) {
  CMainFrame& frame = Start();
  frame.m_bEnablePublishing = true;
  frame.m_bEnableRefresh = false;
  EXPECT_TRUE(frame.ToolbarButtonPressed(3));
  EXPECT_FALSE(frame.ToolbarButtonPressed(4));
  EXPECT_FALSE(frame.ToolbarButtonPressed(1));
  // Overlay buttons arm the element type of the table; a second click disarms.
  const uint32_t types[] = {0, 1, 10, 4, 2, 3, 5, 6, 7, 8, 9};
  for (uint32_t id = 1; id <= 10; ++id) {
    frame.OnOverlayBarCmd(id);
    EXPECT_EQ(frame.m_nInsertTool, types[id]) << id;
    for (uint32_t other = 1; other <= 10; ++other) EXPECT_EQ(frame.OverlayButtonPressed(other), other == id);
  }
  frame.OnOverlayBarCmd(10);
  EXPECT_EQ(frame.m_nInsertTool, 0u);
  frame.OnOverlayBarCmd(11);
  EXPECT_EQ(frame.m_nInsertTool, 0u);
  EXPECT_FALSE(frame.WebBarItemPressed(1));  // the server is not running
}

// The overlay bar docked on any edge lies along it: on the top and bottom edges a row one
// button high with room for every button, so the edit area keeps its height.
TEST_F(MainWindowHandlers, TheOverlayBarLiesAlongTheEdgeItIsDockedOn) {
  CMainFrame& frame = Start();
  frame.resize(1000, 760);
  auto* bar = frame.findChild<QToolBar*>("OverlayBar");
  auto* strip = frame.findChild<CButtonBarCtrl*>("OverlayStrip");
  ASSERT_TRUE(bar && strip);
  const int edit = frame.centralWidget()->height();
  for (Qt::ToolBarArea area : {Qt::TopToolBarArea, Qt::BottomToolBarArea, Qt::RightToolBarArea, Qt::LeftToolBarArea}) {
    SCOPED_TRACE(area);
    frame.addToolBar(area, bar);
    bar->show();
    Pump([&] { return !bar->isHidden() && strip->isVisible(); });
    frame.layout()->activate();
    QCoreApplication::processEvents();
    const bool row = area == Qt::TopToolBarArea || area == Qt::BottomToolBarArea;
    EXPECT_EQ(bar->orientation(), row ? Qt::Horizontal : Qt::Vertical);
    EXPECT_EQ(row ? strip->height() : strip->width(), 26);
    EXPECT_GE(row ? strip->width() : strip->height(), 300) << "buttons fall off the strip";
    EXPECT_LE(row ? bar->height() : bar->width(), 40) << "the bar is as thick as it is long";
    if (row) { EXPECT_GE(frame.centralWidget()->height(), edit - 40) << "the edit area gave its height to the bar"; }
  }
}

// Hiding the bars and showing them again (from the View menu, or the window hidden for
// capture mode and shown again) leaves the Image List bar as high as it was.
TEST_F(MainWindowHandlers, TheImageListKeepsItsHeightWhenTheBarsAreShownAgain) {
  CMainFrame& frame = Start();
  frame.resize(1000, 760);
  auto settle = [&] {
    frame.layout()->activate();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  };
  settle();
  const int height = frame.ImageListBar()->height();
  ASSERT_GT(height, 60);
  const int bars[] = {32811, 32815, 32798, 32830, 32812, 59392, 59393};
  for (int round = 0; round < 3; ++round) {
    for (int id : bars) {
      frame.OnCommand(id);
      settle();
    }
    for (int id : bars) {
      frame.OnCommand(id);
      settle();
    }
    EXPECT_EQ(frame.ImageListBar()->height(), height) << "round " << round << " of the View menu";
    frame.hide();
    settle();
    frame.show();
    settle();
    EXPECT_EQ(frame.ImageListBar()->height(), height) << "round " << round << " of hiding the window";
  }
}

TEST_F(MainWindowHandlers, ShutdownRunsOnceWhicheverWayItIsAsked) {
  CMainFrame& frame = Start();
  frame.PostExit();
  ui::RunPendingUiCalls();
  EXPECT_TRUE(frame.ShutdownDone());
  const std::string saved = Read(folder.File("Default.mfp"));
  ASSERT_FALSE(saved.empty());
  // Later requests (the session's end, the tray) find it done: nothing is gathered again.
  frame.Shutdown();
  frame.OnExitRequest();
  EXPECT_EQ(Read(folder.File("Default.mfp")), saved);
}

TEST_F(MainWindowHandlers, TheCloseActionDecidesWhatTheWindowsCloseDoes) {
  struct Case {
    const char* name;
    uint32_t action;
    CloseChoice prompt;
    bool shutsDown;
  } cases[] = {
      {"ask, cancelled", 0, CloseChoice::kCancel, false},
      {"ask, minimise", 0, CloseChoice::kMinimize, false},
      {"ask, exit", 0, CloseChoice::kExit, true},
      {"to the tray", 1, CloseChoice::kExit, false},
      {"exit", 2, CloseChoice::kExit, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int asked = 0;
    MainHooks().closePrompt = [&](QWidget*) {
      ++asked;
      return c.prompt;
    };
    CMainFrame& frame = Start("[Settings]\n1:RunTimes=#1:\n1:OnCloseAction=#" + std::to_string(c.action) + ":\n");
    frame.close();
    EXPECT_EQ(frame.ShutdownDone(), c.shutsDown);
    EXPECT_EQ(asked, c.action == 0 ? 1 : 0);
    // File > Exit, the tray's Exit and the exit request never ask and always end.
    frame.OnCommand(57665);
    EXPECT_TRUE(frame.ShutdownDone());
    EXPECT_EQ(asked, c.action == 0 ? 1 : 0);
    app.reset();
  }
  MainHooks().closePrompt = nullptr;
}

// A dialog whose Cancel asks first, as the wizards' does.
class CAskingDialog final : public QDialog {
 public:
  using QDialog::QDialog;
  void reject() override {
    if (ui::Prompter().MessageBox(this, "Are you sure you want to quit?", "Exit Wizard", ui::MB_YESNO) == ui::IDYES)
      QDialog::reject();
  }
};

// A termination signal ends the program, through its event loop, whatever modal window is
// open: the window goes without its questions and the one shutdown saves the settings.
TEST_F(AppShell, ATerminationSignalEndsTheProgramWhateverModalWindowIsOpen) {
  struct Case {
    const char* name;
    std::function<void(CMainFrame&)> open;
  } cases[] = {
      {"the close prompt", [](CMainFrame& f) { f.close(); }},
      {"a message box", [](CMainFrame& f) { ui::Prompter().MessageBox(&f, "Go on?", "Question", ui::MB_YESNO); }},
      {"a file chooser",
       [](CMainFrame& f) {
         std::string path;
         ui::Prompter().SaveFile(&f, ui::FileQuestion{"Save Overlay", "Overlay (*.ovl)|*.ovl|", "", "ovl"}, &path);
       }},
      {"a dialog that asks before it goes",
       [](CMainFrame& f) {
         CAskingDialog dialog(&f);
         dialog.exec();
       }},
  };
  ui::IPrompter* scripted = &ui::Prompter();
  ui::SetPrompter(nullptr);  // the real boxes and choosers
  MainHooks().closePrompt = [](QWidget* parent) {
    CDlgCloseApp prompt(nullptr, parent);
    return prompt.exec() == QDialog::Accepted ? CloseChoice::kExit : CloseChoice::kCancel;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteSettings(folder.File("Default.mfp"), "[Settings]\n1:RunTimes=#4:\n1:AutoUpdateCheck=#0:\n");
    CZrApp app;
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* frame = app.MainFrame();
    bool opened = false;
    QTimer::singleShot(0, frame, [&] {
      opened = true;
      c.open(*frame);
    });
    QTimer::singleShot(300, frame, [] { raise(SIGTERM); });
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    bound.start(10000);
    EXPECT_EQ(QApplication::exec(), 0) << "the program did not end";
    EXPECT_TRUE(opened);
    EXPECT_TRUE(frame->ShutdownDone());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    app.ExitInstance();
    EXPECT_EQ(RunTimesIn(folder.File("Default.mfp")), 5u);
  }
  MainHooks().closePrompt = nullptr;
  ui::SetPrompter(scripted);
}

TEST_F(MainWindowHandlers, FramesReachTheInterfaceCoalescedAndRedrawOnlyWhileRefreshIsOn) {
  WriteLiveImage("Cam");
  CMainFrame& frame = Start("[Settings]\n1:RunTimes=#1:\n1:AutoUpdateCheck=#0:\n");
  ASSERT_EQ(frame.Images().Count(), 1u);
  ASSERT_TRUE(WaitUntil([&] { return frame.FramesSeen() >= 3; }));
  // Nobody pumps: frames keep coming but at most one notice per driver waits.
  const uint64_t seen = frame.FramesSeen();
  ASSERT_TRUE(WaitUntil([&] { return frame.FramesSeen() >= seen + 10; }));
  EXPECT_LE(ui::PendingUiCalls(), 2u);
  const uint64_t redraws = frame.ViewRedraws();
  Pump([&] { return frame.FramesHandled() >= 3; });
  EXPECT_GE(frame.FramesHandled(), 3u);
  EXPECT_GT(frame.ViewRedraws(), redraws);

  frame.m_bEnableRefresh = false;
  Pump([] { return false; }, 50);
  const uint64_t handled = frame.FramesHandled();
  const uint64_t stillRedraws = frame.ViewRedraws();
  Pump([&] { return frame.FramesHandled() >= handled + 3; });
  EXPECT_GE(frame.FramesHandled(), handled + 3);
  EXPECT_EQ(frame.ViewRedraws(), stillRedraws);
}

TEST_F(MainWindowHandlers, AMinimisedWindowComposesAndRedrawsNothingForItsView) {
  WriteLiveImage("Cam");
  {
    // Motion detection keeps the device grabbing while the window is minimised.
    CKeyTree video;
    video.GetOrAddKey("Driver 0")->SetDword("EnableMotionDetection", 1);
    ASSERT_TRUE(video.SaveRegFile(folder.File("Video.cfg").c_str()));
  }
  CMainFrame& frame = Start("[Settings]\n1:RunTimes=#1:\n1:AutoUpdateCheck=#0:\n");
  Pump([&] { return frame.FramesHandled() >= 3; });
  frame.showMinimized();
  Pump([] { return false; }, 50);
  const uint64_t handled = frame.FramesHandled();
  const uint64_t redraws = frame.ViewRedraws();
  Pump([&] { return frame.FramesHandled() >= handled + 3; });
  EXPECT_GE(frame.FramesHandled(), handled + 3);
  EXPECT_EQ(frame.ViewRedraws(), redraws);

  frame.showNormal();
  Pump([&] { return frame.ViewRedraws() > redraws; });
  EXPECT_GT(frame.ViewRedraws(), redraws);
}

TEST_F(MainWindowHandlers, MotionSetsTheStatusTextAndTellsTheRegisteredPage) {
  WriteLiveImage("Cam");
  {
    // Motion detection on for the test pattern, with a low threshold: its block moves.
    CKeyTree video;
    CRegValueList* key = video.GetOrAddKey("Driver 0");
    key->SetDword("EnableMotionDetection", 1);
    key->SetDword("THMotion", 1);
    key->SetDword("THBright", 1);
    key->SetDword("Flags1", 2);  // the motion sound, played to the silent device
    ASSERT_TRUE(video.SaveRegFile(folder.File("Video.cfg").c_str()));
  }
  CMainFrame& frame = Start();
  QObject page;
  std::atomic<int> notices{0};
  frame.SetMotionNotify(&page, [&](uint32_t driver, DRIVERINFO* info) {
    EXPECT_EQ(driver, 0u);
    EXPECT_TRUE(info);
    ++notices;
  });
  Pump([&] { return frame.StatusText().contains("Motion Detected!  Driver 0") && notices > 0; });
  EXPECT_TRUE(frame.StatusText().contains("Motion Detected!  Driver 0")) << frame.StatusText().toStdString();
  EXPECT_GT(notices.load(), 0);
  frame.SetMotionNotify(nullptr, nullptr);
}

}  // namespace

namespace {

TEST_F(AppShell, ARestartRequestEndsInOrderAndRelaunchesOnceTheLockIsFree) {
  WriteSettings(folder.File("Default.mfp"), "[Settings]\n1:RunTimes=#2:\n");
  CZrApp app;
  ASSERT_TRUE(app.InitInstance());
  int relaunches = 0;
  bool lockFree = false;
  app.relauncher = [&] {
    platform::InstanceLock probe;
    lockFree = probe.TryAcquireFolder(GetProgramDirectory());
    ++relaunches;
    return true;
  };
  // The administration page asks from the web server's thread.
  std::thread([&] { app.RequestRestart(); }).join();
  Pump([&] { return app.MainFrame()->ShutdownDone(); });
  ASSERT_TRUE(app.MainFrame()->ShutdownDone());
  EXPECT_EQ(RunTimesIn(folder.File("Default.mfp")), 3u);  // the settings were saved on the way out
  app.ExitInstance();
  EXPECT_EQ(relaunches, 1);
  EXPECT_TRUE(lockFree);
}

// The heap's bytes in use, as the allocator in force counts them.
size_t HeapBytesInUse() {
#ifdef PELTRANE_SANITIZER_HEAP
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

TEST(ElementFetcher, ADownloadsBufferIsFreedWhenItEndsNotAtTheNextStart) {
  TempDir site;
  // Files of zeros, written sparse: one above the 32 MB cap of a download, one below it.
  for (const auto& [name, size] : {std::pair<const char*, off_t>{"huge.bin", 40 << 20}, {"large.bin", 24 << 20}}) {
    const std::string path = site.Write(name, "");
    ASSERT_EQ(truncate(path.c_str(), size), 0);
  }
  PeerProcess server;
  const int port = FreeLoopbackPort();
  ASSERT_TRUE(server.StartAndWaitForPort(
      {kPython, "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1", "--directory", site.path()}, port));
  // A hostile server announces no length: the download learns the size only by receiving it.
  const std::string endless =
      "import socket,sys\n"
      "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
      "s.bind(('127.0.0.1', int(sys.argv[1]))); s.listen(4)\n"
      "while True:\n"
      "  c,_=s.accept(); c.recv(4096)\n"
      "  try:\n"
      "    c.sendall(b'HTTP/1.0 200 OK\\r\\nContent-Type: image/jpeg\\r\\n\\r\\n')\n"
      "    for i in range(40): c.sendall(bytes(1 << 20))\n"
      "  except OSError: pass\n"
      "  c.close()\n";
  PeerProcess hostile;
  const int hostilePort = FreeLoopbackPort();
  ASSERT_TRUE(hostile.StartAndWaitForPort({kPython, "-c", endless, std::to_string(hostilePort)}, hostilePort));
  CUrlElementFetcher fetcher;
  const struct {
    std::string url;
    bool ok;
  } cases[] = {{"http://127.0.0.1:" + std::to_string(hostilePort) + "/live.jpg", false},
               {"http://127.0.0.1:" + std::to_string(port) + "/huge.bin", false},
               {"http://127.0.0.1:" + std::to_string(port) + "/large.bin", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const size_t before = HeapBytesInUse();
    const std::string& url = c.url;
    auto download = std::make_shared<CElementDownload>();
    download->MarkStarted(url);
    ASSERT_TRUE(fetcher.Fetch(url, "agent", download));
    ASSERT_TRUE(WaitUntil([&] { return !download->Busy(); }));
    std::vector<uint8_t> data;
    std::string got;
    EXPECT_EQ(download->TakeResult(data, got), c.ok);
    EXPECT_EQ(data.size(), c.ok ? size_t{24} << 20 : 0u);
    std::vector<uint8_t>().swap(data);
    // No further download starts, which used to be what freed the transfer's buffer.
    EXPECT_LT(HeapBytesInUse(), before + (size_t{8} << 20));
  }
}

TEST(ElementFetcher, InternetImagesDownloadThroughTheTransferThread) {
  TempDir site;
  site.Write("pic.png", std::string("\x89PNG\r\n\x1a\n", 8) + "not really a picture");
  PeerProcess server;
  const int port = FreeLoopbackPort();
  ASSERT_TRUE(server.StartAndWaitForPort(
      {kPython, "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1", "--directory", site.path()}, port));
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/pic.png";

  CUrlElementFetcher fetcher;
  auto download = std::make_shared<CElementDownload>();
  download->MarkStarted(url);
  ASSERT_TRUE(fetcher.Fetch(url, "Marrowfield Software (Marrowfield_Software)", download));
  std::vector<uint8_t> data;
  std::string got;
  ASSERT_TRUE(WaitUntil([&] { return download->TakeResult(data, got); }));
  EXPECT_EQ(got, url);
  EXPECT_EQ(std::string(data.begin(), data.end()).substr(0, 4), "\x89PNG");

  // An element deleted while its picture downloads: the late completion finds nothing.
  auto gone = std::make_shared<CElementDownload>();
  ASSERT_TRUE(fetcher.Fetch(url, "agent", gone));
  gone.reset();
  // A missing picture ends as a failure, which the element sees as no data.
  auto missing = std::make_shared<CElementDownload>();
  missing->MarkStarted(url);
  ASSERT_TRUE(fetcher.Fetch(url + ".none", "agent", missing));
  ASSERT_TRUE(WaitUntil([&] { return !missing->Busy(); }));
  EXPECT_FALSE(missing->TakeResult(data, got));
  fetcher.StopAll();
  EXPECT_FALSE(fetcher.Fetch(url, "agent", missing));  // stopped: refused
}

}  // namespace
