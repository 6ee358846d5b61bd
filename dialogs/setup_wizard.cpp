/*
 * Leads the user through naming an image and choosing how to publish it, then turns the answers
 * into stored settings. The pages with fields share one CKeyTree, which RunSetupWizard owns and
 * the wizard carries as its data pointer. BuildSetupWizard seeds that tree and links the page
 * slots, and CWzPubType picks the branch that Next follows. Only an answer of IDOK leads to
 * ApplyWizard, which sets up the image first and then, by the publish choice, does no more, sets
 * up the local web server, or adds a publishing task.
 */
#include "dialogs/setup_wizard.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSysInfo>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/main_frame.h"
#include "app/res_icons.h"
#include "app/zr_app.h"
#include "capture/capture_window.h"
#include "capture/image_list.h"
#include "controls/common_dialogs.h"
#include "controls/number_field.h"
#include "controls/prompter.h"
#include "controls/ui_clock.h"
#include "dialogs/device_pages.h"
#include "dialogs/field_checks.h"
#include "dialogs/page_helpers.h"
#include "dialogs/pub_pages.h"
#include "dialogs/pub_task_logic.h"
#include "dialogs/pub_task_pages.h"
#include "dialogs/server_lists.h"
#include "dialogs/wizard.h"
#include "foundation/config_file.h"
#include "foundation/event_log.h"
#include "foundation/key_tree.h"
#include "foundation/path_utils.h"
#include "foundation/protected_password.h"
#include "foundation/reg_value_list.h"
#include "imaging/offscreen_canvas.h"
#include "net/mime_message.h"
#include "platform/socket.h"
#include "publish/pub_info.h"
#include "webserver/web_stores.h"

using namespace pages;

namespace {

// Set in the local server page's values while a stored guest password that cannot be read
// is to stay as it is.
constexpr char kPasswordKept[] = "WebServerHttpPasswordKept";

// The static is built on first use and handed out by reference, so SetSetupWizardRunner can
// replace it. While it is empty, RunSetupWizard runs the wizard modally.
SetupWizardRunner& Runner() {
  static SetupWizardRunner runner;
  return runner;
}

// The cast is unchecked. It holds because BuildSetupWizard points m_pData at a CKeyTree, so a
// wizard that reuses these pages has to carry one too.
CKeyTree* WizardTree(const QWidget* page) { return static_cast<CKeyTree*>(GetWizardData(page)); }
// Null only when there is no tree or the key cannot be had, which the OnReload methods report as
// -1. Asking for a key creates it, so a page's first visit finds an empty key rather than none.
CRegValueList* WizardKey(const QWidget* page, const char* name) {
  CKeyTree* tree = WizardTree(page);
  return tree ? tree->GetOrAddKey(name) : nullptr;
}

QPushButton* BrowseButton(QWidget* parent, int id) {
  auto* b = new QPushButton(QStringLiteral("..."), parent);
  b->setObjectName(QString::number(id));
  b->setIcon(ResQIcon(309));
  // Qt makes push buttons in a dialog auto-default. Left on, Enter in a field could open the
  // browser instead of moving the wizard on.
  b->setAutoDefault(false);
  return b;
}

QComboBox* EditableCombo(QWidget* parent, int id) {
  auto* c = new QComboBox(parent);
  c->setEditable(true);
  c->setObjectName(QString::number(id));
  return c;
}

// The table holds lower-case extensions without a dot, so the name's extension is lowered before
// the comparison: "Photo.JPG" gives "jpg" and matches. The cast to unsigned char is needed because
// tolower is undefined for negative values, which bytes of UTF-8 names can be.
bool IsPictureName(const std::string& name) {
  static const char* const kExtensions[] = {"bmp", "dib", "jpg", "jpeg", "png", "wmf", "emf", "gif", "ico"};
  std::string ext(GetFileExtension(name));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return std::find_if(std::begin(kExtensions), std::end(kExtensions), [&](const char* e) { return ext == e; }) !=
         std::end(kExtensions);
}

// Compared as Unicode rather than byte by byte, so accented letters that differ only in case also
// count as the same.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return QString::fromUtf8(a.c_str()).compare(QString::fromUtf8(b.c_str()), Qt::CaseInsensitive) == 0;
}

// The welcome page takes Enter itself: it moves the wizard on.
class WelcomeWidget : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // Accepting the event ends it here. Passed on, Enter would reach the dialog's default button and
  // Escape would reject the dialog.
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      event->accept();
      WizardNext(this);
      return;
    }
    if (event->key() == Qt::Key_Escape) {  // Cancel does nothing inside the page
      event->accept();
      return;
    }
    QWidget::keyPressEvent(event);
  }
};

}  // namespace

void SetSetupWizardRunner(SetupWizardRunner runner) { Runner() = std::move(runner); }

std::string DefaultWebRoot(const std::string& programFolder) { return BuildPath(programFolder, "MyWebSite", '/'); }
std::string DefaultPictureFolder(const std::string& programFolder) {
  return BuildPath(programFolder, "Webcam Images", '/');
}

// Port 80 is the default for http and is left out, while 8080 puts ":8080" into both lines. The
// second line, with the numeric address, appears only when the host was resolved; otherwise
// address is not read.
std::string ServerAddressText(const std::string& host, uint32_t address, bool resolved, uint32_t port) {
  const std::string portText = port != 80 ? ":" + std::to_string(port) : std::string();
  std::string text = "http://" + host + portText + "/";
  if (resolved) text += "\r\nhttp://" + platform::Ipv4Text(address) + portText + "/";
  return text;
}

// ---- Welcome ----

QWidget* CWzWelcome::CreatePageWindow(QWidget* parent) {
  auto* w = new WelcomeWidget(parent);
  // A plain QWidget takes no keyboard focus by default, and without focus keyPressEvent would not
  // see Enter.
  w->setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QHBoxLayout(w);
  auto* icon = new QLabel(w);
  icon->setPixmap(ResQIcon(312).pixmap(32, 32));
  layout->addWidget(icon, 0, Qt::AlignTop);
  auto* text = new QLabel(
      QStringLiteral("This wizard will help you get started publishing your images.\n\nClick 'Next' to continue."), w);
  text->setWordWrap(true);
  layout->addWidget(text, 1);
  return w;
}

// ---- Image Properties ----

QWidget* CWzCam::CreatePageWindow(QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* grid = new QGridLayout(w);
  grid->addWidget(new QLabel(QStringLiteral("Type a name to identify this image"), w), 0, 0, 1, 4);
  m_editName = new QLineEdit(w);
  m_editName->setObjectName(QStringLiteral("1000"));
  grid->addWidget(m_editName, 1, 0, 1, 4);
  grid->addWidget(new QLabel(QStringLiteral("Image Type"), w), 2, 0, 1, 4);
  m_radioBlank = new QRadioButton(QStringLiteral("Blank"), w);
  m_radioBlank->setObjectName(QStringLiteral("1014"));
  m_radioVideo = new QRadioButton(QStringLiteral("Video"), w);
  m_radioVideo->setObjectName(QStringLiteral("1003"));
  m_radioImage = new QRadioButton(QStringLiteral("Image"), w);
  m_radioImage->setObjectName(QStringLiteral("1007"));
  auto* group = new QButtonGroup(w);
  group->addButton(m_radioBlank, 0);
  group->addButton(m_radioVideo, 1);
  group->addButton(m_radioImage, 2);
  grid->addWidget(m_radioBlank, 3, 0);
  grid->addWidget(m_radioVideo, 4, 0);
  m_comboDevice = new QComboBox(w);
  m_comboDevice->setObjectName(QStringLiteral("1012"));
  grid->addWidget(m_comboDevice, 4, 1, 1, 3);
  grid->addWidget(m_radioImage, 5, 0);
  m_comboBackground = EditableCombo(w, 1013);
  grid->addWidget(m_comboBackground, 5, 1, 1, 2);
  m_buttonBrowse = BrowseButton(w, 1009);
  grid->addWidget(m_buttonBrowse, 5, 3);
  m_checkCustom = AddCheck(w, "Custom Size", 1016);
  grid->addWidget(m_checkCustom, 6, 0);
  m_editWidth = new QLineEdit(w);
  m_editWidth->setObjectName(QStringLiteral("1017"));
  m_editHeight = new QLineEdit(w);
  m_editHeight->setObjectName(QStringLiteral("1019"));
  // The largest picture a canvas is made at.
  SetNumberField(m_editWidth, {"width of the Custom Size", 1, 4096});
  SetNumberField(m_editHeight, {"height of the Custom Size", 1, 4096});
  grid->addWidget(m_editWidth, 6, 1);
  grid->addWidget(new QLabel(QStringLiteral("X"), w), 6, 2);
  grid->addWidget(m_editHeight, 6, 3);
  grid->setRowStretch(7, 1);
  // clicked comes from the user's action and not from setChecked, so OnReload has to call Enable
  // itself after it sets the buttons.
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{m_radioBlank, m_radioVideo, m_radioImage, m_checkCustom})
    QObject::connect(b, &QAbstractButton::clicked, w, [this] { Enable(); });
  QObject::connect(m_buttonBrowse, &QPushButton::clicked, w, [this] { OnBrowse(); });
  // FillBackgrounds lists bare file names, so the chosen entry is joined to the folder of the
  // current background. If background_ is itself a folder, that folder serves, and if it is empty,
  // "Overlay Images" under the program folder does.
  QObject::connect(m_comboBackground, &QComboBox::activated, w, [this](int index) {
    if (index < 0) return;
    const std::string folder = IsFile(background_) ? GetDirectoryPart(background_) : background_;
    PickBackground(BuildPath(folder.empty() ? BuildPath(services_.programFolder, "Overlay Images", '/') : folder,
                             S(m_comboBackground->itemText(index)), '/'));
  });
  // Typing updates background_ only when the text leads to an existing file, either as it stands
  // or as a name within the current background's folder. Half-typed text therefore leaves the last
  // good choice, and the folder that names are joined to, in place.
  QObject::connect(m_comboBackground, &QComboBox::editTextChanged, w, [this](const QString& text) {
    const std::string typed = S(text);
    if (IsFile(typed)) {
      background_ = typed;
      return;
    }
    const std::string folder = IsFile(background_) ? GetDirectoryPart(background_) : background_;
    const std::string joined = BuildPath(folder, typed, '/');
    if (!folder.empty() && IsFile(joined)) background_ = joined;
  });
  return w;
}

void CWzCam::OnInitDialog() {
  // Proposed once, when the page opens. OnReload passes it as the fallback for a name not yet
  // stored, so later reloads offer the same proposal.
  proposedName_ = services_.images ? ProposeImageName(*services_.images) : std::string("Image 1");
  OnReload(0);
}

intptr_t CWzCam::OnReload(intptr_t) {
  CRegValueList* key = WizardKey(Window(), "CWzCam");
  {
    SignalsBlocked quiet(m_comboDevice);
    FillDeviceList(m_comboDevice);
    // The device is found by its item data, not by its place in the list. A stored driver that is
    // no longer listed falls back to the first device, and an empty list to no selection.
    const int found = m_comboDevice->findData(Number(key, "Driver", 0));
    m_comboDevice->setCurrentIndex(found >= 0 ? found : (m_comboDevice->count() ? 0 : -1));
  }
  m_editName->setText(Q(Text(key, "Name", proposedName_.c_str())));
  m_checkCustom->setChecked(Number(key, "CustomSize", 0) != 0);
  m_editWidth->setText(Q(Text(key, "Width", "320")));
  m_editHeight->setText(Q(Text(key, "Height", "240")));
  // BckType is 0 for blank, 1 for video and 2 for a picture file, as OnLeave writes it. A missing
  // value or one outside that range selects video.
  const uint32_t type = Number(key, "BckType", 1);
  (type == 0 ? m_radioBlank : type == 2 ? m_radioImage : m_radioVideo)->setChecked(true);
  background_ = Text(key, "ImageFile");
  FillBackgrounds();
  Enable();
  return key ? 0 : -1;
}

void CWzCam::FillBackgrounds() {
  // The signals must stay blocked while the list is refilled. An editable combo box takes over the
  // text of the first item added to it when empty, and the editTextChanged handler would then
  // change background_ to that file.
  SignalsBlocked quiet(m_comboBackground);
  m_comboBackground->clear();
  std::string folder;
  // Lists the folder the background file lies in, or the background itself when it is an existing
  // folder, or else the supplied overlay folder.
  if (IsFile(background_)) folder = GetDirectoryPart(background_);
  else if (!background_.empty() && PathExists(background_)) folder = background_;
  else folder = BuildPath(services_.programFolder, "Overlay Images", '/');
  QDir dir(Q(folder));
  for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
    if (IsPictureName(S(name))) m_comboBackground->addItem(name);
  // The edit field shows the full path although the entries are bare names, because OnLeave stores
  // the text of this field as the image file.
  m_comboBackground->setEditText(Q(background_));
}

void CWzCam::PickBackground(const std::string& path) {
  // A path that is no file, or that is already the background apart from letter case, changes
  // nothing and adds no second entry.
  if (!IsFile(path) || SameIgnoringCase(path, background_)) return;
  background_ = path;
  SignalsBlocked quiet(m_comboBackground);
  m_comboBackground->addItem(Q(path));
  m_comboBackground->setCurrentIndex(m_comboBackground->count() - 1);
  m_comboBackground->setEditText(Q(path));
}

void CWzCam::OnBrowse() {
  std::string file = background_;
  // The dialog opens at the present background. Cancelling returns before background_ is touched.
  if (!OpenFileDialog(&file, "Choose Background Image",
                      "All Images (*.bmp;*.jpg;*.jpeg;*.png;*.ico)|*.bmp;*.jpg;*.jpeg;*.png;*.ico|All Files (*.*)|*.*|",
                      "jpg", Window(), OFN_FILEMUSTEXIST))
    return;
  background_ = file;
  FillBackgrounds();
}

// Each input is usable only under the choice it belongs to: the sizes under Custom Size, the
// device under Video, the picture and its browse button under Image. Disabled fields keep their
// text, and OnLeave stores it all the same.
void CWzCam::Enable() {
  const bool custom = m_checkCustom->isChecked();
  m_editWidth->setEnabled(custom);
  m_editHeight->setEnabled(custom);
  m_comboDevice->setEnabled(m_radioVideo->isChecked());
  m_comboBackground->setEnabled(m_radioImage->isChecked());
  m_buttonBrowse->setEnabled(m_radioImage->isChecked());
}

// Writes the answers whatever the direction, so they are there for OnReload on a later visit and
// for ApplyWizard after Finish. The sizes go in as typed text, which is why ApplyWizard checks
// their range again.
void CWzCam::OnLeave(uintptr_t, intptr_t) {
  CRegValueList* key = WizardKey(Window(), "CWzCam");
  if (!key) return;
  key->SetString("Name", S(m_editName->text()));
  key->SetString("Width", S(m_editWidth->text()));
  key->SetString("Height", S(m_editHeight->text()));
  key->SetDword("CustomSize", m_checkCustom->isChecked() ? 1 : 0);
  key->SetDword("BckType", m_radioBlank->isChecked() ? 0 : m_radioImage->isChecked() ? 2 : 1);
  // With no device selected there is no data to store, and a driver number stored earlier stays as
  // it was.
  if (m_comboDevice->currentIndex() >= 0) key->SetDword("Driver", m_comboDevice->currentData().toUInt());
  key->SetString("ImageFile", S(m_comboBackground->currentText()));
}

// Only direction 1 is checked, so a bad name never keeps the user from leaving by another way.
// Returning 1 holds the wizard on this page and 0 lets it go.
intptr_t CWzCam::OnQueryLeave(uintptr_t direction, intptr_t) {
  if (direction != 1) return 0;
  // Refused here rather than found out after Finish, when every answer would be lost.
  const std::string name = S(m_editName->text());
  if (name.empty()) {
    ui::Prompter().MessageBox(Window(), "Image Name cannot be blank", "Blank Field", ui::MB_OK | ui::MB_ICONERROR);
    return 1;
  }
  if (!CImgList::IsSafeImageName(name)) {
    ui::Prompter().MessageBox(Window(), "An image name cannot be \".\" or \"..\", or contain '/' or '\\'",
                              "Image Name", ui::MB_OK | ui::MB_ICONERROR);
    return 1;
  }
  return 0;
}

// ---- Publish Method ----

QWidget* CWzPubType::CreatePageWindow(QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* layout = new QVBoxLayout(w);
  // The order of the rows is the meaning of PubType: 0 none, 1 local server, 2 FTP, 3 e-mail, 4
  // disk. The same number indexes m_radio and kAhead and selects the branch in ApplyWizard, so a
  // row moved here has to move there too.
  static const struct {
    const char* text;
    int id;
  } kChoices[5] = {
      {"I do not want to publish at this time.", 1131},
      {"I want to images to be served to the web from this computer.", 1128},
      {"I want to upload images to a remote FTP server.", 1129},
      {"I want to send images to an E-mail address.", 1130},
      {"I want to save the images to a local file.", 1132},
  };
  auto* group = new QButtonGroup(w);
  for (int i = 0; i < 5; ++i) {
    m_radio[i] = new QRadioButton(QString::fromUtf8(kChoices[i].text), w);
    m_radio[i]->setObjectName(QString::number(kChoices[i].id));
    group->addButton(m_radio[i], i);
    layout->addWidget(m_radio[i]);
    QObject::connect(m_radio[i], &QRadioButton::clicked, w, [this] { Choose(); });
  }
  layout->addStretch(1);
  return w;
}

intptr_t CWzPubType::OnReload(intptr_t) {
  CRegValueList* key = WizardKey(Window(), "CWzPubType");
  const uint32_t choice = Number(key, "PubType", 0);
  // The bound keeps a stored value from indexing past the five buttons: 4 selects the last one, 5
  // falls back to the first.
  m_radio[choice < 5 ? choice : 0]->setChecked(true);
  // setChecked emits no clicked signal, so the Next slot is set here. Without this call Next would
  // keep the slot given in BuildSetupWizard until the user clicked a choice.
  Choose();
  return key ? 0 : -1;
}

void CWzPubType::Choose() {
  int choice = 0;
  for (int i = 0; i < 5; ++i)
    if (m_radio[i]->isChecked()) choice = i;
  // The slots of the local server, FTP, e-mail and disk pages lie 1, 2, 3 and 5 ahead.
  static const int kAhead[5] = {0, 1, 2, 3, 5};
  const int index = WizardGetIndex(Window());
  // The method page sits in slot 2, so local server leads to 3, FTP to 4, e-mail to 5 and disk to
  // 2 + 5 = 7. Slot 6 is skipped because it is the second e-mail page. Not publishing, or a page
  // without an index, leaves no next slot.
  WizardSetNext(Window(), choice == 0 || index < 0 ? -1 : index + kAhead[choice]);
  // Stored at every choice rather than on leaving. As OnReload also comes through here, a page
  // once shown has a PubType even if nothing was clicked.
  if (CRegValueList* key = WizardKey(Window(), "CWzPubType")) key->SetDword("PubType", static_cast<uint32_t>(choice));
}

// ---- Local Web Server ----

QWidget* CWzLocalServer::CreatePageWindow(QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* grid = new QGridLayout(w);
  m_editRoot = AddEdit(grid, w, 0, "Root Directory", 1130);
  m_buttonBrowse = BrowseButton(w, 1131);
  grid->addWidget(m_buttonBrowse, 0, 2);
  m_editFilename = AddEdit(grid, w, 1, "Image Filename", 1044);
  grid->addWidget(new QLabel(QStringLiteral("Extension determines image type. (jpg;png;bmp;tga;tif;pcx)"), w), 2, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Advanced"), w), 3, 0);
  grid->addWidget(new QLabel(QStringLiteral("TCP Port"), w), 4, 0);
  m_comboPort = EditableCombo(w, 1041);
  grid->addWidget(m_comboPort, 4, 1);
  m_editPassword = AddEdit(grid, w, 5, "Guest Password", 1133);
  m_editPassword->setEchoMode(QLineEdit::Password);
  grid->addWidget(new QLabel(QStringLiteral("Server Address"), w), 6, 0);
  m_editAddress = new QPlainTextEdit(w);
  m_editAddress->setObjectName(QStringLiteral("1128"));
  m_editAddress->setReadOnly(true);
  m_editAddress->setMaximumHeight(60);
  grid->addWidget(m_editAddress, 6, 1, 1, 2);
  grid->setRowStretch(7, 1);
  QObject::connect(m_buttonBrowse, &QPushButton::clicked, w, [this] { OnBrowse(); });
  QObject::connect(m_comboPort, &QComboBox::editTextChanged, w, [this] { ShowAddress(); });
  return w;
}

void CWzLocalServer::OnInitDialog() {
  {
    // Adding the first item changes the edit text. Blocked, this does not set off ShowAddress
    // before the host name and address are known.
    SignalsBlocked quiet(m_comboPort);
    m_comboPort->addItem(QStringLiteral("80"));
  }
  // The host is looked up once here, not at every keystroke in the port field: a lookup
  // can block for seconds.
  host_ = S(QSysInfo::machineHostName());
  int error = 0;
  resolved_ = !host_.empty() && platform::ResolveIpv4(host_.c_str(), &address_, &error);
  OnReload(0);
  // Called outright because OnReload brings it about only through a change of the port text, and a
  // port field that already reads "80" does not change.
  ShowAddress();
}

// Each field is filled from the answers given earlier in this run if there are any, then from the
// stored settings where they hold the value, and last from a default. Looking at the wizard's own
// key first is what keeps a changed answer when the user comes back to the page.
intptr_t CWzLocalServer::OnReload(intptr_t) {
  CRegValueList* key = WizardKey(Window(), "CWzLocalServer");
  std::string root = Text(key, "RootDir");
  if (root.empty() && services_.webServer) {
    // The server's root folder may be mapped under an empty name, "/" or "\". The first such entry
    // met supplies the folder.
    for (const auto& [folder, disk] : ReadValueMap(*services_.webServer, "FolderMap")) {
      if (folder.empty() || folder == "/" || folder == "\\") {
        root = disk;
        break;
      }
    }
  }
  if (root.empty()) root = DefaultWebRoot(services_.programFolder);
  uint32_t port = 80;
  if (key && key->FindValue("WebServerPort")) port = key->GetDword("WebServerPort", 80);
  else if (services_.settings) services_.settings->GetGroupDword("Settings", "WebServerPort", &port);
  port = std::min<uint32_t>(port, 65535);
  std::string password;
  // Asks whether the value exists, not whether it is empty. A password the user cleared on an
  // earlier visit thus stays cleared instead of being fetched from the settings again.
  if (key && key->FindValue("WebServerHttpPassword")) {
    password = Text(key, "WebServerHttpPassword");
    // OnLeave left an empty password and this mark if the stored one could not be read. Taking the
    // mark back keeps that state through any number of visits.
    unreadable_ = Number(key, kPasswordKept, 0) != 0;
  } else if (services_.settings) {
    std::string stored;
    if (services_.settings->GetString(services_.settings->FindGroup("Settings"), "WebServerHttpPassword", stored))
      unreadable_ = !UnprotectPassword(stored, password);
  }
  if (password.size() > 255) password.resize(255);
  // The proposal comes from the name stored by the image page. Once a file name has been stored
  // here it wins, so renaming the image afterwards does not alter it.
  std::string file = Text(key, "Filename");
  if (file.empty()) file = WebFileNameFor(Text(Key(Window(), "CWzCam"), "Name"));
  m_editRoot->setText(Q(root));
  m_comboPort->setEditText(QString::number(port));
  // setText also clears the field's modified flag. OnLeave relies on that: a set flag there means
  // the user edited the password after this line.
  m_editPassword->setText(Q(password));
  m_editFilename->setText(Q(file));
  return key ? 0 : -1;
}

// Text that does not start with a digit counts as port 80, and larger numbers are held at 65535:
// "8080" gives 8080, "web" gives 80 and "70000" gives 65535. OnLeave can therefore store a usable
// number even when the page is left with a bad entry.
uint32_t CWzLocalServer::Port() const {
  const std::string text = S(m_comboPort->currentText());
  if (text.empty() || text[0] < '0' || text[0] > '9') return 80;
  return std::min<uint32_t>(ReadUDecimal(text), 65535);
}

void CWzLocalServer::ShowAddress() {
  // While the field holds no port a server could have, there is no address to show.
  if (!PortProblem(S(m_comboPort->currentText())).empty()) {
    m_editAddress->clear();
    return;
  }
  m_editAddress->setPlainText(Q(ServerAddressText(host_, address_, resolved_, Port())).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void CWzLocalServer::OnBrowse() {
  std::string folder = S(m_editRoot->text());
  const std::string start = folder;
  if (BrowseForFolder(Window(), "Choose Root Folder", &folder, start.c_str())) m_editRoot->setText(Q(folder));
}

// The checks run in order and only the first problem is shown, with the blank fields under a
// caption of their own. The image's file name may hold no separator and may not be "." or "..",
// since ApplyWizard enters it as a plain name in the server's ImageMap. Directions other than 1
// pass unchecked.
intptr_t CWzLocalServer::OnQueryLeave(uintptr_t direction, intptr_t) {
  if (direction != 1) return 0;
  std::string problem, caption = "Local Web Server";
  const std::string file = S(m_editFilename->text());
  if (S(m_editRoot->text()).empty()) {
    problem = "Root Directory cannot be blank";
    caption = "Blank Field";
  } else if (file.empty()) {
    problem = "Image Filename cannot be blank";
    caption = "Blank Field";
  } else if (file.find_first_of("/\\") != std::string::npos || file == "." || file == "..") {
    problem = "The file name must not hold a folder";
  } else if (problem = PortProblem(S(m_comboPort->currentText())); problem.empty()) {
    problem = CredentialProblem(S(m_editPassword->text()), "Guest Password");
  }
  if (problem.empty()) return 0;
  ui::Prompter().MessageBox(Window(), problem, caption, ui::MB_OK | ui::MB_ICONERROR);
  return 1;
}

void CWzLocalServer::OnLeave(uintptr_t, intptr_t) {
  CRegValueList* key = WizardKey(Window(), "CWzLocalServer");
  if (!key) return;
  key->SetString("RootDir", S(m_editRoot->text()));
  key->SetDword("WebServerPort", Port());
  // A stored password that cannot be read shows as an empty field: unless one is typed,
  // the stored one stays (and with it whether guests need one), never the empty field.
  if (unreadable_ && !m_editPassword->isModified()) {
    // The mark tells ApplyWizard to leave the stored password and the guest setting alone, and
    // OnReload that the empty text is not an answer.
    key->SetDword(kPasswordKept, 1);
    key->SetString("WebServerHttpPassword", "");
  } else {
    // The field now speaks for itself, so the mark must go. If it stayed, ApplyWizard would ignore
    // a newly typed password.
    unreadable_ = false;
    key->RemoveValue(kPasswordKept);
    key->SetString("WebServerHttpPassword", S(m_editPassword->text()));
  }
  key->SetString("Filename", S(m_editFilename->text()));
}

// ---- E-mail Message ----

QWidget* CWzEmailMsg::CreatePageWindow(QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* grid = new QGridLayout(w);
  grid->addWidget(new QLabel(QStringLiteral("To"), w), 0, 0);
  m_comboTo = EditableCombo(w, 1101);
  grid->addWidget(m_comboTo, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("From"), w), 1, 0);
  m_comboFrom = EditableCombo(w, 1100);
  grid->addWidget(m_comboFrom, 1, 1);
  m_editSubject = AddEdit(grid, w, 2, "Subject", 1106);
  m_editMsg = new QPlainTextEdit(w);
  m_editMsg->setObjectName(QStringLiteral("1134"));
  grid->addWidget(m_editMsg, 3, 0, 1, 2);
  return w;
}

intptr_t CWzEmailMsg::OnReload(intptr_t) {
  // This is the key that BuildSetupWizard seeds from a fresh task and ApplyWizard reads back into
  // one, so the value names used on this page are those of the serialised task.
  CRegValueList* key = WizardKey(Window(), "PUBINFO");
  m_comboTo->setEditText(Q(Text(key, "To")));
  m_comboFrom->setEditText(Q(Text(key, "From")));
  std::string subject = Text(key, "Subject");
  if (subject.empty()) subject = "Webcam Image";
  m_editSubject->setText(Q(subject));
  m_editMsg->setPlainText(Q(Text(key, "Msg")));
  return key ? 0 : -1;
}

intptr_t CWzEmailMsg::OnQueryLeave(uintptr_t direction, intptr_t) {
  const std::string to = S(m_comboTo->currentText()), from = S(m_comboFrom->currentText()),
                    subject = S(m_editSubject->text());
  // Stored before any check and for every direction, so going back with incomplete fields loses
  // nothing. The checks below can only refuse the way forward.
  if (CRegValueList* key = WizardKey(Window(), "PUBINFO")) {
    key->SetString("To", to);
    key->SetString("From", from);
    key->SetString("Subject", subject);
    key->SetString("Msg", S(m_editMsg->toPlainText()));
  }
  if (direction == 1 && (to.empty() || from.empty() || subject.empty())) {
    ui::Prompter().MessageBox(Window(), "To field cannot be blank", "Blank Field", ui::MB_OK | ui::MB_ICONERROR);
    return 1;
  }
  // Refused while the user is here to mend it, not at every firing.
  std::string problem = AddressListProblem("To", to);
  // The sender is only kept from adding header lines.
  if (problem.empty() && from.find_first_of("\r\n") != std::string::npos) problem = AddressListProblem("From", from);
  if (direction == 1 && !problem.empty()) {
    ui::Prompter().MessageBox(Window(), problem, "E-mail Message", ui::MB_OK | ui::MB_ICONERROR);
    return 1;
  }
  return 0;
}

// ---- Save To Disk ----

QWidget* CWzSaveToDisk::CreatePageWindow(QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* grid = new QGridLayout(w);
  grid->addWidget(new QLabel(QStringLiteral("Folder in which to save images"), w), 0, 0, 1, 2);
  m_editFolder = new QLineEdit(w);
  m_editFolder->setObjectName(QStringLiteral("1122"));
  grid->addWidget(m_editFolder, 1, 0);
  m_buttonBrowse = BrowseButton(w, 1124);
  grid->addWidget(m_buttonBrowse, 1, 1);
  grid->setRowStretch(2, 1);
  QObject::connect(m_buttonBrowse, &QPushButton::clicked, w, [this] { OnBrowse(); });
  return w;
}

intptr_t CWzSaveToDisk::OnReload(intptr_t) {
  CRegValueList* key = PubKey(Window());
  std::string path = Text(key, "Path");
  // The default folder is only shown here. It enters the key when the user goes forward and
  // OnQueryLeave accepts it.
  if (path.empty()) path = DefaultPictureFolder(programFolder_);
  m_editFolder->setText(Q(path));
  return key ? 0 : -1;
}

void CWzSaveToDisk::OnBrowse() {
  std::string folder = S(m_editFolder->text());
  const std::string start = folder;
  if (!BrowseForFolder(Window(), "File Path", &folder, start.c_str())) return;
  // A folder picked in the browser is stored at once and so survives going back, whereas one typed
  // by hand is stored only on the way forward.
  if (CRegValueList* key = PubKey(Window())) key->SetString("Path", folder);
  m_editFolder->setText(Q(folder));
}

intptr_t CWzSaveToDisk::OnQueryLeave(uintptr_t direction, intptr_t) {
  if (direction != 1) return 0;
  std::string folder = S(m_editFolder->text());
  if (folder.empty()) {
    ui::Prompter().MessageBox(Window(), "You must specify a folder name", "No Folder", ui::MB_OK | ui::MB_ICONERROR);
    return 1;
  }
  // The helper gets the folder by pointer and may hand back another text, so the field and the key
  // are both set from the result. When it answers false the wizard stays on this page and nothing
  // is stored.
  if (!OfferToCreateFolder(Window(), &folder)) return 1;
  m_editFolder->setText(Q(folder));
  if (CRegValueList* key = PubKey(Window())) key->SetString("Path", folder);
  return 0;
}

// ---- the wizard ----

void BuildSetupWizard(CDlgWizard& wizard, CKeyTree& tree, const CSetupWizardServices& services) {
  // The tree starts with the values of a fresh task, so the publishing pages find defaults to show
  // and ApplyWizard finds a whole task even where the user changed little. kWrite goes from the
  // task to the key, and kRead, used in ApplyWizard, goes the other way.
  PUBINFO task;
  InitPubInfo(task);
  task.email = std::make_unique<CPubTaskBuffers>();
  if (CRegValueList* key = tree.GetOrAddKey("PUBINFO")) {
    SerializePubInfo(PubSerialize::kWrite, task, *key);
    FillNameDefaults(*key);
  }
  wizard.setWindowTitle(QStringLiteral("D-I Zoved"));
  wizard.SetHelpFolder(BuildPath(services.programFolder, "Help").c_str());
  // Only the pointer is kept, so the tree has to outlive the wizard and its pages.
  wizard.m_pData = &tree;
  // The last two arguments are the slots for Next and Back, with -1 for none. After slot 2 the
  // ways are 3 for the local server, 4 then 8 for FTP, 5, 6 then 8 for e-mail, and 7 then 8 for
  // disk. Choose computes its targets from the distance between slots, so renumbering pages means
  // changing kAhead as well.
  wizard.SetPage(0, std::make_unique<CWzWelcome>(), 132, "Setup Wizard", "setup_wizard.htm", 1, -1);
  wizard.SetPage(1, std::make_unique<CWzCam>(services), 179, "Image Properties", "setupwizard_image.htm", 2, 0);
  wizard.SetPage(2, std::make_unique<CWzPubType>(), 226, "Publish Method", "setupwizard_publishmethod.htm", 999, 1);
  wizard.SetPage(3, std::make_unique<CWzLocalServer>(services), 227, "Local Web Server", "setupwizard_webserver.htm",
                 999, 2);
  auto ftp = std::make_unique<CDlgFtpList>(services.ftpServers, services.programFolder);
  auto email = std::make_unique<CDlgEmailList>(services.emailServers, services.programFolder);
  ftp->SetTasks(services.tasks);
  email->SetTasks(services.tasks);
  wizard.SetPage(4, std::move(ftp), 261, "FTP Settings", "setupwizard_ftp.htm", 8, 2);
  wizard.SetPage(5, std::move(email), 265, "E-mail Server", "setupwizard_email.htm", 6, 2);
  wizard.SetPage(6, std::make_unique<CWzEmailMsg>(), 269, "E-mail Message", "setupwizard_emailmsg.htm", 8, 5);
  wizard.SetPage(7, std::make_unique<CWzSaveToDisk>(services.programFolder), 268, "Save To Disk",
                 "setupwizard_save.htm", 8, 2);
  wizard.SetPage(8, std::make_unique<CDlgPubWhen>(), 369, "When To Publish", "setupwizard_whenpublish.htm", 9, 2);
  if (services.motionPage)
    wizard.SetPage(9, services.motionPage(), 196, "Motion Detection", "setupwizard_motion.htm", -1, -1);
  wizard.SetPage(10, std::make_unique<CDlgPubFilename>(), 400, "Filename", "setupwizard_filename.htm", 11, 8);
  wizard.SetPage(11, std::make_unique<CDlgPubSounds>(services.sound), 251, "Sounds", "setupwizard_sounds.htm", -1, -1);
}

// Returns 0 only when there is no image store or the image could not be made or locked. From then
// on it returns 1, even if the publishing task is refused, because the image itself is in place.
int ApplyWizard(CKeyTree& tree, const CSetupWizardServices& services, QWidget* parent) {
  if (!services.images) return 0;
  CRegValueList* cam = tree.GetOrAddKey("CWzCam");
  const std::string name = Text(cam, "Name");
  IMGINFO* image = services.images->AddImage(name.c_str());
  if (!image) return 0;
  // These sizes hold unless Custom Size is on. Each side is then checked alone: a width of 5000
  // with a height of 600 gives 320 by 600, and a side of 0 also falls back to its default.
  uint32_t width = 320, height = 240;
  if (Number(cam, "CustomSize", 0)) {
    width = ReadUDecimal(Text(cam, "Width", "320"));
    height = ReadUDecimal(Text(cam, "Height", "240"));
    // A size the canvas cannot be made at would leave an image that never composes.
    if (width == 0 || width > 4096) width = 320;
    if (height == 0 || height > 4096) height = 240;
  }
  {
    // The canvas, rectangle, flags and settings change together under the image's lock, so code
    // that takes the same lock never sees a new canvas with an old rectangle.
    CMutexGuard lock(image->lock);
    if (!lock) return 0;
    image->composed->Create(nullptr, 0, 0, static_cast<int>(width), static_cast<int>(height));
    // The rectangle starts at 0, 0, so its right and bottom are the canvas's width and height, and
    // the two have to be set from the same numbers.
    image->Rect = RECT{0, 0, static_cast<int>(width), static_cast<int>(height)};
    // A custom size is the image's own: a live video image keeps it instead of taking the
    // device's frame size.
    if (Number(cam, "CustomSize", 0)) image->Flags1 |= kImageOwnRect;
    else image->Flags1 &= ~static_cast<uint32_t>(kImageOwnRect);
    CFGGROUP* g = image->settings->FindOrAddGroup("Settings");
    const uint32_t type = Number(cam, "BckType", 0);
    image->settings->SetDword(g, "Type", type);
    // Only the value that belongs to the chosen type is written. An image of that name set up
    // before keeps its other source setting.
    if (type == kBackgroundVideo) image->settings->SetDword(g, "Driver", Number(cam, "Driver", 0));
    if (type == kBackgroundPicture) image->settings->SetString(g, "BckImage", Text(cam, "ImageFile"));
    image->MarkEdited();  // the wizard may have set up an image of that name again
  }

  CRegValueList* pubType = tree.GetKey("CWzPubType");
  // The all-ones value stands for a choice never stored. It matches no branch below, so the run
  // goes on to the task part with the type that PUBINFO holds.
  const uint32_t choice = pubType && pubType->FindValue("PubType") ? pubType->GetDword("PubType", 0) : 0xFFFFFFFFu;
  if (choice == 0) return 1;
  if (choice == 1) {
    CRegValueList* local = tree.GetOrAddKey("CWzLocalServer");
    const std::string root = Text(local, "RootDir");
    if (!root.empty() && services.webServer) {
      // OnReload accepts three spellings of the root and takes the first it meets. Dropping two of
      // them and writing the empty one leaves a single root entry, so an older folder cannot win
      // over the new one.
      services.webServer->RemoveValue("FolderMap", "/");
      services.webServer->RemoveValue("FolderMap", "\\");
      if (CRegValueList* map = services.webServer->GetOrAddKey("FolderMap")) map->SetString("", root);
      // A root folder that cannot be created is only logged. The mapping stays, and the rest of
      // the server setup goes on.
      if (!PathExists(root) && !CreateDirectoryTree(root))
        LogMessage("Setup Wizard", ("The web server's root folder \"" + root + "\" could not be created.").c_str(),
                   nullptr, kLogError);
    }
    if (services.settings) {
      // The guard spans the port, the guest flag and the password, so they change as one for
      // others that take this mutex.
      CMutexGuard lock(services.settings->Mutex());
      CFGGROUP* g = services.settings->FindOrAddGroup("Settings");
      services.settings->SetDword(g, "WebServerPort", Number(local, "WebServerPort", 80));
      const std::string password = Text(local, "WebServerHttpPassword");
      std::string stored;
      if (Number(local, kPasswordKept, 0) != 0) {
        // The stored password could not be read and none was typed: it stays as it is.
      } else if (!password.empty() && ProtectPassword(password, stored)) {
        services.settings->SetDword(g, "WebServerHttp", 1);
        services.settings->SetString(g, "WebServerHttpPassword", stored);
      } else {
        // No password, or none that can be stored sealed: the pages stay open to guests
        // rather than the password lying in the clear in the file.
        services.settings->SetDword(g, "WebServerHttp", 0);
        services.settings->SetString(g, "WebServerHttpPassword", "");
      }
    }
    if (local) local->SetString("WebServerHttpPassword", "");  // the clear copy goes
    if (services.webServer) {
      const std::string file = Text(local, "Filename");
      // Maps the file name to the image's name. Without a file name no entry is made, as there
      // would be nothing to ask the server for.
      if (!file.empty())
        if (CRegValueList* map = services.webServer->GetOrAddKey("ImageMap")) map->SetString(file.c_str(), image->name);
    }
    if (ui::Prompter().MessageBox(parent, "Do you want to create HTML pages\r\nand publish them now?",
                                  "Run HTHM Publisher?", ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDYES &&
        services.htmlBuilder)
      services.htmlBuilder();
    // Comes last in this branch, after the folder, port, password and image mapping are stored, so
    // that the server starts with all of them in place.
    if (services.startWebServer) services.startWebServer();
    return 1;
  }
  if (!services.tasks) return 1;
  PUBINFO task;
  task.email = std::make_unique<CPubTaskBuffers>();
  CRegValueList* info = tree.GetOrAddKey("PUBINFO");
  if (info) SerializePubInfo(PubSerialize::kRead, task, *info);
  // Set after the read, as are the type and server below, so that the wizard's choices win over
  // whatever the serialised task held in those fields.
  task.image = image->name;
  if (choice == 2) {
    task.type = kPubFtp;
    task.str = Text(tree.GetKey("CDlgFtpList"), "Server");
  } else if (choice == 3) {
    task.type = kPubEmail;
    task.str = Text(tree.GetKey("CDlgEmailList"), "Server");
  } else if (choice == 4) {
    task.type = kPubDisk;
  }
  // The pages refuse what the task editor refuses; a task that still fails its checks
  // (answers put together by other means) is not kept, and says why.
  CRegValueList check;
  // The task is written to a scratch list because CheckTaskValues works on serialised values, not
  // on a PUBINFO. An empty text means the task may be kept.
  std::string problem = SerializePubInfo(PubSerialize::kWrite, task, check) ? CheckTaskValues(check) : "No task";
  if (!problem.empty()) {
    LogMessage("Setup Wizard", ("The publishing task was not made: " + problem + ".").c_str(), nullptr, kLogError);
    ui::Prompter().MessageBox(parent, problem, kTaskCheckCaption, ui::MB_OK | ui::MB_ICONERROR);
    // The task still belongs to this function, so both ways out from here free it.
    FreePubInfo(task);
    return 1;
  }
  services.tasks->AddTask(task);
  FreePubInfo(task);
  return 1;
}

// ---- the main window's command ----

CSetupWizardServices SetupWizardServicesOf(CMainFrame& frame) {
  // The result holds pointers into the application and references to the frame, so it may be used
  // only while both exist.
  CZrApp& app = frame.App();
  CSetupWizardServices s;
  s.images = &frame.Images();
  s.settings = &app.m_cfgSettings;
  s.webServer = &app.m_regWebServer;
  s.ftpServers = &app.m_cfgFtp;
  s.emailServers = &app.m_cfgSmtp;
  s.tasks = &app.m_pubList;
  s.sound = &app.m_soundThread;
  s.programFolder = app.ProgramFolder();
  s.motionPage = [&app] { return std::make_unique<CDlgMotion>(app); };
  s.htmlBuilder = [&frame] {
    // The hook is looked up when the builder is called, not when the services are put together, so
    // one installed or removed in between is respected.
    if (MainHooks().htmlBuilder) MainHooks().htmlBuilder(frame);
  };
  s.startWebServer = [&frame] {
    // A server that is already running is stopped first, so that this call replaces it.
    frame.StopWebServer();
    return frame.StartWebServer();
  };
  return s;
}

void RunSetupWizard(CMainFrame& frame) {
  const CSetupWizardServices services = SetupWizardServicesOf(frame);
  // Declared before the wizard so that it is destroyed after it, since the wizard and its pages
  // keep a pointer to this tree.
  CKeyTree tree;
  CDlgWizard wizard(CDlgWizard::IDD_SETUP_WIZARD, &frame);
  BuildSetupWizard(wizard, tree, services);
  const int answer = Runner() ? Runner()(wizard) : wizard.DoModal();
  // On any other answer the tree goes away with this function and ApplyWizard never runs, so no
  // image or task is made from the answers.
  if (answer != ui::IDOK) return;
  ApplyWizard(tree, services, &frame);
  CImgList& images = frame.Images();
  // Selects the last image in the list: with three images that is position 2. An empty list gives
  // 0 rather than -1.
  images.SetCurrentPosition(images.Count() > 0 ? static_cast<int>(images.Count()) - 1 : 0);
  frame.OnElementChanged(false);
  frame.App().SaveSettings();
  frame.m_dwRefreshDeadline = ui::UiClock().NowMs() + 1000;  // a full refresh a moment later
}
