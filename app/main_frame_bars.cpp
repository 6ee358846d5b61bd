// The main window's three button strips inside their bars, filled as the window's table
// says, and their click and draw notices.
#include <QToolBar>

#include "app/main_frame.h"
#include "app/res_icons.h"
#include "controls/button_bar_ctrl.h"

namespace {

// Builds the three strips and ties each to the window by a pair of message numbers, one for clicks
// and one for drawing. Both kinds arrive in OnButtonBarMessage: a click goes to the strip's
// command handler, while a draw notice asks the matching Pressed method and writes the answer into
// the item's flags. The checked look is thus worked out from the window's state at drawing time.
// BuildStrips needs the three bars to exist already.
struct StripItem {
  uint32_t id;  // 0: a separator
  int icon;
  const char* text;
};

// Ids, not positions, reach OnToolbarCmd, so 13 can sit between 5 and 6. OnButtonBarMessage tests
// 3 and 4 by number; renumbering them here means changing it too.
constexpr StripItem kToolbarItems[] = {
    {1, 276, "New Image"}, {2, 234, "Delete Image"}, {0, 0, nullptr},
    {3, 277, "Enable Publishing"}, {4, 278, "Enable Video Refresh"}, {0, 0, nullptr},
    {5, 279, "Properties"}, {13, 295, "View Image"}, {0, 0, nullptr},
    {6, 363, "E-Mail Image"}, {7, 364, "Save Image"}, {0, 0, nullptr},
    {8, 307, "Application Settings"}, {9, 280, "HTML Publisher"}, {0, 0, nullptr},
    {10, 272, "Capture Mode"}, {11, 281, "Capture Mode Settings"}, {0, 0, nullptr},
    {12, 282, "About"},
};

// The draw notice accepts ids 1 to 10 only; an item numbered 11 would never show as checked until
// that range grows.
constexpr StripItem kOverlayItems[] = {
    {1, 284, "Insert Text"}, {2, 285, "Insert Special Text"}, {0, 0, nullptr},
    {3, 286, "Insert Rect"}, {0, 0, nullptr},
    {4, 287, "Insert Time"}, {5, 288, "Insert Date"}, {0, 0, nullptr},
    {6, 289, "Insert Image"}, {7, 290, "Insert Watermark"}, {0, 0, nullptr},
    {8, 291, "Insert Video"}, {9, 292, "Insert Internet Image"}, {10, 293, "Insert Screenshot"},
};

// The strips' thickness in the bars (the bars' dialog templates are one button high).
constexpr int kStripThickness = 26;

// A strip lies along its bar: a row in a bar on a horizontal edge, a column on a vertical
// one, never shorter than `length`, which shows all its buttons.
void OrientStrip(CButtonBarCtrl* strip, Qt::Orientation orientation, int length) {
  // Each branch sets both limits because the strip may have lain the other way before: a maximum
  // width of 26 left from a column would squeeze a row. With length 440, a row is at least 440 by
  // 26, a column 26 by 440.
  if (orientation == Qt::Vertical) {
    strip->setMinimumSize(kStripThickness, length);
    strip->setMaximumSize(kStripThickness, QWIDGETSIZE_MAX);
    strip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  } else {
    strip->setMinimumSize(length, kStripThickness);
    strip->setMaximumSize(QWIDGETSIZE_MAX, kStripThickness);
    strip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
}

}  // namespace

void CMainFrame::BuildStrips() {
  auto makeStrip = [this](QToolBar* bar, int length, unsigned click, unsigned draw) {
    auto* strip = new CButtonBarCtrl(bar);
    strip->Bar().SetOwner(this, click, draw);
    OrientStrip(strip, bar->orientation(), length);
    // The signal reports later changes only, hence the direct call before it. With the strip as
    // context object, the connection ends when the strip is destroyed.
    connect(bar, &QToolBar::orientationChanged, strip,
            [strip, length](Qt::Orientation orientation) { OrientStrip(strip, orientation, length); });
    bar->addWidget(strip);
    return strip;
  };
  auto fill = [](CButtonBarCtrl* strip, const StripItem* items, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      const StripItem& it = items[i];
      if (it.id == 0) {
        strip->Bar().AddButton(0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
      } else {
        strip->Bar().AddButton(it.id, ResIcon(it.icon), nullptr, it.text, nullptr, nullptr, 0);
      }
    }
  };

  toolStrip_ = makeStrip(barToolbar_, 440, WM_TOOLBAR_CMD, WM_TOOLBAR_STATE);
  toolStrip_->setObjectName("ToolStrip");
  fill(toolStrip_, kToolbarItems, std::size(kToolbarItems));

  overlayStrip_ = makeStrip(barOverlay_, 300, WM_OVERLAYBAR_CMD, WM_OVERLAYBAR_STATE);
  overlayStrip_->setObjectName("OverlayStrip");
  fill(overlayStrip_, kOverlayItems, std::size(kOverlayItems));

  webStrip_ = makeStrip(barWebServer_, 760, WM_WEBBAR_CMD, WM_WEBBAR_STATE);
  webStrip_->setObjectName("WebStrip");
  // Filled by hand, since these items need captions, a second icon or flags, for which StripItem
  // has no fields.
  CButtonBar& web = webStrip_->Bar();
  web.SetTitle("");
  web.AddButton(1, CheckBoxIcon(false), "Run Web Server", nullptr, nullptr, CheckBoxIcon(true), 0);
  web.AddButton(0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  web.AddButton(3, ResIcon(309), "Open Root", nullptr, nullptr, nullptr, 0);
  web.AddButton(0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  web.AddButton(4, ResIcon(294), "Users: 0", nullptr, nullptr, nullptr, BBI_FLAT);
  web.AddButton(0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  web.AddButton(5, ResIcon(241), "Hits: 0", nullptr, nullptr, nullptr, BBI_FLAT);
  web.AddButton(0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  web.AddButton(6, ResIcon(241), "Server Address: ", nullptr, nullptr, nullptr, 0);
}

void CMainFrame::OnButtonBarMessage(unsigned message, uint32_t id, BUTTONBARITEM* item) {
  auto setChecked = [item](bool on) {
    if (!item) return;
    // Only the checked bit changes, so flags such as BBI_FLAT survive.
    item->flags = on ? (item->flags | BBI_CHECKED) : (item->flags & ~BBI_CHECKED);
  };
  switch (message) {
    case WM_TOOLBAR_CMD:
      OnToolbarCmd(id);
      break;
    case WM_TOOLBAR_STATE:
      if (id == 3 || id == 4) setChecked(ToolbarButtonPressed(id));
      break;
    case WM_OVERLAYBAR_CMD:
      OnOverlayBarCmd(id);
      // A click can change the armed tool and so the look of other buttons, which is refreshed
      // only by drawing them again.
      RedrawOverlayBar();
      break;
    case WM_OVERLAYBAR_STATE:
      if (id >= 1 && id <= 10) setChecked(OverlayButtonPressed(id));
      break;
    case WM_WEBBAR_CMD:
      OnWebBarCmd(id);
      break;
    case WM_WEBBAR_STATE:
      if (id == 1) setChecked(WebBarItemPressed(id));
      break;
    default:
      break;
  }
}

void CMainFrame::RedrawOverlayBar() {
  // The strip is null until BuildStrips has run. update() queues the paint, so repeated calls
  // merge into one.
  if (overlayStrip_) overlayStrip_->update();
}
