#include "dialogs/html_var_list.h"

#include <QComboBox>

#include "foundation/key_tree.h"
#include "foundation/reg_value_list.h"
#include "publish/html_scheme.h"

CHtmlVarList::CHtmlVarList(QWidget* parent) : CPropList(parent) {}

CHtmlVarList::~CHtmlVarList() = default;

int CHtmlVarList::LoadScheme(CKeyTree* scheme) {
  RemoveAllItems();
  choices_.clear();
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
  return scheme ? 1 : 0;
}

// The default formatting of the property list serves every variable.
int CHtmlVarList::FormatValue(PROPITEM*, std::string*) { return 0; }

int CHtmlVarList::FillCombo(uint32_t listKind, QComboBox* combo) {
  if (!combo) return 0;
  if (listKind == 1 && imageAddresses) {
    for (const std::string& address : imageAddresses()) combo->addItem(QString::fromUtf8(address.c_str()));
  } else if (listKind == 2) {
    const auto found = choices_.find(Editor().Item());
    if (found != choices_.end()) {
      for (const std::string& choice : found->second) combo->addItem(QString::fromUtf8(choice.c_str()));
    }
  }
  return 0;
}

intptr_t CHtmlVarList::OnValueChanged(uint32_t, PROPITEM* item) {
  if (item && onVarChanged) onVarChanged();
  return 0;
}
