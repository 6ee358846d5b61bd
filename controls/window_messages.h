#pragma once
// The message numbers and mouse key flags the controls and their owners share: owner
// notices keep the numbers they always had (WM_USER + n), so an owner can tell which of
// its bars spoke, and handlers read key flags as they always did.
#include <cstdint>

class QMouseEvent;

inline constexpr unsigned WM_USER = 0x0400;

enum : unsigned { MK_LBUTTON = 0x0001, MK_RBUTTON = 0x0002, MK_SHIFT = 0x0004, MK_CONTROL = 0x0008,
                  MK_MBUTTON = 0x0010 };

namespace ui {
// The key flags of a mouse event (buttons held and modifiers).
unsigned KeyFlags(const QMouseEvent* event);
}  // namespace ui
