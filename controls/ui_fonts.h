#pragma once
// The system menu font (the font the bars, strips and menus draw their labels in), as a
// LOGFONT and as a CTextStyle for drawing on a canvas, and text measuring that agrees
// with drawing: both go through the same text engine. Interface thread only.
#include <string>

#include "imaging/gdi_types.h"
#include "imaging/text_style.h"

class QFont;

namespace ui {

// The application's menu font (QApplication::font("QMenu")) in pixels.
LOGFONT MenuLogFont();
LOGFONT MenuBoldLogFont();

// Shared styles in the menu font (normal and bold), left-aligned, single line, no
// prefix processing and no margins; callers set colour and format before drawing.
CTextStyle& MenuTextStyle();
CTextStyle& MenuBoldTextStyle();
// Forgets the cached fonts, so the next use reads the application's font again
// (after a font or style change).
void ResetUiFonts();

// Width and height in pixels of one line of text in the style, as DrawText lays it out.
int TextWidth(CTextStyle& style, const std::string& text);
int TextHeight(CTextStyle& style, const std::string& text);

// A QFont as a LOGFONT in pixels (a negative height is the character height).
LOGFONT LogFontFromQFont(const QFont& font);

}  // namespace ui
