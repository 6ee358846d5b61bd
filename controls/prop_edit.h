#pragma once
// CDlgPropEdit: the in-place editor of a property list. A borderless child widget over the
// value cell of the row being edited, with one editor control (id 101) and sometimes a
// companion (id 102) chosen by the item's editor kind. Accepted changes go straight into
// the item's variable; the owner hears of them through IPropEditOwner, the list's private
// channel (its message numbers are the WM_PROP_* constants below).
// Interface thread only.
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

#include "controls/prop_item.h"
#include "imaging/gdi_types.h"

class QComboBox;

// The editor's notices to its list; private to the two of them.
inline constexpr unsigned WM_PROP_FILLCOMBO = 0x0400 + 701;
inline constexpr unsigned WM_PROP_CHANGED = 0x0400 + 702;
inline constexpr unsigned WM_PROP_LISTSEL = 0x0400 + 703;

// A choice made in the drop-down of a custom-list item.
struct PROPPICK {
  uint32_t listKind = 0;
  int index = -1;
  intptr_t itemData = 0;
  QComboBox* combo = nullptr;
  PROPITEM* item = nullptr;
};

// The owner of an editor. Changed() with a null item (and notify code 1 or 0) reports the
// editor closing, in the order the close sequence documents.
class IPropEditOwner {
 public:
  virtual ~IPropEditOwner() = default;
  virtual void EditorFillCombo(uint32_t listKind, QComboBox* combo) = 0;          // WM_PROP_FILLCOMBO
  virtual intptr_t EditorChanged(uint32_t notifyCode, PROPITEM* item) = 0;        // WM_PROP_CHANGED
  virtual intptr_t EditorListPick(uint32_t listKind, const PROPPICK* pick) = 0;   // WM_PROP_LISTSEL
};

class CDlgPropEdit {
 public:
  static constexpr int kMainId = 101;
  static constexpr int kCompanionId = 102;
  static constexpr int kMinComboHeight = 32;

  CDlgPropEdit();
  virtual ~CDlgPropEdit();
  CDlgPropEdit(const CDlgPropEdit&) = delete;
  CDlgPropEdit& operator=(const CDlgPropEdit&) = delete;

  // The owner and the widget it lives in; set before each opening.
  void SetOwner(QWidget* ownerWindow, IPropEditOwner* owner);
  // The folder a file value without one is relative to ("" for none): its file list and
  // browser start there.
  void SetFileFolder(const std::string& folder) { fileFolder_ = folder; }
  // Opens over the rect (owner coordinates) for the item, closing any open editor first.
  // 0 without an owner window, rect or item.
  int Open(QWidget* ownerWindow, const RECT* rect, PROPITEM* item);
  // Closes the editor: the owner hears (1, null), (1, null), (0, null). Nothing when closed.
  void DestroyWindow();
  // Enter and Escape: the editor ends and hides, then the owner hears (0, null).
  void EndDialog();

  bool IsOpen() const { return window_ != nullptr; }
  QWidget* Window() const;
  PROPITEM* Item() const { return item_; }
  QWidget* Control(int id) const;
  const std::string& CurrentFolder() const { return folder_; }

 private:
  class CEditorWindow;
  friend class CEditorWindow;

  bool OwnerExists() const { return ownerWindow_ && owner_; }
  intptr_t SendChanged(uint32_t notifyCode, PROPITEM* item);
  void CreateControls();
  void DestroyControls();
  void OnWindowDestroyed();
  void ShowComboValue(QComboBox* combo);
  void WidenDropDown(QComboBox* combo);
  void FillFileList();
  void StoreNumber(double value);
  void StoreText(const std::string& text);
  void Changed();

  PROPITEM* item_ = nullptr;
  uint32_t kind_ = PEK_NONE;
  QPointer<QWidget> controls_[4];
  QPointer<QWidget> ownerWindow_;
  IPropEditOwner* owner_ = nullptr;
  std::string folder_;
  std::string fileFolder_;
  CEditorWindow* window_ = nullptr;
  RECT cell_{};
  bool destroying_ = false;
};
