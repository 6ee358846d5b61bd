#include <gtest/gtest.h>

#include <map>

#include "foundation/protected_password.h"
#include "webserver/http_connection.h"
#include "web_test_util.h"

namespace {

std::string Post(int port, const std::string& target, const std::string& body) {
  return RawRequest(port, "POST " + target + " HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                          "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

// One <input> of a served form, as a browser reads it.
struct FormInput {
  std::string type, name, value;
  bool checked = false;
};

std::string Attribute(const std::string& tag, const std::string& name) {
  const size_t at = tag.find(" " + name + "=\"");
  if (at == std::string::npos) return {};
  const size_t start = at + name.size() + 3;
  return tag.substr(start, tag.find('"', start) - start);
}

// The inputs of the first form of the page that holds a field named `field`, in order.
std::vector<FormInput> FormHolding(const std::string& page, const std::string& field) {
  for (size_t form = page.find("<form"); form != std::string::npos; form = page.find("<form", form + 1)) {
    const size_t end = page.find("</form>", form);
    const std::string text = page.substr(form, end - form);
    std::vector<FormInput> inputs;
    bool holds = false;
    for (size_t in = text.find("<input"); in != std::string::npos; in = text.find("<input", in + 1)) {
      const std::string tag = text.substr(in, text.find('>', in) - in);
      FormInput i{Attribute(tag, "type"), Attribute(tag, "name"), Attribute(tag, "value"),
                  tag.find(" checked") != std::string::npos};
      holds = holds || i.name == field;
      inputs.push_back(i);
    }
    if (holds) return inputs;
  }
  return {};
}

// The body a browser posts for the form: text fields as typed (or as served), ticked boxes
// only, and no submit button without a name.
std::string BrowserBody(const std::vector<FormInput>& inputs, const std::map<std::string, std::string>& typed,
                        const std::map<std::string, bool>& ticked) {
  std::string body;
  for (const FormInput& i : inputs) {
    if (i.name.empty()) continue;
    std::string value = i.value;
    if (i.type == "checkbox") {
      const auto t = ticked.find(i.name);
      if (!(t == ticked.end() ? i.checked : t->second)) continue;
      if (value.empty()) value = "on";
    } else if (const auto t = typed.find(i.name); t != typed.end()) {
      value = t->second;
    }
    body += (body.empty() ? "" : "&") + i.name + "=" + value;
  }
  return body;
}

struct AdminFixture : WebServerFixture {
  AdminFixture() {
    host.dwords["WebServerRemote"] = 1;
    docs.Write("index.htm", "<p>home</p>");
  }
};

TEST(AdminPage, EmptyPasswordOnlyShowsTheValues) {
  AdminFixture f;
  f.host.dwords["WebServerHttpEnable"] = 1;
  f.host.dwords["WebServerPort"] = 8080;
  ASSERT_TRUE(f.Start());
  const std::string reply = Post(f.port, "/admin", "password=&reboot=&restart=&tcp_port=9999&guest_access=off");
  EXPECT_EQ(StatusLine(reply), "HTTP/1.0 200 OK");
  const std::string page = Body(reply);
  EXPECT_NE(page.find("name=\"guest_access\" checked>"), std::string::npos);
  EXPECT_NE(page.find("name=\"require_password\" >"), std::string::npos);
  EXPECT_NE(page.find("value=\"8080\""), std::string::npos);
  EXPECT_NE(page.find("value=\"80\""), std::string::npos);  // max users default
  EXPECT_NE(page.find("Users online: 3"), std::string::npos);
  EXPECT_NE(page.find("Total hits: 42"), std::string::npos);
  EXPECT_NE(page.find("action=\"/admin\""), std::string::npos);
  EXPECT_EQ(page.find("<!--$$$"), std::string::npos);
  EXPECT_EQ(f.host.dwords["WebServerPort"], 8080u);
  EXPECT_EQ(f.host.dwords["WebServerHttpEnable"], 1u);
  EXPECT_EQ(f.host.reboots + f.host.restarts, 0);
  // The page was written once and is served from the program folder from now on.
  f.program.Write("web/admin.htm", "edited <!--$$$tcp_port--> <!--$$$unknown-->.");
  EXPECT_EQ(Body(f.Get("/admin")), "edited 8080 .");
}

TEST(AdminPage, PasswordGuardsEveryAction) {
  AdminFixture f;
  f.host.strings["WebServerRemotePassword"] = "s&cret=1";
  f.host.dwords["WebServerHttp"] = 1;
  ASSERT_TRUE(f.Start());
  f.host.GuestAdd(htonl(0x7F000001));  // the admin page does not need the guest login anyway

  const std::string wrong = Post(f.port, "/admin", "password=nope&tcp_port=1234&reboot=nope&restart=nope");
  EXPECT_EQ(StatusLine(wrong), "HTTP/1.0 500 Server Error");
  EXPECT_NE(wrong.find("Incorrect Password"), std::string::npos);
  EXPECT_EQ(f.host.dwords.count("WebServerPort"), 0u);
  EXPECT_EQ(f.host.reboots + f.host.restarts, 0);

  // The password holds '&' and '=': each form field is decoded after the split.
  const std::string ok = RunCommand("curl --http1.0 -s --data-urlencode 'password=s&cret=1' -d tcp_port=8081 "
                                    "-d max_users=70000 -d guest_access=on '" + f.Url("/ADMIN") + "'");
  EXPECT_NE(ok.find("value=\"8081\""), std::string::npos) << ok;
  // curl's reply came through a pipe, not from the server thread: read the settings under the host's lock.
  EXPECT_EQ(f.host.GetSettingDword("WebServerPort", 0), 8081u);
  EXPECT_EQ(f.host.GetSettingDword("WebServerMaxUsers", 12345), 12345u);  // out of range: kept
  EXPECT_EQ(f.host.GetSettingDword("WebServerHttpEnable", 0), 1u);
  EXPECT_EQ(f.host.GetSettingDword("WebServerHttp", 0), 1u);  // box not posted: unchanged

  const std::string restart = Post(f.port, "//admin?x=1", "restart=s%26cret%3D1");
  EXPECT_EQ(StatusLine(restart), "HTTP/1.0 200 OK");
  EXPECT_EQ(f.host.restarts, 1);

  const std::string reboot = Post(f.port, "/admin", "reboot=s%26cret%3D1");
  EXPECT_EQ(f.host.reboots, 1);
  EXPECT_EQ(StatusLine(reboot), "HTTP/1.0 500 Server Error");
  EXPECT_NE(reboot.find("this process may not reboot the computer"), std::string::npos);

  f.server->Stop();
  const std::string weblog = TempDir::Read(f.program.File("Weblog.txt"));
  EXPECT_EQ(weblog.find("cret"), std::string::npos);
}

TEST(AdminPage, TheServedFormSwitchesBothBoxesOffAndOnAsABrowserPostsIt) {
  AdminFixture f;
  f.host.strings["WebServerRemotePassword"] = "pw";
  f.host.dwords["WebServerHttpEnable"] = 1;
  f.host.dwords["WebServerHttp"] = 1;
  f.host.GuestAdd(htonl(0x7F000001));
  ASSERT_TRUE(f.Start());
  // An install whose page an earlier version wrote gets the current one; an edited page stays.
  std::string former(BuiltinPage(194));
  for (const char* name : {"guest_access", "require_password"}) {
    const std::string hidden = std::string("<input type=\"hidden\" name=\"") + name + "\" value=\"off\">";
    const size_t at = former.find(hidden);
    ASSERT_NE(at, std::string::npos);
    former.erase(at, hidden.size());
  }
  f.program.Write("web/admin.htm", former);
  const struct {
    bool guest, password;
  } steps[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const auto& step : steps) {
    SCOPED_TRACE(std::to_string(step.guest) + std::to_string(step.password));
    const std::vector<FormInput> form = FormHolding(Body(f.Get("/admin")), "tcp_port");
    ASSERT_FALSE(form.empty());
    const std::string body =
        BrowserBody(form, {{"password", "pw"}}, {{"guest_access", step.guest}, {"require_password", step.password}});
    const std::string reply = RunCommand("curl --http1.0 -s --data-raw '" + body + "' '" + f.Url("/admin") + "'");
    EXPECT_NE(reply.find("Users online"), std::string::npos) << body << "\n" << reply;
    EXPECT_EQ(f.host.GetSettingDword("WebServerHttpEnable", 9), step.guest ? 1u : 0u) << body;
    EXPECT_EQ(f.host.GetSettingDword("WebServerHttp", 9), step.password ? 1u : 0u) << body;
    // The page shows what was stored.
    const std::vector<FormInput> shown = FormHolding(reply, "tcp_port");
    for (const FormInput& i : shown) {
      if (i.type != "checkbox") continue;
      EXPECT_EQ(i.checked, i.name == "guest_access" ? step.guest : step.password) << i.name;
    }
  }
  EXPECT_EQ(TempDir::Read(f.program.File("web/admin.htm")), BuiltinPage(194));
  f.program.Write("web/admin.htm", former + "<!-- mine -->");
  EXPECT_NE(Body(f.Get("/admin")).find("<!-- mine -->"), std::string::npos);
}

// The URL a browser asks for when the page name is typed after the server's address:
// blanks at the end dropped, '\\' taken as '/', blanks and bytes beyond ASCII escaped.
std::string BrowserPath(std::string name) {
  while (!name.empty() && name.back() == ' ') name.pop_back();
  std::string out = "/";
  for (const unsigned char c : name) {
    char hex[4];
    snprintf(hex, sizeof hex, "%%%02X", c);
    out += c == '\\' ? std::string("/") : c <= ' ' || c >= 0x7F ? std::string(hex) : std::string(1, static_cast<char>(c));
  }
  return out;
}

TEST(AdminPage, ANameIsAcceptedExactlyWhenARealClientReachesThePageByIt) {
  AdminFixture f;
  ASSERT_TRUE(f.Start());
  const std::string names[] = {"manage", "cam/admin", "my admin", std::string("\xC3\xA4") + "dmin", "admin/", "a//b",
                         "../x",   "/admin",    "\\admin", "a/./b",        "a/..",   "x?y",
                         "x#y",    "50%",       "50%41",    "a\\b",          "admin "};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    {
      std::lock_guard<std::mutex> l(f.host.mutex);
      f.host.strings["WebServerRemotePage"] = name;
    }
    // curl resolves dot segments and cuts the query and fragment as a browser does.
    const std::string page = RunCommand("curl -s -g '" + f.Url(BrowserPath(name)) + "'");
    const bool reached = page.find("Web Server Administration") != std::string::npos;
    EXPECT_EQ(reached, AdminPageNameProblem(name).empty()) << BrowserPath(name) << "\n" << page;
  }
}

TEST(AdminPage, OffWhenRemoteAdministrationIsOff) {
  WebServerFixture f;
  ASSERT_TRUE(f.Start());
  EXPECT_EQ(StatusLine(f.Get("/admin")), "HTTP/1.0 404 Document Not Found");
  f.host.dwords["WebServerRemote"] = 1;
  f.host.strings["WebServerRemotePage"] = "manage";
  EXPECT_EQ(StatusLine(f.Get("/manage")), "HTTP/1.0 200 OK");
}

TEST(GuestLogin, PasswordFormUntilLoggedInAndAfterFiveIdleMinutes) {
  AdminFixture f;
  f.host.dwords["WebServerHttp"] = 1;
  f.host.strings["WebServerHttpPassword"] = "a b&c";
  ASSERT_TRUE(f.Start());
  const std::string form = f.Get("/index.htm");
  EXPECT_EQ(StatusLine(form), "HTTP/1.0 200 OK");
  EXPECT_NE(Body(form).find("action=\"/login.act\""), std::string::npos);
  EXPECT_EQ(Body(form), TempDir::Read(f.program.File("web/pwd.htm")));
  EXPECT_NE(Body(Post(f.port, "/login.act", "password=wrong")).find("login.act"), std::string::npos);
  // Logged in: the site's index is served.
  EXPECT_EQ(Body(Post(f.port, "/login.act", "password=a+b%26c")), "<p>home</p>");
  f.host.now += 299000;
  EXPECT_EQ(Body(f.Get("/index.htm")), "<p>home</p>");
  f.host.now += 299000;  // refreshed by the last request
  EXPECT_EQ(Body(f.Get("/index.htm")), "<p>home</p>");
  f.host.now += 300001;
  EXPECT_NE(Body(f.Get("/index.htm")).find("login.act"), std::string::npos);
  // The password form replies are not logged.
  f.server->Stop();
  EXPECT_EQ(TempDir::Read(f.program.File("Weblog.txt")).find("login.act"), std::string::npos);
}

TEST(GuestLogin, StoredPasswordIsOpenedThroughTheProtectedPair) {
  ScopedProgramFolder home;  // the key file lives here for the test
  AdminFixture f;
  f.host.dwords["WebServerHttp"] = 1;
  std::string stored;
  ASSERT_TRUE(ProtectPassword("guest pw", stored));
  ASSERT_TRUE(IsProtectedPassword(stored));
  f.host.strings["WebServerHttpPassword"] = stored;
  ASSERT_TRUE(f.Start());
  EXPECT_NE(Body(Post(f.port, "/login.act", "password=" + stored)).find("login.act"), std::string::npos);
  EXPECT_EQ(Body(Post(f.port, "/login.act", "password=guest+pw")), "<p>home</p>");
}

TEST(GuestLogin, EmptyPasswordMatchesAnEmptyField) {
  AdminFixture f;
  f.host.dwords["WebServerHttp"] = 1;
  ASSERT_TRUE(f.Start());
  EXPECT_NE(Body(f.Get("/login.act")).find("login.act"), std::string::npos);  // no field at all
  EXPECT_EQ(Body(f.Get("/login.act?password=")), "<p>home</p>");
}

}  // namespace
