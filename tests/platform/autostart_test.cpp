// The session's autostart entries, one per program folder: written with the program's path and
// its program folder quoted as the Desktop Entry rules ask, read back through those rules,
// ignored when the session would skip them, and started by a real launcher (GLib's) on the
// folder they name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/autostart.h"
#include "platform/files.h"
#include "platform/program_folder.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

class Autostart : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    had_ = old != nullptr;
    if (old) old_ = old;
    setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
  }
  void TearDown() override {
    if (had_) setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
  }
  TempDir config_;
  bool had_ = false;
  std::string old_;
};

TEST_F(Autostart, PathsWithBlanksQuotesPercentAndShellCharactersComeBackUnchanged) {
  // Named after the folder, so that a user can tell the entries apart; folders whose names
  // read alike still have entries of their own.
  const std::string named = platform::AutostartFile("/home/a b/My Cam");
  EXPECT_EQ(named.rfind(config_.File("autostart/com.marrowfield.peltrane-My_Cam-"), 0), 0u) << named;
  EXPECT_EQ(named.substr(named.size() - 8), ".desktop");
  EXPECT_NE(platform::AutostartFile("/home/a/cam"), platform::AutostartFile("/home/b/cam"));
  EXPECT_NE(platform::AutostartFile("/home/a/cam"), platform::AutostartFile("/home/a/c_m"));
  const char* paths[] = {"/opt/peltrane/peltrane", "/home/a b/My Cam/peltrane", "/tmp/$HOME/x`id`",
                         "/tmp/q\"uote/back\\slash", "/tmp/caf\xc3\xa9/p", "/tmp/100% cam/%U"};
  for (const char* path : paths) {
    std::string error;
    ASSERT_TRUE(platform::WriteAutostart(path, std::string(path) + "/data", &error)) << error;
    const platform::AutostartEntry entry = platform::ReadAutostart(std::string(path) + "/data");
    EXPECT_EQ(entry.program, path);
    EXPECT_EQ(entry.folder, std::string(path) + "/data");
  }
  // As the file holds it: env sets the folder; Exec quoting, then the string value's escapes.
  ASSERT_TRUE(platform::WriteAutostart("/tmp/q\"uote/back\\slash", "/my 50%", nullptr));
  std::string text;
  ASSERT_TRUE(platform::ReadWholeFile(platform::AutostartFile("/my 50%"), text));
  EXPECT_NE(text.find("Exec=env \"PELTRANE_HOME=/my 50%%\" \"/tmp/q\\\\\"uote/back\\\\\\\\slash\"\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Name=Marrowfield Peltrane Pro\n"), std::string::npos);
  EXPECT_NE(text.find("\nTryExec=/tmp/q\"uote/back\\\\slash\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nIcon=peltrane\n"), std::string::npos) << text;
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
}

// An older version's entry, shared by every program folder under one name, is the entry of the
// folder it starts until that folder's own is written or removed: never two entries that start
// two instances on one folder, and the other folders' entries stay.
TEST_F(Autostart, AnOlderVersionsSharedEntryBelongsToTheFolderItStarts) {
  ASSERT_TRUE(platform::MakeFolders(config_.File("autostart"), 0700));
  const std::string oldText = "[Desktop Entry]\nExec=env \"PELTRANE_HOME=/h\" /p\n";
  for (const char* name : {"peltrane.desktop", "com.marrowfield.peltrane.desktop"}) {
    SCOPED_TRACE(name);
    const std::string old = config_.File(std::string("autostart/") + name);
    ASSERT_TRUE(platform::AtomicReplaceFile(old, oldText));
    EXPECT_EQ(platform::ReadAutostart("/h").program, "/p");
    EXPECT_EQ(platform::ReadAutostart("/h").folder, "/h");
    EXPECT_EQ(platform::ReadAutostart("/g").program, "") << "another folder's";
    ASSERT_TRUE(platform::WriteAutostart("/q", "/g", nullptr));
    ASSERT_TRUE(platform::RemoveAutostart("/g", nullptr));
    EXPECT_TRUE(std::filesystem::exists(old)) << "another folder's entry stays";
    ASSERT_TRUE(platform::WriteAutostart("/q", "/h", nullptr));
    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_EQ(platform::ReadAutostart("/h").program, "/q");
    ASSERT_TRUE(platform::AtomicReplaceFile(old, oldText));
    EXPECT_TRUE(platform::RemoveAutostart("/h", nullptr));
    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_EQ(platform::ReadAutostart("/h").program, "");
  }
}

// GLib's launcher (as GNOME's and Xfce's sessions start autostart entries) runs the entry: the
// program it starts sees the folder as PELTRANE_HOME, whatever characters either path holds.
TEST_F(Autostart, ALauncherStartsTheProgramOnTheFolderTheEntryNames) {
  if (!OnPath("gio")) GTEST_SKIP() << "gio (libglib2.0-bin) is not installed";
  TempDir where;
  const std::string bin = where.File("my $cam 100%");
  ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
  const std::string out = where.File("seen.txt");
  const std::string program =
      where.Write("my $cam 100%/pel\"trane", "#!/bin/sh\nprintf '%s\\n%s\\n' \"$0\" \"$PELTRANE_HOME\" > '" + out + "'\n");
  ASSERT_EQ(chmod(program.c_str(), 0700), 0);
  const std::string folder = where.File("data `id` \"q\" $HOME 5%");
  ASSERT_TRUE(platform::WriteAutostart(program, folder, nullptr));

  std::string ignored;
  ASSERT_TRUE(RunCapture({"gio", "launch", platform::AutostartFile(folder)}, &ignored));
  ASSERT_TRUE(WaitUntil([&] { return TempDir::Read(out).find('\n') != TempDir::Read(out).rfind('\n'); }));
  EXPECT_EQ(TempDir::Read(out), program + "\n" + folder + "\n");

  // Uninstalled, the program no longer starts: the launcher skips the entry (env would run).
  ASSERT_EQ(unlink(program.c_str()), 0);
  EXPECT_FALSE(RunCapture({"gio", "launch", platform::AutostartFile(folder)}, &ignored)) << ignored;
}

TEST_F(Autostart, EntriesTheSessionSkipsOrThatAreBrokenStartNothing) {
  const std::string file = platform::AutostartFile("/h");
  struct Case {
    const char* text;
    const char* program;
    const char* folder = "";
  } cases[] = {
      {"[Desktop Entry]\nExec=/usr/bin/peltrane --x\n", "/usr/bin/peltrane"},
      {"[Desktop Entry]\nExec=\"/a b/p\" %U\n", "/a b/p"},
      {"[Desktop Entry]\nExec=/usr/bin/env LANG=C \"PELTRANE_HOME=/h\" /p\n", "/p", "/h"},
      {"[Desktop Entry]\nExec=env \"PELTRANE_HOME=/h\"\n", ""},
      {"[Desktop Entry]\nExec=env \"PELTRANE_HOME=/h\" \"/p\n", ""},
      {"[Desktop Entry]\nExec=\"/a b/p\"\nHidden=true\n", ""},
      {"[Desktop Entry]\nExec=/p\nX-GNOME-Autostart-enabled=false\n", ""},
      {"[Desktop Entry]\nExec=\"/unterminated\n", ""},
      {"[Other]\nExec=/p\n", ""},
      {"", ""},
  };
  ASSERT_TRUE(platform::WriteAutostart("/x", "/h", nullptr));  // makes the folder
  for (const Case& c : cases) {
    ASSERT_TRUE(platform::AtomicReplaceFile(file, std::string_view(c.text)));
    const platform::AutostartEntry entry = platform::ReadAutostartFile(file);
    EXPECT_EQ(entry.program, c.program) << c.text;
    EXPECT_EQ(entry.folder, c.folder) << c.text;
  }
  std::string error;
  EXPECT_TRUE(platform::RemoveAutostart("/h", &error));
  EXPECT_EQ(platform::ReadAutostart("/h").program, "");
  EXPECT_TRUE(platform::RemoveAutostart("/h", &error)) << "a missing entry is no error";
}

}  // namespace
