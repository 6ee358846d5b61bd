#pragma once
// The program's camera: green while publishing, grey when not. One drawing serves the
// windows, the tray and the desktop's icons; the window's own icon is the same drawing made
// by the build (make_window_icon.cpp into window_icon_pixels.cpp), since the first painting
// of a start costs more than the rest of the icon's way to the window.
#include <QImage>

#include <cstdint>

// The camera drawn `size` pixels square, Format_ARGB32.
QImage DrawCamera(bool on, int size);

// The window's icon: DrawCamera(true, kWindowIconSize) as the build drew it, row after row
// of Format_ARGB32 pixels.
inline constexpr int kWindowIconSize = 32;
extern const uint32_t kWindowIconPixels[kWindowIconSize * kWindowIconSize];
