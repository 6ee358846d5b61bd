/*
 * Turns a list of menu items into sizes, screen positions, rows and pixels without needing a
 * window. MeasureMenu yields the size and row height, ComputeMenuRect fits that size onto a
 * screen, and LayoutMenuRows stacks the items using the row height it is given. Hit testing,
 * MenuItemRect and painting all go through LayoutMenuRows, so clicks match the picture as long as
 * callers pass the same row height and client size. The background must be painted before the
 * items, since its fills cover the whole canvas. No state is kept between calls.
 */
#include "controls/popup_menu_layout.h"

#include <algorithm>

#include "controls/button_strip.h"
#include "controls/menu_item.h"
#include "controls/popup_menu.h"
#include "imaging/gdi_functions.h"
#include "imaging/icon_functions.h"
#include "imaging/offscreen_canvas.h"
#include "imaging/text_style.h"

namespace {

constexpr int kScreenMargin = 10;
constexpr int kTopInset = 4;
constexpr int kSeparatorHeight = 6;
constexpr int kMinWidth = 80;

int AverageChannel(COLORREF c) { return (GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3; }

// Holds the list's mutex for the whole walk, callbacks included. A callback ends the walk by
// returning false. If the guard does not get the lock, no item is visited and the caller gets the
// same result as from an empty list.
template <class F>
void ForEachItem(CMenuItemList& items, F&& f) {
  CMutexGuard guard(items.Mutex(), items.LockTimeoutMs());
  if (!guard) return;
  for (MENUITEM* item = items.FirstItem(); item; item = CMenuItemList::NextItem(item)) {
    if (!f(item)) break;
  }
}

void FillTriangleRight(COffscreenCanvas* dc, int x, int top, int bottom, int tipX, COLORREF fill) {
  // Columns from the vertical side to the tip, each narrowing toward the row's middle.
  const int mid = (top + bottom) / 2;
  // The loop also runs once when the tip lies at x, so the divisor must not be zero.
  const int span = std::max(1, tipX - x);
  for (int cx = x; cx <= tipX; ++cx) {
    const int t1 = top + (mid - top) * (cx - x) / span;
    const int b1 = bottom - (bottom - mid) * (cx - x) / span;
    // The right and bottom edges are exclusive, hence the + 1. From top 29 to bottom 37 the first
    // column covers rows 29 to 37 and the tip only row 33.
    RECT col{cx, t1, cx + 1, b1 + 1};
    FillSolid(dc, &col, fill);
  }
}

}  // namespace

// With n = 40, (10, 20, 30) is first raised to (50, 60, 70) and then scaled to (57, 69, 80). In
// (200, 20, 30) one channel is not below 40, so it is only scaled, to (231, 23, 34). A negative n
// leaves black unchanged, because scaling 0 gives 0.
COLORREF LightenColor(COLORREF color, int n) {
  if (n == 0) return color;
  int r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
  if (n > 0 && r < n && g < n && b < n) r += n, g += n, b += n;
  auto ch = [n](int c) { return std::clamp(c + ((n * c) >> 8), 0, 255); };
  return RGB(static_cast<uint32_t>(ch(r)), static_cast<uint32_t>(ch(g)), static_cast<uint32_t>(ch(b)));
}

MenuMeasure MeasureMenu(CMenuItemList& items, const MenuTextMeasure& measure) {
  MenuMeasure m;
  m.rowHeight = 20;
  // The 4 pixels of kTopInset above the first row plus 4 below the last.
  m.height = 8;
  int widest = 0;
  bool any = false;
  ForEachItem(items, [&](MENUITEM* item) {
    any = true;
    if (item->IsSeparator()) {
      m.height += kSeparatorHeight;
      return true;
    }
    const MenuTextSize size = measure(item->text);
    int need = size.width + 15;
    if (item->strip) need += item->strip->GetLength();
    widest = std::max(widest, need);
    if (size.height <= 20) {
      m.height += 20;
    } else {
      m.height += size.height;
      m.rowHeight = size.height;
    }
    return true;
  });
  // No item was visited, so the menu is sized for the placeholder text: one row plus the same 8
  // pixels, 28 at the default row height.
  if (!any) {
    const MenuTextSize size = measure(kEmptyMenuText);
    widest = size.width;
    if (size.height <= 20) {
      m.height = 28;
    } else {
      m.rowHeight = size.height;
      m.height = size.height + 8;
    }
  }
  // The three row heights make room for the image columns and the submenu arrow beside the text. A
  // text 100 pixels wide without a strip needs 115, which makes the menu 175 wide at row height
  // 20.
  m.width = std::max(widest + 3 * m.rowHeight, kMinWidth);
  return m;
}

RECT MenuRectAt(const MenuMeasure& size, int x, int y, const RECT& screen) {
  x = std::max(x, screen.left + kScreenMargin);
  y = std::max(y, screen.top + kScreenMargin);
  return RECT{x, y, x + size.width, y + size.height};
}

RECT ComputeMenuRect(const RECT& anchor, const MenuMeasure& size, bool opensUpward, bool opensRight,
                     const RECT& screen) {
  // A submenu overlaps its item's rectangle by one pixel, so that no gap shows between them. A
  // point anchor has no extent and gets no shift.
  const int dx = anchor.Width() > 0 ? 1 : 0;
  const int dy = anchor.Height() > 0 ? 1 : 0;
  int x = opensRight ? anchor.right - dx : anchor.right + dx - size.width;
  int y = opensUpward ? anchor.bottom + dy - size.height : anchor.bottom - dy;
  // Turns the menu to the anchor's left side. On a screen 1920 wide, an anchor from 1700 to 1850
  // and a width of 200 give x = 1849; the right edge 2049 exceeds 1910, so x becomes 1501.
  if (x + size.width > screen.right - kScreenMargin) x = anchor.left + dx - size.width;
  if (y < screen.top) y = anchor.top - dy;
  RECT r = MenuRectAt(size, x, y, screen);
  // Turning may not have been enough, so the menu is now pushed back inside, even if it then
  // covers the anchor.
  if (r.right > screen.right - kScreenMargin) {
    r.left = screen.right - kScreenMargin - size.width;
    r.right = r.left + size.width;
  }
  if (r.bottom > screen.bottom - kScreenMargin) {
    r.top = screen.bottom - kScreenMargin - size.height;
    r.bottom = r.top + size.height;
  }
  // The left and top margins win when the menu is larger than the screen. With height 700 on a
  // screen 600 high, the step above gives top -110, and this moves it to 10, letting the bottom
  // run off the screen.
  return MenuRectAt(size, r.left, r.top, screen);
}

// The rows point at the list's own items, so they are valid only while those items stay in the
// list.
std::vector<MenuRow> LayoutMenuRows(CMenuItemList& items, int rowHeight, int clientHeight) {
  std::vector<MenuRow> rows;
  int y = kTopInset;
  ForEachItem(items, [&](MENUITEM* item) {
    // A row that starts inside the client area is kept even if it is cut off at the bottom; only
    // rows starting below it are dropped.
    if (y >= clientHeight) return false;
    const int h = item->IsSeparator() ? kSeparatorHeight : rowHeight;
    rows.push_back(MenuRow{item, y, h});
    y += h;
    return true;
  });
  return rows;
}

// Separators have rows too and can be returned, so a caller that wants a command has to check for
// them. A row's bottom is exclusive: a point on the border of two rows belongs to the lower one.
MENUITEM* HitTestMenu(CMenuItemList& items, int rowHeight, int clientWidth, int clientHeight, POINT point) {
  if (point.x < 2 || point.x >= clientWidth - 2) return nullptr;
  for (const MenuRow& row : LayoutMenuRows(items, rowHeight, clientHeight)) {
    if (point.y >= row.top && point.y < row.top + row.height) return row.item;
  }
  return nullptr;
}

RECT MenuItemRect(CMenuItemList& items, const MENUITEM* item, int rowHeight, int clientWidth, int clientHeight) {
  for (const MenuRow& row : LayoutMenuRows(items, rowHeight, clientHeight)) {
    // Must stay equal to itemRect in PaintMenuItems, or the reported rectangle no longer matches
    // the drawn one.
    if (row.item == item) return RECT{3, row.top, clientWidth - 4, row.top + row.height};
  }
  return RECT{};
}

bool PaintMenuBackground(COffscreenCanvas* dc, int style, const MenuColors& colors) {
  if (!dc || !dc->IsCreated()) return false;
  const RECT all = dc->GetRect();
  const COLORREF base = colors.menu;
  switch (style) {
    case 0:
      FillSolid(dc, &all, base);
      break;
    case 1:
      GradientFillV(dc, &all, LightenColor(base, 40), LightenColor(base, -40));
      break;
    case 3:
    case 4:
      GradientFillV(dc, &all, BrightenColor(colors.buttonFace, 50), BrightenColor(colors.buttonFace, -50));
      if (style == 3)
        dc->AddStreakNoise(5, 40);
      else
        dc->AddNoise(10);
      break;
    // Style 2 and any unlisted number: a four-colour gradient whose last colour follows the menu's
    // own highlight or the system's caption.
    default:
      GradientFill4(dc, &all, LightenColor(base, 40), LightenColor(base, -40), LightenColor(base, 40),
                    colors.custom ? colors.highlight : colors.activeCaption);
      break;
  }
  // Drawn last, as the fills above cover the border area as well.
  DrawFrame3D(dc, &all, 3, LightenColor(base, 120), LightenColor(base, -120), false);
  return true;
}

// The caller's text style is borrowed: its format and colour are changed while drawing and put
// back before returning true. The checks that return false come before any change.
bool PaintMenuItems(COffscreenCanvas* dc, CMenuItemList& items, const MenuPaint& paint) {
  if (!dc || !dc->IsCreated() || !paint.text) return false;
  CTextStyle& text = *paint.text;
  const COLORREF base = paint.colors.menu;
  const int w = dc->Width();
  const int h = dc->Height();
  dc->SetBkMode(TRANSPARENT);
  const DWORD savedFormat = text.format;
  const COLORREF savedColor = text.color;

  const std::vector<MenuRow> rows = LayoutMenuRows(items, paint.rowHeight, h);
  if (items.Count() == 0) {
    COLORREF up = LightenColor(base, -120), face = LightenColor(base, 120);
    // On a dark menu the two shades trade places, so the text on top is the dark one and its
    // offset copy the light one.
    if (AverageChannel(base) < 128) std::swap(up, face);
    RECT r{0, 0, w, h};
    text.format = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
    RECT shifted{r.left - 1, r.top - 1, r.right - 1, r.bottom - 1};
    text.color = up;
    text.DrawText(dc, kEmptyMenuText, &shifted);
    text.color = face;
    text.DrawText(dc, kEmptyMenuText, &r);
    text.format = savedFormat;
    text.color = savedColor;
    return true;
  }

  // The image columns are decided for the whole menu, not per item, so that all texts start at the
  // same x.
  bool anyIcon = false, anyIconAndCheck = false, anyCheck = false;
  for (const MenuRow& row : rows) {
    const MENUITEM* item = row.item;
    if (item->icon) anyIcon = true;
    if (item->checkState) anyCheck = true;
    if (item->icon && item->checkState) anyIconAndCheck = true;
  }
  const bool noCheckImages = !paint.checkImages[0] && !paint.checkImages[1] && !paint.checkImages[2] &&
                             !paint.checkImages[3];
  // At row height 20 images are 16 wide. One column puts icons at x = 7 and texts at 24; two
  // columns put them at 23 and 40, leaving the first column to the check image.
  const int checkColumns = anyIconAndCheck ? 2 : ((anyIcon || (noCheckImages && anyCheck)) ? 1 : 0);
  const int imageSize = paint.rowHeight - 4;
  const int x = 4;

  for (const MenuRow& row : rows) {
    const MENUITEM* item = row.item;
    const int top = row.top;
    if (item->IsSeparator()) {
      RECT l1{6, top + 2, w - 2, top + 3};
      RECT l2{6, top + 3, w - 2, top + 4};
      FillSolid(dc, &l1, LightenColor(base, 120));
      FillSolid(dc, &l2, LightenColor(base, -120));
      continue;
    }
    const RECT itemRect{3, top, w - 4, top + row.height};
    const bool hot = item == paint.hot;
    if (hot) {
      DrawFrame3D(dc, &itemRect, 1, LightenColor(base, -150), LightenColor(base, 100), false);
      RECT inner{itemRect.left + 1, itemRect.top + 1, itemRect.right - 1, itemRect.bottom - 1};
      GradientFillV(dc, &inner, LightenColor(paint.colors.highlight, 80), LightenColor(paint.colors.highlight, -120));
    }
    if (item->checkState) {
      // Read through the pointer at each paint, so the integer must outlive the item's use here,
      // and a changed value shows at the next paint.
      const bool checked = *item->checkState != 0;
      const CIcon* image = checked ? paint.checkImages[0] : paint.checkImages[2];
      const CIcon* hotImage = checked ? paint.checkImages[1] : paint.checkImages[3];
      if (hot && hotImage) image = hotImage;
      if (image) image->DrawTo(dc, x + 2, top + 2, imageSize, imageSize);
    }
    // An item with an icon makes checkColumns at least 1, so the offset is not negative here.
    if (item->icon) item->icon->DrawTo(dc, x + (checkColumns - 1) * imageSize + 3, top + 2, imageSize, imageSize);

    RECT textRect{x + imageSize * checkColumns + 4, top, itemRect.right, itemRect.bottom};
    text.format = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
    if (hot) {
      COLORREF up = LightenColor(paint.colors.highlightText, -150);
      COLORREF face = LightenColor(paint.colors.highlightText, 80);
      // On a bright highlight the darker shade becomes the face, which keeps the text readable.
      if (AverageChannel(paint.colors.highlight) > 128) std::swap(up, face);
      RECT shifted{textRect.left - 1, textRect.top - 1, textRect.right - 1, textRect.bottom - 1};
      text.color = up;
      text.DrawText(dc, item->text.c_str(), &shifted);
      text.color = face;
    } else {
      text.color = paint.colors.menuText;
    }
    text.DrawText(dc, item->text.c_str(), &textRect);

    if (item->submenu) {
      const int right = itemRect.right;
      const int bottom = itemRect.bottom;
      if (paint.arrowIcon) {
        RECT arrow{right - 18, top + 5, right - 8, bottom - 7};
        auto tinted = MakeTintedIcon(paint.arrowIcon, hot ? paint.colors.highlightText : paint.colors.menuText, base);
        // Falls back to the icon as supplied when no tinted one could be made.
        const CIcon* icon = tinted ? tinted.get() : paint.arrowIcon;
        icon->DrawTo(dc, arrow.left, arrow.top, arrow.Width(), arrow.Height());
      } else {
        const int left = right - 14, tip = right - 8, t = top + 5, b = bottom - 7, mid = (top + bottom) / 2;
        // An empty submenu gets a darker triangle, so it can be told apart before it is opened.
        const bool empty = item->submenu->Items().Count() == 0;
        FillTriangleRight(dc, left, t, b, tip, empty ? LightenColor(base, -80) : base);
        DrawLine(dc, LightenColor(base, 100), 1, left, t, left, b);
        DrawLine(dc, LightenColor(base, -40), 1, left, b, tip, mid);
        DrawLine(dc, LightenColor(base, -10), 1, tip, mid, left, t);
      }
    }
  }
  text.format = savedFormat;
  text.color = savedColor;
  return true;
}
