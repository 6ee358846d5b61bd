#pragma once
// The program's icons by their resource numbers (the bars' buttons, the tray), drawn from
// the desktop style's standard icons and simple glyphs, so the numbers stay traceable.
// Interface thread only.
#include <QIcon>
#include <QImage>

#include <memory>

class CIcon;

// A 16 x 16 icon for a button bar; null for an unknown number.
std::shared_ptr<const CIcon> ResIcon(int id);
// The same as a QIcon (tray, window).
QIcon ResQIcon(int id);
// The program's icon, the window's camera while publishing (310), drawn at `size` pixels
// square: also the desktop's icon of the installed program.
QImage ProgramIcon(int size);
// A QPixmap-drawn check box, on or off, for the web bar's "Run Web Server".
std::shared_ptr<const CIcon> CheckBoxIcon(bool checked);
