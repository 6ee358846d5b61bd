#pragma once
// Drawing with the system's visual style where there is one, and a way for the owner-drawn
// controls to know when there is none and draw their own look.
//
// The style "library" is a table of entry points, each of which may be missing, loaded
// once for the whole program. In the program it draws through the application's QStyle;
// a test may put another table (or none at all) in its place. The class lists and
// part/state numbers are the classic theme ones ("BUTTON" part 3 state 5 is a ticked
// check box), mapped onto QStyle primitives. Interface thread only.
#include "imaging/gdi_types.h"

class COffscreenCanvas;
class QWidget;

using HTHEME = void*;

// Parts and states the controls draw.
enum : int {
  BP_PUSHBUTTON = 1, BP_RADIOBUTTON = 2, BP_CHECKBOX = 3, BP_GROUPBOX = 4,
  PBS_NORMAL = 1, PBS_HOT = 2, PBS_PRESSED = 3, PBS_DISABLED = 4, PBS_DEFAULTED = 5,
  CBS_UNCHECKEDNORMAL = 1, CBS_UNCHECKEDHOT = 2, CBS_UNCHECKEDPRESSED = 3, CBS_UNCHECKEDDISABLED = 4,
  CBS_CHECKEDNORMAL = 5, CBS_CHECKEDHOT = 6, CBS_CHECKEDPRESSED = 7, CBS_CHECKEDDISABLED = 8,
  CBS_MIXEDNORMAL = 9, CBS_MIXEDHOT = 10, CBS_MIXEDPRESSED = 11, CBS_MIXEDDISABLED = 12,
  RBS_UNCHECKEDNORMAL = 1, RBS_CHECKEDNORMAL = 5,
  TP_BUTTON = 1, TP_DROPDOWNBUTTON = 2, TP_SPLITBUTTON = 3, TP_SPLITBUTTONDROPDOWN = 4, TP_SEPARATOR = 5,
  TP_SEPARATORVERT = 6,
  TS_NORMAL = 1, TS_HOT = 2, TS_PRESSED = 3, TS_DISABLED = 4, TS_CHECKED = 5, TS_HOTCHECKED = 6,
  TVP_TREEITEM = 1, TVP_GLYPH = 2, TVP_BRANCH = 3,
  TREIS_NORMAL = 1, TREIS_HOT = 2, TREIS_SELECTED = 3, TREIS_DISABLED = 4, TREIS_SELECTEDNOTFOCUS = 5,
  GLPS_CLOSED = 1, GLPS_OPENED = 2,
  WP_CAPTION = 1, WP_MINBUTTON = 15, WP_MAXBUTTON = 17, WP_CLOSEBUTTON = 18, WP_SMALLCLOSEBUTTON = 19,
  WP_MDICLOSEBUTTON = 20, WP_RESTOREBUTTON = 21, WP_MDIRESTOREBUTTON = 22, WP_HELPBUTTON = 23,
  WP_MDIHELPBUTTON = 24, WP_DIALOG = 29,
  CBS_NORMAL = 1, CBS_HOT = 2, CBS_PUSHED = 3, CBS_DISABLED = 4,  // caption buttons
};

// Loads the style library when it is not loaded yet: 1 when it is loaded (now or
// before), 0 when there is none.
int LoadThemeLibrary();
// Forgets every entry point; the next LoadThemeLibrary loads again.
void UnloadThemeLibrary();
// Whether the program draws with a visual style at all: 0 without the library.
int IsAppThemed();
// Whether the window has a style: opens (and closes) the "WINDOW" theme for it.
int IsWindowThemed(QWidget* window);

class CVisualTheme {
 public:
  CVisualTheme() = default;
  // Loads the library when needed and opens the class list for the window.
  CVisualTheme(QWidget* window, const char* classList);
  virtual ~CVisualTheme();
  CVisualTheme(const CVisualTheme&) = delete;
  CVisualTheme& operator=(const CVisualTheme&) = delete;

  // Closes any open theme, then opens the class list ("BUTTON", "TOOLBAR", "TREEVIEW",
  // "WINDOW"; a ';' list takes the first the style knows). 1 when a theme came back.
  int Open(QWidget* window, const char* classList);
  // 1 when a theme was open; a second call returns 0.
  int Close();
  bool IsOpen() const { return theme_ != nullptr; }
  // Draws the part in the state over the rect (clipped to the clip rect when given).
  // 1 on success, 0 without a theme, without the drawing entry or when the style
  // has no such part.
  int DrawBackground(COffscreenCanvas* dc, int part, int state, const RECT* rect, const RECT* clip);

 private:
  bool opened_ = false;
  HTHEME theme_ = nullptr;
  unsigned generation_ = 0;
};

namespace ui {

// The style library's entry points; a null entry is missing. Results as the system's
// theme functions give them: Draw returns 0 (S_OK) on success.
struct ThemeLibrary {
  HTHEME (*OpenThemeData)(QWidget* window, const char* classList) = nullptr;
  int (*CloseThemeData)(HTHEME theme) = nullptr;
  int (*DrawThemeBackground)(HTHEME theme, COffscreenCanvas* dc, int part, int state, const RECT* rect,
                             const RECT* clip) = nullptr;
  int (*IsAppThemed)() = nullptr;
};

// The library drawing through the application's QStyle.
const ThemeLibrary* QStyleThemeLibrary();
// What LoadThemeLibrary loads: the QStyle library unless set; null means the system
// has none (every control draws its own look). Unloads the current library.
void SetThemeLibrarySource(const ThemeLibrary* library);

}  // namespace ui
