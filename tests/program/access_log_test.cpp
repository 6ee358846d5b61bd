// The web server's access log through the whole program under Xvfb: lines reach
// "Weblog.txt" while the program runs, so a kill -9 keeps them, and the next run adds its
// lines after them.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/image_list.h"
#include "foundation/config_file.h"
#include "program/x_session.h"
#include "support/live_image.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

// Asks the server for a page it does not have: every answer, 404 too, is a log line.
void Request(int port, const std::string& path) {
  std::string ignored;
  RunCapture({"/usr/bin/curl", "-s", "--noproxy", "*", "--max-time", "10", "-o", "/dev/null",
              "http://127.0.0.1:" + std::to_string(port) + path},
             &ignored);
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(AccessLog, LinesSurviveAKillAndTheNextRunAddsItsOwn) {
  if (const std::string missing = MissingXTools(); !missing.empty())
    GTEST_SKIP() << "the whole-program run needs " << missing << " (not installed)";
  ASSERT_EQ(access(kProgram, X_OK), 0) << kProgram;
  TempDir home, profile;
  std::filesystem::create_directories(kKeepFolder);
  const std::string programLog = kKeepFolder + "/access-log-program-output.txt";
  std::remove(programLog.c_str());
  const int port = FreeLoopbackPort();
  CConfigFile settings;
  CFGGROUP* s = settings.FindOrAddGroup("Settings");
  settings.SetDword(s, "RunTimes", 4);
  settings.SetDword(s, "AutoUpdateCheck", 0);
  settings.SetDword(s, "WebServerRunning", 1);
  settings.SetDword(s, "WebServerPort", static_cast<uint32_t>(port));
  ASSERT_TRUE(settings.Save((home.path() + "/Default.mfp").c_str()));
  setenv("PELTRANE_HOME", home.path().c_str(), 1);  // where the image list saves
  CImgList images;  // one image, so that no first-start wizard opens
  IMGINFO* image = images.AddImage("Cam");
  ASSERT_TRUE(image);
  testimage::SetLiveVideo(*image, testimage::TestPatternDriver());
  ASSERT_TRUE(images.SaveAll());

  XSession x;
  ASSERT_FALSE(x.Display().empty()) << "Xvfb or the window manager did not start";
  SetProgramEnvironment(profile.path());
  const std::string weblog = home.File("Weblog.txt");
  const auto start = [&](ProgramChild& program) {
    std::remove(home.File("Log.txt").c_str());
    return program.Start({kProgram}, programLog) &&
           WaitUntil([&] { return TempDir::Read(home.File("Log.txt")).find("Application Started") != std::string::npos; },
                     30000);
  };

  constexpr int kRequests = 50;
  {
    ProgramChild program;
    ASSERT_TRUE(start(program)) << TempDir::Read(programLog);
    for (int i = 0; i < kRequests; ++i) Request(port, "/before-the-kill-" + std::to_string(i));
    // Written while the program runs: no stop, no exit.
    EXPECT_TRUE(WaitUntil([&] { return Occurrences(TempDir::Read(weblog), "\"/before-the-kill-") == kRequests; }))
        << TempDir::Read(weblog);
    x.KeepWindows(program.pid(), "access-log-before-kill");
    kill(program.pid(), SIGKILL);
    program.WaitExit(kPatienceMs);
  }
  const std::string killed = TempDir::Read(weblog);
  EXPECT_EQ(Occurrences(killed, "\"/before-the-kill-"), static_cast<size_t>(kRequests)) << killed;

  {
    ProgramChild program;
    ASSERT_TRUE(start(program)) << TempDir::Read(programLog);
    Request(port, "/after-the-restart");
    kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.WaitExit(kPatienceMs), 0) << TempDir::Read(programLog);
  }
  const std::string text = TempDir::Read(weblog);
  EXPECT_EQ(text.substr(0, killed.size()), killed) << "the clean stop replaced the lines of the run before";
  EXPECT_EQ(Occurrences(text.substr(killed.size()), "\"/after-the-restart\" 404"), 1u) << text;
}

}  // namespace
