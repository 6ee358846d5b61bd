/*
 * Shows the list of publishing tasks and runs the editor that changes one of them. EditTask writes
 * the task record into the "PUBINFO" key of a private key tree, the pages work on that key alone,
 * and the key is read back into the record only after OK. A page first builds its controls, then
 * fills the choices that do not come from the key, and last shows the key's values; that order
 * matters, because a value can only be selected in a list that is already filled. Filling and
 * reloading hold change signals back or set a flag, or they would store half-loaded controls.
 * Images and the task list are shared, so they are read and updated under their locks.
 */
#include "dialogs/pub_pages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include "app/res_icons.h"
#include "capture/capture_window.h"
#include "capture/image_list.h"
#include "controls/common_dialogs.h"
#include "controls/number_field.h"
#include "controls/prompter.h"
#include "controls/tab_sheet.h"
#include "dialogs/device_pages.h"
#include "dialogs/field_checks.h"
#include "dialogs/page_helpers.h"
#include "dialogs/pub_task_logic.h"
#include "dialogs/pub_task_pages.h"
#include "foundation/config_file.h"
#include "foundation/key_tree.h"
#include "foundation/path_utils.h"
#include "foundation/reg_value_list.h"
#include "imaging/offscreen_canvas.h"
#include "net/mime_message.h"
#include "publish/pub_info.h"

using namespace pages;

namespace {

// The runner is made on first use and handed out by reference, so that SetTaskEditorRunner can
// replace it in place. While it is empty, EditTask runs the sheet modally.
TaskEditorRunner& EditorRunner() {
  static TaskEditorRunner runner;
  return runner;
}
EmailMsgRunner& MsgRunner() {
  static EmailMsgRunner runner;
  return runner;
}

// The composed picture of the image at a list position, copied under its lock.
QImage ComposedPicture(CImgList* images, int position) {
  IMGINFO* image = images ? images->GetImage(position) : nullptr;
  if (!image) return {};
  // The wait for the image is bounded. When the lock is not obtained the result is an empty
  // picture, which blanks the preview instead of holding up the interface thread.
  CMutexGuard lock(image->lock, 200);
  if (!lock) return {};
  const COffscreenCanvas* c = image->composed.get();
  if (!c || !c->Bits() || c->Width() <= 0 || c->Height() <= 0) return {};
  QImage picture(c->Width(), c->Height(), QImage::Format_BGR888);
  const size_t rowBytes = static_cast<size_t>(c->Width()) * 3;
  // Copied row by row because QImage pads each scan line to a multiple of 4 bytes: a picture 5
  // pixels wide has 15 bytes of pixels in a line of 16. The copy owns its pixels, so it stays
  // valid after the lock is released.
  for (int y = 0; y < c->Height(); ++y) memcpy(picture.scanLine(y), c->Row(y), rowBytes);
  return picture;
}

// Selects the entry that starts with text, ignoring case (a list control's prefix search).
// An empty text selects nothing: it would match the first entry without naming it.
int SelectPrefix(QComboBox* combo, const std::string& text) {
  // The first match in list order wins. The result is the selected index, or -1 when nothing was
  // selected, which the Image page uses to fall back to its first entry.
  const QString prefix = Q(text);
  for (int i = 0; !text.empty() && i < combo->count(); ++i) {
    if (combo->itemText(i).startsWith(prefix, Qt::CaseInsensitive)) {
      combo->setCurrentIndex(i);
      return i;
    }
  }
  combo->setCurrentIndex(-1);
  return -1;
}

void FillServers(QComboBox* combo, CConfigFile* store) {
  // The first entry added to an empty combo becomes the current one. With signals on, that change
  // would store its name in "Str" before the page has read the key.
  SignalsBlocked quiet(combo);
  combo->clear();
  if (!store) return;
  for (CFGGROUP* group = store->FirstGroup(); group; group = group->next) combo->addItem(Q(group->name));
}

QRadioButton* Radio(QWidget* parent, const char* text, int id) {
  auto* radio = new QRadioButton(QString::fromUtf8(text), parent);
  radio->setObjectName(QString::number(id));
  return radio;
}

QPushButton* Button(QWidget* parent, const char* text, int id) {
  auto* button = new QPushButton(QString::fromUtf8(text), parent);
  button->setObjectName(QString::number(id));
  // Push buttons in a dialog are auto-default unless told otherwise, and Enter in a field could
  // then press one of these instead of OK.
  button->setAutoDefault(false);
  return button;
}

// Three fields for hours, minutes and seconds in one row of the grid.
// Fields for hours, minutes and seconds, each marked with what it takes.
void AddHmsRow(QGridLayout* grid, QWidget* parent, int row, const int ids[3], QLineEdit* out[3],
               const NumberRange ranges[3]) {
  // The arrays run in parallel: index 0 is hours, 1 minutes, 2 seconds. The fields belong to
  // parent; out only receives their addresses for the page to keep.
  auto* box = new QHBoxLayout;
  const char* labels[3] = {"h", "m", "s"};
  for (int i = 0; i < 3; ++i) {
    out[i] = new QLineEdit(parent);
    out[i]->setObjectName(QString::number(ids[i]));
    SetNumberField(out[i], ranges[i]);
    out[i]->setMaximumWidth(60);
    box->addWidget(out[i]);
    box->addWidget(new QLabel(QString::fromUtf8(labels[i]), parent));
  }
  grid->addLayout(box, row, 1);
}

}  // namespace

// Passing an empty runner brings the modal run back, since the runner is tested before each call.
void SetTaskEditorRunner(TaskEditorRunner runner) { EditorRunner() = std::move(runner); }
void SetEmailMsgRunner(EmailMsgRunner runner) { MsgRunner() = std::move(runner); }

// ---- Image page ----

QWidget* CDlgPubImage::CreatePageWindow(QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* layout = new QVBoxLayout(w);
  layout->addWidget(new QLabel(QStringLiteral("Image"), w));
  m_comboImage = new QComboBox(w);
  m_comboImage->setObjectName(QStringLiteral("1012"));
  layout->addWidget(m_comboImage);
  m_preview = new QLabel(w);
  m_preview->setObjectName(QStringLiteral("1260"));
  m_preview->setMinimumSize(160, 120);
  m_preview->setAlignment(Qt::AlignCenter);
  layout->addWidget(m_preview, 1);
  // This signal also comes when code changes the selection, and it writes to the key. Code that
  // fills or reloads the combo therefore has to block it.
  QObject::connect(m_comboImage, &QComboBox::currentIndexChanged, w, [this](int) {
    UpdatePreview();
    if (CRegValueList* key = PubKey(Window())) key->SetString("Image", S(m_comboImage->currentText()));
  });
  return w;
}

void CDlgPubImage::OnInitDialog() {
  // Blocked because the first image added becomes current, and its name would replace "Image" in
  // the key before OnReload gets to read it.
  SignalsBlocked quiet(m_comboImage);
  m_comboImage->clear();
  if (CImgList* images = services_.images) {
    // Each entry carries its image's position in the list, counted from 0, as item data.
    // UpdatePreview finds the picture by that position, not by name.
    int position = 0;
    for (IMGINFO* image = images->FirstItem(); image; image = CImgList::NextItem(image), ++position)
      m_comboImage->addItem(Q(image->name), position);
  }
  OnReload(0);
}

intptr_t CDlgPubImage::OnReload(intptr_t) {
  CRegValueList* key = PubKey(Window());
  if (!key) return -1;
  {
    SignalsBlocked quiet(m_comboImage);
    // When the key names no image in the list, or none at all, the first image is selected and its
    // name stored, so that the key agrees with what the page shows. An image without a name is
    // shown but not stored.
    if (SelectPrefix(m_comboImage, Text(key, "Image")) < 0 && m_comboImage->count() > 0) {
      m_comboImage->setCurrentIndex(0);
      if (!m_comboImage->itemText(0).isEmpty()) key->SetString("Image", S(m_comboImage->itemText(0)));
    }
  }
  // Called directly because the blocked combo did not report the new selection.
  UpdatePreview();
  return 0;
}

void CDlgPubImage::UpdatePreview() {
  const int index = m_comboImage->currentIndex();
  // With nothing selected the picture stays null, the same as for an image that is gone, has no
  // pixels or could not be locked. All of these clear the preview.
  const QImage picture = index < 0 ? QImage() : ComposedPicture(services_.images, m_comboImage->itemData(index).toInt());
  if (picture.isNull()) {
    m_preview->clear();
    return;
  }
  // Scaled to fit the label's size at this moment with its proportions kept: a 640 x 360 picture
  // in a 160 x 120 label becomes 160 x 90.
  m_preview->setPixmap(QPixmap::fromImage(picture.scaled(m_preview->size(), Qt::KeepAspectRatio)));
}

// ---- Location page ----

QWidget* CDlgPubLocation::CreatePageWindow(QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* grid = new QGridLayout(w);
  m_radioFtp = Radio(w, "FTP", 1211);
  m_comboFtp = new QComboBox(w);
  m_comboFtp->setObjectName(QStringLiteral("1213"));
  m_radioEmail = Radio(w, "E-Mail", 1215);
  m_comboEmail = new QComboBox(w);
  m_comboEmail->setObjectName(QStringLiteral("1217"));
  m_buttonMessage = Button(w, "Message Properties", 1066);
  m_radioDisk = Radio(w, "Save To Disk", 1218);
  m_editPath = new QLineEdit(w);
  m_editPath->setObjectName(QStringLiteral("1069"));
  m_buttonBrowse = Button(w, "...", 1070);
  auto* group = new QButtonGroup(w);
  group->addButton(m_radioFtp, 0);
  group->addButton(m_radioEmail, 1);
  group->addButton(m_radioDisk, 2);
  grid->addWidget(m_radioFtp, 0, 0);
  grid->addWidget(m_comboFtp, 0, 1, 1, 2);
  grid->addWidget(m_radioEmail, 1, 0);
  grid->addWidget(m_comboEmail, 1, 1);
  grid->addWidget(m_buttonMessage, 1, 2);
  grid->addWidget(m_radioDisk, 2, 0);
  grid->addWidget(m_editPath, 2, 1);
  grid->addWidget(m_buttonBrowse, 2, 2);
  grid->setRowStretch(3, 1);
  // clicked comes from the user's action and not from setChecked, so OnReload can set the radios
  // without OnRadio writing to the key.
  QObject::connect(m_radioFtp, &QRadioButton::clicked, w, [this] { OnRadio(0); });
  QObject::connect(m_radioEmail, &QRadioButton::clicked, w, [this] { OnRadio(1); });
  QObject::connect(m_radioDisk, &QRadioButton::clicked, w, [this] { OnRadio(2); });
  // Both server lists share the value "Str"; "Type" tells which of the two lists the name belongs
  // to. The combo is passed in so that one routine serves both.
  auto storeStr = [this](QComboBox* combo) {
    if (CRegValueList* key = PubKey(Window())) key->SetString("Str", S(combo->currentText()));
  };
  QObject::connect(m_comboFtp, &QComboBox::currentIndexChanged, w, [this, storeStr](int) { storeStr(m_comboFtp); });
  QObject::connect(m_comboEmail, &QComboBox::currentIndexChanged, w,
                   [this, storeStr](int) { storeStr(m_comboEmail); });
  // textEdited reports typing only, not setText. A path set by code, as in OnBrowse, has to be
  // stored by that code.
  QObject::connect(m_editPath, &QLineEdit::textEdited, w, [this](const QString& text) {
    if (CRegValueList* key = PubKey(Window())) key->SetString("Path", S(text));
  });
  QObject::connect(m_buttonBrowse, &QPushButton::clicked, w, [this] { OnBrowse(); });
  QObject::connect(m_buttonMessage, &QPushButton::clicked, w, [this] { OnMessageProperties(); });
  return w;
}

void CDlgPubLocation::OnInitDialog() {
  // Both lists are filled before OnReload, which looks the stored server name up in them.
  FillServers(m_comboFtp, services_.ftpServers);
  FillServers(m_comboEmail, services_.emailServers);
  OnReload(0);
}

intptr_t CDlgPubLocation::OnReload(intptr_t) {
  CRegValueList* key = PubKey(Window());
  if (!key) return -1;
  {
    SignalsBlocked q1(m_editPath), q2(m_comboFtp), q3(m_comboEmail);
    m_editPath->setText(Q(Text(key, "Path")));
    // A radio group always keeps one button checked; clear them all by lifting that rule.
    for (QRadioButton* r : {m_radioFtp, m_radioEmail, m_radioDisk}) {
      r->setAutoExclusive(false);
      r->setChecked(false);
      r->setAutoExclusive(true);
    }
    // Both combos start without a selection, and only the one that fits "Type" gets one below, so
    // a server name never shows under the wrong kind.
    m_comboFtp->setCurrentIndex(-1);
    m_comboEmail->setCurrentIndex(-1);
    switch (key->GetDword("Type", 0)) {
      case kPubFtp:
        m_radioFtp->setChecked(true);
        // A name that is not in the list leaves the combo without a selection, but the key keeps
        // it: signals are blocked here and nothing is written back.
        SelectPrefix(m_comboFtp, Text(key, "Str"));
        break;
      case kPubEmail:
        m_radioEmail->setChecked(true);
        SelectPrefix(m_comboEmail, Text(key, "Str"));
        break;
      case kPubDisk:
        m_radioDisk->setChecked(true);
        break;
      default:
        break;
    }
  }
  // Runs after the switch because it reads the radios that the switch has set.
  Enable();
  return 0;
}

// Follows the radios alone, not the key, so it works after a reload and after a click, and also
// when there is no key.
void CDlgPubLocation::Enable() {
  m_comboFtp->setEnabled(m_radioFtp->isChecked());
  m_comboEmail->setEnabled(m_radioEmail->isChecked());
  m_buttonMessage->setEnabled(m_radioEmail->isChecked());
  m_editPath->setEnabled(m_radioDisk->isChecked());
  m_buttonBrowse->setEnabled(m_radioDisk->isChecked());
}

void CDlgPubLocation::OnRadio(int which) {
  CRegValueList* key = PubKey(Window());
  Enable();
  if (!key) return;
  if (which == 0) {
    key->SetDword("Type", kPubFtp);
    // "Str" may still hold a server of the other kind, so it is replaced together with "Type". It
    // becomes empty when this combo has no selection.
    key->SetString("Str", S(m_comboFtp->currentText()));
  } else if (which == 1) {
    key->SetDword("Type", kPubEmail);
    key->SetString("Str", S(m_comboEmail->currentText()));
  } else {
    // "Str" is left alone because a disk task takes its target from "Path".
    key->SetDword("Type", kPubDisk);
  }
}

void CDlgPubLocation::OnBrowse() {
  CRegValueList* key = PubKey(Window());
  if (!key) return;
  std::string folder = Text(key, "Path");
  // A separate copy of the start folder, because folder itself is handed over to receive the
  // answer during the same call.
  const std::string start = folder;
  if (!BrowseForFolder(Window(), "File Path", &folder, start.c_str())) return;
  // Stored here because setText below does not cause textEdited, the signal that stores typed
  // paths.
  key->SetString("Path", folder);
  SignalsBlocked quiet(m_editPath);
  m_editPath->setText(Q(folder));
}

void CDlgPubLocation::OnMessageProperties() {
  CRegValueList* key = PubKey(Window());
  if (!key) return;
  CDlgEmailMsg dialog(Window());
  // The dialog works on copies of the four texts. They go back into the key only after IDOK, so a
  // cancelled dialog leaves the key as it was.
  dialog.m_strTo = Text(key, "To");
  dialog.m_strFrom = Text(key, "From");
  dialog.m_strSubject = Text(key, "Subject");
  dialog.m_strMsg = Text(key, "Msg");
  // A runner that has been set stands in for the modal run, and its answer is treated the same
  // way.
  const int answer = MsgRunner() ? MsgRunner()(dialog) : dialog.DoModal();
  if (answer != ui::IDOK) return;
  key->SetString("To", dialog.m_strTo);
  key->SetString("From", dialog.m_strFrom);
  key->SetString("Subject", dialog.m_strSubject);
  key->SetString("Msg", dialog.m_strMsg);
}

// ---- When page ----

QWidget* CDlgPubWhen::CreatePageWindow(QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* grid = new QGridLayout(w);
  m_radioInterval = Radio(w, "Interval", 1230);
  m_radioMotion = Radio(w, "On Motion", 1233);
  auto* group = new QButtonGroup(w);
  group->addButton(m_radioInterval, 0);
  group->addButton(m_radioMotion, 1);
  grid->addWidget(m_radioInterval, 0, 0);
  const int intervalIds[3] = {1257, 1258, 1259};
  QLineEdit* interval[3];
  // These limits keep the total in seconds within 32 bits: 99999 hours are 359,996,400 seconds,
  // and 59 minutes 59 seconds more make 359,999,999, far below 4,294,967,296.
  const NumberRange intervalRanges[3] = {{"hours of the Interval", 0, 99999, true},
                                         {"minutes of the Interval", 0, 59, true},
                                         {"seconds of the Interval", 0, 59, true}};
  AddHmsRow(grid, w, 0, intervalIds, interval, intervalRanges);
  m_editHours = interval[0];
  m_editMinutes = interval[1];
  m_editSeconds = interval[2];
  m_checkSync = AddCheck(w, "Sync with system clock", 1074);
  grid->addWidget(m_checkSync, 1, 1);
  grid->addWidget(m_radioMotion, 2, 0);
  m_comboDevice = new QComboBox(w);
  m_comboDevice->setObjectName(QStringLiteral("1078"));
  grid->addWidget(m_comboDevice, 2, 1);
  grid->addWidget(new QLabel(QStringLiteral("Minimum Interval"), w), 3, 0);
  const int minIds[3] = {1260, 1261, 1262};
  QLineEdit* minimum[3];
  const NumberRange minimumRanges[3] = {{"hours of the Minimum Interval", 0, 99999, true},
                                        {"minutes of the Minimum Interval", 0, 59, true},
                                        {"seconds of the Minimum Interval", 0, 59, true}};
  AddHmsRow(grid, w, 3, minIds, minimum, minimumRanges);
  m_editMinHours = minimum[0];
  m_editMinMinutes = minimum[1];
  m_editMinSeconds = minimum[2];
  grid->setRowStretch(4, 1);
  // Unlike textEdited, textChanged also reports text set by code. Store therefore tests loading_,
  // or filling one field would store the others before their turn.
  for (QLineEdit* e : {m_editHours, m_editMinutes, m_editSeconds, m_editMinHours, m_editMinMinutes, m_editMinSeconds})
    QObject::connect(e, &QLineEdit::textChanged, w, [this] { Store(); });
  QObject::connect(m_checkSync, &QCheckBox::clicked, w, [this] { Store(); });
  QObject::connect(m_comboDevice, &QComboBox::currentIndexChanged, w, [this](int) { Store(); });
  // Store comes first so that the key has the new choice; Enable then switches the fields and, in
  // the wizard, the page that Next leads to.
  for (QRadioButton* r : {m_radioInterval, m_radioMotion})
    QObject::connect(r, &QRadioButton::clicked, w, [this] {
      Store();
      Enable();
    });
  return w;
}

void CDlgPubWhen::OnInitDialog() {
  {
    // Adding the first device would otherwise run Store while the time fields are still empty, and
    // zeros would replace the intervals in the key.
    SignalsBlocked quiet(m_comboDevice);
    FillDeviceList(m_comboDevice);
  }
  OnReload(0);
}

intptr_t CDlgPubWhen::OnReload(intptr_t) {
  CRegValueList* key = PubKey(Window());
  if (!key) return -1;
  // From here until the flag is cleared the fields are a mix of old and new values, which Store
  // must not write to the key.
  loading_ = true;
  const uint32_t interval = key->GetDword("Interval", 30);
  const uint32_t motionInterval = key->GetDword("MotionInterval", 30);
  // Both values are written back so that the key holds them, defaults included, even if the user
  // never touches this page.
  key->SetDword("Interval", interval);
  key->SetDword("MotionInterval", motionInterval);
  // An interval of 3725 seconds, for example, shows as 1 hour, 2 minutes and 5 seconds; Store
  // joins the three fields again.
  const Hms a = SplitSeconds(interval), b = SplitSeconds(motionInterval);
  SetField(m_editHours, a.hours);
  SetField(m_editMinutes, a.minutes);
  SetField(m_editSeconds, a.seconds);
  SetField(m_editMinHours, b.hours);
  SetField(m_editMinMinutes, b.minutes);
  SetField(m_editMinSeconds, b.seconds);
  {
    SignalsBlocked q1(m_checkSync), q2(m_comboDevice);
    m_checkSync->setChecked(F1Bit(key, kPubClockAligned));
    (F1Bit(key, kPubOnMotion) ? m_radioMotion : m_radioInterval)->setChecked(true);
    // findData gives -1 for a device that is not in the list. The combo then shows nothing, and
    // Store leaves "Motion" unchanged.
    m_comboDevice->setCurrentIndex(m_comboDevice->findData(key->GetDword("Motion", 0)));
  }
  loading_ = false;
  Enable();
  return 0;
}

void CDlgPubWhen::Enable() {
  // The two radios decide between two sets of controls: the interval and its clock option, or the
  // device and its minimum interval.
  const bool motion = m_radioMotion->isChecked();
  for (QWidget* c : {static_cast<QWidget*>(m_editHours), static_cast<QWidget*>(m_editMinutes),
                     static_cast<QWidget*>(m_editSeconds), static_cast<QWidget*>(m_checkSync)})
    c->setEnabled(!motion);
  for (QWidget* c : {static_cast<QWidget*>(m_comboDevice), static_cast<QWidget*>(m_editMinHours),
                     static_cast<QWidget*>(m_editMinMinutes), static_cast<QWidget*>(m_editMinSeconds)})
    c->setEnabled(motion);
  // In the setup wizard: Interval skips the motion page; in the editor this is ignored.
  const int index = WizardGetIndex(Window());
  // From page 3, for example, Next leads to page 4 with On Motion and to page 5 with Interval. A
  // negative index means that the page is not in the wizard.
  if (index >= 0) WizardSetNext(Window(), index + (motion ? 1 : 2));
}

void CDlgPubWhen::Store() {
  if (loading_) return;
  CRegValueList* key = PubKey(Window());
  if (!key) return;
  // Both intervals are stored whichever radio is checked, so switching between the radios loses
  // neither. A field that holds no accepted number yet counts as 0.
  key->SetDword("Interval", JoinSeconds(FieldNumber(m_editHours), FieldNumber(m_editMinutes), FieldNumber(m_editSeconds)));
  key->SetDword("MotionInterval",
                JoinSeconds(FieldNumber(m_editMinHours), FieldNumber(m_editMinMinutes), FieldNumber(m_editMinSeconds)));
  SetF1Bit(key, kPubClockAligned, m_checkSync->isChecked());
  SetF1Bit(key, kPubOnMotion, m_radioMotion->isChecked());
  const int device = m_comboDevice->currentIndex();
  // Without a selection the stored device number is kept, so a device missing from the list is not
  // replaced by another one.
  if (device >= 0) key->SetDword("Motion", m_comboDevice->itemData(device).toUInt());
}

intptr_t CDlgPubWhen::OnQueryLeave(uintptr_t direction, intptr_t) {
  // The task editor checks the whole task at OK; the setup wizard has no such moment, so
  // its page refuses what the editor would.
  if (direction != 1 || WizardGetIndex(Window()) < 0) return 0;
  // Brings the key in line with the controls before the check, which looks at the key only. The
  // result 0 lets the user go on; 1, after the message, keeps the page open.
  Store();
  CRegValueList* key = PubKey(Window());
  const std::string problem = key ? CheckTaskInterval(*key) : std::string();
  if (problem.empty()) return 0;
  ui::Prompter().MessageBox(Window(), problem, kTaskCheckCaption, ui::MB_OK | ui::MB_ICONERROR);
  return 1;
}

// ---- E-Mail Message ----

CDlgEmailMsg::CDlgEmailMsg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("E-Mail Message"));
  setWindowIcon(ResQIcon(363));
  setSizeGripEnabled(true);
  auto* grid = new QGridLayout(this);
  // Makes a labelled combo in which the user can type; the text in its edit part is what accept
  // reads, whether or not the list has such an entry.
  auto addCombo = [&](int row, const char* label, int id) {
    grid->addWidget(new QLabel(QString::fromUtf8(label), this), row, 0);
    auto* combo = new QComboBox(this);
    combo->setEditable(true);
    combo->setObjectName(QString::number(id));
    grid->addWidget(combo, row, 1);
    return combo;
  };
  m_comboTo = addCombo(0, "To", 1101);
  m_comboFrom = addCombo(1, "From", 1100);
  grid->addWidget(new QLabel(QStringLiteral("Subject"), this), 2, 0);
  m_editSubject = new QLineEdit(this);
  m_editSubject->setObjectName(QStringLiteral("1106"));
  grid->addWidget(m_editSubject, 2, 1);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  grid->addWidget(ok, 0, 2);
  grid->addWidget(cancel, 1, 2);
  m_editMsg = new QPlainTextEdit(this);
  m_editMsg->setObjectName(QStringLiteral("1134"));
  grid->addWidget(m_editMsg, 3, 0, 1, 3);
  grid->setRowStretch(3, 1);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Opens wide enough for an address and a subject of some 50 characters and a few lines
  // of message, not at the least size its fields allow.
  const int chars = fontMetrics().averageCharWidth();
  // The size hint still wins when it is larger. With an average character of 7 pixels, 72
  // characters ask for a width of at least 504 pixels.
  resize(std::max(sizeHint().width(), 72 * chars), std::max(sizeHint().height(), 20 * fontMetrics().lineSpacing()));
}

void CDlgEmailMsg::setVisible(bool visible) {
  // The texts go into the fields at the change from hidden to shown, so a caller can set them
  // after construction. A further show while the dialog is open does not overwrite what the user
  // has typed. Before the first show the fields are empty.
  if (visible && !isVisible()) {
    m_comboTo->setEditText(Q(m_strTo));
    m_comboFrom->setEditText(Q(m_strFrom));
    m_editSubject->setText(Q(m_strSubject));
    m_editMsg->setPlainText(Q(m_strMsg));
  }
  QDialog::setVisible(visible);
}

void CDlgEmailMsg::accept() {
  // Refused while the user is here to mend it, not at every firing.
  const std::string to = S(m_comboTo->currentText()), from = S(m_comboFrom->currentText());
  // An empty answer means that the list of addresses is accepted; otherwise it is the message to
  // show.
  std::string problem = AddressListProblem("To", to);
  // The sender is only kept from adding header lines.
  if (problem.empty() && from.find_first_of("\r\n") != std::string::npos) problem = AddressListProblem("From", from);
  if (!problem.empty()) {
    ui::Prompter().MessageBox(this, problem, "E-Mail Message", ui::MB_OK | ui::MB_ICONERROR);
    m_comboTo->setFocus();
    return;
  }
  // The members change only here, past the checks, so a refused or cancelled dialog still holds
  // the texts it was given.
  m_strTo = to;
  m_strFrom = from;
  m_strSubject = S(m_editSubject->text());
  m_strMsg = S(m_editMsg->toPlainText());
  QDialog::accept();
}

int CDlgEmailMsg::DoModal() { return exec() == QDialog::Accepted ? ui::IDOK : ui::IDCANCEL; }

// ---- the task editor ----

bool OfferToCreateFolder(QWidget* parent, std::string* typed) {
  std::string folder;
  // Besides the verdict, FolderProblem fills folder with the plain form that the steps below work
  // on.
  if (const std::string problem = FolderProblem(*typed, &folder); !problem.empty()) {
    ui::Prompter().MessageBox(parent, problem, "Folder", ui::MB_OK | ui::MB_ICONERROR);
    return false;
  }
  *typed = folder;
  // From here on *typed already has the plain form, even when the user declines to create the
  // folder and the result is false.
  if (PathExists(folder)) return true;
  if (ui::Prompter().MessageBox(parent, "Folder does not exist!\r\n\r\nDo you want to create it?",
                                "Folder does not exist.", ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES)
    return false;
  if (CreateDirectoryTree(folder)) return true;
  // Reports why the call just above failed, so nothing that could change the last error belongs
  // between the two.
  ShowLastError("Error creating folder", nullptr, ui::MB_OK | ui::MB_ICONWARNING);
  return false;
}

namespace {

// The editor refuses OK while the task could not be published as it stands.
class CDlgPubEditor : public CDlgTabSheet {
 public:
  // The tree is borrowed, not owned, and has to outlive the sheet; EditTask declares it first for
  // that reason.
  CDlgPubEditor(QWidget* parent, CKeyTree* tree) : CDlgTabSheet(IDD_PUBLISH_IMAGE, parent), tree_(tree) {
    setWindowTitle(QStringLiteral("Publish Image"));
  }
  void done(int result) override {
    // Only OK is checked; any other result goes straight to the base class. Each return below
    // leaves the editor open with the pages as they are.
    if (result == QDialog::Accepted) {
      // OK leaves the current page as a change of tab would: a field it cannot store is
      // named before the task as a whole is checked.
      if (!CurrentPageAgrees()) return;
      // The current page's last keystrokes are in the key already; check what it holds.
      CRegValueList* key = tree_->GetOrAddKey("PUBINFO");
      // A missing key counts as a problem too, so the code after the check can use key without
      // testing it again.
      const std::string problem = key ? CheckTaskValues(*key) : std::string("No task");
      if (!problem.empty()) {
        ui::Prompter().MessageBox(this, problem, kTaskCheckCaption, ui::MB_OK | ui::MB_ICONERROR);
        return;
      }
      // A folder that is not there would fail at every firing.
      std::string path;
      // Applies to disk tasks only, and only when the key has a "Path".
      if (key->GetDword("Type", 0) == kPubDisk && key->GetString("Path", path)) {
        if (!OfferToCreateFolder(this, &path)) return;
        // Puts the plain form of the folder into the key, from which EditTask then fills the
        // record.
        key->SetString("Path", path);
      }
    }
    CDlgTabSheet::done(result);
  }

 private:
  CKeyTree* tree_;
};

}  // namespace

bool EditTask(PUBINFO* task, CPubList* list, const CPubPageServices& services, QWidget* parent) {
  if (!task) return false;
  // A tree of its own for this run. Whatever the pages write is dropped with it unless the editor
  // ends with IDOK.
  CKeyTree tree;
  CRegValueList* key = tree.GetOrAddKey("PUBINFO");
  // kWrite takes the record into the key, and kRead below takes the key into a record. If the
  // first step fails the editor does not open.
  if (!key || !SerializePubInfo(PubSerialize::kWrite, *task, *key)) return false;
  FillNameDefaults(*key);
  CDlgPubEditor sheet(parent, &tree);
  // The pages reach the tree through this pointer of their container; without it they would find
  // no key and store nothing.
  sheet.m_pData = &tree;
  sheet.SetHelpFolder(BuildPath(services.programFolder, "Help").c_str());
  const char* help = "publish_task.htm";
  sheet.AddPage(0, std::make_unique<CDlgPubImage>(services), 365, "Image", help);
  sheet.AddPage(1, std::make_unique<CDlgPubLocation>(services), 366, "Location", help);
  sheet.AddPage(2, std::make_unique<CDlgPubWhen>(), 369, "When", help);
  sheet.AddPage(3, std::make_unique<CDlgPubFilename>(), 400, "Filename", help);
  sheet.AddPage(4, std::make_unique<CDlgPubThumbnail>(), 201, "Thumbnail", help);
  sheet.AddPage(5, std::make_unique<CDlgPubAvi>(), 297, "AVI", help);
  sheet.AddPage(6, std::make_unique<CDlgPubSounds>(services.sound), 251, "Sounds", help);
  // A new task from OnAdd comes without a list, so it needs neither the busy mark nor the list's
  // lock.
  const bool inList = list && list->Contains(task);
  if (inList) list->SetBusy(task, true);
  int answer = ui::IDCANCEL;
  // An exception counts as Cancel, so that control still reaches the end, where the busy mark is
  // taken off.
  try {
    answer = EditorRunner() ? EditorRunner()(sheet) : sheet.DoModal();
  } catch (const std::exception&) {
    answer = ui::IDCANCEL;
  }
  bool updated = false;
  if (answer == ui::IDOK) {
    // Read into a copy first, so the publishing thread never sees a half-read record.
    PUBINFO edited(*task);
    edited.email = std::make_unique<CPubTaskBuffers>();  // the message texts come back for any type
    // If the key cannot be read back, the record stays untouched and the result is false even
    // though the user pressed OK.
    if (SerializePubInfo(PubSerialize::kRead, edited, *key)) {
      // The publishing thread saves the task file (its counters) at any time.
      std::optional<CMutexGuard> guard;
      if (inList) guard.emplace(list->Mutex(), list->LockTimeoutMs());
      task->CopyValues(edited);
      // The next line copies into this object, so it has to exist; a task may come without one.
      if (!task->email) task->email = std::make_unique<CPubTaskBuffers>();
      *task->email = *edited.email;
      task->codecData = edited.codecData;
      // Drops the due time that belonged to the settings before the edit.
      task->nextDue = 0;
      updated = true;
    }
  }
  // Taken off last, after the new values are in the record. This line is reached for OK and Cancel
  // alike.
  if (inList) list->SetBusy(task, false);
  return updated;
}

// ---- the list page ----

QWidget* CDlgPubList::CreatePageWindow(QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* layout = new QVBoxLayout(w);
  m_list = new QTreeWidget(w);
  m_list->setObjectName(QStringLiteral("1021"));
  m_list->setRootIsDecorated(false);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setHeaderLabels({QStringLiteral("Image"), QStringLiteral("Publish To")});
  layout->addWidget(m_list);
  auto* buttons = new QHBoxLayout;
  auto* add = Button(w, "Add", 1205);
  auto* remove = Button(w, "Remove", 1206);
  m_buttonEdit = Button(w, "Edit", 1207);
  buttons->addWidget(add);
  buttons->addWidget(remove);
  buttons->addWidget(m_buttonEdit);
  layout->addLayout(buttons);
  QObject::connect(add, &QPushButton::clicked, w, [this] { OnAdd(); });
  QObject::connect(remove, &QPushButton::clicked, w, [this] { OnRemove(); });
  QObject::connect(m_buttonEdit, &QPushButton::clicked, w, [this] { OnEdit(); });
  QObject::connect(m_list, &QTreeWidget::itemSelectionChanged, w, [this] { UpdateButtons(); });
  // A double click on a row does the same as the Edit button; OnEdit looks up the selected task
  // itself.
  QObject::connect(m_list, &QTreeWidget::itemDoubleClicked, w, [this] { OnEdit(); });
  return w;
}

void CDlgPubList::Fill() {
  if (!m_list || !tasks_) return;
  // All rows are rebuilt, which also drops the selection. If the lock below is not obtained, the
  // list stays empty until the next Fill.
  m_list->clear();
  {
    CMutexGuard lock(tasks_->Mutex(), tasks_->LockTimeoutMs());
    if (lock) {
      for (PUBINFO* task = tasks_->FirstItem(); task; task = CPubList::NextItem(task)) {
        // A disk task shows its folder; the other types show the text in str, where the Location
        // page's server name ends up.
        const std::string target = task->type == kPubDisk ? task->path : task->str;
        auto* item = new QTreeWidgetItem({Q(task->image), Q(target)});
        item->setIcon(0, ResQIcon(task->type == kPubEmail ? 363 : task->type == kPubDisk ? 193 : 192));
        // The row keeps the record's address as a plain number and does not own the record.
        // Selected checks it before anyone uses it.
        item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(task)));
        m_list->addTopLevelItem(item);
      }
    }
  }
  UpdateButtons();
}

PUBINFO* CDlgPubList::Selected() const {
  QTreeWidgetItem* item = m_list ? m_list->currentItem() : nullptr;
  // Qt keeps the current row apart from the selected ones: a row can be current without being
  // selected, and then no task counts as chosen.
  if (!item || !item->isSelected()) return nullptr;
  // The address is only compared with those in the list at this point; nothing is read through it
  // before Contains has confirmed it.
  auto* task = reinterpret_cast<PUBINFO*>(item->data(0, Qt::UserRole).value<quintptr>());
  // The row may outlive its task only if another window removed it; look it up again.
  return tasks_ && tasks_->Contains(task) ? task : nullptr;
}

void CDlgPubList::UpdateButtons() {
  if (m_buttonEdit) m_buttonEdit->setEnabled(Selected() != nullptr);
}

void CDlgPubList::OnAdd() {
  if (!tasks_) return;
  PUBINFO task;
  InitPubInfo(task);
  if (!task.email) task.email = std::make_unique<CPubTaskBuffers>();
  // The editor works on a local record that is in no list, hence the null. The task joins the list
  // only when the editor ends with OK.
  if (EditTask(&task, nullptr, services_, Window())) tasks_->AddTask(task);
  // Runs on both paths, because the local record holds data of its own whether or not the task was
  // added.
  FreePubInfo(task);
  Fill();
}

void CDlgPubList::OnRemove() {
  PUBINFO* task = Selected();
  if (!task) return;
  // Has to come before Remove, since the listener still reads the task. tasks_ needs no test here:
  // without a list Selected gives null.
  if (m_onRemoving) m_onRemoving(task);
  tasks_->Remove(task, true);
  Fill();
}

void CDlgPubList::OnEdit() {
  PUBINFO* task = Selected();
  if (!task) return;
  EditTask(task, tasks_, services_, Window());
  // Rebuilt whatever EditTask answers, so the rows show the list as it is after the editor has
  // closed.
  Fill();
}
