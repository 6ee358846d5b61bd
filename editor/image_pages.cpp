/*
 * Builds the editor pages that change one image: name and size, background, colour key, key image,
 * frame and drawing order. A page's Build creates controls under fixed numbers and ties them to
 * handlers; Reload copies the image into those controls, and the handlers write back through
 * EditImage and then usually report with Changed. Reloading has to be silent, so values set from
 * code go in with signals blocked or through page helpers; otherwise showing an image would edit
 * it. Without a current image a Reload leaves its controls as they are.
 */
#include "editor/image_pages.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTreeWidget>

#include <strings.h>

#include <algorithm>
#include <cstdio>

#include "app/res_icons.h"
#include "capture/driver_info_list.h"
#include "capture/image_list.h"
#include "capture/overlay.h"
#include "controls/canvas_widget.h"
#include "controls/color_box.h"
#include "controls/common_dialogs.h"
#include "editor/folder_load_thread.h"
#include "editor/page_values.h"
#include "foundation/config_file.h"
#include "foundation/path_utils.h"
#include "imaging/image_wrapper.h"
#include "imaging/offscreen_canvas.h"

namespace {

// The longest path or name, in bytes, that the pages store in an image.
constexpr size_t kMaxPath = 1023;
constexpr const char* kPictureFilter =
    "All Images (*.bmp;*.jpg;*.jpeg;*.png;*.ico;*.tif;*.tiff;*.tga;*.pcx)";
constexpr const char* kBackgroundFilter =
    "All Images (*.bmp;*.jpg;*.jpeg;*.png;*.ico;*.tif;*.tiff;*.tga;*.pcx;*.wmf;*.emf;*.jp2)";

// Case is ignored, so picking the stored file under another spelling of its case does not count as
// a change.
bool SamePath(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

std::string Lu(uint64_t v) {
  // 24 bytes hold the 20 digits of the largest 64-bit number and the terminator.
  char text[24];
  std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(v));
  return text;
}

uint32_t ImageSetting(IMGINFO& image, const char* name, uint32_t defaultValue) {
  // Starts as the default, which is therefore the result for an image that has no settings.
  uint32_t v = defaultValue;
  if (image.settings) image.settings->GetGroupDword("Settings", name, &v);
  return v;
}

std::string ImageSettingText(IMGINFO& image, const char* name) {
  std::string v;
  if (image.settings) image.settings->GetString(image.settings->FindGroup("Settings"), name, v);
  return v;
}

void SetImageSetting(IMGINFO& image, const char* name, uint32_t value) {
  // Writing adds the "Settings" group when it is absent, while the readers above only look for it.
  // For an image without settings the value is dropped.
  if (image.settings) image.settings->SetDword(image.settings->FindOrAddGroup("Settings"), name, value);
}

void SetFlag(uint32_t& flags, uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }

void Enable(QWidget* w, bool on) {
  // Null is accepted, so callers can pass the result of a control lookup directly.
  if (w) w->setEnabled(on);
}

void SetChecked(QAbstractButton* b, bool on) {
  if (!b) return;
  // Without the blocker a changed check mark would run the control's handler, and showing an image
  // would write to it.
  const QSignalBlocker block(b);
  b->setChecked(on);
}



}  // namespace

// ---- "Image" ------------------------------------------------------------------------

void CDlgImage::Build(QVBoxLayout* layout) {
  QBoxLayout* row = Row(layout);
  AddLabel(row, 0, "Image Name");
  AddEdit(row, 1000, [this](const std::string& text) { OnName(text); });
  row = Row(layout);
  AddCheck(row, 1016, "Custom Size", [this](bool on) { OnCustomSize(on); });
  // A size is applied when its edit is done (Enter, leaving the field, the page going), not
  // at each key: "1000" typed would otherwise apply 320, 10, 100 and 1000 in turn.
  for (const bool width : {true, false}) {
    const int id = width ? 1017 : 1019;
    if (!width) AddLabel(row, 0, "x");
    // Typing only marks the field; ApplyExtent reads the text later and skips a field that was not
    // marked.
    QLineEdit* edit = AddEdit(row, id, [this, width](const std::string&) { (width ? widthTyped_ : heightTyped_) = true; });
    QObject::connect(edit, &QLineEdit::editingFinished, edit, [this, width] { ApplyExtent(width); });
  }
}

void CDlgImage::ApplyExtent(bool width) {
  bool& typed = width ? widthTyped_ : heightTyped_;
  if (!typed) return;
  // Cleared before the size is applied, because Enter and then leaving the field both finish the
  // edit, and the second must do nothing.
  typed = false;
  if (auto* edit = Control<QLineEdit>(width ? 1017 : 1019)) OnExtent(width, edit->text().toStdString());
}

void CDlgImage::OnApply(intptr_t) {
  ApplyExtent(true);
  ApplyExtent(false);
}

// A size typed but not yet finished is applied before the page's controls go.
void CDlgImage::OnDestroy() { OnApply(0); }

void CDlgImage::Reload() {
  IMGINFO* image = Image();
  if (!image) return;
  pages::SetEditText(Control<QLineEdit>(1000), image->name);
  const bool custom = (image->Flags1 & kImageOwnRect) != 0;
  SetChecked(Control<QCheckBox>(1016), custom);
  // A size being typed keeps its text until it is applied.
  if (!widthTyped_)
    pages::SetEditText(Control<QLineEdit>(1017), Lu(static_cast<uint32_t>(image->Rect.right - image->Rect.left)));
  if (!heightTyped_)
    pages::SetEditText(Control<QLineEdit>(1019), Lu(static_cast<uint32_t>(image->Rect.bottom - image->Rect.top)));
  Enable(Control(1017), custom);
  Enable(Control(1019), custom);
}

void CDlgImage::OnName(const std::string& text) {
  IMGINFO* image = Image();
  CImgList* images = Context() ? Context()->Images() : nullptr;
  // An empty field is ignored, so the image keeps its last name while the user clears the text to
  // type another.
  if (!image || !images || text.empty()) return;
  // A name the list refuses causes no refresh. An accepted one asks for a delayed refresh, since
  // the renaming happens while the user is still typing.
  if (images->RenameImage(image, text)) Context()->DelayRefresh(1000);
}

void CDlgImage::OnCustomSize(bool on) {
  if (!EditImage([&](IMGINFO& image) { SetFlag(image.Flags1, kImageOwnRect, on); })) return;
  Changed(0);
  Context()->RelayoutEditWindow();
  // Loading comes last, so the size fields show the rectangle as the relayout left it and are
  // opened or closed to match the new flag.
  Load();
}

void CDlgImage::OnExtent(bool width, const std::string& text) {
  const int32_t v = pages::ParseImageExtent(text);
  if (!EditImage([&](IMGINFO& image) {
        // The left and top edges stay and the far edge moves: with left at 100, a width of 320
        // puts right at 420.
        if (width) image.Rect.right = image.Rect.left + v;
        else image.Rect.bottom = image.Rect.top + v;
      }))
    return;
  Context()->RelayoutEditWindow();
  Context()->DelayRefresh(1000);
}

// ---- "Background" -------------------------------------------------------------------

void CDlgBackground::Build(QVBoxLayout* layout) {
  QBoxLayout* row = Row(layout);
  AddRadio(row, 1079, "Blank", [this] { OnType(kBackgroundColor); });
  AddRadio(row, 1215, "Live Video", [this] { OnType(kBackgroundVideo); });
  AddRadio(row, 1218, "Static Image", [this] { OnType(kBackgroundPicture); });
  row = Row(layout);
  AddSwatch(row, 1040);
  AddButton(row, 1061, "Background Color", [this] { OnColor(); });
  row = Row(layout);
  AddList(row, 1005, [this](int r) { OnDevice(r); });
  row = Row(layout);
  CPageCombo* files = AddCombo(
      row, 1012, [this](int r) { OnPictureChosen(r); }, [this](const std::string& t) { OnPictureTyped(t); });
  // Filled anew at each opening, so the names belong to the picture that is stored by then.
  files->beforePopup = [this, files] { pages::FillFileList(files, CurrentPicture()); };
  AddButton(row, 1009, "...", [this] { OnBrowse(); });
  row = Row(layout);
  AddCheck(row, 1084, "Motion Overlay", [this](bool on) { OnMotionOverlay(on); });
}

void CDlgBackground::InitControls() {
  auto* devices = Control<QComboBox>(1005);
  pages::FillDeviceList(devices);
  if (devices->count() > 0) {
    // Choosing the first device is only for display; unblocked, it would write that device into
    // the image.
    const QSignalBlocker block(devices);
    devices->setCurrentIndex(0);
  }
}

std::string CDlgBackground::CurrentPicture() const {
  IMGINFO* image = Image();
  return image ? ImageSettingText(*image, "BckImage") : std::string();
}

void CDlgBackground::Reload() {
  IMGINFO* image = Image();
  if (!image) return;
  const uint32_t type = ImageSetting(*image, "Type", 0);
  // Types 0, 1 and 2 select Blank, Live Video and Static Image. An image without the setting
  // counts as 0, and a different value selects none of the three.
  pages::ShowRadio({Control<QRadioButton>(1079), Control<QRadioButton>(1215), Control<QRadioButton>(1218)},
            Control<QRadioButton>(type == 0 ? 1079 : type == 1 ? 1215 : type == 2 ? 1218 : 0));
  auto* files = Control<QComboBox>(1012);
  {
    const QSignalBlocker block(files);
    files->setEditText(QString::fromUtf8(ImageSettingText(*image, "BckImage").c_str()));
  }
  Control<CColorBox>(1040)->SetColor(image->BckColor);
  CDriverInfoList* drivers = Context()->Drivers();
  // The motion box shows a flag of the capture device and not of the image, so it is read from the
  // driver the image names.
  if (type == kBackgroundVideo && drivers)
    if (DRIVERINFO* d = drivers->FindDriver(ImageSetting(*image, "Driver", 0xFFFFFFFF)))
      SetChecked(Control<QCheckBox>(1084), (d->Flags1.load() & kDriverMotionMap) != 0);
  EnableControls();
}

void CDlgBackground::EnableControls() {
  IMGINFO* image = Image();
  if (!image) return;
  const uint32_t type = ImageSetting(*image, "Type", 0);
  Enable(Control(1040), type == kBackgroundColor);
  Enable(Control(1061), type == kBackgroundColor);
  Enable(Control(1005), type == kBackgroundVideo);
  Enable(Control(1012), type == kBackgroundPicture);
  Enable(Control(1009), type == kBackgroundPicture);
  CDriverInfoList* drivers = Context()->Drivers();
  // The motion overlay can be switched only for live video from a device whose motion detection is
  // on.
  if (DRIVERINFO* d = drivers ? drivers->FindDriver(ImageSetting(*image, "Driver", 0xFFFFFFFF)) : nullptr)
    Enable(Control(1084), type == kBackgroundVideo && d->motion.enabled.load() != 0);
}

void CDlgBackground::OnType(uint32_t type) {
  if (!EditImage([&](IMGINFO& image) { SetImageSetting(image, "Type", type); })) return;
  Changed(0);
  if (CDriverInfoList* drivers = Context()->Drivers()) drivers->ApplyFrameRate(-1);
  // EnableControls reads the type back from the image's settings, so it has to come after the
  // edit.
  EnableControls();
}

void CDlgBackground::OnDevice(int row) {
  auto* devices = Control<QComboBox>(1005);
  if (row < 0 || row >= devices->count()) return;
  // The driver number is kept as the item's data; the row is only a place in the list.
  const uint32_t driver = static_cast<uint32_t>(devices->itemData(row).toInt());
  if (!EditImage([&](IMGINFO& image) { SetImageSetting(image, "Driver", driver); })) return;
  Changed(0);
  if (CDriverInfoList* drivers = Context()->Drivers()) drivers->ApplyFrameRate(-1);
  EnableControls();
}

void CDlgBackground::OnMotionOverlay(bool on) {
  IMGINFO* image = Image();
  CDriverInfoList* drivers = Context() ? Context()->Drivers() : nullptr;
  if (!image || !drivers) return;
  DRIVERINFO* d = drivers->GetDriver(ImageSetting(*image, "Driver", 0xFFFFFFFF));
  if (!d) return;
  // The flag belongs to the device, so it is changed there and not through EditImage, and other
  // images showing that device are affected too. The atomic operations leave the remaining flag
  // bits intact if another thread changes them meanwhile.
  if (on) d->Flags1.fetch_or(kDriverMotionMap);
  else d->Flags1.fetch_and(~kDriverMotionMap);
  Changed(0);
}

void CDlgBackground::StorePicture(const std::string& path) {
  const std::string stored = pages::CutText(path, kMaxPath);
  // Path and cache name change in one edit, so the new path is not left paired with the old cached
  // picture.
  if (!EditImage([&](IMGINFO& image) {
        if (image.settings) image.settings->SetString(image.settings->FindOrAddGroup("Settings"), "BckImage", stored);
        image.backgroundCacheName.clear();  // loaded again at the next composition
      }))
    return;
  Changed(0);
}

void CDlgBackground::OnPictureChosen(int row) {
  auto* files = Control<QComboBox>(1012);
  if (row < 0 || row >= files->count()) return;
  const std::string current = CurrentPicture();
  // The list holds bare file names, so the chosen one is joined to the folder of the current
  // picture.
  const std::string path = pages::JoinToFolderOf(current, files->itemText(row).toStdString());
  {
    // Choosing a row puts its bare name into the field. The stored path is put back first, so the
    // field stays right if the file is missing or is the current one.
    const QSignalBlocker block(files);
    files->setEditText(QString::fromUtf8(current.c_str()));
  }
  if (!IsFile(path) || SamePath(path, current)) return;
  {
    const QSignalBlocker block(files);
    files->setEditText(QString::fromUtf8(path.c_str()));
  }
  StorePicture(path);
}

void CDlgBackground::OnPictureTyped(const std::string& text) {
  const std::string current = CurrentPicture();
  std::string path;
  // Text is taken as a path first and then as a name beside the current picture. Half-typed text
  // that names no file either way is ignored and the stored picture stays.
  if (IsFile(text)) path = text;
  else if (!text.empty() && IsFile(pages::JoinToFolderOf(current, text))) path = pages::JoinToFolderOf(current, text);
  if (path.empty() || path == current) return;
  StorePicture(path);
}

void CDlgBackground::OnBrowse() {
  if (!Image()) return;
  std::string file = CurrentPicture();
  // With no picture stored, the dialog is given the program's "Overlay Images" folder to start
  // from.
  if (file.empty()) file = BuildPath(GetProgramDirectory(), "Overlay Images", '/');
  if (!OpenFileDialog(&file, "Choose Background Image", kBackgroundFilter, "jpg", Window(),
                      OFN_PATHMUSTEXIST | OFN_HIDEREADONLY))
    return;
  auto* files = Control<QComboBox>(1012);
  {
    const QSignalBlocker block(files);
    files->setEditText(QString::fromUtf8(file.c_str()));
  }
  StorePicture(file);
  // Comes after StorePicture, because the list is built from the stored picture and the new file
  // may lie in another folder.
  pages::FillFileList(files, CurrentPicture());
}

void CDlgBackground::OnColor() {
  IMGINFO* image = Image();
  if (!image) return;
  COLORREF color = image->BckColor;
  if (PickColor(&color)) EditImage([&](IMGINFO& i) { i.BckColor = color; });
  // The swatch is read back from the image and not from the local colour, so a cancelled dialog
  // leaves it showing the stored one.
  Control<CColorBox>(1040)->SetColor(Image()->BckColor);
  Changed(0);
}

// ---- "Chroma-Key" -------------------------------------------------------------------

void CDlgChromaKey::Build(QVBoxLayout* layout) {
  QBoxLayout* row = Row(layout);
  AddCheck(row, 1028, "Enable Keying", [this](bool on) {
    if (!EditImage([&](IMGINFO& image) { SetFlag(image.Flags1, kImageColorKey, on); })) return;
    // The check box already has its new state when its handler runs, and EnableControls goes by
    // the box.
    EnableControls();
    Changed(0);
  });
  row = Row(layout);
  AddButton(row, 1061, "Key Color", [this] {
    IMGINFO* image = Image();
    if (!image) return;
    COLORREF color = image->rgbKey;
    if (PickColor(&color)) EditImage([&](IMGINFO& i) { i.rgbKey = color; });
    // Shows the key colour the image now holds, which is the old one after a cancelled dialog.
    Control<CColorBox>(1221)->SetColor(Image()->rgbKey);
    Changed(0);
  });
  AddSwatch(row, 1221);
  AddLabel(Row(layout), 1125, "Key Error");
  AddTrackbar(Row(layout), 1070, 1073, "Positive", [this](uint32_t v) {
    if (EditImage([&](IMGINFO& image) { image.CPos = v; })) Changed(0);
  });
  AddTrackbar(Row(layout), 1117, 1119, "Negative", [this](uint32_t v) {
    if (EditImage([&](IMGINFO& image) { image.CNeg = v; })) Changed(0);
  });
  AddCheck(Row(layout), 1029, "No Smoothing", [this](bool on) {
    if (EditImage([&](IMGINFO& image) { SetFlag(image.Flags1, kImageHardKeyEdges, on); })) Changed(0);
  });
}

void CDlgChromaKey::Reload() {
  IMGINFO* image = Image();
  if (!image) return;
  ShowTrackValue(1070, 1073, image->CPos);
  ShowTrackValue(1117, 1119, image->CNeg);
  Control<CColorBox>(1221)->SetColor(image->rgbKey);
  SetChecked(Control<QCheckBox>(1028), (image->Flags1 & kImageColorKey) != 0);
  SetChecked(Control<QCheckBox>(1029), (image->Flags1 & kImageHardKeyEdges) != 0);
  // Must follow the setting of box 1028 above, whose state decides which controls open.
  EnableControls();
}

void CDlgChromaKey::EnableControls() {
  const bool on = Control<QCheckBox>(1028)->isChecked();
  for (int id : {1061, 1221, 1070, 1073, 1117, 1119, 1029, 1125}) Enable(Control(id), on);
}

// ---- "Key Image" --------------------------------------------------------------------

void CDlgKeyImage::Build(QVBoxLayout* layout) {
  QBoxLayout* row = Row(layout);
  AddRadio(row, 1014, "Image File", [this] { OnSource(kImageKeyFile); });
  row = Row(layout);
  CPageCombo* files = AddCombo(
      row, 1012, [this](int r) { OnFileChosen(r); }, [this](const std::string& t) { OnFileTyped(t); });
  files->beforePopup = [this, files] {
    IMGINFO* image = Image();
    // KeyImg is a path only while the key comes from a file; with the other sources it holds the
    // name of an image or a device, which has no folder to list.
    if (image && (image->Flags1 & kImageKeyFile)) pages::FillFileList(files, image->KeyImg);
  };
  AddIconButton(row, 1009, 134, [this] { OnBrowse(); });
  row = Row(layout);
  AddRadio(row, 1003, "Dynamic Image", [this] { OnSource(kImageKeyImage); });
  AddList(row, 1120, [this](int) { OnImageChosen(); });
  row = Row(layout);
  AddRadio(row, 1007, "Capture Device", [this] { OnSource(kImageKeyDriver); });
  AddList(row, 1005, [this](int) { OnDeviceChosen(); });
}

void CDlgKeyImage::InitControls() { pages::FillDeviceList(Control<QComboBox>(1005)); }

void CDlgKeyImage::FillImageNames() {
  auto* names = Control<QComboBox>(1120);
  const QSignalBlocker block(names);
  names->clear();
  CImgList* images = Context() ? Context()->Images() : nullptr;
  IMGINFO* current = Image();
  if (!images) return;
  // The list is walked under its own mutex, since the items must not change or go away meanwhile.
  // If the wait runs out, the names stay empty.
  CMutexGuard guard(images->Mutex(), images->LockTimeoutMs());
  if (!guard) return;
  for (IMGINFO* i = images->FirstItem(); i; i = CImgList::NextItem(i))
    if (i != current) pages::InsertSorted(names, QString::fromUtf8(i->name.c_str()));
  // Qt selects the first entry added to an empty combo box. Clearing that keeps an unrelated name
  // from looking chosen; Reload then selects the stored one.
  names->setCurrentIndex(-1);
}

void CDlgKeyImage::Reload() {
  IMGINFO* image = Image();
  if (!image) return;
  // The names have to be in the list before the stored one can be looked up below.
  FillImageNames();
  auto* file = Control<QRadioButton>(1014);
  auto* dynamic = Control<QRadioButton>(1003);
  auto* device = Control<QRadioButton>(1007);
  QRadioButton* checked = nullptr;
  if (image->Flags1 & kImageKeyFile) {
    checked = file;
    auto* files = Control<QComboBox>(1012);
    const QSignalBlocker block(files);
    files->setEditText(QString::fromUtf8(image->KeyImg.c_str()));
  } else if (image->Flags1 & kImageKeyImage) {
    checked = dynamic;
    auto* names = Control<QComboBox>(1120);
    const QSignalBlocker block(names);
    // The match ignores case. When no image has the stored name any more, findText gives -1 and
    // the box shows no selection.
    names->setCurrentIndex(names->findText(QString::fromUtf8(image->KeyImg.c_str()), Qt::MatchFixedString));
  } else if (image->Flags1 & kImageKeyDriver) {
    checked = device;
    pages::SelectByData(Control<QComboBox>(1005), static_cast<int>(image->KeyDriver));
  }
  pages::ShowRadio({file, dynamic, device}, checked);
  EnableControls();
}

void CDlgKeyImage::EnableControls() {
  // The states come from the radio buttons and not from the image, so Reload sets the buttons
  // first.
  const bool file = Control<QRadioButton>(1014)->isChecked();
  Enable(Control(1012), file);
  Enable(Control(1009), file);
  Enable(Control(1120), Control<QRadioButton>(1003)->isChecked());
  Enable(Control(1005), Control<QRadioButton>(1007)->isChecked());
}

void CDlgKeyImage::OnSource(uint32_t flag) {
  IMGINFO* image = Image();
  if (!image) return;
  const uint32_t sources = kImageKeyFile | kImageKeyImage | kImageKeyDriver;
  auto* names = Control<QComboBox>(1120);
  auto* devices = Control<QComboBox>(1005);
  bool notify = false;
  EditImage([&](IMGINFO& i) {
    // The three source flags exclude one another: all are cleared and one is set, with the other
    // bits of Flags1 untouched.
    i.Flags1 = (i.Flags1 & ~sources) | flag;
    if (flag == kImageKeyFile) {
      i.KeyImg = pages::CutText(Control<QComboBox>(1012)->currentText().toStdString(), kMaxPath);
      notify = true;
    } else if (flag == kImageKeyImage && names->currentIndex() >= 0) {
      i.KeyImg = pages::CutText(names->currentText().toStdString(), kMaxPath);
      notify = true;
    } else if (flag == kImageKeyDriver && devices->currentIndex() >= 0) {
      i.KeyDriver = static_cast<uint32_t>(devices->currentData().toInt());
      i.KeyImg = pages::CutText(devices->currentText().toStdString(), kMaxPath);
      notify = true;
    }
  });
  EnableControls();
  if (notify) Changed(0);
}

void CDlgKeyImage::OnImageChosen() {
  auto* names = Control<QComboBox>(1120);
  if (names->currentIndex() < 0) return;
  if (EditImage([&](IMGINFO& i) { i.KeyImg = pages::CutText(names->currentText().toStdString(), kMaxPath); }))
    Changed(0);
}

void CDlgKeyImage::OnDeviceChosen() {
  auto* devices = Control<QComboBox>(1005);
  if (devices->currentIndex() < 0) return;
  if (EditImage([&](IMGINFO& i) {
        // Both the number and the name are stored, and Reload finds the device again by its
        // number.
        i.KeyDriver = static_cast<uint32_t>(devices->currentData().toInt());
        i.KeyImg = pages::CutText(devices->currentText().toStdString(), kMaxPath);
      }))
    Changed(0);
}

void CDlgKeyImage::OnFileChosen(int row) {
  IMGINFO* image = Image();
  auto* files = Control<QComboBox>(1012);
  if (!image || row < 0 || row >= files->count()) return;
  const std::string path = pages::JoinToFolderOf(image->KeyImg, files->itemText(row).toStdString());
  {
    // Puts the stored path back in place of the bare name the list has just entered, so that an
    // early return leaves the field correct.
    const QSignalBlocker block(files);
    files->setEditText(QString::fromUtf8(image->KeyImg.c_str()));
  }
  if (!IsFile(path) || SamePath(path, image->KeyImg)) return;
  if (!EditImage([&](IMGINFO& i) { i.KeyImg = pages::CutText(path, kMaxPath); })) return;
  Changed(1);
  const QSignalBlocker block(files);
  files->setEditText(QString::fromUtf8(path.c_str()));
}

void CDlgKeyImage::OnFileTyped(const std::string& text) {
  IMGINFO* image = Image();
  // Only text that names an existing file is stored, so an unfinished path changes nothing.
  if (!image || !IsFile(text) || text == image->KeyImg) return;
  if (EditImage([&](IMGINFO& i) { i.KeyImg = pages::CutText(text, kMaxPath); })) Changed(0);
}

void CDlgKeyImage::OnBrowse() {
  IMGINFO* image = Image();
  if (!image) return;
  std::string file = image->KeyImg.empty() ? BuildPath(GetProgramDirectory(), "Overlay Images", '/') : image->KeyImg;
  if (!OpenFileDialog(&file, "Image File", kPictureFilter, "jpg", Window(), OFN_PATHMUSTEXIST | OFN_HIDEREADONLY))
    return;
  if (!EditImage([&](IMGINFO& i) { i.KeyImg = pages::CutText(file, kMaxPath); })) return;
  auto* files = Control<QComboBox>(1012);
  {
    const QSignalBlocker block(files);
    // Shows the path as stored, which may have been cut to the longest length.
    files->setEditText(QString::fromUtf8(Image()->KeyImg.c_str()));
  }
  Changed(0);
}

// ---- "Frame" ------------------------------------------------------------------------

CDlgFrame::CDlgFrame() : CEditorPage(IDD), loader_(std::make_unique<CFolderLoadThread>()) {}

// The loader's callback holds a pointer to this page, so loading is stopped before the page's
// members go.
CDlgFrame::~CDlgFrame() { loader_->Stop(); }

QListWidget* CDlgFrame::PictureList() const { return Control<QListWidget>(1021); }

void CDlgFrame::Build(QVBoxLayout* layout) {
  listedFor_ = nullptr;  // a new window lists anew
  listedFolder_.clear();
  AddCheck(Row(layout), 1074, "Enable Frame", [this](bool on) { OnEnable(on); });
  QBoxLayout* row = Row(layout);
  AddEdit(row, 1142, [this](const std::string& t) { OnTyped(t); });
  AddIconButton(row, 1143, 309, [this] { OnBrowse(); });
  auto* list = new QListWidget;
  list->setObjectName(pages::IdName(1021));
  list->setViewMode(QListView::IconMode);
  list->setIconSize(QSize(42, 42));
  list->setResizeMode(QListView::Adjust);
  list->setMovement(QListView::Static);
  // Every picture in a cell of its own, its name wrapped and cut to the cell, so long
  // file names never run into their neighbours.
  const int line = list->fontMetrics().lineSpacing();
  // A cell is 28 pixels wider than the icon, or eight average characters if that is more, and has
  // room for two lines of text. With a line of 16 and characters of 7 it is 70 x 82.
  list->setGridSize(QSize(std::max(42 + 28, 8 * list->fontMetrics().averageCharWidth()), 42 + 2 * line + 8));
  list->setWordWrap(true);
  list->setTextElideMode(Qt::ElideMiddle);
  list->setUniformItemSizes(true);
  QObject::connect(list, &QListWidget::itemClicked, list, [this](QListWidgetItem* item) {
    // The entry's text is the bare file name; OnItemClicked joins it to the folder. Clicks during
    // a load of the page are ignored.
    if (!Loading() && item) OnItemClicked(item->text().toStdString());
  });
  layout->addWidget(list, 1);
  row = Row(layout);
  AddCheck(row, 1157, "Mask", [this](bool on) { OnMask(on); });
  AddButton(row, 1061, "Frame Color", [this] { OnColor(); });
  AddSwatch(row, 1221);
}

void CDlgFrame::Reload() {
  IMGINFO* image = Image();
  if (!image) return;
  SetChecked(Control<QCheckBox>(1074), (image->Flags1 & kImageMask) != 0);
  SetChecked(Control<QCheckBox>(1157), (image->Flags1 & kImageGreyMask) != 0);
  pages::SetEditText(Control<QLineEdit>(1142), image->MaskFile);
  Control<CColorBox>(1221)->SetColor(image->MaskColor);
  // Filling empties the list and reads a whole folder again, so a reload of the same image leaves
  // the list and its scroll position alone.
  if (image != listedFor_) FillList();
  EnableControls();
}

void CDlgFrame::EnableControls() {
  const bool on = Control<QCheckBox>(1074)->isChecked();
  for (int id : {1142, 1143, 1021, 1157}) Enable(Control(id), on);
  // The colour applies only to a frame used as a mask, so both boxes must be checked.
  const bool mask = on && Control<QCheckBox>(1157)->isChecked();
  Enable(Control(1061), mask);
  Enable(Control(1221), mask);
}

// The loader is given this page's window, so it must stop before that window goes.
void CDlgFrame::OnDestroy() { loader_->Stop(); }

void CDlgFrame::FillList() {
  // The old load stops before the list is cleared, so its remaining pictures do not mix with those
  // of the new folder.
  loader_->Stop();
  QListWidget* list = PictureList();
  list->clear();
  IMGINFO* image = Image();
  // Noted even if there turns out to be nothing to list, so Reload does not try again for the same
  // image.
  listedFor_ = image;
  listedFolder_.clear();
  if (!image || !(image->Flags1 & kImageMask) || image->MaskFile.empty()) return;
  std::string folder;
  if (!GetDirectoryPart(image->MaskFile, folder) || !PathExists(folder)) return;
  // Set only when a load really starts; OnBrowse compares it to decide whether the list already
  // shows the right folder.
  listedFolder_ = folder;
  loader_->Start(folder.c_str(), Window(), kPictureMessage,
                 [this](unsigned, uint32_t generation, std::shared_ptr<CImageWrapper> picture) {
                   OnPicture(generation, picture);
                 });
}

void CDlgFrame::OnPicture(uint32_t, const std::shared_ptr<CImageWrapper>& picture) {
  // Pictures come one at a time while the folder is being read, so entries are appended in the
  // order of arrival.
  QListWidget* list = PictureList();
  if (!list || !picture) return;
  const std::string name = GetFileNamePart(picture->GetLastName());
  QIcon icon;
  // The made icon lives only for this statement, so the pixels are copied out of it. If none can
  // be made, the file is still listed by name and can be clicked.
  if (std::unique_ptr<CIcon> made = picture->MakeIcon(42, 42, RGB(255, 255, 255), nullptr))
    icon = QIcon(QPixmap::fromImage(ui::CanvasImage(made->color).copy()));
  auto* item = new QListWidgetItem(icon, QString::fromUtf8(name.c_str()));
  list->addItem(item);
  IMGINFO* image = Image();
  // Names alone are enough to compare, since the list holds the files of the frame's own folder.
  if (image && SamePath(name, GetFileNamePart(image->MaskFile))) {
    list->setCurrentItem(item);
    list->scrollToItem(item);
  }
}

void CDlgFrame::StoreFrameFile(const std::string& path) {
  EditImage([&](IMGINFO& i) {
    i.MaskFile = pages::CutText(path, kMaxPath);
    // The file name decides anew whether the frame is a mask, so a choice made with the Mask box
    // lasts until another file is stored.
    SetFlag(i.Flags1, kImageGreyMask, pages::IsMaskFileName(path));
  });
  IMGINFO* image = Image();
  if (!image) return;
  // The controls are set from the image after the edit, as the mask flag may have changed with the
  // file. Reporting the change is left to the callers.
  SetChecked(Control<QCheckBox>(1157), (image->Flags1 & kImageGreyMask) != 0);
  pages::SetEditText(Control<QLineEdit>(1142), image->MaskFile);
  EnableControls();
}

void CDlgFrame::OnItemClicked(const std::string& name) {
  IMGINFO* image = Image();
  if (!image) return;
  std::string folder;
  GetDirectoryPart(image->MaskFile, folder);
  const std::string path = BuildPath(folder, name, '/');
  // The file may have been deleted or renamed since the folder was read; then the click changes
  // nothing.
  if (!PathExists(path)) return;
  StoreFrameFile(path);
  Changed(0);
}

void CDlgFrame::OnBrowse() {
  IMGINFO* image = Image();
  if (!image) return;
  std::string file = image->MaskFile.empty() ? BuildPath(GetProgramDirectory(), "Frame Images", '/') : image->MaskFile;
  if (!OpenFileDialog(&file, "Frame File", kPictureFilter, "jpg", Window(), OFN_PATHMUSTEXIST | OFN_HIDEREADONLY))
    return;
  // Stored before the list is dealt with, because FillList takes the folder from the image's
  // MaskFile.
  StoreFrameFile(file);
  std::string folder;
  GetDirectoryPart(file, folder);
  QListWidget* list = PictureList();
  // A file from the folder already listed only moves the selection and saves reading the folder
  // again. The selection is cleared first, so a file that is not in the list leaves none selected.
  if (list->count() == 0 || folder != listedFolder_) {
    FillList();
  } else {
    const QString name = QString::fromUtf8(GetFileNamePart(file).c_str());
    list->clearSelection();
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->text().compare(name, Qt::CaseInsensitive) == 0) {
        list->setCurrentItem(list->item(i));
        list->scrollToItem(list->item(i));
        break;
      }
  }
  Changed(0);
}

void CDlgFrame::OnTyped(const std::string& text) {
  if (!Image() || !IsFile(text)) return;
  StoreFrameFile(text);
  FillList();
  Changed(0);
}

void CDlgFrame::OnEnable(bool on) {
  if (!EditImage([&](IMGINFO& i) { SetFlag(i.Flags1, kImageMask, on); })) return;
  // Runs after the flag is stored: FillList lists the folder for an enabled frame and leaves the
  // list empty for a disabled one.
  FillList();
  EnableControls();
  Changed(0);
}

void CDlgFrame::OnMask(bool on) {
  if (!EditImage([&](IMGINFO& i) { SetFlag(i.Flags1, kImageGreyMask, on); })) return;
  EnableControls();
  Changed(0);
}

void CDlgFrame::OnColor() {
  IMGINFO* image = Image();
  if (!image) return;
  COLORREF color = image->MaskColor;
  if (PickColor(&color)) EditImage([&](IMGINFO& i) { i.MaskColor = color; });
  // Read back from the image, so the swatch keeps the stored colour after a cancelled dialog.
  Control<CColorBox>(1221)->SetColor(Image()->MaskColor);
  Changed(0);
}

// ---- "Drawing Order" ----------------------------------------------------------------

QTreeWidget* CDlgDrawingOrder::ElementList() const { return Control<QTreeWidget>(1021); }

void CDlgDrawingOrder::Build(QVBoxLayout* layout) {
  auto* list = new QTreeWidget;
  list->setObjectName(pages::IdName(1021));
  list->setColumnCount(1);
  list->setHeaderLabels({QStringLiteral("Element")});
  list->setRootIsDecorated(false);
  list->setIconSize(QSize(16, 16));
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  layout->addWidget(list, 1);
  QBoxLayout* row = Row(layout);
  AddButton(row, 1022, "Move Up", [this] { OnMove(true); });
  AddButton(row, 1027, "Move Down", [this] { OnMove(false); });
  AddCheck(Row(layout), 1109, "Fixed Order", [](bool on) {
    if (!Context()) return;
    CConfigFile& settings = Context()->Settings();
    CMutexGuard guard(settings.Mutex());
    // The fixed order is kept in the program's settings and not in the image, so it holds for the
    // other images too. If the lock is not obtained, the setting stays as it was.
    if (guard) settings.SetDword(settings.FindOrAddGroup("Settings"), "FixedDrawingOrder", on ? 1 : 0);
  });
}

void CDlgDrawingOrder::FillList() {
  auto* list = Control<QTreeWidget>(1021);
  OVERLAYELEMENT* selected = nullptr;
  if (QTreeWidgetItem* item = list->currentItem())
    selected = static_cast<OVERLAYELEMENT*>(item->data(0, Qt::UserRole).value<void*>());
  const QSignalBlocker block(list);
  list->clear();
  IMGINFO* image = Image();
  if (!image || !image->overlay) return;
  for (OVERLAYELEMENT* e = image->overlay->First(); e; e = e->next) {
    std::string text;
    // Elements for which no text is given are left out, so rows need not match positions in the
    // overlay.
    if (!pages::DrawingOrderText(*e, text)) continue;
    auto* item = new QTreeWidgetItem(list, {QString::fromUtf8(text.c_str())});
    item->setIcon(0, ResQIcon(pages::DrawingOrderIcon(e->Type)));
    // The entry keeps a bare pointer and does not own the element; OnMove checks that it still
    // exists before using it.
    item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(e)));
    if (e == selected) {
      list->setCurrentItem(item);
      item->setSelected(true);
    }
  }
}

void CDlgDrawingOrder::Reload() {
  if (!Image() || !Context()) return;
  FillList();
  CConfigFile& settings = Context()->Settings();
  uint32_t fixed = 0;
  {
    CMutexGuard guard(settings.Mutex());
    // When the settings cannot be locked, the value stays 0 and the box is shown unchecked.
    if (guard) settings.GetGroupDword("Settings", "FixedDrawingOrder", &fixed);
  }
  SetChecked(Control<QCheckBox>(1109), fixed != 0);
}

void CDlgDrawingOrder::OnMove(bool later) {
  auto* list = Control<QTreeWidget>(1021);
  QTreeWidgetItem* item = list->currentItem();
  IMGINFO* image = Image();
  // Qt can keep a current item that is no longer selected; a move needs one that is visibly
  // selected.
  if (!item || !item->isSelected() || !image || !image->overlay) return;
  auto* element = static_cast<OVERLAYELEMENT*>(item->data(0, Qt::UserRole).value<void*>());
  // The overlay is searched for the pointer before it is used, since the element may have been
  // removed after the list was filled.
  if (!image->overlay->Contains(element)) {
    delete item;  // its element has gone
    return;
  }
  if (!EditImage([&](IMGINFO& i) {
        // Move Up passes true and so moves the element forward in the overlay; Move Down moves it
        // backward.
        if (later) i.overlay->MoveForward(element);
        else i.overlay->MoveBackward(element);
      }))
    return;
  // Rebuilding the list selects the same element at its new place, so pressing the button again
  // moves it further.
  FillList();
  Changed(0);
}
