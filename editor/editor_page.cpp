/*
 * Gives the editor's property pages their common parts: helpers that fill lists and fields,
 * control builders, and the way an edit reaches the image. A page builds its controls once, then
 * Reload fills them inside a LoadScope; the handlers for clicks, choices and typing do nothing
 * while Loading() holds, so filling is not mistaken for input. A user's change goes through
 * EditElement or EditImage, which write under the image's lock, and then Changed tells the
 * program. typing_ names the field being typed in, so that a reload caused by its own edit can
 * leave the text alone.
 */
#include "editor/editor_page.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>
#include <cstdio>

#include "app/res_icons.h"
#include "capture/capture_window.h"
#include "capture/image_list.h"
#include "capture/overlay.h"
#include "controls/color_box.h"
#include "controls/common_dialogs.h"
#include "controls/notify_slider.h"
#include "editor/page_values.h"
#include "foundation/event_log.h"
#include "foundation/path_utils.h"
#include "platform/dir_walk.h"
#include "platform/files.h"

void CPageCombo::showPopup() {
  // Runs before the list opens, so the hook can refill it and the popup shows the new items.
  if (beforePopup) beforePopup();
  QComboBox::showPopup();
}

namespace pages {

QString IdName(int id) { return QString::number(id); }

// Expects a list already in order. Equal texts go after those present: "b" into a, B, c lands at
// 2. Signals are blocked because inserting into an empty combo also selects the item.
int InsertSorted(QComboBox* combo, const QString& text, const QVariant& data) {
  int at = 0;
  while (at < combo->count() && QString::compare(combo->itemText(at), text, Qt::CaseInsensitive) <= 0) ++at;
  const QSignalBlocker block(combo);
  combo->insertItem(at, text, data);
  return at;
}

bool SelectByData(QComboBox* combo, int data) {
  const int at = combo->findData(data);
  if (at < 0) return false;
  const QSignalBlocker block(combo);
  combo->setCurrentIndex(at);
  return true;
}

int SelectPrefix(QComboBox* combo, const QString& prefix) {
  for (int i = 0; i < combo->count(); ++i)
    if (combo->itemText(i).startsWith(prefix, Qt::CaseInsensitive)) {
      const QSignalBlocker block(combo);
      const QString text = combo->currentText();
      combo->setCurrentIndex(i);
      if (combo->isEditable()) combo->setEditText(text);  // the field keeps what it shows
      return i;
    }
  return -1;
}

std::string JoinToFolderOf(const std::string& current, const std::string& name) {
  std::string folder;
  if (current.empty() || !GetDirectoryPart(current, folder))
    folder = BuildPath(GetProgramDirectory(), "Overlay Images", '/');
  return BuildPath(folder, name, '/');
}

void FillFileList(QComboBox* combo, const std::string& current) {
  std::string folder;
  // Unlike JoinToFolderOf, this needs the current file to exist; a stale path falls back to the
  // default folder.
  if (!IsFile(current) || !GetDirectoryPart(current, folder))
    folder = BuildPath(GetProgramDirectory(), "Overlay Images", '/');
  const QSignalBlocker block(combo);
  // clear() also empties an editable field, so its text is put back at the end.
  const QString text = combo->currentText();
  combo->clear();
  std::vector<platform::DirEntry> entries;
  if (platform::ListFolder(platform::NativePath(folder), entries)) {
    // Fixes the order of names that InsertSorted holds equal: A.png comes before a.png whatever
    // order the folder is read in.
    std::sort(entries.begin(), entries.end(),
              [](const platform::DirEntry& a, const platform::DirEntry& b) { return a.name < b.name; });
    for (const platform::DirEntry& e : entries) {
      if (e.kind == platform::DirEntry::kFolder || !IsImageFileName(e.name)) continue;
      if (e.kind == platform::DirEntry::kSymlink && !IsFile(BuildPath(folder, e.name, '/'))) continue;
      InsertSorted(combo, QString::fromUtf8(e.name.c_str()));
    }
  }
  if (combo->isEditable()) combo->setEditText(text);
}

void FillDeviceList(QComboBox* combo) {
  const QSignalBlocker block(combo);
  combo->clear();
  CCaptureWindow lister;
  if (!lister.EnumDrivers()) return;
  for (uint32_t i = 0; i < lister.GetDriverCount(); ++i) {
    DRIVERENTRY entry;
    if (!lister.GetDriver(i, &entry) || entry.name.empty()) continue;
    const std::string text = entry.name + " (" + entry.version + ")";
    // Sorting separates the row from the driver's number, so the number travels as item data,
    // where SelectByData can find it.
    InsertSorted(combo, QString::fromUtf8(text.c_str()), static_cast<int>(entry.index));
  }
}

void SetEditText(QLineEdit* edit, const std::string& text) {
  const QString t = QString::fromUtf8(text.c_str());
  // Setting the same text again would move the cursor to the end, so it is skipped.
  if (edit && edit->text() != t) {
    const QSignalBlocker block(edit);
    edit->setText(t);
  }
}

// An exclusive group refuses to clear its checked button, so exclusivity is lifted from all
// buttons first and restored only when each has its state. A null checked button clears the group.
void ShowRadio(const std::vector<QRadioButton*>& group, QRadioButton* checked) {
  for (QRadioButton* r : group) {
    r->setAutoExclusive(false);
    if (r->group()) r->group()->setExclusive(false);
  }
  for (QRadioButton* r : group) {
    const QSignalBlocker block(r);
    r->setChecked(r == checked);
  }
  for (QRadioButton* r : group) {
    r->setAutoExclusive(true);
    if (r->group()) r->group()->setExclusive(true);
  }
}

}  // namespace pages

// Counts instead of setting a flag: loads may nest, and the end of an inner one must not let
// handlers run while the outer still fills.
class CEditorPage::LoadScope {
 public:
  explicit LoadScope(CEditorPage& page) : page_(page) { ++page_.loading_; }
  ~LoadScope() { --page_.loading_; }

 private:
  CEditorPage& page_;
};

QWidget* CEditorPage::CreatePageWindow(QWidget* parent) {
  auto* window = new QWidget(parent);
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(7, 7, 7, 7);
  Build(layout);
  layout->addStretch(1);
  return window;
}

void CEditorPage::OnInitDialog() {
  LoadScope scope(*this);
  InitControls();
  Reload();
}

intptr_t CEditorPage::OnReload(intptr_t) {
  Load();
  return 0;
}

void CEditorPage::Load() {
  LoadScope scope(*this);
  Reload();
}

IMGINFO* CEditorPage::Image() const { return Context() ? Context()->CurrentImage() : nullptr; }

OVERLAYELEMENT* CEditorPage::Element() const {
  IMGINFO* image = Image();
  if (!image || !image->overlay) return nullptr;
  // The selection may belong to another image or be gone, so the pointer is looked up in the
  // overlay before anyone uses it.
  OVERLAYELEMENT* element = Context()->SelectedElement();
  return element && image->overlay->Contains(element) ? element : nullptr;
}

// write runs only with the lock held; if it is not obtained, nothing changes and false is
// returned. The lock ends with this call, so notify through Changed afterwards, not from inside
// write.
bool CEditorPage::EditImage(const std::function<void(IMGINFO&)>& write) {
  IMGINFO* image = Image();
  if (!image) return false;
  CMutexGuard guard(image->lock);
  if (!guard) {
    LogMessage("Properties", ("The image \"" + image->name + "\" is busy; the change was not made.").c_str(), nullptr,
               kLogWarning);
    return false;
  }
  write(*image);
  image->MarkEdited();
  return true;
}

bool CEditorPage::EditElement(const std::function<void(OVERLAYELEMENT&)>& write) {
  OVERLAYELEMENT* element = Element();
  if (!element) return false;
  return EditImage([&](IMGINFO&) { write(*element); });
}

void CEditorPage::Changed(int grab) {
  if (Context()) Context()->OnElementChanged(grab);
}

bool CEditorPage::PickColor(COLORREF* color) {
  return ChooseColorDialog(color, Window(), CC_FULLOPEN | CC_RGBINIT | CC_ANYCOLOR) != 0;
}

QBoxLayout* CEditorPage::Row(QVBoxLayout* layout) {
  auto* row = new QHBoxLayout;
  layout->addLayout(row);
  return row;
}

// The controls start without a parent; adding them to a row of the window's layout hands them to
// the window.
QLabel* CEditorPage::AddLabel(QBoxLayout* row, int id, const char* text) {
  auto* label = new QLabel(QString::fromUtf8(text));
  if (id) label->setObjectName(pages::IdName(id));
  row->addWidget(label);
  return label;
}

QCheckBox* CEditorPage::AddCheck(QBoxLayout* row, int id, const char* text, std::function<void(bool)> onClick) {
  auto* box = new QCheckBox(QString::fromUtf8(text));
  box->setObjectName(pages::IdName(id));
  // clicked comes from the user, not from setChecked. The box as context ends the connection with
  // it, but the page itself must live as long as the box, since the lambda uses this.
  QObject::connect(box, &QCheckBox::clicked, box, [this, f = std::move(onClick)](bool on) {
    if (!Loading()) f(on);
  });
  row->addWidget(box);
  return box;
}

QRadioButton* CEditorPage::AddRadio(QBoxLayout* row, int id, const char* text, std::function<void()> onClick,
                                    QButtonGroup* group) {
  auto* radio = new QRadioButton(QString::fromUtf8(text));
  // Needed where several independent sets share one parent, as Qt otherwise makes sibling radio
  // buttons one exclusive set.
  if (group) group->addButton(radio);
  radio->setObjectName(pages::IdName(id));
  QObject::connect(radio, &QRadioButton::clicked, radio, [this, f = std::move(onClick)] {
    if (!Loading()) f();
  });
  row->addWidget(radio);
  return radio;
}

QPushButton* CEditorPage::AddButton(QBoxLayout* row, int id, const char* text, std::function<void()> onClick) {
  auto* button = new QPushButton(QString::fromUtf8(text));
  button->setObjectName(pages::IdName(id));
  button->setAutoDefault(false);
  QObject::connect(button, &QPushButton::clicked, button, [this, f = std::move(onClick)] {
    if (!Loading()) f();
  });
  row->addWidget(button);
  return button;
}

QPushButton* CEditorPage::AddIconButton(QBoxLayout* row, int id, int icon, std::function<void()> onClick) {
  QPushButton* button = AddButton(row, id, "", std::move(onClick));
  button->setIcon(ResQIcon(icon));
  if (button->icon().isNull()) button->setText("...");
  return button;
}

QLineEdit* CEditorPage::AddEdit(QBoxLayout* row, int id, std::function<void(const std::string&)> onEdit) {
  auto* edit = new QLineEdit;
  edit->setObjectName(pages::IdName(id));
  QObject::connect(edit, &QLineEdit::textEdited, edit, [this, edit, f = std::move(onEdit)](const QString& text) {
    if (Loading()) return;
    // Set before the callback, because that may reload the page, and the reload must already see
    // this field as being typed in.
    typing_ = edit;
    f(text.toStdString());
  });
  QObject::connect(edit, &QLineEdit::editingFinished, edit, [this, edit] {
    if (typing_ == edit) typing_ = nullptr;
  });
  row->addWidget(edit);
  return edit;
}

// Only a minimum is set, so a layout can still widen the field. It is computed once, from the font
// and margins the field has now.
void CEditorPage::FitField(QLineEdit* edit, const char* longest) {
  // As the field sizes itself, for this text: the text, the field's inner margin of 2 on
  // each side and the cursor after the text, then the style's frame around it.
  const QMargins margins = edit->textMargins();
  QStyleOptionFrame option;
  option.initFrom(edit);
  option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
  const QSize text(edit->fontMetrics().horizontalAdvance(QString::fromLatin1(longest)) + 2 * 2 + 1 + margins.left() +
                       margins.right(),
                   edit->fontMetrics().height() + margins.top() + margins.bottom());
  edit->setMinimumWidth(edit->style()->sizeFromContents(QStyle::CT_LineEdit, &option, text, edit).width());
}

CColorBox* CEditorPage::AddSwatch(QBoxLayout* row, int id) {
  auto* swatch = new CColorBox;
  swatch->setObjectName(pages::IdName(id));
  swatch->setFixedSize(24, 20);
  row->addWidget(swatch);
  return swatch;
}

CPageCombo* CEditorPage::AddList(QBoxLayout* row, int id, std::function<void(int)> onSelect) {
  auto* combo = new CPageCombo;
  combo->setObjectName(pages::IdName(id));
  // activated also fires when the user picks the item already shown, and not for setCurrentIndex.
  QObject::connect(combo, &QComboBox::activated, combo, [this, f = std::move(onSelect)](int index) {
    if (!Loading()) f(index);
  });
  row->addWidget(combo, 1);
  return combo;
}

CPageCombo* CEditorPage::AddCombo(QBoxLayout* row, int id, std::function<void(int)> onSelect,
                                  std::function<void(const std::string&)> onEdit) {
  CPageCombo* combo = AddList(row, id, std::move(onSelect));
  combo->setEditable(true);
  // Enter would otherwise add the typed text to the list.
  combo->setInsertPolicy(QComboBox::NoInsert);
  QLineEdit* edit = combo->lineEdit();
  QObject::connect(edit, &QLineEdit::textEdited, combo, [this, edit, f = std::move(onEdit)](const QString& text) {
    if (Loading()) return;
    typing_ = edit;
    f(text.toStdString());
  });
  QObject::connect(edit, &QLineEdit::editingFinished, combo, [this, edit] {
    if (typing_ == edit) typing_ = nullptr;
  });
  return combo;
}

// Keeps slider and field on one value from 0 to 255. Typing stores at once and moves the slider;
// dragging only rewrites the field until the end of tracking, which makes one store of a whole
// drag. Typing 300 stores 255, and the field shows 255 once editing ends.
CNotifySlider* CEditorPage::AddTrackbar(QBoxLayout* row, int id, int editId, const char* label,
                                        std::function<void(uint32_t)> store) {
  auto* slider = new CNotifySlider(id);
  slider->setObjectName(pages::IdName(id));
  slider->setRange(0, 255);
  slider->setPageStep(10);
  slider->setSingleStep(1);
  row->addWidget(slider, 1);
  AddLabel(row, 0, label);
  QLineEdit* edit = AddEdit(row, editId, [slider, store](const std::string& text) {
    // Typed: stored at once, the trackbar follows. The trackbar's range is the value's.
    const uint32_t v = std::min<uint32_t>(pages::ParseUnsigned(text), 255);
    {
      const QSignalBlocker block(slider);
      slider->setValue(static_cast<int>(v));
    }
    store(v);
  });
  edit->setMaximumWidth(48);
  // Once the typing ends the field shows what was stored ("-5x" stores 0).
  QObject::connect(edit, &QLineEdit::editingFinished, edit, [edit, slider] {
    char text[16];
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(slider->value()));
    pages::SetEditText(edit, text);
  });
  // Every step shows the trackbar's own position in the edit (the position after the
  // step); the end of tracking stores it.
  slider->SetScrollHandler([this, edit, store](int code, int position) {
    if (Loading() || code > TB_ENDTRACK) return;
    char text[16];
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(position));
    pages::SetEditText(edit, text);
    if (code == TB_ENDTRACK) store(static_cast<uint32_t>(position));
  });
  return slider;
}

// The slider is capped at 255 while the field shows the full value: 300 gives 255 and "300".
void CEditorPage::ShowTrackValue(int id, int editId, uint32_t value) {
  if (auto* slider = Control<CNotifySlider>(id)) {
    const QSignalBlocker block(slider);
    slider->setValue(static_cast<int>(std::min<uint32_t>(value, 255)));
  }
  auto* edit = Control<QLineEdit>(editId);
  // Text that already parses to this value stays as typed; rewriting it would move the cursor in
  // the middle of input.
  if (IsTyping(edit) && pages::ParseUnsigned(edit->text().toStdString()) == value) return;
  char text[16];
  std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(value));
  pages::SetEditText(edit, text);
}

QLineEdit* CEditorPage::AddTranslucency(QBoxLayout* row) {
  QLineEdit* edit = AddEdit(row, 1064, [this](const std::string& text) {
    bool outside = false;
    const uint32_t v = pages::ParsePercent(text, &outside);
    if (!EditElement([&](OVERLAYELEMENT& e) { e.Translucency = v; })) return;
    // Looked up by id, since this lambda is made before AddEdit returns the field. During typing
    // the text is corrected only when ParsePercent reports it as outside.
    if (outside) pages::SetEditText(Control<QLineEdit>(1064), pages::FormatPercent(v));
    Changed(0);
  });
  QObject::connect(edit, &QLineEdit::editingFinished, edit, [this, edit] {
    // Shows the stored value, not the typed text, once editing ends; with no element the text
    // stays.
    if (OVERLAYELEMENT* e = Element()) pages::SetEditText(edit, pages::FormatPercent(e->Translucency));
  });
  return edit;
}

// A text being typed that already means this value is kept, as in ShowTrackValue.
void CEditorPage::ShowTranslucency(uint32_t value) {
  auto* edit = Control<QLineEdit>(1064);
  if (!edit) return;
  if (IsTyping(edit) && pages::ParsePercent(edit->text().toStdString()) == value) return;
  pages::SetEditText(edit, pages::FormatPercent(value));
}
