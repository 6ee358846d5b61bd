// What the web server keeps, through the whole program under Xvfb: access log lines reach
// "Weblog.txt" and visitors' chat posts reach "Chat.cfg" while the program runs, so a
// kill -9 keeps them, and the next run goes on from them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "capture/image_list.h"
#include "program/x_session.h"
#include "support/live_image.h"
#include "support/peer_process.h"
#include "support/program_settings.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

// Asks the server for a page: every answer, 404 too, is a log line; the page's text.
std::string Request(int port, const std::string& path) {
  std::string page;
  RunCapture({"/usr/bin/curl", "-s", "--noproxy", "*", "--max-time", "10",
              "http://127.0.0.1:" + std::to_string(port) + path},
             &page);
  return page;
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A program folder with one image and the web server on a free port, and the X session
// the program runs on.
class WebServerRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = MissingXTools(); !missing.empty())
      GTEST_SKIP() << "the whole-program run needs " << missing << " (not installed)";
    ASSERT_EQ(access(kProgram, X_OK), 0) << kProgram;
    std::filesystem::create_directories(kKeepFolder);
    programLog = kKeepFolder + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                 "-program-output.txt";
    std::remove(programLog.c_str());
    port = FreeLoopbackPort();
    ASSERT_TRUE(testhome::WriteStartSettings(
        home.path(), {{"WebServerRunning", 1}, {"WebServerPort", static_cast<uint32_t>(port)}}));
    setenv("PELTRANE_HOME", home.path().c_str(), 1);  // where the image list saves
    CImgList images;  // one image, so that no first-start wizard opens
    IMGINFO* image = images.AddImage("Cam");
    ASSERT_TRUE(image);
    testimage::SetLiveVideo(*image, testimage::TestPatternDriver());
    ASSERT_TRUE(images.SaveAll());
    x = std::make_unique<XSession>();
    ASSERT_FALSE(x->Display().empty()) << "Xvfb or the window manager did not start";
    SetProgramEnvironment(profile.path());
  }

  // Starts the program and waits until it has started.
  bool Start(ProgramChild& program) {
    std::remove(home.File("Log.txt").c_str());
    return program.Start({kProgram}, programLog) &&
           WaitUntil([&] { return TempDir::Read(home.File("Log.txt")).find("Application Started") != std::string::npos; },
                     30000);
  }

  TempDir home, profile;
  std::string programLog;
  int port = 0;
  std::unique_ptr<XSession> x;
};

TEST_F(WebServerRun, AccessLogLinesSurviveAKillAndTheNextRunAddsItsOwn) {
  const std::string weblog = home.File("Weblog.txt");

  constexpr int kRequests = 50;
  {
    ProgramChild program;
    ASSERT_TRUE(Start(program)) << TempDir::Read(programLog);
    for (int i = 0; i < kRequests; ++i) Request(port, "/before-the-kill-" + std::to_string(i));
    // Written while the program runs: no stop, no exit.
    EXPECT_TRUE(WaitUntil([&] { return Occurrences(TempDir::Read(weblog), "\"/before-the-kill-") == kRequests; }))
        << TempDir::Read(weblog);
    x->KeepWindows(program.pid(), "access-log-before-kill");
    kill(program.pid(), SIGKILL);
    program.WaitExit(kPatienceMs);
  }
  const std::string killed = TempDir::Read(weblog);
  EXPECT_EQ(Occurrences(killed, "\"/before-the-kill-"), static_cast<size_t>(kRequests)) << killed;

  {
    ProgramChild program;
    ASSERT_TRUE(Start(program)) << TempDir::Read(programLog);
    Request(port, "/after-the-restart");
    kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.WaitExit(kPatienceMs), 0) << TempDir::Read(programLog);
  }
  const std::string text = TempDir::Read(weblog);
  EXPECT_EQ(text.substr(0, killed.size()), killed) << "the clean stop replaced the lines of the run before";
  EXPECT_EQ(Occurrences(text.substr(killed.size()), "\"/after-the-restart\" 404"), 1u) << text;
}


// Posts are written to "Chat.cfg" a few seconds after they come, with no exit's save: a
// kill -9 keeps them, the next run shows them and adds its own after them.
TEST_F(WebServerRun, ChatPostsSurviveAKill) {
  const std::string site = home.File("site");
  std::filesystem::create_directories(site);
  {
    FILE* f = std::fopen((site + "/chat.htm").c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs("<div><!--&&chat--></div>", f);
    std::fclose(f);
    f = std::fopen(home.File("Webserver.cfg").c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs(("REGEDIT4\r\n\r\n[FolderMap]\r\n@=\"" + site + "\"\r\n").c_str(), f);
    std::fclose(f);
  }
  const std::string chat = home.File("Chat.cfg");
  constexpr int kPosts = 5;
  {
    ProgramChild program;
    ASSERT_TRUE(Start(program)) << TempDir::Read(programLog);
    for (int i = 0; i < kPosts; ++i) Request(port, "/chat.htm?chatmsg=before-the-kill-" + std::to_string(i));
    EXPECT_NE(Request(port, "/chat.htm").find("before-the-kill-4"), std::string::npos);
    // Written while the program runs: no stop, no exit.
    EXPECT_TRUE(WaitUntil([&] { return Occurrences(TempDir::Read(chat), "before-the-kill-") == kPosts; }))
        << TempDir::Read(chat);
    kill(program.pid(), SIGKILL);
    program.WaitExit(kPatienceMs);
  }
  struct stat st {};
  ASSERT_EQ(stat(chat.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  {
    ProgramChild program;
    ASSERT_TRUE(Start(program)) << TempDir::Read(programLog);
    Request(port, "/chat.htm?chatmsg=after-the-restart");
    const std::string page = Request(port, "/chat.htm");
    x->KeepWindows(program.pid(), "chat-after-restart");
    for (int i = 0; i < kPosts; ++i) {
      EXPECT_NE(page.find("before-the-kill-" + std::to_string(i)), std::string::npos) << page;
    }
    EXPECT_GT(page.find("after-the-restart"), page.find("before-the-kill-4")) << page;
    kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.WaitExit(kPatienceMs), 0) << TempDir::Read(programLog);
  }
  const std::string text = TempDir::Read(chat);
  EXPECT_EQ(Occurrences(text, "before-the-kill-"), static_cast<size_t>(kPosts)) << text;
  EXPECT_EQ(Occurrences(text, "after-the-restart"), 1u) << text;
}

}  // namespace
