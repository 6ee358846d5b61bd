#pragma once
// Icons for the button bars and icon buttons: measuring, drawing (greyed when
// disabled), greyed or tinted copies and rotated copies. An icon is a CIcon (a
// colour picture and a mask, white where transparent), made by MakeIcon of a canvas
// or an image object.
#include <memory>

#include "imaging/gdi_types.h"
#include "imaging/offscreen_canvas.h"

bool GetIconSize(const CIcon* icon, RECT* rect);
// At (x, y) with a 16 x 16 box, or centred in the rect; disabled icons are greyed.
bool DrawIcon(COffscreenCanvas* dc, const RECT* rect, const CIcon* icon, int x, int y, bool disabled);
// Grey (tint kNoColor or white) or tinted copy on the background colour, with the icon's own mask.
std::unique_ptr<CIcon> MakeTintedIcon(const CIcon* icon, COLORREF tint, COLORREF background);
// The icon turned by the angle, shrunk to its own size on black, opaque over the picture.
std::unique_ptr<CIcon> RotateIcon(const CIcon* icon, float angle);

// The button-face colour that disabled icons are greyed toward; the user interface
// sets it from its palette.
void SetButtonFaceColor(COLORREF color);
COLORREF GetButtonFaceColor();
