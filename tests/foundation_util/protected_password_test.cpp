#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>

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

// The key lives in the user's configuration folder, never in the program folder, so a
// copy or a backup of the folder does not carry it along with the ciphertexts.
TEST(ProtectedPassword, RoundTripWithAKeyMadeOnFirstUse) {
  ScopedProgramFolder home;
  ScopedConfigFolder user;
  const std::string keyPath = platform::SecretKeyPath();
  EXPECT_EQ(keyPath, user.File("peltrane/secret.key"));
  EXPECT_FALSE(std::filesystem::exists(keyPath));

  const std::string secret = "p\xC3\xA4ss w0rd:=;\\";
  std::string stored, back;
  ASSERT_TRUE(ProtectPassword(secret, stored));
  EXPECT_TRUE(IsProtectedPassword(stored));
  EXPECT_EQ(stored.find(secret), std::string::npos);
  EXPECT_EQ(stored.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(ModeOf(keyPath), 0600u);
  EXPECT_EQ(ModeOf(user.File("peltrane")), 0700u);
  EXPECT_EQ(std::filesystem::file_size(keyPath), 32u);
  EXPECT_TRUE(std::filesystem::is_empty(home.path()));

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
    ScopedConfigFolder first;
    ASSERT_TRUE(ProtectPassword(secret, stored));
  }
  ScopedConfigFolder second;  // another user's key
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
  ScopedConfigFolder user;
  std::string stored;
  ASSERT_TRUE(ProtectPassword("abc", stored));
  ASSERT_EQ(chmod(platform::SecretKeyPath().c_str(), 0644), 0);
  std::string sealed, error;
  EXPECT_FALSE(platform::SealSecret("abc", sealed, &error));
  EXPECT_NE(error.find("read by others"), std::string::npos) << error;
}

// A password sealed under the key an older version kept in the program folder.
struct OldFolder {
  ScopedProgramFolder home;
  std::string stored;
  explicit OldFolder(const std::string& password) {
    ScopedConfigFolder then;  // that version's key, made on first use
    EXPECT_TRUE(ProtectPassword(password, stored));
    std::filesystem::rename(platform::SecretKeyPath(), home.File("secret.key"));
  }
};

// The key found in a program folder moves to the user's folder and the folder's passwords
// still read: moved whole where the user had none, kept as an earlier key where the user
// has one already (whose own passwords read as well).
TEST(ProtectedPassword, AKeyInTheProgramFolderMovesToTheUsersFolder) {
  ScopedConfigFolder user;
  std::string message;
  EXPECT_EQ(platform::AdoptOldSecretKey(ScopedProgramFolder().path(), &message), 0);  // no key there
  std::string back;
  {
    OldFolder first("first folder's");
    ASSERT_TRUE(std::filesystem::exists(first.home.File("secret.key")));
    const std::string key = TempDir::Read(first.home.File("secret.key"));
    EXPECT_EQ(platform::AdoptOldSecretKey(first.home.path(), &message), 1) << message;
    EXPECT_NE(message.find(user.File("peltrane")), std::string::npos) << message;
    EXPECT_FALSE(std::filesystem::exists(first.home.File("secret.key")));
    EXPECT_EQ(TempDir::Read(platform::SecretKeyPath()), key);
    EXPECT_EQ(ModeOf(platform::SecretKeyPath()), 0600u);
    ASSERT_TRUE(UnprotectPassword(first.stored, back));
    EXPECT_EQ(back, "first folder's");
  }
  std::string mine;
  ASSERT_TRUE(ProtectPassword("the user's own", mine));
  OldFolder second("second folder's");
  EXPECT_EQ(platform::AdoptOldSecretKey(second.home.path(), &message), 1) << message;
  EXPECT_FALSE(std::filesystem::exists(second.home.File("secret.key")));
  for (const auto& [stored, password] : {std::pair{second.stored, "second folder's"}, std::pair{mine, "the user's own"}}) {
    ASSERT_TRUE(UnprotectPassword(stored, back)) << password;
    EXPECT_EQ(back, password);
  }
  // A folder key that others could read was never trusted: it stays, and nothing reads with it.
  OldFolder exposed("exposed");
  ASSERT_EQ(chmod(exposed.home.File("secret.key").c_str(), 0644), 0);
  EXPECT_EQ(platform::AdoptOldSecretKey(exposed.home.path(), &message), -1);
  EXPECT_NE(message.find("read by others"), std::string::npos) << message;
  EXPECT_TRUE(std::filesystem::exists(exposed.home.File("secret.key")));
  EXPECT_FALSE(UnprotectPassword(exposed.stored, back));
}

TEST(ProtectedPassword, ConstantTimeComparison) {
  EXPECT_TRUE(PasswordsEqual("secret", "secret"));
  EXPECT_FALSE(PasswordsEqual("secret", "secreT"));
  EXPECT_FALSE(PasswordsEqual("secret", "secret2"));
  EXPECT_FALSE(PasswordsEqual("", "x"));
  EXPECT_TRUE(PasswordsEqual("", ""));
}

}  // namespace
