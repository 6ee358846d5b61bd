#pragma once
// Free drawing, colour and rectangle functions on canvases. Every function that
// takes a canvas ("DC") or a rect returns 0 / false for a missing one.
// Colours are COLORREF values (0x00BBGGRR); rects exclude their right and bottom.
#include <cstdint>
#include <string>

#include "imaging/gdi_types.h"

class COffscreenCanvas;

// Owns one pen description.
class CPenHandle {
 public:
  CPenHandle() = default;
  CPenHandle(int style, int width, COLORREF color) { Create(style, width, color); }
  virtual ~CPenHandle() = default;
  bool Create(int style, int width, COLORREF color);
  const PEN* Get() const { return valid_ ? &pen_ : nullptr; }

 private:
  PEN pen_;
  bool valid_ = false;
};

// Selects pens into a canvas and puts the first one back on RestoreObjects or at
// destruction. With the owning flag the canvas is destroyed with the saver.
class CDcObjectSaver {
 public:
  explicit CDcObjectSaver(COffscreenCanvas* dc, bool owning = true) : dc_(dc), owning_(owning) {}
  virtual ~CDcObjectSaver();
  CDcObjectSaver(const CDcObjectSaver&) = delete;
  CDcObjectSaver& operator=(const CDcObjectSaver&) = delete;
  // A pen (remembering the canvas's pen on the first call), or null to restore.
  bool SelectPen(const PEN* pen);
  void RestoreObjects() { SelectPen(nullptr); }

 private:
  COffscreenCanvas* dc_;
  bool owning_;
  bool saved_ = false;
  PEN old_;
};

bool FillSolid(COffscreenCanvas* dc, const RECT* rect, COLORREF color);
bool GradientFillV(COffscreenCanvas* dc, const RECT* rect, COLORREF top, COLORREF bottom);
bool GradientFillH(COffscreenCanvas* dc, const RECT* rect, COLORREF left, COLORREF right);
bool GradientFill4(COffscreenCanvas* dc, const RECT* rect, COLORREF topLeft, COLORREF topRight,
                   COLORREF bottomLeft, COLORREF bottomRight);

COLORREF BrightenColor(COLORREF color, int amount);
COLORREF BlendColor(COLORREF c1, COLORREF c2, int level);
int GetLuminance(COLORREF color);
bool IsLightColor(COLORREF color);

bool CenterRect(RECT* rect, const RECT* outer, bool horizontally, bool vertically);
bool FitRectToAspect(RECT* rect, int width, int height);
bool FitRectToRect(RECT* rect, const RECT* other);

bool DrawFrame3D(COffscreenCanvas* dc, const RECT* rect, int count, COLORREF light, COLORREF dark, bool sunken);
double GetVectorAngle(int x1, int y1, int x2, int y2);
bool DrawDottedRect(COffscreenCanvas* dc, const RECT* rect, COLORREF color, COLORREF background);
bool DrawEllipse(COffscreenCanvas* dc, const RECT* rect, COLORREF outline, COLORREF fill);
bool DrawLine(COffscreenCanvas* dc, COLORREF color, int width, int x1, int y1, int x2, int y2);
bool DrawGrid(COffscreenCanvas* dc, const RECT* rect, COLORREF color, int xStep, int yStep, int xOffset,
              int yOffset, int penStyle);
// A rectangle outline in the colour, 1 pixel wide (right and bottom edges at right - 1, bottom - 1).
bool DrawRectOutline(COffscreenCanvas* dc, const RECT* rect, COLORREF color);
// A line with a pen's style and width (dotted styles draw 1 on, 1 off; gaps take the
// canvas's background colour when its background mode is OPAQUE).
bool DrawPenLine(COffscreenCanvas* dc, const PEN& pen, int x1, int y1, int x2, int y2);

COLORREF HtmlToColor(const char* text);
// Writes "#RRGGBB" into a buffer of at least 8 characters and returns it.
char* ColorToHtml(COLORREF color, char* buffer);
