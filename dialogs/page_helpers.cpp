/*
 * Gives settings pages access to the key tree attached to their sheet and builds and fills their
 * fields. A page gets its key through Tree and Key, then reads and writes values with the other
 * helpers, which accept a null key.
 */
#include "dialogs/page_helpers.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "controls/number_field.h"
#include "controls/page_protocol.h"
#include "dialogs/pub_task_logic.h"
#include "foundation/key_tree.h"
#include "foundation/reg_value_list.h"

namespace pages {

CKeyTree* Tree(const QWidget* page) { return page ? static_cast<CKeyTree*>(GetSheetData(page)) : nullptr; }

CRegValueList* Key(const QWidget* page, const char* name) {
  CKeyTree* tree = Tree(page);
  // The key is created when it does not exist, so even a page that only reads can add an empty key
  // to the tree.
  return tree ? tree->GetOrAddKey(name) : nullptr;
}

std::string Text(CRegValueList* key, const char* name, const char* def) {
  std::string out;
  if (!key || !key->FindValue(name) || !key->GetString(name, out)) return def;
  return out;
}

uint32_t Number(CRegValueList* key, const char* name, uint32_t def) { return key ? key->GetDword(name, def) : def; }

bool F1Bit(CRegValueList* key, uint32_t bit) { return (Number(key, "F1", 0) & bit) != 0; }

// Only the given bit changes: with F1 at 5, switching bit 4 off stores 1.
void SetF1Bit(CRegValueList* key, uint32_t bit, bool on) {
  if (!key) return;
  const uint32_t f1 = key->GetDword("F1", 0);
  key->SetDword("F1", on ? f1 | bit : f1 & ~bit);
}

QLineEdit* AddEdit(QGridLayout* grid, QWidget* parent, int row, const char* label, int id, int column) {
  // Without a label its column stays empty and the field still goes into the next one, in line
  // with labelled rows.
  if (label) grid->addWidget(new QLabel(QString::fromUtf8(label), parent), row, column);
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::number(id));
  grid->addWidget(edit, row, column + 1);
  return edit;
}

QCheckBox* AddCheck(QWidget* parent, const char* text, int id) {
  auto* check = new QCheckBox(QString::fromUtf8(text), parent);
  check->setObjectName(QString::number(id));
  return check;
}

uint32_t FieldNumber(const QLineEdit* edit) { return NumberFieldValue(edit); }

void SetField(QLineEdit* edit, uint32_t number) {
  if (!edit) return;
  // Keeps the page's change handlers from taking a value set by the program for the user's typing.
  SignalsBlocked quiet(edit);
  edit->setText(QString::number(number));
}

SignalsBlocked::SignalsBlocked(QWidget* w) : w_(w), was_(w ? w->signalsBlocked() : false) {
  if (w_) w_->blockSignals(true);
}
SignalsBlocked::~SignalsBlocked() {
  // Restores the earlier state instead of unblocking, so an inner guard on the same widget does
  // not end an outer one's block.
  if (w_) w_->blockSignals(was_);
}

}  // namespace pages
