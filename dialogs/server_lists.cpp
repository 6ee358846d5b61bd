/*
 * Keeps the lists of FTP and e-mail servers, one configuration group per server, and edits an
 * entry through a two-page wizard. CDlgServerList turns a group into a CRegValueList with
 * GroupToValueList, the wizard pages fill their fields from that list and write them back when
 * left, and ValueListToGroup stores the result once the wizard ends with OK. The password is plain
 * text in the list and sealed in the store; a sealed one that cannot be opened travels beside it
 * under a marker name. A rename is carried into the publishing tasks that name the server.
 */
#include "dialogs/server_lists.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>

#include "controls/prompter.h"
#include "app/res_icons.h"
#include "controls/static_controls.h"
#include "dialogs/field_checks.h"
#include "dialogs/wizard.h"
#include "foundation/config_file.h"
#include "foundation/key_tree.h"
#include "foundation/path_utils.h"
#include "foundation/protected_password.h"
#include "foundation/reg_value_list.h"
#include "net/event_socket.h"
#include "net/host_port.h"
#include "publish/pub_info.h"

namespace {

constexpr char kPassword[] = "Password";
// A stored password that cannot be read (the key file lost or replaced), carried through
// the wizard sealed as it is: written back unless a new one is typed, so an untouched
// empty field never becomes the server's password.
constexpr char kUnreadablePassword[] = "UnreadablePassword";


// Folds the letters A to Z only, whatever the locale. Bytes of other UTF-8 characters stay as they
// are, so names with accented letters match only when those letters are written alike.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

QString QListText(const std::string& s) { return QString::fromUtf8(s.c_str()); }
std::string SListText(const QString& s) { return s.toUtf8().toStdString(); }

// The wizard carries its data as an untyped pointer. The cast holds because SetUpWizard stores the
// address of a CRegValueList there; a wizard that runs these pages with other data would break it.
// The callers also handle null.
CRegValueList* Values(const QWidget* page) { return static_cast<CRegValueList*>(GetWizardData(page)); }

std::string Text(CRegValueList* values, const char* name) {
  std::string out;
  // A failed read may have left something in the text, so it is cleared: a missing value and a
  // missing list both read as empty.
  if (values && !values->GetString(name, out)) out.clear();
  return out;
}

uint32_t Number(CRegValueList* values, const char* name, uint32_t def) {
  return values ? values->GetDword(name, def) : def;
}

QLineEdit* AddField(QGridLayout* grid, QWidget* parent, int row, const char* label, int id) {
  grid->addWidget(new QLabel(QString::fromUtf8(label), parent), row, 0);
  auto* edit = new QLineEdit(parent);
  // The control's number becomes its object name, so the field can be found by that number through
  // Qt's lookup by name.
  edit->setObjectName(QString::number(id));
  grid->addWidget(edit, row, 1);
  return edit;
}

QCheckBox* AddCheck(QGridLayout* grid, QWidget* parent, int row, const char* text, int id) {
  auto* check = new QCheckBox(QString::fromUtf8(text), parent);
  check->setObjectName(QString::number(id));
  grid->addWidget(check, row, 0, 1, 2);
  return check;
}

// Returns the page and hands out its layout through grid. The widget owns the layout, and the
// parent owns the widget.
QWidget* NewPage(QWidget* parent, QGridLayout** grid) {
  auto* w = new QWidget(parent);
  *grid = new QGridLayout(w);
  return w;
}

// Shows a blank field's message and answers whether the page must stay.
bool Blank(QWidget* page, const std::string& value, const char* message) {
  // False lets the page go on. The checks are chained with ||, so the user sees one box at a time,
  // for the first blank field.
  if (!value.empty()) return false;
  ui::Prompter().MessageBox(page, message, "Blank Field", ui::MB_OK | ui::MB_ICONERROR);
  return true;
}

// Shows why a user name or password cannot be used and answers whether the page must stay.
bool BadCredentials(QWidget* page, const QLineEdit* user, const QLineEdit* password) {
  std::string problem = CredentialProblem(SListText(user->text()), "Username");
  // The password is looked at only if the user name passed, so one problem is shown at a time.
  if (problem.empty()) problem = CredentialProblem(SListText(password->text()), "Password");
  if (problem.empty()) return false;
  ui::Prompter().MessageBox(page, problem, "Login", ui::MB_OK | ui::MB_ICONERROR);
  return true;
}

// The password field's text into the wizard's values, unless it stands for a stored
// password that cannot be read and nothing was typed into it.
void LeavePassword(CRegValueList& values, const QLineEdit* field) {
  // setText clears the modified flag and typing sets it. An untouched field therefore keeps the
  // marker and the sealed password; typing something and deleting it again counts as a change and
  // stores an empty password.
  if (values.FindValue(kUnreadablePassword) && !field->isModified()) return;
  // The marker has to go once a new password is typed, because ValueListToGroup prefers it to the
  // plain password.
  values.RemoveValue(kUnreadablePassword);
  values.SetString(kPassword, SListText(field->text()));
}

}  // namespace

// Guesses the web address of an upload folder. A first folder whose name contains "html" or "doc"
// is taken for the web server's root and dropped: "/public_html/cams" adds "/cams", "htdocs" adds
// nothing, and "pics/cams" adds "/pics/cams".
std::string WorkOutHttpPath(const std::string& address, const std::string& folder) {
  std::string host;
  GetUrlHost(address, &host);
  std::string path = "http://www." + host;
  // A leading separator is the server's root, not an empty first component.
  std::string rest = folder.substr(std::min(folder.find_first_not_of("/\\"), folder.size()));
  const size_t cut = rest.find_first_of("/\\");
  const std::string first = Lower(rest.substr(0, cut));
  if (first.find("html") != std::string::npos || first.find("doc") != std::string::npos) {
    // Without a separator the first component was the whole folder and nothing remains. Otherwise
    // the rest still begins with its separators, which the next line strips so that the path gets
    // a single slash.
    rest = cut == std::string::npos ? std::string() : rest.substr(cut);
    rest.erase(0, std::min(rest.find_first_not_of("/\\"), rest.size()));
  }
  if (!rest.empty()) path += "/" + rest;
  return path;
}

// Counts up from 1 until the store has no such group: with "FTP Server 1" present the answer is
// "FTP Server 2". The pattern must hold one %lu, to match the unsigned long passed to snprintf,
// and a name longer than 63 bytes is cut.
std::string FirstFreeServerName(const CConfigFile& store, const char* pattern) {
  for (unsigned long n = 1;; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, pattern, n);
    if (!store.FindGroup(name)) return name;
  }
}

// Copies a stored server into the wizard's values, opening the password on the way. A null group
// leaves the list as it was.
void GroupToValueList(const CConfigFile& store, const CFGGROUP* group, CRegValueList& values) {
  if (!group) return;
  for (const CFGVALUE* v = group->firstValue; v; v = v->next) {
    const char* name = v->name.c_str();
    if (EqualsIgnoringCase(v->name, kPassword) && v->type == kCfgString) {
      std::string plain;
      // When the password cannot be opened, the sealed text is kept under the marker name, so that
      // ValueListToGroup can write the same bytes back.
      if (!UnprotectPassword(v->data, plain)) values.SetString(kUnreadablePassword, std::string_view(v->data));
      values.SetString(kPassword, plain);
      continue;
    }
    // A value without data is passed on as a number too, 0 unless GetDword supplies another.
    if (v->type == kCfgNumber || !v->HasData()) {
      uint32_t number = 0;
      store.GetDword(group, name, &number);
      values.SetDword(name, number);
    } else if (v->type == kCfgString) {
      values.SetString(name, std::string_view(v->data));
    } else {
      values.SetValue(kRegBinary, name, v->data.data(), v->Length());
    }
  }
}

// The reverse of GroupToValueList. It works on a copy, so the password can be taken out while the
// caller's list stays complete.
void ValueListToGroup(CConfigFile& store, CFGGROUP* group, const CRegValueList& values) {
  if (!group) return;
  CRegValueList copy;
  copy.CopyFrom(&values, false);
  std::string plain, unreadable;
  const bool hasPassword = copy.GetString(kPassword, plain);
  const bool keepUnreadable = copy.GetString(kUnreadablePassword, unreadable);
  // Both entries must be gone before the import, which would otherwise write the plain password
  // and the marker into the store.
  copy.RemoveValue(kPassword);
  copy.RemoveValue(kUnreadablePassword);
  store.ImportValueList(group, &copy);
  // Both can be present, as GroupToValueList sets the two together for a password it cannot open.
  // The sealed one then wins, since the plain one merely stands for an untouched field.
  if (keepUnreadable) {
    store.SetString(group, kPassword, std::string_view(unreadable));
  } else if (hasPassword) {
    std::string stored;
    // If sealing fails, no password is written here; the plain text is not stored in its place.
    if (ProtectPassword(plain, stored)) store.SetString(group, kPassword, std::string_view(stored));
  }
  std::fill(plain.begin(), plain.end(), '\0');
}

// --- FTP server page -------------------------------------------------------------------

QWidget* CWzFtpServer::CreatePageWindow(QWidget* parent) {
  QGridLayout* grid;
  QWidget* w = NewPage(parent, &grid);
  m_editName = AddField(grid, w, 0, "Unique name to identify this server", 1000);
  m_editAddress = AddField(grid, w, 1, "Server Address (ftp.example.com)", 1001);
  m_editFolder = AddField(grid, w, 2, "FTP Upload Folder", 1122);
  m_editHttpPath = AddField(grid, w, 3, "HTTP Path", 1129);
  grid->setRowStretch(4, 1);
  // textEdited reports typing only. The setText calls in OnInitDialog and Follow do not come back
  // through these handlers, so Follow cannot call itself.
  QObject::connect(m_editAddress, &QLineEdit::textEdited, w, [this] { Follow(); });
  QObject::connect(m_editFolder, &QLineEdit::textEdited, w, [this] { Follow(); });
  QObject::connect(m_editHttpPath, &QLineEdit::textEdited, w, [this] {
    // Typing a path of one's own ends the following. Follow then switches it on again if the field
    // is now empty or equals the proposal.
    follows_ = false;
    Follow();
  });
  return w;
}

void CWzFtpServer::OnInitDialog() {
  CRegValueList* values = Values(Window());
  std::string name = Text(values, "ServerName");
  // A name is proposed for a new server only; an edited one arrives with its name already in the
  // values.
  if (name.empty() && store_) name = FirstFreeServerName(*store_, "FTP Server %lu");
  m_editName->setText(QListText(name));
  m_editAddress->setText(QListText(Text(values, "Address")));
  m_editFolder->setText(QListText(Text(values, "Folder")));
  const std::string path = Text(values, "HttpPath");
  const std::string worked = WorkOutHttpPath(Text(values, "Address"), Text(values, "Folder"));
  if (path.empty()) {
    m_editHttpPath->setText(QListText(worked));
    follows_ = true;
  } else {
    m_editHttpPath->setText(QListText(path));
    // A stored path equal to the proposal goes on following the address and folder, while a
    // different one was chosen by hand and stays.
    follows_ = EqualsIgnoringCase(path, worked);
  }
}

// Keeps the HTTP path in step with the address and folder until the user types another one.
// Emptying the field brings the proposal back, and a path that differs from it in case alone is
// rewritten to its spelling.
void CWzFtpServer::Follow() {
  const std::string worked = WorkOutHttpPath(SListText(m_editAddress->text()), SListText(m_editFolder->text()));
  const std::string path = SListText(m_editHttpPath->text());
  if (follows_ || path.empty() || EqualsIgnoringCase(path, worked)) {
    follows_ = true;
    if (path != worked) m_editHttpPath->setText(QListText(worked));
  }
}

intptr_t CWzFtpServer::OnQueryLeave(uintptr_t direction, intptr_t) {
  // Direction 1 is the one that stores and checks the fields. Leaving in another direction is let
  // through at once, so a half-filled page does not hold the user.
  if (direction != 1) return 0;
  CRegValueList* values = Values(Window());
  const std::string name = SListText(m_editName->text()), address = SListText(m_editAddress->text());
  const std::string path = SListText(m_editHttpPath->text()), folder = SListText(m_editFolder->text());
  // The values are stored before the checks, so the list can hold refused entries for a while.
  // They do not reach the store from here, because the callers write to it only after the wizard
  // ends with OK.
  if (values) {
    values->SetString("Address", address);
    values->SetString("HttpPath", path);
    values->SetString("ServerName", name);
    values->SetString("Folder", folder);
  }
  if (Blank(Window(), name, "Server Name cannot be blank") || Blank(Window(), address, "Server Address cannot be blank") ||
      Blank(Window(), path, "HTTP Path cannot be blank"))
    return 1;
  // The null arguments ask for the check alone; neither the host nor the port is needed here.
  if (!SplitHostPort(address, nullptr, nullptr)) {
    ui::Prompter().MessageBox(Window(), "The port after ':' in the Server Address must be a number from 1 to 65535",
                              "Server Address", ui::MB_OK | ui::MB_ICONERROR);
    return 1;
  }
  return 0;
}

// --- FTP login page --------------------------------------------------------------------

QWidget* CWzFtpLogin::CreatePageWindow(QWidget* parent) {
  QGridLayout* grid;
  QWidget* w = NewPage(parent, &grid);
  grid->addWidget(new QLabel(QStringLiteral("FTP Login Information"), w), 0, 0, 1, 2);
  m_editUser = AddField(grid, w, 1, "Username", 1135);
  m_editPassword = AddField(grid, w, 2, "Password", 1125);
  m_editPassword->setEchoMode(QLineEdit::Password);
  m_checkPassive = AddCheck(grid, w, 3, "Passive FTP Mode", 1078);
  m_checkRename = AddCheck(grid, w, 4, "Upload as temporary file, then rename.", 1079);
  grid->setRowStretch(5, 1);
  return w;
}

void CWzFtpLogin::OnInitDialog() {
  CRegValueList* values = Values(Window());
  m_editUser->setText(QListText(Text(values, "Username")));
  m_editPassword->setText(QListText(Text(values, kPassword)));
  // The defaults for a server without these values: passive mode on, renaming after the upload
  // off.
  m_checkPassive->setChecked(Number(values, "Passive", 1) != 0);
  m_checkRename->setChecked(Number(values, "Rename", 0) != 0);
}

intptr_t CWzFtpLogin::OnQueryLeave(uintptr_t direction, intptr_t) {
  // Checks only; the values are written in OnLeave. A result of 1 keeps the page open.
  return direction == 1 && BadCredentials(Window(), m_editUser, m_editPassword) ? 1 : 0;
}

// Pays no attention to the direction, so the entries are written whichever way the page is left.
// The server page differs: it stores its fields for direction 1 only.
void CWzFtpLogin::OnLeave(uintptr_t, intptr_t) {
  CRegValueList* values = Values(Window());
  if (!values) return;
  values->SetString("Username", SListText(m_editUser->text()));
  LeavePassword(*values, m_editPassword);
  values->SetDword("Passive", m_checkPassive->isChecked() ? 1 : 0);
  values->SetDword("Rename", m_checkRename->isChecked() ? 1 : 0);
}

// --- E-mail server page ----------------------------------------------------------------

QWidget* CWzSmtpServer::CreatePageWindow(QWidget* parent) {
  QGridLayout* grid;
  QWidget* w = NewPage(parent, &grid);
  m_editName = AddField(grid, w, 0, "Unique name to identify this server", 1000);
  m_editAddress = AddField(grid, w, 1, "Server Address (smtp.example.com)", 1130);
  grid->setRowStretch(2, 1);
  return w;
}

void CWzSmtpServer::OnInitDialog() {
  CRegValueList* values = Values(Window());
  std::string name = Text(values, "ServerName");
  // An empty name means a new server, which gets the first free number as a proposal the user may
  // change.
  if (name.empty() && store_) name = FirstFreeServerName(*store_, "Email Server %lu");
  m_editName->setText(QListText(name));
  m_editAddress->setText(QListText(Text(values, "Address")));
}

intptr_t CWzSmtpServer::OnQueryLeave(uintptr_t direction, intptr_t) {
  if (direction != 1) return 0;
  const std::string name = SListText(m_editName->text()), address = SListText(m_editAddress->text());
  // Stored ahead of the blank checks, as on the FTP page, and skipped when the wizard carries no
  // values; the checks run either way.
  if (CRegValueList* values = Values(Window())) {
    values->SetString("ServerName", name);
    values->SetString("Address", address);
  }
  return Blank(Window(), name, "Server Name cannot be blank") || Blank(Window(), address, "Server Address cannot be blank")
             ? 1
             : 0;
}

// --- E-mail login page -----------------------------------------------------------------

QWidget* CWzSmtpLogin::CreatePageWindow(QWidget* parent) {
  QGridLayout* grid;
  QWidget* w = NewPage(parent, &grid);
  m_checkLogin = AddCheck(grid, w, 0, "Server Requires Login", 1028);
  m_editUser = AddField(grid, w, 1, "Username", 1135);
  m_editPassword = AddField(grid, w, 2, "Password", 1125);
  m_editPassword->setEchoMode(QLineEdit::Password);
  m_checkAutoDetect = AddCheck(grid, w, 3, "Auto detect authentication type", 1133);
  m_comboAuth = new QComboBox(w);
  m_comboAuth->setObjectName(QStringLiteral("1136"));
  grid->addWidget(m_comboAuth, 4, 0, 1, 2);
  grid->setRowStretch(5, 1);
  // clicked is emitted for user actions and not for setChecked, so OnInitDialog calls
  // UpdateEnabling itself after it has set the boxes.
  QObject::connect(m_checkLogin, &QCheckBox::clicked, w, [this] { UpdateEnabling(); });
  QObject::connect(m_checkAutoDetect, &QCheckBox::clicked, w, [this] { UpdateEnabling(); });
  return w;
}

void CWzSmtpLogin::OnInitDialog() {
  CRegValueList* values = Values(Window());
  m_checkAutoDetect->setChecked(Number(values, "AuthDetect", 1) != 0);
  m_checkLogin->setChecked(Number(values, "Login", 1) != 0);
  // Kept in a member because the combo box can show only three values. The default 0 matches none
  // of them.
  authType_ = Number(values, "AuthType", 0);
  m_editUser->setText(QListText(Text(values, "Username")));
  m_editPassword->setText(QListText(Text(values, kPassword)));
  // The number given with each entry is what is stored as AuthType. Entries are found by it and
  // not by their position, so they may be reordered but not renumbered.
  m_comboAuth->addItem(QStringLiteral("Plain Text (PLAIN)"), 1);
  m_comboAuth->addItem(QStringLiteral("Base64 (LOGIN)"), 2);
  m_comboAuth->addItem(QStringLiteral("Cram-MD5 (CRAM-MD5)"), 4);
  // A type that is not in the list gives -1 and leaves the box without a selection, undoing the
  // automatic choice of the first entry.
  m_comboAuth->setCurrentIndex(m_comboAuth->findData(authType_));
  UpdateEnabling();
}

void CWzSmtpLogin::UpdateEnabling() {
  const bool login = m_checkLogin->isChecked();
  m_editUser->setEnabled(login);
  m_editPassword->setEnabled(login);
  m_checkAutoDetect->setEnabled(login);
  // Choosing a type by hand makes sense only with a login and without automatic detection, so both
  // boxes decide.
  m_comboAuth->setEnabled(login && !m_checkAutoDetect->isChecked());
}

intptr_t CWzSmtpLogin::OnQueryLeave(uintptr_t direction, intptr_t) {
  return direction == 1 && BadCredentials(Window(), m_editUser, m_editPassword) ? 1 : 0;
}

void CWzSmtpLogin::OnLeave(uintptr_t, intptr_t) {
  CRegValueList* values = Values(Window());
  if (!values) return;
  // Without a selection the loaded type is written back unchanged: a stored 0 stays 0 unless the
  // user picks an entry.
  if (m_comboAuth->currentIndex() >= 0) authType_ = m_comboAuth->currentData().toUInt();
  values->SetDword("AuthDetect", m_checkAutoDetect->isChecked() ? 1 : 0);
  values->SetDword("Login", m_checkLogin->isChecked() ? 1 : 0);
  values->SetDword("AuthType", authType_);
  values->SetString("Username", SListText(m_editUser->text()));
  LeavePassword(*values, m_editPassword);
}

// --- List pages ------------------------------------------------------------------------

namespace {
CDlgServerList::WizardRunner& WizardListRunner() {
  // One runner shared by the FTP and e-mail lists. It is empty until SetWizardRunner fills it, and
  // RunWizard then opens the real modal wizard.
  static CDlgServerList::WizardRunner runner;
  return runner;
}
}  // namespace

void CDlgServerList::SetWizardRunner(WizardRunner runner) { WizardListRunner() = std::move(runner); }

CDlgServerList::CDlgServerList(Kind kind, CConfigFile* store, std::string programFolder)
    : CDlgPage(kind == kFtp ? 261 : 265), kind_(kind), store_(store), programFolder_(std::move(programFolder)) {}

QWidget* CDlgServerList::CreatePageWindow(QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* layout = new QVBoxLayout(w);
  auto* title = new CTitleStatic(w);
  title->SetTitle(kind_ == kFtp ? "FTP Servers" : "E-Mail Servers");
  title->setMinimumHeight(32);
  auto* titleRow = new QHBoxLayout;
  auto* titleIcon = new QLabel(w);
  titleIcon->setPixmap(ResQIcon(kind_ == kFtp ? 192 : 363).pixmap(16, 16));
  titleRow->addWidget(titleIcon);
  titleRow->addWidget(title, 1);
  layout->addLayout(titleRow);
  m_list = new QTreeWidget(w);
  m_list->setObjectName(QStringLiteral("1021"));
  m_list->setRootIsDecorated(false);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Address")});
  layout->addWidget(m_list);
  auto* buttons = new QHBoxLayout;
  auto addButton = [&](const char* text, int id, void (CDlgServerList::*handler)()) {
    auto* b = new QPushButton(QString::fromUtf8(text), w);
    b->setObjectName(QString::number(id));
    // Without this a QPushButton in a dialog can become the default button, and Enter would press
    // it.
    b->setAutoDefault(false);
    // The page window is the context object, so the connection ends with it and no click reaches
    // the handler afterwards.
    QObject::connect(b, &QPushButton::clicked, w, [this, handler] { (this->*handler)(); });
    buttons->addWidget(b);
  };
  addButton("Add", 1205, &CDlgServerList::OnAdd);
  addButton("Remove", 1206, &CDlgServerList::OnRemove);
  addButton("Edit", 1207, &CDlgServerList::OnEdit);
  layout->addLayout(buttons);
  QObject::connect(m_list, &QTreeWidget::itemDoubleClicked, w, [this] { OnEdit(); });
  return w;
}

void CDlgServerList::Fill() {
  if (!m_list || !store_) return;
  // The whole list is built anew after every change, which also drops the selection; code that
  // needs the selected name must read it before calling this.
  m_list->clear();
  for (CFGGROUP* group = store_->FirstGroup(); group; group = group->next) {
    std::string address;
    if (!store_->GetString(group, "Address", address)) address.clear();
    // The column shows at most the first 255 bytes of the address; the stored value is untouched.
    if (address.size() > 255) address.resize(255);
    auto* item = new QTreeWidgetItem({QListText(group->name), QListText(address)});
    item->setIcon(0, ResQIcon(306));
    m_list->addTopLevelItem(item);
  }
}

std::string CDlgServerList::SelectedName() const {
  if (!m_list) return {};
  QTreeWidgetItem* item = m_list->currentItem();
  // Qt can have a current item that is not selected, so both are tested. The first column holds
  // the group's name, which is the key for finding the server in the store.
  return item && item->isSelected() ? SListText(item->text(0)) : std::string();
}

void CDlgServerList::SetUpWizard(CDlgWizard& wizard, CRegValueList& values) {
  const char* help = kind_ == kFtp ? "wizard_ftp.htm" : "wizard_email.htm";
  if (kind_ == kFtp) {
    // The first page gets the store so it can propose a name not yet taken; the login page works
    // from the values alone.
    wizard.SetPage(0, std::make_unique<CWzFtpServer>(store_), 263, "FTP Server Information", help);
    wizard.SetPage(1, std::make_unique<CWzFtpLogin>(), 262, "FTP Server Settings", help);
  } else {
    wizard.SetPage(0, std::make_unique<CWzSmtpServer>(store_), 266, "E-Mail Server Information", help);
    wizard.SetPage(1, std::make_unique<CWzSmtpLogin>(), 267, "E-Mail Server Settings", help);
  }
  wizard.SetHelpFolder(BuildPath(programFolder_, "Help").c_str());
  // The wizard keeps just the address, so the list must outlive it. OnAdd and OnEdit declare the
  // values before the wizard for that reason.
  wizard.m_pData = &values;
}

// A runner that has been set takes the place of the modal call and must answer like DoModal:
// anything but IDOK is treated as a cancel.
int CDlgServerList::RunWizard(CDlgWizard& wizard) { return WizardListRunner() ? WizardListRunner()(wizard) : wizard.DoModal(); }

void CDlgServerList::OnAdd() {
  if (!store_) return;
  CRegValueList values;
  CDlgWizard wizard(CDlgWizard::IDD_SERVER_WIZARD, Window());
  SetUpWizard(wizard, values);
  std::string name;
  // Answering No to the overwrite question runs the wizard again on the same values, so the user
  // can change the name without typing the rest anew. A cancel at any round leaves the store as it
  // was.
  for (;;) {
    if (RunWizard(wizard) != ui::IDOK) return;
    if (!values.GetString("ServerName", name) || name.empty()) return;
    if (!store_->FindGroup(name.c_str())) break;
    if (ui::Prompter().MessageBox(Window(), "Server Name exists!\r\n\r\nOverwrite?", "Overwrite Settings?",
                                  ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDYES)
      break;
  }
  ValueListToGroup(*store_, store_->FindOrAddGroup(name.c_str()), values);
  Fill();
  // The store changed at once: Apply keeps it against a later Cancel.
  NotifyPageModified(Window());
}

void CDlgServerList::OnEdit() {
  if (!store_) return;
  const std::string old = SelectedName();
  const CFGGROUP* group = old.empty() ? nullptr : store_->FindGroup(old.c_str());
  if (!group) return;
  CRegValueList values;
  GroupToValueList(*store_, group, values);
  // The group's own name replaces whatever ServerName was stored in it, so the wizard opens with
  // the name shown in the list.
  values.SetString("ServerName", old);
  CDlgWizard wizard(CDlgWizard::IDD_SERVER_WIZARD, Window());
  SetUpWizard(wizard, values);
  std::string name;
  for (;;) {
    if (RunWizard(wizard) != ui::IDOK || !values.GetString("ServerName", name) || name.empty()) return;
    // Another server's name (as the store compares names) would merge this one into it and
    // send that server's tasks here: the wizard opens again where it ended.
    const CFGGROUP* other = store_->FindGroup(name.c_str());
    // Finding the same group again means that the name is unchanged for the store, for instance
    // when it finds names whatever their case, and the edit may go on.
    if (!other || other == group) break;
    ui::Prompter().MessageBox(Window(),
                              "Server Name exists!\r\n\r\nThe server \"" + other->name +
                                  "\" keeps its settings: give this server another name.",
                              "Server Name exists", ui::MB_OK | ui::MB_ICONERROR);
  }
  // The old group is removed first so that values dropped in the wizard do not linger and a new
  // spelling of the name takes effect. The group pointer is no longer valid after this line.
  store_->RemoveGroupByName(old.c_str());
  ValueListToGroup(*store_, store_->FindOrAddGroup(name.c_str()), values);
  // This comparison is exact, so a change of case alone is passed on to the tasks as well.
  if (name != old) RenameInTasks(old, name);
  Fill();
  NotifyPageModified(Window());
}

void CDlgServerList::RenameInTasks(const std::string& old, const std::string& name) {
  if (!tasks_) return;
  const uint32_t type = kind_ == kFtp ? kPubFtp : kPubEmail;
  // The tasks are gathered under the list's lock and changed after it is released, so the lock is
  // not held while SetBusy is called.
  std::vector<PUBINFO*> using_;
  {
    CMutexGuard lock(tasks_->Mutex(), tasks_->LockTimeoutMs());
    // The guard waits for a limited time. Without the lock the list must not be walked, so no task
    // is renamed.
    if (!lock) return;
    for (PUBINFO* task = tasks_->FirstItem(); task; task = CPubList::NextItem(task))
      if (task->type == type && EqualsIgnoringCase(task->str, old)) using_.push_back(task);
  }
  // Each task is held off its publishing pass while its server name changes.
  for (PUBINFO* task : using_) {
    // A task may have been deleted since the list was unlocked, so membership is checked before
    // its pointer is used.
    if (!tasks_->Contains(task)) continue;
    tasks_->SetBusy(task, true);
    task->str = name;
    tasks_->SetBusy(task, false);
  }
}

// Names the tasks that send to a server, matching the kind as well as the name, because an FTP and
// an e-mail server may share one. An empty answer means no match, no task list, or no lock within
// the timeout.
std::vector<std::string> CDlgServerList::TasksUsing(const std::string& server) const {
  std::vector<std::string> names;
  if (!tasks_) return names;
  const uint32_t type = kind_ == kFtp ? kPubFtp : kPubEmail;
  CMutexGuard lock(tasks_->Mutex(), tasks_->LockTimeoutMs());
  if (!lock) return names;
  for (PUBINFO* task = tasks_->FirstItem(); task; task = CPubList::NextItem(task))
    if (task->type == type && EqualsIgnoringCase(task->str, server)) names.push_back("Image \"" + task->image + "\"");
  return names;
}

void CDlgServerList::OnRemove() {
  if (!store_) return;
  const std::string name = SelectedName();
  if (name.empty()) return;
  const bool ftp = kind_ == kFtp;
  std::string text = (ftp ? "Delete FTP Server " : "Delete E-Mail Server ") + name + "?";
  // The tasks keep the name and would fail at every firing: the user is told which.
  const std::vector<std::string> users = TasksUsing(name);
  if (!users.empty()) {
    text += "\r\n\r\nThese publishing tasks send to it and will fail until they are given another server:";
    for (const std::string& user : users) text += "\r\n    " + user;
  }
  // Any answer other than Yes keeps the server. After a Yes the tasks listed above are left as
  // they are, still naming the removed server.
  if (ui::Prompter().MessageBox(Window(), text, ftp ? "Remove FTP Server" : "Remove E-Mail Server", ui::MB_YESNO) !=
      ui::IDYES)
    return;
  store_->RemoveGroupByName(name.c_str());
  Fill();
  NotifyPageModified(Window());
}

intptr_t CDlgServerList::OnQueryLeave(uintptr_t direction, intptr_t) {
  if (direction != 1) return 0;
  auto* tree = static_cast<CKeyTree*>(GetSheetData(Window()));
  // Without a key tree behind the sheet there is nowhere to put a choice, so the page may be left
  // with nothing selected.
  if (!tree) return 0;
  const std::string name = SelectedName();
  const bool ftp = kind_ == kFtp;
  if (!name.empty()) {
    // The chosen server goes into the shared tree under a key for its kind, so an FTP choice and
    // an e-mail choice do not overwrite each other.
    if (CRegValueList* key = tree->GetOrAddKey(ftp ? "CDlgFtpList" : "CDlgEmailList")) key->SetString("Server", name);
    return 0;
  }
  ui::Prompter().MessageBox(Window(), ftp ? "You must select an FTP Server" : "You must select an E-Mail Server",
                            "No Server", ui::MB_OK | ui::MB_ICONERROR);
  return 1;
}
