/*
 * Checks whole numbers typed into line edits against a range kept in the widget's own properties.
 * SetNumberField writes the range, RangeOf reads it back, and NumberProblem does the parsing for
 * the value readers as well as for the page check. RefuseBadNumberField finds the first bad field,
 * shows its message and selects its text.
 */
#include "controls/number_field.h"

#include <QByteArray>
#include <QLineEdit>
#include <QVariant>

#include "controls/prompter.h"

namespace {

// The mark: the range's parts as properties of the field, so the field carries its own copy.
constexpr const char* kName = "peltraneNumberName";
constexpr const char* kMin = "peltraneNumberMin";
constexpr const char* kMax = "peltraneNumberMax";
constexpr const char* kEmptyIsZero = "peltraneNumberEmptyIsZero";

std::string Takes(const NumberRange& range) {
  return "The " + std::string(range.name) + " field needs a whole number from " + std::to_string(range.min) +
         " to " + std::to_string(range.max);
}

// The field's range (its name points into `name`), false for an unmarked field.
bool RangeOf(const QLineEdit* field, NumberRange* range, QByteArray* name) {
  const QVariant v = field ? field->property(kName) : QVariant();
  if (!v.isValid()) return false;
  *name = v.toByteArray();
  *range = NumberRange{name->constData(), field->property(kMin).toUInt(), field->property(kMax).toUInt(),
                       field->property(kEmptyIsZero).toBool()};
  return true;
}

}  // namespace

std::string NumberProblem(const std::string& text, const NumberRange& range, uint32_t* value) {
  const size_t first = text.find_first_not_of(" \t");
  const size_t last = text.find_last_not_of(" \t");
  const std::string digits = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  // Empty or blank text passes as 0 just when the minimum is 0 too; with a range of 1 to 10 it is
  // refused even if emptyIsZero is set.
  if (digits.empty() && range.emptyIsZero && range.min == 0) {
    if (value) *value = 0;
    return {};
  }
  // Accumulation stops once the number passes UINT32_MAX, so a long row of digits cannot wrap
  // around: 99999999999 stops growing at 9999999999 and fails the range check.
  uint64_t number = 0;
  bool ok = !digits.empty();
  for (char c : digits) {
    if (c < '0' || c > '9') ok = false;
    else if (number <= UINT32_MAX) number = number * 10 + static_cast<uint64_t>(c - '0');
  }
  if (!ok) return Takes(range) + "; \"" + text + "\" is not a number.";
  if (number < range.min || number > range.max) return Takes(range) + "; " + digits + " is out of that range.";
  if (value) *value = static_cast<uint32_t>(number);
  return {};
}

void SetNumberField(QLineEdit* field, const NumberRange& range) {
  if (!field) return;
  field->setProperty(kName, QByteArray(range.name));
  field->setProperty(kMin, range.min);
  field->setProperty(kMax, range.max);
  field->setProperty(kEmptyIsZero, range.emptyIsZero);
}

bool NumberFieldHolds(const QLineEdit* field, uint32_t* value) {
  if (!field) return false;
  // Used as it stands for an unmarked field, because RangeOf then leaves it untouched: the full
  // 32-bit range, with empty text as 0.
  NumberRange range{"", 0, UINT32_MAX, true};
  QByteArray name;
  RangeOf(field, &range, &name);
  return NumberProblem(field->text().toUtf8().toStdString(), range, value).empty();
}

uint32_t NumberFieldValue(const QLineEdit* field) {
  uint32_t value = 0;
  return NumberFieldHolds(field, &value) ? value : 0;
}

namespace {

std::string FieldProblem(const QLineEdit* field) {
  // The range's name will point into the byte array below, so both must live until the message has
  // been built.
  NumberRange range{};
  QByteArray name;
  // Disabled and unmarked fields report no problem, so they cannot hold the user on a page.
  if (!field->isEnabled() || !RangeOf(field, &range, &name)) return {};
  return NumberProblem(field->text().toUtf8().toStdString(), range);
}

}  // namespace

QLineEdit* FindBadNumberField(QWidget* page) {
  if (!page) return nullptr;
  for (QLineEdit* field : page->findChildren<QLineEdit*>())
    if (!FieldProblem(field).empty()) return field;
  return nullptr;
}

bool RefuseBadNumberField(QWidget* page) {
  QLineEdit* field = FindBadNumberField(page);
  if (!field) return false;
  ui::Prompter().MessageBox(page, FieldProblem(field), page->window()->windowTitle().toUtf8().toStdString(),
                            ui::MB_OK | ui::MB_ICONERROR);
  field->setFocus();
  field->selectAll();
  return true;
}
