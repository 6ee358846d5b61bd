// Stored web server passwords that no longer open (the key file lost, or a program folder
// brought to a user with another key) on the running program: the site stays closed to
// the empty and to the old password alike, the start and the Web Server page say that they
// must be typed again, and a password typed into the page opens the site again.
#include <QLabel>
#include <QLineEdit>

#include <thread>

#include "dialogs/webserver_pages.h"
#include "foundation/protected_password.h"
#include "foundation/reg_value_list.h"
#include "page_fixture.h"
#include "support/peer_process.h"

namespace {

using UnreadablePasswords = RunningApp;

// The page curl gets, run beside the interface thread that the server may need.
std::string CurlPage(int port, const std::string& target) {
  std::string out;
  bool done = false;
  std::thread t([&] {
    RunCapture({"/usr/bin/curl", "-s", "--http1.0", "--max-time", "10",
                "http://127.0.0.1:" + std::to_string(port) + target},
               &out, kPatienceMs);
    done = true;
  });
  PumpUi([&] { return done; });
  t.join();
  return out;
}

bool LogSays(const std::string& text) {
  for (const auto& e : GetMsgList().Entries()) {
    if (e.message.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST_F(UnreadablePasswords, TheSiteStaysClosedUntilANewPasswordIsTyped) {
  const struct {
    const char* name;
    bool otherKey;
  } cases[] = {{"the key file removed", false}, {"another key in its place", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string admin, guest;
    {
      ScopedConfigFolder then;
      ASSERT_TRUE(ProtectPassword("admin pw", admin));
      ASSERT_TRUE(ProtectPassword("guest pw", guest));
    }
    ScopedConfigFolder now;
    if (c.otherKey) {
      std::string other;
      ASSERT_TRUE(ProtectPassword("another", other));  // makes this user's own key
    }
    TempDir docs;
    docs.Write("index.htm", "<p>home</p>");
    const int port = FreeLoopbackPort();
    CZrApp& a = Start("1:WebServerRunning=#1:\n1:WebServerPort=#" + std::to_string(port) +
                      ":\n1:WebServerHttpEnable=#1:\n1:WebServerHttp=#1:\n1:WebServerRemote=#1:\n"
                      "2:WebServerRemotePassword=>" + admin + "\n2:WebServerHttpPassword=>" + guest + "\n");
    a.m_regWebServer.GetOrAddKey("FolderMap")->SetString("", docs.path().c_str());
    CMainFrame& frame = *a.MainFrame();
    ASSERT_TRUE(frame.WebServerRunning());
    EXPECT_TRUE(LogSays("stored passwords of the web server cannot be read")) << "said at the start";

    for (const char* tried : {"", "guest+pw"}) {
      const std::string reply = CurlPage(port, std::string("/login.act?password=") + tried);
      EXPECT_EQ(reply.find("<p>home</p>"), std::string::npos) << "'" << tried << "' logged in";
      EXPECT_NE(reply.find("login.act"), std::string::npos) << reply;
    }
    EXPECT_EQ(CurlPage(port, "/index.htm").find("<p>home</p>"), std::string::npos);
    for (const char* tried : {"", "admin+pw"}) {
      EXPECT_NE(CurlPage(port, std::string("/admin?guest_access=off&password=") + tried).find("Incorrect Password"),
                std::string::npos)
          << "'" << tried << "'";
    }
    EXPECT_EQ(a.GetSetting("WebServerHttpEnable", 0), 1u) << "a refused administration login changed a setting";

    {
      CDlgWebServer page(a);
      host.Show(page);
      const QLabel* said = page.Window()->findChild<QLabel*>("passwordsUnreadable");
      ASSERT_TRUE(said) << "the page does not say it";
      EXPECT_TRUE(said->isVisibleTo(page.Window()));
      EXPECT_TRUE(said->text().contains("must be typed again")) << said->text().toStdString();
      // Applied without a password typed: nothing opens, and what was stored stays.
      page.SendMessage(WM_PAGE_APPLY);
      EXPECT_NE(CurlPage(port, "/login.act?password=").find("login.act"), std::string::npos);
      ASSERT_TRUE(a.SaveSettings());
      EXPECT_EQ(StoredText("WebServerRemotePassword"), admin);
      EXPECT_EQ(StoredText("WebServerHttpPassword"), guest);

      // A new guest password, typed: the site opens with it, and with nothing else.
      TypeInto(page.m_editGuestPassword, "new guest");
      page.SendMessage(WM_PAGE_APPLY);
      ASSERT_TRUE(frame.WebServerRunning());
      EXPECT_NE(CurlPage(port, "/login.act?password=").find("login.act"), std::string::npos);
      EXPECT_NE(CurlPage(port, "/login.act?password=new+guest").find("<p>home</p>"), std::string::npos);
      EXPECT_NE(CurlPage(port, "/index.htm").find("<p>home</p>"), std::string::npos) << "the guest is known now";
      ASSERT_TRUE(a.SaveSettings());
      EXPECT_EQ(StoredText("WebServerRemotePassword"), admin) << "the administration password was not typed";
      std::string plain;
      ASSERT_TRUE(UnprotectPassword(StoredText("WebServerHttpPassword"), plain));
      EXPECT_EQ(plain, "new guest");
      page.Window()->close();
    }
    a.ExitInstance();
    app.reset();
  }
}

}  // namespace
