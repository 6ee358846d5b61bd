#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "foundation/event_log.h"
#include "foundation/protected_password.h"
#include "platform/secret_box.h"
#include "support/temp_dir.h"

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

bool LogMentions(const std::string& text) {
  for (const MSGRECORD& r : GetMsgList().Entries()) {
    if (r.message.find(text) != std::string::npos || r.title.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(ProtectedPassword, RoundTripWithAKeyMadeOnFirstUse) {
  ScopedProgramFolder home;
  const std::string keyPath = platform::SecretKeyPath();
  EXPECT_EQ(keyPath, home.File("secret.key"));
  EXPECT_FALSE(std::filesystem::exists(keyPath));

  const std::string secret = "p\xC3\xA4ss w0rd:=;\\";
  std::string stored, back;
  ASSERT_TRUE(ProtectPassword(secret, stored));
  EXPECT_TRUE(IsProtectedPassword(stored));
  EXPECT_EQ(stored.find(secret), std::string::npos);
  EXPECT_EQ(stored.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(ModeOf(keyPath), 0600u);
  EXPECT_EQ(std::filesystem::file_size(keyPath), 32u);

  ASSERT_TRUE(UnprotectPassword(stored, back));
  EXPECT_EQ(back, secret);

  std::string again;
  ASSERT_TRUE(ProtectPassword(secret, again));
  EXPECT_NE(again, stored);  // a fresh nonce every time

  // A plain value from an old file is read as it is; an empty one stays empty.
  EXPECT_TRUE(UnprotectPassword("oldplain", back));
  EXPECT_EQ(back, "oldplain");
  EXPECT_TRUE(ProtectPassword("", stored));
  EXPECT_EQ(stored, "");
}

TEST(ProtectedPassword, AnotherKeyOrDamageGivesEmptyAndNoLeak) {
  std::string stored;
  const std::string secret = "zebra-crossing-42";
  {
    ScopedProgramFolder first;
    ASSERT_TRUE(ProtectPassword(secret, stored));
  }
  ScopedProgramFolder second;  // another user's key
  std::string back = "x";
  EXPECT_FALSE(UnprotectPassword(stored, back));
  EXPECT_EQ(back, "");
  EXPECT_FALSE(UnprotectPassword(std::string(kProtectedPrefix) + "!!not base64!!", back));
  std::string tampered = stored;
  tampered[tampered.size() - 3] ^= 1;
  EXPECT_FALSE(UnprotectPassword(tampered, back));
  EXPECT_FALSE(LogMentions(secret));
}

TEST(ProtectedPassword, RefusesAKeyOthersCanRead) {
  ScopedProgramFolder home;
  std::string stored;
  ASSERT_TRUE(ProtectPassword("abc", stored));
  ASSERT_EQ(chmod(platform::SecretKeyPath().c_str(), 0644), 0);
  std::string sealed, error;
  EXPECT_FALSE(platform::SealSecret("abc", sealed, &error));
  EXPECT_NE(error.find("read by others"), std::string::npos) << error;
}

TEST(ProtectedPassword, ConstantTimeComparison) {
  EXPECT_TRUE(PasswordsEqual("secret", "secret"));
  EXPECT_FALSE(PasswordsEqual("secret", "secreT"));
  EXPECT_FALSE(PasswordsEqual("secret", "secret2"));
  EXPECT_FALSE(PasswordsEqual("", "x"));
  EXPECT_TRUE(PasswordsEqual("", ""));
}

}  // namespace
