// The drawing seams every control shares: system colours, canvases shown in widgets, the
// menu font, the visual style with its no-style fallback, and rectangle tooltips.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QPalette>
#include <QTest>
#include <QToolTip>

#include <cstdint>
#include <vector>

#include "controls/canvas_widget.h"
#include "controls/sys_colors.h"
#include "controls/tooltip_window.h"
#include "controls/ui_fonts.h"
#include "controls/visual_theme.h"
#include "imaging/gdi_functions.h"
#include "support/patience.h"

namespace {

// The colour source and the application palette are process-wide. This test expects the classic
// table on entry and puts both back, or later tests that use COLOR_BTNFACE would see the changed
// colours.
TEST(SysColors, ClassicTableInTestsAndThePaletteInTheProgram) {
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(212, 208, 200));
  EXPECT_EQ(GetSysColor(COLOR_ACTIVECAPTION), RGB(10, 36, 106));
  EXPECT_EQ(GetSysColor(COLOR_BTNHIGHLIGHT), RGB(255, 255, 255));
  EXPECT_EQ(GetSysColor(COLOR_3DFACE), GetSysColor(COLOR_BTNFACE));
  // An index without a colour gives 0, the same value as RGB(0, 0, 0), so a caller cannot tell it
  // from black.
  EXPECT_EQ(GetSysColor(25), 0u) << "unknown index";

  const QPalette saved = QApplication::palette();
  QPalette p = saved;
  p.setColor(QPalette::Active, QPalette::Button, QColor(1, 2, 3));
  p.setColor(QPalette::Active, QPalette::Highlight, QColor(200, 100, 50));
  QApplication::setPalette(p);
  ui::SetSysColorSource(ui::SysColorSource::kPalette);
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(1, 2, 3));
  EXPECT_EQ(GetSysColor(COLOR_ACTIVECAPTION), RGB(200, 100, 50));
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), RGB(200, 100, 50));
  ui::SetSysColorSource(ui::SysColorSource::kClassic);
  QApplication::setPalette(saved);
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(212, 208, 200));
}

TEST(CanvasWidget, ConversionsKeepColourOrderAndEdges) {
  // Right and bottom of a RECT lie one past the last pixel, so the width is 13 - 3 = 10.
  // QRect::right() gives 12, which is why the way back cannot take it over unchanged.
  const RECT r{3, 4, 13, 24};
  EXPECT_EQ(ui::ToQRect(r), QRect(3, 4, 10, 20));
  EXPECT_EQ(ui::ToRect(ui::ToQRect(r)), r);
  EXPECT_EQ(ui::ToQColor(RGB(10, 20, 30)), QColor(10, 20, 30));
  EXPECT_EQ(ui::ToColorRef(QColor(10, 20, 30)), RGB(10, 20, 30));
  EXPECT_EQ(ui::ToQPoint(POINT{5, -6}), QPoint(5, -6));
}

TEST(CanvasWidget, RowsConvertToOpaque32BitPixelsOfEveryLength) {
  // Lengths around the converter's 4- and 16-pixel steps; each row is its own allocation,
  // so a read past its last pixel is caught under the address sanitizer, and the word
  // after the target's last pixel must stay as it was.
  for (int count = 0; count <= 70; ++count) {
    SCOPED_TRACE(count);
    std::vector<uint8_t> row(static_cast<size_t>(count) * 3);
    // 37 is odd, so the byte values repeat only after 256 steps and the 210 bytes of the longest
    // row all differ. A pixel read from a wrong offset cannot match by chance.
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 37 + 11);
    std::vector<uint32_t> out(static_cast<size_t>(count) + 1, 0x12345678u);
    ui::BgrRowToRgb32(row.data(), out.data(), count);
    for (int x = 0; x < count; ++x) {
      const uint8_t* p = row.data() + 3 * x;
      // Bytes come as blue, green, red. The first pixel, 11, 48, 85 or 0x0B, 0x30, 0x55, becomes
      // 0xFF55300B with the top byte as full alpha.
      ASSERT_EQ(out[static_cast<size_t>(x)], 0xFF000000u | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]) << x;
    }
    EXPECT_EQ(out.back(), 0x12345678u);
  }
}

TEST(CanvasWidget, ImageSharesTheCanvasPixelsInScreenOrder) {
  COffscreenCanvas canvas;
  ASSERT_TRUE(canvas.Create(nullptr, 0, 0, 7, 3));  // 21 bytes a row, padded to 24
  // The last pixel starts at byte 2 * 24 + 18 = 66. An image that took the rows as 21 bytes would
  // look at byte 60, and one with its rows upside down would find the pixel in row 0.
  canvas.SetPixel(6, 2, RGB(255, 0, 0));
  canvas.SetPixel(0, 0, RGB(0, 0, 255));
  const QImage image = ui::CanvasImage(canvas);
  // constBits() is used because bits() may detach the image and copy the pixels. The memory stays
  // the canvas's, so the image is usable only while the canvas keeps it.
  EXPECT_EQ(image.constBits(), canvas.Bits()) << "no copy";
  EXPECT_EQ(image.pixelColor(6, 2), QColor(255, 0, 0));
  EXPECT_EQ(image.pixelColor(0, 0), QColor(0, 0, 255));
}

class CFilledWidget : public ui::CCanvasWidget {
 public:
  int paints = 0;
  COLORREF color = RGB(0, 128, 255);

 protected:
  // Fills the whole client area and marks its last pixel, at right - 1 and bottom - 1, so that a
  // copy that drops or shifts the end of a row shows up in the grabbed picture.
  bool PaintCanvas(COffscreenCanvas& canvas, const RECT& client) override {
    ++paints;
    FillSolid(&canvas, &client, color);
    canvas.SetPixel(client.right - 1, client.bottom - 1, RGB(255, 255, 0));
    return true;
  }
};

TEST(CanvasWidget, PaintsThroughTheCanvasWithoutErasing) {
  CFilledWidget w;
  w.resize(41, 30);  // not a multiple of 4: the copy's tail
  EXPECT_TRUE(w.testAttribute(Qt::WA_OpaquePaintEvent));
  EXPECT_TRUE(w.testAttribute(Qt::WA_NoSystemBackground));
  const QImage shot = w.grab().toImage();
  EXPECT_GE(w.paints, 1);
  EXPECT_EQ(shot.pixelColor(0, 0), QColor(0, 128, 255));
  EXPECT_EQ(shot.pixelColor(40, 29), QColor(255, 255, 0));
  EXPECT_EQ(shot.pixelColor(39, 29), QColor(0, 128, 255));
  EXPECT_EQ(w.Canvas().Width(), 41);
}

TEST(UiFonts, MenuFontMeasuresAsItDraws) {
  const LOGFONT lf = ui::MenuLogFont();
  // A negative LOGFONT height asks for a character height, a positive one for a cell height that
  // includes the internal leading.
  EXPECT_LT(lf.lfHeight, 0);
  EXPECT_EQ(ui::MenuBoldLogFont().lfWeight, 700);
  CTextStyle& style = ui::MenuTextStyle();
  const int w1 = ui::TextWidth(style, "Snapshot");
  const int w2 = ui::TextWidth(style, "Snapshot Snapshot");
  EXPECT_GT(w1, 10);
  EXPECT_GT(w2, 2 * w1);
  EXPECT_EQ(ui::TextWidth(style, ""), 0);
  EXPECT_GE(ui::TextWidth(ui::MenuBoldTextStyle(), "Snapshot"), w1);
  // The drawn ink stays inside the measured width.
  COffscreenCanvas canvas;
  ASSERT_TRUE(canvas.Create(nullptr, 0, 0, 200, 40));
  const RECT all{0, 0, 200, 40};
  FillSolid(&canvas, &all, RGB(255, 255, 255));
  style.color = RGB(0, 0, 0);
  ASSERT_TRUE(style.DrawText(&canvas, "Snapshot", &all));
  // Columns are scanned from left to right, so lastInk ends as the rightmost column with a pixel
  // that is not pure white, smoothed edges included. If nothing was drawn it stays -1 and the next
  // check fails.
  int lastInk = -1;
  for (int x = 0; x < 200; ++x)
    for (int y = 0; y < 40; ++y)
      if (canvas.GetPixel(x, y) != RGB(255, 255, 255)) lastInk = x;
  EXPECT_GT(lastInk, 0);
  // Text w1 wide that starts at x 0 ends in column w1 - 1; the limit allows two columns more.
  EXPECT_LE(lastInk, w1 + 1);
}

// A stand-in library whose entries a test can take away.
int g_opened = 0, g_closed = 0;
// The handle is a made-up number, which works because none of the fakes reads through it. NOSUCH
// plays a class the library refuses.
HTHEME FakeOpen(QWidget*, const char* cls) {
  ++g_opened;
  return std::string(cls) == "NOSUCH" ? nullptr : reinterpret_cast<HTHEME>(0x1234);
}
int FakeClose(HTHEME) { return ++g_closed, 0; }
// Paints one recognisable colour whatever the part and state. Zero means success here, while
// CVisualTheme::DrawBackground reports success as 1.
int FakeDraw(HTHEME, COffscreenCanvas* dc, int, int, const RECT* r, const RECT*) {
  return FillSolid(dc, r, RGB(1, 2, 3)) ? 0 : -1;
}
int FakeThemed() { return 1; }

class VisualTheme : public ::testing::Test {
 protected:
  // The tests hand over pointers to libraries on their own stack, so the source must be cleared
  // before the next test. TearDown does it even when an ASSERT has left the body early.
  void TearDown() override { ui::SetThemeLibrarySource(nullptr); }
};

TEST_F(VisualTheme, WithoutTheLibraryEveryControlDrawsItself) {
  ui::SetThemeLibrarySource(nullptr);
  EXPECT_EQ(LoadThemeLibrary(), 0);
  EXPECT_EQ(IsAppThemed(), 0);
  QWidget w;
  EXPECT_EQ(IsWindowThemed(&w), 0);
  CVisualTheme theme(&w, "BUTTON");
  EXPECT_FALSE(theme.IsOpen());
  COffscreenCanvas canvas;
  ASSERT_TRUE(canvas.Create(nullptr, 0, 0, 16, 16));
  const RECT r{0, 0, 16, 16};
  EXPECT_EQ(theme.DrawBackground(&canvas, BP_CHECKBOX, CBS_CHECKEDNORMAL, &r, nullptr), 0);
  EXPECT_EQ(theme.Close(), 0);
}

TEST_F(VisualTheme, MissingEntriesOpenCloseAndDrawAsFarAsTheyGo) {
  ui::ThemeLibrary noDraw{FakeOpen, FakeClose, nullptr, FakeThemed};
  ui::SetThemeLibrarySource(&noDraw);
  QWidget w;
  COffscreenCanvas canvas;
  ASSERT_TRUE(canvas.Create(nullptr, 0, 0, 8, 8));
  const RECT r{0, 0, 8, 8};
  g_closed = 0;
  {
    // No LoadThemeLibrary() call comes before this open, so a theme has to open right after the
    // source is set.
    CVisualTheme theme(&w, "TOOLBAR");
    EXPECT_TRUE(theme.IsOpen()) << "themes still open";
    EXPECT_EQ(theme.DrawBackground(&canvas, TP_BUTTON, TS_HOT, &r, nullptr), 0);
    EXPECT_EQ(theme.Close(), 1);
    EXPECT_EQ(theme.Close(), 0) << "a second close is harmless";
  }
  EXPECT_EQ(g_closed, 1) << "the destructor closes nothing twice";
  // Asking whether the window is themed opens a theme of its own, which is why the close count
  // rises from 1 to 2.
  EXPECT_EQ(IsWindowThemed(&w), 1);
  EXPECT_EQ(g_closed, 2) << "the window check closes its theme";

  ui::ThemeLibrary full{FakeOpen, FakeClose, FakeDraw, FakeThemed};
  ui::SetThemeLibrarySource(&full);
  CVisualTheme theme(&w, "TOOLBAR");
  EXPECT_EQ(theme.DrawBackground(&canvas, TP_BUTTON, TS_HOT, &r, nullptr), 1);
  EXPECT_EQ(canvas.GetPixel(3, 3), RGB(1, 2, 3));
  EXPECT_EQ(theme.Open(&w, "NOSUCH"), 0);
  EXPECT_FALSE(theme.IsOpen());
  // A library unloaded under an open theme: the handle is forgotten, never closed later.
  EXPECT_EQ(theme.Open(&w, "BUTTON"), 1);
  const int closedBefore = g_closed;
  UnloadThemeLibrary();
  EXPECT_EQ(theme.Close(), 0);
  LoadThemeLibrary();
  // Closing again after a reload tells a forgotten handle from one that merely had no library to
  // close it: a kept handle would now reach FakeClose and raise the count.
  EXPECT_EQ(theme.Close(), 0);
  EXPECT_EQ(g_closed, closedBefore);
}

// Draws a part with the application's style into a face-coloured canvas.
QImage StyleDraw(QWidget* w, const char* cls, int part, int state, int* result) {
  static COffscreenCanvas canvas;
  canvas.Destroy();
  canvas.Create(nullptr, 0, 0, 20, 20);
  const RECT r{2, 2, 18, 18};
  const RECT all{0, 0, 20, 20};
  FillSolid(&canvas, &all, GetSysColor(COLOR_BTNFACE));
  CVisualTheme theme(w, cls);
  *result = theme.DrawBackground(&canvas, part, state, &r, nullptr);
  // CanvasImage only refers to the canvas memory, and the next call rebuilds that canvas. Without
  // copy() the picture of the first state would be lost before the caller compares it with the
  // second.
  return ui::CanvasImage(canvas).copy();
}

TEST_F(VisualTheme, TheStyleDrawsTheClassesTheControlsUse) {
  ui::SetThemeLibrarySource(ui::QStyleThemeLibrary());
  QWidget w;
  EXPECT_EQ(IsAppThemed(), 0) << "not loaded yet";
  EXPECT_EQ(LoadThemeLibrary(), 1);
  EXPECT_EQ(IsAppThemed(), 1);
  EXPECT_EQ(IsWindowThemed(&w), 1);
  struct Case {
    const char* cls;
    int part, stateA, stateB;  // two states that must look different
  } cases[] = {
      {"BUTTON", BP_CHECKBOX, CBS_UNCHECKEDNORMAL, CBS_CHECKEDNORMAL},
      {"BUTTON", BP_RADIOBUTTON, RBS_UNCHECKEDNORMAL, RBS_CHECKEDNORMAL},
      {"TREEVIEW", TVP_GLYPH, GLPS_CLOSED, GLPS_OPENED},
      {"TOOLBAR", TP_BUTTON, TS_NORMAL, TS_PRESSED},
      {"BUTTON", BP_PUSHBUTTON, PBS_NORMAL, PBS_PRESSED},
  };
  const QImage blank = [] {
    // Images of different formats never compare equal, so blank needs the canvas's 24-bit,
    // blue-first layout; otherwise the comparisons with it would pass whatever was drawn.
    QImage i(20, 20, QImage::Format_BGR888);
    i.fill(ui::ToQColor(GetSysColor(COLOR_BTNFACE)));
    return i;
  }();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cls) + " part " + std::to_string(c.part));
    int ra = 0, rb = 0;
    const QImage a = StyleDraw(&w, c.cls, c.part, c.stateA, &ra);
    const QImage b = StyleDraw(&w, c.cls, c.part, c.stateB, &rb);
    EXPECT_EQ(ra, 1);
    EXPECT_EQ(rb, 1);
    EXPECT_NE(a, b);
    EXPECT_NE(b, blank);
  }
  int r = 0;
  const QImage close = StyleDraw(&w, "WINDOW", WP_CLOSEBUTTON, CBS_NORMAL, &r);
  EXPECT_EQ(r, 1);
  EXPECT_NE(close, blank);
  StyleDraw(&w, "TREEVIEW", 99, 1, &r);
  EXPECT_EQ(r, 0) << "a part the style lacks reports failure";
  CVisualTheme unknown(&w, "SCROLLBAR");
  EXPECT_FALSE(unknown.IsOpen());
  CVisualTheme list(&w, "EXPLORER;TREEVIEW");
  EXPECT_TRUE(list.IsOpen()) << "a class list takes the first known class";
}

TEST(ToolTipWindow, ShowsTheTextOfTheRectangleUnderTheMouse) {
  QWidget window;  // the bar's window, as a docked bar lies inside the main window
  window.resize(240, 80);
  QWidget& owner = *new QWidget(&window);
  owner.setGeometry(20, 20, 200, 40);
  window.show();
  CToolTipWindow tips;
  EXPECT_EQ(tips.AddTool(RECT{0, 0, 10, 10}, "x"), 0) << "no tooltip window yet";
  ASSERT_EQ(tips.Create(&owner), 1);
  EXPECT_EQ(tips.AddTool(RECT{10, 0, 50, 40}, "Snapshot & <save>"), 1);
  EXPECT_EQ(tips.AddTool(RECT{60, 0, 100, 40}, "Second"), 1);
  EXPECT_STREQ(tips.ToolTextAt(20, 20), "Snapshot & <save>");
  EXPECT_STREQ(tips.ToolTextAt(99, 39), "Second");
  EXPECT_EQ(tips.ToolTextAt(55, 20), nullptr);
  EXPECT_EQ(tips.ToolTextAt(100, 20), nullptr) << "right edge excluded";

  // Sending the help event directly skips the hover delay. It carries the point twice, in the
  // owner's coordinates, which the tool rectangles use, and in screen coordinates.
  QHelpEvent over(QEvent::ToolTip, QPoint(20, 20), owner.mapToGlobal(QPoint(20, 20)));
  QApplication::sendEvent(&owner, &over);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_TRUE(QToolTip::text().contains("Snapshot &amp; &lt;save&gt;")) << "shown as plain text";
  QHelpEvent gap(QEvent::ToolTip, QPoint(55, 20), owner.mapToGlobal(QPoint(55, 20)));
  QApplication::sendEvent(&owner, &gap);
  (void)QTest::qWaitFor([] { return !QToolTip::isVisible(); }, kPatienceMs);  // hides after a short delay
  EXPECT_FALSE(QToolTip::isVisible());

  // The mouse resting over a tool while another window is active still shows its text.
  QWidget other;
  other.resize(50, 50);
  other.move(400, 0);
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  ASSERT_FALSE(window.isActiveWindow());
  // The old tip must be gone first, or the wait below would end on it instead of on one raised by
  // the mouse.
  QToolTip::hideText();
  (void)QTest::qWaitFor([] { return !QToolTip::isVisible(); }, kPatienceMs);
  QTest::mouseMove(&owner, QPoint(70, 20));
  (void)QTest::qWaitFor([] { return QToolTip::isVisible(); }, kPatienceMs);
  EXPECT_TRUE(QToolTip::isVisible()) << "no tooltip while the window is inactive";
  EXPECT_TRUE(QToolTip::text().contains("Second"));
  QToolTip::hideText();

  ASSERT_EQ(tips.Create(&owner), 1);
  EXPECT_EQ(tips.ToolCount(), 0) << "a new tooltip starts without tools";
  tips.Destroy();
  EXPECT_FALSE(tips.Exists());
  EXPECT_EQ(tips.AddTool(RECT{0, 0, 10, 10}, "x"), 0);
}

TEST(ToolTipWindow, OutlivingItsOwnerIsHarmless) {
  CToolTipWindow tips;
  {
    QWidget owner;
    tips.Create(&owner);
    EXPECT_TRUE(tips.Exists());
  }
  // The owner was destroyed first, so the object must have noticed and let go of it; the calls
  // below and the destructor have to work without an owner.
  EXPECT_FALSE(tips.Exists());
  EXPECT_EQ(tips.AddTool(RECT{0, 0, 1, 1}, "x"), 0);
  tips.Destroy();
}

}  // namespace
