/*
 * Keeps a list of buttons and separators, works out where they go, draws them and turns mouse
 * input into messages to the owner. Paint records the rectangle it was given, and HitTest lays the
 * same items out in that rectangle again, so the mouse handlers find nothing before the first
 * paint. The handlers change only the hot and pressed pointers and the last mouse point, and the
 * next Paint turns these into item flags. The background strip and the two fill tiles are kept
 * between paints and rebuilt when needed.
 */
#include "controls/button_bar.h"

#include <QWidget>

#include <algorithm>

#include "controls/sys_colors.h"
#include "controls/window_messages.h"
#include "controls/ui_fonts.h"
#include "imaging/gdi_functions.h"
#include "imaging/icon_functions.h"

namespace {

constexpr size_t kMaxText = 255;

// A null text gives an empty string, and the limit counts bytes, not characters.
std::string Cut(const char* text) {
  if (!text) return std::string();
  std::string s(text);
  if (s.size() > kMaxText) s.resize(kMaxText);
  return s;
}

// Fills the shape with a tile repeated from the canvas origin (a pattern brush).
void FillShapeWithTile(COffscreenCanvas* dc, const buttonbar::Shape& shape, const COffscreenCanvas& tile) {
  if (!tile.IsCreated()) return;
  const int tw = tile.Width(), th = tile.Height();
  const int w = dc->Width(), h = dc->Height();
  auto put = [&](int x, int y) {
    // Pixels off the canvas are skipped, so a shape may reach past its edges.
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    // The tile repeats by remainder: with a tile 64 wide, x = 70 takes column 6. Neighbouring
    // shapes therefore show one continuous texture.
    const uint8_t* s = tile.Pixel(x % tw, y % th);
    uint8_t* d = dc->Pixel(x, y);
    d[0] = s[0], d[1] = s[1], d[2] = s[2];
  };
  int from = 0, to = 0;
  if (shape.horizontal) {
    // Corner 1 is at the top and corner 0 at the bottom, so this walks the rows and fills one span
    // in each. The vertical case below walks the columns between corners 1 and 2 in the same way.
    for (int y = shape.p[1].y; y < shape.p[0].y; ++y)
      if (buttonbar::ShapeSpan(shape, y, &from, &to))
        for (int x = std::max(from, 0); x < std::min(to, w); ++x) put(x, y);
  } else {
    for (int x = shape.p[1].x; x < shape.p[2].x; ++x)
      if (buttonbar::ShapeSpan(shape, x, &from, &to))
        for (int y = std::max(from, 0); y < std::min(to, h); ++y) put(x, y);
  }
}

// The outline of a cell's shape inside the cell (right and bottom edges on the last
// pixel): the start and top edges in one colour, the end and bottom edges in the other.
void DrawShapeEdges(COffscreenCanvas* dc, const buttonbar::Shape& s, COLORREF upper, COLORREF lower) {
  // The corners run from the start of the bottom edge up to the top, along it and back down, so
  // the first two lines are the start and top edges.
  DrawLine(dc, upper, 1, s.p[0].x, s.p[0].y, s.p[1].x, s.p[1].y);
  DrawLine(dc, upper, 1, s.p[1].x, s.p[1].y, s.p[2].x, s.p[2].y);
  DrawLine(dc, lower, 1, s.p[2].x, s.p[2].y, s.p[3].x, s.p[3].y);
  DrawLine(dc, lower, 1, s.p[3].x, s.p[3].y, s.p[0].x, s.p[0].y);
}

// A cell's right and bottom lie one past its last pixel, while lines are drawn on pixels. A cell
// from 10 to 50 gets its edges at 10 and 49.
buttonbar::Shape InnerShape(const RECT& cell, int slant, bool horizontal) {
  return buttonbar::ShapeOf(RECT{cell.left, cell.top, cell.right - 1, cell.bottom - 1}, slant, horizontal);
}

void DrawIcon16(COffscreenCanvas* dc, const CIcon* icon, int x, int y, bool disabled) {
  if (!icon) return;
  if (disabled) {
    // The tinted copy lives only for this call. If it cannot be made, nothing is drawn, so a
    // disabled icon never looks enabled.
    auto grey = MakeTintedIcon(icon, GetSysColor(COLOR_BTNFACE), 0);
    if (grey) grey->DrawTo(dc, x, y, 16, 16);
    return;
  }
  icon->DrawTo(dc, x, y, 16, 16);
}

// Draws the text twice, first a highlight one pixel right and down, then the real colour over it.
// The style is shared with other users, so its format and colour are put back at the end.
void DrawEmbossed(COffscreenCanvas* dc, CTextStyle& style, const std::string& text, RECT r, DWORD format,
                  COLORREF color) {
  const DWORD oldFormat = style.format;
  const COLORREF oldColor = style.color;
  style.format = format;
  RECT shadow{r.left + 1, r.top + 1, r.right + 1, r.bottom + 1};
  style.color = GetSysColor(COLOR_BTNHIGHLIGHT);
  style.DrawText(dc, text.c_str(), &shadow);
  style.color = color;
  style.DrawText(dc, text.c_str(), &r);
  style.format = oldFormat;
  style.color = oldColor;
}

}  // namespace

CButtonBar::CButtonBar() = default;

// Clears while the object is still a CButtonBar: in the base destructor a virtual call would no
// longer reach the OnDelete below.
CButtonBar::~CButtonBar() { Clear(); }

// The hot and pressed pointers point into the list, so they must let go of a node before the base
// class deals with it.
void CButtonBar::OnDelete(LISTNODE* node) {
  if (node == hot_) hot_ = nullptr;
  if (node == pressed_) pressed_ = nullptr;
  TLockedList<BUTTONBARITEM>::OnDelete(node);
}

// The address of the toggle variable is kept, and both painting and clicks use it, so the variable
// must outlive the item. An item without an icon becomes a separator.
int CButtonBar::AddButton(uint32_t id, std::shared_ptr<const CIcon> icon, const char* label, const char* tooltip,
                          int32_t* checkState, std::shared_ptr<const CIcon> checkedIcon, uint32_t flags) {
  BUTTONBARITEM item;
  item.id = id;
  item.icon = std::move(icon);
  item.checkedIcon = std::move(checkedIcon);
  item.label = Cut(label);
  item.tooltip = Cut(tooltip);
  item.checkState = checkState;
  item.flags = flags;
  return AddItem(&item) ? 1 : 0;
}

// Changes the first item with this id and returns 0 if there is none. Nothing is redrawn here; a
// new width takes effect with the next layout.
int CButtonBar::SetLabel(uint32_t id, const char* text) {
  for (BUTTONBARITEM* it = FirstItem(); it; it = NextItem(it)) {
    if (it->id == id) {
      it->label = Cut(text);
      return 1;
    }
  }
  return 0;
}

void CButtonBar::SetTitle(const char* text) { title_ = Cut(text); }

void CButtonBar::SetOwner(QObject* owner, unsigned clickMessage, unsigned drawMessage) {
  // Held through a QPointer, which turns null when the owner is destroyed, so later messages are
  // dropped.
  owner_ = owner;
  clickMessage_ = clickMessage;
  drawMessage_ = drawMessage;
}

// Message number 0 switches a notice off. An owner that does not implement IButtonBarOwner gets
// nothing.
void CButtonBar::Send(unsigned message, BUTTONBARITEM* item) {
  if (!message || !owner_) return;
  if (auto* owner = dynamic_cast<IButtonBarOwner*>(owner_.data())) owner->OnButtonBarMessage(message, item->id, item);
}

// Makes one entry for each list item in list order, separators included. Paint and HitTest rely on
// this when they count `i` along with the list.
buttonbar::Layout CButtonBar::LayoutFor(const RECT& rect) {
  buttonbar::LayoutParams params;
  params.bar = rect;
  params.slant = slant;
  params.endArea = endArea;
  params.minEndArea = minEndArea;
  std::vector<buttonbar::LayoutItem> items;
  items.reserve(Count());
  // A square rectangle counts as horizontal.
  const bool horizontal = !(rect.Height() > rect.Width());
  for (BUTTONBARITEM* it = FirstItem(); it; it = NextItem(it)) {
    buttonbar::LayoutItem li;
    li.hasIcon = it->icon != nullptr;
    li.farEnd = (it->flags & BBI_FAR_END) != 0;
    // The first icon whose size can be read sets the icon size for the whole bar.
    if (li.hasIcon && params.iconWidth == 0 && params.iconHeight == 0) {
      RECT size;
      if (GetIconSize(it->icon.get(), &size)) {
        params.iconWidth = size.Width();
        params.iconHeight = size.Height();
      }
    }
    // Labels are drawn only on horizontal bars, so a vertical one reserves no room for them.
    if (li.hasIcon && horizontal && !it->label.empty())
      li.labelWidth = measure_ ? measure_(it->label) : ui::TextWidth(ui::MenuTextStyle(), it->label);
    items.push_back(li);
  }
  return buttonbar::ComputeLayout(params, items);
}

BUTTONBARITEM* CButtonBar::HitTest(POINT point) {
  if (barRect_.IsEmpty()) return nullptr;
  const buttonbar::Layout layout = LayoutFor(barRect_);
  size_t i = 0;
  for (BUTTONBARITEM* it = FirstItem(); it; it = NextItem(it), ++i) {
    const buttonbar::ItemPlace& place = layout.items[i];
    // Separators and items that did not fit cannot be hit.
    if (!it->icon || !place.visible) continue;
    if (buttonbar::ShapeContains(buttonbar::ShapeOf(place.hitRect, slant, layout.horizontal), point.x, point.y))
      return it;
  }
  return nullptr;
}

// The result tells the host whether the hot item changed and a repaint is worthwhile.
int CButtonBar::OnMouseMove(unsigned keyFlags, POINT point) {
  lastPoint_ = point;
  BUTTONBARITEM* hot = HitTest(point);
  // A move without the left button means the release was never seen here, perhaps outside the
  // window, so the press is given up.
  if (!(keyFlags & MK_LBUTTON)) pressed_ = nullptr;
  const bool changed = hot != hot_;
  hot_ = hot;
  return changed ? 1 : 0;
}

int CButtonBar::OnLButtonDown(unsigned /*keyFlags*/, POINT point) {
  lastPoint_ = point;
  BUTTONBARITEM* item = HitTest(point);
  // The press is only remembered here; the click waits for the release.
  pressed_ = item && !(item->flags & BBI_INERT) ? item : nullptr;
  return pressed_ ? 1 : 0;
}

int CButtonBar::OnLButtonUp(unsigned /*keyFlags*/, POINT point) {
  lastPoint_ = point;
  BUTTONBARITEM* item = pressed_;
  // Cleared before the owner is told, so a handler that repaints or changes the list finds no
  // press still in progress.
  pressed_ = nullptr;
  if (item && !(item->flags & BBI_INERT) && HitTest(point) == item) {
    // The variable flips before the message goes out, so the owner reads the new state. Any
    // non-zero value becomes 0, and 0 becomes 1.
    if (item->checkState) *item->checkState = *item->checkState ? 0 : 1;
    Send(clickMessage_, item);
  }
  return 1;
}

// Keeps a piece of background 64 pixels long and as thick as the bar, which Paint repeats along
// it. A horizontal bar 30 high uses a 64 x 30 strip, and at a height of 40 the strip is made anew,
// because the gradient must span the full thickness.
bool CButtonBar::BuildStrip(const RECT& rect, bool horizontal) {
  const int thickness = horizontal ? rect.Height() : rect.Width();
  const int have = horizontal ? strip_.Height() : strip_.Width();
  const int length = horizontal ? strip_.Width() : strip_.Height();
  if (strip_.IsCreated() && have == thickness && length == 64) return true;
  strip_.Destroy();
  const int w = horizontal ? 64 : thickness, h = horizontal ? thickness : 64;
  if (!strip_.Create(nullptr, 0, 0, w, h)) return false;
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const RECT all{0, 0, w, h};
  if (horizontal)
    GradientFillV(&strip_, &all, BrightenColor(face, 30), BrightenColor(face, -30));
  else
    GradientFillH(&strip_, &all, BrightenColor(face, 30), BrightenColor(face, -30));
  strip_.AddStreakNoise(5, 40);
  // The fills that go with it are made from the same colours.
  hotTile_.Destroy();
  // DrawItem and DrawEndArea make these again on demand. Dropping the strip after a colour change
  // is therefore enough to renew all three.
  endTile_.Destroy();
  return true;
}

// Draws in layers: background, frame, items in list order, then the end area. The rectangle is
// stored before the first item is drawn, so an owner may call HitTest from the draw notice.
int CButtonBar::Paint(QWidget* window, COffscreenCanvas* dc, const RECT* rect) {
  if (!dc || !dc->IsCreated() || !rect) return 0;
  const buttonbar::Layout layout = LayoutFor(*rect);
  const bool horizontal = layout.horizontal;

  // Tooltips over the rectangles of this layout; a new rectangle means new tools.
  if (!(*rect == barRect_)) tooltip_.Destroy();
  barRect_ = *rect;
  // A horizontal bar with an end area shows the hot button's tooltip there, and needs the tooltip
  // window only when `noTooltipTitle` forbids that.
  const bool needTips = !horizontal || !endArea || noTooltipTitle;
  if (needTips && !tooltip_.Exists() && window && tooltip_.Create(window)) {
    size_t i = 0;
    for (BUTTONBARITEM* it = FirstItem(); it; it = NextItem(it), ++i) {
      const buttonbar::ItemPlace& place = layout.items[i];
      if (!it->icon || !place.visible || it->tooltip.empty()) continue;
      RECT r = place.rect;
      // The leaning ends are left out of the tool's rectangle: with a slant of 8, a cell from 10
      // to 50 gets a tool from 18 to 42.
      if (horizontal) r.left += slant, r.right -= slant;
      else r.top += slant, r.bottom -= slant;
      tooltip_.AddTool(r, it->tooltip.c_str());
    }
  }

  if (!BuildStrip(*rect, horizontal)) return 0;
  strip_.Tile(dc, rect);
  DrawFrame3D(dc, rect, 1, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW), false);

  size_t i = 0;
  for (BUTTONBARITEM* it = FirstItem(); it; it = NextItem(it), ++i) {
    const buttonbar::ItemPlace& place = layout.items[i];
    if (!it->icon) {
      if (!place.visible) continue;
      // A separator is a dark line with a light one beside it, leaning like the buttons. At 100
      // with a slant of 8, the dark line runs from 100 at the bottom to 108 at the top. No draw
      // notice is sent for it.
      const int at = place.separatorAt;
      const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), light = GetSysColor(COLOR_BTNHIGHLIGHT);
      if (horizontal) {
        DrawLine(dc, shadow, 1, at, rect->bottom, at + slant, rect->top);
        DrawLine(dc, light, 1, at + 1, rect->bottom, at + 1 + slant, rect->top);
      } else {
        DrawLine(dc, shadow, 1, rect->left, at, rect->right, at + slant);
        DrawLine(dc, light, 1, rect->left, at + 1, rect->right, at + 1 + slant);
      }
      continue;
    }
    if (!place.visible) {
      // A hidden item gets empty rectangles, so nobody uses its place from an earlier paint. The
      // owner gets no draw notice for it.
      it->itemRect = RECT{};
      it->iconRect = RECT{};
      continue;
    }
    if (!(it->flags & BBI_INERT)) {
      // Only the three computed flags are cleared; the owner's own flags stay. An inert item skips
      // this block and keeps the state the owner gave it.
      it->flags &= ~static_cast<uint32_t>(BBI_PRESSED | BBI_CHECKED | BBI_HOT);
      // The pressed look needs the mouse over the button. Dragging off lifts it while the press is
      // still remembered, and dragging back pushes it down again.
      if (it == pressed_ &&
          buttonbar::ShapeContains(buttonbar::ShapeOf(place.hitRect, slant, horizontal), lastPoint_.x, lastPoint_.y))
        it->flags |= BBI_PRESSED;
      if (it->checkState && *it->checkState) it->flags |= BBI_CHECKED;
      if (it == hot_ && !pressed_) it->flags |= BBI_HOT;
    }
    it->itemRect = place.rect;
    // The notice comes after the flags and `itemRect` are set and before DrawItem reads the item,
    // so the owner's changes show at once. `iconRect` is set only in DrawItem and still holds the
    // earlier place here.
    Send(drawMessage_, it);
    DrawItem(dc, it, layout, place);
  }
  if (layout.hasEndArea) DrawEndArea(dc, layout);
  return 1;
}

void CButtonBar::DrawItem(COffscreenCanvas* dc, BUTTONBARITEM* it, const buttonbar::Layout& layout,
                          const buttonbar::ItemPlace& place) {
  const bool horizontal = layout.horizontal;
  const RECT& r = place.rect;
  const uint32_t f = it->flags;
  const buttonbar::Shape shape = buttonbar::ShapeOf(r, slant, horizontal);

  // A framed button is always filled, a hot one only when the bar asks for it. The tile is made at
  // first use and shared by all buttons.
  if ((hotFill && (f & BBI_HOT)) || (f & BBI_FRAMED)) {
    if (!hotTile_.IsCreated() && hotTile_.Create(nullptr, 0, 0, 64, 64)) {
      hotTile_.FillNoise(nullptr, BlendColor(GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_ACTIVECAPTION), 100), 20);
    }
    FillShapeWithTile(dc, shape, hotTile_);
  }

  const bool checked = (f & BBI_CHECKED) != 0;
  const bool pressedShift = (f & BBI_PRESSED) && !(f & BBI_FLAT);
  const CIcon* icon = checked && it->checkedIcon ? it->checkedIcon.get() : it->icon.get();
  // Centres the 16 pixel icon: in a cell from 10 to 50 it starts at 22. With a label it moves to
  // the start, just past the slant, so at 20 for a slant of 8.
  int ix = r.left + (r.Width() - 16) / 2;
  const int iy0 = r.top + (r.Height() - 16) / 2;
  if (horizontal && !it->label.empty()) ix = r.left + slant + 2;
  int iy = iy0;
  if (pressedShift) ++ix, ++iy;
  it->iconRect = RECT{ix, iy, ix + 16, iy + 16};
  std::unique_ptr<CIcon> turned;
  if ((f & BBI_FACE_CURSOR) && icon) {
    const int cx = screenPos.x + (r.left + r.right) / 2, cy = screenPos.y + (r.top + r.bottom) / 2;
    // The angle runs from the middle of the button to the cursor, both in screen coordinates.
    // Subtracting from 540 mirrors it and adds a half turn: 90 gives 450, brought back to 90, and
    // 200 gives 340.
    double angle = 540.0 - GetVectorAngle(cx, cy, cursorScreenPos.x, cursorScreenPos.y);
    if (angle > 360.0) angle -= 360.0;
    turned = RotateIcon(icon, static_cast<float>(angle));
    // If the rotation fails, the unturned icon is drawn. `turned` owns the copy and must live
    // until the drawing below.
    if (turned) icon = turned.get();
  }
  DrawIcon16(dc, icon, ix, iy, (f & BBI_INERT) != 0);

  if (horizontal && !it->label.empty()) {
    const int shift = pressedShift ? 1 : 0;
    // The label is centred in what remains after a square as wide as the cell is high, which is
    // left to the icon. It shifts with the icon when pressed.
    RECT lr{r.left + layout.cellHeight + shift, r.top + shift, r.right + shift, r.bottom + shift};
    DrawEmbossed(dc, ui::MenuTextStyle(), it->label, lr, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
                 GetSysColor(COLOR_BTNTEXT));
  }

  const bool framed = (f & (BBI_PRESSED | BBI_CHECKED | BBI_HOT | BBI_FRAMED)) != 0;
  // A flat button gets no edges unless it is also framed, which wins over flat.
  if (framed && (!(f & BBI_FLAT) || (f & BBI_FRAMED))) {
    // A button that is merely hot looks raised. Pressed, checked or framed swaps the two colours,
    // and it looks sunken.
    const bool sunken = (f & (BBI_PRESSED | BBI_CHECKED | BBI_FRAMED)) != 0;
    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), dark = GetSysColor(COLOR_BTNSHADOW);
    DrawShapeEdges(dc, InnerShape(r, slant, horizontal), sunken ? dark : light, sunken ? light : dark);
  }
}

void CButtonBar::DrawEndArea(COffscreenCanvas* dc, const buttonbar::Layout& layout) {
  const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), dark = GetSysColor(COLOR_BTNSHADOW);
  if (!layout.horizontal) {
    DrawShapeEdges(dc, layout.endArea, light, dark);
    return;
  }
  const COLORREF c = BlendColor(GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_ACTIVECAPTION), 200);
  const bool hotText = hot_ && !hot_->tooltip.empty();
  std::string text = title_;
  // A title set by the owner always wins; the hot button's tooltip only fills in when there is
  // none.
  if (text.empty() && !noTooltipTitle && hotText) text = hot_->tooltip;
  if (endAreaFill && (forceEndFill || !title_.empty() || hotText)) {
    // The tile repeats from the top of the canvas, so it must reach down to the bar's bottom edge
    // for the gradient to run through once. The minimum of 1 keeps its height valid.
    const int th = std::max(barRect_.bottom, 1);
    if (!endTile_.IsCreated() || endTileHeight_ != th) {
      endTile_.Destroy();
      if (endTile_.Create(nullptr, 0, 0, 64, th)) {
        const RECT all{0, 0, 64, th};
        GradientFillV(&endTile_, &all, BrightenColor(c, -30), BrightenColor(c, 30));
        endTile_.AddNoise(10);
        endTileHeight_ = th;
      }
    }
    FillShapeWithTile(dc, layout.endArea, endTile_);
  }
  // Etched: highlight on the start and top edges, shadow on the end and bottom edges.
  buttonbar::Shape outline = layout.endArea;
  // Corners 0 and 3 are the bottom ones. They move up one pixel so that the bottom line falls
  // inside the area and not just below it.
  outline.p[0].y -= 1;
  outline.p[3].y -= 1;
  DrawShapeEdges(dc, outline, light, dark);
  if (layout.hasEndText && !text.empty()) {
    DrawEmbossed(dc, ui::MenuBoldTextStyle(), text, layout.endTextRect,
                 DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, BrightenColor(c, -180));
  }
}
