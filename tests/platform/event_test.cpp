#include "platform/event.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "platform/files.h"
#include "platform/ticks.h"
#include "support/temp_dir.h"

TEST(Event, ManualResetStaysSetUntilReset) {
  platform::Event e;
  ASSERT_TRUE(e.Valid());
  EXPECT_FALSE(e.IsSet());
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
  EXPECT_GE(platform::TickCount() - start, 39u);
  std::thread t([&] {
    platform::SleepMs(20);
    b.Set();
  });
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
