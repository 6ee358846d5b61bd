/*
 * Moves values between the application's settings and the widgets of three pages. On each page
 * CreatePageWindow makes the widgets, OnInitDialog then fills them from the settings, and OnApply
 * writes them back; the last two use the widget pointers, so the window must exist first. The
 * General and JPEG pages report user edits through Modified. The JPEG page also remembers which of
 * its two linked controls was edited last, because that one decides what is stored.
 */
#include "dialogs/general_pages.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "app/zr_app.h"
#include "controls/number_field.h"
#include "controls/shell_open.h"
#include "dialogs/page_fields.h"
#include "foundation/event_log.h"
#include "foundation/path_utils.h"
#include "platform/autostart.h"
#include "platform/program_folder.h"

namespace {

void Modified(QWidget* page) { NotifyPageModified(page); }

}  // namespace

// --- General ---------------------------------------------------------------------------

CDlgGeneral::CDlgGeneral(CZrApp& app, std::string programPath)
    : CDlgPage(351), app_(app), programPath_(programPath.empty() ? platform::ExecutablePath() : std::move(programPath)) {}

QWidget* CDlgGeneral::CreatePageWindow(QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* box = new QVBoxLayout(w);
  m_checkStartup = new QCheckBox(QStringLiteral("Start with Windows"), w);
  m_checkStartup->setObjectName("1002");
  m_checkTray = new QCheckBox(QStringLiteral("Minimize to system tray"), w);
  m_checkTray->setObjectName("1112");
  box->addWidget(m_checkStartup);
  box->addWidget(m_checkTray);
  auto* group = new QGroupBox(QStringLiteral("When I click the close box"), w);
  auto* row = new QHBoxLayout(group);
  auto* close = new QLabel(group);
  close->setObjectName("1156");
  close->setPixmap(w->style()->standardIcon(QStyle::SP_TitleBarCloseButton).pixmap(16, 16));
  row->addWidget(close);
  auto* buttons = new QButtonGroup(w);
  const char* texts[3] = {"Ask", "Minimize to tray", "Exit Application"};
  // The index is the number stored as "OnCloseAction": 0 asks, 1 minimizes to the tray, 2 exits.
  // Reordering the texts would change the meaning of settings already saved.
  for (int i = 0; i < 3; ++i) {
    m_radioClose[i] = new QRadioButton(QString::fromUtf8(texts[i]), group);
    m_radioClose[i]->setObjectName(QString::number(1248 + i));
    buttons->addButton(m_radioClose[i], i);
    row->addWidget(m_radioClose[i]);
  }
  box->addWidget(group);
  m_checkRestore = new QCheckBox(QStringLiteral("Restore toolbar positions on startup"), w);
  m_checkRestore->setObjectName("1138");
  m_checkUpdate = new QCheckBox(QStringLiteral("Check for updates automatically"), w);
  m_checkUpdate->setObjectName("1114");
  box->addWidget(m_checkRestore);
  box->addWidget(m_checkUpdate);
  box->addStretch(1);
  // The clicked signal comes from the user and not from setChecked, so Reload can fill the boxes
  // without marking the page as modified.
  for (QCheckBox* c : {m_checkStartup, m_checkTray, m_checkRestore, m_checkUpdate})
    QObject::connect(c, &QCheckBox::clicked, w, [w] { Modified(w); });
  QObject::connect(buttons, &QButtonGroup::idClicked, w, [w](int) { Modified(w); });
  return w;
}

void CDlgGeneral::Reload() {
  // An entry for another copy or another program folder is not this one's.
  const std::string folder = GetProgramDirectory();
  const platform::AutostartEntry entry = platform::ReadAutostart(folder);
  m_checkStartup->setChecked(entry.program == programPath_ && entry.folder == folder);
  uint32_t action = app_.GetSetting("OnCloseAction", 0);
  // A stored number beyond the three choices falls back to "Ask"; used as it is, it would index
  // past the end of m_radioClose.
  if (action > 2) action = 0;
  m_radioClose[action]->setChecked(true);
  // The setting is the negative of the box: a missing or zero value shows it checked, and OnApply
  // turns it round again when storing.
  m_checkTray->setChecked(app_.GetSetting("NoMinimizeToTray", 0) == 0);
  m_checkRestore->setChecked(app_.GetSetting("RestoreToolbars", 0) != 0);
  m_checkUpdate->setChecked(app_.GetSetting("AutoUpdateCheck", 1) != 0);
}

void CDlgGeneral::OnApply(intptr_t) {
  uint32_t action = 0;
  for (uint32_t i = 0; i < 3; ++i)
    if (m_radioClose[i]->isChecked()) action = i;
  app_.SetSetting("OnCloseAction", action);
  // Kept whatever the update check says: the tray choice does not hang on that switch.
  app_.SetSetting("NoMinimizeToTray", m_checkTray->isChecked() ? 0 : 1);
  app_.SetSetting("RestoreToolbars", m_checkRestore->isChecked() ? 1 : 0);
  app_.SetSetting("AutoUpdateCheck", m_checkUpdate->isChecked() ? 1 : 0);
  // Only this program folder's entry: the other folders' stay as their own pages left them.
  std::string error;
  const std::string folder = GetProgramDirectory();
  const bool ok = m_checkStartup->isChecked() ? platform::WriteAutostart(programPath_, folder, &error)
                                              : platform::RemoveAutostart(folder, &error);
  if (!ok) LogMessage("Settings", "The start with the session cannot be changed: " + error, {}, kLogWarning);
  // Reading everything back makes the startup box show the entry that really exists, so after a
  // failed write or removal it does not go on showing the refused choice.
  Reload();
}

// --- JPEG ------------------------------------------------------------------------------

uint32_t CDlgJpeg::QualityForPercent(uint32_t percent) {
  // Adding 50 before the division rounds to the nearest: 50 per cent gives 12800 / 100 = 128,
  // which PercentForQuality shows as 50 again. The 64-bit product cannot wrap for any 32-bit per
  // cent.
  const uint64_t q = (static_cast<uint64_t>(percent) * 255 + 50) / 100;
  // Only 0 per cent gets here, since 1 per cent already gives 3. It takes 52, the same default
  // OnInitDialog uses for a missing or zero setting.
  if (q == 0) return 52;
  return q >= 256 ? 255 : static_cast<uint32_t>(q);
}

QWidget* CDlgJpeg::CreatePageWindow(QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* box = new QVBoxLayout(w);
  auto* group = new QGroupBox(QStringLiteral("Jpeg Quality"), w);
  auto* row = new QHBoxLayout(group);
  m_slider = new QSlider(Qt::Horizontal, group);
  m_slider->setObjectName("1078");
  m_editPercent = new QLineEdit(group);
  m_editPercent->setObjectName("1079");
  SetNumberField(m_editPercent, {"Jpeg Quality", 1, 100});
  row->addWidget(m_slider, 1);
  row->addWidget(m_editPercent);
  row->addWidget(new QLabel(QStringLiteral("%"), group));
  box->addWidget(group);
  box->addWidget(new QLabel(QStringLiteral("Lowering the quality will produce smaller file sizes"), w));
  box->addStretch(1);
  // Setting one control makes it signal at once, and settingField_ stops that echo. Without it,
  // slider position 100 would show 39 per cent, which converts back to 99 and would pull the
  // slider away from where the user put it. The echo would also record the edit as a typed per
  // cent.
  QObject::connect(m_slider, &QSlider::valueChanged, w, [this](int position) {
    if (settingField_) return;
    edited_ = Edited::kSlider;
    settingField_ = true;
    m_editPercent->setText(QString::number(PercentForQuality(static_cast<uint32_t>(position))));
    settingField_ = false;
  });
  // The end of a move: the mouse lets go, or a key step while the handle is not held.
  QObject::connect(m_slider, &QSlider::sliderReleased, w, [w] { Modified(w); });
  // This signal also comes for each step of a drag; the test leaves those to sliderReleased, so a
  // drag is reported once, at its end.
  QObject::connect(m_slider, &QSlider::actionTriggered, w, [this, w](int) {
    if (!m_slider->isSliderDown()) Modified(w);
  });
  // Typing reports the change at each keystroke. The number is held to 100 before it is converted,
  // so a larger entry puts the slider at its end, 255.
  QObject::connect(m_editPercent, &QLineEdit::textChanged, w, [this, w](const QString& text) {
    if (settingField_) return;
    Modified(w);
    edited_ = Edited::kPercent;
    settingField_ = true;
    m_slider->setValue(static_cast<int>(std::min<uint32_t>(QualityForPercent(std::min<uint32_t>(ReadUDecimal(text), 100)), 255)));
    settingField_ = false;
  });
  return w;
}

void CDlgJpeg::OnInitDialog() {
  // The range must be set before the value: a new slider ends at 99 and would cut a higher quality
  // down to that.
  m_slider->setRange(0, 255);
  uint32_t q = app_.GetSetting("JpegQuality", 52);
  if (q == 0) q = 52;
  // With the flag up, neither handler takes the filling for a user's edit, so the page opens
  // unmodified.
  settingField_ = true;
  m_slider->setValue(static_cast<int>(std::min<uint32_t>(q, 255)));
  m_editPercent->setText(QString::number(PercentForQuality(q)));
  settingField_ = false;
  edited_ = Edited::kNothing;
}

void CDlgJpeg::OnApply(intptr_t) {
  // Unedited, the stored quality stays as it is: shown as a per cent and stored back it
  // would move at every opening.
  uint32_t percent = 0;
  if (edited_ == Edited::kSlider) {
    // The slider's position is stored directly, without a detour through the rounded per cent.
    // Position 0 is stored as 1, because a stored 0 would be read as the default 52 at the next
    // opening.
    app_.SetSetting("JpegQuality", static_cast<uint32_t>(std::max(m_slider->value(), 1)));
  } else if (edited_ == Edited::kPercent && NumberFieldHolds(m_editPercent, &percent)) {
    app_.SetSetting("JpegQuality", QualityForPercent(percent));
  } else {
    // A field without an acceptable number stores nothing, and edited_ stays set, so a later Apply
    // tries the field again.
    return;
  }
  edited_ = Edited::kNothing;
}

// --- Servers ---------------------------------------------------------------------------

QWidget* CDlgServers::CreatePageWindow(QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* grid = new QGridLayout(w);
  m_checkLog = new QCheckBox(QStringLiteral("FTP Log"), w);
  m_checkLog->setObjectName("1213");
  m_editFile = new QLineEdit(w);
  m_editFile->setObjectName("1089");
  m_buttonOpen = new QPushButton(QStringLiteral("Open"), w);
  m_buttonOpen->setObjectName("1090");
  grid->addWidget(m_checkLog, 0, 0, 1, 2);
  grid->addWidget(m_editFile, 1, 0);
  grid->addWidget(m_buttonOpen, 1, 1);
  grid->setRowStretch(2, 1);
  QObject::connect(m_checkLog, &QCheckBox::clicked, w, [this] { UpdateEnabling(); });
  // The path is worked out at the click, so the button opens the file named in the field at that
  // moment, stored or not.
  QObject::connect(m_buttonOpen, &QPushButton::clicked, w, [this] { ui::ShellOpen(LogPath()); });
  return w;
}

std::string CDlgServers::LogPath() const { return app_.ProgramFile(S(m_editFile->text()).c_str()); }

void CDlgServers::OnInitDialog() {
  m_checkLog->setChecked(app_.GetSetting("EnableFtpLog", 0) != 0);
  m_editFile->setText(Q(app_.GetSettingText("FtpLogFile", "FtpLog.txt")));
  UpdateEnabling();
}

void CDlgServers::UpdateEnabling() {
  m_editFile->setEnabled(m_checkLog->isChecked());
  // Independent of the check box: a log that already exists can be opened while logging is off. An
  // empty name is ruled out before the path is looked up.
  m_buttonOpen->setEnabled(!m_editFile->text().isEmpty() && IsFile(LogPath()));
}

void CDlgServers::OnApply(intptr_t) {
  app_.SetSetting("EnableFtpLog", m_checkLog->isChecked() ? 1 : 0);
  SetSettingText(app_, "FtpLogFile", S(m_editFile->text()));
}
