/*
 * Turns the application's menu font into LOGFONTs and two shared text styles, and measures text in
 * them. The styles are built together on first use and kept until ResetUiFonts, after which
 * references obtained earlier are no longer valid. Measuring runs the style's own CalcTextRect on
 * a one-pixel canvas.
 */
#include "controls/ui_fonts.h"

#include <QApplication>
#include <QFont>
#include <QFontInfo>

#include <algorithm>
#include <cstring>
#include <memory>

#include "imaging/font_engine.h"
#include "imaging/offscreen_canvas.h"

namespace ui {
namespace {

struct Fonts {
  CTextStyle normal;
  CTextStyle bold;
};
std::unique_ptr<Fonts> g_fonts;

void Prepare(CTextStyle& style, const LOGFONT& lf) {
  style.horizontalMargin = 0;
  style.verticalMargin = 0;
  style.format = DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP;
  style.SetLogFont(&lf);
}

Fonts& Get() {
  if (!g_fonts) {
    g_fonts = std::make_unique<Fonts>();
    Prepare(g_fonts->normal, MenuLogFont());
    Prepare(g_fonts->bold, MenuBoldLogFont());
  }
  return *g_fonts;
}

// Measuring needs a canvas argument but reads no pixels; one tiny canvas serves all.
COffscreenCanvas& MeasureCanvas() {
  static COffscreenCanvas canvas;
  if (!canvas.IsCreated()) canvas.Create(nullptr, 0, 0, 1, 1);
  return canvas;
}

RECT Measure(CTextStyle& style, const std::string& text) {
  // The huge rectangle leaves room for any normal label. The style may be shared, so its format is
  // changed only for the measuring and then put back; a failed measurement gives 0 x 0.
  RECT r{0, 0, 32767, 32767};
  const DWORD oldFormat = style.format;
  style.format = (oldFormat & ~static_cast<DWORD>(DT_WORDBREAK | kTextCentreBox | kTextRotateAboutCentre)) |
                 DT_SINGLELINE;
  if (!style.CalcTextRect(&MeasureCanvas(), text.c_str(), &r)) r = RECT{};
  style.format = oldFormat;
  return r;
}

}  // namespace

LOGFONT LogFontFromQFont(const QFont& font) {
  LOGFONT lf{};
  const std::string face = font.family().toUtf8().toStdString();
  // Cuts a long family name, in bytes, to leave the last one zero as the terminator.
  std::memcpy(lf.lfFaceName, face.data(), std::min(face.size(), sizeof lf.lfFaceName - 1));
  int pixels = font.pixelSize();
  if (pixels <= 0) pixels = QFontInfo(font).pixelSize();
  // The last resort converts points at 96 dpi, rounded: 9 points give 12 pixels, 10 points give
  // 13.
  if (pixels <= 0) pixels = static_cast<int>(font.pointSizeF() * 96.0 / 72.0 + 0.5);
  lf.lfHeight = -std::max(pixels, 1);
  lf.lfWeight = font.weight() >= QFont::Bold ? 700 : 400;
  lf.lfItalic = font.italic() ? 1 : 0;
  lf.lfUnderline = font.underline() ? 1 : 0;
  lf.lfStrikeOut = font.strikeOut() ? 1 : 0;
  return lf;
}

LOGFONT MenuLogFont() {
  QFont font = qApp ? QApplication::font("QMenu") : QFont();
  LOGFONT lf = LogFontFromQFont(font);
  // The weight is fixed whatever the application's font has, so normal and bold labels stay
  // distinct.
  lf.lfWeight = 400;
  return lf;
}

LOGFONT MenuBoldLogFont() {
  LOGFONT lf = MenuLogFont();
  lf.lfWeight = 700;
  return lf;
}

CTextStyle& MenuTextStyle() { return Get().normal; }
CTextStyle& MenuBoldTextStyle() { return Get().bold; }
void ResetUiFonts() { g_fonts.reset(); }

int TextWidth(CTextStyle& style, const std::string& text) {
  if (text.empty()) return 0;
  return Measure(style, text).Width();
}

int TextHeight(CTextStyle& style, const std::string& text) {
  // Empty text is measured as a space, so it still has the height of a line, while TextWidth gives
  // 0 for it.
  return Measure(style, text.empty() ? std::string(" ") : text).Height();
}

}  // namespace ui
