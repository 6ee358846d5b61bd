/*
 * Holds a grid's columns in display order and answers questions about their widths. Fitting
 * overwrites the stored widths, so later width queries return the fitted shares rather than the
 * values given to AddColumn.
 */
#include "controls/grid_header.h"

#include <algorithm>

int CGridHeader::AddColumn(int width, const char* caption, uint32_t flags, const CIcon* icon, COLORREF textColour,
                           COLORREF backgroundColour) {
  GRIDCOLUMN column;
  if (caption) column.caption.assign(caption, std::min<size_t>(std::char_traits<char>::length(caption), 255));
  column.icon = icon;
  column.flags = flags;
  column.textColour = textColour;
  column.backgroundColour = backgroundColour;
  column.width = width;
  columns_.push_back(std::move(column));
  return 1;
}

int CGridHeader::GetColumnWidth(uint32_t index) const {
  return index < columns_.size() ? columns_[index].width : 0;
}

int CGridHeader::TotalWidth() const {
  int total = 0;
  for (const GRIDCOLUMN& c : columns_) total += c.width;
  return total;
}

void CGridHeader::ApplyFitToWidth(int rectWidth, int treeWidth) {
  // The empty check also prevents a division by zero.
  if (!fitToWidth || columns_.empty()) return;
  // Integer division drops the remainder: 500 less a tree of 20 over 7 columns gives 68 each and
  // leaves 4 pixels.
  const int each = (rectWidth - treeWidth) / static_cast<int>(columns_.size());
  for (GRIDCOLUMN& c : columns_) c.width = each;
}
