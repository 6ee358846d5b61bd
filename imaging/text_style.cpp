/*
 * Creates a font from a style's settings and draws or measures text with it inside a rectangle.
 * The owner sets the public fields first: weight, escapement and the like take effect when
 * CreateFont runs, while margins, format and colour are read afresh at each draw. logFont is
 * replaced together with font_, because DrawText takes the turning angle from it. For a centred
 * box DrawText first measures through CalcTextRect and then places the result itself.
 */
#include "imaging/text_style.h"

#include <cmath>
#include <cstring>
#include <string>

#include "imaging/offscreen_canvas.h"

bool CTextStyle::CreateFont(int height, const char* faceName) {
  if (height == 0 || !faceName) {
    font_.reset();
    logFont = LOGFONT{};
    return true;
  }
  LOGFONT lf;
  lf.lfHeight = height;
  lf.lfEscapement = escapement;
  lf.lfOrientation = escapement;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  lf.lfUnderline = underline;
  lf.lfStrikeOut = strikeOut;
  strncpy(lf.lfFaceName, faceName, sizeof lf.lfFaceName - 1);
  // The description is built in a local and the font created before any member changes, so a
  // failure leaves font_ and logFont matching each other.
  auto font = imaging::CFont::Create(lf);
  if (!font) return false;
  font_ = std::move(font);
  lf.lfOrientation = 0;  // the description keeps orientation 0
  logFont = lf;
  return true;
}

bool CTextStyle::SetLogFont(const LOGFONT* description) {
  if (!description || description->lfFaceName[0] == '\0') {
    font_.reset();
    logFont = LOGFONT{};
    return true;
  }
  auto font = imaging::CFont::Create(*description);
  if (!font) return false;
  font_ = std::move(font);
  logFont = *description;
  logFont.lfFaceName[sizeof logFont.lfFaceName - 1] = '\0';
  return true;
}

imaging::CFont* CTextStyle::FontOrDefault() const {
  if (font_) return font_.get();
  return imaging::DefaultFont().get();
}

// Works on the caller's rect: takes the margins off, then lets DT_CALCRECT write the measured box
// into it.
bool CTextStyle::CalcTextRect(COffscreenCanvas* dc, const char* text, RECT* rect) {
  if (!dc || !text || !rect) return false;
  rect->left += horizontalMargin;
  rect->right -= horizontalMargin;
  rect->top += verticalMargin;
  rect->bottom -= verticalMargin;
  DWORD f = (format & 0xFFFFF) | DT_CALCRECT;
  if (format & kTextCentreBox) f &= ~static_cast<DWORD>(DT_VCENTER | DT_BOTTOM);
  return imaging::DrawTextEx(dc, FontOrDefault(), text, rect, f, 0) != 0;
}

// Both halves are turned by the angle and cut towards zero. For 900 and a 100 x 20 box the sine
// falls just short of 1, so dx = 50 - 0 - 9 = 41 and dy = 10 + 49 - 0 = 59.
POINT CTextStyle::RotationOffset(int escapement, int w, int h) {
  if (escapement <= 0) return POINT{0, 0};
  // Single precision, as the offsets have always been computed.
  const float k = 0.0017453278f;
  const float a = static_cast<float>(escapement % 3600) * k;
  const int hw = w / 2, hh = h / 2;
  const double ad = a;
  const int dx = hw - static_cast<int>(std::trunc(hw * std::cos(ad))) - static_cast<int>(std::trunc(hh * std::sin(ad)));
  const int dy = hh + static_cast<int>(std::trunc(hw * std::sin(ad))) - static_cast<int>(std::trunc(hh * std::cos(ad)));
  return POINT{dx, dy};
}

bool CTextStyle::DrawText(COffscreenCanvas* dc, const char* text, const RECT* rect) {
  if (!dc || !text || !rect) return false;
  const COLORREF oldColor = dc->GetTextColor();
  if (color != kNoColor) dc->SetTextColor(color);
  const int oldMode = dc->SetBkMode(TRANSPARENT);
  imaging::CFont* font = FontOrDefault();
  RECT drawRect{rect->left + horizontalMargin, rect->top + verticalMargin, rect->right - horizontalMargin,
                rect->bottom - verticalMargin};
  int result = 0;
  if (!(format & kTextCentreBox)) {
    result = imaging::DrawTextEx(dc, font, text, &drawRect, format & 0xFFFFF, dc->GetTextColor());
  } else {
    const DWORD f = (format & 0xFFFFF) & ~static_cast<DWORD>(DT_VCENTER | DT_BOTTOM);
    RECT measured = drawRect;
    CalcTextRect(dc, text, &measured);  // shrinks by the margins a second time
    const int w = measured.Width() + 2, h = measured.Height() + 2;
    POINT off{0, 0};
    if (format & kTextRotateAboutCentre) off = RotationOffset(logFont.lfEscapement, w, h);
    RECT box;
    // Half the spare room goes before the box. The shift rounds down, also below zero: a box 21
    // wider than the rect starts 11 to its left.
    box.left = rect->left + ((rect->Width() - w) >> 1) + off.x;
    box.top = rect->top + ((rect->Height() - h) >> 1) + off.y;
    box.right = box.left + w;
    box.bottom = box.top + h;
    result = imaging::DrawTextEx(dc, font, text, &box, f, dc->GetTextColor());
  }
  // The canvas belongs to the caller, so its background mode and text colour go back to what they
  // were.
  dc->SetBkMode(oldMode);
  if (color != kNoColor) dc->SetTextColor(oldColor);
  return result != 0;
}
