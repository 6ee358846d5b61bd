/*
 * Lets the user pick a capture device and change its motion detection, frame and driver settings.
 * On both pages CreatePageWindow builds the widgets, OnInitDialog fills them and finds the
 * DRIVERINFO behind the chosen entry, and Reload copies that driver's state into the widgets, so
 * they must run in that order. The motion page writes each change to the driver at once, while the
 * video page keeps rate and averaging until OnApply. Pictures and the sound path are reached under
 * the driver's frameLock. The driver dialogs open through ShowDriverDialog, from the video page or
 * from a hook of the main frame.
 */
#include "dialogs/device_pages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/main_frame.h"
#include "app/zr_app.h"
#include "capture/capture_window.h"
#include "capture/driver_info_list.h"
#include "capture/video_settling.h"
#include "controls/canvas_widget.h"
#include "controls/number_field.h"
#include "controls/prompter.h"
#include "controls/ui_clock.h"
#include "dialogs/page_fields.h"
#include "foundation/key_tree.h"
#include "foundation/path_utils.h"
#include "imaging/image_fx.h"
#include "imaging/offscreen_canvas.h"

namespace {

// Goes by the item data, not the row, because FillDeviceList can skip entries. Without a main
// frame, or with row -1 from an empty list, there is no driver.
DRIVERINFO* DriverFor(CZrApp& app, QComboBox* list, int listIndex) {
  CMainFrame* frame = app.MainFrame();
  if (!frame || listIndex < 0 || listIndex >= list->count()) return nullptr;
  return frame->Drivers().GetDriver(static_cast<uint32_t>(list->itemData(listIndex).toUInt()));
}

QSlider* NewSlider(QWidget* parent, int id, int low, int high) {
  auto* s = new QSlider(Qt::Horizontal, parent);
  s->setObjectName(QString::number(id));
  s->setRange(low, high);
  return s;
}

QProgressBar* NewLevel(QWidget* parent, int id) {
  auto* bar = new QProgressBar(parent);
  bar->setObjectName(QString::number(id));
  // The same 0 to 1000 scale as the sensitivity sliders, so a level can be compared by eye with
  // its threshold.
  bar->setRange(0, 1000);
  bar->setTextVisible(false);
  bar->setValue(0);
  return bar;
}

// A labelled sensitivity row of the grid: a slider (0..1000) with the measured level beside it.
void AddSensitivityRow(QGridLayout* grid, QWidget* parent, int row, const char* label, int labelId, int sliderId,
                       int levelId, QSlider** slider, QProgressBar** level) {
  auto* text = new QLabel(QString::fromUtf8(label), parent);
  // UpdateEnabling finds the label by this name, so the ids passed here must match its list.
  text->setObjectName(QString::number(labelId));
  *slider = NewSlider(parent, sliderId, 0, 1000);
  *level = NewLevel(parent, levelId);
  grid->addWidget(text, row, 0);
  grid->addWidget(*slider, row, 1);
  grid->addWidget(*level, row, 2);
}

// The end of a trackbar move: the mouse lets go, or a key step while the handle is not held.
template <typename F>
void OnMoveEnd(QSlider* slider, QObject* context, F f) {
  QObject::connect(slider, &QSlider::sliderReleased, context, f);
  // actionTriggered arrives before the slider's value has changed, so the call is queued and f
  // then reads the new value. While the handle is held nothing runs here, and sliderReleased
  // reports the end of the drag.
  QObject::connect(slider, &QSlider::actionTriggered, context, [slider, f](int) {
    if (!slider->isSliderDown()) QMetaObject::invokeMethod(slider, f, Qt::QueuedConnection);
  });
}

// The two buttons set the dialog result, by which ShowDriverDialog decides whether to keep or undo
// the changes.
void AddOkCancel(QDialog* dialog, QVBoxLayout* box) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  box->addWidget(buttons);
}

}  // namespace

// --- preview ---------------------------------------------------------------------------

CDriverPreview::CDriverPreview(QWidget* parent) : QWidget(parent) {
  setObjectName("1012");
  setMinimumSize(160, 120);
}

void CDriverPreview::Refresh() {
  if (info_) {
    // When the lock is not obtained, or the driver has no created canvas, the previous picture
    // stays on screen. Only a missing driver empties it.
    CMutexGuard lock(info_->frameLock, 50);
    if (lock) {
      const COffscreenCanvas* canvas = DriverPicture(*info_);
      if (canvas && canvas->IsCreated()) ui::CanvasToRgb32(*canvas, picture_);
    }
  } else {
    picture_ = QImage();
  }
  update();
}

void CDriverPreview::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  // Stretches the picture to the whole widget, whatever its proportions. It paints from picture_
  // alone and takes no lock, since Refresh has done the reading.
  if (!picture_.isNull()) painter.drawImage(rect(), picture_);
}

void FillDeviceList(QComboBox* list) {
  list->clear();
  CCaptureWindow lister;
  // When enumeration fails the list stays empty, and both pages then work without a driver.
  if (!lister.EnumDrivers()) return;
  for (uint32_t i = 0; i < lister.GetDriverCount(); ++i) {
    DRIVERENTRY entry;
    // Skipped entries make rows and drivers drift apart: if the entry at i = 1 has no name, the
    // one at i = 2 lands on row 1. That is why the driver index travels as item data.
    if (!lister.GetDriver(i, &entry) || entry.name.empty()) continue;
    list->addItem(Q(entry.name + " (" + entry.version + ")"), entry.index);
  }
}

// --- Motion ----------------------------------------------------------------------------

QWidget* CDlgMotion::CreatePageWindow(QWidget* parent) {
  // The page window is the context of the connections below, so they end with it and no handler
  // runs for widgets that are gone.
  auto* w = new QWidget(parent);
  auto* grid = new QGridLayout(w);
  grid->addWidget(new QLabel(QStringLiteral("Capture Device"), w), 0, 0);
  m_comboDevice = new QComboBox(w);
  m_comboDevice->setObjectName("1078");
  grid->addWidget(m_comboDevice, 0, 1, 1, 2);
  m_checkEnable = AddPageCheck(grid, w, 1, "Enable Motion Detection", 1028);
  auto* scanLabel = new QLabel(QStringLiteral("Scan Type"), w);
  scanLabel->setObjectName("1091");
  grid->addWidget(scanLabel, 2, 0);
  m_comboScan = new QComboBox(w);
  m_comboScan->setObjectName("1079");
  grid->addWidget(m_comboScan, 2, 1);
  AddSensitivityRow(grid, w, 3, "Motion Sensitivity", 1092, 1083, 1084, &m_sliderMotion, &m_levelMotion);
  AddSensitivityRow(grid, w, 4, "Brightness Sensitivity", 1093, 1085, 1086, &m_sliderBright, &m_levelBright);
  m_preview = new CDriverPreview(w);
  grid->addWidget(m_preview, 5, 0, 1, 3);
  m_checkSound = AddPageCheck(grid, w, 6, "Play Sound (leave blank for default sound)", 1074);
  auto* soundRow = new QHBoxLayout();
  m_editSound = new QLineEdit(w);
  m_editSound->setObjectName("1161");
  m_buttonPlay = new QToolButton(w);
  m_buttonPlay->setObjectName("1162");
  m_buttonPlay->setIcon(w->style()->standardIcon(QStyle::SP_MediaPlay));
  m_buttonBrowse = new QToolButton(w);
  m_buttonBrowse->setObjectName("1163");
  m_buttonBrowse->setIcon(w->style()->standardIcon(QStyle::SP_DirOpenIcon));
  soundRow->addWidget(m_editSound, 1);
  soundRow->addWidget(m_buttonPlay);
  soundRow->addWidget(m_buttonBrowse);
  grid->addLayout(soundRow, 7, 0, 1, 3);
  // The preview's row takes the spare height.
  grid->setRowStretch(5, 1);

  // The signals used on this page come from user actions, not from setChecked, setText or
  // setValue. Reload can therefore fill the widgets without writing anything back to the driver.
  QObject::connect(m_comboDevice, &QComboBox::activated, w, [this](int i) { SelectDevice(i); });
  QObject::connect(m_checkEnable, &QCheckBox::clicked, w, [this](bool on) {
    // Clears the old measurement; the bars move again with the next call of OnMotionLevels.
    m_levelMotion->setValue(0);
    m_levelBright->setValue(0);
    if (device_) device_->motion.enabled = on ? 1 : 0;
    UpdateEnabling();
  });
  QObject::connect(m_comboScan, &QComboBox::activated, w, [this](int i) {
    if (device_) device_->motion.scanType = m_comboScan->itemData(i).toUInt();
  });
  OnMoveEnd(m_sliderMotion, w, [this] { OnSliderReleased(m_sliderMotion); });
  OnMoveEnd(m_sliderBright, w, [this] { OnSliderReleased(m_sliderBright); });
  QObject::connect(m_checkSound, &QCheckBox::clicked, w, [this](bool on) {
    if (device_) {
      if (on) device_->Flags1 |= kDriverMotionSound;
      else device_->Flags1 &= ~kDriverMotionSound;
    }
    UpdateEnabling();
  });
  QObject::connect(m_editSound, &QLineEdit::textEdited, w, [this] { OnSoundTyped(); });
  QObject::connect(m_buttonBrowse, &QToolButton::clicked, w, [this] {
    ui::FileQuestion q;
    q.title = "Choose Sound File";
    q.filter = "Waveform Audio (*.wav)|*.wav|All Files (*.*)|*.*|";
    q.defaultSuffix = "wav";
    q.initialPath = S(m_editSound->text());
    std::vector<std::string> paths;
    if (!ui::Prompter().OpenFile(Window(), q, &paths) || paths.empty()) return;
    m_editSound->setText(Q(paths[0]));
    // setText does not emit textEdited, so the chosen file has to be passed on by hand.
    OnSoundTyped();
  });
  QObject::connect(m_buttonPlay, &QToolButton::clicked, w, [this] {
    // Plays what the field shows, not the path stored in the driver. An empty field plays the
    // built-in sound.
    const std::string file = S(m_editSound->text());
    if (file.empty()) app_.m_soundThread.PlayResource(210);
    else app_.m_soundThread.PlayFile(file.c_str());
  });
  return w;
}

void CDlgMotion::OnInitDialog() {
  FillDeviceList(m_comboDevice);
  m_comboScan->clear();
  m_comboScan->addItem(QStringLiteral("Grid"), 0);
  m_comboScan->addItem(QStringLiteral("Point"), 1);
  m_levelMotion->setValue(0);
  m_levelBright->setValue(0);
  int select = 0;
  // Sheet data is present when the page runs in the setup wizard; without it the first device is
  // selected.
  auto* data = static_cast<CKeyTree*>(GetSheetData(Window()));
  if (data) {
    CRegValueList* task = data->GetOrAddKey("PUBINFO");
    const uint32_t wanted = task->GetDword("Motion", 0);
    // The task stores a driver index, not a row. A device no longer in the list gives -1, which
    // becomes row 0.
    select = std::max(0, m_comboDevice->findData(wanted));
  }
  // An empty list selects -1, for which DriverFor returns null.
  m_comboDevice->setCurrentIndex(m_comboDevice->count() > 0 ? select : -1);
  device_ = DriverFor(app_, m_comboDevice, m_comboDevice->currentIndex());
  // In the setup wizard the task's device detects motion from the moment the page opens.
  if (data && device_) device_->motion.enabled = 1;
  // Runs after the wizard has switched detection on, so the check box already shows it.
  Reload();
  // The registration ends with the window (the main window holds it by a guarded pointer).
  if (CMainFrame* frame = app_.MainFrame())
    frame->SetMotionNotify(Window(), [this](uint32_t, DRIVERINFO* info) { OnMotionLevels(info); });
}

void CDlgMotion::SelectDevice(int listIndex) {
  device_ = DriverFor(app_, m_comboDevice, listIndex);
  Reload();
}

void CDlgMotion::Reload() {
  // The preview holds its own driver pointer and must follow every change of device_, including to
  // null.
  m_preview->SetDriver(device_);
  if (device_) {
    // A stored value outside the slider's range is shown at the nearest end, for example 1200 as
    // 1000. The driver's own value is not altered by this.
    m_sliderBright->setValue(std::clamp(device_->motion.thBright.load(), 0, 1000));
    m_sliderMotion->setValue(std::clamp(device_->motion.thMotion.load(), 0, 1000));
    // An unknown scan type shows as the first entry, "Grid".
    m_comboScan->setCurrentIndex(std::max(0, m_comboScan->findData(device_->motion.scanType.load())));
    m_checkEnable->setChecked(device_->motion.enabled != 0);
    m_checkSound->setChecked((device_->Flags1 & kDriverMotionSound) != 0);
    std::string sound;
    {
      // The lock covers only the copy of the string and is released before the widget is touched.
      // If it is not obtained, the field is shown empty.
      CMutexGuard lock(device_->frameLock);
      if (lock) sound = device_->MotionSound;
    }
    m_editSound->setText(Q(sound));
  }
  m_preview->Refresh();
  // Comes last because it reads the check boxes set above. Without a driver the fields keep their
  // old contents and are only disabled.
  UpdateEnabling();
}

void CDlgMotion::UpdateEnabling() {
  // Three levels depend on each other: the enable box needs a driver, the detection controls also
  // need that box checked, and the sound file controls need "Play Sound" checked as well.
  const bool on = device_ && m_checkEnable->isChecked();
  m_checkEnable->setEnabled(device_ != nullptr);
  for (QWidget* c : std::initializer_list<QWidget*>{m_comboScan, m_sliderMotion, m_sliderBright, m_levelMotion,
                                                    m_levelBright, m_checkSound})
    c->setEnabled(on);
  for (const char* id : {"1091", "1092", "1093"})
    if (QWidget* label = Window()->findChild<QWidget*>(id)) label->setEnabled(on);
  const bool sound = on && m_checkSound->isChecked();
  m_editSound->setEnabled(sound);
  m_buttonPlay->setEnabled(sound);
  m_buttonBrowse->setEnabled(sound);
}

void CDlgMotion::OnSliderReleased(QSlider* slider) {
  if (!device_) return;
  // One handler serves both sliders and tells them apart by pointer; anything but the brightness
  // slider sets the motion threshold.
  if (slider == m_sliderBright) device_->motion.thBright = slider->value();
  else device_->motion.thMotion = slider->value();
}

void CDlgMotion::OnSoundTyped() {
  if (!device_) return;
  std::string path = S(m_editSound->text());
  // Runs at each keystroke, so a half-typed path names no file and stores an empty string. The
  // full path is stored once it names an existing file and has at most 1023 bytes.
  if (path.size() > 1023 || !IsFile(path)) path.clear();
  // The grab thread reads the path under the frame lock.
  CMutexGuard lock(device_->frameLock);
  if (lock) device_->MotionSound = path;
}

void CDlgMotion::OnMotionLevels(DRIVERINFO* info) {
  // The notice comes from the main frame, so the page's window may already be gone.
  if (!info || !HasWindow()) return;
  m_levelBright->setValue(std::clamp(info->motion.brightnessLevel.load(), 0, 1000));
  m_levelMotion->setValue(std::clamp(info->motion.motionLevel.load(), 0, 1000));
  // This page registers for motion notices only, so the picture is renewed here along with the
  // levels.
  m_preview->Refresh();
}

// --- the driver dialogs ----------------------------------------------------------------

CDlgVideoSource::CDlgVideoSource(std::vector<CAPTURECONTROL> controls, std::function<bool(uint32_t, int32_t)> set,
                                 QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("Source"));
  auto* box = new QVBoxLayout(this);
  auto* grid = new QGridLayout();
  box->addLayout(grid);
  int row = 0;
  for (const CAPTURECONTROL& c : controls) {
    grid->addWidget(new QLabel(Q(c.name), this), row, 0);
    QSlider* slider = NewSlider(this, static_cast<int>(c.id), c.minimum, c.maximum);
    // A control that reports a step of 0 still gets a step of 1, so the arrow keys can move it.
    slider->setSingleStep(std::max(1, c.step));
    // Set before valueChanged is connected, so opening the dialog sends nothing to the device.
    slider->setValue(c.value);
    grid->addWidget(slider, row++, 1);
    // Sliders stay in the order of the controls; ShowDriverDialog pairs the two by index.
    m_sliders.push_back(slider);
    // The id is captured by value because c lives only for one turn of the loop.
    connect(slider, &QSlider::valueChanged, this, [set, id = c.id](int v) { set(id, v); });
  }
  if (controls.empty()) grid->addWidget(new QLabel(QStringLiteral("No settings"), this), 0, 0);
  AddOkCancel(this, box);
}

CDlgVideoFormat::CDlgVideoFormat(const std::vector<std::pair<uint32_t, uint32_t>>& sizes,
                                 std::pair<uint32_t, uint32_t> current, QWidget* parent)
    : QDialog(parent), sizes_(sizes) {
  setWindowTitle(QStringLiteral("Format"));
  auto* box = new QVBoxLayout(this);
  m_comboSize = new QComboBox(this);
  m_comboSize->setObjectName("frameSize");
  for (size_t i = 0; i < sizes.size(); ++i) {
    m_comboSize->addItem(QString("%1 x %2").arg(sizes[i].first).arg(sizes[i].second));
    // When the current size is not among those offered, the combo box stays on its first entry.
    if (sizes[i] == current) m_comboSize->setCurrentIndex(static_cast<int>(i));
  }
  box->addWidget(m_comboSize);
  AddOkCancel(this, box);
}

std::pair<uint32_t, uint32_t> CDlgVideoFormat::Chosen() const {
  // The row is also the index into sizes_, as the constructor adds one entry per size. With no
  // entries the result is 0 x 0, which the caller takes as no choice.
  const int i = m_comboSize->currentIndex();
  return i >= 0 && static_cast<size_t>(i) < sizes_.size() ? sizes_[static_cast<size_t>(i)]
                                                           : std::pair<uint32_t, uint32_t>{0, 0};
}

// --- Video settings --------------------------------------------------------------------

QWidget* CDlgVideoSettings::CreatePageWindow(QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* grid = new QGridLayout(w);
  m_comboDevice = new QComboBox(w);
  m_comboDevice->setObjectName("1078");
  grid->addWidget(m_comboDevice, 0, 0, 1, 3);
  m_preview = new CDriverPreview(w);
  grid->addWidget(m_preview, 1, 0, 1, 3);
  m_editRate = AddPageField(grid, w, 2, "Frame Rate", 1196);
  SetNumberField(m_editRate, {"Frame Rate", 0, 60});
  m_checkAverage = new QCheckBox(QStringLiteral("Frame Averaging"), w);
  m_checkAverage->setObjectName("1074");
  grid->addWidget(m_checkAverage, 3, 0);
  m_sliderWeight = NewSlider(w, 1199, 1, 99);
  m_sliderWeight->setValue(10);
  grid->addWidget(m_sliderWeight, 3, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Settings"), w), 4, 0);
  m_comboSettings = new QComboBox(w);
  m_comboSettings->setObjectName("1023");
  grid->addWidget(m_comboSettings, 4, 1);
  m_buttonEffects = new QPushButton(QStringLiteral("Video Effects"), w);
  m_buttonEffects->setObjectName("1252");
  grid->addWidget(m_buttonEffects, 4, 2);
  grid->setRowStretch(1, 1);

  // Only tells the sheet that the page has changes; the driver sees them in OnApply.
  auto modified = [w] { NotifyPageModified(w); };
  QObject::connect(m_comboDevice, &QComboBox::activated, w, [this](int i) { SelectDevice(i); });
  QObject::connect(m_editRate, &QLineEdit::textEdited, w, modified);
  QObject::connect(m_checkAverage, &QCheckBox::clicked, w, [this, modified] {
    m_sliderWeight->setEnabled(m_checkAverage->isChecked());
    modified();
  });
  // Unlike the other signals here, valueChanged also fires for setValue in code. That is why
  // OnInitDialog and Reload block the slider's signals while they fill it.
  QObject::connect(m_sliderWeight, &QSlider::valueChanged, w, modified);
  QObject::connect(m_comboSettings, &QComboBox::activated, w, [this](int i) {
    // The item data is the dialog kind from 1 to 4, which differs from the row when the driver
    // lacks some dialogs.
    OnDriverDialog(m_comboSettings->itemData(i).toInt());
  });
  QObject::connect(m_buttonEffects, &QPushButton::clicked, w, [this] { OnVideoEffects(); });
  return w;
}

void CDlgVideoSettings::OnInitDialog() {
  FillDeviceList(m_comboDevice);
  // Holds to the end of the method. The blocker inside Reload restores the state it found, so the
  // slider stays blocked after it.
  const QSignalBlocker quiet(m_sliderWeight);  // showing the stored values is no change
  m_sliderWeight->setRange(1, 99);
  m_sliderWeight->setValue(10);
  m_comboDevice->setCurrentIndex(m_comboDevice->count() > 0 ? 0 : -1);
  device_ = DriverFor(app_, m_comboDevice, m_comboDevice->currentIndex());
  Reload();
  if (CMainFrame* frame = app_.MainFrame())
    frame->SetFrameNotify(Window(), [this](uint32_t, DRIVERINFO*) {
      // The frame notice can arrive without a page window, when there is no preview to refresh.
      if (HasWindow()) m_preview->Refresh();
    });
}

void CDlgVideoSettings::SelectDevice(int listIndex) {
  device_ = DriverFor(app_, m_comboDevice, listIndex);
  Reload();
}

void CDlgVideoSettings::Reload() {
  m_preview->SetDriver(device_);
  m_comboSettings->clear();
  if (device_) {
    m_checkAverage->setChecked((device_->Flags1 & kDriverFrameAveraging) != 0);
    {
      const QSignalBlocker quiet(m_sliderWeight);
      // Kept within 1 to 99, so a stored 0 shows as 1 and 120 as 99.
      m_sliderWeight->setValue(static_cast<int>(std::clamp<uint32_t>(device_->FrameAvgWeight.load(), 1, 99)));
    }
    m_editRate->setText(QString::number(device_->FrameRate.load()));
    // Without a grab thread the list of driver dialogs stays empty.
    if (CCaptureThread* grab = device_->grabThread.get()) {
      const char* names[] = {"Source", "Format", "Display", "Compression"};
      // Lists just the dialogs this driver has. With Source and Display alone, rows 0 and 1 carry
      // kinds 1 and 3.
      for (int kind = 1; kind <= 4; ++kind)
        if (grab->HasDialog(kind)) m_comboSettings->addItem(QString::fromUtf8(names[kind - 1]), kind);
    }
  }
  // The list works as a menu of actions, so no entry stays selected.
  m_comboSettings->setCurrentIndex(-1);
  m_sliderWeight->setEnabled(m_checkAverage->isChecked());
  m_preview->Refresh();
}

void CDlgVideoSettings::OnApply(intptr_t) {
  if (!device_) return;
  if (m_checkAverage->isChecked()) device_->Flags1 |= kDriverFrameAveraging;
  else device_->Flags1 &= ~kDriverFrameAveraging;
  device_->FrameAvgWeight = static_cast<uint32_t>(std::clamp(m_sliderWeight->value(), 1, 99));
  uint32_t rate = 0;
  // The rate is taken only when the field holds a valid number. Otherwise the driver keeps its old
  // rate, while averaging and weight are still applied.
  if (NumberFieldHolds(m_editRate, &rate)) {
    device_->FrameRate = rate;
    // The new rate is also handed to the driver list, besides being stored in the record.
    if (CMainFrame* frame = app_.MainFrame()) frame->Drivers().SetFrameRate(device_->driverIndex, rate);
  }
  m_preview->Refresh();
}

bool ShowDriverDialog(DRIVERINFO* info, int kind, QWidget* parent) {
  // This plain pointer is used while the dialog is open and after it closes, so the driver's grab
  // thread must not be replaced in the meantime.
  CCaptureThread* grab = info ? info->grabThread.get() : nullptr;
  if (!grab || !grab->HasDialog(kind)) return false;
  if (kind == CCaptureWindow::kDialogSource) {
    // The values before any change, needed both to undo on Cancel and to see which sliders moved.
    const std::vector<CAPTURECONTROL> before = grab->GetControls();
    CDlgVideoSource dialog(before, [grab](uint32_t id, int32_t v) { return grab->SetControl(id, v); }, parent);
    const bool kept = RunPageDialog(dialog) == QDialog::Accepted;
    // The sliders act on the device at once; OK keeps their values with the device's
    // settings (a reconnect makes a new driver), Cancel puts the old ones back.
    for (size_t i = 0; i < before.size() && i < dialog.m_sliders.size(); ++i) {
      if (kept) {
        // Only controls that moved are recorded: one that opened at 50 and ends at 50 is not
        // stored as a choice.
        if (dialog.m_sliders[i]->value() != before[i].value)
          info->SetChosenControl(before[i].id, dialog.m_sliders[i]->value());
      } else {
        grab->SetControl(before[i].id, before[i].value);
      }
    }
    // True means a dialog was shown, even if it was cancelled.
    return true;
  }
  // Only Source and Format have a dialog here; other kinds return false even when the driver
  // offers them.
  if (kind != CCaptureWindow::kDialogFormat) return false;
  VIDEOFORMAT format;
  // Stays 0 x 0 when the format cannot be read, so normally no size is preselected as the current
  // one.
  std::pair<uint32_t, uint32_t> current{0, 0};
  if (grab->GetVideoFormat(&format)) current = {static_cast<uint32_t>(format.width), static_cast<uint32_t>(format.height)};
  CDlgVideoFormat dialog(grab->GetFrameSizes(), current, parent);
  if (RunPageDialog(dialog) == QDialog::Accepted) {
    const auto [width, height] = dialog.Chosen();
    // Skips the 0 x 0 that Chosen returns for an empty list, so the stored size stays as it is.
    if (width && height) {
      // Kept for every later connect ("FrameWidth"/"FrameHeight" of the device's settings).
      info->frameWidth = width;
      info->frameHeight = height;
      grab->SetPreferredFrameSize(width, height);
    }
  }
  return true;
}

void InstallDriverDialogs() {
  // Lets the main frame open the same dialogs by driver index. An index without a driver ends in
  // ShowDriverDialog's null check and returns false.
  MainHooks().driverDialog = [](CMainFrame& frame, uint32_t driverIndex, int kind) {
    return ShowDriverDialog(frame.Drivers().FindDriver(driverIndex), kind, &frame);
  };
}

void CDlgVideoSettings::OnDriverDialog(int kind) {
  CMainFrame* frame = app_.MainFrame();
  // The frame is needed for the reconnect and the grab thread for both the dialog and Disconnect,
  // so all are checked before any setting changes.
  if (!device_ || !device_->grabThread || !frame || kind < 1 || kind > 4) return;
  // Publishing is switched off in the settings while the dialog is open and the device reconnects,
  // and is set again near the end.
  app_.SetSetting("EnablePublishing", 0);
  SetVideoSettling(true);
  // The result is not used: the device is reconnected after a Cancel too.
  ShowDriverDialog(device_, kind, Window());
  m_comboSettings->setCurrentIndex(-1);
  std::unique_ptr<IStatusPopup> popup;
  // The popup hook is optional. Without it step does nothing and the reconnect runs the same way.
  if (MainHooks().statusPopup) popup = MainHooks().statusPopup("Reconnecting Video...");
  auto step = [&](const char* line) {
    if (popup) popup->Step(line);
  };
  step("Closing capture driver");
  // The old connection is closed before Connect opens the device again.
  device_->grabThread->Disconnect();
  step("Connecting video driver");
  frame->Drivers().Connect(device_);
  SetVideoSettling(true);
  step("Updating views");
  frame->OnElementChanged(true);
  step("Verifying image size");
  frame->RedrawView();
  step("Updating views");
  frame->OnElementChanged(true);
  // Restored from the main frame's own flag, because the setting itself was overwritten with 0
  // above. If the flag is off, publishing stays off.
  app_.SetSetting("EnablePublishing", frame->m_bEnablePublishing ? 1 : 0);
  // Puts the refresh deadline one second from now.
  frame->m_dwRefreshDeadline = ui::UiClock().NowMs() + 1000;
  if (popup) popup->Close();
  // The driver may offer other dialogs or report other values after the reconnect, so the page is
  // filled again.
  Reload();
}

void CDlgVideoSettings::OnVideoEffects() {
  if (!device_) return;
  // Both stay 0 when the lock is not obtained or no frame canvas exists yet; the effects are still
  // opened then.
  uint32_t width = 0, height = 0;
  {
    // The lock is held only to read the size. It is released before Edit, so it is not held by
    // this method while the user works there.
    CMutexGuard lock(device_->frameLock);
    if (lock && device_->frameCanvas && device_->frameCanvas->IsCreated()) {
      width = static_cast<uint32_t>(device_->frameCanvas->Width());
      height = static_cast<uint32_t>(device_->frameCanvas->Height());
    }
  }
  if (!device_->effects) return;
  // The effects get the device's name and frame size before their editor opens.
  device_->effects->SetSource(S(m_comboDevice->currentText()).c_str(), static_cast<int32_t>(width),
                              static_cast<int32_t>(height));
  device_->effects->Edit(Window());
}
