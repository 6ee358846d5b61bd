// The web server's settings pages on the running program: the setup page's defaults,
// passwords that reach the settings file only sealed, the port check, Apply restarting the
// real server on a new port (checked with curl), the mapping and CGI pages' stores, chat and
// the server log.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QSysInfo>
#include <QTreeWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "dialogs/page_fields.h"
#include "dialogs/settings_dialog.h"
#include "dialogs/webserver_pages.h"
#include "foundation/key_tree.h"
#include "foundation/protected_password.h"
#include "page_fixture.h"
#include "platform/files.h"
#include "support/peer_process.h"
#include "support_ui/layout_check.h"

namespace {

using WebServerPages = RunningApp;

// Shows the settings page of node `id` by a click on its row in the tree.
void ClickWebNode(CDlgSettings& dialog, int id) {
  // visualItemRect gives the row's place in viewport coordinates, so the click goes to the
  // viewport and not to the tree widget itself. FindNode's result is used unchecked: `id` must be
  // a node that BuildSettingsTree has made, and its row must be on view to have a rectangle to
  // click.
  const QRect r = dialog.Tree()->visualItemRect(dialog.FindNode(id)->item);
  QTest::mouseClick(dialog.Tree()->viewport(), Qt::LeftButton, {}, r.center());
}

// The dialog's button with the text `label` (the last of them), or none.
QPushButton* ButtonLabelled(CDlgSettings& dialog, const char* label) {
  QPushButton* found = nullptr;
  // The loop has no early exit, so a later button with the same text replaces an earlier one.
  // Callers assert the result before clicking, because it stays null when no text matches.
  for (QPushButton* b : dialog.findChildren<QPushButton*>())
    if (b->text() == label) found = b;
  return found;
}

std::string ReadFile(const std::string& path) {
  std::string text;
  platform::ReadWholeFile(path, text);
  return text;
}

// curl's status code for the page, run beside the interface thread that the server may need.
std::string Curl(int port) {
  std::string out;
  bool done = false;
  std::thread t([&] {
    // The page body is thrown away and -w prints just the status code, so the result is something
    // like "200". curl prints "000" when it got no HTTP answer, which is how the tests recognise a
    // closed port.
    RunCapture({"/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "5",
                "http://127.0.0.1:" + std::to_string(port) + "/"},
               &out, 10000);
    done = true;
  });
  // The three time limits are nested: curl gives up after 5 s, RunCapture after 10 s and this wait
  // after 12 s, so the inner one ends first and the thread has normally finished when the pumping
  // stops.
  PumpUi([&] { return done; }, 12000);
  // The thread writes to `out` and `done` on this stack frame, so it must have ended before the
  // function returns. Destroying a std::thread that was not joined would also end the whole test
  // program.
  t.join();
  return out;
}

// A port some other program listens on, on every address; free again once closed.
class TakenPort {
 public:
  // The address is zeroed, so the port asked for is 0 and the kernel picks a free one; getsockname
  // then reads back which. On a failure at any step port_ stays 0, and the destructor still closes
  // a socket that was opened.
  TakenPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t len = sizeof addr;
    // The order matters and the || chain keeps it: bind must come before listen, and getsockname
    // can tell the chosen port only after bind. The first failure skips the rest.
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 1) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    port_ = ntohs(addr.sin_port);
  }
  ~TakenPort() { Close(); }
  // A copy would own the same descriptor, and the second Close could then shut an unrelated file
  // that had been given the same number.
  TakenPort(const TakenPort&) = delete;
  TakenPort& operator=(const TakenPort&) = delete;
  // 0 when no port could be taken.
  int Port() const { return port_; }
  // May be called early and again by the destructor: fd_ becomes -1, so the second call does
  // nothing. port_ keeps its number, so a test can still name the port after giving it back.
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(WebServerPages, AFreshSetupShowsPort80And16UsersAndOkStoresThem) {
  CZrApp& a = Start();
  CDlgWebServer page(a);
  host.Show(page);
  EXPECT_EQ(page.m_comboPort->currentText(), "80");
  EXPECT_EQ(page.m_editUsers->text(), "16");
  EXPECT_EQ(page.m_editRemotePage->text(), "admin");
  EXPECT_TRUE(page.m_checkGuest->isChecked());
  EXPECT_FALSE(page.m_checkGuestPassword->isChecked());
  EXPECT_TRUE(page.m_editAddress->toPlainText().startsWith("http://"));
  // 80 is the default port of http, so the address leaves it out; with 8090 typed the number has
  // to appear.
  EXPECT_FALSE(page.m_editAddress->toPlainText().contains(":80"));
  page.m_comboPort->setEditText("8090");
  EXPECT_TRUE(page.m_editAddress->toPlainText().contains(":8090/"));
  // Put back before Apply, so that what is stored is the value a fresh setup shows and not the
  // 8090 tried above.
  page.m_comboPort->setEditText("80");
  page.SendMessage(WM_PAGE_APPLY);
  ASSERT_TRUE(a.SaveSettings());
  EXPECT_EQ(Stored("WebServerPort"), 80u);
  EXPECT_EQ(Stored("WebServerMaxUsers"), 16u);
  // The host name is looked up in the background, and its answer arrives only while the interface
  // thread handles events, hence the pumping before the check.
  PumpUi([&] { return !page.LookupPending(); });
  EXPECT_FALSE(page.LookupPending()) << "the host lookup answers on the interface thread";
}

TEST(ServerAddress, TheSecondLineAppearsOnlyWhenTheHostResolved) {
  EXPECT_EQ(ServerAddressText("cam", "", 80), "http://cam/");
  EXPECT_EQ(ServerAddressText("cam", "10.0.0.5", 8080), "http://cam:8080/\r\nhttp://10.0.0.5:8080/");
}

TEST_F(WebServerPages, PasswordsAreShownAsDotsAndReachTheFileOnlySealed) {
  // An older file with the guest password in the clear.
  CZrApp& a = Start("WebServerHttpPassword=oldguest\n1:WebServerHttp=#1:\n");
  {
    // This page lives in its own block and is gone before the save below, so the sealing seen
    // there cannot come from an Apply.
    CDlgWebServer page(a);
    host.Show(page);
    EXPECT_EQ(page.m_editRemotePassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(page.m_editGuestPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(page.m_editGuestPassword->text(), "oldguest");
  }
  // Saved without the page ever applying: the old plain value is sealed all the same.
  ASSERT_TRUE(a.SaveSettings());
  EXPECT_EQ(ReadFile(folder.File("Default.mfp")).find("oldguest"), std::string::npos);
  // Not finding the plain text is not enough, since a dropped password would pass that too; the
  // stored value must be there in its sealed form.
  EXPECT_TRUE(IsProtectedPassword(StoredText("WebServerHttpPassword")));

  CDlgWebServer page(a);
  host.Show(page);
  page.m_checkRemote->setChecked(true);
  page.m_editRemotePassword->setText("r3mote secret");
  page.m_editGuestPassword->setText("gue5t secret");
  page.SendMessage(WM_PAGE_APPLY);
  ASSERT_TRUE(a.SaveSettings());
  // The backup and the log are searched as well as the settings file. The search uses just the
  // first word of each password, so a part of it written out would be noticed too.
  for (const char* file : {"Default.mfp", "Default.bkp", "Log.txt"}) {
    const std::string text = ReadFile(folder.File(file));
    EXPECT_EQ(text.find("r3mote"), std::string::npos) << file;
    EXPECT_EQ(text.find("gue5t"), std::string::npos) << file;
  }
  std::string plain;
  // Opening the sealed value again proves that the password was kept whole, blank included, and
  // not merely hidden.
  ASSERT_TRUE(UnprotectPassword(StoredText("WebServerRemotePassword"), plain));
  EXPECT_EQ(plain, "r3mote secret");
  // With the window made anew, the field must show the opened password. Sealed text here would be
  // sealed a second time by the next Apply.
  page.DestroyWindow();
  host.Show(page);
  EXPECT_EQ(page.m_editGuestPassword->text(), "gue5t secret");
}

TEST_F(WebServerPages, PasswordFieldsFollowTheirSwitches) {
  CZrApp& a = Start();
  CDlgWebServer page(a);
  host.Show(page);
  // The first three values are the states of the switches, the last three what must be enabled. In
  // the second row "guest password" is ticked but guests are off, so its field stays disabled: it
  // needs both switches, as in the fourth row.
  struct Case {
    bool remote, guest, guestPassword;
    bool remoteFields, guestCheck, guestField;
  } cases[] = {
      {false, false, false, false, false, false}, {true, false, true, true, false, false},
      {false, true, false, false, true, false},   {false, true, true, false, true, true},
  };
  for (const Case& c : cases) {
    page.m_checkRemote->setChecked(c.remote);
    page.m_checkGuest->setChecked(c.guest);
    page.m_checkGuestPassword->setChecked(c.guestPassword);
    // setChecked does not send the clicked signal, so the state set above has not yet reached the
    // other fields. Two clicks run the handler and leave the box as the case wants it.
    QTest::mouseClick(page.m_checkRemote, Qt::LeftButton);  // a click runs the enabling
    QTest::mouseClick(page.m_checkRemote, Qt::LeftButton);
    EXPECT_EQ(page.m_editRemotePassword->isEnabled(), c.remoteFields);
    EXPECT_EQ(page.m_editRemotePage->isEnabled(), c.remoteFields);
    EXPECT_EQ(page.m_checkGuestPassword->isEnabled(), c.guestCheck);
    EXPECT_EQ(page.m_editGuestPassword->isEnabled(), c.guestField);
  }
  EXPECT_GT(host.modified, 0);
}

TEST_F(WebServerPages, APortThatCannotBeHadIsSaidAtOnceWithTheReason) {
  CZrApp& a = Start();
  CDlgWebServer page(a);
  host.Show(page);
  TakenPort busy;
  ASSERT_NE(busy.Port(), 0);
  // The number is read from the socket that holds it, so the check meets a port that is certainly
  // taken while `busy` is open.
  page.m_comboPort->setEditText(QString::number(busy.Port()));
  page.CheckPort();
  EXPECT_TRUE(page.m_labelPort->text().contains("cannot be used")) << page.m_labelPort->text().toStdString();
  EXPECT_TRUE(page.m_labelPort->text().contains("in use")) << page.m_labelPort->text().toStdString();
  // A listening socket that never took a connection frees its port as soon as it is closed. The
  // second CheckPort must therefore try the port anew and clear the earlier message.
  busy.Close();
  page.CheckPort();
  EXPECT_TRUE(page.m_labelPort->text().isEmpty()) << "free again";
  page.m_comboPort->setEditText("70000");
  page.CheckPort();
  EXPECT_TRUE(page.m_labelPort->text().contains("1 to 65535"));
}

TEST_F(WebServerPages, TheServerAddressFollowsTheTypedPortOnlyWhileItIsAPort) {
  CZrApp& a = Start();
  CDlgWebServer page(a);
  host.Show(page);
  // The lookup's answer may rewrite the address field. Waiting for it first keeps a late answer
  // from getting between a keystroke and its check.
  PumpUi([&] { return !page.LookupPending(); });
  const QString name = QSysInfo::machineHostName();
  // Just the first line is compared, because a second one with the numeric address is there only
  // if the host name resolved, and that depends on the machine.
  auto firstLine = [&] { return page.m_editAddress->toPlainText().section(QLatin1Char('\n'), 0, 0); };
  QLineEdit* field = page.m_comboPort->lineEdit();
  field->setFocus(Qt::MouseFocusReason);
  // Selects the whole text, so the Backspace of the first step empties the field in one stroke.
  QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
  // Each keystroke as the user types it, and the address it leaves ("" for none).
  const struct {
    // A \b stands for the Backspace key; the other characters are typed as they are.
    QString keys;
    QString address;
  } steps[] = {{"\b", ""},          {"0", ""},          {"\b8", "http://" + name + ":8/"},
               {"0", "http://" + name + "/"}, {"a", ""}, {"\b", "http://" + name + "/"},
               {"000", ""},          {"\b\b\b90", "http://" + name + ":8090/"}, {" ", "http://" + name + ":8090/"}};
  // The steps build on each other. The field goes from empty to "0", "8", "80", "80a", "80",
  // "80000", "8090" and "8090 ". There is no address for "0", "80a" and "80000", and the blank at
  // the end does not spoil 8090.
  for (const auto& step : steps) {
    for (QChar c : step.keys) {
      if (c == QLatin1Char('\b')) QTest::keyClick(field, Qt::Key_Backspace);
      else QTest::keyClicks(field, QString(c));
    }
    SCOPED_TRACE(field->text().toStdString());
    EXPECT_EQ(firstLine().toStdString(), step.address.toStdString());
    // firstLine() would also be empty if just the first line were missing, so the whole field is
    // checked: no second line may remain for a port that is none.
    if (step.address.isEmpty()) {
      EXPECT_TRUE(page.m_editAddress->toPlainText().isEmpty());
    }
  }
  QTest::keyClick(field, Qt::Key_Tab);
  EXPECT_EQ(firstLine().toStdString(), ("http://" + name + ":8090/").toStdString());
}

TEST_F(WebServerPages, TheSetupPageKeepsItsFieldsWholeAndInPlaceWhenThePortMessageAppears) {
  CZrApp& a = Start();
  ASSERT_TRUE(a.MainFrame());
  CDlgSettings dialog(a.MainFrame());
  BuildSettingsTree(dialog, *a.MainFrame());
  dialog.show();  // opens on General, at the dialog's own size
  // The condition is never true, so this simply handles events for 50 ms and lets the layout
  // settle before anything is clicked or measured.
  PumpUi([] { return false; }, 50);
  // The user picks Web Server / Setup in the tree.
  const QRect setup = dialog.Tree()->visualItemRect(dialog.FindNode(3)->item);
  QTest::mouseClick(dialog.Tree()->viewport(), Qt::LeftButton, {}, setup.center());
  PumpUi([] { return false; }, 50);
  auto* page = dynamic_cast<CDlgWebServer*>(dialog.CurrentNode()->page.get());
  ASSERT_TRUE(page);
  // Checked before the message appears too, so a failure further down can be put down to the
  // message alone.
  ExpectCleanLayout(&dialog, "the Setup page");
  // Both rectangles are relative to the parent widget. They are taken while the port label is
  // still empty and compared again once it has text.
  const QRect port = page->m_comboPort->geometry(), users = page->m_editUsers->geometry();
  // A port another program listens on, typed and left with Tab: the reason appears.
  TakenPort busy;
  ASSERT_NE(busy.Port(), 0);
  page->m_comboPort->setFocus();
  page->m_comboPort->lineEdit()->selectAll();
  QTest::keyClicks(page->m_comboPort->lineEdit(), QString::number(busy.Port()));
  // Leaving the field with Tab is what runs the port check here; CheckPort is not called directly
  // as in the test above, so the link from the field to the check is covered as well.
  QTest::keyClick(page->m_comboPort->lineEdit(), Qt::Key_Tab);
  PumpUi([] { return false; }, 50);
  // Closing the socket does not take the message away, since nothing checks the port again before
  // the lines below read it.
  busy.Close();
  EXPECT_FALSE(page->m_labelPort->text().isEmpty());
  EXPECT_EQ(page->m_comboPort->geometry(), port) << "the port field stays where the user aims";
  EXPECT_EQ(page->m_editUsers->geometry(), users) << "Maximum Users stays where it was";
  ExpectCleanLayout(&dialog, "the Setup page with its port message");
  dialog.reject();
}

TEST_F(WebServerPages, ApplyRestartsTheRunningServerOnTheNewPort) {
  const int first = FreeLoopbackPort();
  CZrApp& a = Start("1:WebServerPort=#" + std::to_string(first) + ":\n");
  CMainFrame& frame = *a.MainFrame();
  // Whether the start has already brought the server up depends on the settings, and this test
  // needs it running either way.
  if (!frame.WebServerRunning()) {
    ASSERT_TRUE(frame.StartWebServer());
  }
  ASSERT_EQ(frame.WebServerPort(), first);
  // An empty string means that curl printed nothing at all, and it would pass as "not 000" in the
  // next line. The two checks together say that curl ran and that the server answered.
  EXPECT_FALSE(Curl(first).empty());
  EXPECT_NE(Curl(first), "000");

  CDlgWebServer page(a);
  host.Show(page);
  const int second = FreeLoopbackPort();
  page.m_comboPort->setEditText(QString::number(second));
  page.SendMessage(WM_PAGE_APPLY);
  // Apply has stopped the server and started it again by the time SendMessage returns, so the new
  // port can be asked at once, without waiting.
  ASSERT_TRUE(frame.WebServerRunning());
  EXPECT_EQ(frame.WebServerPort(), second);
  EXPECT_NE(Curl(second), "000");
  EXPECT_EQ(Curl(first), "000") << "the old port is closed";
  ASSERT_TRUE(a.SaveSettings());
  EXPECT_EQ(Stored("WebServerPort"), static_cast<uint32_t>(second));

  // A port that is taken: said with the reason, and the server is left stopped.
  TakenPort busy;
  ASSERT_NE(busy.Port(), 0);
  page.m_comboPort->setEditText(QString::number(busy.Port()));
  ScopedPrompter prompter;
  // The expected answer is queued before Apply, because the message comes up inside SendMessage.
  prompter->ExpectMessage(ui::IDOK);
  page.SendMessage(WM_PAGE_APPLY);
  ASSERT_EQ(prompter->asked().size(), 1u);
  EXPECT_NE(prompter->asked()[0].text.find("in use"), std::string::npos) << prompter->asked()[0].text;
  // The old port is not taken up again after the failed start. This differs from a number outside
  // the range, which is refused before the running server is touched.
  EXPECT_FALSE(frame.WebServerRunning());
}

TEST_F(WebServerPages, APortOutside1To65535IsRefusedOnApplyAndTheRunningServerStaysWhereItIs) {
  const int first = FreeLoopbackPort();
  CZrApp& a = Start("1:WebServerPort=#" + std::to_string(first) + ":\n");
  CMainFrame& frame = *a.MainFrame();
  if (!frame.WebServerRunning()) {
    ASSERT_TRUE(frame.StartWebServer());
  }
  CDlgWebServer page(a);
  host.Show(page);
  // Filling in the fields while the page is shown must not count as an edit, or the settings would
  // seem changed by just looking at them.
  EXPECT_EQ(host.modified, 0) << "showing a stored port other than 80 is no change";
  const struct {
    const char* typed;
    const char* said;
  } cases[] = {{"abc", "not a port number"}, {"", "not a port number"},     {"80a", "not a port number"},
               {"-1", "not a port number"},  {"0", "1 to 65535"},           {"70000", "1 to 65535"},
               {"99999999999", "1 to 65535"}};
  // Text with a sign or a letter is "not a port number", while digits alone get the range message.
  // That holds even for 99999999999, which does not fit in 32 bits: it must not wrap round to a
  // number that would be accepted.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    TypeInto(page.m_comboPort, c.typed);
    // The label already tells the reason while the text is typed, before Apply repeats it in a
    // message.
    EXPECT_TRUE(page.m_labelPort->text().contains(c.said)) << page.m_labelPort->text().toStdString();
    // A new prompter for each case, so that the count of messages starts from zero.
    ScopedPrompter prompter;
    prompter->ExpectMessage(ui::IDOK);
    page.SendMessage(WM_PAGE_APPLY);
    ASSERT_EQ(prompter->asked().size(), 1u);
    EXPECT_NE(prompter->asked()[0].text.find(c.said), std::string::npos) << prompter->asked()[0].text;
    // The refused text is replaced by the stored port, so each round starts again from a good
    // value.
    EXPECT_EQ(page.m_comboPort->currentText(), QString::number(first)) << "the page shows what is stored";
    ASSERT_TRUE(a.SaveSettings());
    EXPECT_EQ(Stored("WebServerPort"), static_cast<uint32_t>(first));
    EXPECT_TRUE(frame.WebServerRunning());
    EXPECT_EQ(frame.WebServerPort(), first);
    EXPECT_NE(Curl(first), "000") << "the server still answers on its port";
  }
  // A stored port of 0 (an old file) does not start the server on a port the kernel picks.
  frame.StopWebServer();
  // Set directly, past the page and its checks, the way a settings file would bring it in. The
  // server was stopped first, so a success below could not be the old one still running.
  a.SetSetting("WebServerPort", 0);
  // Emptied so that the entry found below comes from this start and not from the refused ports
  // before it.
  GetMsgList().RemoveAll();
  EXPECT_FALSE(frame.StartWebServer());
  EXPECT_FALSE(frame.WebServerRunning());
  bool said = false;
  for (const auto& e : GetMsgList().Entries()) said = said || e.message.find("\"TCP Port\"") != std::string::npos;
  EXPECT_TRUE(said);
}

TEST_F(WebServerPages, APasswordWithALineBreakIsRefusedAndNothingIsStored) {
  CZrApp& a = Start("WebServerHttpPassword=oldguest\n1:WebServerHttp=#1:\n1:WebServerPort=#8091:\n");
  CDlgWebServer page(a);
  host.Show(page);
  for (QLineEdit* field : {page.m_editGuestPassword, page.m_editRemotePassword}) {
    // A click flips the box, and a round may begin with it on or off; the next line clicks once
    // more if this one turned it off. Real clicks also enable the administration password field,
    // which could not take the focus otherwise.
    QTest::mouseClick(page.m_checkRemote, Qt::LeftButton);
    if (!page.m_checkRemote->isChecked()) QTest::mouseClick(page.m_checkRemote, Qt::LeftButton);
    // A changed port and a ticked box go along with the bad password. If Apply stored field by
    // field, 8092 or the 1 of WebServerRemote would reach the file before the refusal.
    TypeInto(page.m_comboPort, "8092");
    // Pasted: the way a line break reaches a one-line field.
    field->setFocus();
    field->selectAll();
    QApplication::clipboard()->setText(QStringLiteral("new\npass"));
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    // A line edit may change a line break when text is pasted. The text is then set directly, so
    // that Apply meets the break in either case.
    if (!field->text().contains('\n')) field->setText(QStringLiteral("new\npass"));
    ScopedPrompter prompter;
    prompter->ExpectMessage(ui::IDOK);
    page.SendMessage(WM_PAGE_APPLY);
    ASSERT_EQ(prompter->asked().size(), 1u);
    EXPECT_NE(prompter->asked()[0].text.find("must not hold a line break"), std::string::npos);
    ASSERT_TRUE(a.SaveSettings());
    EXPECT_EQ(Stored("WebServerPort"), 8091u) << "nothing of the page is stored";
    EXPECT_EQ(Stored("WebServerRemote", 0), 0u);
    std::string plain;
    // The file began with this password in the clear and the save sealed it, so it has to be
    // opened before it can be compared.
    ASSERT_TRUE(UnprotectPassword(StoredText("WebServerHttpPassword"), plain));
    EXPECT_EQ(plain, "oldguest");
    // The bad text is taken out, so the next round is refused on account of the other field alone.
    field->clear();
  }
}

TEST_F(WebServerPages, APageNameNoBrowserCanReachIsRefusedAndTheStoredNameStays) {
  CZrApp& a = Start("WebServerRemotePage=manage\n1:WebServerRemote=#1:\n");
  CDlgWebServer page(a);
  host.Show(page);
  ASSERT_TRUE(page.m_checkRemote->isChecked());
  for (const char* typed : {"../x", "/admin", "\\admin", "cam/./admin", "admin?x", "50%", "admin "}) {
    SCOPED_TRACE(typed);
    TypeInto(page.m_editRemotePage, typed);
    // Makes sure that the field took the text unchanged, the blank at the end of "admin "
    // included; a field that trimmed it would leave nothing to refuse.
    ASSERT_EQ(page.m_editRemotePage->text(), typed);
    ScopedPrompter prompter;
    prompter->ExpectMessage(ui::IDOK);
    page.SendMessage(WM_PAGE_APPLY);
    ASSERT_EQ(prompter->asked().size(), 1u);
    EXPECT_NE(prompter->asked()[0].text.find("can never be reached"), std::string::npos) << prompter->asked()[0].text;
    ASSERT_TRUE(a.SaveSettings());
    EXPECT_EQ(StoredText("WebServerRemotePage"), "manage");
  }
  TypeInto(page.m_editRemotePage, "cam/admin");
  {
    // No message is queued here: the empty list afterwards shows that a name with a slash inside,
    // "cam/admin", is accepted without a question.
    ScopedPrompter prompter;
    page.SendMessage(WM_PAGE_APPLY);
    EXPECT_TRUE(prompter->asked().empty());
  }
  ASSERT_TRUE(a.SaveSettings());
  EXPECT_EQ(StoredText("WebServerRemotePage"), "cam/admin");
  // With remote administration off the name is not in use: it is not checked, and it
  // does not stand in the way of the page's other settings.
  TypeInto(page.m_editRemotePage, "../x");
  // On the box itself: the widget may be wider than its box and caption.
  QTest::mouseClick(page.m_checkRemote, Qt::LeftButton, {}, QPoint(6, page.m_checkRemote->height() / 2));
  // If the click missed the box, remote administration would still be on and the bad name would be
  // refused for the reason tested above, so this must hold before going on.
  ASSERT_FALSE(page.m_checkRemote->isChecked());
  TypeInto(page.m_editUsers, "12");
  {
    ScopedPrompter prompter;
    page.SendMessage(WM_PAGE_APPLY);
    EXPECT_TRUE(prompter->asked().empty());
  }
  ASSERT_TRUE(a.SaveSettings());
  EXPECT_EQ(Stored("WebServerMaxUsers"), 12u);
}

// Runs the page's small dialogs by filling them from a script.
class WebScriptedDialogs {
 public:
  // The runner is one setting for the whole program. While this object lives, a page that opens a
  // small dialog calls `fill` with it and takes the returned number as the dialog's result, so no
  // window waits for a user.
  explicit WebScriptedDialogs(std::function<int(QDialog&)> fill) { SetPageDialogRunner(std::move(fill)); }
  // Must be reset before the next script is set up, and before any page could call a function that
  // belongs to an earlier block.
  ~WebScriptedDialogs() { SetPageDialogRunner(nullptr); }
};

TEST_F(WebServerPages, ImageAndFolderMappingsAreStoredInWebserverCfgAsTheyAreEdited) {
  CZrApp& a = Start();
  // Added before the page opens its dialog, which offers the first image, "My Cam", as the choice.
  ASSERT_TRUE(a.MainFrame()->Images().AddImage("My Cam"));
  ASSERT_TRUE(a.MainFrame()->Images().AddImage("Door"));
  CDlgFileMap page(a);
  host.Show(page);
  {
    WebScriptedDialogs run([](QDialog& d) {
      // A cast to a reference throws if another kind of dialog was opened, so a wrong dialog fails
      // the test at once and is not filled in.
      auto& map = dynamic_cast<CDlgMapImage&>(d);
      EXPECT_EQ(map.Image(), "My Cam");
      EXPECT_EQ(map.MapTo(), "MyCam.jpg") << "the name without blanks";
      map.m_editMapTo->setText("/live/cam.jpg");
      return static_cast<int>(QDialog::Accepted);
    });
    page.OnAddImage();
  }
  {
    WebScriptedDialogs run([](QDialog& d) {
      auto& map = dynamic_cast<CDlgMapFolder&>(d);
      map.SetDiskFolder("/srv/pictures");
      EXPECT_EQ(map.m_editVirtual->text(), "pictures");
      map.m_editVirtual->setText("a/b");
      return static_cast<int>(QDialog::Accepted);
    });
    // The script runs inside this call. SetDiskFolder proposes "pictures", the last part of the
    // path, and the script then overwrites it with "a/b".
    page.OnAddFolder();
    page.OnAddFolder();  // the same again, then one for the root
  }
  {
    WebScriptedDialogs run([](QDialog& d) {
      auto& map = dynamic_cast<CDlgMapFolder&>(d);
      map.SetValues("/srv/www", "/");
      return static_cast<int>(QDialog::Accepted);
    });
    page.OnAddFolder();
  }
  ASSERT_EQ(page.m_listImages->topLevelItemCount(), 1);
  // The slash typed in front of "/live/cam.jpg" is dropped when the mapping is stored.
  EXPECT_EQ(page.m_listImages->topLevelItem(0)->text(0), "live/cam.jpg");
  // Three adds give two rows: the second "a/b" falls on the same name and replaces the first.
  ASSERT_EQ(page.m_listFolders->topLevelItemCount(), 2);
  EXPECT_EQ(page.m_listFolders->topLevelItem(0)->text(0), "a/b") << "added as typed";
  // The root mapping is stored under an empty name, and the list shows "<root>" for it. Code that
  // goes from a row back to its value must turn this text into the empty name again.
  EXPECT_EQ(page.m_listFolders->topLevelItem(1)->text(0), "<root>");

  // Editing makes the virtual folder a safe file name and replaces the old value.
  page.m_listFolders->setCurrentItem(page.m_listFolders->topLevelItem(0));
  {
    // The script changes nothing and just accepts: that alone turns "a/b" into "a-b". The old
    // value is removed and the new one added behind the root, which changes the order of the rows.
    WebScriptedDialogs run([](QDialog& d) {
      auto& map = dynamic_cast<CDlgMapFolder&>(d);
      EXPECT_EQ(map.m_editVirtual->text(), "a/b");
      return static_cast<int>(QDialog::Accepted);
    });
    page.OnEditFolder();
  }
  page.m_listFolders->setCurrentItem(page.m_listFolders->topLevelItem(0));  // "<root>" now first
  EXPECT_EQ(page.m_listFolders->currentItem()->text(0), "<root>");
  // Removes by the row's shown text, so this is where "<root>" must be led back to the empty name.
  page.OnRemoveFolder();
  ASSERT_TRUE(a.SaveSettings());
  // A new tree read from the file, so the checks see what was written and not what the program
  // still holds in memory.
  CKeyTree stored;
  ASSERT_TRUE(stored.LoadRegFile(folder.File("Webserver.cfg").c_str()));
  std::string text;
  ASSERT_TRUE(stored.GetKey("ImageMap") && stored.GetKey("ImageMap")->GetString("live/cam.jpg", text));
  EXPECT_EQ(text, "My Cam");
  CRegValueList* folders = stored.GetKey("FolderMap");
  ASSERT_TRUE(folders);
  EXPECT_TRUE(folders->GetString("a-b", text));
  EXPECT_EQ(text, "/srv/pictures");
  EXPECT_FALSE(folders->FindValue("a/b"));
  EXPECT_FALSE(folders->FindValue("")) << "the root row removed the root mapping";
}

TEST(MapFolder, TheVirtualFolderFollowsTheDiskFolderUntilTheUserTypesOne) {
  // One dialog goes through all the steps, as each result depends on the folder and the text left
  // by the step before.
  CDlgMapFolder d(nullptr);
  struct Step {
    const char* disk;
    const char* typed;  // null: leave the field
    const char* shown;
  } steps[] = {{"/srv/Cams", nullptr, "Cams"}, {"/srv/Door/", nullptr, "Door"}, {"/srv/x", "door", "x"},
               {"/srv/y", "mine", "mine"},    {"/srv/z", "", "z"}};
  for (const Step& s : steps) {
    // The typed text is set before the disk folder changes. "door" still counts as following,
    // since it equals the last part of /srv/Door/ but for the case, and becomes "x". "mine"
    // differs from "x" and is kept; an empty field follows again and becomes "z".
    if (s.typed) d.m_editVirtual->setText(s.typed);
    d.SetDiskFolder(s.disk);
    EXPECT_EQ(d.m_editVirtual->text().toStdString(), s.shown) << s.disk;
  }
}

TEST_F(WebServerPages, CgiHandlersAreKeysOfCgiCfgAndARenameMakesANewKey) {
  CZrApp& a = Start();
  CDlgCgiList page(a);
  host.Show(page);
  {
    WebScriptedDialogs run([](QDialog& d) {
      auto& cgi = dynamic_cast<CDlgCgi&>(d);
      cgi.m_editName->setText("Perl");
      cgi.m_editExt->setText("pl");
      cgi.m_editExe->setText("/usr/bin/perl");
      cgi.m_editParams->setText("-T");
      return static_cast<int>(QDialog::Accepted);
    });
    page.OnAdd();
  }
  ASSERT_EQ(page.m_list->topLevelItemCount(), 1);
  EXPECT_EQ(page.m_list->topLevelItem(0)->text(1), "/usr/bin/perl");
  page.m_list->setCurrentItem(page.m_list->topLevelItem(0));
  {
    WebScriptedDialogs run([](QDialog& d) {
      auto& cgi = dynamic_cast<CDlgCgi&>(d);
      EXPECT_EQ(cgi.m_editParams->text(), "-T");
      // The name is the key, so another name is stored as a further key and the handler "Perl"
      // stays beside it: two rows below, not one.
      cgi.m_editName->setText("Perl5");
      return static_cast<int>(QDialog::Accepted);
    });
    page.OnEdit();
  }
  EXPECT_EQ(page.m_list->topLevelItemCount(), 2);
  {
    WebScriptedDialogs run([](QDialog& d) {
      dynamic_cast<CDlgCgi&>(d).m_editName->clear();
      return static_cast<int>(QDialog::Accepted);
    });
    page.OnAdd();  // no name: nothing stored
  }
  EXPECT_EQ(page.m_list->topLevelItemCount(), 2);
  page.m_list->setCurrentItem(page.m_list->topLevelItem(0));
  // The first row is still the old "Perl", so the file must hold just the renamed handler
  // afterwards.
  page.OnRemove();
  ASSERT_TRUE(a.SaveSettings());
  CKeyTree stored;
  ASSERT_TRUE(stored.LoadRegFile(folder.File("CGI.cfg").c_str()));
  EXPECT_FALSE(stored.GetKey("Perl"));
  ASSERT_TRUE(stored.GetKey("Perl5"));
  std::string text;
  // Only the name was changed in the dialog, so finding the extension here shows that the edit
  // carried the other fields over to the new key.
  ASSERT_TRUE(stored.GetKey("Perl5")->GetString("Ext", text));
  EXPECT_EQ(text, "pl");
}

TEST_F(WebServerPages, ChatSettingsRoundTripAndFollowEnableChat) {
  CZrApp& a = Start();
  CDlgChat page(a);
  host.Show(page);
  EXPECT_TRUE(page.m_checkEnable->isChecked());
  EXPECT_EQ(page.m_editMaxLines->text(), "8");
  EXPECT_EQ(page.m_editMaxLength->text(), "80");
  QTest::mouseClick(page.m_checkEnable, Qt::LeftButton);
  EXPECT_FALSE(page.m_editMaxLines->isEnabled());
  EXPECT_FALSE(page.m_checkHtml->isEnabled());
  // The message length stays open to edits with chat off, unlike the number of lines and the HTML
  // switch.
  EXPECT_TRUE(page.m_editMaxLength->isEnabled());
  page.m_editMaxLines->setText("12");
  page.m_editMaxLength->setText("40");
  page.SendMessage(WM_PAGE_APPLY);
  ASSERT_TRUE(a.SaveSettings());
  EXPECT_EQ(Stored("EnableChat"), 0u);
  EXPECT_EQ(Stored("ChatMaxLines"), 12u);
  EXPECT_EQ(Stored("ChatMaxMsgLen"), 40u);
  EXPECT_EQ(Stored("ChatAllowHtml"), 0u);
  // The click on the box is the one change reported; the texts set by code and the Apply do not
  // add to it.
  EXPECT_EQ(host.modified, 1);
}

// What is typed into a number field is a number in its range or OK is refused with the
// field and what it takes; the page with the field is shown, nothing is stored, and chat
// is not switched off by a 0 nobody typed.
TEST_F(WebServerPages, ChatNumbersThatAreNoNumbersItTakesKeepTheSettingsOpen) {
  CZrApp& a = Start();
  ASSERT_TRUE(a.MainFrame());
  CDlgSettings dialog(a.MainFrame());
  BuildSettingsTree(dialog, *a.MainFrame());
  dialog.show();
  // The keyboard focus is checked further down, and that needs a window that is really active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  QPushButton* ok = ButtonLabelled(dialog, "OK");
  ASSERT_TRUE(ok);
  ClickWebNode(dialog, 6);
  auto* chat = dynamic_cast<CDlgChat*>(dialog.CurrentNode()->page.get());
  ASSERT_TRUE(chat);
  struct Case {
    bool lines;  // else the message length
    const char* typed;
    const char* named;
  };
  // Each row spoils one field. For the lines, 0 and 100001 are outside the range. For the message
  // length 2000 is too long and an empty field is no number, while 1000 is accepted at the end.
  const Case cases[] = {
      {true, "abc", "Maximum Lines"},  {true, "-5", "Maximum Lines"},
      {true, "12x", "Maximum Lines"},  {true, "0", "Maximum Lines"},
      {true, "100001", "Maximum Lines"}, {false, "2000", "Maximum message length"},
      {false, "", "Maximum message length"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    QLineEdit* field = c.lines ? chat->m_editMaxLines : chat->m_editMaxLength;
    TypeInto(field, c.typed);
    ClickWebNode(dialog, 0);  // another page first: OK brings the field's page back
    ScopedPrompter prompter;
    prompter->ExpectMessage(ui::IDOK);
    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_EQ(prompter->asked().size(), 1u);
    EXPECT_NE(prompter->asked()[0].text.find(c.named), std::string::npos) << prompter->asked()[0].text;
    EXPECT_NE(prompter->asked()[0].text.find("whole number"), std::string::npos) << prompter->asked()[0].text;
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.CurrentNode(), dialog.FindNode(6)) << "the page with the field is shown";
    // The refusal also puts the cursor into the field at fault, so the user can type the number at
    // once.
    EXPECT_EQ(dialog.focusWidget(), field);
    // The fallback given is the page's own default, 8, so a setting that was never written counts
    // as unchanged too.
    EXPECT_EQ(a.GetSetting("ChatMaxLines", 8), 8u) << "nothing stored";
    EXPECT_EQ(a.GetSetting("ChatMaxMsgLen", 80), 80u);
    EXPECT_EQ(a.GetSetting("EnableChat", 1), 1u);
    // Puts a good number back, so the next case has one bad field and the message can name no
    // other.
    TypeInto(field, c.lines ? "8" : "80");
  }
  // Blanks around the number are allowed: " 20 " is stored as 20.
  TypeInto(chat->m_editMaxLines, " 20 ");
  TypeInto(chat->m_editMaxLength, "1000");
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(a.GetSetting("ChatMaxLines", 8), 20u);
  EXPECT_EQ(a.GetSetting("ChatMaxMsgLen", 80), 1000u);
  EXPECT_EQ(a.GetSetting("EnableChat", 1), 1u);
}

// OK with a port that cannot be used: the dialog stays open on the Setup page with every
// field as typed (a new administration password too), and nothing is stored until the port
// is mended.
TEST_F(WebServerPages, ABadPortAtOkKeepsTheDialogOpenWithTheOtherFieldsAsTyped) {
  // Two ports, so that the stored one and the one typed later can be told apart when the settings
  // are read.
  const int stored = FreeLoopbackPort(), port = FreeLoopbackPort();
  CZrApp& a = Start("1:WebServerPort=#" + std::to_string(stored) + ":\n1:WebServerRemote=#1:\n");
  ASSERT_TRUE(a.MainFrame());
  CDlgSettings dialog(a.MainFrame());
  BuildSettingsTree(dialog, *a.MainFrame());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  QPushButton* ok = ButtonLabelled(dialog, "OK");
  QPushButton* apply = ButtonLabelled(dialog, "Apply");
  ASSERT_TRUE(ok && apply);
  ClickWebNode(dialog, 3);
  auto* setup = dynamic_cast<CDlgWebServer*>(dialog.CurrentNode()->page.get());
  ASSERT_TRUE(setup);
  const std::string typedPort = std::to_string(port) + "x";
  TypeInto(setup->m_comboPort, QString::fromStdString(typedPort));
  TypeInto(setup->m_editRemotePassword, "n3w admin");
  // Apply comes first, then OK. Both must refuse in the same way and leave the fields alone, so
  // the second round starts from exactly what was typed before the loop.
  for (QPushButton* button : {apply, ok}) {
    SCOPED_TRACE(button->text().toStdString());
    ClickWebNode(dialog, 0);  // another page first: the refusal brings the Setup page back
    ScopedPrompter prompter;
    prompter->ExpectMessage(ui::IDOK);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(prompter->asked().size(), 1u);
    EXPECT_NE(prompter->asked()[0].text.find("not a port number"), std::string::npos) << prompter->asked()[0].text;
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.CurrentNode(), dialog.FindNode(3));
    EXPECT_EQ(setup->m_comboPort->currentText().toStdString(), typedPort);
    EXPECT_EQ(setup->m_editRemotePassword->text(), QStringLiteral("n3w admin"));
    EXPECT_EQ(a.GetSetting("WebServerPort", 80), static_cast<uint32_t>(stored)) << "nothing stored";
    // The password itself is good, but it must not be stored ahead of the refused port.
    EXPECT_TRUE(a.GetSettingText("WebServerRemotePassword", "").empty());
  }
  // The port alone is typed again. The password opened below is therefore the one that stayed in
  // its field through both refusals.
  TypeInto(setup->m_comboPort, QString::number(port));
  ScopedPrompter prompter;
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_TRUE(prompter->asked().empty());
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(a.GetSetting("WebServerPort", 80), static_cast<uint32_t>(port));
  std::string plain;
  ASSERT_TRUE(UnprotectPassword(a.GetSettingText("WebServerRemotePassword", ""), plain));
  EXPECT_EQ(plain, "n3w admin");
  // OK may have left the server running on the new port; it is stopped here so that the port is
  // given back with the test.
  if (a.MainFrame()->WebServerRunning()) a.MainFrame()->StopWebServer();
}

TEST_F(WebServerPages, TheServerLogShowsEveryEntryWithItsKindOrOneEmptyLine) {
  CZrApp& a = Start();
  // The start may have written entries of its own, and the first page needs a log without any.
  a.m_logWeb.Clear();
  {
    CDlgServerLog page(a);
    host.Show(page);
    // An empty log still gives one row, a placeholder, so the number of rows is not the number of
    // entries.
    ASSERT_EQ(page.m_list->topLevelItemCount(), 1);
    EXPECT_EQ(page.m_list->topLevelItem(0)->text(0), "<emtpy>");
    EXPECT_EQ(page.m_editFile->text().toStdString(), a.ProgramFile("Weblog.txt"));
  }
  struct Case {
    uint32_t type;
    int kind;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {0x10000, 0}, {0x10002, 2}};
  // The last two types carry the bit 0x10000 on top of 0 and 2 and must be shown as the same kinds
  // as those: 0x10002 gives 2.
  for (const Case& c : cases) a.m_logWeb.AddEntry(c.type, ("entry " + std::to_string(c.type)).c_str());
  CDlgServerLog page(a);
  host.Show(page);
  ASSERT_EQ(page.m_list->topLevelItemCount(), 5);
  // Row i is compared with case i, so this also checks that the entries stay in the order they
  // were added. The kind is read from the data of the first column, not from a text the user sees.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(page.m_list->topLevelItem(i)->data(0, Qt::UserRole).toInt(), cases[i].kind);
}

}  // namespace
