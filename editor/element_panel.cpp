/*
 * Shows the selected overlay element as a property grid under a combo box that lists the elements
 * of the current image. Row tables chosen by element type bind each grid row to a field of a
 * working copy, fields_, so the grid never writes into the element itself. An edit changes the
 * copy, then Store() compares it with stored_, the state last read or written, and puts just the
 * differences into the element under the image's lock. Reload() goes the other way, but first
 * writes what is still pending. Element pointers may outlive their element, so they are checked
 * against the current image's list before they are followed.
 */
#include "editor/element_panel.h"

#include <QComboBox>
#include <QResizeEvent>
#include <QSignalBlocker>

#include <algorithm>
#include <cstring>

#include "capture/capture_window.h"
#include "capture/image_list.h"
#include "capture/overlay.h"
#include "capture/overlay_element.h"
#include "controls/drop_target.h"
#include "editor/edit_context.h"
#include "foundation/mutex_lock.h"
#include "platform/x11_capture.h"

namespace {

// The fields a row edits.
enum class Field {
  kNone,
  kData,
  kFormat,
  kF1,
  kFlags,
  kTranslucency,
  kChromaPositive,
  kChromaNegative,
  kDriver,
  kBackgroundColor,
  kColor,
  kTransparentColor,
  kFont,
  kShadow,
  kRotation,
};

// One grid row as data. The tables below fill it by position, so a new member belongs at the end,
// with a default, or existing rows would shift their values into the wrong members.
struct RowSpec {
  const char* name;
  Field field;
  uint32_t valueType;  // PVT_GROUP for a group row
  uint32_t editor;
  uint32_t listKind = 0;
  int32_t minimum = 0;
  int32_t maximum = 0;
  // The mask within the field that a PVT_BIT row switches; the other kinds of row leave it 0.
  uint32_t bit = 0;
  const char* trueText = "True";
  const char* falseText = "False";
  uint32_t notify = 0;  // 1: a fresh frame is grabbed for the change
};

// The byte count given to the grid for the two text rows. It must not exceed the Data and Format
// buffers of ELEMENTFIELDS, since the grid edits them in place.
constexpr uint32_t kTextSize = 1024;

RowSpec Group(const char* name) { return {name, Field::kNone, PVT_GROUP, PEK_NONE}; }
RowSpec Bit(const char* name, Field field, uint32_t bit, const char* on = "True", const char* off = "False") {
  return {name, field, PVT_BIT, PEK_CHECK, 0, 0, 0, bit, on, off};
}
RowSpec Text(const char* name, Field field, uint32_t editor = PEK_EDIT, uint32_t listKind = 0, uint32_t notify = 0) {
  return {name, field, PVT_TEXT, editor, listKind, 0, 0, 0, "True", "False", notify};
}
RowSpec Colour(const char* name, Field field) { return {name, field, PVT_COLOR, PEK_COLOR}; }
RowSpec Slider(const char* name, Field field, uint32_t valueType, int32_t minimum, int32_t maximum) {
  return {name, field, valueType, PEK_SLIDER, 0, minimum, maximum};
}

// The rows peculiar to one element type, which AddRows() puts above the shared ones. A type
// without a case gets none here but may still have shared rows, as kElementSpecialText does.
std::vector<RowSpec> OwnRows(uint32_t type) {
  switch (type) {
    case kElementText: return {Group("Text"), Text("Text", Field::kData)};
    case kElementTime:
      return {Group("Time"), Bit("Style", Field::kF1, kF1AnalogClock, "Analog", "Digital"),
              Bit("Time Zone", Field::kF1, kF1Utc, "GMT", "Local"), Text("Format", Field::kFormat)};
    case kElementDate:
      return {Group("Date"), Bit("Style", Field::kF1, kF1Calendar, "Analog", "Digital"),
              Bit("Time Zone", Field::kF1, kF1Utc, "GMT", "Local"), Text("Format String", Field::kFormat)};
    case kElementRectangle:
      return {Group("Rectangle"), Colour("Background Color", Field::kBackgroundColor),
              Bit("Border", Field::kF1, kF1Frame3D), Bit("Border Type", Field::kF1, kF1FrameSunken, "Foundered", "Normal")};
    case kElementImageFile:
    case kElementWatermark:
      // "Real Size" sits on the same F1 bit that the time element shows as Analog or Digital, so
      // what an F1 bit means depends on the element's type.
      return {Group("Image"), {"Image", Field::kData, PVT_PATH, PEK_FILE},
              Bit("Real Size", Field::kF1, kF1AnalogClock)};
    case kElementVideo:
      // The final 1 is the notify value, as for the URL and window name rows: a change of source
      // asks for a fresh frame. The other rows leave it 0.
      return {Group("Video"),
              {"Video Driver", Field::kDriver, PVT_UNSIGNED, PEK_LIST, kListCaptureDevices, 0, 0, 0, "True", "False", 1}};
    case kElementInternetImage: return {Group("Internet Image"), Text("URL", Field::kData, PEK_EDIT, 0, 1)};
    case kElementScreenCapture:
      return {Group("Screenshot"), Text("Window Name", Field::kData, PEK_LIST, kListWindowTitles, 1)};
    default: return {};
  }
}

// The rows that a family of types has in common: one set for elements that draw text, one for
// those that draw a picture. A rectangle is in neither family, so its own rows are all it shows,
// and a type unknown to both functions leaves the grid empty.
std::vector<RowSpec> SharedRows(uint32_t type) {
  switch (type) {
    case kElementText:
    case kElementTime:
    case kElementDate:
    case kElementSpecialText:
      return {
          Group("Image Properties"),
          Slider("Translucency", Field::kTranslucency, PVT_UNSIGNED, 0, 10000),
          Bit("Background", Field::kF1, kF1FillBackground),
          Colour("Background Color", Field::kBackgroundColor),
          Colour("Foreground", Field::kColor),
          Bit("Border", Field::kF1, kF1Frame3D),
          Bit("Border Type", Field::kF1, kF1FrameSunken, "Foundered", "Normal"),
          Group("Text Properties"),
          {"Font", Field::kFont, PVT_FONT, PEK_FONT},
          Slider("Shadow", Field::kShadow, PVT_SIGNED, -12, 12),
          {"Rotation", Field::kRotation, PVT_SIGNED, PEK_EDIT, 0, 0, 3600},
          Bit("Single Line", Field::kFlags, 0x20),
          Bit("Word Break", Field::kFlags, 0x10),
          Bit("Multiline Center", Field::kFlags, 0x100000),
          Bit("Escapement Center", Field::kFlags, 0x200000),
          Bit("No Clipping", Field::kFlags, 0x100),
          Bit("Path Ellipsis", Field::kFlags, 0x4000),
          Bit("Like Edit Ctrl", Field::kFlags, 0x2000),
          Bit("End Ellipsis", Field::kFlags, 0x8000),
          Bit("Expand Tabs", Field::kFlags, 0x40),
          Bit("External Leading", Field::kFlags, 0x200),
          Bit("No Prefix", Field::kFlags, 0x800),
          Bit("Right To Left", Field::kFlags, 0x20000),
      };
    case kElementImageFile:
    case kElementWatermark:
    case kElementVideo:
    case kElementInternetImage:
    case kElementScreenCapture:
      return {
          Group("Image Properties"),
          Slider("Translucency", Field::kTranslucency, PVT_UNSIGNED, 0, 10000),
          Bit("Transparency", Field::kF1, kF1Transparent),
          Slider("Chroma (+)", Field::kChromaPositive, PVT_UNSIGNED, 0, 255),
          Slider("Chroma (--)", Field::kChromaNegative, PVT_UNSIGNED, 0, 255),
          Colour("Chroma Key", Field::kTransparentColor),
          Bit("Aspect Ratio", Field::kF1, kF1KeepAspect, "Maintain", "Ignore"),
          Bit("Border", Field::kF1, kF1Frame3D),
          Bit("Border Type", Field::kF1, kF1FrameSunken, "Foundered", "Normal"),
      };
    default: return {};
  }
}

// Maps a row's field to its address in the working copy and its size in bytes. Four bytes is the
// default, and the texts and the font override it. A group row gets null and 0. The address stays
// valid only as long as the ELEMENTFIELDS object does, which is why the list keeps that object as
// a member.
void* FieldData(ELEMENTFIELDS& f, Field field, uint32_t* size) {
  *size = sizeof(uint32_t);
  switch (field) {
    case Field::kNone: *size = 0; return nullptr;
    case Field::kData: *size = kTextSize; return f.Data;
    case Field::kFormat: *size = kTextSize; return f.Format;
    case Field::kF1: return &f.F1;
    case Field::kFlags: return &f.Flags;
    case Field::kTranslucency: return &f.Translucency;
    case Field::kChromaPositive: return &f.ChromaPositive;
    case Field::kChromaNegative: return &f.ChromaNegative;
    case Field::kDriver: return &f.Driver;
    case Field::kBackgroundColor: return &f.BackgroundColor;
    case Field::kColor: return &f.Color;
    case Field::kTransparentColor: return &f.TransparentColor;
    case Field::kFont: *size = sizeof(LOGFONT); return &f.Font;
    case Field::kShadow: return &f.Shadow;
    case Field::kRotation: return &f.Rotation;
  }
  return nullptr;
}

// Clamps a negative chroma value to 0 for the unsigned slider rows. The element keeps its negative
// value until the user moves the slider, because only changed fields are written back.
uint32_t Unsigned(int32_t v) { return v < 0 ? 0u : static_cast<uint32_t>(v); }
// Carries over just the bits that differ between before and after, so bits changed elsewhere in
// the meantime survive. With target 1100, before 0100 and after 0110 in binary, changed is 0010
// and the result is 1110: the new bit is set and the target's top bit stays.
uint32_t MergeBits(uint32_t target, uint32_t before, uint32_t after) {
  const uint32_t changed = before ^ after;
  return (target & ~changed) | (after & changed);
}
// Compares raw bytes, so leftovers behind the end of the face name count as a difference too; the
// cost is one needless copy of the font.
bool SameFont(const LOGFONT& a, const LOGFONT& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The desktop's top-level windows; none under Wayland or without a display.
std::vector<std::string> DesktopWindowTitles() {
  std::vector<std::string> titles;
  std::string reason;
  // A failed listing may have filled part of the vector, so it is emptied; the reason is not
  // passed on.
  if (platform::ListWindowTitles(titles, &reason) != platform::ScreenCaptureResult::kOk) titles.clear();
  return titles;
}

// One source shared by all the lists, created at first use with the desktop listing as its
// default. SetTitleSource() replaces it through the returned reference.
CElementPropList::TitleSource& Titles() {
  static CElementPropList::TitleSource source = DesktopWindowTitles;
  return source;
}

// Queries the drivers anew at each call. If the enumeration fails the list is empty, and an entry
// that cannot be read is skipped, so a position in the result need not equal the driver's index.
std::vector<DRIVERENTRY> ListDrivers() {
  std::vector<DRIVERENTRY> out;
  CCaptureWindow window;
  if (!window.EnumDrivers()) return out;
  for (uint32_t i = 0; i < window.GetDriverCount(); ++i) {
    DRIVERENTRY entry;
    if (window.GetDriver(i, &entry)) out.push_back(entry);
  }
  return out;
}

std::string DriverText(const DRIVERENTRY& d) { return d.name + " (" + d.version + ")"; }

}  // namespace

// ---- ELEMENTFIELDS ----

void ELEMENTFIELDS::ReadFrom(const OVERLAYELEMENT& e) {
  PropCopyText(Data, sizeof Data, e.Data.c_str());
  PropCopyText(Format, sizeof Format, e.Format.c_str());
  F1 = e.F1;
  Flags = e.Flags;
  Translucency = e.Translucency;
  ChromaPositive = Unsigned(e.ChromaPositive);
  ChromaNegative = Unsigned(e.ChromaNegative);
  Driver = e.Driver;
  BackgroundColor = e.BackgroundColor;
  Color = e.Color;
  TransparentColor = e.TransparentColor;
  Font = e.Font;
  Shadow = e.Shadow;
  Rotation = e.Font.lfEscapement;
}

// Merges the edits into the element: a field equal to its value in before is left alone, so a
// value another page has set since then is not put back. The caller holds the image's lock.
void ELEMENTFIELDS::WriteChanges(const ELEMENTFIELDS& before, OVERLAYELEMENT& e) const {
  if (std::strcmp(Data, before.Data) != 0) e.Data = ClipElementText(Data);
  if (std::strcmp(Format, before.Format) != 0) e.Format = ClipElementText(Format);
  e.F1 = MergeBits(e.F1, before.F1, F1);
  e.Flags = MergeBits(e.Flags, before.Flags, Flags);
  if (Translucency != before.Translucency) e.Translucency = Translucency;
  // Caps the value at 255 before the cast to the signed field, so 300 is stored as 255.
  if (ChromaPositive != before.ChromaPositive) e.ChromaPositive = static_cast<int32_t>(std::min(ChromaPositive, 255u));
  if (ChromaNegative != before.ChromaNegative) e.ChromaNegative = static_cast<int32_t>(std::min(ChromaNegative, 255u));
  if (Driver != before.Driver) e.Driver = Driver;
  if (BackgroundColor != before.BackgroundColor) e.BackgroundColor = BackgroundColor;
  if (Color != before.Color) e.Color = Color;
  if (TransparentColor != before.TransparentColor) e.TransparentColor = TransparentColor;
  if (!SameFont(Font, before.Font)) e.Font = Font;
  // Comes after the font because assigning e.Font replaces lfEscapement as well; in the other
  // order a new font would undo a rotation changed with it.
  if (Rotation != before.Rotation) e.Font.lfEscapement = Rotation;
  if (Shadow != before.Shadow) e.Shadow = Shadow;
}

// ---- CElementPropList ----

void CElementPropList::SetTitleSource(TitleSource source) {
  // An empty function brings the desktop listing back.
  Titles() = source ? std::move(source) : TitleSource(DesktopWindowTitles);
}

CElementPropList::CElementPropList(QWidget* parent) : CPropList(parent) {
  Rows().horizontalLines = true;
  Rows().verticalLines = true;
  RemoveAllItems();
}

CElementPropList::~CElementPropList() = default;

// Binds the grid to another element, or to none. Returns 1 when an element is shown and 0 when the
// grid is left empty.
int CElementPropList::SetElement(OVERLAYELEMENT* element, IMGINFO* image) {
  // Edits of the previous element must go out first, because fields_ is about to be refilled. If
  // that element is gone, Store() returns without touching it.
  if (element_) Store();
  RemoveAllItems();
  SetUpHeader();
  element_ = element;
  image_ = element ? image : nullptr;
  if (!element_) {
    Relayout();
    update();
    return 0;
  }
  // Only this thread writes these fields: reading them needs no lock.
  fields_.ReadFrom(*element_);
  // From here on, a difference between the two copies means an edit that is not yet written.
  stored_ = fields_;
  AddRows(element_->Type);
  Fill();
  update();
  return 1;
}

void CElementPropList::AddRows(uint32_t type) {
  // Loaded before the rows are filled, since FormatValue() turns the stored driver index into a
  // name with this list.
  if (type == kElementVideo) drivers_ = ListDrivers();
  std::vector<RowSpec> rows = OwnRows(type);
  for (const RowSpec& r : SharedRows(type)) rows.push_back(r);
  for (const RowSpec& r : rows) {
    uint32_t size = 0;
    void* data = FieldData(fields_, r.field, &size);
    // The grid gets pointers into fields_, not values, so the rows must be removed before another
    // element type reuses the copy. The vector of rows dies with this call, but its texts are
    // string literals and stay valid.
    AddItem(r.valueType, r.editor, r.listKind, r.name, data, size, r.minimum, r.maximum, r.bit, r.trueText,
            r.falseText, r.notify);
  }
}

bool CElementPropList::StillShown() const {
  // The element may have gone with its image or been deleted by another window: only an
  // element of the current image's list is touched.
  IEditContext* context = EditContext();
  // The order of the tests matters: image_ is compared with the current image before it is
  // followed, so a pointer to an image that has gone is not read.
  if (!element_ || !image_ || !context || context->CurrentImage() != image_ || !image_->overlay) return false;
  return image_->overlay->Contains(element_);
}

// Returns true when nothing is left to write and false when the edits could not be written,
// because the element is not in the current image's list or the lock was not had.
bool CElementPropList::Store() {
  if (!element_) return true;
  if (!StillShown()) return false;
  // Skips the lock and the edited mark when nothing changed, which makes the call cheap enough for
  // each reload.
  if (std::memcmp(&fields_, &stored_, sizeof fields_) == 0) return true;
  CMutexGuard lock(image_->lock);
  if (!lock) return false;  // kept pending; the next change tries again
  fields_.WriteChanges(stored_, *element_);
  image_->MarkEdited();
  // Moves the baseline only after the write; moving it earlier would make a failed attempt look
  // stored and lose the edit.
  stored_ = fields_;
  return true;
}

// Refreshes the values without rebuilding the rows. An element that is no longer in the current
// image's list empties the grid instead.
void CElementPropList::Reload() {
  if (!element_) return;
  if (!StillShown()) {
    SetElement(nullptr, nullptr);
    return;
  }
  // A change still pending (the lock timed out) is kept, not overwritten.
  if (!Store()) return;
  fields_.ReadFrom(*element_);
  stored_ = fields_;
  RefreshValues();
}

// Supplies the text of the driver row only, and returns 0 for other rows. An index that no listed
// driver has gives an empty text but still returns 1.
int CElementPropList::FormatValue(PROPITEM* item, std::string* text) {
  if (!item || item->listKind != kListCaptureDevices || !item->data) return 0;
  const uint32_t index = *static_cast<const uint32_t*>(item->data);
  text->clear();
  for (const DRIVERENTRY& d : drivers_)
    if (d.index == index) *text = DriverText(d);
  return 1;
}

int CElementPropList::FillCombo(uint32_t listKind, QComboBox* combo) {
  if (!combo) return 0;
  if (listKind == kListWindowTitles) {
    combo->addItem(QStringLiteral("< desktop >"));
    // Chosen while it is the only entry, so the list starts on the desktop whatever titles follow.
    combo->setCurrentIndex(0);
    combo->addItem(QStringLiteral("< active window >"));
    if (Titles()) {
      for (std::string title : Titles()()) {
        // Long titles are cut to 256 bytes before the search below, so two that differ only after
        // the cut appear once.
        if (title.size() > 256) title = ui::CutUtf8(title, 256);
        const QString t = QString::fromUtf8(title.c_str());
        // The list's own prefix search, as the drop-down looks a title up.
        if (!t.isEmpty() && combo->findText(t, Qt::MatchStartsWith) < 0) combo->addItem(t);
      }
    }
  } else if (listKind == kListCaptureDevices) {
    // Refreshes the member and not just the combo, so FormatValue() can name a device that
    // appeared after the element was selected.
    drivers_ = ListDrivers();
    for (const DRIVERENTRY& d : drivers_)
      combo->addItem(QString::fromUtf8(DriverText(d).c_str()), QVariant::fromValue<qlonglong>(d.index));
  }
  return 1;
}

intptr_t CElementPropList::OnListSelect(uint32_t, const PROPPICK* pick) { return pick ? 1 : 0; }

// Stores before notifying, so that whoever reacts to the change finds the new value in the
// element. The notifier runs even when the lock was not had; the edit then stays pending in
// fields_.
intptr_t CElementPropList::OnValueChanged(uint32_t notifyCode, PROPITEM*) {
  Store();
  if (IEditContext* context = EditContext()) context->OnElementChanged(static_cast<int>(notifyCode));
  return 1;
}

// ---- CDlgElementPanel ----

CDlgElementPanel::CDlgElementPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ElementPanel"));
  combo_ = new QComboBox(this);
  combo_->setObjectName(QString::number(kIdCombo));
  grid_ = new CElementPropList(this);
  grid_->setObjectName(QString::number(kIdGrid));
  connect(combo_, &QComboBox::activated, this, [this](int index) { OnComboSelect(index); });
  Layout();
}

CDlgElementPanel::~CDlgElementPanel() = default;

// Without a context the grid gets a null image, and StillShown() then refuses every write.
void CDlgElementPanel::SetElement(OVERLAYELEMENT* element) {
  FillElementCombo();
  IEditContext* context = EditContext();
  grid_->SetElement(element, context ? context->CurrentImage() : nullptr);
}

void CDlgElementPanel::RefreshValues() {
  // Every edit ends here, also one that added, removed or renamed an element or changed
  // the current image: the list follows, so it never names an element that is gone.
  FillElementCombo();
  grid_->Reload();
}

void CDlgElementPanel::FillElementCombo() {
  // Clearing and refilling changes the current index; blocking the signals keeps that from looking
  // like a choice to listeners.
  const QSignalBlocker block(combo_);
  combo_->clear();
  IEditContext* context = EditContext();
  IMGINFO* image = context ? context->CurrentImage() : nullptr;
  COverlay* list = image ? image->overlay.get() : nullptr;
  if (!list) return;
  OVERLAYELEMENT* selected = context->SelectedElement();
  // Stays -1 when the selected element is not in this list, which leaves the combo without a
  // current entry.
  int selectedIndex = -1;
  // Topmost (drawn last) first.
  for (OVERLAYELEMENT* e = list->Last(); e; e = e->prev) {
    std::string name;
    COverlay::GetElementName(e, name);
    if (e == selected) selectedIndex = combo_->count();
    // Each entry carries its element's address, which can go stale before the user picks it;
    // OnComboSelect() therefore checks it against the list.
    combo_->addItem(QString::fromUtf8(name.c_str()), QVariant::fromValue<void*>(e));
  }
  combo_->setCurrentIndex(selectedIndex);
}

void CDlgElementPanel::OnComboSelect(int index) {
  auto* element = static_cast<OVERLAYELEMENT*>(combo_->itemData(index).value<void*>());
  IEditContext* context = EditContext();
  if (!element || !context) return;
  // The entry's pointer is only compared until it is known to be one of the current image's.
  IMGINFO* image = context->CurrentImage();
  if (!image || !image->overlay || !image->overlay->Contains(element)) {
    // The list was out of date, so it is rebuilt and the selection stays as it was.
    FillElementCombo();
    return;
  }
  context->SelectElement(element);
}

void CDlgElementPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Layout();
}

// Puts the combo on top and gives the grid the rest. With a combo 24 high in a panel 300 high, the
// combo covers 2 to 26 and the grid starts at 28 with a height of 272. The max calls keep sizes
// from going negative in a very small panel.
void CDlgElementPanel::Layout() {
  const int h = combo_->sizeHint().height();
  combo_->setGeometry(2, 2, std::max(0, width() - 8), h);
  grid_->setGeometry(0, h + 4, width(), std::max(0, height() - (h + 4)));
  update();
}
