// The server lists and their wizards: the HTTP path worked out from address and folder, the
// proposed names, adding, overwriting, editing and removing servers through the wizard, the
// blank-field checks, and passwords that reach the stores only protected yet are read back
// by the publishing engine.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QApplication>
#include <QClipboard>
#include <QTreeWidget>

#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "app/stored_passwords.h"
#include "dialogs/server_lists.h"
#include "dialogs/settings_dialog.h"
#include "dialogs/wizard.h"
#include "foundation/config_file.h"
#include "foundation/key_tree.h"
#include "foundation/protected_password.h"
#include "foundation/reg_value_list.h"
#include "publish/pub_info.h"
#include "publish/publish_settings.h"
#include "support/temp_dir.h"
#include "support_ui/scripted_prompter.h"

namespace {

// Drives the server list pages and their wizards through real widgets over in-memory stores, then
// checks the stores, the list and the messages asked. The fixture ServerListTest holds a queue of
// steps: OnAdd or OnEdit reaches the wizard runner set in SetUp, which takes the front step and
// lets it type into the pages and press Next. A step therefore has to be queued before the page is
// told to act, and so do the answers in a ScopedPrompter. The plain tests need no page and check
// the path, the proposed name and the sealing of old passwords directly.
TEST(HttpPath, WorkedOutFromAddressAndFolder) {
  struct Case {
    const char* address;
    const char* folder;
    const char* path;
  } cases[] = {
      {"ftp.example.com", "", "http://www.example.com"},
      {"www.example.com", "", "http://www.example.com"},
      {"ftp://ftp.example.org/pub", "", "http://www.example.org"},
      {"example.com", "public_HTML/cam", "http://www.example.com/cam"},
      {"example.com", "htdocs\\live/cam", "http://www.example.com/live/cam"},
      {"example.com", "cam", "http://www.example.com/cam"},
      {"example.com", "htdocs", "http://www.example.com"},
      {"example.com", "cam/pics", "http://www.example.com/cam/pics"},
      // The server's root is no empty first component: no double slash.
      {"example.com", "/cam", "http://www.example.com/cam"},
      {"example.com", "/public_html/cam", "http://www.example.com/cam"},
  };
  for (const Case& c : cases) EXPECT_EQ(WorkOutHttpPath(c.address, c.folder), c.path) << c.address << " " << c.folder;
}

// The lowest free number is taken, not the one after the highest: with 1 and 3 in the store the
// proposal is 2, and with 2 added it is 4. The groups written in lower and upper case count as
// taken because names are compared ignoring case.
TEST(ServerNames, TheFirstFreeNumberIsProposed) {
  CConfigFile store;
  store.FindOrAddGroup("FTP Server 1");
  store.FindOrAddGroup("ftp server 3");
  EXPECT_EQ(FirstFreeServerName(store, "FTP Server %lu"), "FTP Server 2");
  store.FindOrAddGroup("FTP SERVER 2");
  EXPECT_EQ(FirstFreeServerName(store, "FTP Server %lu"), "FTP Server 4");
}

using Step = std::function<void(CDlgWizard&)>;

// Replaces the modal run of a wizard by queued steps, so a test can fill it in without a nested
// event loop. The pages are locals of the test bodies and so are gone before host, their parent,
// is destroyed.
class ServerListTest : public ::testing::Test {
 protected:
  // Runs once for the suite. The folder is static so that it outlives this function: passwords
  // sealed and unsealed by the tests need the same key folder throughout.
  static void SetUpTestSuite() {
    // The password key goes to a folder of the test's own.
    static TempDir home;
    setenv("PELTRANE_HOME", home.path().c_str(), 1);
  }
  void SetUp() override {
    // The runner is set on the class, not on one page, so it serves whichever list a test opens.
    // It captures this, which is why TearDown has to take it away before the fixture dies.
    CDlgServerList::SetWizardRunner([this](CDlgWizard& wizard) {
      wizard.show();
      // An ASSERT cannot be used in a lambda that returns a value, so the check is repeated as an
      // if: with an empty queue the wizard is cancelled and the test goes on, marked as failed.
      EXPECT_FALSE(runs.empty()) << "a wizard nobody expected";
      if (!runs.empty()) {
        // The step is copied out first, because pop_front destroys the element that front refers
        // to.
        Step step = runs.front();
        runs.pop_front();
        step(wizard);
      }
      // A step that returns with the wizard still open counts as a cancel. An empty step is thus
      // the way to cancel, and a refused Finish ends here too instead of leaving the wizard
      // standing.
      if (wizard.isVisible()) wizard.done(QDialog::Rejected);
      return wizard.result() == QDialog::Accepted ? ui::IDOK : ui::IDCANCEL;
    });
  }
  // A step left in the queue means that a wizard the test expected never opened, so its checks
  // never ran; that fails the test here.
  void TearDown() override {
    CDlgServerList::SetWizardRunner(nullptr);
    EXPECT_TRUE(runs.empty());
  }
  // A failed ASSERT leaves only this helper, not the test that called it.
  void Open(CDlgServerList& page) { ASSERT_TRUE(page.Create(&host)); }
  // Replaces the whole text by key strokes, so that Qt emits textEdited as it does for a user;
  // setText would not emit it. An empty text types nothing and leaves the old one in place, which
  // is why a test empties a field with Delete or clear().
  static void Type(QLineEdit* edit, const char* text) {
    edit->selectAll();
    QTest::keyClicks(edit, QString::fromUtf8(text));
  }
  // The result of GetString is dropped, so a test that must know whether a value is there at all
  // asks the store itself with FindValue or FindGroup.
  static std::string Stored(CConfigFile& store, const char* group, const char* name) {
    std::string out;
    store.GetString(store.FindGroup(group), name, out);
    return out;
  }
  // Rows count from 0. For a row past the end topLevelItem gives null, and then no item is
  // current.
  void Select(CDlgServerList& page, int row) {
    page.m_list->setCurrentItem(page.m_list->topLevelItem(row));
  }

  QWidget host;
  // Steps are taken from the front, one for each time a wizard opens, so a wizard that opens again
  // after a refusal uses up a second one.
  std::deque<Step> runs;
  TempDir program;
};

// The casts are unchecked: these two helpers fit the wizard of an FTP list only. Tests on the
// e-mail list cast the pages to the CWzSmtp types instead.
CWzFtpServer* FtpServer(CDlgWizard& w) { return static_cast<CWzFtpServer*>(w.Page(0)); }
CWzFtpLogin* FtpLogin(CDlgWizard& w) { return static_cast<CWzFtpLogin*>(w.Page(1)); }

TEST_F(ServerListTest, AddingAnFtpServerStoresItsValuesAndOnlyAProtectedPassword) {
  CConfigFile ftp, main, smtp;
  CDlgFtpList page(&ftp, program.path());
  Open(page);
  runs.push_back([](CDlgWizard& w) {
    // The store is empty, so the first number is proposed.
    EXPECT_EQ(FtpServer(w)->m_editName->text(), QStringLiteral("FTP Server 1"));
    Type(FtpServer(w)->m_editName, "Home");
    Type(FtpServer(w)->m_editAddress, "ftp.example.com");
    Type(FtpServer(w)->m_editFolder, "public_html/cam");
    // The path was not typed: it followed the address and the folder, with public_html left out.
    EXPECT_EQ(FtpServer(w)->m_editHttpPath->text(), QStringLiteral("http://www.example.com/cam"));
    w.OnNext();
    // This ASSERT leaves only the step. The runner would then cancel the wizard, and the checks
    // after OnAdd would fail in turn.
    ASSERT_EQ(w.CurrentIndex(), 1);
    EXPECT_EQ(FtpLogin(w)->m_editPassword->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(FtpLogin(w)->m_checkPassive->isChecked());
    Type(FtpLogin(w)->m_editUser, "joe");
    Type(FtpLogin(w)->m_editPassword, "s3cret pass");
    FtpLogin(w)->m_checkRename->setChecked(true);
    // The login page is the last one, so the next OnNext finishes the wizard instead of turning a
    // page.
    EXPECT_EQ(w.NextButton()->text(), QStringLiteral("Finish"));
    w.OnNext();
  });
  page.OnAdd();
  ASSERT_EQ(page.m_list->topLevelItemCount(), 1);
  EXPECT_EQ(page.m_list->topLevelItem(0)->text(1), QStringLiteral("ftp.example.com"));
  EXPECT_EQ(Stored(ftp, "Home", "ServerName"), "Home");
  EXPECT_EQ(Stored(ftp, "Home", "HttpPath"), "http://www.example.com/cam");
  EXPECT_EQ(Stored(ftp, "Home", "Username"), "joe");
  EXPECT_TRUE(IsProtectedPassword(Stored(ftp, "Home", "Password")));
  std::string file = ftp.SaveToString();
  EXPECT_EQ(file.find("s3cret"), std::string::npos);
  const std::string sealed = Stored(ftp, "Home", "Password");
  // The sealed text is not known beforehand, so a fixed marker takes its place before the
  // comparison. Should the sealed text not stand in the file exactly as stored, find gives npos
  // and replace throws.
  file.replace(file.find(sealed), sealed.size(), "<sealed>");
  const std::string rule = ";" + std::string(65, '-') + "\r\n";
  // Comparing the whole text also checks the order of the values, the CRLF line ends and that
  // nothing else was written.
  EXPECT_EQ(file, "; Configuration File\r\n;\r\n\r\n" + rule + "[Home]\r\n" + rule +
                      ";\r\n2:Address=>ftp.example.com\r\n2:HttpPath=>http://www.example.com/cam\r\n"
                      "2:ServerName=>Home\r\n2:Folder=>public_html/cam\r\n2:Username=>joe\r\n"
                      "1:Passive=#1:\r\n1:Rename=#1:\r\n2:Password=><sealed>\r\n");
  // The publishing engine reads the server back with its password.
  CConfigPublishSettings settings(main, ftp, smtp);
  FtpServerInfo info;
  // The server was stored as "Home" and is found as "home": the lookup ignores case.
  ASSERT_TRUE(settings.FindFtpServer("home", info));
  EXPECT_EQ(info.password, "s3cret pass");
  EXPECT_EQ(info.passive, 1u);
  EXPECT_EQ(info.rename, 1u);
  EXPECT_EQ(info.folder, "public_html/cam");
}

// One OnAdd opens the wizard twice: the first Finish meets the existing "Home", No is answered,
// and the second step gets a wizard still holding what was typed. The new name "Work" is free, so
// no second question comes.
TEST_F(ServerListTest, AnExistingNameAnsweredNoReopensTheWizardWhereItEnded) {
  CConfigFile ftp;
  // The group has an address but no ServerName value, so the clash is found by the name of the
  // group.
  ftp.SetGroupString("Home", "Address", "old.example.com");
  CDlgFtpList page(&ftp, program.path());
  Open(page);
  ScopedPrompter prompter;
  prompter->ExpectMessage(ui::IDNO);
  runs.push_back([](CDlgWizard& w) {
    Type(FtpServer(w)->m_editName, "Home");
    Type(FtpServer(w)->m_editAddress, "new.example.com");
    w.OnNext();
    Type(FtpLogin(w)->m_editPassword, "pw");
    w.OnNext();
  });
  runs.push_back([](CDlgWizard& w) {
    // Finish was pressed on the login page, so that is where the wizard opens again.
    ASSERT_EQ(w.CurrentIndex(), 1);
    EXPECT_EQ(FtpLogin(w)->m_editPassword->text(), QStringLiteral("pw"));
    w.OnBack();
    EXPECT_EQ(FtpServer(w)->m_editAddress->text(), QStringLiteral("new.example.com"));
    Type(FtpServer(w)->m_editName, "Work");
    w.OnNext();
    w.OnNext();
  });
  page.OnAdd();
  ASSERT_EQ(prompter->asked().size(), 1u);
  EXPECT_EQ(prompter->asked()[0].text, "Server Name exists!\r\n\r\nOverwrite?");
  EXPECT_EQ(prompter->asked()[0].caption, "Overwrite Settings?");
  // The answer No must leave the existing server as it was, while the renamed entry goes into a
  // group of its own.
  EXPECT_EQ(Stored(ftp, "Home", "Address"), "old.example.com");
  EXPECT_EQ(Stored(ftp, "Work", "Address"), "new.example.com");
  EXPECT_EQ(ftp.GroupCount(), 2u);
}

TEST_F(ServerListTest, BlankFieldsKeepTheServerPageAndATypedPathSurvivesEdits) {
  CConfigFile ftp;
  CDlgFtpList page(&ftp, program.path());
  Open(page);
  ScopedPrompter prompter;
  // One answer for the blank address and one for the blank name; the refused steps leave nothing
  // else to ask.
  prompter->ExpectMessage(ui::IDOK);
  prompter->ExpectMessage(ui::IDOK);
  runs.push_back([](CDlgWizard& w) {
    CWzFtpServer* s = FtpServer(w);
    // The name is already filled with the proposal, so the address is the only blank field and its
    // message comes first.
    w.OnNext();  // no address
    EXPECT_EQ(w.CurrentIndex(), 0);
    Type(s->m_editAddress, "ftp.example.com");
    Type(s->m_editHttpPath, "http://cam.example.net/live");
    Type(s->m_editAddress, "ftp.other.com");
    Type(s->m_editFolder, "cam");
    // Once the user has typed a path, later edits of address and folder no longer overwrite it.
    EXPECT_EQ(s->m_editHttpPath->text(), QStringLiteral("http://cam.example.net/live"));
    s->m_editHttpPath->selectAll();
    QTest::keyClick(s->m_editHttpPath, Qt::Key_Delete);  // cleared: it follows again
    EXPECT_EQ(s->m_editHttpPath->text(), QStringLiteral("http://www.other.com/cam"));
    s->m_editName->clear();
    w.OnNext();
    EXPECT_EQ(w.CurrentIndex(), 0);
  });
  page.OnAdd();
  ASSERT_EQ(prompter->asked().size(), 2u);
  EXPECT_EQ(prompter->asked()[0].text, "Server Address cannot be blank");
  EXPECT_EQ(prompter->asked()[0].caption, "Blank Field");
  EXPECT_EQ(prompter->asked()[0].type, unsigned(ui::MB_OK | ui::MB_ICONERROR));
  EXPECT_EQ(prompter->asked()[1].text, "Server Name cannot be blank");
  // The step ended on the server page, so the runner cancelled the wizard and nothing was stored.
  EXPECT_EQ(ftp.GroupCount(), 0u);
}

// A rename moves the group to its new name. Finishing the wizard also seals the password, although
// nobody typed in its field.
TEST_F(ServerListTest, EditingRenamesAndProtectsAPlainPasswordFromAnOldFile) {
  CConfigFile smtp;
  CFGGROUP* g = smtp.FindOrAddGroup("Mail");
  smtp.SetString(g, "ServerName", "Mail");
  smtp.SetString(g, "Address", "smtp.example.com");
  smtp.SetString(g, "Password", "plain old");
  smtp.SetDword(g, "Login", 1);
  smtp.SetDword(g, "AuthDetect", 0);
  smtp.SetDword(g, "AuthType", 2);
  CDlgEmailList page(&smtp, program.path());
  Open(page);
  Select(page, 0);
  runs.push_back([](CDlgWizard& w) {
    auto* server = static_cast<CWzSmtpServer*>(w.Page(0));
    EXPECT_EQ(server->m_editName->text(), QStringLiteral("Mail"));
    Type(server->m_editName, "Office");
    w.OnNext();
    auto* login = static_cast<CWzSmtpLogin*>(w.Page(1));
    // A password stored in plain form is shown as it stands, so finishing the wizard has the real
    // text to seal.
    EXPECT_EQ(login->m_editPassword->text(), QStringLiteral("plain old"));
    EXPECT_EQ(login->m_comboAuth->currentData().toInt(), 2);
    EXPECT_TRUE(login->m_comboAuth->isEnabled());
    login->m_checkLogin->click();  // no login: nothing else applies
    EXPECT_FALSE(login->m_editPassword->isEnabled());
    EXPECT_FALSE(login->m_comboAuth->isEnabled());
    // A disabled combo box still takes an index set by code. What is stored is the data of the
    // entry, not its index: index 2 comes out as AuthType 4 below.
    login->m_comboAuth->setCurrentIndex(2);
    w.OnNext();
  });
  page.OnEdit();
  EXPECT_EQ(smtp.FindGroup("Mail"), nullptr);
  EXPECT_EQ(Stored(smtp, "Office", "Address"), "smtp.example.com");
  // Starts at a value that neither check expects, so a read that leaves the variable alone cannot
  // pass for a stored 0.
  uint32_t number = 9;
  smtp.GetDword(smtp.FindGroup("Office"), "Login", &number);
  EXPECT_EQ(number, 0u);
  smtp.GetDword(smtp.FindGroup("Office"), "AuthType", &number);
  EXPECT_EQ(number, 4u);
  const std::string stored = Stored(smtp, "Office", "Password");
  EXPECT_TRUE(IsProtectedPassword(stored));
  std::string plain;
  ASSERT_TRUE(UnprotectPassword(stored, plain));
  // The password stays stored even though the login was switched off and its field disabled.
  EXPECT_EQ(plain, "plain old");
}

// A password sealed under a key this user no longer has shows as an empty field: a server
// edited without a password typed keeps the stored one (never the empty one); a typed one
// replaces it.
TEST_F(ServerListTest, AStoredPasswordThatCannotBeReadStaysUntilANewOneIsTyped) {
  std::string lost;
  {
    // While this object lives, the password is sealed under the key of another folder. After the
    // block the suite's own folder counts again, and its key cannot open the sealed text.
    ScopedConfigFolder then;
    ASSERT_TRUE(ProtectPassword("old secret", lost));
  }
  CConfigFile ftp;
  CFGGROUP* g = ftp.FindOrAddGroup("Home");
  ftp.SetString(g, "ServerName", "Home");
  ftp.SetString(g, "Address", "ftp.example.com");
  ftp.SetString(g, "Username", "joe");
  ftp.SetString(g, "Password", lost.c_str());
  CDlgFtpList page(&ftp, program.path());
  Open(page);
  Select(page, 0);
  runs.push_back([](CDlgWizard& w) {
    Type(FtpServer(w)->m_editFolder, "cam");
    w.OnNext();
    // The field is empty rather than showing the sealed text, which would otherwise be sealed a
    // second time as if it were the password.
    EXPECT_TRUE(FtpLogin(w)->m_editPassword->text().isEmpty());
    w.OnNext();
  });
  page.OnEdit();
  EXPECT_EQ(Stored(ftp, "Home", "Folder"), "cam");
  // The stored text must be the very same, so that it can be read again should its key come back.
  EXPECT_EQ(Stored(ftp, "Home", "Password"), lost);
  // The fact that a password could not be read must not end up as a value in the store.
  EXPECT_EQ(ftp.FindValue(ftp.FindGroup("Home"), "UnreadablePassword"), nullptr);

  Select(page, 0);
  runs.push_back([](CDlgWizard& w) {
    w.OnNext();
    Type(FtpLogin(w)->m_editPassword, "new secret");
    w.OnNext();
  });
  page.OnEdit();
  std::string plain;
  // The replacement opens under the suite's current key, which the lost one did not.
  ASSERT_TRUE(UnprotectPassword(Stored(ftp, "Home", "Password"), plain));
  EXPECT_EQ(plain, "new secret");
}

// The two answers are used in the order they were queued: the first OnRemove is declined and the
// second one carried out.
TEST_F(ServerListTest, RemovingAsksWithTheServersName) {
  CConfigFile ftp;
  ftp.SetGroupString("One", "Address", "a");
  ftp.SetGroupString("Two", "Address", "b");
  CDlgFtpList page(&ftp, program.path());
  Open(page);
  ScopedPrompter prompter;
  prompter->ExpectMessage(ui::IDNO);
  prompter->ExpectMessage(ui::IDYES);
  Select(page, 1);
  page.OnRemove();
  EXPECT_EQ(ftp.GroupCount(), 2u);
  // The row is not selected again: a declined removal leaves the selection where it was.
  page.OnRemove();
  EXPECT_EQ(ftp.GroupCount(), 1u);
  EXPECT_EQ(page.m_list->topLevelItemCount(), 1);
  // Neither group has a ServerName value, so the name in the question is that of the group.
  EXPECT_EQ(prompter->asked()[0].text, "Delete FTP Server Two?");
  EXPECT_EQ(prompter->asked()[0].caption, "Remove FTP Server");
}

// Removing a server that tasks publish to names those tasks in the question; tasks of the
// other kind of server, or of another server, are not named.
TEST_F(ServerListTest, RemovingAServerInUseNamesTheTasksThatUseIt) {
  CConfigFile ftp;
  ftp.SetGroupString("One", "Address", "a");
  ftp.SetGroupString("Two", "Address", "b");
  CPubList tasks;
  const struct {
    const char* image;
    uint32_t type;
    const char* server;
  } made[] = {{"Front", kPubFtp, "Two"}, {"Porch", kPubEmail, "Two"}, {"Back", kPubFtp, "two"}, {"Side", kPubFtp, "One"}};
  for (const auto& m : made) {
    PUBINFO task;
    // The record is set up before its fields are filled, so those the test leaves alone have
    // defined values.
    InitPubInfo(task);
    task.image = m.image;
    task.type = m.type;
    task.str = m.server;
    ASSERT_TRUE(tasks.AddTask(task));
  }
  CDlgFtpList page(&ftp, program.path());
  page.SetTasks(&tasks);
  Open(page);
  page.Window()->show();
  // This test clicks with the mouse, so the page needs a real size and a shown window: item and
  // button positions are only meaningful once laid out.
  host.resize(500, 400);
  page.Window()->resize(host.size());
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  QPushButton* remove = nullptr;
  // The button is looked up by its text, as the test has no member of the page for it.
  for (QPushButton* b : page.Window()->findChildren<QPushButton*>())
    if (b->text() == "Remove") remove = b;
  ASSERT_TRUE(remove);
  ScopedPrompter prompter;
  prompter->ExpectMessage(ui::IDNO);
  // Row 1 is "Two". visualItemRect is in the coordinates of the viewport, so the click goes to the
  // viewport and not to the tree widget itself.
  const QRect two = page.m_list->visualItemRect(page.m_list->topLevelItem(1));
  QTest::mouseClick(page.m_list->viewport(), Qt::LeftButton, {}, two.center());
  QTest::mouseClick(remove, Qt::LeftButton);
  ASSERT_EQ(prompter->asked().size(), 1u);
  const std::string& text = prompter->asked()[0].text;
  // rfind with position 0 can match only at the very start, so this checks that the text begins
  // with the question.
  EXPECT_EQ(text.rfind("Delete FTP Server Two?", 0), 0u) << text;
  EXPECT_NE(text.find("Image \"Front\""), std::string::npos) << text;
  // This task names its server "two" in lower case and still counts as a user of "Two".
  EXPECT_NE(text.find("Image \"Back\""), std::string::npos) << text;
  // "Porch" names "Two" as well, but as an e-mail server, which has a list of its own.
  EXPECT_EQ(text.find("Porch"), std::string::npos) << "an e-mail task: " << text;
  EXPECT_EQ(text.find("Side"), std::string::npos) << text;
  EXPECT_EQ(ftp.GroupCount(), 2u) << "No keeps it";
}

TEST_F(ServerListTest, CancelledWizardChangesNothing) {
  CConfigFile ftp;
  CDlgFtpList page(&ftp, program.path());
  Open(page);
  // The step fills in the address and returns without Next, so the runner rejects the wizard.
  runs.push_back([](CDlgWizard& w) { Type(FtpServer(w)->m_editAddress, "ftp.example.com"); });
  page.OnAdd();
  EXPECT_EQ(ftp.GroupCount(), 0u);
}

TEST(ProtectPlainPasswords, AnOldFilesPlainValuesAreWrittenBackSealed) {
  // This test does not use the fixture, so it has to name a key folder itself. The folder is
  // static because the environment variable goes on naming it after the test.
  static TempDir home;
  setenv("PELTRANE_HOME", home.path().c_str(), 1);
  std::string sealed;
  ASSERT_TRUE(ProtectPassword("other", sealed));
  CConfigFile old;
  old.SetGroupString("A", "Password", "plain words");
  // The three groups cover the three cases: a plain value to be sealed, one sealed already, and an
  // empty one.
  old.SetGroupString("B", "Password", sealed.c_str());
  old.SetGroupString("C", "Password", "");
  const std::string path = home.File("Ftp.cfg");
  ASSERT_TRUE(old.Save(path.c_str()));
  // Makes sure the plain text really was in the file, with its space written as %20; without this
  // the later search for "plain" would prove nothing.
  ASSERT_NE(TempDir::Read(path).find("2:Password=>plain%20words\r\n"), std::string::npos);

  CConfigFile store;
  ASSERT_TRUE(store.Load(path.c_str()));
  // The result says whether anything was changed: true here because of A, false at the end, when
  // the reloaded store has nothing left to seal.
  EXPECT_TRUE(ProtectPlainPasswords(store));
  ASSERT_TRUE(store.Save(path.c_str()));
  const std::string after = TempDir::Read(path);
  EXPECT_EQ(after.find("plain"), std::string::npos);
  // The group whose password is empty is still written.
  EXPECT_NE(after.find("[C]\r\n;---"), std::string::npos);
  CConfigFile again;
  ASSERT_TRUE(again.Load(path.c_str()));
  std::string a, b, plain;
  again.GetString(again.FindGroup("A"), "Password", a);
  again.GetString(again.FindGroup("B"), "Password", b);
  ASSERT_TRUE(UnprotectPassword(a, plain));
  EXPECT_EQ(plain, "plain words");
  // A value sealed before is kept byte for byte and not sealed again, which would hide the
  // password behind two layers.
  EXPECT_EQ(b, sealed);
  EXPECT_FALSE(ProtectPlainPasswords(again));
}

TEST_F(ServerListTest, RenamingAServerTakesTheTasksThatNameItAlong) {
  CConfigFile ftp, smtp;
  ftp.SetGroupString("Home", "Address", "ftp.example.com");
  smtp.SetGroupString("Home", "Address", "mail.example.com");
  CPubList tasks;
  PUBINFO task;
  InitPubInfo(task);
  task.type = kPubFtp;
  task.str = "home";  // server names ignore case
  // The same record is changed and added again below, so the list has to hold copies. That is also
  // why FreePubInfo can be called on it while the list is still in use.
  tasks.AddTask(task);
  task.type = kPubEmail;  // an e-mail server of the same name stays
  tasks.AddTask(task);
  CDlgFtpList page(&ftp, program.path());
  page.SetTasks(&tasks);
  Open(page);
  Select(page, 0);
  runs.push_back([](CDlgWizard& w) {
    Type(FtpServer(w)->m_editName, "Office");
    w.OnNext();
    w.OnNext();
  });
  page.OnEdit();
  EXPECT_EQ(ftp.FindGroup("Home"), nullptr);
  EXPECT_NE(ftp.FindGroup("Office"), nullptr);
  PUBINFO* first = tasks.FirstItem();
  ASSERT_TRUE(first);
  // The task said "home", not "Home", and still follows the rename; it takes over the new name as
  // typed.
  EXPECT_EQ(first->str, "Office");
  EXPECT_EQ(CPubList::NextItem(first)->str, "home");
  FreePubInfo(task);
}

TEST_F(ServerListTest, UserNamesAndPasswordsWithALineBreakOrNulAreRefused) {
  CConfigFile ftp, smtp;
  CDlgFtpList ftpPage(&ftp, program.path());
  CDlgEmailList mailPage(&smtp, program.path());
  Open(ftpPage);
  ASSERT_TRUE(mailPage.Create(&host));
  // Pasted, the way a line break reaches a one-line field.
  const QString bad[] = {QStringLiteral("pa\r\nss"), QStringLiteral("pa\nss"), QString::fromUtf8("pa\0ss", 5)};
  // Three texts, each tried as password and as user name, make six rounds. Each round runs both
  // wizards and expects one message from each.
  for (const QString& text : bad) {
    for (bool password : {true, false}) {
      SCOPED_TRACE((password ? "password " : "user ") + text.toStdString());
      ScopedPrompter prompter;
      prompter->ExpectMessage(ui::IDOK);
      prompter->ExpectMessage(ui::IDOK);
      auto paste = [&](QLineEdit* edit) {
        edit->setFocus();
        edit->selectAll();
        QApplication::clipboard()->setText(text);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        // Whatever the field made of the pasted text, the step has to press Finish with the bad
        // character in it, so it is set directly where the paste changed it.
        if (edit->text() != text) edit->setText(text);  // a field that drops them is no less exposed
      };
      // Capturing by reference is fine here because OnAdd runs the step before the locals of this
      // round go.
      runs.push_back([&](CDlgWizard& w) {
        Type(FtpServer(w)->m_editName, "Home");
        Type(FtpServer(w)->m_editAddress, "ftp.example.com");
        w.OnNext();
        paste(password ? FtpLogin(w)->m_editPassword : FtpLogin(w)->m_editUser);
        w.OnNext();
        // An accepted wizard would have closed. This one stays open, and the runner cancels it
        // after the step.
        EXPECT_TRUE(w.isVisible()) << "Finish refused";
        EXPECT_EQ(w.CurrentIndex(), 1);
      });
      ftpPage.OnAdd();
      EXPECT_EQ(ftp.GroupCount(), 0u);
      runs.push_back([&](CDlgWizard& w) {
        auto* server = static_cast<CWzSmtpServer*>(w.Page(0));
        // The proposed name is left alone, so only the address is needed to get past the first
        // page.
        Type(server->m_editAddress, "mail.example.com");
        w.OnNext();
        auto* login = static_cast<CWzSmtpLogin*>(w.Page(1));
        paste(password ? login->m_editPassword : login->m_editUser);
        w.OnNext();
        EXPECT_TRUE(w.isVisible()) << "Finish refused";
      });
      mailPage.OnAdd();
      EXPECT_EQ(smtp.GroupCount(), 0u);
      ASSERT_EQ(prompter->asked().size(), 2u);
      for (const auto& asked : prompter->asked())
        EXPECT_NE(asked.text.find("must not hold a line break"), std::string::npos) << asked.text;
    }
  }
}

TEST_F(ServerListTest, AnAddressWhosePortPartNamesNoPortIsRefused) {
  CConfigFile ftp, main, smtp;
  CDlgFtpList page(&ftp, program.path());
  Open(page);
  ScopedPrompter prompter;
  // The four cases are text instead of a number, 0 just below the range, 70000 above 65535, and a
  // colon with nothing after it.
  for (const char* address : {"ftp.example.com:abc", "127.0.0.1:0", "127.0.0.1:70000", "127.0.0.1:"}) {
    SCOPED_TRACE(address);
    prompter->ExpectMessage(ui::IDOK);
    runs.push_back([address](CDlgWizard& w) {
      Type(FtpServer(w)->m_editAddress, address);
      w.OnNext();
      EXPECT_EQ(w.CurrentIndex(), 0) << "refused on the server page";
    });
    page.OnAdd();
    // Must come before back(), which has no defined result on an empty list.
    ASSERT_FALSE(prompter->asked().empty());
    EXPECT_NE(prompter->asked().back().text.find("1 to 65535"), std::string::npos);
  }
  runs.push_back([](CDlgWizard& w) {
    Type(FtpServer(w)->m_editAddress, "127.0.0.1:2121");
    w.OnNext();
    w.OnNext();
  });
  page.OnAdd();
  CConfigPublishSettings settings(main, ftp, smtp);
  FtpServerInfo info;
  // The refused attempts stored nothing, so the first number was still free and the good address
  // went in as "FTP Server 1".
  ASSERT_TRUE(settings.FindFtpServer("FTP Server 1", info));
  EXPECT_EQ(info.address, "127.0.0.1");
  EXPECT_EQ(info.port, 2121u);
}

// Edit renames a server onto the name of another one (the store compares names ignoring
// case): the name is refused with a message and the wizard opens again where it ended, so
// the other server keeps its values; a new case of the server's own name is a rename.
TEST_F(ServerListTest, RenamingOntoAnotherServersNameIsRefusedAndTheOtherKeepsItsValues) {
  // The same course is run for both kinds of list, each with a fresh store, so the rule has to
  // hold in both.
  for (const bool ftpKind : {true, false}) {
    SCOPED_TRACE(ftpKind ? "FTP" : "E-mail");
    CConfigFile store;
    store.SetGroupString("A", "ServerName", "A");
    store.SetGroupString("A", "Address", "a.example.com");
    store.SetGroupString("B2", "ServerName", "B2");
    store.SetGroupString("B2", "Address", "b2.example.com");
    CPubList tasks;
    PUBINFO task;
    InitPubInfo(task);
    task.type = ftpKind ? kPubFtp : kPubEmail;
    task.str = "B2";
    tasks.AddTask(task);
    std::unique_ptr<CDlgServerList> page;
    if (ftpKind) page = std::make_unique<CDlgFtpList>(&store, program.path());
    else page = std::make_unique<CDlgEmailList>(&store, program.path());
    page->SetTasks(&tasks);
    Open(*page);
    // Both wizards have the name field on page 0, but on pages of different types, so the cast
    // depends on the kind.
    auto nameField = [ftpKind](CDlgWizard& w) {
      return ftpKind ? FtpServer(w)->m_editName : static_cast<CWzSmtpServer*>(w.Page(0))->m_editName;
    };
    ScopedPrompter prompter;
    prompter->ExpectMessage(ui::IDOK);
    runs.push_back([&](CDlgWizard& w) {
      Type(nameField(w), "b2");
      w.OnNext();
      w.OnNext();
    });
    runs.push_back([&](CDlgWizard& w) {
      EXPECT_EQ(w.CurrentIndex(), 1) << "opens again on the page where it ended";
      w.OnBack();
      EXPECT_EQ(nameField(w)->text(), QStringLiteral("b2"));
      Type(nameField(w), "A2");
      w.OnNext();
      w.OnNext();
    });
    Select(*page, 0);
    page->OnEdit();
    ASSERT_EQ(prompter->asked().size(), 1u);
    // The message names the server as it is stored, "B2", not as it was typed, "b2".
    EXPECT_NE(prompter->asked()[0].text.find("\"B2\""), std::string::npos) << prompter->asked()[0].text;
    EXPECT_EQ(Stored(store, "B2", "Address"), "b2.example.com");
    EXPECT_EQ(Stored(store, "B2", "ServerName"), "B2");
    EXPECT_EQ(Stored(store, "A2", "Address"), "a.example.com");
    EXPECT_EQ(store.FindGroup("A"), nullptr);
    EXPECT_EQ(store.GroupCount(), 2u);
    // The task publishes to the other server, so a refused rename onto that name and the later one
    // to "A2" must leave it alone.
    EXPECT_EQ(tasks.FirstItem()->str, "B2");

    // A wizard cancelled after the refusal changes nothing.
    prompter->ExpectMessage(ui::IDOK);
    runs.push_back([&](CDlgWizard& w) {
      Type(nameField(w), "B2");
      w.OnNext();
      w.OnNext();
    });
    // The empty step is the wizard that opens again after the refusal; returning at once cancels
    // it.
    runs.push_back([](CDlgWizard&) {});
    // The rename put the server behind "B2", so it is now in row 1.
    Select(*page, 1);  // "A2"
    page->OnEdit();
    EXPECT_EQ(Stored(store, "A2", "Address"), "a.example.com");
    EXPECT_EQ(Stored(store, "B2", "Address"), "b2.example.com");

    // The server's own name in another case is no other server's.
    runs.push_back([&](CDlgWizard& w) {
      Type(nameField(w), "b2");
      w.OnNext();
      w.OnNext();
    });
    Select(*page, 0);  // "B2"
    page->OnEdit();
    // Still the two messages from before: none came for the change of case.
    EXPECT_EQ(prompter->asked().size(), 2u);
    ASSERT_NE(store.FindGroup("b2"), nullptr);
    // FindGroup ignores case and would find the old spelling too, so the stored name itself is
    // compared.
    EXPECT_EQ(store.FindGroup("b2")->name, "b2");
    EXPECT_EQ(Stored(store, "b2", "Address"), "b2.example.com");
    EXPECT_EQ(store.GroupCount(), 2u);
    FreePubInfo(task);
  }
}

// The lists change their store at once, which the settings dialog's Cancel puts back and
// its Apply keeps: every change enables Apply; a wizard cancelled or a removal declined
// does not.
TEST_F(ServerListTest, AddEditAndRemoveEnableApply) {
  CConfigFile ftp;
  ftp.SetGroupString("Home", "Address", "ftp.example.com");
  CDlgSettings dialog(nullptr);
  auto owned = std::make_unique<CDlgFtpList>(&ftp, program.path());
  // The raw pointer is taken before the page is moved into the dialog, which owns it from then on.
  CDlgFtpList* page = owned.get();
  dialog.AddPage(nullptr, 0, std::move(owned), 261, "FTP", nullptr);
  dialog.show();
  // Showing the dialog shows its first node, and that creates the window of the page.
  ASSERT_TRUE(page->HasWindow());
  QPushButton* apply = dialog.ApplyButton();
  ASSERT_FALSE(apply->isEnabled());
  auto button = [page](const char* text) {
    for (QPushButton* b : page->Window()->findChildren<QPushButton*>())
      if (b->text() == text) return b;
    // The cast gives both return statements the same type, which the lambda needs to have its
    // return type deduced.
    return static_cast<QPushButton*>(nullptr);
  };
  ScopedPrompter prompter;
  runs.push_back([](CDlgWizard&) {});  // cancelled
  QTest::mouseClick(button("Add"), Qt::LeftButton);
  EXPECT_FALSE(apply->isEnabled()) << "nothing changed";
  runs.push_back([](CDlgWizard& w) {
    Type(FtpServer(w)->m_editName, "Work");
    Type(FtpServer(w)->m_editAddress, "ftp.work.example.com");
    w.OnNext();
    w.OnNext();
  });
  QTest::mouseClick(button("Add"), Qt::LeftButton);
  EXPECT_EQ(ftp.GroupCount(), 2u);
  EXPECT_TRUE(apply->isEnabled()) << "Add";
  // Apply disables itself again, so the next check shows the effect of the edit alone.
  QTest::mouseClick(apply, Qt::LeftButton);
  EXPECT_FALSE(apply->isEnabled());

  runs.push_back([](CDlgWizard& w) {
    Type(FtpServer(w)->m_editAddress, "ftp.new.example.com");
    w.OnNext();
    w.OnNext();
  });
  Select(*page, 0);
  QTest::mouseClick(button("Edit"), Qt::LeftButton);
  EXPECT_EQ(Stored(ftp, "Home", "Address"), "ftp.new.example.com");
  EXPECT_TRUE(apply->isEnabled()) << "Edit";
  QTest::mouseClick(apply, Qt::LeftButton);

  // The first Remove is declined and must leave Apply disabled; the second is confirmed and must
  // enable it.
  prompter->ExpectMessage(ui::IDNO);
  prompter->ExpectMessage(ui::IDYES);
  Select(*page, 1);
  QTest::mouseClick(button("Remove"), Qt::LeftButton);
  EXPECT_FALSE(apply->isEnabled()) << "declined";
  QTest::mouseClick(button("Remove"), Qt::LeftButton);
  EXPECT_EQ(ftp.GroupCount(), 1u);
  EXPECT_TRUE(apply->isEnabled()) << "Remove";
  dialog.reject();
}

}  // namespace
