/*
 * Draws classic theme parts through a replaceable table of entry points; the built-in table maps
 * part and state numbers onto QStyle primitives. Loading copies the chosen table into g_entries
 * and raises g_generation, and each CVisualTheme remembers the generation it opened under, so it
 * uses its handle only while that load is current. A draw goes from DrawBackground through the
 * table to QsDraw, which sets up the painter and a base option and hands them to the function for
 * the theme's class. The globals have no lock, so all of this belongs on one thread.
 */
#include "controls/visual_theme.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

#include <cstring>
#include <string>

#include "controls/canvas_widget.h"
#include "imaging/offscreen_canvas.h"

namespace {

constexpr int kS_OK = 0;
// The literal is above INT_MAX, so the cast makes it negative, as failing HRESULT values are.
constexpr int kE_FAIL = static_cast<int>(0x80004005u);

bool g_loaded = false;
unsigned g_generation = 0;  // counts loads, so a handle from an earlier load is never closed
ui::ThemeLibrary g_entries;
// Read only when g_sourceSet is true. Null then means "no library", whereas an unset source means
// the QStyle table, so the flag cannot be folded into the pointer.
const ui::ThemeLibrary* g_themeSource = nullptr;
bool g_sourceSet = false;

// ---- The QStyle library -------------------------------------------------------------

enum class ThemeClass { kButton, kToolbar, kTreeView, kWindow };

// What an HTHEME from QsOpen points to; QsClose deletes it. The window pointer turns null when the
// widget is destroyed, and QsDraw then falls back to the application's style and palette.
struct QStyleTheme {
  ThemeClass cls;
  QPointer<QWidget> window;
};

// Takes the name by value to upper-case and trim it, so " button " matches BUTTON. On false, *out
// is left untouched.
bool ClassFromName(std::string name, ThemeClass* out) {
  for (char& c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  while (!name.empty() && name.front() == ' ') name.erase(name.begin());
  if (name == "BUTTON") *out = ThemeClass::kButton;
  else if (name == "TOOLBAR") *out = ThemeClass::kToolbar;
  else if (name == "TREEVIEW") *out = ThemeClass::kTreeView;
  else if (name == "WINDOW") *out = ThemeClass::kWindow;
  else return false;
  return true;
}

HTHEME QsOpen(QWidget* window, const char* classList) {
  if (!qApp || !classList) return nullptr;
  const std::string list(classList);
  size_t start = 0;
  // For "Foo;Button" the first pass tests characters 0 to 2 and fails, then start becomes 4 and
  // "Button" matches. The last segment sets end to the list's size, so start moves one past it and
  // the loop stops.
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    ThemeClass cls;
    if (ClassFromName(list.substr(start, end - start), &cls)) return new QStyleTheme{cls, window};
    start = end + 1;
  }
  return nullptr;
}

int QsClose(HTHEME theme) {
  delete static_cast<QStyleTheme*>(theme);
  return kS_OK;
}

int QsIsAppThemed() { return qApp && QApplication::style() ? 1 : 0; }

// The classic 1..4 cycle of normal, hot, pressed, disabled.
void ApplyCycle(int sub, QStyleOption& opt) {
  // sub counts from zero, so 0 is the normal state and leaves the option unchanged.
  switch (sub) {
    case 1: opt.state |= QStyle::State_MouseOver; break;
    case 2: opt.state |= QStyle::State_Sunken; break;
    case 3: opt.state &= ~QStyle::State_Enabled; break;
    default: break;
  }
}

bool DrawButton(QStyle* style, QPainter& p, QStyleOption& base, const QWidget* w, int part, int state) {
  QStyleOptionButton opt;
  static_cast<QStyleOption&>(opt) = base;
  switch (part) {
    case BP_PUSHBUTTON:
      opt.state |= QStyle::State_Raised;
      if (state == PBS_HOT) opt.state |= QStyle::State_MouseOver;
      if (state == PBS_PRESSED) opt.state = (opt.state & ~QStyle::State_Raised) | QStyle::State_Sunken;
      if (state == PBS_DISABLED) opt.state &= ~QStyle::State_Enabled;
      if (state == PBS_DEFAULTED) opt.features |= QStyleOptionButton::DefaultButton;
      style->drawPrimitive(QStyle::PE_PanelButtonCommand, &opt, &p, w);
      return true;
    case BP_RADIOBUTTON:
    case BP_CHECKBOX: {
      // State 0 would give group 0 and remainder -1 below, and so pass for a plain unticked box.
      if (state < 1) return false;
      // States come in blocks of four: unticked, ticked, mixed. State 5 gives group 1, remainder
      // 0: ticked and normal. State 10 gives group 2, remainder 1: mixed and hot for a check box,
      // while a radio button in that group is drawn as off.
      const int group = (state - 1) / 4;
      ApplyCycle((state - 1) % 4, opt);
      if (group == 1) opt.state |= QStyle::State_On;
      else if (group == 2 && part == BP_CHECKBOX) opt.state |= QStyle::State_NoChange;
      else opt.state |= QStyle::State_Off;
      style->drawPrimitive(part == BP_CHECKBOX ? QStyle::PE_IndicatorCheckBox : QStyle::PE_IndicatorRadioButton,
                           &opt, &p, w);
      return true;
    }
    case BP_GROUPBOX: {
      QStyleOptionFrame frame;
      static_cast<QStyleOption&>(frame) = base;
      frame.lineWidth = 1;
      style->drawPrimitive(QStyle::PE_FrameGroupBox, &frame, &p, w);
      return true;
    }
    default: return false;
  }
}

bool DrawToolbar(QStyle* style, QPainter& p, QStyleOption& base, const QWidget* w, int part, int state) {
  if (part == TP_SEPARATOR || part == TP_SEPARATORVERT) {
    QStyleOption opt = base;
    // The flag gives the direction of the toolbar, not of the line: a horizontal toolbar gets an
    // upright separator.
    if (part == TP_SEPARATOR) opt.state |= QStyle::State_Horizontal;
    style->drawPrimitive(QStyle::PE_IndicatorToolBarSeparator, &opt, &p, w);
    return true;
  }
  // Relies on the button parts being numbered 1 to 4 without gaps. They all get the same panel, as
  // the part is not looked at again, and no drop-down arrow is drawn.
  if (part < TP_BUTTON || part > TP_SPLITBUTTONDROPDOWN) return false;
  QStyleOptionToolButton opt;
  static_cast<QStyleOption&>(opt) = base;
  opt.state |= QStyle::State_AutoRaise;
  switch (state) {
    case TS_HOT: opt.state |= QStyle::State_MouseOver | QStyle::State_Raised; break;
    case TS_PRESSED: opt.state |= QStyle::State_Sunken; break;
    case TS_DISABLED: opt.state &= ~QStyle::State_Enabled; break;
    case TS_CHECKED: opt.state |= QStyle::State_On | QStyle::State_Sunken; break;
    case TS_HOTCHECKED: opt.state |= QStyle::State_On | QStyle::State_Sunken | QStyle::State_MouseOver; break;
    default: break;
  }
  style->drawPrimitive(QStyle::PE_PanelButtonTool, &opt, &p, w);
  return true;
}

bool DrawTreeView(QStyle* style, QPainter& p, QStyleOption& base, const QWidget* w, int part, int state) {
  switch (part) {
    case TVP_GLYPH: {
      QStyleOption opt = base;
      // QStyle draws an expander only for a branch that has children; State_Open then selects the
      // expanded form.
      opt.state |= QStyle::State_Children;
      if (state == GLPS_OPENED) opt.state |= QStyle::State_Open;
      style->drawPrimitive(QStyle::PE_IndicatorBranch, &opt, &p, w);
      return true;
    }
    case TVP_BRANCH: {
      QStyleOption opt = base;
      opt.state |= QStyle::State_Item | QStyle::State_Sibling;
      style->drawPrimitive(QStyle::PE_IndicatorBranch, &opt, &p, w);
      return true;
    }
    case TVP_TREEITEM: {
      QStyleOptionViewItem opt;
      static_cast<QStyleOption&>(opt) = base;
      if (state == TREIS_HOT) opt.state |= QStyle::State_MouseOver;
      if (state == TREIS_SELECTED) opt.state |= QStyle::State_Selected | QStyle::State_Active;
      if (state == TREIS_SELECTEDNOTFOCUS) opt.state = (opt.state | QStyle::State_Selected) & ~QStyle::State_Active;
      if (state == TREIS_DISABLED) opt.state &= ~QStyle::State_Enabled;
      style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, &p, w);
      return true;
    }
    default: return false;
  }
}

bool DrawWindow(QStyle* style, QPainter& p, QStyleOption& base, const QWidget* w, int part, int state) {
  // Stays unset until the switch: each case that breaks out assigns it, and the others return. A
  // new button case must do the same.
  QStyle::StandardPixmap pixmap;
  switch (part) {
    case WP_CAPTION: p.fillRect(base.rect, base.palette.color(QPalette::Highlight)); return true;
    case WP_DIALOG: p.fillRect(base.rect, base.palette.color(QPalette::Window)); return true;
    case WP_MINBUTTON: pixmap = QStyle::SP_TitleBarMinButton; break;
    case WP_MAXBUTTON: pixmap = QStyle::SP_TitleBarMaxButton; break;
    case WP_CLOSEBUTTON:
    case WP_SMALLCLOSEBUTTON:
    case WP_MDICLOSEBUTTON: pixmap = QStyle::SP_TitleBarCloseButton; break;
    case WP_RESTOREBUTTON:
    case WP_MDIRESTOREBUTTON: pixmap = QStyle::SP_TitleBarNormalButton; break;
    case WP_HELPBUTTON:
    case WP_MDIHELPBUTTON: pixmap = QStyle::SP_TitleBarContextHelpButton; break;
    default: return false;
  }
  const QIcon icon = style->standardIcon(pixmap, &base, w);
  if (icon.isNull()) return false;
  QIcon::Mode mode = QIcon::Normal;
  // These are the caption-button states 1 to 4, not the check-box states that share the CBS_
  // prefix.
  if (state == CBS_HOT) mode = QIcon::Active;
  if (state == CBS_PUSHED) mode = QIcon::Selected;
  if (state == CBS_DISABLED) mode = QIcon::Disabled;
  icon.paint(&p, base.rect, Qt::AlignCenter, mode);
  return true;
}

int QsDraw(HTHEME theme, COffscreenCanvas* dc, int part, int state, const RECT* rect, const RECT* clip) {
  auto* t = static_cast<QStyleTheme*>(theme);
  if (!t || !dc || !rect || !qApp) return kE_FAIL;
  QImage image = ui::CanvasImageForPainting(*dc);
  if (image.isNull()) return kE_FAIL;
  const QWidget* w = t->window.data();
  QStyle* style = w ? w->style() : QApplication::style();
  if (!style) return kE_FAIL;
  // Declared after the image, so it is destroyed first; a QPainter must not outlive the device it
  // paints on.
  QPainter p(&image);
  if (clip) p.setClipRect(ui::ToQRect(*clip));
  QStyleOption base;
  if (w) base.initFrom(w);
  else base.palette = QApplication::palette();
  base.rect = ui::ToQRect(*rect);
  // Must come after initFrom, which fills in the widget's own state and rectangle. Starting from
  // enabled alone keeps the real widget's focus or hover out of the part, whose look comes from
  // the state argument.
  base.state = QStyle::State_Enabled;
  bool drawn = false;
  switch (t->cls) {
    case ThemeClass::kButton: drawn = DrawButton(style, p, base, w, part, state); break;
    case ThemeClass::kToolbar: drawn = DrawToolbar(style, p, base, w, part, state); break;
    case ThemeClass::kTreeView: drawn = DrawTreeView(style, p, base, w, part, state); break;
    case ThemeClass::kWindow: drawn = DrawWindow(style, p, base, w, part, state); break;
  }
  return drawn ? kS_OK : kE_FAIL;
}

// The order must follow the fields of ThemeLibrary: open, close, draw, themed.
const ui::ThemeLibrary kQStyleLibrary{QsOpen, QsClose, QsDraw, QsIsAppThemed};

}  // namespace

namespace ui {

const ThemeLibrary* QStyleThemeLibrary() { return &kQStyleLibrary; }

void SetThemeLibrarySource(const ThemeLibrary* library) {
  UnloadThemeLibrary();
  // Only the pointer is kept, and each later load reads through it, so the table must outlive its
  // use as the source.
  g_themeSource = library;
  g_sourceSet = true;
}

}  // namespace ui

int LoadThemeLibrary() {
  if (g_loaded) return 1;
  const ui::ThemeLibrary* source = g_sourceSet ? g_themeSource : &kQStyleLibrary;
  if (!source) return 0;
  g_entries = *source;
  g_loaded = true;
  // The first load makes this 1, so the 0 in a theme that was never opened does not match it.
  ++g_generation;
  return 1;
}

void UnloadThemeLibrary() {
  // The generation stays as it is here: the cleared flag disables open themes now, and the next
  // load's new number keeps them disabled.
  g_entries = ui::ThemeLibrary{};
  g_loaded = false;
}

int IsAppThemed() { return g_loaded && g_entries.IsAppThemed ? g_entries.IsAppThemed() : 0; }

int IsWindowThemed(QWidget* window) {
  if (!IsAppThemed()) return 0;
  // The destructor closes this theme after the result of Open has been taken.
  CVisualTheme theme;
  return theme.Open(window, "WINDOW");
}

CVisualTheme::CVisualTheme(QWidget* window, const char* classList) {
  LoadThemeLibrary();
  Open(window, classList);
}

CVisualTheme::~CVisualTheme() { Close(); }

int CVisualTheme::Open(QWidget* window, const char* classList) {
  // Runs before any check, so a failed Open also leaves the previous theme closed.
  Close();
  if (!g_loaded || !g_entries.OpenThemeData || !classList) return 0;
  HTHEME theme = g_entries.OpenThemeData(window, classList);
  if (!theme) return 0;
  theme_ = theme;
  opened_ = true;
  generation_ = g_generation;
  return 1;
}

int CVisualTheme::Close() {
  // A theme opened under load 1 and closed after an unload and a second load finds 2 here. It must
  // not pass its old handle to the new table, so it only forgets it and returns 0.
  if (!g_loaded || generation_ != g_generation) {
    // The library went away under the theme; its handle died with it.
    theme_ = nullptr;
    opened_ = false;
    return 0;
  }
  if (!theme_) return 0;
  if (opened_) {
    opened_ = false;
    if (g_entries.CloseThemeData) g_entries.CloseThemeData(theme_);
  }
  theme_ = nullptr;
  return 1;
}

int CVisualTheme::DrawBackground(COffscreenCanvas* dc, int part, int state, const RECT* rect, const RECT* clip) {
  if (!theme_ || !g_loaded || generation_ != g_generation || !g_entries.DrawThemeBackground) return 0;
  return g_entries.DrawThemeBackground(theme_, dc, part, state, rect, clip) == kS_OK ? 1 : 0;
}
