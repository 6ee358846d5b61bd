/*
 * Packs a mouse event's held buttons, Shift and Control into one MK_ bit mask.
 */
#include "controls/window_messages.h"

#include <QMouseEvent>

namespace ui {

unsigned KeyFlags(const QMouseEvent* event) {
  if (!event) return 0;
  unsigned keys = 0;
  // The buttons still down after the event, so a release lacks its own button.
  const Qt::MouseButtons b = event->buttons();
  if (b & Qt::LeftButton) keys |= MK_LBUTTON;
  if (b & Qt::RightButton) keys |= MK_RBUTTON;
  if (b & Qt::MiddleButton) keys |= MK_MBUTTON;
  if (event->modifiers() & Qt::ShiftModifier) keys |= MK_SHIFT;
  if (event->modifiers() & Qt::ControlModifier) keys |= MK_CONTROL;
  return keys;
}

}  // namespace ui
