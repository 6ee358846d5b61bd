#pragma once
// PROPITEM: one property of a Name/Value list. An item describes a value that lives in
// its owner's memory and how to show and edit it; it never owns the value. The value
// functions below read and write that variable by the item's value type.
// Interface thread only, like the list that holds the items.
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/locked_list.h"
#include "imaging/gdi_types.h"

// Value types: what the data pointer points at.
inline constexpr uint32_t PVT_CUSTOM = 0;      // uint32_t, shown by the owner's FormatValue or a list
inline constexpr uint32_t PVT_FLAG = 1;        // int32_t flag: true or false text
inline constexpr uint32_t PVT_UNSIGNED = 2;    // uint32_t, "%lu"
inline constexpr uint32_t PVT_SIGNED = 3;      // int32_t, "%li"
inline constexpr uint32_t PVT_DOUBLE = 4;      // double, "%g"
inline constexpr uint32_t PVT_COLOR = 5;       // COLORREF, shown as #RRGGBB over the colour
inline constexpr uint32_t PVT_TEXT = 6;        // char buffer of dataSize characters
inline constexpr uint32_t PVT_PATH = 7;        // char buffer holding a path: the file name shown
inline constexpr uint32_t PVT_FILE = 8;        // the same
inline constexpr uint32_t PVT_BIT = 9;         // uint32_t word, the bit of bitMask
inline constexpr uint32_t PVT_FONT = 10;       // LOGFONT: its face name, drawn in that font
inline constexpr uint32_t PVT_HTML_COLOR = 11; // char buffer holding #RRGGBB
inline constexpr uint32_t PVT_LIST = 12;       // owner-defined: picks go to OnListSelect
inline constexpr uint32_t PVT_GROUP = 0xFFFF;  // a group row: the name only

// Editor kinds of the in-place editor.
inline constexpr uint32_t PEK_NONE = 0;
inline constexpr uint32_t PEK_BUTTON = 1;  // push button flipping a flag
inline constexpr uint32_t PEK_SLIDER = 2;  // trackbar over minimum .. maximum and the number beside it
inline constexpr uint32_t PEK_CHECK = 3;
inline constexpr uint32_t PEK_COMBO = 4;   // drop-down with an editable field
inline constexpr uint32_t PEK_LIST = 5;    // drop-down list
inline constexpr uint32_t PEK_EDIT = 6;
inline constexpr uint32_t PEK_COLOR = 8;   // colour box and the colour chooser
inline constexpr uint32_t PEK_FILE = 9;    // the image files of a folder and a browse button
inline constexpr uint32_t PEK_FONT = 11;   // face name and the font chooser

struct PROPITEM : LISTNODE {
  uint32_t type = PVT_CUSTOM;
  uint32_t listKind = 0;  // non-zero: the owner formats the value and fills its drop-down
  char name[256] = {};
  uint32_t editorKind = PEK_NONE;
  int32_t minimum = 0;
  int32_t maximum = 0;
  uint32_t bitMask = 0;
  char trueText[256] = {};
  char falseText[256] = {};
  uint32_t dataSize = 0;  // capacity of a text buffer in characters, terminator included
  void* data = nullptr;   // the owner's variable; borrowed
  uint32_t notifyCode = 0;
};

// The items of one list, in the order added. Items never own their values. Whoever
// removes an item (the list itself or its owner) is reported through onDelete first,
// so the list can drop every reference to it.
class CPropItemList : public TLockedList<PROPITEM> {
 public:
  ~CPropItemList() override;
  std::function<void(PROPITEM*)> onDelete;

 protected:
  void OnDelete(LISTNODE* node) override;
  uint32_t NodeSize() const override;
};

// The default text of a value; false (and out empty) for the owner-formatted types 0 and 12.
bool PropFormatItem(const PROPITEM* item, std::string* out);
// The value as a number by its type.
double PropGetNumber(const PROPITEM* item);
void PropSetNumber(PROPITEM* item, double value);
void PropSetText(PROPITEM* item, const char* text);
// Copies text into a buffer of `size` characters, terminator included, never splitting a
// UTF-8 character; nothing for size 0.
void PropCopyText(char* buffer, uint32_t size, const char* text);
// The text of a text-typed item's buffer, never reading past its size.
std::string PropBufferText(const PROPITEM* item);
