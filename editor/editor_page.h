#pragma once
// CEditorPage: what every property page of the editor shares. A page edits the current
// image or the edit window's selected element (through the edit context), reads them into
// its controls when its window is made and at every WM_PAGE_RELOAD, writes each control's
// value the moment the user changes it, under the image's lock, and then runs the change
// notifier. There is no Apply and no Cancel. Interface thread only.
//
// Controls carry their dialog ids as object names, so a page and its tests find them by id.
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "controls/page_protocol.h"
#include "editor/edit_context.h"
#include "imaging/gdi_types.h"

class CColorBox;
class CNotifySlider;
class QBoxLayout;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QVBoxLayout;
struct IMGINFO;
struct OVERLAYELEMENT;

// A combo box that tells its page before its list opens (the file lists refill then).
class CPageCombo : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<void()> beforePopup;
  void showPopup() override;
};

namespace pages {

// The object name of a control with that dialog id.
QString IdName(int id);
// Adds an item in sorted place (case-insensitive, as a sorted list box orders); its index.
int InsertSorted(QComboBox* combo, const QString& text, const QVariant& data = {});
// Selects the item with that data; false (and no selection change) when none has it.
bool SelectByData(QComboBox* combo, int data);
// Selects the first item whose text begins with `prefix` (ignoring case); -1 for none.
int SelectPrefix(QComboBox* combo, const QString& prefix);
// Lists, sorted, the picture files of the folder of `current` (of the program folder's
// "Overlay Images" when `current` names no file), by file name; the edit text stays.
void FillFileList(QComboBox* combo, const std::string& current);
// Every driver of the capture catalog as "%s (%s)" (name, version), the index as item
// data, sorted.
void FillDeviceList(QComboBox* combo);
// `name` joined to the folder of `current` (or of the program folder's "Overlay Images").
std::string JoinToFolderOf(const std::string& current, const std::string& name);
// Sets a line edit's text only when it differs, so a reload does not move the caret of
// the field being typed in.
void SetEditText(QLineEdit* edit, const std::string& text);
// Checks one radio button of a group, or none (null), notifying nobody.
void ShowRadio(const std::vector<QRadioButton*>& group, QRadioButton* checked);

}  // namespace pages

class CEditorPage : public CDlgPage {
 public:
  using CDlgPage::CDlgPage;

  // A control of the page's window by dialog id; null without a window or control.
  template <class T = QWidget>
  T* Control(int id) const {
    return Window() ? Window()->findChild<T*>(pages::IdName(id)) : nullptr;
  }

 protected:
  QWidget* CreatePageWindow(QWidget* parent) final;
  void OnInitDialog() final;
  intptr_t OnReload(intptr_t sheet) final;

  // Makes the controls into the page's layout.
  virtual void Build(QVBoxLayout* layout) = 0;
  // Once per window, before its first reload (lists that do not change).
  virtual void InitControls() {}
  // Reads the edited object into the controls; runs with Loading() set.
  virtual void Reload() = 0;

  bool Loading() const { return loading_ > 0; }
  // Whether the user is typing in this field: it changed and its editing has not finished
  // (Enter or leaving the field).
  bool IsTyping(const QLineEdit* edit) const { return edit && edit == typing_; }
  // Reloads the page now (as WM_PAGE_RELOAD does).
  void Load();
  static IEditContext* Context() { return EditContext(); }
  // The current image, null without one (or without a context).
  IMGINFO* Image() const;
  // The edit window's selected element when it belongs to the current image; else null.
  OVERLAYELEMENT* Element() const;
  // Writes under the current image's lock; false (and nothing written) without an image,
  // or when the lock cannot be had, which is logged.
  bool EditImage(const std::function<void(IMGINFO&)>& write);
  bool EditElement(const std::function<void(OVERLAYELEMENT&)>& write);
  // CZrApp::OnElementChanged(grab).
  void Changed(int grab = 0);
  // The colour chooser (full dialog, current colour preset, any colour); true on OK.
  bool PickColor(COLORREF* color);

  // Control builders: each control is named by its id and added to `row`.
  QBoxLayout* Row(QVBoxLayout* layout);
  QLabel* AddLabel(QBoxLayout* row, int id, const char* text);
  QCheckBox* AddCheck(QBoxLayout* row, int id, const char* text, std::function<void(bool)> onClick);
  // Radio buttons of one page are one group unless they are given a group of their own.
  QRadioButton* AddRadio(QBoxLayout* row, int id, const char* text, std::function<void()> onClick,
                         QButtonGroup* group = nullptr);
  QPushButton* AddButton(QBoxLayout* row, int id, const char* text, std::function<void()> onClick);
  QPushButton* AddIconButton(QBoxLayout* row, int id, int icon, std::function<void()> onClick);
  QLineEdit* AddEdit(QBoxLayout* row, int id, std::function<void(const std::string&)> onEdit);
  // Keeps the field at least wide enough to show `longest` whole, its sign included.
  static void FitField(QLineEdit* edit, const char* longest);
  CColorBox* AddSwatch(QBoxLayout* row, int id);
  // A drop-down list (not editable); onSelect gets the chosen row.
  CPageCombo* AddList(QBoxLayout* row, int id, std::function<void(int)> onSelect);
  // A combo box with an edit field: onSelect for a chosen row, onEdit for typed text.
  CPageCombo* AddCombo(QBoxLayout* row, int id, std::function<void(int)> onSelect,
                       std::function<void(const std::string&)> onEdit);
  // A 0..255 trackbar with the edit that shows its position; `store` runs at the end of
  // tracking and when a number is typed, with the value.
  CNotifySlider* AddTrackbar(QBoxLayout* row, int id, int editId, const char* label,
                             std::function<void(uint32_t)> store);
  // The element's translucency field (1064, a percentage with two decimals): stored at
  // once; a value out of range is stored as 10000 and the field shows "100.00"; the end
  // of the typing shows the stored value.
  QLineEdit* AddTranslucency(QBoxLayout* row);
  // Shows the stored translucency; the field being typed in keeps its text while it still
  // means the stored value, so a reload never fights the typing.
  void ShowTranslucency(uint32_t value);
  // Shows a value in a trackbar and its edit without notifying.
  void ShowTrackValue(int id, int editId, uint32_t value);

 private:
  class LoadScope;
  QPointer<QLineEdit> typing_;
  int loading_ = 0;
};
