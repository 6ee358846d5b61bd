/*
 * Checks the platform layer's events and file replacement against real threads, pipes and
 * temporary folders. The event tests set and reset events and compare what each wait returns: an
 * index, a code for the source that woke it, or a timeout value. The file tests replace files,
 * then read contents, modes and folder listings back from disk, so that a failed replace is judged
 * by what it left behind as well as by its result.
 */
#include "platform/event.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/ticks.h"
#include "support/temp_dir.h"

TEST(Event, ManualResetStaysSetUntilReset) {
  platform::Event e;
  ASSERT_TRUE(e.Valid());
  EXPECT_FALSE(e.IsSet());
  // Sets are not counted: after two of them the single Reset below is enough to clear the event.
  e.Set();
  e.Set();
  EXPECT_TRUE(e.IsSet());
  EXPECT_TRUE(e.Wait(0));
  EXPECT_TRUE(e.IsSet());
  e.Reset();
  EXPECT_FALSE(e.IsSet());
}

TEST(Event, WaitWakesOnSetFromAnotherThreadAndTimesOutOtherwise) {
  platform::Event a, b;
  const uint64_t start = platform::TickCount();
  EXPECT_EQ(platform::WaitAny({&a, &b}, 40), -1);
  // One millisecond under the 40 asked for, as tick rounding may make the wait look shorter.
  EXPECT_GE(platform::TickCount() - start, 39u);
  std::thread t([&] {
    platform::SleepMs(20);
    b.Set();
  });
  // The result is the position in the list, so b gives 1.
  EXPECT_EQ(platform::WaitAny({&a, &b}, 5000), 1);
  t.join();
}

TEST(Event, WaitFdOrEventReportsWhichWoke) {
  platform::Event stop;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_EQ(platform::WaitFdOrEvent(fds[0], POLLIN, stop, 10), 0);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  EXPECT_EQ(platform::WaitFdOrEvent(fds[0], POLLIN, stop, 1000), 1);
  stop.Set();
  // The byte was never read, so the pipe is still readable; with both ready the event wins and the
  // result is 2.
  EXPECT_EQ(platform::WaitFdOrEvent(fds[0], POLLIN, stop, 1000), 2);
  close(fds[0]);
  close(fds[1]);
}

TEST(Files, NativePathMapsEverySeparator) {
  EXPECT_EQ(platform::NativePath("a\\b\\c.txt"), "a/b/c.txt");
  EXPECT_EQ(platform::NativePath("/x/y"), "/x/y");
}

TEST(Files, AtomicReplaceKeepsOldFileWhenTheFolderIsGone) {
  TempDir dir;
  const std::string path = dir.Write("Default.mfp", "old contents");
  ASSERT_TRUE(platform::AtomicReplaceFile(path, std::string_view("new contents")));
  EXPECT_EQ(TempDir::Read(path), "new contents");
  EXPECT_FALSE(platform::AtomicReplaceFile(dir.File("missing/sub/file"), std::string_view("x")));
  std::string back;
  EXPECT_TRUE(platform::ReadWholeFile(path, back));
  EXPECT_EQ(back, "new contents");
  EXPECT_FALSE(platform::ReadWholeFile(path, back, 3));  // over the cap
}

// A batch replaces each file as a single replace does; a file that fails keeps what stood
// there, leaves no temporary file, and takes none of the others with it.
TEST(Files, AtomicReplaceFilesFailsEachFileOnItsOwn) {
  TempDir dir;
  const std::string kept = dir.Write("cam1.jpg", "old");
  ASSERT_EQ(chmod(kept.c_str(), 0640), 0);
  // A folder holding a file stands at the target path, and a file cannot be renamed over a folder:
  // hence EISDIR below.
  ASSERT_EQ(mkdir(dir.File("taken.jpg").c_str(), 0755), 0);
  dir.Write("taken.jpg/inside", "inside");
  ASSERT_EQ(mkdir(dir.File("other").c_str(), 0755), 0);
  const struct {
    std::string path, bytes;
    int error;
  } cases[] = {
      {kept, "new 1", 0},
      {dir.File("taken.jpg"), "in the way", EISDIR},
      {dir.File("cam2.jpg"), "new 2", 0},
      {dir.File("missing/cam.jpg"), "nowhere", ENOENT},
      {dir.File("other/cam.jpg"), "", 0},
  };
  std::vector<platform::FileReplacement> files;
  for (const auto& c : cases) {
    platform::FileReplacement f;
    f.path = c.path;
    // Only a pointer is stored, so the strings in cases must outlive the batch call.
    f.data = c.bytes.data();
    f.size = c.bytes.size();
    // Preset to a value no case expects, so a 0 afterwards shows that the call itself reported
    // success.
    f.error = -1;
    files.push_back(f);
  }
  platform::AtomicReplaceFiles(files);
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(files[i].error, cases[i].error) << cases[i].path;
    if (cases[i].error == 0) {
      EXPECT_EQ(TempDir::Read(cases[i].path), cases[i].bytes);
    }
  }
  struct stat st {};
  ASSERT_EQ(stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(TempDir::Read(dir.File("taken.jpg/inside")), "inside");
  // The full listing would reveal a leftover temporary file, and it shows that the empty
  // other/cam.jpg was really created.
  EXPECT_EQ(FilesUnder(dir.path()),
            (std::vector<std::string>{"cam1.jpg", "cam2.jpg", "other/cam.jpg", "taken.jpg/inside"}));
}

// A private file never keeps a wider mode; a shared (published) one follows the umask when
// it is new and keeps the mode the user gave it when it is replaced.
TEST(Files, AtomicReplaceGivesPrivateFilesToTheOwnerAndSharedOnesByTheUmask) {
  TempDir dir;
  const auto modeOf = [](const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0u;
  };
  const std::string older = dir.Write("Ftp.cfg", "old");
  ASSERT_EQ(chmod(older.c_str(), 0644), 0);
  const std::string published = dir.Write("cam.jpg", "old");
  ASSERT_EQ(chmod(published.c_str(), 0664), 0);
  // With 027 a new shared file gets 0666 less the masked bits, 0640, while the replaced 0664 file
  // must keep the group write bit the mask would clear.
  const mode_t oldMask = umask(027);
  EXPECT_EQ(platform::CurrentUmask(), 027u);
  ASSERT_TRUE(platform::AtomicReplaceFile(older, "new", platform::FileAccess::kPrivate));
  ASSERT_TRUE(platform::AtomicReplaceFile(dir.File("Chat.cfg"), "new", platform::FileAccess::kPrivate));
  ASSERT_TRUE(platform::AtomicReplaceFile(published, "new", platform::FileAccess::kShared));
  ASSERT_TRUE(platform::AtomicReplaceFile(dir.File("page.htm"), "new", platform::FileAccess::kShared));
  umask(oldMask);
  EXPECT_EQ(modeOf(older), 0600u);
  EXPECT_EQ(modeOf(dir.File("Chat.cfg")), 0600u);
  EXPECT_EQ(modeOf(published), 0664u);
  EXPECT_EQ(modeOf(dir.File("page.htm")), 0640u);
  EXPECT_EQ(TempDir::Read(older), "new");
}
