// The painters of the grid: header band, body, rows and cells, all into one canvas.
#include <algorithm>
#include <cstring>
#include <string>

#include "controls/grid_header.h"
#include "controls/grid_rows.h"
#include "controls/sys_colors.h"
#include "controls/ui_fonts.h"
#include "controls/visual_theme.h"
#include "imaging/font_engine.h"
#include "imaging/gdi_functions.h"
#include "imaging/icon_functions.h"
#include "imaging/offscreen_canvas.h"

namespace {

constexpr COLORREF kFrameDark = RGB(100, 100, 100);
constexpr int kIconSize = 16;

// The right end is exclusive, so lines from 0 to 10 and from 10 to 20 meet without overlapping.
void HLine(COffscreenCanvas* dc, int left, int right, int y, COLORREF c) {
  const RECT r{left, y, right, y + 1};
  FillSolid(dc, &r, c);
}

void VLine(COffscreenCanvas* dc, int x, int top, int bottom, COLORREF c) {
  const RECT r{x, top, x + 1, bottom};
  FillSolid(dc, &r, c);
}

// The header passes one shared style for all its captions, so each call sets every field it relies
// on instead of trusting what the last user left.
void DrawSingleLine(COffscreenCanvas* dc, CTextStyle& style, const std::string& text, const RECT& r, COLORREF c) {
  style.format = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
  style.color = c;
  style.horizontalMargin = 0;
  style.verticalMargin = 0;
  style.DrawText(dc, text.c_str(), &r);
}

}  // namespace

void CGridHeader::Paint(COffscreenCanvas* dc, const RECT& rect, int horizontalOffset, int treeWidth) {
  // Fitting comes first because the loop below places columns by their stored widths.
  ApplyFitToWidth(rect.Width(), treeWidth);
  const RECT band{rect.left, rect.top, rect.right, std::min(rect.top + height, rect.bottom)};
  const COLORREF workspace = GetSysColor(COLOR_APPWORKSPACE);
  GradientFillV(dc, &band, BrightenColor(workspace, -40), BrightenColor(workspace, 40));
  // Without columns the band stays a plain gradient, and the tree column's header is not drawn
  // either.
  if (columns_.empty()) return;
  const COLORREF menu = GetSysColor(COLOR_MENU);
  const COLORREF menuText = GetSysColor(COLOR_MENUTEXT);
  int left = band.left;
  if (treeWidth > 0) {
    const RECT tree{band.left, band.top, band.left + treeWidth, band.bottom};
    GradientFillV(dc, &tree, BrightenColor(menu, 40), BrightenColor(menu, -40));
    VLine(dc, tree.right - 1, tree.top, tree.bottom, kFrameDark);
    left = tree.right;
  }
  CTextStyle& style = ui::MenuTextStyle();
  // Scrolling shifts the columns but not the tree header.
  int x = left - horizontalOffset;
  for (size_t i = 0; i < columns_.size() && x < rect.right; ++i) {
    const GRIDCOLUMN& c = columns_[i];
    RECT cr{x, band.top, x + c.width, band.bottom};
    // The last fitted column runs to the edge and takes up the pixels lost to rounding.
    if (fitToWidth && i + 1 == columns_.size()) cr.right = rect.right;
    // Advance before the skip below, so a column out of view still moves its successors.
    x = cr.right;
    if (cr.right <= rect.left || cr.left >= cr.right) continue;
    // The gradient flag wins over a background colour; with neither, the band's own gradient shows
    // through.
    if (c.flags & GCF_GRADIENT) GradientFillV(dc, &cr, BrightenColor(menu, 40), BrightenColor(menu, -40));
    else if (c.backgroundColour != kNoColor) FillSolid(dc, &cr, c.backgroundColour);
    DrawFrame3D(dc, &cr, 1, RGB(255, 255, 255), kFrameDark, false);
    RECT text{cr.left + 5, cr.top, cr.right, cr.bottom};
    if (c.icon) {
      c.icon->DrawTo(dc, cr.left + 2, cr.top + 2, kIconSize, kIconSize);
      text.left += kIconSize + 1;
    }
    if (c.flags & GCF_SHADOWED) {
      DrawSingleLine(dc, style, c.caption, text, RGB(0, 0, 0));
      // The black copy stays in place and the real caption goes over it, one pixel right and down.
      text.left += 1, text.top += 1, text.right += 1, text.bottom += 1;
    }
    DrawSingleLine(dc, style, c.caption, text, menuText);
  }
}

// Paint runs this whenever reloadColours is set, so colours assigned by hand last only while that
// flag is off.
void CGridRows::ReloadColours() {
  colours.backTop = colours.backBottom = GetSysColor(COLOR_BTNFACE);
  const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
  colours.selTop = BrightenColor(highlight, 40);
  colours.selBottom = BrightenColor(highlight, -40);
  colours.text = GetSysColor(COLOR_BTNTEXT);
  colours.selText = GetSysColor(COLOR_HIGHLIGHTTEXT);
  const COLORREF inactive = GetSysColor(COLOR_INACTIVECAPTION);
  colours.treeTop = BrightenColor(inactive, 40);
  colours.treeBottom = BrightenColor(inactive, -40);
}

imaging::CFont* CGridRows::CellFont(const GRIDCELL* cell, bool bold) {
  LOGFONT lf;
  if (cell && cell->hasFont) {
    lf = cell->font;
  } else {
    lf.lfHeight = 16;
    lf.lfWeight = bold ? 700 : 400;
    strcpy(lf.lfFaceName, "Arial");
  }
  // The key is the raw bytes before the face name plus the name up to its terminator, so leftover
  // bytes behind the terminator cannot make equal fonts look different.
  std::string key(reinterpret_cast<const char*>(&lf), offsetof(LOGFONT, lfFaceName));
  key.append(lf.lfFaceName, strnlen(lf.lfFaceName, sizeof lf.lfFaceName));
  auto it = fonts_.find(key);
  if (it == fonts_.end()) {
    // Clearing drops the map's hold on its fonts, so use a returned pointer before the next call,
    // as PaintCells does.
    if (fonts_.size() > 64) fonts_.clear();  // owners that cycle through many fonts
    it = fonts_.emplace(key, imaging::CFont::Create(lf)).first;
  }
  // A null entry stays cached too: the default font stands in, and creation is not tried again
  // until the map is cleared.
  return it->second ? it->second.get() : imaging::DefaultFont().get();
}

int CGridRows::Paint(COffscreenCanvas* dc, const RECT& rect, QWidget* window) {
  if (reloadColours) ReloadColours();
  // Each skipped paint uses up one count and still returns 1; with paintSkip at 2, the next two
  // calls draw nothing.
  if (paintSkip > 0) {
    --paintSkip;
    return 1;
  }
  GradientFillV(dc, &rect, colours.backTop, colours.backBottom);
  if (treeColumn_) {
    const RECT tree{rect.left, rect.top, std::min(rect.left + kTreeWidth, rect.right), rect.bottom};
    GradientFillV(dc, &tree, colours.treeTop, colours.treeBottom);
  }
  // The header must be painted before the rows, because it may refit the column widths that the
  // cells and vertical lines read.
  header_.Paint(dc, rect, horizontalOffset, TreeWidth());
  HLine(dc, rect.left, rect.right, rect.top + header_.height, lineColour);

  CVisualTheme theme;
  if (treeColumn_ && window && IsWindowThemed(window)) theme.Open(window, "TREEVIEW");
  int y = rect.top + header_.height;
  int lastBottom = -1;
  // The first visible row may belong to a group whose heading is scrolled off above, so the
  // collapsed state has to be known before the loop.
  bool collapsed = CollapsedBefore(firstVisible_);
  for (uint32_t i = firstVisible_; i < RowCount() && y < rect.bottom; ++i) {
    const GRIDROW& row = rows_[i];
    // A heading is drawn even when collapsed and sets the state for the rows after it. For a
    // collapsed group with rows a and b, then an open group with c, the two headings and c are
    // drawn. Hidden rows do not advance y, so no gap is left.
    if (row.flags & GRF_GROUP) collapsed = (row.flags & GRF_COLLAPSED) != 0;
    else if (collapsed) continue;
    const RECT rowRect{rect.left + TreeWidth(), y, rect.right, y + row.height};
    PaintRow(dc, rect, row, rowRect, theme.IsOpen() ? &theme : nullptr);
    y = lastBottom = rowRect.bottom;
  }
  // Rows draw only their top line, so the last one needs this closing line; lastBottom stays -1
  // when no row was drawn.
  if (horizontalLines && lastBottom >= 0) HLine(dc, rect.left + TreeWidth(), rect.right, lastBottom, lineColour);
  return 1;
}

void CGridRows::PaintRow(COffscreenCanvas* dc, const RECT& rect, const GRIDROW& row, const RECT& rowRect,
                         CVisualTheme* theme) {
  const bool group = (row.flags & GRF_GROUP) != 0;
  const bool collapsedGroup = group && (row.flags & GRF_COLLAPSED);
  if (treeColumn_) {
    // With a tree column, ordinary rows get the window colour while headings keep the body's
    // background.
    if (!group) {
      FillSolid(dc, &rowRect, GetSysColor(COLOR_WINDOW));
    } else {
      RECT box{rect.left, rowRect.top, rect.left + 15, rowRect.top + 15};
      // The 15-pixel square shrinks to 11 and is then centred: in a row 20 high it starts (20 -
      // 11) / 2 = 4 pixels down.
      box.left += 2, box.top += 2, box.right -= 2, box.bottom -= 2;
      const int h = box.Height();
      box.top = rowRect.top + (rowRect.Height() - h) / 2;
      box.bottom = box.top + h;
      // Without an open theme, or when it cannot draw the glyph, the box is drawn by hand: a minus
      // for an open group, and a vertical stroke that makes it a plus for a collapsed one.
      if (!theme || !theme->DrawBackground(dc, TVP_GLYPH, collapsedGroup ? GLPS_CLOSED : GLPS_OPENED, &box, nullptr)) {
        FillSolid(dc, &box, GetSysColor(COLOR_BTNFACE));
        DrawFrame3D(dc, &box, 1, RGB(0, 0, 0), RGB(0, 0, 0), false);
        const int midY = box.top + box.Height() / 2;
        HLine(dc, box.left + 2, box.right - 2, midY, RGB(0, 0, 0));
        if (collapsedGroup) {
          const int midX = box.left + box.Width() / 2;
          VLine(dc, midX, box.top + 2, box.bottom - 2, RGB(0, 0, 0));
        }
      }
    }
  }
  // Cells come before the grid lines so that their fills cannot cover them.
  PaintCells(dc, rect, row, rowRect);
  if (horizontalLines) {
    HLine(dc, rowRect.left, rowRect.right, rowRect.top, lineColour);
    // These two lines mark the lower edge of a collapsed heading. The next row starts at
    // rowRect.bottom, so its top line does not overwrite them.
    if (collapsedGroup && treeColumn_) {
      HLine(dc, rowRect.left, rowRect.right, rowRect.bottom - 1, BrightenColor(GetSysColor(COLOR_HIGHLIGHT), 40));
      HLine(dc, rowRect.left, rowRect.right, rowRect.bottom - 2, RGB(220, 220, 220));
    }
  }
  if (verticalLines && !group) {
    VLine(dc, rowRect.left, rowRect.top, rowRect.bottom, lineColour);
    int x = rowRect.left - horizontalOffset;
    const auto& columns = header_.Columns();
    // The last column is left out because the line at the row's end closes it. With the row at 20,
    // an offset of 10 and a first width of 50, x becomes 60 and the line falls on 59, that
    // column's last pixel.
    for (size_t c = 0; c + 1 < columns.size(); ++c) {
      x += columns[c].width;
      VLine(dc, x - 1, rowRect.top, rowRect.bottom, lineColour);
    }
    VLine(dc, rowRect.right - 1, rowRect.top, rowRect.bottom, lineColour);
  }
}

void CGridRows::PaintCells(COffscreenCanvas* dc, const RECT& rect, const GRIDROW& row, const RECT& rowRect) {
  const bool group = (row.flags & GRF_GROUP) != 0;
  // A heading is never shown as selected, even with the flag set.
  const bool selected = !group && (row.flags & GRF_SELECTED);
  // One pixel at the top and bottom stays free for the horizontal lines.
  const RECT area{rowRect.left, rowRect.top + 1, rowRect.right, rowRect.bottom - 1};
  if (selected) GradientFillV(dc, &area, colours.selTop, colours.selBottom);
  const auto& columns = header_.Columns();
  int x = rowRect.left - horizontalOffset;
  // A row may have fewer or more cells than there are columns; the surplus on either side is
  // ignored.
  for (size_t i = 0; i < row.cells.size() && i < columns.size(); ++i) {
    const GRIDCELL& cell = row.cells[i];
    RECT cr{x, area.top, std::min(x + columns[i].width, rect.right), area.bottom};
    x += columns[i].width;
    // A heading's first cell spans the whole row. Moving x to the right edge makes the later cells
    // start outside, so the next check skips them.
    if (group && treeColumn_ && i == 0) cr.right = x = rect.right;  // the others fall outside
    if (cr.right <= rect.left || cr.left >= rect.right || cr.left >= cr.right) continue;
    if (cell.bkColour != kNoColor) {
      // The inset leaves a rim of the row's background, or of the selection gradient, around the
      // cell colour; a cell too small for it gets no fill.
      const RECT bk{cr.left + 2, cr.top + 2, cr.right - 2, cr.bottom - 2};
      if (!bk.IsEmpty()) FillSolid(dc, &bk, cell.bkColour);
    }
    int textLeft = cr.left;
    if (cell.icon) {
      cell.icon->DrawTo(dc, cr.left + 2, cr.top + 2, kIconSize, kIconSize);
      textLeft += kIconSize + 1;
    }
    // Other kinds of cell, and empty text, end here with just their background and icon.
    if (cell.kind != GCK_TEXT || cell.text.empty()) continue;
    // Text starts 3 pixels into the cell, or 16 + 1 + 3 = 20 pixels in when there is an icon.
    RECT tr{textLeft + 3, cr.top, cr.right, cr.bottom};
    if (tr.IsEmpty()) continue;
    COLORREF colour = cell.textColour;
    // A cell's own text colour is kept even on a selected row; only cells without one switch to
    // the selection colour.
    if (colour == kNoColor) colour = selected ? colours.selText : colours.text;
    // A cell without its own font passes null, so CellFont picks the default face, bold for
    // headings.
    imaging::DrawTextEx(dc, CellFont(cell.hasFont ? &cell : nullptr, group), cell.text, &tr,
                        DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, colour);
  }
}
