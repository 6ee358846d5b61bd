#include <gtest/gtest.h>

#include "foundation/config_file.h"
#include "foundation/event_log.h"
#include "foundation/protected_password.h"
#include "publish/publish_settings.h"
#include "support/temp_dir.h"

TEST(PublishSettings, ServerListsAndMainSettingsWithTheirDefaults) {
  ScopedProgramFolder folder;  // the key file of protected passwords lives here
  CConfigFile main, ftp, smtp;
  CConfigPublishSettings settings(main, ftp, smtp);
  EXPECT_FALSE(settings.PublishingEnabled());
  EXPECT_EQ(settings.JpegQuality(), 52u);
  main.SetGroupString("Settings", "EnablePublishing", "1");
  main.SetGroupString("Settings", "JpegQuality", "80");
  EXPECT_TRUE(settings.PublishingEnabled());
  EXPECT_EQ(settings.JpegQuality(), 80u);

  FtpServerInfo f;
  EXPECT_FALSE(settings.FindFtpServer("Home", f));
  CFGGROUP* g = ftp.FindOrAddGroup("Home");
  ftp.SetString(g, "Address", "ftp.example.test");
  ASSERT_TRUE(settings.FindFtpServer("home", f));  // group names ignore case
  EXPECT_EQ(f.address, "ftp.example.test");
  EXPECT_EQ(f.port, 21u);
  EXPECT_EQ(f.passive, 1u);
  EXPECT_EQ(f.rename, 0u);
  EXPECT_TRUE(f.password.empty());

  // A protected password is opened; a plain one from an old file is read as it is.
  std::string stored;
  ASSERT_TRUE(ProtectPassword("s3cret", stored));
  ftp.SetString(g, "Password", stored.c_str());
  ftp.SetDword(g, "Port", 2121);
  ftp.SetDword(g, "Passive", 0);
  ftp.SetDword(g, "Rename", 1);
  ASSERT_TRUE(settings.FindFtpServer("Home", f));
  EXPECT_EQ(f.password, "s3cret");
  EXPECT_EQ(f.port, 2121u);
  EXPECT_EQ(f.passive, 0u);
  EXPECT_EQ(f.rename, 1u);

  // A port named in the address is the one used, whatever "Port" says; a part after ':' that
  // names no port leaves the address as it is.
  const struct {
    const char* address;
    const char* host;
    uint32_t port;
  } addresses[] = {{"127.0.0.1:2122", "127.0.0.1", 2122},
                   {"ftp.example.test:990", "ftp.example.test", 990},
                   {"ftp.example.test:", "ftp.example.test:", 2121},
                   {"ftp.example.test:70000", "ftp.example.test:70000", 2121},
                   {"ftp.example.test:abc", "ftp.example.test:abc", 2121}};
  for (const auto& a : addresses) {
    SCOPED_TRACE(a.address);
    ftp.SetString(g, "Address", a.address);
    ASSERT_TRUE(settings.FindFtpServer("Home", f));
    EXPECT_EQ(f.address, a.host);
    EXPECT_EQ(f.port, a.port);
  }

  SmtpServerInfo m;
  CFGGROUP* s = smtp.FindOrAddGroup("Mail");
  smtp.SetString(s, "Address", "mail.example.test");
  smtp.SetString(s, "Password", "plain");
  ASSERT_TRUE(settings.FindSmtpServer("Mail", m));
  EXPECT_EQ(m.password, "plain");
  EXPECT_EQ(m.login, 1u);  // as the server wizard shows a server without the value
  EXPECT_EQ(m.authDetect, 1u);
  EXPECT_EQ(m.authType, 0u);
  smtp.SetDword(s, "Login", 0);
  ASSERT_TRUE(settings.FindSmtpServer("Mail", m));
  EXPECT_EQ(m.login, 0u);
  EXPECT_EQ(m.address, "mail.example.test");
  EXPECT_EQ(m.port, 25u);
  // The port typed as "host:port"; a port part that names no port is left to fail the connection.
  const struct {
    const char* typed;
    const char* host;
    uint32_t port;
  } typedAddresses[] = {{"mail.example.test:2525", "mail.example.test", 2525},
                   {"127.0.0.1:587", "127.0.0.1", 587},
                   {"mail.example.test:x", "mail.example.test:x", 25}};
  for (const auto& a : typedAddresses) {
    smtp.SetString(s, "Address", a.typed);
    ASSERT_TRUE(settings.FindSmtpServer("Mail", m));
    EXPECT_EQ(m.address, a.host) << a.typed;
    EXPECT_EQ(m.port, a.port) << a.typed;
  }
  EXPECT_FALSE(settings.FindSmtpServer("Other", m));
}

// A password sealed under a key this user no longer has is no empty password: the server
// is not used, and its use says why, naming the server. The others still serve.
TEST(PublishSettings, AStoredPasswordThatCannotBeReadFailsItsServerAndSaysSo) {
  ScopedProgramFolder folder;
  std::string lost;
  {
    ScopedConfigFolder then;
    ASSERT_TRUE(ProtectPassword("s3cret", lost));
  }
  CConfigFile main, ftp, smtp;
  CConfigPublishSettings settings(main, ftp, smtp);
  std::string readable;
  ASSERT_TRUE(ProtectPassword("fine", readable));
  for (CConfigFile* store : {&ftp, &smtp}) {
    store->SetString(store->FindOrAddGroup("Lost"), "Address", "127.0.0.1");
    store->SetString(store->FindOrAddGroup("Lost"), "Password", lost.c_str());
    store->SetString(store->FindOrAddGroup("Kept"), "Address", "127.0.0.1");
    store->SetString(store->FindOrAddGroup("Kept"), "Password", readable.c_str());
  }
  auto said = [](const std::string& what) {
    size_t n = 0;
    for (const auto& e : GetMsgList().Entries()) {
      n += (e.flags & 0xF0) == kLogError && e.message.find(what + " \"Lost\" cannot be read") != std::string::npos &&
           e.message.find("must be typed again") != std::string::npos;
    }
    return n;
  };
  GetMsgList().RemoveAll();
  FtpServerInfo f;
  EXPECT_FALSE(settings.FindFtpServer("Lost", f));
  EXPECT_TRUE(f.password.empty());
  EXPECT_EQ(said("FTP server"), 1u);
  SmtpServerInfo m;
  EXPECT_FALSE(settings.FindSmtpServer("Lost", m));
  EXPECT_TRUE(m.password.empty());
  EXPECT_EQ(said("e-mail server"), 1u);
  ASSERT_TRUE(settings.FindFtpServer("Kept", f));
  EXPECT_EQ(f.password, "fine");
  ASSERT_TRUE(settings.FindSmtpServer("Kept", m));
  EXPECT_EQ(m.password, "fine");
}
