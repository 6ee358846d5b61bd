/*
 * Copies a window's rectangle and states into a WINDOWSTATE for the settings store, and applies a
 * stored one back. Both directions hold the store's mutex around the store call and fail when it
 * is not obtained.
 */
#include "controls/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "foundation/config_file.h"

namespace ui {

bool SaveWindowPlacement(CConfigFile* settings, const QWidget* window, const char* group, const char* name,
                         bool positionOnly) {
  if (!settings || !window || !name || !*name) return false;
  WINDOWSTATE state;
  const QRect g = window->normalGeometry().isValid() ? window->normalGeometry() : window->geometry();
  // Right and bottom are exclusive: left 100 and width 800 give 900, where QRect::right() would
  // give 899.
  state.rect = WINDOWRECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
  state.topmost = window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
  state.maximized = window->isMaximized();
  state.minimized = window->isMinimized();
  CMutexGuard lock(settings->Mutex());
  return lock && settings->SaveWindowPos(state, group, name, positionOnly);
}

bool RestoreWindowPlacement(CConfigFile* settings, QWidget* window, const char* group, const char* name,
                            bool restoreSize, bool skipShow, bool restoreTopmost) {
  if (!settings || !window || !name || !*name) return false;
  WINDOWSTATE state;
  // The state starts from the window's present values, before the store fills it in.
  state.topmost = window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
  const QRect g = window->geometry();
  state.rect = WINDOWRECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
  QRect screen(0, 0, 1024, 768);
  if (const QScreen* s = QGuiApplication::primaryScreen()) screen = s->geometry();
  {
    CMutexGuard lock(settings->Mutex());
    if (!lock || !settings->RestoreWindowPos(state, screen.width(), screen.height(), group, name, restoreSize, true,
                                             skipShow, restoreTopmost))
      return false;
  }
  // Changing a window flag hides a visible window in Qt, so it is touched only when the state
  // differs.
  if (restoreTopmost && state.topmost != window->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
    window->setWindowFlag(Qt::WindowStaysOnTopHint, state.topmost);
  window->setGeometry(state.rect.left, state.rect.top, state.rect.right - state.rect.left,
                      state.rect.bottom - state.rect.top);
  // Maximising comes after setGeometry, so the stored rectangle is the one to return to.
  if (!skipShow && state.maximized) window->setWindowState(window->windowState() | Qt::WindowMaximized);
  return true;
}

}  // namespace ui
