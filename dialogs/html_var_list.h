#pragma once
// CHtmlVarList: the variables of a loaded HTML scheme on a property list, each with the
// editor its type text asks for. The items point straight into the value buffers of the
// scheme's key tree, so an edit changes the loaded scheme; every change is told to the
// owner through onVarChanged (the list's WM_USER+101 notice).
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
  // a scheme.
  int LoadScheme(CKeyTree* scheme);

  // The owner's notice of a changed value (kVarChangedMessage).
  std::function<void()> onVarChanged;
  // The addresses an "image" variable offers (list kind 1).
  std::function<std::vector<std::string>()> imageAddresses;

 protected:
  int FormatValue(PROPITEM* item, std::string* text) override;
  int FillCombo(uint32_t listKind, QComboBox* combo) override;
  intptr_t OnValueChanged(uint32_t notifyCode, PROPITEM* item) override;

 private:
  // The choices of the "combo" variables; emptied with the items, which only LoadScheme removes.
  std::map<const PROPITEM*, std::vector<std::string>> choices_;
};
