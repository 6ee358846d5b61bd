#pragma once
// Text drawing for the text kinds of overlay elements, and the clock and calendar.
#include "capture/overlay_element.h"
#include "foundation/date_time.h"
#include "imaging/gdi_types.h"

class COffscreenCanvas;

// Draws the element's Data with its font and DrawText format (Flags) in `color`.
bool DrawElementText(COffscreenCanvas* dc, OVERLAYELEMENT& element, const RECT& rect, COLORREF color);
// Analog clock face and hands for the time t inside rect; s is the shadow offset.
void DrawAnalogClock(COffscreenCanvas* dc, const RECT& rect, const SYSTEMTIME& t, COLORREF color, int s);
// Month calendar of t's month with today marked.
void DrawMonthCalendar(COffscreenCanvas* dc, const RECT& rect, const SYSTEMTIME& t, COLORREF color);
