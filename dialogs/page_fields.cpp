/*
 * Reads numbers from text, builds labelled fields and check boxes whose object name is their
 * control id, writes one setting, and runs modal dialogs through a replaceable runner.
 */
#include "dialogs/page_fields.h"

#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "app/zr_app.h"

uint32_t ReadUDecimal(const std::string& text) {
  size_t i = text.find_first_not_of(" \t");
  uint64_t value = 0;
  // Blank or empty text gives npos, which ends the loop at once and returns 0; "12px" gives 12.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    // Checked after each digit, so the 64-bit value cannot overflow however long the text is;
    // "4294967296" returns 4294967295.
    if (value > UINT32_MAX) return UINT32_MAX;
  }
  return static_cast<uint32_t>(value);
}

uint32_t ReadUDecimal(const QString& text) { return ReadUDecimal(S(text)); }

QLineEdit* AddPageField(QGridLayout* grid, QWidget* parent, int row, const char* label, int id) {
  grid->addWidget(new QLabel(QString::fromUtf8(label), parent), row, 0);
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::number(id));
  grid->addWidget(edit, row, 1);
  return edit;
}

QCheckBox* AddPageCheck(QGridLayout* grid, QWidget* parent, int row, const char* text, int id) {
  auto* check = new QCheckBox(QString::fromUtf8(text), parent);
  check->setObjectName(QString::number(id));
  grid->addWidget(check, row, 0, 1, 2);
  return check;
}

void SetSettingText(CZrApp& app, const char* name, const std::string& text) {
  CMutexGuard lock(app.m_cfgSettings.Mutex());
  // Without the lock nothing is written, and the caller is not told.
  if (lock) app.m_cfgSettings.SetString(app.m_cfgSettings.FindOrAddGroup("Settings"), name, std::string_view(text));
}

namespace {
PageDialogRunner& Runner() {
  static PageDialogRunner runner;
  return runner;
}
}  // namespace

void SetPageDialogRunner(PageDialogRunner runner) { Runner() = std::move(runner); }

// An empty runner, the state before SetPageDialogRunner is called, means the dialog's own exec().
int RunPageDialog(QDialog& dialog) { return Runner() ? Runner()(dialog) : dialog.exec(); }
