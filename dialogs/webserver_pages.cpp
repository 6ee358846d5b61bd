/*
 * Puts the web server's log, settings, file and folder maps, CGI handlers and chat options on
 * dialog pages. The setup and chat pages copy the stored settings into their fields in
 * OnInitDialog and write them back in OnApply. The map and CGI pages instead change their key tree
 * as soon as a small dialog is accepted, then refill the list from it. The setup page checks its
 * fields before it stores them and restarts a server that was running. Its host name is looked up
 * on a thread of its own, which posts the answer back to the interface thread.
 */
#include "dialogs/webserver_pages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QSysInfo>
#include <QTextDocument>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <tuple>

#include "app/main_frame.h"
#include "app/zr_app.h"
#include "controls/number_field.h"
#include "controls/prompter.h"
#include "controls/ui_thread.h"
#include "dialogs/field_checks.h"
#include "dialogs/page_fields.h"
#include "foundation/config_file.h"
#include "foundation/key_tree.h"
#include "foundation/path_utils.h"
#include "foundation/protected_password.h"
#include "foundation/reg_value_list.h"
#include "platform/port_probe.h"
#include "platform/socket.h"

namespace {

// Only shown, never stored: a root mapping may be named by an empty string, "/" or "\", so its row
// displays this text and keeps the real name in its item data.
constexpr char kRootName[] = "<root>";

// Shares a list's width evenly among its columns whenever the list changes size, each
// column at least as wide as its title, so no title is cut.
class ColumnSharer : public QObject {
 public:
  // The list is the parent, so it deletes this object. The filter sits on the viewport because
  // that is the area the columns have to fill, without the frame or a scroll bar.
  explicit ColumnSharer(QTreeWidget* list) : QObject(list), list_(list) { list->viewport()->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    // Qt sends the event after the viewport has its new size, so Share already reads the new
    // width. Returning false below lets the list handle the resize as usual.
    if (event->type() == QEvent::Resize) Share();
    return false;
  }

 private:
  void Share() {
    QHeaderView* header = list_->header();
    const int columns = header->count();
    // Leaves a single column to the header's own stretching and keeps the division below from
    // meeting a count of zero.
    if (columns < 2) return;
    const int share = list_->viewport()->width() / columns;
    // With a viewport 300 wide and three columns the share is 100. A title that needs 120 still
    // gets 120, so the columns then add up to 320 and the list scrolls sideways.
    for (int c = 0; c < columns; ++c) list_->setColumnWidth(c, std::max(share, header->sectionSizeHint(c)));
  }
  QTreeWidget* list_;
};

QTreeWidget* NewList(QWidget* parent, const QStringList& columns, int id) {
  auto* list = new QTreeWidget(parent);
  // The number becomes the object name, under which the widget can be found among its page's
  // children. The same numbers recur on other pages, so a search has to start from the right page.
  list->setObjectName(QString::number(id));
  list->setRootIsDecorated(false);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setHeaderLabels(columns);
  new ColumnSharer(list);
  return list;
}

QPushButton* NewButton(QWidget* parent, const char* text, int id) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setObjectName(QString::number(id));
  return b;
}

// OK and Cancel at the bottom of a small dialog.
void AddDialogButtons(QDialog* dialog, QVBoxLayout* box) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  box->addWidget(buttons);
}

// "/cam/a.jpg" becomes "cam/a.jpg". For a string of separators alone the search returns npos,
// which substr would answer with an exception; capping it at the size gives an empty string
// instead.
std::string WithoutLeadingSeparators(const std::string& s) {
  return s.substr(std::min(s.find_first_not_of("/\\"), s.size()));
}

// Separators at the end go first, so "/srv/pics/" gives "pics" and not an empty name. "/" alone
// gives an empty string, and a name without separators comes back whole.
std::string LastPart(const std::string& folder) {
  std::string f = folder;
  while (!f.empty() && (f.back() == '/' || f.back() == '\\')) f.pop_back();
  const size_t cut = f.find_last_of("/\\");
  return cut == std::string::npos ? f : f.substr(cut + 1);
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  // The sizes are compared first because std::equal is given no end for b and would read past a
  // shorter one.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// Returns the name kept in the row's item data, not the text shown. `found` is needed beside it
// because an empty name is a valid answer: it is one spelling of the root folder.
std::string SelectedData(QTreeWidget* list, bool* found) {
  QTreeWidgetItem* item = list->currentItem();
  *found = item != nullptr;
  return item ? S(item->data(0, Qt::UserRole).toString()) : std::string();
}

// Fills a password field from its stored form; false (and `why`) when it was set but
// cannot be read.
bool ShowPassword(QLineEdit* field, const std::string& stored, std::string& why) {
  std::string plain;
  const bool readable = UnprotectPassword(stored, plain, &why);
  field->setText(Q(plain));
  // Overwrites the clear text before the string gives up its memory; the field keeps its own copy.
  std::fill(plain.begin(), plain.end(), '\0');
  return readable;
}

}  // namespace

std::string ServerAddressText(const std::string& host, const std::string& address, uint32_t port) {
  // Port 80 is the default of HTTP and is left out. Port 8080 adds ":8080" to both lines. An empty
  // address, as after a failed lookup, leaves only the line with the host name.
  const std::string portPart = port != 80 ? ":" + std::to_string(port) : std::string();
  std::string text = "http://" + host + portPart + "/";
  if (!address.empty()) text += "\r\nhttp://" + address + portPart + "/";
  return text;
}

// --- Server log ------------------------------------------------------------------------

int CDlgServerLog::IconKind(uint32_t type) {
  // Only the low 16 bits choose the kind, so 0x10002 counts as 2. The result is an index into the
  // icons of OnInitDialog: 0 information, 1 warning, 2 critical. Any other type falls back to 0.
  switch (type & 0xFFFF) {
    case 1:
      return 1;
    case 2:
      return 2;
    default:
      return 0;
  }
}

QWidget* CDlgServerLog::CreatePageWindow(QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* box = new QVBoxLayout(w);
  m_list = NewList(w, {QStringLiteral("Events")}, 1078);
  box->addWidget(m_list, 1);
  box->addWidget(new QLabel(QStringLiteral("Server Log"), w));
  m_editFile = new QLineEdit(w);
  m_editFile->setObjectName("1089");
  m_editFile->setReadOnly(true);
  box->addWidget(m_editFile);
  return w;
}

void CDlgServerLog::OnInitDialog() {
  m_editFile->setText(Q(app_.ProgramFile("Weblog.txt")));
  QStyle* style = m_list->style();
  const QIcon icons[3] = {style->standardIcon(QStyle::SP_MessageBoxInformation),
                          style->standardIcon(QStyle::SP_MessageBoxWarning),
                          style->standardIcon(QStyle::SP_MessageBoxCritical)};
  m_list->clear();
  {
    // Held only while the entries are copied into rows, since they belong to the log and must not
    // be used once it is released. If the lock is not obtained the loop does not start, and the
    // list gets the placeholder row below.
    CMutexGuard lock(app_.m_logWeb.Mutex());
    for (const SERVERLOGENTRY* e = app_.m_logWeb.FirstItem(); lock && e; e = CServerLog::NextItem(e)) {
      auto* item = new QTreeWidgetItem(m_list, {Q(e->text)});
      item->setIcon(0, icons[IconKind(e->type)]);
      item->setData(0, Qt::UserRole, IconKind(e->type));
    }
  }
  if (m_list->topLevelItemCount() == 0) {
    auto* item = new QTreeWidgetItem(m_list, {QStringLiteral("<emtpy>")});
    item->setIcon(0, icons[0]);
    item->setData(0, Qt::UserRole, 0);
  }
}

// --- Setup -----------------------------------------------------------------------------

CDlgWebServer::~CDlgWebServer() {
  // The order matters: with the token gone first, an answer already posted finds it expired and
  // leaves the page alone. The join is needed because destroying a std::thread that is still
  // joinable ends the program; it may wait until the lookup returns.
  alive_.reset();
  if (lookup_.joinable()) lookup_.join();
}

QWidget* CDlgWebServer::CreatePageWindow(QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* grid = new QGridLayout(w);
  grid->addWidget(new QLabel(QStringLiteral("TCP Port"), w), 0, 0);
  m_comboPort = new QComboBox(w);
  m_comboPort->setObjectName("1084");
  m_comboPort->setEditable(true);
  m_comboPort->addItem(QStringLiteral("80"));
  grid->addWidget(m_comboPort, 0, 1);
  m_labelPort = new QLabel(w);
  m_labelPort->setObjectName("portReason");
  m_labelPort->setWordWrap(true);
  // Room for the message is kept while there is none, so no field moves when it appears.
  m_labelPort->setFixedHeight(2 * m_labelPort->fontMetrics().lineSpacing() + 2);
  grid->addWidget(m_labelPort, 1, 0, 1, 2);
  m_editUsers = AddPageField(grid, w, 2, "Maximum Users", 1085);
  SetNumberField(m_editUsers, {"Maximum Users", 1, 65535});

  auto* remote = new QGroupBox(w);
  auto* rg = new QGridLayout(remote);
  m_checkRemote = AddPageCheck(rg, remote, 0, "Remote Administration", 1086);
  m_editRemotePassword = AddPageField(rg, remote, 1, "Password", 1087);
  m_editRemotePassword->setEchoMode(QLineEdit::Password);
  m_editRemotePage = AddPageField(rg, remote, 2, "Page Name", 1088);
  grid->addWidget(remote, 3, 0, 1, 2);

  auto* guest = new QGroupBox(w);
  auto* gg = new QGridLayout(guest);
  m_checkGuest = AddPageCheck(gg, guest, 0, "Enable Guest Access", 1089);
  m_checkGuestPassword = AddPageCheck(gg, guest, 1, "Require Guest Password", 1090);
  m_editGuestPassword = AddPageField(gg, guest, 2, "Password", 1091);
  m_editGuestPassword->setEchoMode(QLineEdit::Password);
  grid->addWidget(guest, 4, 0, 1, 2);

  grid->addWidget(new QLabel(QStringLiteral("Server Address"), w), 5, 0);
  m_editAddress = new QPlainTextEdit(w);
  m_editAddress->setObjectName("1092");
  m_editAddress->setReadOnly(true);
  // Its two lines: the host name's address and the numeric one.
  const int frame = 2 * m_editAddress->frameWidth() + 2 * static_cast<int>(m_editAddress->document()->documentMargin());
  m_editAddress->setFixedHeight(2 * m_editAddress->fontMetrics().lineSpacing() + frame);
  grid->addWidget(m_editAddress, 5, 1);
  m_labelPasswords = new QLabel(w);
  m_labelPasswords->setObjectName("passwordsUnreadable");
  m_labelPasswords->setWordWrap(true);
  m_labelPasswords->hide();
  grid->addWidget(m_labelPasswords, 6, 0, 1, 2);
  grid->setRowStretch(7, 1);

  // The line edits use textEdited, which only typing raises, so filling them in OnInitDialog does
  // not mark the page as changed.
  auto modified = [w] { NotifyPageModified(w); };
  QObject::connect(m_editUsers, &QLineEdit::textEdited, w, modified);
  QObject::connect(m_editGuestPassword, &QLineEdit::textEdited, w, modified);
  // Unlike textEdited, this signal also comes when the program sets the text. Code that puts the
  // stored port back therefore blocks the combo box's signals first.
  QObject::connect(m_comboPort, &QComboBox::editTextChanged, w, [this, modified] {
    UpdateAddress();
    modified();
  });
  // The port is tried when an entry is picked or editing ends, not at each keystroke: typing 8080
  // would otherwise also probe 8, 80 and 808.
  QObject::connect(m_comboPort, &QComboBox::activated, w, [this] { CheckPort(); });
  QObject::connect(m_comboPort->lineEdit(), &QLineEdit::editingFinished, w, [this] { CheckPort(); });
  for (QCheckBox* c : {m_checkRemote, m_checkGuest, m_checkGuestPassword}) {
    QObject::connect(c, &QCheckBox::clicked, w, [this, modified] {
      UpdateEnabling();
      modified();
    });
  }
  return w;
}

void CDlgWebServer::OnInitDialog() {
  // The stored port as it stands (one out of range is then said at once), shown without
  // counting as a change.
  const uint32_t port = app_.GetSetting("WebServerPort", 80);
  // Capped at the field's upper limit, so a larger stored number does not start out as an invalid
  // entry.
  const uint32_t users = std::min<uint32_t>(app_.GetSetting("WebServerMaxUsers", 16), 65535);
  {
    const QSignalBlocker quiet(m_comboPort);
    m_comboPort->setEditText(QString::number(port));
  }
  m_editUsers->setText(QString::number(users));
  m_checkRemote->setChecked(app_.GetSetting("WebServerRemote", 0) != 0);
  // Filling the field also resets its modified flag. OnApply relies on that to tell an unreadable
  // password nobody has touched from one that was typed again.
  remoteUnreadable_ =
      !ShowPassword(m_editRemotePassword, app_.GetSettingText("WebServerRemotePassword", ""), unreadableWhy_);
  std::string page = app_.GetSettingText("WebServerRemotePage", "admin");
  // The default above serves a missing setting; this line covers one stored as an empty string.
  if (page.empty()) page = "admin";
  m_editRemotePage->setText(Q(page));
  m_checkGuest->setChecked(app_.GetSetting("WebServerHttpEnable", 1) != 0);
  m_checkGuestPassword->setChecked(app_.GetSetting("WebServerHttp", 0) != 0);
  guestUnreadable_ =
      !ShowPassword(m_editGuestPassword, app_.GetSettingText("WebServerHttpPassword", ""), unreadableWhy_);
  UpdatePasswordsNote();
  m_labelPort->clear();
  UpdateEnabling();
  // The host name is fetched once and kept by the page, so a later initialisation shows it, and
  // any address already found, without a new lookup. The answer comes later: UpdateAddress below
  // first shows the host name alone.
  if (host_.empty()) {
    host_ = S(QSysInfo::machineHostName());
    LookUpHost();
  }
  UpdateAddress();
  // Only a stored port that is no valid number for a server is reported on opening. A valid one is
  // not probed until the user picks or edits it.
  if (!PortProblem(std::to_string(port)).empty()) CheckPort();
}

void CDlgWebServer::OnDestroy() {
  // The window goes; the lookup may still answer, into a page without fields.
}

// The guest password needs both guest boxes checked. Disabled fields keep their text, and OnApply
// still stores it.
void CDlgWebServer::UpdateEnabling() {
  const bool remote = m_checkRemote->isChecked(), guest = m_checkGuest->isChecked();
  m_editRemotePassword->setEnabled(remote);
  m_editRemotePage->setEnabled(remote);
  m_checkGuestPassword->setEnabled(guest);
  m_editGuestPassword->setEnabled(guest && m_checkGuestPassword->isChecked());
}

void CDlgWebServer::UpdatePasswordsNote() {
  // OnInitDialog sets the two flags and OnApply clears each once a new password is stored, then
  // calls this again. The note thus shrinks from both passwords to one and finally disappears.
  if (!remoteUnreadable_ && !guestUnreadable_) {
    m_labelPasswords->clear();
    m_labelPasswords->hide();
    return;
  }
  const bool both = remoteUnreadable_ && guestUnreadable_;
  const char* which = both                ? "administration and guest passwords"
                      : remoteUnreadable_ ? "administration password"
                                          : "guest password";
  m_labelPasswords->setText(Q("The stored " + std::string(which) + " cannot be read: " + unreadableWhy_ + ". " +
                              (both ? "They" : "It") + " must be typed again; until then nobody can log in."));
  m_labelPasswords->show();
}

void CDlgWebServer::UpdateAddress() {
  // The lookup's answer can arrive when the window is already gone, and the field pointers must
  // not be used then.
  if (!HasWindow()) return;
  // While the field holds no port a server could have, there is no address to show.
  uint32_t port = 0;
  if (!PortProblem(S(m_comboPort->currentText()), &port).empty()) {
    m_editAddress->clear();
    return;
  }
  const std::string text = ServerAddressText(host_, hostAddress_, port);
  m_editAddress->setPlainText(Q(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void CDlgWebServer::LookUpHost() {
  // One lookup at a time: the flag is cleared on the interface thread when the answer is handled,
  // so a second call before that does nothing.
  if (lookupPending_ || host_.empty()) return;
  // An earlier thread has already posted its answer here, so this hardly waits. Without it,
  // assigning a new thread to one still joinable would end the program.
  if (lookup_.joinable()) lookup_.join();
  lookupPending_ = true;
  if (!alive_) alive_ = std::make_shared<int>(0);
  // The posted answer holds only a weak reference, so it can see that the page was destroyed
  // without keeping the token alive.
  std::weak_ptr<int> alive = alive_;
  // A name lookup can take seconds: never on the interface thread.
  lookup_ = std::thread([this, alive, host = host_] {
    uint32_t address = 0;
    int error = 0;
    // A failed lookup yields an empty text, which ServerAddressText takes as no second line.
    const std::string text = platform::ResolveIpv4(host.c_str(), &address, &error) ? platform::Ipv4Text(address) : "";
    // The worker does not touch the page's members itself; they change here, on the interface
    // thread. The page is destroyed on that thread too, so it cannot vanish between the test and
    // the uses after it.
    ui::PostToUi([this, alive, text] {
      if (alive.expired()) return;
      lookupPending_ = false;
      hostAddress_ = text;
      UpdateAddress();
    });
  });
}

void CDlgWebServer::CheckPort() {
  if (!HasWindow()) return;
  uint32_t port = 0;
  const std::string problem = PortProblem(S(m_comboPort->currentText()), &port);
  if (!problem.empty()) {
    m_labelPort->setText(Q(problem));
    return;
  }
  CMainFrame* frame = app_.MainFrame();
  std::string reason;
  // The program's own server is asked about first: it occupies its port, so a probe would report
  // that port as taken although it can stay as it is. The probe runs only for a port our server is
  // not using.
  if ((frame && frame->WebServerRunning() && static_cast<uint32_t>(frame->WebServerPort()) == port) ||
      platform::CanListenOn(port, &reason)) {
    m_labelPort->clear();
    return;
  }
  m_labelPort->setText(Q("Port " + std::to_string(port) + " cannot be used: " + reason));
}

std::string CDlgWebServer::FieldsProblem(uint32_t* port) const {
  // Reports the first problem found, in the order port, administration password, guest password,
  // page name; an empty string means the fields may be stored. `port` may be null when the caller
  // wants only the check.
  std::string problem = PortProblem(S(m_comboPort->currentText()), port);
  if (problem.empty()) problem = CredentialProblem(S(m_editRemotePassword->text()), "administration password");
  if (problem.empty()) problem = CredentialProblem(S(m_editGuestPassword->text()), "guest password");
  // Only a page in use is checked: a name stored by an older version stays until it is.
  if (problem.empty() && m_checkRemote->isChecked()) problem = PageNameProblem(S(m_editRemotePage->text()));
  return problem;
}

intptr_t CDlgWebServer::OnQueryLeave(uintptr_t direction, intptr_t) {
  // Only direction 1 is checked; any other may be left with invalid fields. A return of 1 holds
  // the page and 0 lets it go.
  if (direction != 1) return 0;
  // Refused before anything is stored: the dialog stays open on this page with every
  // field as typed.
  const std::string problem = FieldsProblem(nullptr);
  if (problem.empty()) return 0;
  m_labelPort->setText(Q(problem));
  ui::Prompter().MessageBox(Window(), problem + ".", "Web Server", ui::MB_OK | ui::MB_ICONWARNING);
  // The message can concern a password or the page name as well, so the port is tested again and
  // gets the focus only when it is at fault.
  if (!PortProblem(S(m_comboPort->currentText())).empty()) m_comboPort->setFocus();
  return 1;
}

void CDlgWebServer::OnApply(intptr_t) {
  uint32_t port = 0;
  // Checks again, so that storing does not depend on OnQueryLeave having been asked first.
  const std::string problem = FieldsProblem(&port);
  if (!problem.empty()) {
    // Refused as a whole: nothing is stored, the server keeps running where it runs, and
    // the port field shows the stored port again.
    {
      // Blocking the signals keeps this reset from counting as a change by the user. It also
      // silences the address update, which is why UpdateAddress is called by hand afterwards.
      const QSignalBlocker quiet(m_comboPort);
      m_comboPort->setEditText(QString::number(app_.GetSetting("WebServerPort", 80)));
    }
    UpdateAddress();
    m_labelPort->setText(Q(problem));
    ui::Prompter().MessageBox(Window(), problem + ".\r\n\r\nThe web server settings were not changed.", "Web Server",
                              ui::MB_OK | ui::MB_ICONWARNING);
    return;
  }
  uint32_t users = app_.GetSetting("WebServerMaxUsers", 80);
  NumberFieldHolds(m_editUsers, &users);  // a field that holds no number keeps the stored one
  CMainFrame* frame = app_.MainFrame();
  // Remembered before the stop, because the server is started again only if it ran. It is stopped
  // before the first setting changes and restarted after the last one is written.
  const bool running = frame && frame->WebServerRunning();
  if (running) frame->StopWebServer();
  app_.SetSetting("WebServerPort", port);
  app_.SetSetting("WebServerMaxUsers", users);
  app_.SetSetting("WebServerRemote", m_checkRemote->isChecked() ? 1 : 0);
  app_.SetSetting("WebServerHttpEnable", m_checkGuest->isChecked() ? 1 : 0);
  app_.SetSetting("WebServerHttp", m_checkGuestPassword->isChecked() ? 1 : 0);
  SetSettingText(app_, "WebServerRemotePage", S(m_editRemotePage->text()));
  // Ties each setting name to its field and its unreadable flag, so both passwords go through the
  // same steps and a successful store clears the right flag.
  const std::tuple<const char*, QLineEdit*, bool*> passwords[] = {
      {"WebServerRemotePassword", m_editRemotePassword, &remoteUnreadable_},
      {"WebServerHttpPassword", m_editGuestPassword, &guestUnreadable_}};
  for (const auto& [name, field, unreadable] : passwords) {
    // A stored password that cannot be read stays until one is typed: the empty field
    // shown for it is no password the user chose.
    if (*unreadable && !field->isModified()) continue;
    std::string plain = S(field->text()), stored;
    // A password that cannot be sealed is not stored at all (the old value stays).
    if (ProtectPassword(plain, stored)) {
      SetSettingText(app_, name, stored);
      *unreadable = false;
    }
    std::fill(plain.begin(), plain.end(), '\0');
  }
  UpdatePasswordsNote();
  // `running` implies a frame, so the pointer is valid here, and a server that was off stays off.
  // If the start fails, the new settings remain stored and the server is stopped until it is
  // started again.
  if (running && !frame->StartWebServer()) {
    std::string reason;
    // Called for the wording of `reason` alone; its result is not needed, since the start has
    // already failed.
    platform::CanListenOn(port, &reason);
    m_labelPort->setText(Q("Port " + std::to_string(port) + " cannot be used: " + reason));
    ui::Prompter().MessageBox(Window(),
                              "The web server cannot listen on port " + std::to_string(port) + ": " + reason +
                                  ".\r\n\r\nChoose another TCP Port.",
                              "Web Server", ui::MB_OK | ui::MB_ICONWARNING);
  }
}

// --- Map Image -------------------------------------------------------------------------

CDlgMapImage::CDlgMapImage(std::vector<std::string> images, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Map Image"));
  auto* box = new QVBoxLayout(this);
  auto* grid = new QGridLayout();
  box->addLayout(grid);
  grid->addWidget(new QLabel(QStringLiteral("Images"), this), 0, 0);
  m_comboImages = new QComboBox(this);
  m_comboImages->setObjectName("1078");
  for (const std::string& name : images) m_comboImages->addItem(Q(name));
  grid->addWidget(m_comboImages, 0, 1);
  m_editMapTo = AddPageField(grid, this, 1, "Map To", 1079);
  AddDialogButtons(this, box);
  if (m_comboImages->count() > 0) m_comboImages->setCurrentIndex(0);
  // Fills in a name for the image selected at first. The connection below uses `activated`, which
  // only a choice by the user raises, so SetValues can select an image without losing the stored
  // name.
  Propose();
  connect(m_comboImages, &QComboBox::activated, this, [this] { Propose(); });
}

std::string CDlgMapImage::ProposedName(const std::string& image) {
  std::string name;
  // Drops spaces and control characters: "Front Door" becomes "FrontDoor.jpg". The cast keeps the
  // bytes of UTF-8 letters, which are negative where char is signed and would otherwise count as
  // control characters.
  for (char c : image)
    if (static_cast<unsigned char>(c) > ' ' && c != 127) name += c;
  name += ".jpg";
  CleanFileName(name);
  return name;
}

void CDlgMapImage::Propose() { m_editMapTo->setText(Q(ProposedName(Image()))); }

void CDlgMapImage::SetValues(const std::string& image, const std::string& mapTo) {
  // MatchFixedString ignores case. An image that is not in the list leaves the current selection
  // unchanged.
  const int i = m_comboImages->findText(Q(image), Qt::MatchFixedString);
  if (i >= 0) m_comboImages->setCurrentIndex(i);
  if (mapTo.empty()) {
    Propose();
  } else {
    m_editMapTo->setText(Q(mapTo));
  }
}

std::string CDlgMapImage::Image() const { return S(m_comboImages->currentText()); }
std::string CDlgMapImage::MapTo() const { return S(m_editMapTo->text()); }

// --- Map Folder ------------------------------------------------------------------------

CDlgMapFolder::CDlgMapFolder(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Map Folder"));
  auto* box = new QVBoxLayout(this);
  auto* grid = new QGridLayout();
  box->addLayout(grid);
  m_editDisk = AddPageField(grid, this, 0, "Disk Folder", 1078);
  m_buttonBrowse = NewButton(this, "...", 1079);
  grid->addWidget(m_buttonBrowse, 0, 2);
  m_editVirtual = AddPageField(grid, this, 1, "Virtual Folder", 1080);
  AddDialogButtons(this, box);
  // Each keystroke in the disk folder passes through SetDiskFolder, so the virtual name follows
  // while the user types.
  connect(m_editDisk, &QLineEdit::textEdited, this, [this](const QString& text) { SetDiskFolder(S(text)); });
  connect(m_buttonBrowse, &QPushButton::clicked, this, [this] {
    std::string folder = S(m_editDisk->text());
    if (ui::Prompter().BrowseForFolder(this, "Choose Folder", &folder)) {
      m_editDisk->setText(Q(folder));
      SetDiskFolder(folder);
    }
  });
}

void CDlgMapFolder::SetValues(const std::string& disk, const std::string& virtualFolder) {
  m_editDisk->setText(Q(disk));
  m_editVirtual->setText(Q(virtualFolder));
  // Without the old folder here, SetDiskFolder could not tell whether the loaded virtual name was
  // derived from it, and would not let it follow a change.
  lastDisk_ = disk;
}

void CDlgMapFolder::SetDiskFolder(const std::string& disk) {
  const std::string current = S(m_editVirtual->text());
  // The virtual name follows only while it is empty or still equals the old folder's last part.
  // With "/srv/pics" and "pics", changing the disk folder to "/srv/new" gives "new"; a name the
  // user chose, such as "cam", stays. This has to come before lastDisk_ is replaced.
  if (current.empty() || EqualNoCase(current, LastPart(lastDisk_))) m_editVirtual->setText(Q(LastPart(disk)));
  lastDisk_ = disk;
  // When the text came from typing it is equal already, and setting it again would throw the
  // cursor to the end.
  if (S(m_editDisk->text()) != disk) m_editDisk->setText(Q(disk));
}

// --- File mapping ----------------------------------------------------------------------

QWidget* CDlgFileMap::CreatePageWindow(QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* box = new QVBoxLayout(w);
  auto addGroup = [&](const char* title, QTreeWidget* list, int addId, int removeId, auto onAdd, auto onRemove,
                      auto onEdit) {
    auto* group = new QGroupBox(QString::fromUtf8(title), w);
    auto* row = new QHBoxLayout(group);
    // The lists are created on the page and handed to their group here, so the group deletes them.
    list->setParent(group);
    row->addWidget(list, 1);
    auto* buttons = new QVBoxLayout();
    QPushButton* add = NewButton(group, "Add", addId);
    QPushButton* remove = NewButton(group, "Remove", removeId);
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    row->addLayout(buttons);
    QObject::connect(add, &QPushButton::clicked, w, onAdd);
    QObject::connect(remove, &QPushButton::clicked, w, onRemove);
    QObject::connect(list, &QTreeWidget::itemDoubleClicked, w, onEdit);
    box->addWidget(group);
  };
  m_listImages = NewList(w, {QStringLiteral("Virtual File Name"), QStringLiteral("Image Name")}, 1078);
  m_listFolders = NewList(w, {QStringLiteral("Virtual Folder Name"), QStringLiteral("Disk Folder")}, 1079);
  addGroup(
      "Live Images", m_listImages, 1080, 1081, [this] { OnAddImage(); }, [this] { OnRemoveImage(); },
      [this] { OnEditImage(); });
  addGroup(
      "Folder Mapping", m_listFolders, 1082, 1083, [this] { OnAddFolder(); }, [this] { OnRemoveFolder(); },
      [this] { OnEditFolder(); });
  return w;
}

void CDlgFileMap::Fill() {
  if (!HasWindow()) return;
  QStyle* style = m_listImages->style();
  const QIcon file = style->standardIcon(QStyle::SP_FileIcon), folder = style->standardIcon(QStyle::SP_DirIcon);
  m_listImages->clear();
  m_listFolders->clear();
  // Serves both maps; only the folder map has a root row. A key that does not exist yet leaves its
  // list empty, and the rows are copied while the values are locked.
  auto fill = [&](const char* key, QTreeWidget* list, const QIcon& icon, bool folders) {
    CRegValueList* values = app_.m_regWebServer.GetKey(key);
    if (!values) return;
    CMutexGuard lock(values->Mutex());
    for (const REGVALUE* v = values->FirstItem(); lock && v; v = CRegValueList::NextItem(v)) {
      const bool root = folders && (v->name.empty() || v->name == "/" || v->name == "\\");
      auto* item = new QTreeWidgetItem(list, {root ? QString(kRootName) : Q(v->name), Q(v->data.c_str())});
      item->setIcon(0, icon);
      // Edit and remove look the mapping up by this name, which for the root row differs from the
      // text shown.
      item->setData(0, Qt::UserRole, Q(v->name));
    }
  };
  fill("ImageMap", m_listImages, file, false);
  fill("FolderMap", m_listFolders, folder, true);
}

// Copies the names under the lock, so the images are not locked while a dialog shows them. Without
// a main window the list is empty.
std::vector<std::string> CDlgFileMap::ImageNames() {
  std::vector<std::string> names;
  CMainFrame* frame = app_.MainFrame();
  if (!frame) return names;
  CImgList& images = frame->Images();
  CMutexGuard lock(images.Mutex());
  for (const IMGINFO* i = images.FirstItem(); lock && i; i = CImgList::NextItem(i)) names.push_back(i->name);
  return names;
}

void CDlgFileMap::OnAddImage() {
  CDlgMapImage dialog(ImageNames(), Window());
  if (RunPageDialog(dialog) != QDialog::Accepted) return;
  // The virtual file is the value's name and the image its data. Leading separators are cut, so
  // "/cam.jpg" and "cam.jpg" are stored under the same name.
  app_.m_regWebServer.GetOrAddKey("ImageMap")->SetString(WithoutLeadingSeparators(dialog.MapTo()).c_str(),
                                                          dialog.Image());
  Fill();
}

void CDlgFileMap::OnEditImage() {
  bool found = false;
  const std::string name = SelectedData(m_listImages, &found);
  if (!found) return;
  CRegValueList* values = app_.m_regWebServer.GetOrAddKey("ImageMap");
  std::string image;
  values->GetString(name.c_str(), image);
  CDlgMapImage dialog(ImageNames(), Window());
  dialog.SetValues(image, name);
  if (RunPageDialog(dialog) != QDialog::Accepted) return;
  // The old name goes first. In the other order, accepting the dialog with the name unchanged
  // would delete the value just written. Cancel has returned before either step.
  values->RemoveValue(name.c_str());
  values->SetString(WithoutLeadingSeparators(dialog.MapTo()).c_str(), dialog.Image());
  Fill();
}

void CDlgFileMap::OnRemoveImage() {
  bool found = false;
  const std::string name = SelectedData(m_listImages, &found);
  if (!found) return;
  app_.m_regWebServer.RemoveValue("ImageMap", name.c_str());
  Fill();
}

void CDlgFileMap::OnAddFolder() {
  CDlgMapFolder dialog(Window());
  if (RunPageDialog(dialog) != QDialog::Accepted) return;
  app_.m_regWebServer.GetOrAddKey("FolderMap")->SetString(WithoutLeadingSeparators(S(dialog.m_editVirtual->text())).c_str(),
                                                           S(dialog.m_editDisk->text()));
  Fill();
}

void CDlgFileMap::OnEditFolder() {
  bool found = false;
  const std::string name = SelectedData(m_listFolders, &found);
  if (!found) return;
  CRegValueList* values = app_.m_regWebServer.GetOrAddKey("FolderMap");
  std::string disk;
  values->GetString(name.c_str(), disk);
  // Each spelling of the root is offered as "/". An empty field would be filled in by
  // SetDiskFolder at the next change of disk folder, whereas "/" never equals a folder's last part
  // and so stays.
  const bool root = name.empty() || name == "/" || name == "\\";
  CDlgMapFolder dialog(Window());
  dialog.SetValues(disk, root ? "/" : name);
  if (RunPageDialog(dialog) != QDialog::Accepted) return;
  // Removes the mapping under its original spelling, before the new one is written as in
  // OnEditImage. An unchanged "/" is cut to an empty name by the next line.
  values->RemoveValue(name.c_str());
  std::string virtualFolder = WithoutLeadingSeparators(S(dialog.m_editVirtual->text()));
  CleanFileName(virtualFolder);
  values->SetString(virtualFolder.c_str(), S(dialog.m_editDisk->text()));
  Fill();
}

void CDlgFileMap::OnRemoveFolder() {
  bool found = false;
  // The row's own value: the root row removes whichever spelling of the root it shows.
  const std::string name = SelectedData(m_listFolders, &found);
  if (!found) return;
  app_.m_regWebServer.RemoveValue("FolderMap", name.c_str());
  Fill();
}

// --- CGI -------------------------------------------------------------------------------

CDlgCgi::CDlgCgi(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("CGI"));
  auto* box = new QVBoxLayout(this);
  auto* grid = new QGridLayout();
  box->addLayout(grid);
  m_editName = AddPageField(grid, this, 0, "Name", 1000);
  m_editExt = AddPageField(grid, this, 1, "Extension", 1001);
  m_editExe = AddPageField(grid, this, 2, "Executable", 1002);
  m_buttonBrowse = NewButton(this, "...", 1003);
  grid->addWidget(m_buttonBrowse, 2, 2);
  m_editParams = AddPageField(grid, this, 3, "Params", 1004);
  AddDialogButtons(this, box);
  connect(m_buttonBrowse, &QPushButton::clicked, this, [this] {
    ui::FileQuestion q;
    q.title = "Choose CGI Executable";
    // Programs here carry no extension: the pattern offers every file under the same name.
    q.filter = "Executable Files (*.exe;*.com)|*|";
    q.defaultSuffix = "exe";
    q.initialPath = S(m_editExe->text());
    std::vector<std::string> paths;
    // A cancelled question, or a path that is no file, leaves the field as it was.
    if (ui::Prompter().OpenFile(this, q, &paths) && !paths.empty() && IsFile(paths[0])) m_editExe->setText(Q(paths[0]));
  });
}

QWidget* CDlgCgiList::CreatePageWindow(QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* box = new QVBoxLayout(w);
  box->addWidget(new QLabel(QStringLiteral("CGI Interpreters"), w));
  m_list = NewList(w, {QStringLiteral("Name"), QStringLiteral("File"), QStringLiteral("Extension")}, 1078);
  box->addWidget(m_list, 1);
  auto* row = new QHBoxLayout();
  QPushButton* add = NewButton(w, "Add", 1079);
  QPushButton* remove = NewButton(w, "Remove", 1080);
  row->addStretch(1);
  row->addWidget(add);
  row->addWidget(remove);
  box->addLayout(row);
  QObject::connect(add, &QPushButton::clicked, w, [this] { OnAdd(); });
  QObject::connect(remove, &QPushButton::clicked, w, [this] { OnRemove(); });
  QObject::connect(m_list, &QTreeWidget::itemDoubleClicked, w, [this] { OnEdit(); });
  return w;
}

void CDlgCgiList::Fill() {
  if (!HasWindow()) return;
  m_list->clear();
  const QIcon icon = m_list->style()->standardIcon(QStyle::SP_DesktopIcon);
  CMutexGuard lock(app_.m_regCgi.Mutex());
  for (KEYNODE* k = app_.m_regCgi.FirstItem(); lock && k; k = CKeyTree::NextItem(k)) {
    std::string exe, ext;
    k->values->GetString("Exe", exe);
    k->values->GetString("Ext", ext);
    auto* item = new QTreeWidgetItem(m_list, {Q(k->name), Q(exe), Q(ext)});
    item->setIcon(0, icon);
    // Rows keep the handler's name and not its node, so edit and remove find it afresh in the tree
    // and hold no pointer that could have gone stale.
    item->setData(0, Qt::UserRole, Q(k->name));
  }
}

void CDlgCgiList::Store(const CDlgCgi& dialog) {
  const std::string name = S(dialog.m_editName->text());
  // A handler without a name would be a key that no request can reach and no row can show.
  if (name.empty()) return;
  // The name is the key, so storing under a name that exists overwrites that handler's three
  // values and adds no second one.
  CRegValueList* key = app_.m_regCgi.GetOrAddKey(name.c_str());
  key->SetString("Exe", S(dialog.m_editExe->text()));
  key->SetString("Ext", S(dialog.m_editExt->text()));
  key->SetString("Params", S(dialog.m_editParams->text()));
}

void CDlgCgiList::OnAdd() {
  CDlgCgi dialog(Window());
  if (RunPageDialog(dialog) != QDialog::Accepted) return;
  Store(dialog);
  Fill();
}

void CDlgCgiList::OnEdit() {
  bool found = false;
  const std::string name = SelectedData(m_list, &found);
  CRegValueList* key = found ? app_.m_regCgi.GetKey(name.c_str()) : nullptr;
  if (!key) return;
  CDlgCgi dialog(Window());
  std::string exe, ext, params;
  key->GetString("Exe", exe);
  key->GetString("Ext", ext);
  // The list has no column for the parameters, so all the fields are read from the tree and not
  // from the row.
  key->GetString("Params", params);
  dialog.m_editName->setText(Q(name));
  dialog.m_editExe->setText(Q(exe));
  dialog.m_editExt->setText(Q(ext));
  dialog.m_editParams->setText(Q(params));
  if (RunPageDialog(dialog) != QDialog::Accepted) return;
  Store(dialog);
  Fill();
}

void CDlgCgiList::OnRemove() {
  bool found = false;
  const std::string name = SelectedData(m_list, &found);
  if (!found) return;
  // A handler that has meanwhile left the tree is passed over; the refill below then drops its
  // row.
  if (KEYNODE* k = app_.m_regCgi.ItemByName(name.c_str())) app_.m_regCgi.Remove(k, true);
  Fill();
}

// --- Chat ------------------------------------------------------------------------------

QWidget* CDlgChat::CreatePageWindow(QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* grid = new QGridLayout(w);
  m_checkEnable = AddPageCheck(grid, w, 0, "Enable Chat", 1078);
  m_checkShowAddr = AddPageCheck(grid, w, 1, "Show Address", 1079);
  m_checkShowUser = AddPageCheck(grid, w, 2, "Show Username", 1080);
  m_editMaxLines = AddPageField(grid, w, 3, "Maximum Lines", 1081);
  m_editMaxLength = AddPageField(grid, w, 4, "Maximum message length", 1082);
  SetNumberField(m_editMaxLines, {"Maximum Lines", 1, 100000});
  SetNumberField(m_editMaxLength, {"Maximum message length", 1, 1000});
  m_checkHtml = AddPageCheck(grid, w, 5, "Allow HTML in message", 1083);
  grid->setRowStretch(6, 1);
  auto modified = [w] { NotifyPageModified(w); };
  // `clicked` comes only from the user, so the setChecked calls in OnInitDialog neither mark the
  // page as changed nor update the enabling, which is why OnInitDialog ends with a call of its
  // own.
  for (QCheckBox* c : {m_checkEnable, m_checkShowAddr, m_checkShowUser, m_checkHtml})
    QObject::connect(c, &QCheckBox::clicked, w, [this, modified] {
      UpdateEnabling();
      modified();
    });
  QObject::connect(m_editMaxLines, &QLineEdit::textEdited, w, modified);
  QObject::connect(m_editMaxLength, &QLineEdit::textEdited, w, modified);
  return w;
}

void CDlgChat::OnInitDialog() {
  m_checkEnable->setChecked(app_.GetSetting("EnableChat", 1) != 0);
  m_checkShowAddr->setChecked(app_.GetSetting("ChatShowAddr", 1) != 0);
  m_checkShowUser->setChecked(app_.GetSetting("ChatShowUsername", 1) != 0);
  m_editMaxLines->setText(QString::number(app_.GetSetting("ChatMaxLines", 8)));
  m_editMaxLength->setText(QString::number(app_.GetSetting("ChatMaxMsgLen", 80)));
  m_checkHtml->setChecked(app_.GetSetting("ChatAllowHtml", 0) != 0);
  UpdateEnabling();
}

void CDlgChat::UpdateEnabling() {
  const bool on = m_checkEnable->isChecked();
  for (QWidget* c : std::initializer_list<QWidget*>{m_checkShowAddr, m_checkShowUser, m_editMaxLines, m_checkHtml})
    c->setEnabled(on);
}

void CDlgChat::OnApply(intptr_t) {
  // The options below are stored even while chat is off, so they are still there when it is
  // enabled again.
  app_.SetSetting("EnableChat", m_checkEnable->isChecked() ? 1 : 0);
  app_.SetSetting("ChatShowAddr", m_checkShowAddr->isChecked() ? 1 : 0);
  app_.SetSetting("ChatShowUsername", m_checkShowUser->isChecked() ? 1 : 0);
  app_.SetSetting("ChatAllowHtml", m_checkHtml->isChecked() ? 1 : 0);
  uint32_t value = 0;
  // A field that holds no number leaves its stored setting alone; the two limits are judged
  // separately, so one can be saved without the other.
  if (NumberFieldHolds(m_editMaxLines, &value)) app_.SetSetting("ChatMaxLines", value);
  if (NumberFieldHolds(m_editMaxLength, &value)) app_.SetSetting("ChatMaxMsgLen", value);
}
