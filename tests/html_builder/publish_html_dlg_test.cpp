// "Publish HTML" and "Uploading" on the offscreen platform: the combo contents, the three
// destinations with their messages, the page rename, and uploads to pyftpdlib.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "controls/icon_button.h"
#include "controls/shell_open.h"
#include "dialogs/html_builder.h"
#include "dialogs/publish_html_dlg.h"
#include "foundation/config_file.h"
#include "foundation/event_log.h"
#include "foundation/key_tree.h"
#include "foundation/protected_password.h"
#include "publish/html_scheme.h"
#include "publish/shipped_schemes.h"
#include "support/ftp_login_counter.h"
#include "support/headless_chromium.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"
#include "support_ui/scripted_prompter.h"
#include "webserver/fake_host.h"
#include "webserver/server_log.h"
#include "webserver/web_server.h"

namespace fs = std::filesystem;

namespace {

// Drives the publish dialog and its modal upload against real files: the fixture fills a preview
// folder with pages and hands in-memory stores to the dialog, and a test publishes and then
// compares messages, status text, saved settings and the files that arrived. An answer for a
// message box has to be queued on the scripted prompter before the publish call, because that call
// returns only after its closing box. Upload tests start an FTP peer first and store its port
// before they build the dialog, so that the server is in the dialog's list.
std::vector<std::string> Entries(QComboBox* box) {
  std::vector<std::string> out;
  for (int i = 0; i < box->count(); ++i) out.push_back(box->itemText(i).toStdString());
  return out;
}

// Ends a modal upload that would otherwise outlive a broken test.
void GuardUploads(int ms) {
  // The timer fires inside the upload's own nested event loop, while OnPublish is still on the
  // stack. It stays armed after a normal end.
  QTimer::singleShot(ms, qApp, [] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      // The visibility check passes over an upload that has ended but still exists, such as the
      // one LastUpload returns.
      if (auto* upload = dynamic_cast<CFtpUploadDlg*>(w); upload && upload->isVisible()) {
        // ADD_FAILURE records the failure without leaving the function, so reject still runs, ends
        // the modal loop and lets the test get to its own checks.
        ADD_FAILURE() << "the upload did not end by itself";
        upload->reject();
      }
    }
  });
}

// Keeps the dialog's stores in memory, so a test can prepare servers, folder maps and settings
// before it builds a dialog and read back afterwards what the dialog saved. The pointers in stores
// refer to members of this same object, so a dialog must not outlive the fixture; the dialogs here
// are locals of the test bodies.
class PublishHtml : public ::testing::Test {
 protected:
  void SetUp() override {
    GetMsgList().RemoveAll();
    sample = HtmlPreviewFolder();
    // These three files, one of them in a subfolder, are what most tests publish. The "3 files" in
    // messages, the upload's maximum of 3 and the listings with img/logo.png all rest on them, so
    // a file added here changes those expectations.
    Write(sample + "/index.htm", "<html><body>cam</body></html>");
    Write(sample + "/style.css", "body {}");
    Write(sample + "/img/logo.png", "not really a picture");
    stores.settings = &settings;
    stores.ftp = &ftp;
    stores.smtp = &smtp;
    stores.webServer = &webServer;
    stores.htmlVars = &htmlVars;
    // Reports success without opening anything, so that a publish cannot start a browser on the
    // test machine.
    ui::SetShellOpener([](const std::string&) { return true; });
  }
  // Takes the stub out again, as it would otherwise stay in place for later tests in the same
  // process.
  void TearDown() override { ui::SetShellOpener(nullptr); }
  // Creates missing parent folders and replaces an existing file. The temporary stream closes at
  // the end of its statement, so the bytes are on disk before the next step reads them.
  static void Write(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  // Reads the same store the dialog writes to. A missing "Settings" group gives "", just as an
  // empty value does.
  std::string Setting(const char* name) {
    std::string out;
    if (const CFGGROUP* g = settings.FindGroup("Settings")) settings.GetString(g, name, out);
    return out;
  }
  // Adds a server under the name the dialog lists. The user name must match the account given to
  // ftp_server.py, and the folder "site" is why uploaded files are looked for below "site" in the
  // peer's root.
  void AddFtpServer(const std::string& name, int port, const char* password) {
    CFGGROUP* g = ftp.FindOrAddGroup(name.c_str());
    ftp.SetString(g, "Address", "127.0.0.1");
    ftp.SetDword(g, "Port", static_cast<uint32_t>(port));
    ftp.SetDword(g, "Passive", 1);
    ftp.SetString(g, "Username", "web");
    std::string stored;
    // The password is stored in its protected form, not as plain text. A failed ASSERT leaves only
    // this helper, not the test that called it.
    ASSERT_TRUE(ProtectPassword(password, stored));
    ftp.SetString(g, "Password", stored.c_str());
    ftp.SetString(g, "Folder", "site");
  }
  // Publishes to the named FTP server; the one message the end shows ("" when not one).
  std::string PublishToFtpServer(CPublishHtmlDlg& dlg, const std::string& name) {
    dlg.SetChoice(CPublishHtmlDlg::kFtpServer);
    // An unknown name makes findText return -1, which selects no server; the publish then asks
    // nothing and the count below reports it.
    dlg.FtpServers()->setCurrentIndex(dlg.FtpServers()->findText(QString::fromStdString(name)));
    ScopedPrompter prompter;
    prompter->ExpectMessage(ui::IDOK);
    // Has to be armed before OnPublish, which does not return while the upload is open.
    GuardUploads(60000);
    dlg.OnPublish();
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // The size test in the return keeps a wrong count from reading a missing entry.
    EXPECT_EQ(prompter->asked().size(), 1u);
    return prompter->asked().size() == 1 ? prompter->asked()[0].text : std::string();
  }

  // Built with the fixture, so it is already in place when SetUp asks for the preview folder.
  ScopedProgramFolder program;
  std::string sample;
  TempDir out;
  CConfigFile settings, ftp, smtp;
  CKeyTree webServer, htmlVars;
  HtmlPublisherStores stores;
};

}  // namespace

TEST(PublishHtmlChoices, PageNamesAndTheWebRoot) {
  struct Case {
    const char* main;
    const char* saved;
    std::vector<std::string> expected;
  };
  // "Index.htm" comes first, then the main page, then the saved name if it differs from both in
  // more than case. So "CAM.HTM" adds nothing beside "cam.htm", and "INDEX.htm" nothing beside
  // "Index.htm", while "home.htm" becomes a third entry. The main page itself is listed even when
  // it differs from "Index.htm" only in case.
  const Case cases[] = {
      {"index.htm", "", {"Index.htm", "index.htm"}},
      {"cam.htm", "CAM.HTM", {"Index.htm", "cam.htm"}},
      {"cam.htm", "INDEX.htm", {"Index.htm", "cam.htm"}},
      {"cam.htm", "home.htm", {"Index.htm", "cam.htm", "home.htm"}},
  };
  for (const Case& c : cases) EXPECT_EQ(HtmlPageNameChoices(c.main, c.saved), c.expected) << c.main << " " << c.saved;

  CKeyTree web;
  CRegValueList* map = web.GetOrAddKey("FolderMap");
  map->SetString("pics", "/srv/pics");
  // A single backslash and a slash both name the web root. The first of them in the map wins, so
  // the root index is 1 and not 2.
  map->SetString("\\", "/srv/root");
  map->SetString("/", "/srv/second-root");
  // Starts at a value that is neither expected result, so the checks show that the function really
  // wrote to it.
  int root = -2;
  EXPECT_EQ(WebServerFolderChoices(web, &root), (std::vector<std::string>{"/srv/pics", "/srv/root", "/srv/second-root"}));
  EXPECT_EQ(root, 1);
  CKeyTree none;
  // With no folder map the index must go back to -1; the 1 from the call before would point into
  // an empty list.
  EXPECT_TRUE(WebServerFolderChoices(none, &root).empty());
  EXPECT_EQ(root, -1);
}

TEST_F(PublishHtml, IntoTheWebServersFolderWhichIsCreated) {
  CRegValueList* map = webServer.GetOrAddKey("FolderMap");
  map->SetString("pics", out.File("pics"));
  // An empty name marks the web root too. Neither "www" nor "root" exists yet, so the publish has
  // to create both levels.
  map->SetString("", out.File("www/root"));
  ftp.FindOrAddGroup("Site");
  settings.SetString(settings.FindOrAddGroup("Settings"), "HtmlPubFilename", "INDEX.HTM");
  CPublishHtmlDlg dlg(stores, sample + "/index.htm");
  // The saved "INDEX.HTM" matches an entry apart from case and so adds no third one.
  EXPECT_EQ(Entries(dlg.PageName()), (std::vector<std::string>{"Index.htm", "index.htm"}));
  // The root folder is preselected although "pics" comes before it in the map.
  EXPECT_EQ(dlg.WebFolders()->currentIndex(), 1);
  EXPECT_EQ(Entries(dlg.FtpServers()), std::vector<std::string>{"Site"});
  // A server is not preselected, even when it is the only one, so an upload needs a deliberate
  // choice.
  EXPECT_EQ(dlg.FtpServers()->currentIndex(), -1);
  EXPECT_EQ(dlg.CurrentChoice(), CPublishHtmlDlg::kLocalServer);
  EXPECT_TRUE(dlg.WebFolders()->isEnabled());
  EXPECT_FALSE(dlg.FtpServers()->isEnabled());
  EXPECT_FALSE(dlg.PublishFolder()->isEnabled());
  EXPECT_FALSE(dlg.BrowseButton()->isEnabled());

  ScopedPrompter prompter;
  prompter->ExpectMessage(ui::IDOK);
  dlg.PublishButton()->click();
  ASSERT_EQ(prompter->asked().size(), 1u);
  EXPECT_EQ(prompter->asked()[0].text, "Publishing complete!");
  EXPECT_EQ(prompter->asked()[0].caption, "Publish HTML");
  EXPECT_EQ(prompter->asked()[0].type, ui::MB_OK | ui::MB_ICONINFORMATION);
  EXPECT_EQ(FilesUnder(out.File("www/root")), (std::vector<std::string>{"img/logo.png", "index.htm", "style.css"}));
  EXPECT_EQ(dlg.StatusText()->text().toStdString(), "Publishing complete: 3 files written to " + out.File("www/root"));
  // The bar is back at 0 after a finished copy, so the end of a publish shows in the status text
  // and not in the bar.
  EXPECT_EQ(dlg.Progress()->value(), 0);
  // A saved name that differs only in case renames nothing.
  EXPECT_TRUE(fs::exists(sample + "/index.htm"));
  EXPECT_EQ(Setting("HtmlPubFilename"), "INDEX.HTM");
}

// The setup wizard's route: the pages published into the program folder's "MyWebSite"
// are fetched through the program's own web server, while its settings are not.
TEST_F(PublishHtml, IntoTheProgramsWebSiteAndFetchedThroughItsWebServer) {
  const std::string site = program.File("MyWebSite");
  webServer.GetOrAddKey("FolderMap")->SetString("", site);
  // The file really exists, one level above the published site, so the 404 below means that the
  // server does not hand it out and not merely that there is nothing to find.
  Write(program.File("Default.mfp"), "[Settings]\n");
  CPublishHtmlDlg dlg(stores, sample + "/index.htm");
  ScopedPrompter prompter;
  prompter->ExpectMessage(ui::IDOK);
  QTest::mouseClick(dlg.PublishButton(), Qt::LeftButton);
  ASSERT_EQ(FilesUnder(site), (std::vector<std::string>{"img/logo.png", "index.htm", "style.css"}));

  FakeWebHost host;
  host.programFolder = program.path();
  // The server asks its host for the folder map and not the dialog's store, so the same mapping is
  // entered here a second time.
  host.folderMap = {{"", site}};
  CServerLog log;
  CWebServer server(&host, &log);
  // Port 0 lets the system pick a free port; the address below is built from the port the server
  // then reports.
  ASSERT_TRUE(server.Start(0, 4));
  const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
  auto fetch = [&](const std::string& path, std::string* body) {
    std::string out;
    // curl writes a line break and the status code after the body, so the last line break is the
    // border even if the body has some of its own: "<html>...</html>" followed by "200" on its own
    // line splits into page and code.
    RunCapture({"/usr/bin/curl", "--http1.0", "-s", "-w", "\n%{http_code}", base + path}, &out, 10000);
    const size_t cut = out.rfind('\n');
    if (body) *body = out.substr(0, cut);
    return cut == std::string::npos ? out : out.substr(cut + 1);
  };
  std::string body;
  EXPECT_EQ(fetch("/index.htm", &body), "200");
  EXPECT_EQ(body, "<html><body>cam</body></html>");
  EXPECT_EQ(fetch("/style.css", nullptr), "200");
  EXPECT_EQ(fetch("/img/logo.png", nullptr), "200");
  EXPECT_EQ(fetch("/Default.mfp", nullptr), "404");
  server.Stop();
}

TEST_F(PublishHtml, WithoutADestinationNothingIsPublishedAndNothingAsked) {
  ftp.FindOrAddGroup("Site");
  CPublishHtmlDlg dlg(stores, sample + "/index.htm");
  dlg.OnPublish();  // no web server folders at all
  dlg.SetChoice(CPublishHtmlDlg::kFtpServer);
  EXPECT_TRUE(dlg.FtpServers()->isEnabled());
  dlg.OnPublish();  // no server chosen
  // Not even an upload dialog was created, so the publish stopped before that step.
  EXPECT_EQ(dlg.LastUpload(), nullptr);
  // The target is a usable folder here, but the main page does not exist. The publish must stop
  // before it creates the target.
  CPublishHtmlDlg missing(stores, sample + "/gone.htm");
  missing.SetChoice(CPublishHtmlDlg::kFolder);
  missing.PublishFolder()->setText(QString::fromStdString(out.File("x")));
  missing.OnPublish();
  EXPECT_FALSE(fs::exists(out.File("x")));
}

TEST_F(PublishHtml, IntoAChosenFolderWithTheMainPageRenamed) {
  CPublishHtmlDlg dlg(stores, sample + "/index.htm");
  dlg.SetChoice(CPublishHtmlDlg::kFolder);
  EXPECT_TRUE(dlg.PublishFolder()->isEnabled());
  QTest::keyClicks(dlg.PublishFolder(), "typed");
  // The folder is saved while it is being typed, without a publish.
  EXPECT_EQ(Setting("HtmlPubDir"), "typed");
  ScopedPrompter prompter;
  prompter->ExpectFolder(out.File("site"));
  QTest::mouseClick(dlg.BrowseButton(), Qt::LeftButton);
  // The prompter's list grows through the whole test. The folder question is its first entry;
  // later checks therefore look at the last one.
  EXPECT_EQ(prompter->asked().at(0).text, "Choose Publish Folder");
  EXPECT_EQ(Setting("HtmlPubDir"), out.File("site"));
  EXPECT_EQ(dlg.PublishFolder()->text().toStdString(), out.File("site"));

  // Names that would move the page out of its folder are refused.
  for (const char* name : {"../escape.htm", "sub/page.htm", ".."}) {
    prompter->ExpectMessage(ui::IDOK);
    dlg.PageName()->setEditText(name);
    dlg.OnPublish();
    // The name is refused before the target is created, so even the empty folder must be missing.
    EXPECT_FALSE(fs::exists(out.File("site"))) << name;
    EXPECT_NE(prompter->asked().back().text.find("leaves its folder"), std::string::npos) << prompter->asked().back().text;
  }
  EXPECT_TRUE(fs::exists(sample + "/index.htm"));
  EXPECT_FALSE(fs::exists(fs::path(sample).parent_path() / "escape.htm"));

  dlg.PageName()->setEditText("Home.htm");
  prompter->ExpectMessage(ui::IDOK);
  dlg.OnPublish();
  // The page is renamed in the preview folder itself and MainPage follows it. The target then
  // holds "Home.htm" and no "index.htm", as the copy is made after the rename.
  EXPECT_EQ(dlg.MainPage(), sample + "/Home.htm");
  EXPECT_EQ(FilesUnder(out.File("site")), (std::vector<std::string>{"Home.htm", "img/logo.png", "style.css"}));
  EXPECT_EQ(Setting("HtmlPubFilename"), "Home.htm");

  // Never into the program folder (a copy there would mix pages with the settings).
  dlg.PublishFolder()->setText(QString::fromStdString(program.path()));
  prompter->ExpectMessage(ui::IDOK);
  dlg.OnPublish();
  EXPECT_FALSE(fs::exists(program.File("Home.htm")));
  // rfind with a start of 0 can match only at the beginning, so comparing with 0 tests for a
  // prefix.
  EXPECT_EQ(prompter->asked().back().text.rfind("Nothing was published", 0), 0u) << prompter->asked().back().text;
  EXPECT_EQ(dlg.StatusText()->text().toStdString().rfind("Nothing was published", 0), 0u);
}

// A target that is no full path to a folder, or a page name another page has, publishes
// nothing and says so, in a box and in the status; nothing lands in the working folder.
TEST_F(PublishHtml, ARelativeOrFileTargetOrATakenPageNameIsRefusedWithAMessage) {
  TempDir cwd;
  const fs::path before = fs::current_path();
  // The working folder belongs to the whole process. An empty one is used so that a relative
  // target such as "relsite", if it were accepted, would show up as files there; the old one is
  // restored at the end, before the temporary folder is removed.
  fs::current_path(cwd.path());
  Write(out.File("afile"), "a file, not a folder");
  Write(sample + "/view.htm", "<p>the other page</p>");
  webServer.GetOrAddKey("FolderMap")->SetString("", "relweb");
  struct Case {
    CPublishHtmlDlg::Choice choice;
    std::string folder;  // typed for "Publish to Folder"
    const char* page;    // typed Filename
    const char* said;
  };
  // The cases are a relative folder, a target that is a file, a relative web root from the folder
  // map, and a page name that view.htm already has. In the last one the target is fine, so only
  // the name can be the reason.
  const Case cases[] = {
      {CPublishHtmlDlg::kFolder, "relsite", "index.htm", "is not a full path"},
      {CPublishHtmlDlg::kFolder, out.File("afile"), "index.htm", "is not a folder"},
      {CPublishHtmlDlg::kLocalServer, "", "index.htm", "is not a full path"},
      {CPublishHtmlDlg::kFolder, out.File("site"), "view.htm", "view.htm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + " " + c.page);
    CPublishHtmlDlg dlg(stores, sample + "/index.htm");
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    dlg.SetChoice(c.choice);
    // Left in place, this text would fail the prefix check below, which proves that the refusal
    // replaced it.
    dlg.StatusText()->setText("an earlier status");
    // The folder field is disabled for the other destinations, so it gets typed input only here.
    if (c.choice == CPublishHtmlDlg::kFolder) {
      dlg.PublishFolder()->setFocus();
      // Selects the whole field first, so that the typed path replaces any text already in it
      // instead of being added to it.
      QTest::keyClick(dlg.PublishFolder(), Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(dlg.PublishFolder(), QString::fromStdString(c.folder));
    }
    QLineEdit* line = dlg.PageName()->lineEdit();
    line->setFocus();
    QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(line, c.page);
    // Leaving the field finishes the edit as it would for a user, before the button is clicked.
    QTest::keyClick(line, Qt::Key_Tab);
    ScopedPrompter prompter;
    prompter->ExpectMessage(ui::IDOK);
    QTest::mouseClick(dlg.PublishButton(), Qt::LeftButton);
    ASSERT_EQ(prompter->asked().size(), 1u);
    EXPECT_NE(prompter->asked()[0].text.find(c.said), std::string::npos) << prompter->asked()[0].text;
    EXPECT_EQ(prompter->asked()[0].text.find("complete"), std::string::npos) << prompter->asked()[0].text;
    EXPECT_EQ(prompter->asked()[0].caption, "Publish HTML");
    const std::string status = dlg.StatusText()->text().toStdString();
    EXPECT_EQ(status.rfind("Nothing was published: ", 0), 0u) << status;
    EXPECT_NE(status.find(c.said), std::string::npos) << status;
    EXPECT_TRUE(FilesUnder(cwd.path()).empty()) << "nothing in the working folder";
    EXPECT_FALSE(fs::exists(out.File("site")));
    // The refusal must not touch what is in the way: neither the file at the target path nor the
    // page that has the wanted name.
    EXPECT_EQ(TempDir::Read(out.File("afile")), "a file, not a folder");
    EXPECT_EQ(TempDir::Read(sample + "/view.htm"), "<p>the other page</p>");
    EXPECT_TRUE(fs::exists(sample + "/index.htm"));
    dlg.hide();
  }
  fs::current_path(before);
}

// A page name typed in another case than an entry of the list stays as typed: on Linux
// "index.htm" and "Index.htm" are two names.
TEST_F(PublishHtml, APageNameTypedKeepsItsCase) {
  CPublishHtmlDlg dlg(stores, sample + "/index.htm");
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
  QLineEdit* line = dlg.PageName()->lineEdit();
  ASSERT_TRUE(line);
  for (const char* typed : {"index.htm", "INDEX.HTM", "iNdex.htm"}) {
    SCOPED_TRACE(typed);
    line->setFocus();
    QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(line, Qt::Key_Backspace);
    QTest::keyClicks(line, typed);
    // An editable combo box can swap the text for a list entry when editing finishes, if its
    // completer ignores case. The text is therefore read only after the focus has left the field.
    QTest::keyClick(line, Qt::Key_Tab);
    EXPECT_EQ(dlg.PageName()->currentText().toStdString(), typed);
  }
  dlg.hide();
}

// The main page renamed at publishing: the other pages' links to it follow its name, at
// this publishing and the next ones.
TEST_F(PublishHtml, LinksToTheMainPageFollowItsNewName) {
  {
    std::ofstream view(sample + "/view.htm");
    // The links cover double quotes, single quotes with a fragment, and "index.html", which begins
    // with the main page's name but is another page.
    view << "<p><a href=\"index.htm\">Back to the gallery</a> <a href='index.htm#top'>Top</a> "
            "<a href=\"index.html\">other</a></p>";
  }
  // Carried from round to round, so each publish renames the page the one before left. The third
  // round therefore has to recognise its link in the encoded form "Start%20%232.htm" and turn it
  // into "Start.htm".
  std::string page = sample + "/index.htm";
  // A name with characters an address cannot hold as they stand is linked percent-encoded.
  const std::map<std::string, std::string> linked = {
      {"Home.htm", "Home.htm"}, {"Start #2.htm", "Start%20%232.htm"}, {"Start.htm", "Start.htm"}};
  for (const char* name : {"Home.htm", "Start #2.htm", "Start.htm"}) {
    SCOPED_TRACE(name);
    CPublishHtmlDlg dlg(stores, page);
    dlg.SetChoice(CPublishHtmlDlg::kFolder);
    // Each name gets its own target folder, so the view.htm read back cannot be one from an
    // earlier round.
    dlg.PublishFolder()->setText(QString::fromStdString(out.File(name)));
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    QLineEdit* line = dlg.PageName()->lineEdit();
    line->setFocus();
    QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(line, name);
    QTest::keyClick(line, Qt::Key_Tab);
    ScopedPrompter prompter;
    prompter->ExpectMessage(ui::IDOK);
    dlg.OnPublish();
    page = dlg.MainPage();
    EXPECT_EQ(page, sample + "/" + name);
    const std::string view = TempDir::Read(out.File(std::string(name) + "/view.htm"));
    EXPECT_NE(view.find("<a href=\"" + linked.at(name) + "\">Back to the gallery</a>"), std::string::npos) << view;
    EXPECT_NE(view.find("<a href='" + linked.at(name) + "#top'>"), std::string::npos) << view;
    EXPECT_NE(view.find("<a href=\"index.html\">"), std::string::npos) << "another page's link stays: " << view;
    dlg.hide();
  }
}

TEST_F(PublishHtml, ToAnFtpServerWithItsPortAndFolder) {
  TempDir ftpRoot;
  PeerProcess server;
  // The peer reports the port it listens on, so it must be running before the server entry can be
  // written.
  ASSERT_TRUE(server.StartWithPortLine({kPython, PeerScript("ftp_server.py"), ftpRoot.path(), "web", "s3cret"}));
  AddFtpServer("Site", server.port(), "s3cret");
  // Added after "Site", which makes it index 1 in the dialog's list.
  ftp.FindOrAddGroup("Bare");  // no address
  ftp.SetString(ftp.FindGroup("Bare"), "Username", "web");
  CPublishHtmlDlg dlg(stores, sample + "/index.htm");
  dlg.SetChoice(CPublishHtmlDlg::kFtpServer);
  dlg.FtpServers()->setCurrentIndex(0);
  ScopedPrompter prompter;
  prompter->ExpectMessage(ui::IDOK);
  GuardUploads(60000);
  dlg.OnPublish();
  ASSERT_NE(dlg.LastUpload(), nullptr);
  EXPECT_EQ(dlg.LastUpload()->Progress()->maximum(), 3);
  EXPECT_EQ(dlg.LastUpload()->HighestPosition(), 3);
  EXPECT_EQ(dlg.LastUpload()->Succeeded(), 3u);
  EXPECT_EQ(prompter->asked().back().text, "Publishing complete! All 3 files were sent to Site.");
  EXPECT_EQ(FilesUnder(ftpRoot.File("site")), FilesUnder(sample));
  EXPECT_EQ(TempDir::Read(ftpRoot.File("site/index.htm")), TempDir::Read(sample + "/index.htm"));

  // A server without an address: the box, the upload ends, and the dialog says nothing went.
  dlg.FtpServers()->setCurrentIndex(1);
  // Two boxes this time: the upload's own about the missing address, then the dialog's summary.
  // With the one from the first publish the list holds three.
  prompter->ExpectMessage(ui::IDOK);
  prompter->ExpectMessage(ui::IDOK);
  dlg.OnPublish();
  ASSERT_EQ(prompter->asked().size(), 3u);
  EXPECT_EQ(prompter->asked()[1].text, "No FTP information");
  EXPECT_EQ(prompter->asked()[2].text, "Publishing ended: 0 of 3 files were sent to Bare.");
  EXPECT_EQ(prompter->asked()[2].type & ui::MB_ICONWARNING, static_cast<unsigned>(ui::MB_ICONWARNING));
  EXPECT_FALSE(dlg.LastUpload()->isVisible());
}

// A refused login or a server that is not there ends the upload at once, with one try
// and the reason in the last word.
TEST_F(PublishHtml, AnUploadThatCannotLogInEndsAtOnceWithTheReason) {
  TempDir ftpRoot;
  PeerProcess server;
  ASSERT_TRUE(server.StartWithPortLine({kPython, PeerScript("ftp_server.py"), ftpRoot.path(), "web", "s3cret"}));
  AddFtpServer("Wrong", server.port(), "wrong");
  AddFtpServer("Gone", FreeLoopbackPort(), "s3cret");  // nobody listens there
  for (const char* name : {"Wrong", "Gone"}) {
    SCOPED_TRACE(name);
    // A fresh counter for each server, so the first server's login does not count for the second.
    LoginCounter logins;
    CPublishHtmlDlg dlg(stores, sample + "/index.htm");
    const std::string text = PublishToFtpServer(dlg, name);
    EXPECT_EQ(text.rfind("Publishing ended: 0 of 3 files were sent to " + std::string(name) + ".\nNo connection to the FTP server: ", 0), 0u)
        << text;
    EXPECT_EQ(dlg.LastUpload()->HighestPosition(), 0) << "no file was started";
    // With "Gone" the connection itself fails, so no login is ever sent and the count stays 0.
    EXPECT_EQ(logins.count, name == std::string("Wrong") ? 1 : 0) << "one login, not one per file";
    EXPECT_NE(text.find(name == std::string("Wrong") ? "password" : "refused"), std::string::npos) << text;
    // The reason once, in words.
    EXPECT_EQ(text.find("Error Code"), std::string::npos) << text;
    // The server's reason may end in a full stop of its own; the message must not put another one
    // after it.
    EXPECT_EQ(text.find(".."), std::string::npos) << text;
  }
  EXPECT_FALSE(fs::exists(ftpRoot.File("site")));
}

// A server whose disk fills up after the first file: the end says how many files arrived
// and why the others did not, with the server's own words.
TEST_F(PublishHtml, AnUploadToAFullDiskSaysWhyTheFilesDidNotArrive) {
  TempDir ftpRoot;
  PeerProcess server;
  // The extra last argument "1" makes the peer take one file and fail the others, which gives the
  // "1 of 3" below.
  ASSERT_TRUE(
      server.StartWithPortLine({kPython, PeerScript("ftp_server.py"), ftpRoot.path(), "web", "s3cret", "1"}));
  AddFtpServer("full", server.port(), "s3cret");
  CPublishHtmlDlg dlg(stores, sample + "/index.htm");
  const std::string text = PublishToFtpServer(dlg, "full");
  EXPECT_EQ(text.rfind("Publishing ended: 1 of 3 files were sent to full.\n", 0), 0u) << text;
  EXPECT_NE(text.find("451 Failure writing to local file."), std::string::npos) << text;
  EXPECT_EQ(text.find(".."), std::string::npos) << text;
}

TEST_F(PublishHtml, AShippedSchemeFromTheBuilderToPyftpdlibAsChromiumShowsIt) {
  ASSERT_TRUE(InstallShippedSchemes());
  // The two escaped bytes are the UTF-8 form of an accented i. The same bytes are expected in the
  // browser's output, so any change of encoding on the way shows.
  htmlVars.GetOrAddKey("vars")->SetString("Title", "Jard\xc3\xadn Cam");
  TempDir ftpRoot;
  PeerProcess server;
  ASSERT_TRUE(server.StartWithPortLine({kPython, PeerScript("ftp_server.py"), ftpRoot.path(), "web", "s3cret"}));
  AddFtpServer("Site", server.port(), "s3cret");
  std::string page;
  {
    CDlgHtmlBuilder builder(stores);
    const auto found = builder.Tree()->findItems("gallery.htp", Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1);
    builder.Tree()->setCurrentItem(found.front());
    builder.OnPublish();
    page = builder.PageToPublish();
    EXPECT_EQ(builder.result(), QDialog::Accepted);
  }
  ASSERT_EQ(page, sample + "/index.htm");
  CPublishHtmlDlg dlg(stores, page);
  dlg.SetChoice(CPublishHtmlDlg::kFtpServer);
  dlg.FtpServers()->setCurrentIndex(0);
  ScopedPrompter prompter;
  prompter->ExpectMessage(ui::IDOK);
  GuardUploads(60000);
  dlg.OnPublish();
  // Compared with the preview folder instead of a fixed list, so the check holds whatever files
  // the scheme consists of.
  EXPECT_EQ(FilesUnder(ftpRoot.File("site")), FilesUnder(sample));
  // The upload has been checked by now, so without a browser only the rendering is left out.
  if (!ChromiumPath()) GTEST_SKIP() << "chromium is not installed: the uploaded page is not rendered";
  const std::string dom = ChromiumDumpDom("file://" + ftpRoot.File("site/index.htm"));
  EXPECT_NE(dom.find("<h1 id=\"title\">Jard\xc3\xadn Cam</h1>"), std::string::npos) << dom;
  EXPECT_NE(dom.find("class=\"thumb\""), std::string::npos) << dom;
}
