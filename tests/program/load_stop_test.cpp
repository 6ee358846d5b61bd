// A termination signal while the program reads its images ends the start there: the program
// ends in order, says so in its log, and writes none of the files the start did not reach.
// The load is held at one image by making that image's overlay a named pipe, which the
// program's read waits on until the test has sent the signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "capture/image_list.h"
#include "foundation/config_file.h"
#include "program/x_session.h"
#include "support/live_image.h"
#include "support/program_settings.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

// Whether a SIGTERM waits for the process (pending for it or for one of its threads).
bool TermPending(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const unsigned long long bit = 1ull << (SIGTERM - 1);
  while (std::getline(in, line)) {
    if (line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0)
      if (std::stoull(line.substr(7), nullptr, 16) & bit) return true;
  }
  return false;
}

// Whether a thread of the process waits in the opening of a pipe for its other end.
bool WaitsForAPipesWriter(pid_t pid) {
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "wchan");
    std::string wchan;
    if (std::getline(in, wchan) && wchan == "wait_for_partner") return true;
  }
  return false;
}

}  // namespace

// A program home on its own X server, with settings past the first start and `count` live
// images "Camera 0" and on, each with a time stamp.
class LoadStop : public ProgramHomeOnX {
 protected:
  // `selected` < 0 leaves the selected image unset.
  void WriteImages(int count, int selected = -1) {
    std::vector<std::pair<const char*, uint32_t>> values;
    if (selected >= 0) values.emplace_back("SelectedImage", static_cast<uint32_t>(selected));
    ASSERT_TRUE(testhome::WriteStartSettings(home_.path(), values));
    CImgList images;
    for (int i = 0; i < count; ++i) {
      IMGINFO* image = images.AddImage(("Camera " + std::to_string(i)).c_str());
      ASSERT_NE(image, nullptr);
      testimage::SetLiveVideo(*image, testimage::TestPatternDriver());
      image->Rect = RECT{0, 0, 640, 480};
      testimage::AddTimeStamp(*image, RECT{0, 0, 320, 48}, -32);
    }
    ASSERT_TRUE(images.SaveAll());
  }

};

TEST_F(LoadStop, ATerminationSignalDuringTheImagesLoadEndsTheStartThere) {
  ASSERT_NO_FATAL_FAILURE(WriteImages(5, 3));
  const std::string held = home_.File("Camera 1.ovl");
  const std::string heldText = TempDir::Read(held);
  ASSERT_EQ(unlink(held.c_str()), 0);
  ASSERT_EQ(mkfifo(held.c_str(), 0600), 0);
  std::vector<std::string> names = {"Default.mfp"};
  for (int i = 0; i < 5; ++i)
    for (const char* ext : {".llo", ".ovl"})
      if (i != 1 || std::string(ext) == ".llo") names.push_back("Camera " + std::to_string(i) + ext);
  std::vector<std::string> before;
  for (const std::string& n : names) before.push_back(TempDir::Read(home_.File(n)));

  ProgramChild program;
  const std::string log = kKeepFolder + "/load-stop-program-output.txt";
  ASSERT_TRUE(program.Start({kProgram}, log));
  // The program has reached the held image once it waits in the opening of the pipe for a
  // writer. The signal comes while it waits there; only then is the pipe opened, so that
  // whatever the program does with it next, the load has been held at that image.
  ASSERT_TRUE(WaitUntil([&] { return WaitsForAPipesWriter(program.pid()); })) << "the load never reached the pipe";
  ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
  // The signal has reached the program's handler once it is no longer pending.
  EXPECT_TRUE(WaitUntil([&] { return !TermPending(program.pid()); }));
  const int fd = open(held.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    // The program may read the overlay or refuse a file that is no regular one: either way
    // it goes on from there, and a refusal makes this write fail, which is no fault.
    signal(SIGPIPE, SIG_IGN);
    (void)!write(fd, heldText.data(), heldText.size());
    close(fd);
  }
  EXPECT_EQ(program.WaitExit(kPatienceMs), 0) << TempDir::Read(log);

  EXPECT_NE(TempDir::Read(home_.File("Log.txt")).find("The images' load was stopped by a termination request."),
            std::string::npos)
      << TempDir::Read(home_.File("Log.txt"));
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(TempDir::Read(home_.File(names[i])), before[i]) << names[i];
  struct stat st {};
  ASSERT_EQ(stat(held.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the held overlay was replaced";
}

// An end after a start that changed nothing leaves every image's files as they were (their
// bytes and their times): an end with many images would otherwise replace and flush each.
TEST_F(LoadStop, AnEndLeavesTheFilesOfUnchangedImagesAlone) {
  ASSERT_NO_FATAL_FAILURE(WriteImages(3));
  auto state = [&] {
    std::string all;
    for (int i = 0; i < 3; ++i) {
      for (const char* ext : {".llo", ".ovl"}) {
        const std::string path = home_.File("Camera " + std::to_string(i) + ext);
        std::error_code ec;
        all += path + "@" + std::to_string(std::filesystem::last_write_time(path, ec).time_since_epoch().count()) +
               ":" + TempDir::Read(path) + "\n";
      }
    }
    return all;
  };
  const std::string before = state();
  ProgramChild program;
  std::remove(home_.File("Log.txt").c_str());
  ASSERT_TRUE(program.Start({kProgram}, kKeepFolder + "/load-stop-unchanged-output.txt"));
  ASSERT_TRUE(WaitUntil(
      [&] { return TempDir::Read(home_.File("Log.txt")).find("Application Started") != std::string::npos; }));
  ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
  EXPECT_EQ(program.WaitExit(kPatienceMs), 0);
  EXPECT_EQ(state(), before);
}

// The image selected when the program ended is the one selected at the next start, and so the
// one the end after it stores again.
TEST_F(LoadStop, TheSelectedImageIsSelectedAgainAtTheNextStart) {
  ASSERT_NO_FATAL_FAILURE(WriteImages(3, 2));
  ProgramChild program;
  std::remove(home_.File("Log.txt").c_str());
  ASSERT_TRUE(program.Start({kProgram}, kKeepFolder + "/load-stop-selected-output.txt"));
  ASSERT_TRUE(WaitUntil(
      [&] { return TempDir::Read(home_.File("Log.txt")).find("Application Started") != std::string::npos; }));
  ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
  EXPECT_EQ(program.WaitExit(kPatienceMs), 0);
  CConfigFile settings;
  ASSERT_TRUE(settings.Load(home_.File("Default.mfp").c_str()));
  uint32_t selected = 0;
  EXPECT_TRUE(settings.GetGroupDword("Settings", "SelectedImage", &selected));
  EXPECT_EQ(selected, 2u);
}
