/*
 * Builds the item records shared by menus and button strips: texts are cut and copied into the
 * item, while icon, cursor and check-state pointers are stored as given.
 */
#include "controls/menu_item.h"

#include <algorithm>

#include "controls/button_strip.h"
#include "controls/popup_menu.h"

MENUITEM::MENUITEM() = default;
MENUITEM::~MENUITEM() = default;

std::string CutMenuText(const char* text) {
  if (!text) return std::string();
  std::string s(text);
  if (s.size() > MENUITEM::kMaxText) s.resize(MENUITEM::kMaxText);
  return s;
}

MENUITEM* CMenuItemList::Append(const char* text, int32_t commandId, const CIcon* icon, const QCursor* cursor,
                                int32_t* checkState, const char* text2, const uint32_t* values, uint32_t valueCount,
                                const char* tooltip) {
  MENUITEM* item = AddItem(nullptr);
  if (!item) return nullptr;
  item->text = CutMenuText(text);
  item->tooltip = CutMenuText(tooltip);
  item->commandId = commandId;
  item->icon = icon;
  item->cursor = cursor;
  item->checkState = checkState;
  item->text2 = CutMenuText(text2);
  // A null array counts as empty whatever valueCount says; 20 values are cut to the first 16, so
  // the loop stays inside the fixed array.
  item->valueCount = values ? std::min<uint32_t>(valueCount, MENUITEM::kMaxValues) : 0;
  for (uint32_t i = 0; i < item->valueCount; ++i) item->values[i] = values[i];
  return item;
}
