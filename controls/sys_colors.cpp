/*
 * Answers system colour indexes from one of two sources: a fixed classic table or the
 * application's Qt palette. GetSysColor picks the source on each call, and for the palette it
 * first translates the index into a colour group and role. Nothing is cached, so a changed source
 * or palette shows in the next call. An index that neither source knows gives 0.
 */
#include "controls/sys_colors.h"

#include <QApplication>
#include <QPalette>

#include "controls/canvas_widget.h"

namespace ui {
namespace {

// One setting for the whole program, held in a plain variable without locking.
SysColorSource g_source = SysColorSource::kPalette;

// The group matters as much as the role: active and inactive captions both use Highlight and
// differ only by their group.
struct PaletteEntry {
  QPalette::ColorGroup group;
  QPalette::ColorRole role;
};

// Qt has no caption or workspace colours: captions take the selection colours, the
// workspace and the desktop the dark shade, menus the window colours.
bool PaletteEntryFor(int index, PaletteEntry* e) {
  using P = QPalette;
  switch (index) {
    case COLOR_SCROLLBAR: *e = {P::Active, P::Button}; return true;
    case COLOR_BACKGROUND: *e = {P::Active, P::Dark}; return true;
    case COLOR_ACTIVECAPTION: *e = {P::Active, P::Highlight}; return true;
    case COLOR_INACTIVECAPTION: *e = {P::Inactive, P::Highlight}; return true;
    case COLOR_MENU: *e = {P::Active, P::Window}; return true;
    case COLOR_WINDOW: *e = {P::Active, P::Base}; return true;
    case COLOR_WINDOWFRAME: *e = {P::Active, P::Shadow}; return true;
    case COLOR_MENUTEXT: *e = {P::Active, P::WindowText}; return true;
    case COLOR_WINDOWTEXT: *e = {P::Active, P::Text}; return true;
    case COLOR_CAPTIONTEXT: *e = {P::Active, P::HighlightedText}; return true;
    case COLOR_ACTIVEBORDER: *e = {P::Active, P::Window}; return true;
    case COLOR_INACTIVEBORDER: *e = {P::Inactive, P::Window}; return true;
    case COLOR_APPWORKSPACE: *e = {P::Active, P::Dark}; return true;
    case COLOR_HIGHLIGHT: *e = {P::Active, P::Highlight}; return true;
    case COLOR_HIGHLIGHTTEXT: *e = {P::Active, P::HighlightedText}; return true;
    case COLOR_BTNFACE: *e = {P::Active, P::Button}; return true;
    case COLOR_BTNSHADOW: *e = {P::Active, P::Dark}; return true;
    // Grey text has no role of its own here; it is the ordinary text colour of the disabled group.
    case COLOR_GRAYTEXT: *e = {P::Disabled, P::Text}; return true;
    case COLOR_BTNTEXT: *e = {P::Active, P::ButtonText}; return true;
    case COLOR_INACTIVECAPTIONTEXT: *e = {P::Inactive, P::HighlightedText}; return true;
    case COLOR_BTNHIGHLIGHT: *e = {P::Active, P::Light}; return true;
    case COLOR_3DDKSHADOW: *e = {P::Active, P::Shadow}; return true;
    case COLOR_3DLIGHT: *e = {P::Active, P::Midlight}; return true;
    case COLOR_INFOTEXT: *e = {P::Active, P::ToolTipText}; return true;
    case COLOR_INFOBK: *e = {P::Active, P::ToolTipBase}; return true;
    case COLOR_HOTLIGHT: *e = {P::Active, P::Link}; return true;
    // Both gradient colours repeat the entry of their plain caption, so with the palette a blend
    // from caption to gradient colour stays one flat colour. The classic table has two different
    // colours there.
    case COLOR_GRADIENTACTIVECAPTION: *e = {P::Active, P::Highlight}; return true;
    case COLOR_GRADIENTINACTIVECAPTION: *e = {P::Inactive, P::Highlight}; return true;
    case COLOR_MENUHILIGHT: *e = {P::Active, P::Highlight}; return true;
    case COLOR_MENUBAR: *e = {P::Active, P::Window}; return true;
    // The entry is left unset, so the caller must check the result before reading it.
    default: return false;
  }
}

}  // namespace

// This repaints nothing. Windows show the new colours at their next paint, and a colour fetched
// earlier stays, such as the background a CTitleStatic takes in its constructor.
void SetSysColorSource(SysColorSource source) { g_source = source; }
SysColorSource GetSysColorSource() { return g_source; }

// The table needs no application object, so it also serves as the fallback before one exists.
COLORREF ClassicSysColor(int index) {
  switch (index) {
    case COLOR_SCROLLBAR: return RGB(212, 208, 200);
    case COLOR_BACKGROUND: return RGB(58, 110, 165);
    case COLOR_ACTIVECAPTION: return RGB(10, 36, 106);
    case COLOR_INACTIVECAPTION: return RGB(128, 128, 128);
    case COLOR_MENU: return RGB(212, 208, 200);
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWFRAME: return RGB(0, 0, 0);
    case COLOR_MENUTEXT: return RGB(0, 0, 0);
    case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
    case COLOR_CAPTIONTEXT: return RGB(255, 255, 255);
    case COLOR_ACTIVEBORDER: return RGB(212, 208, 200);
    case COLOR_INACTIVEBORDER: return RGB(212, 208, 200);
    case COLOR_APPWORKSPACE: return RGB(128, 128, 128);
    case COLOR_HIGHLIGHT: return RGB(10, 36, 106);
    case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
    case COLOR_BTNFACE: return RGB(212, 208, 200);
    case COLOR_BTNSHADOW: return RGB(128, 128, 128);
    case COLOR_GRAYTEXT: return RGB(128, 128, 128);
    case COLOR_BTNTEXT: return RGB(0, 0, 0);
    case COLOR_INACTIVECAPTIONTEXT: return RGB(212, 208, 200);
    case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
    case COLOR_3DDKSHADOW: return RGB(64, 64, 64);
    case COLOR_3DLIGHT: return RGB(212, 208, 200);
    case COLOR_INFOTEXT: return RGB(0, 0, 0);
    case COLOR_INFOBK: return RGB(255, 255, 225);
    case COLOR_HOTLIGHT: return RGB(0, 0, 128);
    case COLOR_GRADIENTACTIVECAPTION: return RGB(166, 202, 240);
    case COLOR_GRADIENTINACTIVECAPTION: return RGB(192, 192, 192);
    case COLOR_MENUHILIGHT: return RGB(10, 36, 106);
    case COLOR_MENUBAR: return RGB(212, 208, 200);
    // The value equals RGB(0, 0, 0), so a caller cannot tell an unknown index from a colour that
    // is really black, such as COLOR_WINDOWTEXT.
    default: return 0;
  }
}

}  // namespace ui

COLORREF GetSysColor(int index) {
  // Without an application object there is no palette to ask, so the classic colours apply
  // whatever source is set.
  if (ui::GetSysColorSource() == ui::SysColorSource::kClassic || !qApp) return ui::ClassicSysColor(index);
  ui::PaletteEntry e;
  if (!ui::PaletteEntryFor(index, &e)) return 0;
  // The palette is read afresh each time, so callers that want to follow a theme change should ask
  // while painting and not keep the result.
  return ui::ToColorRef(QApplication::palette().color(e.group, e.role));
}
