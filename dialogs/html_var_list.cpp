/*
 * Fills a property list with a scheme's variables and tells the owner when their text changes.
 * LoadScheme hands each item a pointer into the scheme's own buffer, so edits need no copying
 * back. told_ holds the texts last reported; ReportChangedValues compares against it when focus
 * leaves the editor or a notice comes without an item. A notice that names an item is passed on
 * without comparing.
 */
#include "dialogs/html_var_list.h"

#include <QApplication>
#include <QComboBox>

#include <cstring>

#include "foundation/key_tree.h"
#include "foundation/reg_value_list.h"
#include "publish/html_scheme.h"

namespace {

bool IsInside(const QWidget* widget, const QWidget* container) {
  // The parent chain, through windows too: a drop-down's popup belongs to its editor.
  for (const QWidget* w = widget; w; w = w->parentWidget())
    if (w == container) return true;
  return false;
}

}  // namespace

CHtmlVarList::CHtmlVarList(QWidget* parent) : CPropList(parent) {
  QObject::connect(qApp, &QApplication::focusChanged, this,
                   [this](QWidget* old, QWidget* now) { OnFocusChanged(old, now); });
}

CHtmlVarList::~CHtmlVarList() = default;

int CHtmlVarList::LoadScheme(CKeyTree* scheme, const std::string& schemeFolder) {
  RemoveAllItems();
  // The map is keyed by item pointers, which mean nothing once the items are removed, so both are
  // emptied together.
  choices_.clear();
  Editor().SetFileFolder(schemeFolder);
  SetUpHeader();
  if (scheme) {
    for (HtmlVarItem& var : BuildHtmlVarItems(*scheme)) {
      void* data = nullptr;
      uint32_t size = 0;
      // Only text values have a buffer an editor may write; others are shown as captions.
      uint32_t valueType = var.valueType;
      uint32_t editorKind = var.editorKind;
      if (var.value && var.value->type == kRegText && var.value->HasData()) {
        data = var.value->data.data();
        size = var.value->Size();
      } else if (var.value) {
        // Such an item gets no data pointer and no editor, and TextValues reads it as "".
        valueType = PVT_TEXT;
        editorKind = PEK_NONE;
      }
      const int32_t minimum = var.hasRange ? static_cast<int32_t>(var.rangeMin) : 0;
      const int32_t maximum = var.hasRange ? static_cast<int32_t>(var.rangeMax) : 0;
      PROPITEM* item = AddItem(valueType, editorKind, var.listKind, var.caption.c_str(), data, size, minimum,
                               maximum, 0, nullptr, nullptr, 0);
      if (item && var.listKind == 2) choices_[item] = std::move(var.choices);
    }
  }
  Fill();
  update();
  // The loaded texts become the starting point, so loading alone does not count as a change.
  told_ = TextValues();
  return scheme ? 1 : 0;
}

// The default formatting of the property list serves every variable.
int CHtmlVarList::FormatValue(PROPITEM*, std::string*) { return 0; }

int CHtmlVarList::FillCombo(uint32_t listKind, QComboBox* combo) {
  if (!combo) return 0;
  if (listKind == 1 && imageAddresses) {
    for (const std::string& address : imageAddresses()) combo->addItem(QString::fromUtf8(address.c_str()));
  } else if (listKind == 2) {
    // The choices belong to the item being edited, as list kind 2 is shared by all "combo"
    // variables.
    const auto found = choices_.find(Editor().Item());
    if (found != choices_.end()) {
      for (const std::string& choice : found->second) combo->addItem(QString::fromUtf8(choice.c_str()));
    }
  }
  return 0;
}

std::vector<std::string> CHtmlVarList::TextValues() {
  std::vector<std::string> values;
  for (PROPITEM* item = Items().FirstItem(); item; item = CPropItemList::NextItem(item)) {
    const char* text = static_cast<const char*>(item->data);
    // The length is bounded by the buffer size, because the text may fill the buffer without a
    // terminating zero.
    values.emplace_back(text ? std::string(text, strnlen(text, item->dataSize)) : std::string());
  }
  return values;
}

void CHtmlVarList::ReportChangedValues() {
  std::vector<std::string> values = TextValues();
  if (values == told_) return;
  // Updated before the callback, so a call back into this method from the owner finds no
  // difference and does not report twice.
  told_ = std::move(values);
  if (onVarChanged) onVarChanged();
}

void CHtmlVarList::OnFocusChanged(QWidget* old, QWidget* now) {
  // Tab or a click elsewhere leaves the editor open with its typed text stored.
  const QWidget* editor = Editor().Window();
  // Focus moving from the editor's field to its own popup is not leaving; only a move from inside
  // to outside, or to no widget at all, triggers the comparison.
  if (editor && old && IsInside(old, editor) && !(now && IsInside(now, editor))) ReportChangedValues();
}

intptr_t CHtmlVarList::OnValueChanged(uint32_t, PROPITEM* item) {
  if (!item) {
    ReportChangedValues();
    return 0;
  }
  // Refreshed here too, or the next focus change would report the same edit again.
  told_ = TextValues();
  if (onVarChanged) onVarChanged();
  return 0;
}
