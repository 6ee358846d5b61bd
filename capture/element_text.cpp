// Text, time, date and special-text elements, and the analog clock and month
// calendar that time and date elements can show instead of text.
#include <algorithm>
#include <cmath>

#include "capture/element_target.h"
#include "capture/element_text_draw.h"
#include "capture/element_types.h"
#include "capture/overlay_element.h"
#include "capture/special_text.h"
#include "foundation/date_time.h"
#include "imaging/gdi_functions.h"
#include "imaging/offscreen_canvas.h"

namespace {

SYSTEMTIME ElementTime(const OVERLAYELEMENT& e) {
  SYSTEMTIME t;
  if (e.F1 & kF1Utc) GetSystemTime(&t);
  else GetLocalTime(&t);
  return t;
}

// Spaces, control characters and DEL count as blank. The unsigned char keeps bytes above 127, as
// in UTF-8 text, from turning negative and being taken for blanks.
bool HasVisibleCharacter(const std::string& s) {
  for (unsigned char c : s)
    if (c > ' ' && c != 127) return true;
  return false;
}

void Dot(COffscreenCanvas* dc, int x, int y, int g, COLORREF c) {
  RECT r{x - g, y - g, x + g, y + g};
  DrawEllipse(dc, &r, c, c);
}

// Draws from 4% of the radius off the centre out to the share m of it. The width is c percent of
// the smaller radius but at least w0: with c 4, w0 3 and radius 50 that is 2, so 3 is used.
void Hand(COffscreenCanvas* dc, double a, int c, int w0, double m, int x0, int y0, int rx, int ry, COLORREF color) {
  const int width = std::max(w0, static_cast<int>(c * 0.01 * std::min(rx, ry)));
  const int x1 = static_cast<int>(std::cos(a) * 0.04 * rx + x0), y1 = static_cast<int>(std::sin(a) * 0.04 * ry + y0);
  const int x2 = x0 + static_cast<int>(std::cos(a) * rx * m), y2 = y0 + static_cast<int>(std::sin(a) * ry * m);
  DrawLine(dc, color, width, x1, y1, x2, y2);
}

}  // namespace

void DrawAnalogClock(COffscreenCanvas* dc, const RECT& rect, const SYSTEMTIME& t, COLORREF color, int s) {
  const RECT face{rect.left + 4, rect.top + 4, rect.right - 4, rect.bottom - 4};
  const int rx = (face.right - face.left) / 2, ry = (face.bottom - face.top) / 2;
  const int cx = face.left + (face.right - face.left) / 2, cy = face.top + (face.bottom - face.top) / 2;
  // The inner division is a whole-number one: a radius of 50 gives 12, then 3.6, so g is 3. A tiny
  // face still gets dots of g 1.
  int g = static_cast<int>((std::min(rx, ry) / 4) * 0.3);
  if (g < 1) g = 1;
  for (int i = 0; i < 12; ++i) {
    const double a = i * 0.5235987756666667;
    const int x = cx + static_cast<int>(std::cos(a) * rx), y = cy + static_cast<int>(std::sin(a) * ry);
    Dot(dc, x + s, y + s, g, 0x323232);
    Dot(dc, x, y, g, color);
  }
  // Angle 0 points right and grows clockwise, as y runs downward, so each hand is turned on by
  // three quarters of its dial. At 3:00 the hour hand has (180 + 540) % 720 = 0 and points right;
  // minutes and seconds do the same with 2700 of 3600 and 45 of 60.
  const double hour = ((t.wHour % 12) * 60 + t.wMinute + 540) % 720 * 0.008726646261111111;
  const double minute = (t.wMinute * 60 + t.wSecond + 2700) % 3600 * 0.0017453292522222224;
  const double second = (t.wSecond + 45) % 60 * 0.10471975513333334;
  // The dark pass draws all three hands shifted by s first, so no shadow falls over a coloured
  // hand.
  for (int pass = 0; pass < 2; ++pass) {
    const COLORREF c = pass == 0 ? 0x323232 : color;
    const int ox = pass == 0 ? cx + s : cx, oy = pass == 0 ? cy + s : cy;
    Hand(dc, hour, 4, 3, 0.4, ox, oy, rx, ry, c);
    Hand(dc, minute, 3, 2, 0.8, ox, oy, rx, ry, c);
    Hand(dc, second, 2, 1, 0.8, ox, oy, rx, ry, c);
  }
}

// Draws no digits: a filled band on top, a grid of weeks, a small mark in the corner of each day's
// cell and a filled cell for today.
void DrawMonthCalendar(COffscreenCanvas* dc, const RECT& rect, const SYSTEMTIME& t, COLORREF color) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int month = std::clamp<int>(t.wMonth, 1, 12);
  const int days = kDays[month - 1];  // February always has 28
  int L = rect.left, T = rect.top;
  const int Rt = rect.right, B = rect.bottom;
  const int hb = ((B - T) / 5) / 2;
  T += hb;
  const int day = std::max<int>(t.wDay, 1);
  // The column of the 1st, with 0 for Sunday. On Tuesday the 10th it is 2 - 2 + 7 = 7, which
  // becomes 0, so the month began on a Sunday. The 7 added keeps the value from going below zero.
  int f = t.wDayOfWeek - ((day - 1) % 7) + 7;
  if (f >= 7) f -= 7;
  const int todayRow = (day + f - 1) / 7;
  // Rounds up to whole weeks: 31 days starting in column 6 need (31 + 6 + 6) / 7 = 6 rows.
  const int rows = (days + f + 6) / 7;
  // The pixels left over by the division into 7 columns are split to centre the grid; ym does the
  // same for the rows.
  const int cw = (Rt - L) / 7, xm = ((Rt - L) % 7) / 2;
  if (rows <= 0 || B - T <= 0) return;
  const int rh = (B - T) / rows, ym = ((B - T) % rows) / 2;
  const int mw = cw / 3, mh = rh / 3;
  RECT band{L + xm, T - hb, L + xm + 7 * cw + 1, T + ym};
  FillSolid(dc, &band, color);
  for (int k = 0; k <= rows; ++k) DrawLine(dc, color, 1, L + xm, T + ym + k * rh, Rt - xm, T + ym + k * rh);
  for (int k = 0; k < 8; ++k) DrawLine(dc, color, 1, L + xm + k * cw, T + ym, L + xm + k * cw, B - ym);
  int count = 0;
  // The first row starts at column f, and count ends the marks after the last day, in the middle
  // of a row if need be.
  for (int r = 0; r < rows && count < days; ++r)
    for (int c = (r == 0 ? f : 0); c < 7 && count < days; ++c, ++count) {
      RECT mark{L + xm + c * cw, T + ym + r * rh, L + xm + c * cw + mw, T + ym + r * rh + mh};
      FillSolid(dc, &mark, color);
    }
  RECT today{L + xm + t.wDayOfWeek * cw, T + ym + todayRow * rh, L + xm + (t.wDayOfWeek + 1) * cw,
             T + ym + (todayRow + 1) * rh};
  FillSolid(dc, &today, color);
}

// Time, date and special-text elements first renew Data and then share the text drawing below with
// plain text. The analog clock and the calendar return early and leave Data as it was.
void DrawTextElement(const ElementDrawCall& call) {
  OVERLAYELEMENT& e = *call.element;
  if (e.Type == kElementTime) {
    const SYSTEMTIME t = ElementTime(e);
    if (e.F1 & kF1AnalogClock) {
      CElementTarget target(call.dc, e);
      DrawAnalogClock(target.Canvas(), target.Rect(), t, e.Color, e.Shadow);
      DrawElementFrame3D(target.Canvas(), target.Rect(), e.F1);
      target.Finish();
      return;
    }
    // The default is stored in the element, so it stays there as the element's format from then
    // on.
    if (e.Format.empty()) e.Format = "%h:%m:%s %A";
    e.Data = ClipElementText(CDateTime(&t).Format(e.Format.c_str()));
  } else if (e.Type == kElementDate) {
    const SYSTEMTIME t = ElementTime(e);
    if (e.F1 & kF1Calendar) {
      CElementTarget target(call.dc, e);
      DrawMonthCalendar(target.Canvas(), target.Rect(), t, e.Color);
      DrawElementFrame3D(target.Canvas(), target.Rect(), e.F1);
      target.Finish();
      return;
    }
    // In a date element this bit chooses a preset format and is cleared with the other preset
    // bits. Were they kept, every draw would overwrite a Format edited later.
    if (e.F1 & kF1Transparent) e.Format = "%w, %b %D, %Y";
    else if (e.F1 & (kF1DatePresets & ~kF1Transparent)) e.Format = "%W, %B %D, %Y";
    e.F1 &= ~kF1DatePresets;  // a preset is applied once
    e.Data = ClipElementText(CDateTime(&t).Format(e.Format.c_str()));
  } else if (e.Type == kElementSpecialText) {
    e.Data = ClipElementText(SpecialTextValue(e.Driver));
  }

  // Tested after Data was renewed, so it speaks of the text about to be drawn.
  const bool visible = HasVisibleCharacter(e.Data);
  CElementTarget target(call.dc, e);
  if (visible) {
    // The shadow is drawn first, so the text lies over it. A positive Shadow moves it right and
    // down.
    if (e.Shadow != 0) {
      RECT shadow = target.Rect();
      shadow.left += e.Shadow, shadow.right += e.Shadow, shadow.top += e.Shadow, shadow.bottom += e.Shadow;
      DrawElementText(target.Canvas(), e, shadow, 0x141414);
    }
    DrawElementText(target.Canvas(), e, target.Rect(), e.Color);
  }
  // The frame and the placeholder go into the target before Finish(), so they are blended as
  // translucently as the text.
  DrawElementFrame3D(target.Canvas(), target.Rect(), e.F1);
  if (call.placeholder && !visible) DrawElementPlaceholder(target.Canvas(), target.Rect());
  target.Finish();
}
