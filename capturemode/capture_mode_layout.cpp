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

CaptureModeLayout LayOutCaptureMode(QSize client, int xMax, int yMax) {
  if (xMax <= 0) xMax = kDefaultXMax;
  if (yMax <= 0) yMax = kDefaultYMax;
  CaptureModeLayout l;
  const int w = std::min(client.width(), xMax);
  const int h = std::min(client.height(), yMax);
  l.area = QRect((client.width() - w) / 2, (client.height() - h) / 2, std::max(w, 0), std::max(h, 0));

  const int panelTop = l.area.bottom() + 1 - kPanelHeight;
  const int stripTop = panelTop - kStripHeight;
  l.preview = QRect(l.area.left(), l.area.top(), l.area.width(), std::max(stripTop - l.area.top(), 0));
  l.strip = QRect(l.area.left(), stripTop, l.area.width(), kStripHeight);

  const int listTop = panelTop + kCheckHeight + 4;
  const int listHeight = kPanelHeight - kCheckHeight - 4 - kMargin;
  int x = l.area.left() + kMargin;
  l.frameCheck = QRect(x, panelTop, kListWidth, kCheckHeight);
  l.frameList = QRect(x, listTop, kListWidth, listHeight);
  x += kListWidth + kMargin;
  l.backgroundCheck = QRect(x, panelTop, kListWidth, kCheckHeight);
  l.backgroundList = QRect(x, listTop, kListWidth, listHeight);
  x += kListWidth + 2 * kMargin;

  const int labelWidth = 80;
  const int boxWidth = 32;
  l.maskCheck = QRect(x, panelTop, labelWidth + boxWidth, kCheckHeight);
  l.maskLabel = QRect(x, panelTop + 26, labelWidth, kCheckHeight);
  l.maskColor = QRect(x + labelWidth, panelTop + 26, boxWidth, kCheckHeight);
  l.keyLabel = QRect(x, panelTop + 52, labelWidth, kCheckHeight);
  l.keyColor = QRect(x + labelWidth, panelTop + 52, boxWidth, kCheckHeight);
  const int sliderWidth = std::max(std::min(l.area.right() - kMargin - x, 240), 60);
  l.tolerance = QRect(x, panelTop + 80, sliderWidth, 24);
  return l;
}
