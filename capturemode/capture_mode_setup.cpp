/*
 * Builds a settings form from a configuration group, lets the user change it and writes it back on
 * OK. The constructor makes the controls, reads the stored values, lists the drivers and servers,
 * and connects the signals last. From then on the widgets hold the edited state, and the
 * configuration changes only in OnOK, after the typed fields have passed their checks. The
 * settings and the server list are two stores with a mutex each, and no code here holds both
 * mutexes at once.
 */
#include "capturemode/capture_mode_setup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <string>

#include "capture/capture_window.h"
#include "capturemode/capture_mode_dlg.h"
#include "controls/number_field.h"
#include "controls/prompter.h"
#include "foundation/config_file.h"
#include "foundation/mutex_lock.h"
#include "imaging/image_wrapper.h"

namespace {

constexpr const char* kSetupGroup = "CMSettings";

QString QModeText(const std::string& text) { return QString::fromUtf8(text.c_str()); }
std::string SModeText(const QString& text) { return text.toUtf8().toStdString(); }

// Callers hold the settings mutex, because the group pointer found here is used after the lookup.
// The fallback is returned when the group does not exist yet, as before the first OK.
uint32_t Number(CConfigFile& settings, const char* name, uint32_t fallback) {
  uint32_t value = fallback;
  if (const CFGGROUP* group = settings.FindGroup(kSetupGroup)) settings.GetDword(group, name, &value);
  return value;
}

// An empty stored text counts as none, so a stored empty "FtpFilename" shows as "webcam.jpg". The
// caller holds the settings mutex here too.
std::string Text(CConfigFile& settings, const char* name, const char* fallback) {
  std::string value;
  if (const CFGGROUP* group = settings.FindGroup(kSetupGroup)) settings.GetString(group, name, value);
  return value.empty() ? fallback : value;
}

// A size as its decimal text: OK stores it as a number.
std::string SizeText(CConfigFile& settings, const char* name, uint32_t fallback) {
  return std::to_string(Number(settings, name, fallback));
}

// The largest size: the window cannot be smaller than its least size, so neither can this.
constexpr NumberRange kWidthRange{"width of the Largest Size", CDlgCaptureMode::kMinWidth, 16384};
constexpr NumberRange kHeightRange{"height of the Largest Size", CDlgCaptureMode::kMinHeight, 16384};

}  // namespace

// The driver list is taken by value because an empty one is filled in below.
CDlgCaptureModeSetup::CDlgCaptureModeSetup(CConfigFile& settings, CConfigFile& ftpServers, std::vector<DRIVERENTRY> drivers,
                                           QWidget* parent)
    : QDialog(parent), settings_(settings), ftpServers_(ftpServers) {
  setWindowTitle("Capture Mode Setup");
  auto* grid = new QGridLayout(this);
  devices_ = new QComboBox(this);
  grid->addWidget(devices_, 0, 0, 1, 3);
  email_ = new QCheckBox("Show E-mail Button", this);
  print_ = new QCheckBox("Show Print Button", this);
  ftp_ = new QCheckBox("Show FTP Button", this);
  save_ = new QCheckBox("Show 'Save To Disk' Button", this);
  setup_ = new QCheckBox("Show Setup Button", this);
  int row = 1;
  // The boxes take rows 1 to 5 and leave `row` at 6 for the server line. The file name, size and
  // button rows follow as 7, 8 and 9, so a box added to this list moves them all down.
  for (QCheckBox* box : {email_, print_, ftp_, save_, setup_}) grid->addWidget(box, row++, 0, 1, 3);
  serverLabel_ = new QLabel("FTP Server", this);
  servers_ = new QComboBox(this);
  edit_ = new QPushButton("Edit", this);
  grid->addWidget(serverLabel_, row, 0);
  grid->addWidget(servers_, row, 1);
  grid->addWidget(edit_, row++, 2);
  fileLabel_ = new QLabel("Upload File Name", this);
  fileName_ = new QLineEdit(this);
  grid->addWidget(fileLabel_, row, 0);
  grid->addWidget(fileName_, row++, 1, 1, 2);
  xMax_ = new QLineEdit(this);
  yMax_ = new QLineEdit(this);
  grid->addWidget(new QLabel("Largest Size", this), row, 0);
  grid->addWidget(xMax_, row, 1);
  grid->addWidget(yMax_, row++, 2);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  grid->addWidget(buttons, row, 0, 1, 3);

  // The opening.
  uint32_t driver = 0;
  {
    // One lock covers all the reads, so they belong to the same state of the settings. Its block
    // ends before the drivers are listed, and the mutex is not held meanwhile.
    CMutexGuard lock(settings_.Mutex());
    // A button with no stored value counts as shown, and so does any value other than 0.
    email_->setChecked(Number(settings_, "EmailBtn", 1) != 0);
    print_->setChecked(Number(settings_, "PrintBtn", 1) != 0);
    ftp_->setChecked(Number(settings_, "FtpBtn", 1) != 0);
    save_->setChecked(Number(settings_, "SaveBtn", 1) != 0);
    setup_->setChecked(Number(settings_, "SetupBtn", 1) != 0);
    fileName_->setText(QModeText(Text(settings_, "FtpFilename", "webcam.jpg")));
    xMax_->setText(QModeText(SizeText(settings_, "XMax", 800)));
    yMax_->setText(QModeText(SizeText(settings_, "YMax", 600)));
    driver = Number(settings_, "Driver", 0);
  }
  // Only an empty list from the caller leads to this query. The temporary window is gone at the
  // end of the block, and the entries kept are copies.
  if (drivers.empty()) {
    CCaptureWindow lister;
    if (lister.EnumDrivers()) {
      for (uint32_t i = 0; i < lister.GetDriverCount(); ++i) {
        DRIVERENTRY entry;
        if (lister.GetDriver(i, &entry) && !entry.name.empty()) drivers.push_back(entry);
      }
    }
  }
  // Stays -1 when the stored driver is not in the list. No row is then selected, and OnOK leaves
  // the stored number as it was.
  int selected = -1;
  for (const DRIVERENTRY& entry : drivers) {
    // The driver's own index goes along as item data because it can differ from the row: drivers 0
    // and 2 fill rows 0 and 1, and a stored 2 must select row 1.
    devices_->addItem(QModeText(entry.name + " (" + entry.version + ")"), static_cast<uint>(entry.index));
    if (entry.index == driver) selected = devices_->count() - 1;
  }
  devices_->setCurrentIndex(selected);
  FillServers();
  // Called by hand once, since the check box got its state before its signal was connected.
  EnableFtp();

  QObject::connect(ftp_, &QCheckBox::toggled, this, [this] { EnableFtp(); });
  QObject::connect(edit_, &QPushButton::clicked, this, [this] { OnEdit(); });
  QObject::connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
  QObject::connect(buttons, &QDialogButtonBox::rejected, this, [this] { reject(); });
}

// Rebuilds the list and selects the stored server, not the row that was selected before. Groups
// without a name are left out.
void CDlgCaptureModeSetup::FillServers() {
  servers_->clear();
  std::string stored;
  {
    // Copies the name and lets this mutex go before the other store's mutex is taken.
    CMutexGuard lock(settings_.Mutex());
    stored = Text(settings_, "FtpServer", "");
  }
  CMutexGuard lock(ftpServers_.Mutex());
  for (const CFGGROUP* group = ftpServers_.FirstGroup(); group; group = group->next) {
    if (group->name.empty()) continue;
    servers_->addItem(QModeText(group->name));
    if (group->name == stored) servers_->setCurrentIndex(servers_->count() - 1);
  }
  // Qt makes the first item added to an empty combo box the current one. Without this reset, a
  // missing or deleted server would show as the first in the list, and OK would store that one.
  if (stored.empty() || servers_->findText(QModeText(stored), Qt::MatchExactly) < 0) servers_->setCurrentIndex(-1);
}

void CDlgCaptureModeSetup::EnableFtp() {
  const bool on = ftp_->isChecked();
  // The casts give the list one element type, which the loop needs to deduce it.
  for (QWidget* w : {static_cast<QWidget*>(servers_), static_cast<QWidget*>(serverLabel_),
                     static_cast<QWidget*>(edit_), static_cast<QWidget*>(fileName_), static_cast<QWidget*>(fileLabel_)}) {
    w->setEnabled(on);
  }
}

// The list is filled again as soon as the callback returns, so the callback must not return before
// the editing is done.
void CDlgCaptureModeSetup::OnEdit() {
  if (editServers) editServers();
  FillServers();
}

// The text is selected so that typing replaces it. The result is always true, and OnOK leaves by
// its own return.
bool CDlgCaptureModeSetup::RefuseField(QLineEdit* field, const std::string& problem) {
  ui::Prompter().MessageBox(this, problem, "Capture Mode Setup", ui::MB_OK | ui::MB_ICONWARNING);
  field->setFocus();
  field->selectAll();
  return true;
}

// Every check comes before the first write, so a refused field leaves the settings untouched and
// the dialog open.
void CDlgCaptureModeSetup::OnOK() {
  uint32_t xMax = 0, yMax = 0;
  // An empty problem text means the number is good, and `xMax` then holds the value stored below.
  if (std::string problem = NumberProblem(SModeText(xMax_->text()), kWidthRange, &xMax); !problem.empty()) {
    RefuseField(xMax_, problem);
    return;
  }
  if (std::string problem = NumberProblem(SModeText(yMax_->text()), kHeightRange, &yMax); !problem.empty()) {
    RefuseField(yMax_, problem);
    return;
  }
  // The upload encodes the picture by the name's type: a name without one never uploads.
  const std::string name = SModeText(fileName_->text());
  const int type = GetImageType(name.c_str());
  // A negative type means the name gives no known picture type. WMF is known but refused as well,
  // because the upload has to write the picture.
  if (type < 0 || type == kImageWmf) {
    RefuseField(fileName_, "The upload file name needs a picture type that can be written, such as webcam.jpg.");
    return;
  }
  {
    // All values are written under one lock, so other holders of the mutex never see half of the
    // new settings.
    CMutexGuard lock(settings_.Mutex());
    CFGGROUP* group = settings_.FindOrAddGroup(kSetupGroup);
    settings_.SetDword(group, "EmailBtn", email_->isChecked() ? 1 : 0);
    settings_.SetDword(group, "PrintBtn", print_->isChecked() ? 1 : 0);
    settings_.SetDword(group, "FtpBtn", ftp_->isChecked() ? 1 : 0);
    settings_.SetDword(group, "SaveBtn", save_->isChecked() ? 1 : 0);
    settings_.SetDword(group, "SetupBtn", setup_->isChecked() ? 1 : 0);
    settings_.SetDword(group, "XMax", xMax);
    settings_.SetDword(group, "YMax", yMax);
    settings_.SetString(group, "FtpFilename", SModeText(fileName_->text()).c_str());
    // With no row selected the stored driver and server stay, so a device that is unplugged for
    // now is not forgotten.
    if (devices_->currentIndex() >= 0) settings_.SetDword(group, "Driver", devices_->currentData().toUInt());
    if (servers_->currentIndex() >= 0) settings_.SetString(group, "FtpServer", SModeText(servers_->currentText()).c_str());
  }
  accept();
}
