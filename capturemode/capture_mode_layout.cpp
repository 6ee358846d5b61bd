/*
 * Splits the window into rectangles without touching a widget. An area of at most xMax by yMax is
 * centred in the client, then divided from the bottom up into the panel, the button strip and the
 * preview, which gets the height that is left. Within the panel the right column is placed first
 * and the two lists share the remaining width.
 */
#include "capturemode/capture_mode_layout.h"

#include <algorithm>

namespace {

constexpr int kDefaultXMax = 800;
constexpr int kDefaultYMax = 600;
constexpr int kPanelHeight = 124;  // the lists' band at the bottom
constexpr int kStripHeight = 34;   // a strip button (26) and its margins
constexpr int kMargin = 8;
constexpr int kListWidth = 150;
constexpr int kCheckHeight = 20;

}  // namespace

CaptureModeLayout LayOutCaptureMode(QSize client, int xMax, int yMax, QSize text) {
  // Zero and negative limits mean the default, and a limit below the window's minimum is raised to
  // it.
  if (xMax <= 0) xMax = kDefaultXMax;
  if (yMax <= 0) yMax = kDefaultYMax;
  xMax = std::max(xMax, kCaptureModeMinWidth);
  yMax = std::max(yMax, kCaptureModeMinHeight);
  CaptureModeLayout l;
  const int w = std::min(client.width(), xMax);
  const int h = std::min(client.height(), yMax);
  l.area = QRect((client.width() - w) / 2, (client.height() - h) / 2, std::max(w, 0), std::max(h, 0));

  const int row = std::max(kCheckHeight, text.height());
  // The panel grows with the font so that four rows fit: a row of 20 needs 112 and keeps 124, a
  // row of 30 needs 152.
  const int panelHeight = std::max(kPanelHeight, 4 * (row + 6) + kMargin);
  // QRect::bottom() is the last row inside, hence the + 1. For an area 600 high at 0, the panel
  // starts at 476 and the strip at 442.
  const int panelTop = l.area.bottom() + 1 - panelHeight;
  const int stripTop = panelTop - kStripHeight;
  l.preview = QRect(l.area.left(), l.area.top(), l.area.width(), std::max(stripTop - l.area.top(), 0));
  l.strip = QRect(l.area.left(), stripTop, l.area.width(), kStripHeight);

  // The colour and tolerance column at the right; the lists share what is left of it.
  const int labelWidth = std::max(80, text.width());
  const int boxWidth = 32;
  const int valueWidth = std::max(36, text.width() / 2);
  const int columnWidth = std::max(labelWidth + boxWidth, 240);
  // The first operand keeps room for two lists of minimum width. With an area 800 wide at 0 and
  // columnWidth 240, the column starts at max(332, 552) = 552 and each list is 260 wide.
  const int columnX = std::max(l.area.left() + kMargin + 2 * kListWidth + 3 * kMargin,
                               l.area.right() + 1 - kMargin - columnWidth);
  const int listWidth = std::max(kListWidth, (columnX - 2 * kMargin - (l.area.left() + kMargin) - kMargin) / 2);
  const int listTop = panelTop + row + 4;
  const int listHeight = panelHeight - row - 4 - kMargin;
  int x = l.area.left() + kMargin;
  l.frameCheck = QRect(x, panelTop, listWidth, row);
  l.frameList = QRect(x, listTop, listWidth, listHeight);
  x += listWidth + kMargin;
  l.backgroundCheck = QRect(x, panelTop, listWidth, row);
  l.backgroundList = QRect(x, listTop, listWidth, listHeight);

  x = columnX;
  const int step = row + 6;
  l.maskCheck = QRect(x, panelTop, labelWidth + boxWidth, row);
  l.maskLabel = QRect(x, panelTop + step, labelWidth, row);
  l.maskColor = QRect(x + labelWidth, panelTop + step, boxWidth, row);
  l.keyLabel = QRect(x, panelTop + 2 * step, labelWidth, row);
  l.keyColor = QRect(x + labelWidth, panelTop + 2 * step, boxWidth, row);
  l.toleranceLabel = QRect(x, panelTop + 3 * step, labelWidth, row);
  const int sliderWidth = std::max(columnWidth - labelWidth - valueWidth, 40);
  l.tolerance = QRect(x + labelWidth, panelTop + 3 * step, sliderWidth, row);
  l.toleranceValue = QRect(l.tolerance.right() + 1, panelTop + 3 * step, valueWidth, row);
  return l;
}
