#pragma once
// Whole numbers typed into fields. A field holds a number in its range or is refused with a
// message that names the field and what it takes; nothing stores the leading digits of
// "10x" or a 0 the user never typed. A field marked once with its name and range is checked
// wherever a page is left (see CDlgPage::SendMessage), so pages need no checks of their own.
// Interface thread only (the marks live on the widgets).
#include <cstdint>
#include <string>

class QLineEdit;
class QWidget;

struct NumberRange {
  const char* name;  // the field as the user sees it: "Maximum Lines"
  uint32_t min;
  uint32_t max;
  // An empty field means 0 where 0 is a choice the page offers ("0 for the default").
  bool emptyIsZero = false;
};

// Digits only (blanks around them allowed) within the range; the message, empty when the
// text is a number the field takes (then *value holds it).
std::string NumberProblem(const std::string& text, const NumberRange& range, uint32_t* value = nullptr);

// Marks a field with what it takes (the field keeps a copy).
void SetNumberField(QLineEdit* field, const NumberRange& range);
// The number in a field: its value when it holds one it takes, else 0. For the values pages
// keep while the user types; the check before a page is left refuses the rest.
uint32_t NumberFieldValue(const QLineEdit* field);
// True with the number when the field holds one it takes: a store that keeps the old value
// otherwise (a field disabled before its text was mended is never checked).
bool NumberFieldHolds(const QLineEdit* field, uint32_t* value);

// The first marked and enabled field under `page` that holds what it does not take, or null.
QLineEdit* FindBadNumberField(QWidget* page);
// The first marked and enabled field under `page` that holds what it does not take: its
// message is shown (caption: the page's window title), the field takes the focus with its
// text selected, and the answer is true. False when every field is fine.
bool RefuseBadNumberField(QWidget* page);
