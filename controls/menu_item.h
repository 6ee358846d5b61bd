#pragma once
// MENUITEM and CMenuItemList: the one item record of the popup menu window and the button
// strip. An empty text makes a separator; command id -1 marks an item that owns a submenu,
// 0 an item without a command. Icons, cursors and check-state variables stay the caller's
// and must outlive the items; an item owns its submenu and its embedded strip.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/locked_list.h"

class CButtonStrip;
class CIcon;
class CPopupMenuWnd;
class QCursor;

struct MENUITEM : LISTNODE {
  static constexpr size_t kMaxText = 255;
  static constexpr int kMaxValues = 16;

  MENUITEM();
  ~MENUITEM() override;
  MENUITEM(const MENUITEM&) = delete;
  MENUITEM& operator=(const MENUITEM&) = delete;

  bool IsSeparator() const { return text.empty(); }

  std::string text;
  std::string tooltip;  // shown by the button strip
  int32_t commandId = 0;
  const CIcon* icon = nullptr;
  uint32_t reserved = 0;
  const QCursor* cursor = nullptr;  // a drag item's cursor
  int32_t* checkState = nullptr;
  std::string text2;  // stored for the owner, not drawn
  std::array<uint32_t, kMaxValues> values{};
  uint32_t valueCount = 0;
  std::unique_ptr<CPopupMenuWnd> submenu;
  std::unique_ptr<CButtonStrip> strip;
};

// Items keep their order of adding; any thread may walk the list under its lock, the
// interface thread changes it.
class CMenuItemList : public TLockedList<MENUITEM> {
 public:
  // Appends an item (texts cut to 255 bytes, at most 16 values); null when the list's lock
  // could not be had.
  MENUITEM* Append(const char* text, int32_t commandId, const CIcon* icon, const QCursor* cursor,
                   int32_t* checkState, const char* text2, const uint32_t* values, uint32_t valueCount,
                   const char* tooltip = nullptr);
};

// A text cut to a 256-character field.
std::string CutMenuText(const char* text);
