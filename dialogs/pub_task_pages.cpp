/*
 * Builds four pages for editing a publishing task: its file name, thumbnail, clip and sound. Each
 * page is a view on the CRegValueList that PubKey finds for its window, and a null key makes the
 * handlers give up. CreatePageWindow makes the widgets and connects them, OnReload copies the key
 * into them, and user edits go back through Store or a direct write to the key. The name previews
 * and some enabled states are worked out from the key, so it has to be written before ShowResult
 * and Enable run. Pages meet only in the key: the Thumbnail page reads flags that the Filename
 * page sets.
 */
#include "dialogs/pub_task_pages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include <utility>

#include "app/res_icons.h"
#include "app/sound.h"
#include "capture/avi_writer.h"
#include "controls/common_dialogs.h"
#include "controls/icon_button.h"
#include "controls/number_field.h"
#include "controls/prompter.h"
#include "dialogs/page_helpers.h"
#include "dialogs/pub_task_logic.h"
#include "foundation/path_utils.h"
#include "foundation/reg_value_list.h"
#include "publish/pub_info.h"
#include "publish/pub_names.h"
#include "publish/publish_clock.h"

using namespace pages;

namespace {

// Only the formats the image object can write: a name chosen here must be publishable.
constexpr char kImageFilter[] =
    "All Images (*.bmp;*.jpg;*.jpeg;*.png;*.ico)|*.bmp;*.jpg;*.jpeg;*.png;*.ico|"
    "Windows Bitmap (*.bmp)|*.bmp|JPEG (*.jpg;*.jpeg)|*.jpg;*.jpeg|Portable Network Graphics (*.png)|*.png|"
    "Icon (*.ico)|*.ico|All Files (*.*)|*.*|";

// The combo box is filled in this order, so its current index is also the index into this array.
const CompressorEntry kCompressors[] = {{"Motion JPEG", kFourCCMjpg, false}};

// The resulting names of the task the key describes, without moving its index on.
void ResultNames(CRegValueList* key, std::string* main, std::string* thumb) {
  // The values are copied into a local PUBINFO, so nothing done to it while the names are built
  // can reach the task's key. InitPubInfo comes first because only the fields that affect the
  // names are set below.
  PUBINFO scratch;
  InitPubInfo(scratch);
  scratch.f1 = key->GetDword("F1", 0);
  scratch.filename = Text(key, "Fname", "webcam.jpg");
  scratch.thumbnailFilename = Text(key, "TnFname", "thm_webcam.jpg");
  scratch.timestampTemplate = Text(key, "Template");
  scratch.startIndex = key->GetDword("StartIndex", 0);
  scratch.stopIndex = key->GetDword("StopIndex", 0);
  scratch.currentIndex = key->GetDword("CurrentIndex", 0);
  CSystemPublishClock clock;
  // The system clock is used, so a time stamp in the preview shows the moment of this call. A
  // caller passes null for the name it does not want.
  BuildPubFilenames(scratch, clock, true, main, thumb);
}

// Blocking the signals keeps textChanged from running the page's own handlers, which would write
// to the key. A caller that wants the new text stored must therefore do that itself.
void SetText(QLineEdit* edit, const std::string& text) {
  SignalsBlocked quiet(edit);
  edit->setText(Q(text));
}

// The control's number becomes the object name in decimal digits, so the field can be found by it;
// the range carries the field's title and its limits.
QLineEdit* NumberEdit(QWidget* parent, int id, const NumberRange& range) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::number(id));
  SetNumberField(edit, range);
  edit->setMaximumWidth(70);
  return edit;
}

}  // namespace

// ---- Filename ----

QWidget* CDlgPubFilename::CreatePageWindow(QWidget* parent) {
  // The widgets get w as their parent, so Qt deletes them with the page. The connections also name
  // w as context, which ends them when it is destroyed.
  auto* w = new QWidget(parent);
  auto* grid = new QGridLayout(w);
  m_editName = AddEdit(grid, w, 0, "File Name", 1219);
  m_buttonBrowse = new QPushButton(QStringLiteral("..."), w);
  m_buttonBrowse->setObjectName(QStringLiteral("1223"));
  m_buttonBrowse->setAutoDefault(false);
  grid->addWidget(m_buttonBrowse, 0, 2);
  m_checkRotate = AddCheck(w, "Rotate Filename", 1079);
  grid->addWidget(m_checkRotate, 1, 0);
  auto* indexes = new QHBoxLayout;
  m_editStart = NumberEdit(w, 1226, {"Start Index", 0, 999999999});
  m_editStop = NumberEdit(w, 1229, {"Stop Index", 0, 999999999});
  m_editCurrent = NumberEdit(w, 1232, {"Current Index", 0, 999999999});
  indexes->addWidget(new QLabel(QStringLiteral("Start Index"), w));
  indexes->addWidget(m_editStart);
  indexes->addWidget(new QLabel(QStringLiteral("Stop Index"), w));
  indexes->addWidget(m_editStop);
  indexes->addWidget(new QLabel(QStringLiteral("Current Index"), w));
  indexes->addWidget(m_editCurrent);
  grid->addLayout(indexes, 2, 0, 1, 3);
  m_checkTimestamp = AddCheck(w, "Timestamp", 1080);
  grid->addWidget(m_checkTimestamp, 3, 0);
  m_labelFormat = new QLabel(QStringLiteral("Format"), w);
  m_labelFormat->setObjectName(QStringLiteral("1088"));
  grid->addWidget(m_labelFormat, 4, 0);
  m_comboFormat = new QComboBox(w);
  m_comboFormat->setObjectName(QStringLiteral("1026"));
  // Items are added in table order, so the index passed to the activated handler selects the
  // matching entry of kTimestampFormats.
  for (const TimestampFormat& f : kTimestampFormats) m_comboFormat->addItem(QString::fromUtf8(f.shown));
  grid->addWidget(m_comboFormat, 4, 1);
  m_editFormat = new QLineEdit(w);
  m_editFormat->setObjectName(QStringLiteral("1086"));
  grid->addWidget(m_editFormat, 5, 1);
  m_editResult = AddEdit(grid, w, 6, nullptr, 1087);
  m_editResult->setReadOnly(true);
  grid->addWidget(new QLabel(QStringLiteral("# - Index\n$ - Timestamp"), w), 7, 1);
  grid->setRowStretch(8, 1);

  // textChanged also fires for text set by code, hence the loading_ test. The name is written
  // straight to the key, because Store does not handle "Fname".
  QObject::connect(m_editName, &QLineEdit::textChanged, w, [this](const QString& text) {
    if (loading_) return;
    if (CRegValueList* key = PubKey(Window())) key->SetString("Fname", S(text));
    ShowResult();
  });
  // clicked is emitted for the user's clicks and not for setChecked, so filling the page does not
  // store it again.
  for (QCheckBox* c : {m_checkRotate, m_checkTimestamp}) QObject::connect(c, &QCheckBox::clicked, w, [this] { Store(); });
  for (QLineEdit* e : {m_editStart, m_editStop, m_editCurrent, m_editFormat})
    QObject::connect(e, &QLineEdit::textEdited, w, [this] { Store(); });
  // activated reports only a choice made by the user. SetText is silent, so Store has to be called
  // to bring the chosen format into the key and the preview.
  QObject::connect(m_comboFormat, &QComboBox::activated, w, [this](int index) {
    if (index < 0 || index >= 12) return;
    SetText(m_editFormat, kTimestampFormats[index].format);
    Store();
  });
  QObject::connect(m_buttonBrowse, &QPushButton::clicked, w, [this] { OnBrowse(); });
  return w;
}

// Returns -1 without touching the widgets when there is no key, 0 once the page is filled.
// loading_ is set for the whole filling, so that a handler run by a change made here cannot store
// a half-filled page.
intptr_t CDlgPubFilename::OnReload(intptr_t) {
  CRegValueList* key = PubKey(Window());
  if (!key) return -1;
  loading_ = true;
  const std::string name = Text(key, "Fname", "webcam.jpg");
  // The name shown is written back, so a task without one holds the default as soon as this page
  // has been loaded.
  key->SetString("Fname", name);
  SetText(m_editName, name);
  m_checkRotate->setChecked(F1Bit(key, kPubNumber));
  m_checkTimestamp->setChecked(F1Bit(key, kPubTimestamp));
  // The indexes are put in order in the key before they are read into the fields: a task without
  // any shows 1, 10 and 1.
  NormalizeIndexes(*key);
  SetField(m_editStart, key->GetDword("StartIndex", 0));
  SetField(m_editStop, key->GetDword("StopIndex", 10));
  SetField(m_editCurrent, key->GetDword("CurrentIndex", 0));
  const std::string templ = Text(key, "Template");
  SetText(m_editFormat, templ);
  {
    SignalsBlocked quiet(m_comboFormat);
    // A template that is not in the table gives -1, which leaves the list without a selection
    // while the format field still shows the text.
    m_comboFormat->setCurrentIndex(FindTimestampFormat(templ));
  }
  loading_ = false;
  ShowResult();
  Enable();
  return 0;
}

// Carries the check boxes, indexes and template into the key, then refreshes the preview and the
// enabled states. The key must be complete before ShowResult, which builds the name from it and
// not from the widgets.
void CDlgPubFilename::Store() {
  if (loading_) return;
  CRegValueList* key = PubKey(Window());
  if (!key) return;
  SetF1Bit(key, kPubNumber, m_checkRotate->isChecked());
  SetF1Bit(key, kPubTimestamp, m_checkTimestamp->isChecked());
  NormalizeIndexes(*key);
  // Typed indexes are stored as typed; the next reload normalises them.
  key->SetDword("StartIndex", FieldNumber(m_editStart));
  key->SetDword("StopIndex", FieldNumber(m_editStop));
  key->SetDword("CurrentIndex", FieldNumber(m_editCurrent));
  const std::string templ = S(m_editFormat->text());
  key->SetString("Template", templ);
  {
    SignalsBlocked quiet(m_comboFormat);
    // Keeps the list in step with a format typed by hand: "%h.%m" selects the first entry, and any
    // text that matches no entry clears the selection.
    m_comboFormat->setCurrentIndex(FindTimestampFormat(templ));
  }
  ShowResult();
  Enable();
}

// Returns 1 to keep the user on the page and 0 to let them go. Only direction 1 inside the wizard
// is checked; a negative wizard index means the page is shown elsewhere.
intptr_t CDlgPubFilename::OnQueryLeave(uintptr_t direction, intptr_t) {
  // As the When page: in the setup wizard the page refuses what the task editor's OK would.
  if (direction != 1 || WizardGetIndex(Window()) < 0) return 0;
  CRegValueList* key = PubKey(Window());
  if (!key) return 0;
  // The field is stored once more before the check, so that what is tested is the text the user
  // sees.
  key->SetString("Fname", S(m_editName->text()));
  const std::string problem = CheckTaskNames(*key);
  if (problem.empty()) return 0;
  ui::Prompter().MessageBox(Window(), problem, kTaskCheckCaption, ui::MB_OK | ui::MB_ICONERROR);
  return 1;
}

// Asks for the main name only. The result field is filled silently, so showing it starts no
// handler.
void CDlgPubFilename::ShowResult() {
  CRegValueList* key = PubKey(Window());
  if (!key) return;
  std::string main;
  ResultNames(key, &main, nullptr);
  SetText(m_editResult, main);
}

// Follows the check boxes alone and changes no values: indexes and template stay in their fields
// and in the key while they are greyed out.
void CDlgPubFilename::Enable() {
  const bool rotate = m_checkRotate->isChecked(), stamp = m_checkTimestamp->isChecked();
  for (QLineEdit* e : {m_editStart, m_editStop, m_editCurrent}) e->setEnabled(rotate);
  m_comboFormat->setEnabled(stamp);
  m_labelFormat->setEnabled(stamp);
  m_editFormat->setEnabled(stamp);
}

// The dialog opens at the task's "Path" and present name. When it returns false nothing is
// changed.
void CDlgPubFilename::OnBrowse() {
  CRegValueList* key = PubKey(Window());
  if (!key) return;
  std::string file = BuildPath(Text(key, "Path"), Text(key, "Fname", "webcam.jpg"));
  if (!SaveFileDialog(&file, "Save Image As", kImageFilter, "jpg", Window(), OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST))
    return;
  // Only the name: the task's folder lies elsewhere (its server or its disk path).
  const std::string name = GetFileNamePart(file);
  // SetText does not trigger the textChanged handler, so the key and the preview are both updated
  // here by hand.
  key->SetString("Fname", name);
  SetText(m_editName, name);
  ShowResult();
}

// ---- Thumbnail ----

QWidget* CDlgPubThumbnail::CreatePageWindow(QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* grid = new QGridLayout(w);
  m_checkThumbnail = AddCheck(w, "Thumbnail", 1105);
  grid->addWidget(m_checkThumbnail, 0, 0, 1, 4);
  m_radioPercent = new QRadioButton(QStringLiteral("Percent %"), w);
  m_radioPercent->setObjectName(QStringLiteral("1241"));
  m_radioPixels = new QRadioButton(QStringLiteral("Pixels"), w);
  m_radioPixels->setObjectName(QStringLiteral("1245"));
  // The group makes the two radio buttons exclude each other, so Store needs to look at only one
  // of them.
  auto* group = new QButtonGroup(w);
  group->addButton(m_radioPercent, 0);
  group->addButton(m_radioPixels, 1);
  // 0 (or nothing) stands for the default size.
  m_editPWidth = NumberEdit(w, 1239, {"thumbnail width in percent", 0, kThumbMaxPercent, true});
  m_labelPX = new QLabel(QStringLiteral("X"), w);
  m_labelPX->setObjectName(QStringLiteral("1067"));
  m_editPHeight = NumberEdit(w, 1243, {"thumbnail height in percent", 0, kThumbMaxPercent, true});
  m_editWidth = NumberEdit(w, 1017, {"thumbnail width in pixels", 0, kThumbMaxPixels, true});
  m_labelX = new QLabel(QStringLiteral("X"), w);
  m_labelX->setObjectName(QStringLiteral("1068"));
  m_editHeight = NumberEdit(w, 1019, {"thumbnail height in pixels", 0, kThumbMaxPixels, true});
  grid->addWidget(m_radioPercent, 1, 0);
  grid->addWidget(m_editPWidth, 1, 1);
  grid->addWidget(m_labelPX, 1, 2);
  grid->addWidget(m_editPHeight, 1, 3);
  grid->addWidget(m_radioPixels, 2, 0);
  grid->addWidget(m_editWidth, 2, 1);
  grid->addWidget(m_labelX, 2, 2);
  grid->addWidget(m_editHeight, 2, 3);
  m_checkAspect = AddCheck(w, "Maintain aspect ratio", 1247);
  grid->addWidget(m_checkAspect, 3, 0, 1, 4);
  m_labelName = new QLabel(QStringLiteral("Thumbnail File Name"), w);
  m_labelName->setObjectName(QStringLiteral("1072"));
  grid->addWidget(m_labelName, 4, 0);
  m_editName = new QLineEdit(w);
  m_editName->setObjectName(QStringLiteral("1071"));
  grid->addWidget(m_editName, 4, 1, 1, 3);
  m_checkRotate = AddCheck(w, "Rotate", 1079);
  m_checkTimestamp = AddCheck(w, "Timestamp", 1080);
  grid->addWidget(m_checkRotate, 5, 0);
  grid->addWidget(m_checkTimestamp, 5, 1);
  m_editResult = new QLineEdit(w);
  m_editResult->setObjectName(QStringLiteral("1087"));
  m_editResult->setReadOnly(true);
  grid->addWidget(m_editResult, 6, 0, 1, 4);
  grid->setRowStretch(7, 1);
  // Clicks on these buttons all lead to Store, which rewrites every flag and size and then calls
  // Enable, so dependent fields change at once.
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{m_checkThumbnail, m_radioPercent, m_radioPixels,
                                                                     m_checkAspect, m_checkRotate, m_checkTimestamp})
    QObject::connect(b, &QAbstractButton::clicked, w, [this] { Store(); });
  for (QLineEdit* e : {m_editPWidth, m_editPHeight, m_editWidth, m_editHeight})
    QObject::connect(e, &QLineEdit::textEdited, w, [this] { Store(); });
  // A 0 (or nothing) stands for the default size: once typed, the field shows the size it
  // became, not a 0 that was never kept.
  const std::pair<QLineEdit*, const char*> sizes[] = {
      {m_editPWidth, "TnPWidth"}, {m_editPHeight, "TnPHeight"}, {m_editWidth, "TnWidth"}, {m_editHeight, "TnHeight"}};
  // The lambda copies the field and the value name because the loop's bindings are gone when the
  // signal arrives; the names are string literals and outlive it.
  for (const auto& [e, name] : sizes) {
    QObject::connect(e, &QLineEdit::editingFinished, w, [this, field = e, value = name] {
      uint32_t typed = 0;
      CRegValueList* key = PubKey(Window());
      // Goes on only when the field holds a number and that number is 0; other sizes were already
      // stored while they were typed.
      if (loading_ || !key || !NumberFieldHolds(field, &typed) || typed != 0) return;
      // Store turns the 0 into the default and the field is then read back from the key: a pixel
      // width of 0 is stored as 64 and shown as 64.
      Store();
      SetField(field, key->GetDword(value, 0));
    });
  }
  QObject::connect(m_editName, &QLineEdit::textChanged, w, [this](const QString& text) {
    if (loading_) return;
    if (CRegValueList* key = PubKey(Window())) key->SetString("TnFname", S(text));
    ShowResult();
  });
  return w;
}

// Fills the page from the key without writing to it. The fallback sizes, 64 by 48 pixels and 25
// percent, are the same defaults that Store uses for a 0, so both places must change together.
intptr_t CDlgPubThumbnail::OnReload(intptr_t) {
  CRegValueList* key = PubKey(Window());
  if (!key) return -1;
  loading_ = true;
  SetText(m_editName, Text(key, "TnFname", "thm_webcam.jpg"));
  m_checkThumbnail->setChecked(F1Bit(key, kPubThumbnail));
  m_checkAspect->setChecked(F1Bit(key, kPubThumbAspect));
  (F1Bit(key, kPubThumbFixed) ? m_radioPixels : m_radioPercent)->setChecked(true);
  m_checkRotate->setChecked(F1Bit(key, kPubNumberThumb));
  m_checkTimestamp->setChecked(F1Bit(key, kPubTimestampThumb));
  SetField(m_editWidth, key->GetDword("TnWidth", 64));
  SetField(m_editHeight, key->GetDword("TnHeight", 48));
  SetField(m_editPWidth, key->GetDword("TnPWidth", 25));
  SetField(m_editPHeight, key->GetDword("TnPHeight", 25));
  loading_ = false;
  ShowResult();
  Enable();
  return 0;
}

// Both pairs of sizes are stored whichever unit is chosen, so switching between percent and pixels
// loses neither. Sizes are cut to their limit here: 1500 pixels would be stored as 1200.
void CDlgPubThumbnail::Store() {
  if (loading_) return;
  CRegValueList* key = PubKey(Window());
  if (!key) return;
  SetF1Bit(key, kPubThumbnail, m_checkThumbnail->isChecked());
  SetF1Bit(key, kPubThumbAspect, m_checkAspect->isChecked());
  // One flag holds the unit: set for pixels, clear for percent.
  SetF1Bit(key, kPubThumbFixed, m_radioPixels->isChecked());
  SetF1Bit(key, kPubNumberThumb, m_checkRotate->isChecked());
  SetF1Bit(key, kPubTimestampThumb, m_checkTimestamp->isChecked());
  key->SetDword("TnWidth", ClampThumbSize(FieldNumber(m_editWidth), kThumbMaxPixels, 64));
  key->SetDword("TnHeight", ClampThumbSize(FieldNumber(m_editHeight), kThumbMaxPixels, 48));
  key->SetDword("TnPWidth", ClampThumbSize(FieldNumber(m_editPWidth), kThumbMaxPercent, 25));
  key->SetDword("TnPHeight", ClampThumbSize(FieldNumber(m_editPHeight), kThumbMaxPercent, 25));
  ShowResult();
  Enable();
}

// The counterpart of the Filename page's preview: it asks for the thumbnail name only, using the
// flags and indexes now in the key.
void CDlgPubThumbnail::ShowResult() {
  CRegValueList* key = PubKey(Window());
  if (!key) return;
  std::string thumb;
  ResultNames(key, nullptr, &thumb);
  SetText(m_editResult, thumb);
}

void CDlgPubThumbnail::Enable() {
  CRegValueList* key = PubKey(Window());
  const bool on = m_checkThumbnail->isChecked();
  const bool percent = m_radioPercent->isChecked(), pixels = m_radioPixels->isChecked();
  const bool aspect = m_checkAspect->isChecked();
  for (QWidget* c : std::initializer_list<QWidget*>{m_editName, m_labelName, m_editResult, m_checkAspect, m_radioPercent,
                                                    m_radioPixels})
    c->setEnabled(on);
  // Rotation and time stamp can be chosen for the thumbnail only while the main file name has
  // them. Those two flags come from the key, where the Filename page puts them, so a change there
  // shows here at the next reload or Store.
  m_checkRotate->setEnabled(on && F1Bit(key, kPubNumber));
  m_checkTimestamp->setEnabled(on && F1Bit(key, kPubTimestamp));
  // Only the fields of the chosen unit can be used. With the aspect ratio kept, the width stays
  // open and the height is greyed out.
  m_editPWidth->setEnabled(on && percent);
  m_editPHeight->setEnabled(on && percent && !aspect);
  m_labelPX->setEnabled(on && percent && !aspect);
  m_editWidth->setEnabled(on && pixels);
  m_editHeight->setEnabled(on && pixels && !aspect);
  m_labelX->setEnabled(on && pixels && !aspect);
}

// ---- AVI ----

QWidget* CDlgPubAvi::CreatePageWindow(QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* grid = new QGridLayout(w);
  // Lays out one rate in three rows: title, number fields, slider. The widgets are handed back
  // through the pointer arguments so that they end up in the page's members. The slider takes the
  // two middle columns of its row, leaving the outer ones for "Slower" and "Faster".
  auto rateRow = [&](int row, const char* title, int idFrames, int idSeconds, int idSlider, QLineEdit** frames,
                     QLineEdit** seconds, QSlider** slider, const NumberRange& frameRange,
                     const NumberRange& secondRange) {
    grid->addWidget(new QLabel(QString::fromUtf8(title), w), row, 0, 1, 4);
    *frames = NumberEdit(w, idFrames, frameRange);
    *seconds = NumberEdit(w, idSeconds, secondRange);
    grid->addWidget(new QLabel(QStringLiteral("Frames"), w), row + 1, 0);
    grid->addWidget(*frames, row + 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Seconds"), w), row + 1, 2);
    grid->addWidget(*seconds, row + 1, 3);
    *slider = new QSlider(Qt::Horizontal, w);
    (*slider)->setObjectName(QString::number(idSlider));
    (*slider)->setRange(-60, 60);
    grid->addWidget(*slider, row + 2, 1, 1, 2);
  };
  // 0 frames or 0 seconds count as 1.
  rateRow(0, "Capture Rate", 1194, 1195, 1201, &m_editCapFrames, &m_editCapSeconds, &m_sliderCapture,
          {"frames of the Capture Rate", 0, 3600}, {"seconds of the Capture Rate", 0, 3600});
  // These two labels are members because Enable greys them with the capture rate; the playback
  // labels below stay enabled and need no member.
  m_labelSlower = new QLabel(QStringLiteral("Slower"), w);
  m_labelFaster = new QLabel(QStringLiteral("Faster"), w);
  grid->addWidget(m_labelSlower, 2, 0);
  grid->addWidget(m_labelFaster, 2, 3);
  rateRow(3, "Playback Rate", 1192, 1193, 1200, &m_editPbFrames, &m_editPbSeconds, &m_sliderPlayback,
          {"frames of the Playback Rate", 0, 3600}, {"seconds of the Playback Rate", 0, 3600});
  grid->addWidget(new QLabel(QStringLiteral("Slower"), w), 5, 0);
  grid->addWidget(new QLabel(QStringLiteral("Faster"), w), 5, 3);
  m_checkCompress = AddCheck(w, "Compress Video", 1074);
  grid->addWidget(m_checkCompress, 6, 0, 1, 2);
  m_comboCompressor = new QComboBox(w);
  m_comboCompressor->setObjectName(QStringLiteral("1202"));
  grid->addWidget(m_comboCompressor, 7, 0, 1, 3);
  m_buttonSettings = new QPushButton(QStringLiteral("Settings"), w);
  m_buttonSettings->setObjectName(QStringLiteral("1023"));
  m_buttonSettings->setAutoDefault(false);
  grid->addWidget(m_buttonSettings, 7, 3);
  m_checkMotion = AddCheck(w, "Capture frames with motion", 1205);
  grid->addWidget(m_checkMotion, 8, 0, 1, 4);
  grid->setRowStretch(9, 1);
  for (QLineEdit* e : {m_editCapFrames, m_editCapSeconds, m_editPbFrames, m_editPbSeconds})
    QObject::connect(e, &QLineEdit::textEdited, w, [this] { Store(); });
  // valueChanged also fires when code moves the slider, which is why SetTrackbars blocks it.
  QObject::connect(m_sliderCapture, &QSlider::valueChanged, w, [this](int p) { OnTrackbar(true, p); });
  QObject::connect(m_sliderPlayback, &QSlider::valueChanged, w, [this](int p) { OnTrackbar(false, p); });
  // Store on this page does not call Enable, so the handler does both.
  for (QCheckBox* c : {m_checkCompress, m_checkMotion})
    QObject::connect(c, &QCheckBox::clicked, w, [this] {
      Store();
      Enable();
    });
  QObject::connect(m_comboCompressor, &QComboBox::activated, w, [this](int) { OnCompressorSelected(); });
  return w;
}

// The list has to be filled before OnReload, which looks the stored compressor up by the fourCC
// kept as item data. Clearing it first prevents double entries if this runs again.
void CDlgPubAvi::OnInitDialog() {
  {
    SignalsBlocked quiet(m_comboCompressor);
    m_comboCompressor->clear();
    for (const CompressorEntry& c : kCompressors) m_comboCompressor->addItem(QString::fromUtf8(c.description), c.fourCC);
  }
  OnReload(0);
}

// Shows the stored rates, flags and compressor without writing to the key. Missing rates appear as
// 1 frame a second for capture and 8 for playback.
intptr_t CDlgPubAvi::OnReload(intptr_t) {
  CRegValueList* key = PubKey(Window());
  if (!key) return -1;
  loading_ = true;
  SetField(m_editCapFrames, key->GetDword("AviCapFrames", 1));
  SetField(m_editCapSeconds, key->GetDword("AviCapSeconds", 1));
  SetField(m_editPbFrames, key->GetDword("AviPbFrames", 8));
  SetField(m_editPbSeconds, key->GetDword("AviPbSeconds", 1));
  m_checkCompress->setChecked(F1Bit(key, kPubCompress));
  m_checkMotion->setChecked(F1Bit(key, kPubClipOnMotion));
  {
    // A new task names the old default compressor, which the writer records as Motion
    // JPEG, as it does any compressor it does not have: that is what the list shows then.
    SignalsBlocked quiet(m_comboCompressor);
    const uint32_t fourCC = key->GetDword("fourCC", 0);
    const int found = m_comboCompressor->findData(fourCC);
    // There are three cases: a listed code selects its row, an unlisted one other than 0 selects
    // Motion JPEG, and an unlisted 0 selects nothing.
    m_comboCompressor->setCurrentIndex(found >= 0 ? found : fourCC != 0 ? m_comboCompressor->findData(kFourCCMjpg) : -1);
  }
  // Must follow the four rate fields, since the slider positions are computed from their contents.
  SetTrackbars();
  loading_ = false;
  // Showing the same compressor again keeps its stored state: only a user's choice of
  // compressor drops "CodecData".
  const int index = m_comboCompressor->currentIndex();
  // The index can be -1 here, so it is tested before it is used on the array.
  m_buttonSettings->setEnabled(index >= 0 && kCompressors[index].configurable);
  Enable();
  return 0;
}

// Signals are blocked because OnTrackbar would write the rounded position back: 3 frames in 2
// seconds give position 1, which would replace the rate with 1 in 1.
void CDlgPubAvi::SetTrackbars() {
  SignalsBlocked q1(m_sliderCapture), q2(m_sliderPlayback);
  m_sliderCapture->setValue(RateToTrackbar(FieldNumber(m_editCapFrames), FieldNumber(m_editCapSeconds)));
  m_sliderPlayback->setValue(RateToTrackbar(FieldNumber(m_editPbFrames), FieldNumber(m_editPbSeconds)));
}

// Runs on a choice in the list, even of the row already selected, and writes the compressor to the
// key directly; Store leaves "fourCC" alone.
void CDlgPubAvi::OnCompressorSelected() {
  const int index = m_comboCompressor->currentIndex();
  if (index < 0 || index >= static_cast<int>(std::size(kCompressors))) {
    m_buttonSettings->setEnabled(false);
    return;
  }
  m_buttonSettings->setEnabled(kCompressors[index].configurable);
  if (CRegValueList* key = PubKey(Window())) {
    key->SetDword("fourCC", kCompressors[index].fourCC);
    // The stored codec state belongs to the compressor chosen before, so it goes when a new choice
    // is made.
    key->RemoveValue("CodecData");
  }
}

// Turns a slider position into the two fields of its rate: -5 gives 1 frame in 5 seconds, 8 gives
// 8 frames in 1 second. The fields are set first because Store reads the rate from them and not
// from the slider.
void CDlgPubAvi::OnTrackbar(bool capture, int position) {
  uint32_t frames = 1, seconds = 1;
  TrackbarToRate(position, &frames, &seconds);
  SetField(capture ? m_editCapFrames : m_editPbFrames, frames);
  SetField(capture ? m_editCapSeconds : m_editPbSeconds, seconds);
  Store();
}

// Rates are stored as typed, including a 0, which RateToTrackbar counts as 1. The loading_ test
// keeps a reload from writing back fields it has not filled yet.
void CDlgPubAvi::Store() {
  if (loading_) return;
  CRegValueList* key = PubKey(Window());
  if (!key) return;
  key->SetDword("AviCapFrames", FieldNumber(m_editCapFrames));
  key->SetDword("AviCapSeconds", FieldNumber(m_editCapSeconds));
  key->SetDword("AviPbFrames", FieldNumber(m_editPbFrames));
  key->SetDword("AviPbSeconds", FieldNumber(m_editPbSeconds));
  SetF1Bit(key, kPubCompress, m_checkCompress->isChecked());
  SetF1Bit(key, kPubClipOnMotion, m_checkMotion->isChecked());
}

void CDlgPubAvi::Enable() {
  const bool compress = m_checkCompress->isChecked();
  const int index = m_comboCompressor->currentIndex();
  m_comboCompressor->setEnabled(compress);
  // Settings needs compression switched on, a selected row and a compressor that can be
  // configured; the order of the tests keeps an index of -1 away from the array.
  m_buttonSettings->setEnabled(compress && index >= 0 && kCompressors[index].configurable);
  // With frames captured on motion the capture rate is greyed out, but its numbers stay in the
  // fields and the key. The playback rate stays open in both cases.
  const bool capture = !m_checkMotion->isChecked();
  for (QWidget* c : std::initializer_list<QWidget*>{m_sliderCapture, m_labelSlower, m_labelFaster, m_editCapFrames,
                                                    m_editCapSeconds})
    c->setEnabled(capture);
}

// ---- Sounds ----

QWidget* CDlgPubSounds::CreatePageWindow(QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* grid = new QGridLayout(w);
  m_checkPlay = AddCheck(w, "Play Sound (leave blank for default sound)", 1074);
  grid->addWidget(m_checkPlay, 0, 0, 1, 3);
  m_editFile = new QLineEdit(w);
  m_editFile->setObjectName(QStringLiteral("1161"));
  grid->addWidget(m_editFile, 1, 0);
  m_buttonPlay = new QPushButton(w);
  m_buttonPlay->setObjectName(QStringLiteral("1162"));
  m_buttonPlay->setIcon(ResQIcon(220));
  m_buttonPlay->setAutoDefault(false);
  m_buttonBrowse = new QPushButton(w);
  m_buttonBrowse->setObjectName(QStringLiteral("1163"));
  m_buttonBrowse->setIcon(ResQIcon(309));
  m_buttonBrowse->setText(QStringLiteral("..."));
  m_buttonBrowse->setAutoDefault(false);
  grid->addWidget(m_buttonPlay, 1, 1);
  grid->addWidget(m_buttonBrowse, 1, 2);
  grid->setRowStretch(2, 1);
  // textEdited reports typing only. While the text names no existing file an empty path is stored,
  // so a half-typed path does not reach the key.
  QObject::connect(m_editFile, &QLineEdit::textEdited, w, [this](const QString& text) {
    CRegValueList* key = PubKey(Window());
    if (!key) return;
    const std::string path = S(text);
    key->SetString("Snd", IsFile(path) ? path : std::string());
  });
  QObject::connect(m_checkPlay, &QCheckBox::clicked, w, [this] {
    Store();
    Enable();
  });
  QObject::connect(m_buttonBrowse, &QPushButton::clicked, w, [this] { OnBrowse(); });
  QObject::connect(m_buttonPlay, &QPushButton::clicked, w, [this] { OnPlay(); });
  return w;
}

// Needs no loading_ flag: setChecked does not emit clicked, and setting the text from code does
// not emit textEdited, so neither handler runs.
intptr_t CDlgPubSounds::OnReload(intptr_t) {
  CRegValueList* key = PubKey(Window());
  if (!key) return -1;
  m_checkPlay->setChecked(F1Bit(key, kPubSound));
  SetText(m_editFile, Text(key, "Snd"));
  Enable();
  return 0;
}

void CDlgPubSounds::Enable() {
  const bool on = m_checkPlay->isChecked();
  m_editFile->setEnabled(on);
  m_buttonPlay->setEnabled(on);
  m_buttonBrowse->setEnabled(on);
}

// Stores the flag and the path together, so a click on the check box also saves the text now in
// the field.
void CDlgPubSounds::Store() {
  CRegValueList* key = PubKey(Window());
  if (!key) return;
  SetF1Bit(key, kPubSound, m_checkPlay->isChecked());
  key->SetString("Snd", S(m_editFile->text()));
}

// The dialog starts from the path in the field. The chosen file is set by code, which does not
// emit textEdited, so Store is called to put it in the key.
void CDlgPubSounds::OnBrowse() {
  std::string file = S(m_editFile->text());
  if (!OpenFileDialog(&file, "Choose Sound File", "Waveform Audio (*.wav)|*.wav|All Files (*.*)|*.*|", "wav", Window(),
                      OFN_FILEMUSTEXIST))
    return;
  SetText(m_editFile, file);
  Store();
}

// Plays what the field shows, whether or not it has been stored. An empty field plays the built-in
// sound, as the check box's text promises, and without a sound object nothing happens.
void CDlgPubSounds::OnPlay() {
  if (!sound_) return;
  const std::string file = S(m_editFile->text());
  if (file.empty()) sound_->PlayResource(253);
  else sound_->PlayFile(file.c_str());
}
