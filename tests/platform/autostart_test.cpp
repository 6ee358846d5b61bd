// The session's autostart entry: written with the program's path quoted as the Desktop Entry
// rules ask, read back through those rules, ignored when the session would skip it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/autostart.h"
#include "platform/files.h"
#include "support/temp_dir.h"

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

TEST_F(Autostart, PathsWithBlanksQuotesAndShellCharactersComeBackUnchanged) {
  EXPECT_EQ(platform::AutostartFile(), config_.File("autostart/peltrane.desktop"));
  const char* paths[] = {"/opt/peltrane/peltrane", "/home/a b/My Cam/peltrane", "/tmp/$HOME/x`id`",
                         "/tmp/q\"uote/back\\slash", "/tmp/caf\xc3\xa9/p"};
  for (const char* path : paths) {
    std::string error;
    ASSERT_TRUE(platform::WriteAutostart(path, &error)) << error;
    EXPECT_EQ(platform::AutostartProgram(), path);
  }
  // The last but one as the file holds it: Exec quoting, then the string value's escapes.
  ASSERT_TRUE(platform::WriteAutostart("/tmp/q\"uote/back\\slash", nullptr));
  std::string text;
  ASSERT_TRUE(platform::ReadWholeFile(platform::AutostartFile(), text));
  EXPECT_NE(text.find("Exec=\"/tmp/q\\\\\"uote/back\\\\\\\\slash\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Name=Marrowfield Peltrane Pro\n"), std::string::npos);
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
}

TEST_F(Autostart, EntriesTheSessionSkipsOrThatAreBrokenStartNothing) {
  const std::string file = config_.File("autostart/peltrane.desktop");
  struct Case {
    const char* text;
    const char* program;
  } cases[] = {
      {"[Desktop Entry]\nExec=/usr/bin/peltrane --x\n", "/usr/bin/peltrane"},
      {"[Desktop Entry]\nExec=\"/a b/p\" %U\n", "/a b/p"},
      {"[Desktop Entry]\nExec=\"/a b/p\"\nHidden=true\n", ""},
      {"[Desktop Entry]\nExec=/p\nX-GNOME-Autostart-enabled=false\n", ""},
      {"[Desktop Entry]\nExec=\"/unterminated\n", ""},
      {"[Other]\nExec=/p\n", ""},
      {"", ""},
  };
  ASSERT_TRUE(platform::WriteAutostart("/x", nullptr));  // makes the folder
  for (const Case& c : cases) {
    ASSERT_TRUE(platform::AtomicReplaceFile(file, std::string_view(c.text)));
    EXPECT_EQ(platform::AutostartProgram(), c.program) << c.text;
  }
  std::string error;
  EXPECT_TRUE(platform::RemoveAutostart(&error));
  EXPECT_EQ(platform::AutostartProgram(), "");
  EXPECT_TRUE(platform::RemoveAutostart(&error)) << "a missing entry is no error";
}

}  // namespace
