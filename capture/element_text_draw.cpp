/*
 * Draws and measures element text with a text style that the element owns. Both paths go through
 * StyleFor, which brings font, format and escapement up to date, so a measured size matches what
 * is drawn. The colour is set for each draw, which lets a shadow and its text share one style.
 */
#include "capture/element_text_draw.h"

#include <cstring>

#include "capture/element_types.h"
#include "imaging/offscreen_canvas.h"
#include "imaging/text_style.h"

namespace {

// The face name is compared only up to its terminator, so leftover bytes behind it do not cause a
// new font.
bool SameFont(const LOGFONT& a, const LOGFONT& b) {
  return a.lfHeight == b.lfHeight && a.lfWidth == b.lfWidth && a.lfEscapement == b.lfEscapement &&
         a.lfOrientation == b.lfOrientation && a.lfWeight == b.lfWeight && a.lfItalic == b.lfItalic &&
         a.lfUnderline == b.lfUnderline && a.lfStrikeOut == b.lfStrikeOut &&
         std::strncmp(a.lfFaceName, b.lfFaceName, sizeof a.lfFaceName) == 0;
}

// The element's text style, kept in the element while its font is unchanged (making
// a font means a font lookup and a new glyph cache).
CTextStyle* StyleFor(OVERLAYELEMENT& e) {
  if (!e.textStyle) e.textStyle = std::make_unique<CTextStyle>();
  CTextStyle& style = *e.textStyle;
  // A style that has no font yet is set even when the fields match, provided a face name is given.
  if (!SameFont(style.logFont, e.Font) || (!style.HasFont() && e.Font.lfFaceName[0])) style.SetLogFont(&e.Font);
  style.format = e.Flags;
  style.escapement = e.Font.lfEscapement;
  return &style;
}

}  // namespace

bool DrawElementText(COffscreenCanvas* dc, OVERLAYELEMENT& e, const RECT& rect, COLORREF color) {
  CTextStyle* style = StyleFor(e);
  style->color = color;
  return style->DrawText(dc, e.Data.c_str(), &rect);
}

// The 1 x 1 canvas only serves as something to measure on. The outputs are written on success
// alone.
bool MeasureElementText(OVERLAYELEMENT& e, int& width, int& height) {
  COffscreenCanvas screen;
  RECT one{0, 0, 1, 1};
  if (!screen.Create(nullptr, &one)) return false;
  RECT r = e.Rect;
  if (!StyleFor(e)->CalcTextRect(&screen, e.Data.c_str(), &r)) return false;
  width = r.right - r.left;
  height = r.bottom - r.top;
  return true;
}
