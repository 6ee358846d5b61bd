#pragma once
// The program's icons by their resource numbers (the bars' buttons, the tray), drawn from
// the desktop style's standard icons and simple glyphs, so the numbers stay traceable.
// Interface thread only.
#include <QIcon>
#include <QImage>

#include <memory>
#include <string>

class CIcon;

// A 16 x 16 icon for a button bar; null for an unknown number.
std::shared_ptr<const CIcon> ResIcon(int id);
// The same as a QIcon (tray, window).
QIcon ResQIcon(int id);
// The program's icon, the window's camera while publishing (310), drawn at `size` pixels
// square: also the desktop's icon of the installed program.
QImage ProgramIcon(int size);
// The window's icon (310) as the build drew it: ProgramIcon at 32 pixels, not drawn again.
QImage WindowIconPicture();
// A QPixmap-drawn check box, on or off, for the web bar's "Run Web Server".
std::shared_ptr<const CIcon> CheckBoxIcon(bool checked);

// The icons of a start come from the kept pictures of the last one (kept_icons.h) when
// its look was the same: the icon theme's first look-up costs more than the rest of the
// window, and its result rarely changes. `file` empty: every icon is drawn. Starts the
// run's icons afresh; before the first icon of the run.
void KeepIconsIn(const std::string& file);
// Writes the icons drawn so far to the file when none came from it (the first start, or a
// new look). True when it wrote.
bool SaveNewIcons();
// Draws again the icons taken from the file, redraws in place those that changed, and
// writes the file when it no longer holds what is shown. True when a shown icon changed:
// the caller repaints what shows them.
bool VerifyKeptIcons();
