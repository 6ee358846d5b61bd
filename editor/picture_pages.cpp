/*
 * Builds the property pages that edit an overlay element's fill, picture file, color keying, video
 * device, internet address or captured window, and keeps their controls in step with the element.
 * Build creates the controls, whose handlers write through EditElement and then call Changed;
 * Reload goes the other way and copies the element's fields into the controls, returning early
 * when there is no element. Controls are looked up by number, so an id given in Build must match
 * the one used in Reload and the handlers. Where a control is set from code, its signals are
 * blocked so that a refresh is not taken for a user's edit.
 */
#include "editor/picture_pages.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include <strings.h>

#include "capture/overlay.h"
#include "capture/overlay_element.h"
#include "controls/color_box.h"
#include "controls/common_dialogs.h"
#include "editor/page_values.h"
#include "foundation/path_utils.h"
#include "imaging/image_fx.h"
#include "platform/x11_capture.h"

namespace {

// Counted in bytes, as CutText measures, so text with multi-byte characters reaches the limit with
// fewer characters.
constexpr size_t kMaxText = OVERLAYELEMENT::kTextSize - 1;
constexpr const char* kPictureFilter =
    "All Images (*.bmp;*.jpg;*.jpeg;*.png;*.ico;*.tif;*.tiff;*.tga;*.pcx)";

void SetFlag(uint32_t& flags, uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }

// Without the blocker, setChecked would emit its signal on a change and a mere refresh could run
// the handler that edits the element.
void SetChecked(QAbstractButton* b, bool on) {
  if (!b) return;
  const QSignalBlocker block(b);
  b->setChecked(on);
}

void Enable(QWidget* w, bool on) {
  if (w) w->setEnabled(on);
}

// Both tests rely on the numeric order of the element types: a type given a number between the
// ends of either range gets a translucency field too.
bool HasTranslucency(uint32_t type) {
  return (type >= kElementText && type <= kElementDate) || (type >= kElementVideo && type <= kElementScreenCapture);
}

}  // namespace

// ---- "Background" / "Rectangle" -----------------------------------------------------

void CDlgRect::Build(QVBoxLayout* layout) {
  QBoxLayout* row = Row(layout);
  AddButton(row, 1040, "Color", [this] {
    OVERLAYELEMENT* e = Element();
    if (!e) return;
    COLORREF color = e->BackgroundColor;
    // The dialog works on a local copy, so the element is written only when PickColor returns
    // true.
    if (PickColor(&color)) EditElement([&](OVERLAYELEMENT& el) { el.BackgroundColor = color; });
    // Read back from the element, so the swatch shows the stored color whether or not a new one
    // was picked.
    Control<CColorBox>(1221)->SetColor(Element()->BackgroundColor);
    Changed(0);
  });
  AddSwatch(row, 1221);
  AddCheck(Row(layout), 1126, "Background", [this](bool on) {
    if (!EditElement([&](OVERLAYELEMENT& e) { SetFlag(e.F1, kF1FillBackground, on); })) return;
    EnableControls();
    Changed(0);
  });
  row = Row(layout);
  AddLabel(row, 1131, "Translucency (0~100%)");
  AddTranslucency(row);
  row = Row(layout);
  AddCheck(row, 1076, "Border", [this](bool on) {
    // The flag has to be stored before EnableControls runs, because that method reads F1 from the
    // element, not the state of the check box.
    if (!EditElement([&](OVERLAYELEMENT& e) { SetFlag(e.F1, kF1Frame3D, on); })) return;
    EnableControls();
    Changed(0);
  });
  AddCheck(row, 1103, "Foundered", [this](bool on) {
    if (EditElement([&](OVERLAYELEMENT& e) { SetFlag(e.F1, kF1FrameSunken, on); })) Changed(0);
  });
}

void CDlgRect::Reload() {
  OVERLAYELEMENT* e = Element();
  if (!e) return;
  Control<CColorBox>(1221)->SetColor(e->BackgroundColor);
  SetChecked(Control<QCheckBox>(1126), (e->F1 & kF1FillBackground) != 0);
  SetChecked(Control<QCheckBox>(1076), (e->F1 & kF1Frame3D) != 0);
  SetChecked(Control<QCheckBox>(1103), (e->F1 & kF1FrameSunken) != 0);
  ShowTranslucency(e->Translucency);
  EnableControls();
}

void CDlgRect::EnableControls() {
  OVERLAYELEMENT* e = Element();
  if (!e) return;
  // For a rectangle element the fill switch is hidden as well as disabled; the other types keep
  // it.
  const bool rectangle = e->Type == kElementRectangle;
  Control(1126)->setVisible(!rectangle);
  Enable(Control(1126), !rectangle);
  const bool translucency = HasTranslucency(e->Type);
  for (int id : {1064, 1131}) {
    Control(id)->setVisible(translucency);
    Enable(Control(id), translucency);
  }
  // The sunken look is a variant of the border, so its box can be used only while the border flag
  // is set. Its own flag is kept when the border is turned off.
  Enable(Control(1103), (e->F1 & kF1Frame3D) != 0);
}

// ---- "Image" ------------------------------------------------------------------------

void CDlgImageElement::Build(QVBoxLayout* layout) {
  QBoxLayout* row = Row(layout);
  AddLabel(row, 0, "Filename");
  CPageCombo* files = AddCombo(
      row, 1101, [this](int r) { OnFileChosen(r); }, [this](const std::string& t) { OnFileTyped(t); });
  // Refilled before the list opens, so it follows the file the element holds at that moment, not
  // the one it held at the last Reload.
  files->beforePopup = [this, files] {
    if (OVERLAYELEMENT* e = Element()) pages::FillFileList(files, e->Data);
  };
  AddButton(row, 1047, "...", [this] { OnBrowse(); });
  row = Row(layout);
  AddLabel(row, 0, "Translucency (0~100%)");
  AddTranslucency(row);
  row = Row(layout);
  // On this page the bit named kF1AnalogClock holds the "Real Size" setting. Reload reads the same
  // bit, so the two places must change together.
  AddCheck(row, 1110, "Real Size", [this](bool on) {
    if (EditElement([&](OVERLAYELEMENT& e) { SetFlag(e.F1, kF1AnalogClock, on); })) Changed(0);
  });
  AddCheck(row, 1077, "Correct Aspect Ratio", [this](bool on) {
    if (EditElement([&](OVERLAYELEMENT& e) { SetFlag(e.F1, kF1KeepAspect, on); })) Changed(0);
  });
  AddButton(Row(layout), 1252, "Image Effects", [this] { OnEffects(); });
}

void CDlgImageElement::Reload() {
  OVERLAYELEMENT* e = Element();
  if (!e) return;
  ShowTranslucency(e->Translucency);
  auto* files = Control<QComboBox>(1101);
  pages::FillFileList(files, e->Data);
  // Filling the list may leave other text in the field, which has to show the whole of Data. Text
  // that already matches is left alone, since setting it again would move the caret.
  if (files->currentText() != QString::fromUtf8(e->Data.c_str())) {
    const QSignalBlocker block(files);
    files->setEditText(QString::fromUtf8(e->Data.c_str()));
  }
  SetChecked(Control<QCheckBox>(1110), (e->F1 & kF1AnalogClock) != 0);
  SetChecked(Control<QCheckBox>(1077), (e->F1 & kF1KeepAspect) != 0);
}

void CDlgImageElement::OnFileChosen(int row) {
  OVERLAYELEMENT* e = Element();
  auto* files = Control<QComboBox>(1101);
  if (!e || row < 0 || row >= files->count()) return;
  // A row holds a name that is resolved against the folder of the current file, so the path must
  // be built while Data still has its old value.
  const std::string path = pages::JoinToFolderOf(e->Data, files->itemText(row).toStdString());
  {
    // Choosing a row puts its bare name into the field. The stored path is put back first, so a
    // choice refused below leaves the field showing what the element really holds.
    const QSignalBlocker block(files);
    files->setEditText(QString::fromUtf8(e->Data.c_str()));
  }
  // Choosing the current file again, even in another letter case, counts as no change.
  if (!IsFile(path) || strcasecmp(path.c_str(), e->Data.c_str()) == 0) return;
  if (!EditElement([&](OVERLAYELEMENT& el) { el.Data = pages::CutText(path, kMaxText); })) return;
  {
    const QSignalBlocker block(files);
    // Shows the text as stored, which CutText may have shortened.
    files->setEditText(QString::fromUtf8(Element()->Data.c_str()));
  }
  Changed(1);
}

void CDlgImageElement::OnFileTyped(const std::string& text) {
  OVERLAYELEMENT* e = Element();
  if (!e || text.empty()) return;
  std::string path;
  // The text is tried as it stands first, then as a name in the current file's folder. A
  // half-typed path that exists in neither form leaves the element as it was. The handler does not
  // write to the field itself, so it does not disturb the typing.
  if (PathExists(text)) path = text;
  else if (PathExists(pages::JoinToFolderOf(e->Data, text))) path = pages::JoinToFolderOf(e->Data, text);
  if (path.empty() || path == e->Data) return;
  if (EditElement([&](OVERLAYELEMENT& el) { el.Data = pages::CutText(path, kMaxText); })) Changed(0);
}

void CDlgImageElement::OnBrowse() {
  OVERLAYELEMENT* e = Element();
  if (!e) return;
  // `file` is both the starting point and the result of the dialog: the current picture, or the
  // "Overlay Images" folder under the program's directory when none is set.
  std::string file = e->Data.empty() ? BuildPath(GetProgramDirectory(), "Overlay Images", '/') : e->Data;
  if (!OpenFileDialog(&file, "Image File", kPictureFilter, "jpg", Window(), OFN_PATHMUSTEXIST | OFN_HIDEREADONLY))
    return;
  if (!EditElement([&](OVERLAYELEMENT& el) { el.Data = pages::CutText(file, kMaxText); })) return;
  auto* files = Control<QComboBox>(1101);
  // The new file may lie in another folder, so the list is filled again. The field is set after
  // that, because filling the list can change its text.
  pages::FillFileList(files, Element()->Data);
  {
    const QSignalBlocker block(files);
    files->setEditText(QString::fromUtf8(Element()->Data.c_str()));
  }
  Changed(0);
}

void CDlgImageElement::OnEffects() {
  OVERLAYELEMENT* e = Element();
  if (!e) return;
  CImageFx* chain = nullptr;
  EditElement([&](OVERLAYELEMENT& el) {
    // The effect chain is made the first time it is needed and stays with the element, so later
    // openings go on with the same chain.
    if (!el.effects) el.effects.reset(new CImageFx);
    // Name and size are handed over at every opening, as the file or the rectangle may have
    // changed since: left 10 and right 330 give a width of 320.
    el.effects->SetSource(GetFileNamePart(el.Data).c_str(), el.Rect.right - el.Rect.left, el.Rect.bottom - el.Rect.top);
    // A borrowed pointer; the element remains the owner. It carries the chain out of the callback,
    // so the editor opens only after EditElement has returned, and it stays null if the callback
    // did not run.
    chain = el.effects.get();
  });
  // The editor reports its own changes through the change notifier.
  if (chain) chain->Edit(Window());
}

// ---- "Transparency" / "Chorma-Keying" -----------------------------------------------

void CDlgTransparency::Build(QVBoxLayout* layout) {
  AddCheck(Row(layout), 1048, "Transparency", [this](bool on) {
    if (!EditElement([&](OVERLAYELEMENT& e) { SetFlag(e.F1, kF1Transparent, on); })) return;
    EnableControls();
    Changed(0);
  });
  QBoxLayout* row = Row(layout);
  AddButton(row, 1061, "Transparent Color", [this] {
    OVERLAYELEMENT* e = Element();
    if (!e) return;
    COLORREF color = e->TransparentColor;
    if (PickColor(&color)) EditElement([&](OVERLAYELEMENT& el) { el.TransparentColor = color; });
    Control<CColorBox>(1221)->SetColor(Element()->TransparentColor);
    Changed(0);
  });
  AddSwatch(row, 1221);
  AddTrackbar(Row(layout), 1070, 1073, "Positive", [this](uint32_t v) {
    // The trackbar delivers an unsigned value while the element stores a signed one; Reload casts
    // it back for the same pair of ids.
    if (EditElement([&](OVERLAYELEMENT& e) { e.ChromaPositive = static_cast<int32_t>(v); })) Changed(0);
  });
  AddTrackbar(Row(layout), 1117, 1119, "Negative", [this](uint32_t v) {
    if (EditElement([&](OVERLAYELEMENT& e) { e.ChromaNegative = static_cast<int32_t>(v); })) Changed(0);
  });
  AddCheck(Row(layout), 1029, "No Smoothing", [this](bool on) {
    if (EditElement([&](OVERLAYELEMENT& e) { SetFlag(e.F1, kF1HardEdges, on); })) Changed(0);
  });
}

void CDlgTransparency::Reload() {
  OVERLAYELEMENT* e = Element();
  if (!e) return;
  ShowTrackValue(1070, 1073, static_cast<uint32_t>(e->ChromaPositive));
  ShowTrackValue(1117, 1119, static_cast<uint32_t>(e->ChromaNegative));
  Control<CColorBox>(1221)->SetColor(e->TransparentColor);
  SetChecked(Control<QCheckBox>(1048), (e->F1 & kF1Transparent) != 0);
  SetChecked(Control<QCheckBox>(1029), (e->F1 & kF1HardEdges) != 0);
  // Must come after the check box has been set, because EnableControls here reads the box and not
  // the element.
  EnableControls();
}

void CDlgTransparency::EnableControls() {
  const bool on = Control<QCheckBox>(1048)->isChecked();
  // The "Transparency" box itself, 1048, is not in this list; disabled along with the rest, it
  // could not be switched on again.
  for (int id : {1061, 1221, 1070, 1073, 1117, 1119, 1029}) Enable(Control(id), on);
}

// ---- "Video" ------------------------------------------------------------------------

void CDlgVideo::Build(QVBoxLayout* layout) {
  QBoxLayout* row = Row(layout);
  AddLabel(row, 0, "Video Driver");
  AddList(row, 1011, [this](int r) {
    auto* devices = Control<QComboBox>(1011);
    if (r < 0 || r >= devices->count()) return;
    // The driver number comes from the item's data, not from its row, so the order of the list has
    // no bearing on what is stored.
    const uint32_t driver = static_cast<uint32_t>(devices->itemData(r).toInt());
    if (!EditElement([&](OVERLAYELEMENT& e) { e.Driver = driver; })) return;
    Changed(0);
    // Comes last, so that the new Driver is already in the element when capture starts.
    Context()->StartCapture();
  });
  AddCheck(Row(layout), 1077, "Correct Aspect Ratio", [this](bool on) {
    if (EditElement([&](OVERLAYELEMENT& e) { SetFlag(e.F1, kF1KeepAspect, on); })) Changed(0);
  });
}

// Reload looks for the element's Driver among these rows, so the list has to be filled before it
// can select one.
void CDlgVideo::InitControls() { pages::FillDeviceList(Control<QComboBox>(1011)); }

void CDlgVideo::Reload() {
  OVERLAYELEMENT* e = Element();
  if (!e) return;
  auto* devices = Control<QComboBox>(1011);
  // A Driver that matches no listed device shows as an empty selection instead of some other
  // device. The element keeps its number, since the handler is blocked and would also refuse row
  // -1.
  if (!pages::SelectByData(devices, static_cast<int>(e->Driver))) {
    const QSignalBlocker block(devices);
    devices->setCurrentIndex(-1);
  }
  SetChecked(Control<QCheckBox>(1077), (e->F1 & kF1KeepAspect) != 0);
}

// ---- "Internet Image" ---------------------------------------------------------------

void CDlgInternetImage::Build(QVBoxLayout* layout) {
  // The example wraps below its title rather than widening the window.
  AddLabel(Row(layout), 0, "Image URL (for example http://www.example.com/images/camera.jpg)")->setWordWrap(true);
  QBoxLayout* row = Row(layout);
  // Typing an address only adjusts the type box through OnUrlTyped; nothing reaches the element
  // until the button below calls OnApplyUrl.
  AddEdit(row, 1175, [this](const std::string& url) { OnUrlTyped(url); });
  AddIconButton(row, 1176, 258, [this] { OnApplyUrl(); });
  row = Row(layout);
  AddLabel(row, 0, "Image Type");
  // Both callbacks are empty because the type is read from the box when the address is applied.
  CPageCombo* types = AddCombo(row, 1211, [](int) {}, [](const std::string&) {});
  for (const char* t : {"JPG", "PNG", "BMP", "TGA", "TIF", "PCX", "ICO"}) pages::InsertSorted(types, t);
  AddCheck(Row(layout), 1077, "Correct Aspect Ratio", [this](bool on) {
    if (EditElement([&](OVERLAYELEMENT& e) { SetFlag(e.F1, kF1KeepAspect, on); })) Changed(0);
  });
}

void CDlgInternetImage::Reload() {
  OVERLAYELEMENT* e = Element();
  if (!e) return;
  pages::SetEditText(Control<QLineEdit>(1175), e->Data);
  auto* types = Control<QComboBox>(1211);
  {
    const QSignalBlocker block(types);
    // The stored format is shown as it is first, then replaced by the full list entry if one is
    // found, so a format that is not in the list stays visible.
    types->setEditText(QString::fromUtf8(e->Format.c_str()));
    const int at = pages::SelectPrefix(types, QString::fromUtf8(e->Format.c_str()));
    if (at >= 0) types->setEditText(types->itemText(at));
  }
  SetChecked(Control<QCheckBox>(1077), (e->F1 & kF1KeepAspect) != 0);
}

void CDlgInternetImage::OnUrlTyped(const std::string& url) {
  // Only the path part's extension counts: "?size=big" or "#top" are no type.
  std::string path = url.substr(0, url.find_first_of("?#"));
  // `path` is a named string because `ext` is only a view and may point into it. For
  // "cam.jpg?size=big" the cut leaves "cam.jpg", whose extension selects "JPG".
  const std::string_view ext = GetFileExtension(path);
  if (ext.empty()) return;
  auto* types = Control<QComboBox>(1211);
  // The list entry must begin with the extension, not the reverse, so a partly typed "jp" already
  // selects "JPG". An extension that begins no entry leaves the type unchanged.
  const QString prefix = QString::fromUtf8(std::string(ext).c_str());
  for (int i = 0; i < types->count(); ++i)
    if (types->itemText(i).startsWith(prefix, Qt::CaseInsensitive)) {
      const QSignalBlocker block(types);
      types->setCurrentIndex(i);
      types->setEditText(types->itemText(i));
      return;
    }
}

void CDlgInternetImage::OnApplyUrl() {
  const std::string url = Control<QLineEdit>(1175)->text().toStdString();
  const std::string type = Control<QComboBox>(1211)->currentText().toStdString();
  // Address, type and download state change in a single edit, so a new address is not stored with
  // the type of the old one.
  if (!EditElement([&](OVERLAYELEMENT& e) {
        e.Data = pages::CutText(url, kMaxText);
        e.Format = pages::CutText(type, kMaxText);
        e.PrevData.clear();     // the picture is fetched anew
        e.NextDownloadTick = 0;  // and at once
      }))
    return;
  Changed(0);
}

// ---- "Window Capture" ---------------------------------------------------------------

void CDlgWindowCapture::Build(QVBoxLayout* layout) {
  QBoxLayout* row = Row(layout);
  AddLabel(row, 0, "Window to capture");
  AddCombo(row, 1204, [this](int r) { OnChosen(r); }, [this](const std::string& t) { OnTyped(t); });
  QLabel* note = AddLabel(Row(layout), 0, "");
  // FillList finds the label by this object name, so the two strings must stay equal.
  note->setObjectName(QStringLiteral("note"));
  note->setWordWrap(true);
  AddCheck(Row(layout), 1077, "Correct Aspect Ratio", [this](bool on) {
    if (EditElement([&](OVERLAYELEMENT& e) { SetFlag(e.F1, kF1KeepAspect, on); })) Changed(0);
  });
}

void CDlgWindowCapture::FillList() {
  auto* list = Control<QComboBox>(1204);
  // Held to the end of the method: clearing the list and adding rows change the current entry,
  // which must not reach OnChosen or OnTyped.
  const QSignalBlocker block(list);
  list->clear();
  // The two fixed entries go in before the windows are listed, so they can be chosen even when
  // listing fails.
  pages::InsertSorted(list, QString::fromUtf8(kDesktop));
  pages::InsertSorted(list, QString::fromUtf8(kActiveWindow));
  std::vector<std::string> titles;
  std::string reason;
  // Reset at each filling, so the reason for an earlier failure does not stay on the page once
  // listing works.
  note_.clear();
  if (platform::ListWindowTitles(titles, &reason) != platform::ScreenCaptureResult::kOk) {
    note_ = "No windows are listed: " + reason + ".";
  }
  for (const std::string& title : titles) {
    const QString t = QString::fromUtf8(pages::CutText(title, 256).c_str());
    if (t.isEmpty()) continue;
    bool found = false;
    // A title counts as present if an entry already begins with it, ignoring case: after "Editor -
    // notes", the title "Editor" is left out. In the opposite order both are added.
    for (int i = 0; i < list->count() && !found; ++i) found = list->itemText(i).startsWith(t, Qt::CaseInsensitive);
    if (!found) pages::InsertSorted(list, t);
  }
  if (auto* note = Window()->findChild<QLabel*>(QStringLiteral("note"))) {
    note->setText(QString::fromUtf8(note_.c_str()));
    note->setVisible(!note_.empty());
  }
}

void CDlgWindowCapture::Reload() {
  OVERLAYELEMENT* e = Element();
  if (!e) return;
  auto* list = Control<QComboBox>(1204);
  // The text and the typing state have to be taken before FillList, which clears the list.
  const QString typed = list->currentText();
  const bool typing = IsTyping(list->lineEdit());
  FillList();
  // Empty Data is shown as the desktop entry; the element itself is not changed.
  const std::string shown = e->Data.empty() ? std::string(kDesktop) : e->Data;
  const QSignalBlocker block(list);
  const int at = pages::SelectPrefix(list, QString::fromUtf8(shown.c_str()));
  // Selecting a row overwrites the field's text, so setEditText has to follow it.
  if (at >= 0) list->setCurrentIndex(at);
  // The field shows Data (the field being typed in keeps its caret and text).
  list->setEditText(typing ? typed : QString::fromUtf8(shown.c_str()));
  // The starting point for OnTyped, which compares the next typed title with this result.
  windowExists_ = platform::WindowTitleExists(shown);
}

void CDlgWindowCapture::OnChosen(int row) {
  auto* list = Control<QComboBox>(1204);
  if (row < 0 || row >= list->count()) return;
  // The row's text is stored literally, so the two fixed entries reach Data as "< desktop >" and
  // "< active window >".
  const std::string text = pages::CutText(list->itemText(row).toStdString(), kMaxText);
  if (EditElement([&](OVERLAYELEMENT& e) { e.Data = text; })) Changed(1);
}

void CDlgWindowCapture::OnTyped(const std::string& typed) {
  const std::string text = pages::CutText(typed, kMaxText);
  if (!EditElement([&](OVERLAYELEMENT& e) { e.Data = text; })) return;
  const bool exists = platform::WindowTitleExists(text);
  const bool changed = exists != windowExists_;
  windowExists_ = exists;
  // Data has been updated in any case; this decides only whether the change is announced. Going
  // from a title that exists to one that does not announces once, as exists is false but changed
  // is true. Further titles without a window then stay quiet until one matches.
  if (exists || changed) Changed(1);
}
