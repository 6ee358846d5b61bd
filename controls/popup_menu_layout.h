#pragma once
// The popup menu's arithmetic apart from its window: the menu's own colour shift, measuring
// the items, placing the menu inside the screen, the rows of the items and hit testing, and
// painting into a canvas, all without a window. Interface thread (it reads the items).
#include <functional>
#include <string>
#include <vector>

#include "imaging/gdi_types.h"

class CIcon;
class CMenuItemList;
class COffscreenCanvas;
class CTextStyle;
struct MENUITEM;

// c + n * c / 256 per channel, clamped; a positive n first raises colours whose three
// channels are all below n, so that dark colours brighten too.
COLORREF LightenColor(COLORREF color, int n);

struct MenuTextSize {
  int width = 0;
  int height = 0;
};
// One line of text as the menu draws it.
using MenuTextMeasure = std::function<MenuTextSize(const std::string& text)>;

inline constexpr char kEmptyMenuText[] = "(Empty)";

struct MenuMeasure {
  int width = 0;
  int height = 0;
  int rowHeight = 20;
};
// Width (widest item + 3 rows, at least 80), height and row height of the items.
MenuMeasure MeasureMenu(CMenuItemList& items, const MenuTextMeasure& measure);

// The measured menu at (x, y), moved right and down to start at least 10 pixels from the
// screen's left and top edges.
RECT MenuRectAt(const MenuMeasure& size, int x, int y, const RECT& screen);
// The menu's rectangle for an anchor (a point: an empty rectangle; a submenu: its item's
// rectangle on screen), opening up or down and right or left as the flags say, turned
// away from the screen edges and kept 10 pixels inside the screen.
RECT ComputeMenuRect(const RECT& anchor, const MenuMeasure& size, bool opensUpward, bool opensRight,
                     const RECT& screen);

// Where an item lies in the client area: separators take 6 pixels, items one row.
struct MenuRow {
  MENUITEM* item = nullptr;
  int top = 0;
  int height = 0;
};
std::vector<MenuRow> LayoutMenuRows(CMenuItemList& items, int rowHeight, int clientHeight);
// The item under a client point: rows as laid out, 2 pixels in from each side; null outside.
MENUITEM* HitTestMenu(CMenuItemList& items, int rowHeight, int clientWidth, int clientHeight, POINT point);
// The rectangle an item is drawn in (client coordinates); empty when it is not laid out.
RECT MenuItemRect(CMenuItemList& items, const MENUITEM* item, int rowHeight, int clientWidth, int clientHeight);

struct MenuColors {
  COLORREF menu = 0;
  COLORREF menuText = 0;
  COLORREF highlight = 0;
  COLORREF highlightText = 0;
  COLORREF activeCaption = 0;
  COLORREF buttonFace = 0;
  bool custom = false;  // the menu's own colours rather than the system's
};

// The background of a style 0..4 over the canvas, with its 3-pixel border.
bool PaintMenuBackground(COffscreenCanvas* dc, int style, const MenuColors& colors);

struct MenuPaint {
  MenuColors colors;
  int rowHeight = 20;
  const MENUITEM* hot = nullptr;
  const CIcon* arrowIcon = nullptr;
  // Checked, checked while hot, unchecked, unchecked while hot.
  const CIcon* checkImages[4] = {nullptr, nullptr, nullptr, nullptr};
  CTextStyle* text = nullptr;  // the menu font
};
// The items (or "(Empty)") over a canvas that already holds the background.
bool PaintMenuItems(COffscreenCanvas* dc, CMenuItemList& items, const MenuPaint& paint);
