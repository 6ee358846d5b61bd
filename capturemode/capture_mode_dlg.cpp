/*
 * Keeps a copy of the device's latest frame in frameCanvas_, builds the shown picture from it with
 * composer_, and hands that same picture to save, e-mail and FTP upload. Control handlers store
 * their setting first and then call Compose(), because Look() reads colours, tolerance and picture
 * paths back from the settings; the three switches come from the check boxes instead. Device
 * frames enter at OnNewFrame(), strip clicks at OnButtonStripMessage() and thumbnails at
 * OnPicture(). A device's picture is read under its frameLock. A close request goes on to the main
 * window unless Advanced Mode asked for it.
 */
#include "capturemode/capture_mode_dlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSlider>
#include <QStyle>

#include <algorithm>
#include <functional>

#include "app/res_icons.h"
#include "app/zr_app.h"
#include "capture/driver_info_list.h"
#include "capturemode/capture_mode_buttons.h"
#include "capturemode/capture_mode_layout.h"
#include "capturemode/capture_mode_setup.h"
#include "controls/canvas_widget.h"
#include "controls/color_box.h"
#include "controls/image_statics.h"
#include "controls/notify_slider.h"
#include "controls/prompter.h"
#include "controls/sys_colors.h"
#include "controls/visual_theme.h"
#include "controls/window_placement.h"
#include "editor/folder_load_thread.h"
#include "foundation/config_file.h"
#include "foundation/event_log.h"
#include "foundation/mutex_lock.h"
#include "foundation/path_utils.h"
#include "imaging/gdi_functions.h"
#include "imaging/image_wrapper.h"
#include "publish/ftp_uploaders.h"
#include "publish/publish_settings.h"

namespace {

constexpr const char* kGroup = "CMSettings";
constexpr const char* kDefaultPictureName = "webcam.jpg";
// Only the types a picture can be written as: a chooser that offers the others leads the
// user into a failure.
constexpr const char* kSaveFilter =
    "All Images (*.bmp;*.jpg;*.jpeg;*.png;*.gif;*.ico)|*.bmp;*.jpg;*.jpeg;*.png;*.gif;*.ico|";
// The main window's print command (ID_FILE_PRINT) that its view serves.
constexpr int kFilePrintCommand = 0xE107;
// The strip's commands: the button id offset, since the strip reports no command 0.
constexpr int32_t kStripCommandBase = 1000;
constexpr int kSliderId = 1158;
constexpr unsigned kScrollMessage = 0x0114;  // WM_HSCROLL
constexpr int kTextureNoise = 6;
// The settings dialog's FTP server page.
constexpr int kFtpServersPage = 8;

// A function-local static is built on first use and shared by all windows of this class. While it
// is empty, the Settings button runs the dialog's own exec().
CDlgCaptureMode::SetupRun& SetupRunner() {
  static CDlgCaptureMode::SetupRun run;
  return run;
}

// Settings and paths are handled here as UTF-8 std::string while widgets hold QString, so text
// crosses between them through Q() and S(). Q() reads a C string and therefore stops at an
// embedded NUL.
QString Q(const std::string& text) { return QString::fromUtf8(text.c_str()); }
std::string S(const QString& text) { return text.toUtf8().toStdString(); }

// Compared as QString so that letters outside ASCII also match regardless of case, which a byte
// comparison of UTF-8 would not do.
bool SameName(const std::string& a, const std::string& b) {
  return QString::compare(Q(a), Q(b), Qt::CaseInsensitive) == 0;
}

// The prefix alone decides: "Mask_oval.png" is a mask, "oval_mask.png" and "mask.png" are not.
bool IsMaskName(const std::string& name) { return Q(name).startsWith("mask_", Qt::CaseInsensitive); }

// A colour box that asks for a new colour when clicked.
class CClickColorBox : public CColorBox {
 public:
  CClickColorBox(QWidget* parent, std::function<void()> onClick) : CColorBox(parent), onClick_(std::move(onClick)) {}

 protected:
  // Acts on the release, and only inside the box, so dragging off before letting go cancels the
  // click.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && isEnabled() && rect().contains(event->position().toPoint()) && onClick_)
      onClick_();
  }

 private:
  std::function<void()> onClick_;
};

}  // namespace

void CDlgCaptureMode::SetSetupRunner(SetupRun run) { SetupRunner() = std::move(run); }

// frame_ and settings_ are references, so the main window and its application object must outlive
// this window. The window has no parent and deletes itself when a close is accepted, so it has to
// be created with new.
CDlgCaptureMode::CDlgCaptureMode(CMainFrame& frame)
    : QWidget(nullptr, Qt::Window),
      frame_(frame),
      settings_(frame.App().m_cfgSettings),
      frameLoader_(std::make_unique<CFolderLoadThread>()),
      backgroundLoader_(std::make_unique<CFolderLoadThread>()),
      ftp_(std::make_unique<CFtpThreadUploader>()) {
  setObjectName("CaptureModeDlg");
  setWindowTitle("Capture Mode");
  setMinimumSize(kMinWidth, kMinHeight);
  setAttribute(Qt::WA_DeleteOnClose);
  ui::SetNoEraseAttributes(this);

  preview_ = new CImagePreview(this);
  preview_->setObjectName("preview");
  frameList_ = new QListWidget(this);
  frameList_->setObjectName("frameList");
  backgroundList_ = new QListWidget(this);
  backgroundList_->setObjectName("backgroundList");
  for (QListWidget* list : {frameList_, backgroundList_}) {
    list->setViewMode(QListView::IconMode);
    list->setIconSize(QSize(kThumbSize, kThumbSize));
    list->setResizeMode(QListView::Adjust);
    list->setMovement(QListView::Static);
  }
  frameCheck_ = new QCheckBox("Frame", this);
  frameCheck_->setObjectName("frameCheck");
  backgroundCheck_ = new QCheckBox("Background", this);
  backgroundCheck_->setObjectName("backgroundCheck");
  maskCheck_ = new QCheckBox("Mask", this);
  maskCheck_->setObjectName("maskCheck");
  tolerance_ = new CNotifySlider(kSliderId, Qt::Horizontal, this);
  tolerance_->setObjectName("tolerance");
  keyColor_ = new CClickColorBox(this, [this] { OnKeyColor(); });
  keyColor_->setObjectName("keyColor");
  maskColor_ = new CClickColorBox(this, [this] { OnMaskColor(); });
  maskColor_->setObjectName("maskColor");
  keyLabel_ = new QLabel("Key Color", this);
  keyLabel_->setObjectName("keyColorLabel");
  maskLabel_ = new QLabel("Mask Color", this);
  maskLabel_->setObjectName("maskColorLabel");
  toleranceLabel_ = new QLabel("Tolerance", this);
  toleranceLabel_->setObjectName("toleranceLabel");
  toleranceValue_ = new QLabel(this);
  toleranceValue_->setObjectName("toleranceValue");
  toleranceValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Connected before OnInitDialog(), unlike the handlers below: it changes just the label and
  // stores nothing, so it may already run while the stored values are put in place.
  connect(tolerance_, &QSlider::valueChanged, toleranceValue_,
          [this](int value) { toleranceValue_->setText(QString::number(value)); });

  OnInitDialog();

  // Connected after the opening, so putting the values in place notifies nobody.
  connect(frameCheck_, &QCheckBox::toggled, this, [this](bool on) { OnEnableOverlay(on); });
  connect(backgroundCheck_, &QCheckBox::toggled, this, [this](bool on) { OnEnableBackground(on); });
  // Uses clicked, which setChecked() does not emit, so OnMask() answers the user and not changes
  // made by code.
  connect(maskCheck_, &QCheckBox::clicked, this, [this](bool on) { OnMask(on); });
  connect(frameList_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    if (item) OnFrameItem(S(item->text()));
  });
  connect(backgroundList_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    if (item) OnBackgroundItem(S(item->text()));
  });
  tolerance_->SetTarget(this, kScrollMessage, [this](uint32_t, int, int position) { OnTolerance(position); });
}

CDlgCaptureMode::~CDlgCaptureMode() {
  // The loaders' callbacks capture this window, so both are stopped before its members and lists
  // go away.
  frameLoader_->Stop();
  backgroundLoader_->Stop();
  // The registration is cleared only if it still names this window: closeEvent() may have cleared
  // it already, and another window may have taken the place since.
  if (frame_.CaptureModeWindow() == this) frame_.SetCaptureModeWindow(nullptr);
}

// ---- "CMSettings" ----

uint32_t CDlgCaptureMode::Number(const char* name, uint32_t fallback) {
  // Starts as the fallback, which is what the caller gets when the lock is not obtained or the
  // group does not exist yet.
  uint32_t value = fallback;
  CMutexGuard lock(settings_.Mutex());
  if (const CFGGROUP* group = lock ? settings_.FindGroup(kGroup) : nullptr) settings_.GetDword(group, name, &value);
  return value;
}

std::string CDlgCaptureMode::Text(const char* name, const char* fallback) {
  std::string value;
  CMutexGuard lock(settings_.Mutex());
  if (const CFGGROUP* group = lock ? settings_.FindGroup(kGroup) : nullptr) settings_.GetString(group, name, value);
  // A stored empty text counts as missing: clearing "FtpFilename" makes FtpUpload() use
  // "webcam.jpg" again.
  return value.empty() ? fallback : value;
}

// The group is created on the first write. If the lock is not obtained the value is dropped
// without notice, and later reads keep returning the old one.
void CDlgCaptureMode::SetNumber(const char* name, uint32_t value) {
  CMutexGuard lock(settings_.Mutex());
  if (lock) settings_.SetDword(settings_.FindOrAddGroup(kGroup), name, value);
}

void CDlgCaptureMode::SetText(const char* name, const std::string& value) {
  CMutexGuard lock(settings_.Mutex());
  if (lock) settings_.SetString(settings_.FindOrAddGroup(kGroup), name, value.c_str());
}

CaptureModeLook CDlgCaptureMode::Look() {
  // A fresh snapshot for each composition. The switches are taken from the members, which
  // Compose() refreshes from the check boxes just before it calls this.
  CaptureModeLook look;
  look.enableBackground = enableBackground_;
  look.enableOverlay = enableOverlay_;
  look.mask = mask_;
  look.transColor = Number("TransColor", 0);
  // Limited while still unsigned: a stored 4294967295 becomes 255, whereas casting first would
  // give -1 and pass an upper limit.
  look.bckErr = static_cast<int>(std::min<uint32_t>(Number("BckErr", 10), 255));
  look.maskColor = Number("MaskColor", 0xFFFFFF);
  look.backgroundImg = Text("BackgroundImg", "");
  look.overlayImg = Text("OverlayImg", "");
  return look;
}

// ---- opening ----

void CDlgCaptureMode::OnInitDialog() {
  // The order matters. The switches are loaded before FillList(), which does nothing but clear the
  // list when its switch is off, and the check boxes are set before Compose(), which reads the
  // switches back from them.
  CZrApp& app = frame_.App();
  frameFolder_ = app.ProgramFile("Frame Images");
  backgroundFolder_ = app.ProgramFile("Background Images");
  MakeTexture();
  setWindowIcon(WindowIcon());

  keyColor_->SetColor(Number("TransColor", 0));
  maskColor_->SetColor(Number("MaskColor", 0xFFFFFF));
  mask_ = Number("MaskImg", 0) != 0;
  enableBackground_ = Number("EnableBackground", 0) != 0;
  enableOverlay_ = Number("EnableOverlay", 0) != 0;
  tolerance_->setRange(0, 255);
  tolerance_->setValue(static_cast<int>(std::min<uint32_t>(Number("BckErr", 10), 255)));
  // Set by hand because QSlider emits valueChanged only on a change: a stored tolerance of 0
  // equals the slider's starting value, and the label would stay empty.
  toleranceValue_->setText(QString::number(tolerance_->value()));

  maskCheck_->setChecked(mask_);
  backgroundCheck_->setChecked(enableBackground_);
  frameCheck_->setChecked(enableOverlay_);
  if (enableOverlay_) FillList(true);
  if (enableBackground_) FillList(false);
  // The preview is given the address of the composer's canvas once; after each composition
  // Compose() merely has to ask for a repaint.
  preview_->SetImage(&composer_.Composite());
  BuildStrip();
  EnableControls();
  Compose();
  if (!ui::RestoreWindowPlacement(&settings_, this, "Positions", "CaptureModeDlg", true, true)) {
    // The first opening: the largest size the settings allow, within the screen, centred on it.
    QSize size(static_cast<int>(Number("XMax", 800)), static_cast<int>(Number("YMax", 600)));
    if (size.width() <= 0 || size.height() <= 0) size = QSize(800, 600);
    const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    // The minimum is applied last and so wins over a smaller screen. With 1600x1200 stored and
    // 1024x728 available, the window opens at 1024x728, provided the minimum is not larger.
    size = size.boundedTo(screen.size()).expandedTo(minimumSize());
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, screen));
  }
  LayOut();
}

QIcon CDlgCaptureMode::WindowIcon() {
  // Themed: the style's window caption on the button face; otherwise the program's icon.
  CVisualTheme theme;
  // Each step of the condition below needs the one before it, and a failure at any of them falls
  // through to the icon resource.
  COffscreenCanvas icon;
  const RECT all{0, 0, kIconSize, kIconSize};
  if (IsWindowThemed(this) && theme.Open(this, "WINDOW") && icon.Create(nullptr, &all) &&
      FillSolid(&icon, &all, GetSysColor(COLOR_BTNFACE)) && theme.DrawBackground(&icon, WP_CAPTION, 1, &all, nullptr))
    return QIcon(QPixmap::fromImage(ui::CanvasImage(icon).copy()));
  return ResQIcon(403);
}

void CDlgCaptureMode::MakeTexture() {
  // If the new canvas cannot be created, texture_ stays empty and paintEvent() fills the window
  // with the plain button face colour instead.
  texture_.Destroy();
  if (texture_.Create(nullptr, 0, 0, kTextureSize, kTextureSize))
    texture_.FillNoise(nullptr, GetSysColor(COLOR_BTNFACE), kTextureNoise);
  update();
}

// Read from the settings at each call, so the result can differ from the strip on screen until
// BuildStrip() runs again. The ids must be valid indexes into CaptureModeButtons(), which
// BuildStrip() relies on.
std::vector<uint32_t> CDlgCaptureMode::StripButtons() const {
  return VisibleCaptureModeButtons(ReadCaptureModeSwitches(settings_));
}

void CDlgCaptureMode::BuildStrip() {
  // A new strip each time: its buttons are the settings' of now. The old one may be the
  // sender of the click that got here, so it goes once the click is over.
  if (strip_) {
    strip_->hide();
    strip_->deleteLater();
  }
  strip_ = new CButtonStripCtrl(this);
  strip_->setObjectName("buttonStrip");
  CButtonStrip& strip = strip_->Strip();
  strip.SetOwner(this, kStripMessage);
  for (uint32_t id : StripButtons()) {
    const CaptureModeButton& button = CaptureModeButtons()[id];
    // Only Start Capture carries a check state. The strip works directly on captureSwitch_, so the
    // state outlives the strip when a new one is built.
    int32_t* check = id == kStartCapture ? &captureSwitch_ : nullptr;
    // The id travels as an offset command: Save, id 4, is added as 1004, and
    // OnButtonStripMessage() takes the 1000 off again.
    strip.AddButton(button.label, kStripCommandBase + static_cast<int32_t>(id), ResIcon(button.icon).get(), 0, check,
                    button.tooltip);
  }
  strip_->show();
  LayOut();
}

// ---- layout and painting ----

void CDlgCaptureMode::LayOut() {
  // Label width and row height are measured from the controls' size hints, so a larger font widens
  // the column and raises the rows instead of cutting text. All controls except the strip must
  // exist by the time this runs.
  int labels = 0;
  for (const QLabel* label : {keyLabel_, maskLabel_, toleranceLabel_})
    labels = std::max(labels, label->sizeHint().width());
  int row = 0;
  for (const QWidget* w : {static_cast<QWidget*>(frameCheck_), static_cast<QWidget*>(backgroundCheck_),
                           static_cast<QWidget*>(maskCheck_), static_cast<QWidget*>(keyLabel_)})
    row = std::max(row, w->sizeHint().height());
  const CaptureModeLayout l = LayOutCaptureMode(size(), static_cast<int>(Number("XMax", 800)),
                                                static_cast<int>(Number("YMax", 600)), QSize(labels, row));
  preview_->setGeometry(l.preview);
  if (strip_) {
    strip_->setGeometry(l.strip);
    // The buttons are where they will be drawn before the first paint, for the first click.
    strip_->Strip().SetStripRect(RECT{0, 0, l.strip.width(), l.strip.height()});
  }
  frameCheck_->setGeometry(l.frameCheck);
  frameList_->setGeometry(l.frameList);
  backgroundCheck_->setGeometry(l.backgroundCheck);
  backgroundList_->setGeometry(l.backgroundList);
  maskCheck_->setGeometry(l.maskCheck);
  maskLabel_->setGeometry(l.maskLabel);
  maskColor_->setGeometry(l.maskColor);
  keyLabel_->setGeometry(l.keyLabel);
  keyColor_->setGeometry(l.keyColor);
  tolerance_->setGeometry(l.tolerance);
  toleranceLabel_->setGeometry(l.toleranceLabel);
  toleranceValue_->setGeometry(l.toleranceValue);
  update();
}

void CDlgCaptureMode::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

void CDlgCaptureMode::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (texture_.IsCreated()) {
    painter.drawTiledPixmap(rect(), QPixmap::fromImage(ui::CanvasImage(texture_)));
  } else {
    painter.fillRect(rect(), ui::ToQColor(GetSysColor(COLOR_BTNFACE)));
  }
}

void CDlgCaptureMode::changeEvent(QEvent* event) {
  // The system colours changed: the texture follows the button face.
  if (event->type() == QEvent::PaletteChange) MakeTexture();
  QWidget::changeEvent(event);
}

// Works from the members, so handlers set those before calling it. The mask colour needs both the
// frame and the mask switch; turning the frame off greys the mask box but keeps its tick for
// later.
void CDlgCaptureMode::EnableControls() {
  frameList_->setEnabled(enableOverlay_);
  maskCheck_->setEnabled(enableOverlay_);
  maskColor_->setEnabled(enableOverlay_ && mask_);
  maskLabel_->setEnabled(enableOverlay_ && mask_);
  backgroundList_->setEnabled(enableBackground_);
  keyColor_->setEnabled(enableBackground_);
  keyLabel_->setEnabled(enableBackground_);
  tolerance_->setEnabled(enableBackground_);
  toleranceLabel_->setEnabled(enableBackground_);
  toleranceValue_->setEnabled(enableBackground_);
}

// ---- the picture lists ----

void CDlgCaptureMode::FillList(bool frames) {
  CFolderLoadThread& loader = frames ? *frameLoader_ : *backgroundLoader_;
  QListWidget* list = frames ? frameList_ : backgroundList_;
  // The old run is stopped before the list is cleared, since a picture it delivered afterwards
  // would land in the new list.
  loader.Stop();
  list->clear();
  if (!(frames ? enableOverlay_ : enableBackground_)) return;
  const std::string& folder = frames ? frameFolder_ : backgroundFolder_;
  // Both loaders share one callback shape; the message number tells OnPicture() which list the
  // picture belongs to.
  loader.Start(folder.c_str(), this, frames ? kFrameListMessage : kBackgroundListMessage,
               [this](unsigned message, uint32_t, std::shared_ptr<CImageWrapper> picture) {
                 OnPicture(message == kFrameListMessage, picture);
               });
}

void CDlgCaptureMode::OnPicture(bool frames, const std::shared_ptr<CImageWrapper>& picture) {
  if (!picture) return;
  QListWidget* list = frames ? frameList_ : backgroundList_;
  // The item's text is the bare file name. OnFrameItem() and OnBackgroundItem() join it to the
  // folder again, so the text must stay exactly the name on disk.
  const std::string name = GetFileNamePart(picture->GetLastName());
  QIcon icon;
  // A picture whose thumbnail cannot be made is still listed, by name and without an icon.
  if (std::unique_ptr<CIcon> made = picture->MakeIcon(kThumbSize, kThumbSize, RGB(255, 255, 255), nullptr))
    icon = QIcon(QPixmap::fromImage(ui::CanvasImage(made->color).copy()));
  auto* item = new QListWidgetItem(icon, Q(name));
  list->addItem(item);
  const std::string chosen = Text(frames ? "OverlayImg" : "BackgroundImg", "");
  // The setting holds a full path but only file names are compared, so "Beach.JPG" still matches a
  // stored path ending in "beach.jpg". Selecting the item from code does not emit itemClicked, so
  // the choice is neither stored again nor composed again.
  if (!chosen.empty() && SameName(name, GetFileNamePart(chosen))) {
    list->setCurrentItem(item);
    list->scrollToItem(item);
  }
}

// The member is set first because EnableControls() and FillList() both test it: with the old
// value, switching on would leave the list disabled and empty.
void CDlgCaptureMode::OnEnableOverlay(bool on) {
  enableOverlay_ = on;
  SetNumber("EnableOverlay", on ? 1 : 0);
  EnableControls();
  FillList(true);
  Compose();
}

void CDlgCaptureMode::OnEnableBackground(bool on) {
  enableBackground_ = on;
  SetNumber("EnableBackground", on ? 1 : 0);
  EnableControls();
  FillList(false);
  Compose();
}

void CDlgCaptureMode::OnMask(bool on) {
  mask_ = on;
  SetNumber("MaskImg", on ? 1 : 0);
  EnableControls();
  Compose();
}

void CDlgCaptureMode::OnBackgroundItem(const std::string& name) {
  // The full path is stored, not the name, because Look() hands this text to the composer as it
  // is.
  SetText("BackgroundImg", BuildPath(backgroundFolder_, name, '/'));
  Compose();
}

void CDlgCaptureMode::OnFrameItem(const std::string& name) {
  // Picking a frame resets the mask switch from the file name, replacing whatever the user had
  // ticked; the box can be changed again afterwards.
  mask_ = IsMaskName(name);
  SetNumber("MaskImg", mask_ ? 1 : 0);
  {
    const QSignalBlocker quiet(maskCheck_);
    // Has to happen before Compose() below, which reads mask_ back from this box and would
    // otherwise undo the value just chosen.
    maskCheck_->setChecked(mask_);
  }
  EnableControls();
  SetText("OverlayImg", BuildPath(frameFolder_, name, '/'));
  Compose();
}

void CDlgCaptureMode::OnKeyColor() {
  // The chooser works on a copy, so cancelling leaves the box, the setting and the picture as they
  // were.
  COLORREF color = keyColor_->GetColor();
  if (!ui::Prompter().ChooseColor(this, &color)) return;
  keyColor_->SetColor(color);
  SetNumber("TransColor", color);
  Compose();
}

void CDlgCaptureMode::OnMaskColor() {
  COLORREF color = maskColor_->GetColor();
  if (!ui::Prompter().ChooseColor(this, &color)) return;
  maskColor_->SetColor(color);
  SetNumber("MaskColor", color);
  Compose();
}

void CDlgCaptureMode::OnTolerance(int position) {
  // Clamped before the cast to unsigned, as a negative position would turn into a huge stored
  // number: -1 would become 4294967295.
  SetNumber("BckErr", static_cast<uint32_t>(std::clamp(position, 0, 255)));
  Compose();
}

// ---- frames and the picture ----

void CDlgCaptureMode::OnNewFrame(uint32_t driverIndex) {
  // Frames that arrive while the window is hidden or capture is off are dropped, so the last
  // picture stays in place and can still be saved, sent or recomposed.
  if (!isVisible() || !captureSwitch_) return;
  // The window shows its own device: a driver kept running for another image (motion
  // detection, say) must not flip the picture to its camera.
  if (driverIndex != Number("Driver", 0)) return;
  DRIVERINFO* info = frame_.Drivers().FindDriver(driverIndex);
  if (!info) return;
  {
    // The lock covers just the copy into frameCanvas_ and is released before Compose() runs.
    // Compose() then finds the canvas created and skips its own locking branch.
    CMutexGuard lock(info->frameLock);
    const COffscreenCanvas* source = lock ? DriverPicture(*info) : nullptr;
    if (!source || !source->IsCreated()) return;
    // The first frame fixes the canvas size. If that is 640x480, later frames are drawn into the
    // whole 640x480 rectangle whatever their own size.
    if (!frameCanvas_.IsCreated() && !frameCanvas_.Create(nullptr, 0, 0, source->Width(), source->Height())) return;
    const RECT all = frameCanvas_.GetRect();
    source->DrawWith(&frameCanvas_, &all, 1, CanvasDrawOptions{});
  }
  Compose(info);
}

void CDlgCaptureMode::Compose(DRIVERINFO* driver) {
  // The check boxes have the last word on the three switches, so code that changes a member must
  // set its box too before coming here.
  enableOverlay_ = frameCheck_->isChecked();
  enableBackground_ = backgroundCheck_->isChecked();
  mask_ = maskCheck_->isChecked();
  // The device is asked only while no frame is held. After that, a changed colour, tolerance or
  // picture is applied to the held frame, which works with capture off as well.
  if (!frameCanvas_.IsCreated()) {
    CDriverInfoList& drivers = frame_.Drivers();
    DRIVERINFO* info = driver ? driver : drivers.GetDriver(Number("Driver", 0));
    if (!info) {
      // Without a device the composite is destroyed, so the preview goes blank and CopyPicture()
      // returns false.
      composer_.Composite().Destroy();
      preview_->update();
      return;
    }
    if (captureSwitch_) drivers.SetFrameRate(info->driverIndex, info->FrameRate);
    CMutexGuard lock(info->frameLock);
    const COffscreenCanvas* source = lock ? DriverPicture(*info) : nullptr;
    // A device that has no picture yet leaves the current composite untouched; the next accepted
    // frame comes in through OnNewFrame().
    if (!source || !source->IsCreated()) return;
    if (!frameCanvas_.Create(nullptr, 0, 0, source->Width(), source->Height())) return;
  }
  composer_.Compose(frameCanvas_, Look());
  preview_->update();
}

bool CDlgCaptureMode::CopyPicture(COffscreenCanvas& out) {
  return composer_.Composite().IsCreated() && composer_.Composite().CopyTo(out);
}

bool CDlgCaptureMode::CopyComposite(CImageWrapper& image) { return image.FromBitmap(&composer_.Composite()); }

// ---- the strip ----

void CDlgCaptureMode::OnButtonStripMessage(unsigned message, int32_t commandId) {
  // Commands below the base are refused before the subtraction, because the result is cast to
  // unsigned: 5 - 1000 would become a very large id.
  if (message != kStripMessage || commandId < kStripCommandBase) return;
  OnStripButton(static_cast<uint32_t>(commandId - kStripCommandBase));
}

void CDlgCaptureMode::OnStripButton(uint32_t id) {
  switch (id) {
    case kStartCapture:
      // The strip has turned the switch already.
      if (captureSwitch_) {
        // Switching on sets the device's rate again from its own record. Switching off sends the
        // device nothing; OnNewFrame() simply stops taking its frames.
        const uint32_t driver = Number("Driver", 0);
        if (DRIVERINFO* info = frame_.Drivers().FindDriver(driver)) frame_.Drivers().SetFrameRate(driver, info->FrameRate);
        Compose();
      }
      break;
    case kEmail:
      EmailImage();
      break;
    case kPrint:
      frame_.OnCommand(kFilePrintCommand);
      break;
    case kFtpUpload:
      FtpUpload();
      break;
    case kSave:
      SaveImage();
      break;
    case kSettings: {
      CDlgCaptureModeSetup setup(settings_, frame_.App().m_cfgFtp, {}, this);
      CMainFrame* frame = &frame_;
      setup.editServers = [frame] { frame->ShowSettings(kFtpServersPage); };
      // Blocks until the dialog is done. The strip is rebuilt afterwards however the dialog ended,
      // as the dialog's result is not looked at.
      if (SetupRunner()) SetupRunner()(setup);
      else setup.exec();
      BuildStrip();  // lays the window out for the new strip
      break;
    }
    case kAdvancedMode:
      // The main window is shown first, so the program is not left without a visible window.
      // advanced_ must be set before close(), because closeEvent() tests it to tell this from an
      // ordinary close.
      frame_.show();
      advanced_ = true;
      close();
      break;
    default:
      break;  // Help: no action
  }
}

void CDlgCaptureMode::EmailImage() {
  CImageWrapper picture;
  // Called even without a picture: the main window receives null and deals with that case itself.
  frame_.EmailPicture(CopyComposite(picture) ? &picture : nullptr);
}

void CDlgCaptureMode::SaveImage() {
  CImageWrapper picture;
  const bool copied = CopyComposite(picture);
  std::string path;
  // Cancelling the chooser ends quietly. When the copy failed no chooser appears, and control
  // drops to the message box at the end, which a failed Save() reaches too.
  if (copied && !ui::Prompter().SaveFile(this, ui::FileQuestion{"Save Image As", kSaveFilter, {}, "jpg"}, &path)) return;
  if (copied) {
    frame_.SetJpegQuality(&picture);
    if (picture.Save(path.c_str())) return;
  }
  ui::Prompter().MessageBox(this, picture.GetLastError(), "Unable to save image", ui::MB_OK | ui::MB_ICONWARNING);
}

void CDlgCaptureMode::FtpUpload() {
  // An upload that cannot start says why in the event log: the button gives no other sign.
  constexpr const char* kTitle = "FTP Upload";
  CImageWrapper picture;
  if (!CopyComposite(picture)) {
    LogMessage(kTitle, "No picture to upload yet", nullptr, kLogWarning);
    return;
  }
  frame_.SetJpegQuality(&picture);
  std::string name = Text("FtpFilename", kDefaultPictureName);
  uint8_t* data = nullptr;
  size_t size = 0;
  // The name is passed along to choose the format, so a configured "FtpFilename" needs a picture
  // extension. An encoding of zero bytes is treated as a failure as well.
  if (!picture.Encode(&data, &size, name.c_str()) || size == 0) {
    const std::string why = "Cannot make the picture \"" + name + "\": " +
                            (GetImageType(name.c_str()) < 0 ? std::string("its name has no picture type")
                                                             : std::string(picture.GetLastError()));
    LogMessage(kTitle, why.c_str(), nullptr, kLogError);
    return;
  }
  // The bytes are copied into a shared buffer because the upload runs on its own thread and may
  // outlast the local picture.
  auto buffer = std::make_shared<const std::vector<uint8_t>>(data, data + size);

  // One upload at a time: a click during a running upload is logged and dropped, not queued.
  if (ftp_->IsBusy()) {
    LogMessage(kTitle, "The last upload is still running", nullptr, kLogWarning);
    return;
  }
  CZrApp& app = frame_.App();
  CConfigPublishSettings servers(app.m_cfgSettings, app.m_cfgFtp, app.m_cfgSmtp);
  FtpServerInfo server;
  const std::string serverName = Text("FtpServer", "");
  // The settings hold just the server's name; folder, address and port are looked up at each
  // upload, so edits to the server list take effect at the next click.
  if (!servers.FindFtpServer(serverName, server)) {
    LogMessage(kTitle, ("The FTP server \"" + serverName + "\" is not in the server list").c_str(), nullptr, kLogError);
    return;
  }
  // FTP paths are joined with '/', whatever the local separator.
  const std::string remote = BuildPath(server.folder, name, '/');
  ftp_->StartUpload(server, remote, std::move(buffer),
                    " (capture mode upload to FTP server \"" + serverName + "\" at " + server.address + ":" +
                        std::to_string(server.port) + ")",
                    {});  // the capture window keeps no upload journal
}

// ---- closing ----

void CDlgCaptureMode::keyPressEvent(QKeyEvent* event) {
  // The window has no OK or Cancel button: Return and Escape that no control took end
  // here, so a key pressed in passing never asks to end the program. Closing is the
  // close button's and "Advanced Mode"'s.
  switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      event->accept();
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

void CDlgCaptureMode::closeEvent(QCloseEvent* event) {
  // Saved on every close request, including those after which the main window decides to stay.
  ui::SaveWindowPlacement(&settings_, this, "Positions", "CaptureModeDlg", false);
  if (advanced_) {
    advanced_ = false;
    // Unregistered here, ahead of the deferred deletion, so the main window stops sending frames
    // to a window that is about to go. The destructor then leaves the registration alone.
    frame_.SetCaptureModeWindow(nullptr);
    event->accept();  // the window goes (it deletes itself on close)
    return;
  }
  // The main window's close rules decide: it may exit (and take this window with it),
  // minimise or stay.
  event->ignore();
  frame_.close();
}
