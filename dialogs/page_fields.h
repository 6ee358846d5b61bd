#pragma once
// Small pieces shared by the settings pages: number fields read the way the stored settings
// expect, and the controls built the same way on every page.
#include <QString>

#include <cstdint>
#include <string>

class QCheckBox;
class QGridLayout;
class QLineEdit;
class QWidget;

// An unsigned decimal from the field's start: reading stops at the first non-digit, so text
// that is not a number reads as 0; leading blanks are skipped; too large saturates.
uint32_t ReadUDecimal(const std::string& text);
uint32_t ReadUDecimal(const QString& text);

inline QString Q(const std::string& s) { return QString::fromUtf8(s.c_str()); }
inline std::string S(const QString& s) { return s.toUtf8().toStdString(); }

// A labelled line field in the next row of grid, named by its control id.
QLineEdit* AddPageField(QGridLayout* grid, QWidget* parent, int row, const char* label, int id);
QCheckBox* AddPageCheck(QGridLayout* grid, QWidget* parent, int row, const char* text, int id);

class CZrApp;
// A text of the main settings' "Settings" group, written under the store's lock.
void SetSettingText(CZrApp& app, const char* name, const std::string& text);

class QDialog;
// How the pages run their small modal dialogs: exec(), unless a test installed a runner that
// fills and ends the dialog itself. Returns QDialog::Accepted or Rejected.
#include <functional>
using PageDialogRunner = std::function<int(QDialog&)>;
void SetPageDialogRunner(PageDialogRunner runner);
int RunPageDialog(QDialog& dialog);
