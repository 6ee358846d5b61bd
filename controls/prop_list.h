#pragma once
// CPropList: a Name/Value property list on the grid window. One row per PROPITEM (group
// items make group rows); a press on a row opens the in-place editor over its value cell.
// Derived lists format their own values, fill their drop-downs, answer picks from custom
// lists and react to changes through the four virtual operations, in this order.
//
// The owner keeps every variable an item points to alive while the item exists. Removing an
// item (through Items() or RemoveAllItems) first closes an editor open on it and clears the
// rows that show it. Interface thread only.
#include <cstdint>
#include <string>

#include "controls/grid_wnd.h"
#include "controls/prop_edit.h"
#include "controls/prop_item.h"

class QComboBox;

class CPropList : public CGridWnd, private IPropEditOwner {
 public:
  static constexpr int kRowHeight = 22;
  static constexpr int kColumnWidth = 120;

  explicit CPropList(QWidget* parent = nullptr);
  ~CPropList() override;

  // Appends an item; null when the list takes no node. Null texts leave the fields empty.
  PROPITEM* AddItem(uint32_t valueType, uint32_t editorKind, uint32_t listKind, const char* name, void* data,
                    uint32_t dataSize, int32_t minimum, int32_t maximum, uint32_t bitMask, const char* trueText,
                    const char* falseText, uint32_t notifyCode);
  // Rebuilds every row from the items, keeping the scroll position.
  void Fill();
  // Re-formats every value cell in place and redraws.
  void RefreshValues();
  // Closes the editor, removes every row and every item.
  void RemoveAllItems();
  // The two header columns, "Name" and "Value".
  void SetUpHeader();

  static double GetItemNumber(const PROPITEM* item) { return PropGetNumber(item); }
  static void SetItemNumber(PROPITEM* item, double value) { PropSetNumber(item, value); }
  static void SetItemText(PROPITEM* item, const char* text) { PropSetText(item, text); }
  static bool FormatItem(const PROPITEM* item, std::string* text) { return PropFormatItem(item, text); }

  CPropItemList& Items() { return items_; }
  CDlgPropEdit& Editor() { return editor_; }

 protected:
  // Non-zero when the override wrote the item's text.
  virtual int FormatValue(PROPITEM* item, std::string* text);
  // Fills the drop-down of an item of the list kind.
  virtual int FillCombo(uint32_t listKind, QComboBox* combo);
  // A choice in the drop-down of a custom-list item (value type 12).
  virtual intptr_t OnListSelect(uint32_t listKind, const PROPPICK* pick);
  // An item's value changed; a null item (notify code 1 or 0) is the editor closing.
  virtual intptr_t OnValueChanged(uint32_t notifyCode, PROPITEM* item);

  void OnLButtonDown(uint32_t keyFlags, POINT point) override;
  void OnVScroll(int position) override;
  void OnSize() override;

 private:
  // The editor's notices.
  void EditorFillCombo(uint32_t listKind, QComboBox* combo) override;
  intptr_t EditorChanged(uint32_t notifyCode, PROPITEM* item) override;
  intptr_t EditorListPick(uint32_t listKind, const PROPPICK* pick) override;

  // The value cell of a row: its text, colours and font from the item.
  void FormatRow(int row, PROPITEM* item);
  void ForgetItem(PROPITEM* item);

  bool headerSetUp_ = false;
  CPropItemList items_;
  CDlgPropEdit editor_;
};
