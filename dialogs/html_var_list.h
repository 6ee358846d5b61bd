#pragma once
// CHtmlVarList: the variables of a loaded HTML scheme on a property list, each with the
// editor its type text asks for. The items point straight into the value buffers of the
// scheme's key tree, so an edit changes the loaded scheme; every change is told to the
// owner through onVarChanged (the list's WM_USER+101 notice).
// Text typed into an editor is stored as it is typed, but the editor reports it only as it
// ends or closes, with no item; so the list compares the values with those it last told
// whenever the editor ends, closes or loses the focus, and tells the owner of a difference.
// Interface thread only; the owner keeps the scheme tree alive while it is loaded.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "controls/prop_list.h"

class CKeyTree;

class CHtmlVarList : public CPropList {
 public:
  static constexpr unsigned kVarChangedMessage = 0x0400 + 101;

  explicit CHtmlVarList(QWidget* parent = nullptr);
  ~CHtmlVarList() override;

  // Empties the list and shows the scheme's "vars", "lvars" and "dvars"; 1 when there was
  // a scheme. Pictures named without a folder lie in the scheme's folder.
  int LoadScheme(CKeyTree* scheme, const std::string& schemeFolder = {});

  // The owner's notice of a changed value (kVarChangedMessage).
  std::function<void()> onVarChanged;
  // The addresses an "image" variable offers (list kind 1).
  std::function<std::vector<std::string>()> imageAddresses;

  // Tells the owner of values changed since it was last told (an editor still open).
  void ReportChangedValues();

 protected:
  int FormatValue(PROPITEM* item, std::string* text) override;
  int FillCombo(uint32_t listKind, QComboBox* combo) override;
  intptr_t OnValueChanged(uint32_t notifyCode, PROPITEM* item) override;

 private:
  std::vector<std::string> TextValues();
  void OnFocusChanged(QWidget* old, QWidget* now);

  // The text values as the owner was last told of them, in item order.
  std::vector<std::string> told_;
  // The choices of the "combo" variables; emptied with the items, which only LoadScheme removes.
  std::map<const PROPITEM*, std::vector<std::string>> choices_;
};
