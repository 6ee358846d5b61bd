#pragma once
// Small pieces the task and wizard pages share: UTF-8 at the widget edge, the "PUBINFO"
// key of the container's key tree, values with defaults, and fields laid out in a grid.
// Interface thread only.
#include <QString>

#include <cstdint>
#include <string>

class CKeyTree;
class CRegValueList;
class QCheckBox;
class QGridLayout;
class QLineEdit;
class QWidget;

namespace pages {

inline QString Q(const std::string& s) { return QString::fromUtf8(s.c_str(), static_cast<int>(s.size())); }
inline std::string S(const QString& s) { return s.toUtf8().toStdString(); }

// The container's key tree (null without one) and one of its keys, made when missing.
CKeyTree* Tree(const QWidget* page);
CRegValueList* Key(const QWidget* page, const char* name);
inline CRegValueList* PubKey(const QWidget* page) { return Key(page, "PUBINFO"); }

// A text value, def when missing or not a text; a number, def when missing.
std::string Text(CRegValueList* key, const char* name, const char* def = "");
uint32_t Number(CRegValueList* key, const char* name, uint32_t def);
// One bit of "F1".
bool F1Bit(CRegValueList* key, uint32_t bit);
void SetF1Bit(CRegValueList* key, uint32_t bit, bool on);

// A labelled edit in row `row` of the grid; the edit's object name is its control id.
QLineEdit* AddEdit(QGridLayout* grid, QWidget* parent, int row, const char* label, int id, int column = 0);
QCheckBox* AddCheck(QWidget* parent, const char* text, int id);

// A number field's value while the user types: 0 until it holds a number it takes (a
// field that does not is refused when the page is left, see controls/number_field.h).
uint32_t FieldNumber(const QLineEdit* edit);
void SetField(QLineEdit* edit, uint32_t number);

// Sets a value without the control telling its change (reloads must not store).
class SignalsBlocked {
 public:
  explicit SignalsBlocked(QWidget* w);
  ~SignalsBlocked();
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  QWidget* w_;
  bool was_;
};

}  // namespace pages
