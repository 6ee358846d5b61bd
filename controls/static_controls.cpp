/*
 * Paints the simple statics of dialog pages. The setters only store a value and ask for a repaint;
 * PaintCanvas later reads the stored fields and redraws the whole client area. The title's font is
 * built anew for each use by one helper, so measuring and painting share the same font and format.
 */
#include "controls/static_controls.h"

#include <QPaintEvent>
#include <QPainter>

#include "controls/sys_colors.h"
#include "controls/visual_theme.h"
#include "imaging/gdi_functions.h"
#include "imaging/icon_functions.h"
#include "imaging/offscreen_canvas.h"
#include "imaging/text_style.h"

namespace {

constexpr size_t kMaxStaticText = 255;  // the 256-character fields

// The limit counts bytes: a title of 300 keeps its first 255.
std::string Cut(const std::string& text) { return text.size() > kMaxStaticText ? text.substr(0, kMaxStaticText) : text; }

// The result is that of the font creation. DT_NOPREFIX makes an ampersand in a title appear as
// typed.
bool MakeTitleStyle(CTextStyle& style, int height, const std::string& face, bool centred) {
  style.weight = 700;
  style.horizontalMargin = 0;
  style.verticalMargin = 0;
  style.format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | (centred ? DT_CENTER : DT_LEFT);
  return style.CreateFont(height, face.c_str());
}

}  // namespace

CTitleStatic::CTitleStatic(QWidget* parent) : ui::CCanvasWidget(parent), background_(GetSysColor(COLOR_BTNFACE)) {}

void CTitleStatic::SetTitle(const std::string& title) {
  title_ = Cut(title);
  update();
}

void CTitleStatic::SetCentred(bool centred) {
  centred_ = centred;
  update();
}

void CTitleStatic::SetTitleFont(int height, const std::string& faceName) {
  fontHeight_ = height;
  faceName_ = Cut(faceName);
  update();
}

// This colour affects only the shadow; PaintCanvas fills the area from the button-face colour.
void CTitleStatic::SetBackgroundColor(COLORREF color) {
  background_ = color;
  update();
}

void CTitleStatic::SetTextColor(COLORREF color) {
  textColor_ = color;
  update();
}

bool CTitleStatic::GetTextRect(RECT* rect) const {
  if (!rect) return false;
  CTextStyle style;
  MakeTitleStyle(style, fontHeight_, faceName_, centred_);
  // The 1 x 1 canvas is there just to measure with; nothing is drawn on it. Whatever the caller's
  // rectangle held is replaced.
  COffscreenCanvas dc;
  if (!dc.Create(nullptr, 0, 0, 1, 1)) return false;
  *rect = RECT{0, 0, 10, 10};
  return style.CalcTextRect(&dc, title_.c_str(), rect);
}

bool CTitleStatic::PaintCanvas(COffscreenCanvas& canvas, const RECT& client) {
  COffscreenCanvas* dc = &canvas;
  FillSolid(dc, &client, BrightenColor(GetSysColor(COLOR_BTNFACE), 20));
  if (title_.empty()) return true;
  CTextStyle style;
  if (!MakeTitleStyle(style, fontHeight_, faceName_, centred_)) return true;
  dc->SetBkMode(TRANSPARENT);
  RECT text = client;
  text.left += 10;
  // The shadow goes first so that the face covers it, two pixels up and to the left. In a client
  // area starting at 0, 0 the shadow starts at 11, 1 and the face at 9, -1.
  RECT shadow{text.left + 1, text.top + 1, text.right + 1, text.bottom + 1};
  style.color = BrightenColor(background_, -30);
  style.DrawText(dc, title_.c_str(), &shadow);
  RECT face{shadow.left - 2, shadow.top - 2, shadow.right - 2, shadow.bottom - 2};
  // The default is worked out at paint time, so it follows a change of the caption colour.
  style.color = textColor_ == kNoColor ? BrightenColor(GetSysColor(COLOR_ACTIVECAPTION), -20) : textColor_;
  style.DrawText(dc, title_.c_str(), &face);
  return true;
}

CThemeStatic::CThemeStatic(QWidget* parent) : ui::CCanvasWidget(parent) {}

void CThemeStatic::SetThemePart(const std::string& className, int part, int state) {
  className_ = Cut(className);
  part_ = part;
  state_ = state;
  update();
}

void CThemeStatic::SetIcon(const CIcon* icon) {
  icon_ = icon;
  update();
}

bool CThemeStatic::PaintCanvas(COffscreenCanvas& canvas, const RECT& client) {
  FillSolid(&canvas, &client, GetSysColor(COLOR_BTNFACE));
  if (!className_.empty() && IsWindowThemed(this)) {
    CVisualTheme theme(this, className_.c_str());
    // A part that cannot be drawn falls through to the icon, over the face colour already filled
    // in.
    if (theme.DrawBackground(&canvas, part_, state_, &client, nullptr)) return true;
  }
  if (icon_) DrawIcon(&canvas, &client, icon_, 0, 0, false);
  return true;
}

CPageFrame::CPageFrame(QWidget* parent) : QWidget(parent) { ui::SetNoEraseAttributes(this); }

void CPageFrame::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // Only the area the event names needs filling, since the frame has no other content.
  painter.fillRect(event->rect(), ui::ToQColor(GetSysColor(COLOR_BTNFACE)));
}
