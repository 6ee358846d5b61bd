/*
 * Measures, draws and derives icons, using temporary canvases for the copies. Drawing settles a
 * target box, at a point or centred in a rect, and then draws either the icon itself or, when
 * disabled, a tinted copy made for that one call. The tint for disabled icons is one process-wide
 * colour held in an atomic, so it can be set while another thread draws.
 */
#include "imaging/icon_functions.h"

#include <atomic>

#include "imaging/gdi_functions.h"
#include "imaging/image_wrapper.h"

namespace {
std::atomic<COLORREF> g_buttonFace{RGB(240, 240, 240)};
}

void SetButtonFaceColor(COLORREF color) { g_buttonFace = color; }
COLORREF GetButtonFaceColor() { return g_buttonFace; }

bool GetIconSize(const CIcon* icon, RECT* rect) {
  if (!icon || !rect || !icon->color.IsCreated()) return false;
  *rect = RECT{0, 0, icon->Width(), icon->Height()};
  return true;
}

bool DrawIcon(COffscreenCanvas* dc, const RECT* rect, const CIcon* icon, int x, int y, bool disabled) {
  if (!dc || !icon) return false;
  RECT box = rect ? *rect : RECT{x, y, x + 16, y + 16};
  RECT size;
  // An icon without a picture has no size, so the box then stays the whole rect or the 16 x 16
  // default.
  if (GetIconSize(icon, &size)) {
    box.right = box.left + size.right;
    box.bottom = box.top + size.bottom;
    if (rect) CenterRect(&box, rect, true, true);
  }
  if (disabled) {
    auto grey = MakeTintedIcon(icon, GetButtonFaceColor(), 0);
    return grey && grey->DrawTo(dc, box.left, box.top, box.Width(), box.Height());
  }
  return icon->DrawTo(dc, box.left, box.top, box.Width(), box.Height());
}

std::unique_ptr<CIcon> MakeTintedIcon(const CIcon* icon, COLORREF tint, COLORREF background) {
  if (!icon || !icon->color.IsCreated()) return nullptr;
  COffscreenCanvas c;
  if (!c.Create(nullptr, 0, 0, icon->Width(), icon->Height())) return nullptr;
  if (!icon->DrawTo(&c, 0, 0)) return nullptr;
  c.Grayscale(tint);
  // The original mask goes along so that the copy is transparent in the same places as the icon.
  return c.MakeIcon(icon->Width(), icon->Height(), background, nullptr, &icon->mask);
}

std::unique_ptr<CIcon> RotateIcon(const CIcon* icon, float angle) {
  if (!icon || !icon->color.IsCreated()) return nullptr;
  CImageWrapper img;
  if (!img.FromBitmap(&icon->color) || !img.Rotate(angle)) return nullptr;
  COffscreenCanvas c;
  if (!c.Create(nullptr, 0, 0, img.GetWidth(), img.GetHeight())) return nullptr;
  RECT all = c.GetRect();
  img.Draw(&c, &all, 1);
  return c.MakeIcon(icon->Width(), icon->Height(), 0, nullptr, nullptr);
}
