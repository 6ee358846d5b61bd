/*
 * Keeps a grid's rows in one flat vector and works out from it what shows, where it lies and what
 * the mouse does to it. A group row governs the rows after it up to the next group row, so hidden
 * rows are found by scanning, not stored. firstVisible_ is an index into all the rows, while the
 * public scroll position counts only shown ones; GetScrollRow and SetScrollRow convert between
 * them. A press goes through HitTestRow to Select; if it hits no row, FindColumnEdge may start a
 * column resize, which OnMouseMove carries on until OnLButtonUp.
 */
#include "controls/grid_rows.h"

#include <algorithm>
#include <cstdlib>

// The line colour is copied from colours.text, so the colours have to be loaded first.
CGridRows::CGridRows() { ReloadColours(); lineColour = colours.text; }

CGridRows::~CGridRows() = default;

// Drops rows, scroll position, group state and any resize under way. The header's columns, the
// colours and the owner's other settings stay. Pointers got from Row() are dead afterwards.
void CGridRows::RemoveAll() {
  rows_.clear();
  rows_.shrink_to_fit();
  resizeColumn_ = -1;
  resizeStartWidth_ = 0;
  resizePress_ = POINT{};
  horizontalOffset = 0;
  firstVisible_ = 0;
  hasGroupRows_ = false;
  treeColumn_ = false;
}

int CGridRows::AddRow(uint32_t flags) {
  // Indexes are returned as int, so the count must stay within its range.
  if (rows_.size() >= static_cast<size_t>(INT32_MAX)) return -1;
  if (rows_.capacity() == 0) rows_.reserve(16);
  GRIDROW row;
  row.id = static_cast<uint32_t>(rows_.size());
  row.height = defaultRowHeight;
  // Set before the test below, so the first group row gets GRF_AFTER_GROUP too. Adding rows with
  // flags 0, 2, 0 stores 0, 6, 4; the caller's own GRF_AFTER_GROUP bit is overruled either way.
  if (flags & GRF_GROUP) hasGroupRows_ = true;
  if (hasGroupRows_) {
    flags |= GRF_AFTER_GROUP;
    treeColumn_ = true;
  } else {
    flags &= ~GRF_AFTER_GROUP;
  }
  row.flags = flags;
  rows_.push_back(std::move(row));
  return static_cast<int>(rows_.size() - 1);
}

// Appends to the row, so the order of calls decides the column. A missing row or a null text
// returns 0 and adds nothing.
int CGridRows::AddCell(int row, const void* data, const CIcon* icon, uint32_t kind, uint32_t param,
                       COLORREF textColour, COLORREF bkColour, const LOGFONT* font) {
  GRIDROW* r = Row(row);
  if (!r) return 0;
  if (kind == GCK_TEXT && !data) return 0;
  GRIDCELL cell;
  cell.id = static_cast<uint32_t>(r->cells.size());
  cell.kind = kind;
  if (kind == GCK_TEXT) cell.text = static_cast<const char*>(data);
  else cell.data = const_cast<void*>(data);
  cell.param = param;
  cell.icon = icon;
  cell.textColour = textColour;
  cell.bkColour = bkColour;
  if (font) {
    cell.hasFont = true;
    cell.font = *font;
    // Ends the face name even when the caller filled the whole array.
    cell.font.lfFaceName[sizeof cell.font.lfFaceName - 1] = '\0';
  }
  r->cells.push_back(std::move(cell));
  return 1;
}

GRIDCELL* CGridRows::Cell(int row, int column) {
  GRIDROW* r = Row(row);
  if (!r || column < 0 || static_cast<size_t>(column) >= r->cells.size()) return nullptr;
  return &r->cells[static_cast<size_t>(column)];
}

// Turns a cell of any kind into a text cell: the old pointer, icon and param go, while colours and
// font stay. Null text becomes an empty string.
int CGridRows::SetCellText(int row, int column, const char* text) {
  GRIDCELL* c = Cell(row, column);
  if (!c) return 0;
  c->kind = GCK_TEXT;
  c->text = text ? text : "";
  c->data = nullptr;
  c->icon = nullptr;
  c->param = 0;
  return 1;
}

int CGridRows::SetCellTextColour(int row, int column, COLORREF colour) {
  GRIDCELL* c = Cell(row, column);
  if (!c) return 0;
  c->textColour = colour;
  return 1;
}

int CGridRows::SetCellBkColour(int row, int column, COLORREF colour) {
  GRIDCELL* c = Cell(row, column);
  if (!c) return 0;
  c->bkColour = colour;
  return 1;
}

int CGridRows::SetCellFont(int row, int column, const LOGFONT* font) {
  GRIDCELL* c = Cell(row, column);
  if (!c) return 0;
  c->hasFont = font != nullptr;
  c->font = font ? *font : LOGFONT{};
  c->font.lfFaceName[sizeof c->font.lfFaceName - 1] = '\0';
  return 1;
}

int CGridRows::SetRowData(int row, void* data) {
  GRIDROW* r = Row(row);
  if (!r) return 0;
  r->userData = data;
  return 1;
}

void* CGridRows::GetRowData(int row) const {
  const GRIDROW* r = Row(row);
  return r ? r->userData : nullptr;
}

// Returns the lowest selected index, which Select uses as the fixed end of a range.
int CGridRows::GetFirstSelected() const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].flags & GRF_SELECTED) return static_cast<int>(i);
  return -1;
}

// Looks back from row - 1 to the nearest group row; the row itself is not examined, so callers
// must treat group rows as shown themselves. Testing i before the decrement ends the loop at 0
// without wrapping.
bool CGridRows::CollapsedBefore(uint32_t row) const {
  if (!hasGroupRows_) return false;
  for (uint32_t i = std::min<uint32_t>(row, RowCount()); i-- > 0;)
    if (rows_[i].flags & GRF_GROUP) return (rows_[i].flags & GRF_COLLAPSED) != 0;
  return false;
}

bool CGridRows::IsRowVisible(uint32_t row) const {
  if (row >= RowCount()) return false;
  return (rows_[row].flags & GRF_GROUP) || !CollapsedBefore(row);
}

// For a collapsed group, two members, an open group and one member, end = 4 gives 2 and end = 5
// gives 3.
uint32_t CGridRows::VisibleRowsBefore(uint32_t end) const {
  uint32_t n = 0;
  bool collapsed = false;
  for (uint32_t i = 0; i < end && i < RowCount(); ++i) {
    const GRIDROW& r = rows_[i];
    if (r.flags & GRF_GROUP) {
      collapsed = (r.flags & GRF_COLLAPSED) != 0;
      ++n;
    } else if (!collapsed) {
      ++n;
    }
  }
  return n;
}

uint32_t CGridRows::GetVisibleRowCount() const {
  if (!hasGroupRows_) return RowCount();  // nothing can be collapsed
  return VisibleRowsBefore(RowCount());
}

uint32_t CGridRows::GetScrollRow() const {
  if (!treeColumn_) return firstVisible_;
  return VisibleRowsBefore(firstVisible_);
}

// Stops just after the nth shown row. With a collapsed group in front, n = 1 gives index 1, a
// hidden member; that is fine, because the walks start with CollapsedBefore and skip it. An n past
// the end leaves firstVisible_ at RowCount().
void CGridRows::SetScrollRow(uint32_t n) {
  if (!treeColumn_) {
    firstVisible_ = std::min(n, RowCount());
    return;
  }
  uint32_t i = 0, counted = 0;
  bool collapsed = false;
  while (i < RowCount() && counted < n) {
    const GRIDROW& r = rows_[i];
    if (r.flags & GRF_GROUP) {
      collapsed = (r.flags & GRF_COLLAPSED) != 0;
      ++counted;
    } else if (!collapsed) {
      ++counted;
    }
    ++i;
  }
  firstVisible_ = i;
}

// Takes the first row's height for all rows and holds one row back: 200 pixels at 18 per row give
// 11 - 1 = 10.
int CGridRows::GetRowsPerPage(const RECT& client) const {
  if (rows_.empty() || client.Height() <= 0 || rows_[0].height <= 0) return 0;
  return std::max(0, client.Height() / rows_[0].height - 1);
}

int CGridRows::GetMaxScrollRow(const RECT& client) const {
  // Signed 64-bit, since an unsigned difference would wrap when fewer rows show than fit: 5 - 10
  // must end as 0, not as a huge position.
  const int64_t max = static_cast<int64_t>(GetVisibleRowCount()) - GetRowsPerPage(client);
  return max > 0 ? static_cast<int>(max) : 0;
}

// Walks down from firstVisible_, adding up the heights of shown rows. The rectangle is overwritten
// only for kRowOnScreen, and may reach below the client area when the row is cut off.
int CGridRows::GetRowRect(int row, RECT* rect) const {
  if (!rect || !Valid(row) || static_cast<uint32_t>(row) < firstVisible_) return kRowNotShown;
  const RECT client = *rect;
  int y = client.top + header_.height;
  // The first row may lie in the middle of a group, whose state is set by a row above it.
  bool collapsed = CollapsedBefore(firstVisible_);
  for (uint32_t i = firstVisible_; i < RowCount(); ++i) {
    const GRIDROW& r = rows_[i];
    if (r.flags & GRF_GROUP) collapsed = (r.flags & GRF_COLLAPSED) != 0;
    else if (collapsed) {
      if (i == static_cast<uint32_t>(row)) return kRowNotShown;
      continue;
    }
    if (y >= client.bottom) return kRowBelowView;
    if (i == static_cast<uint32_t>(row)) {
      *rect = RECT{client.left + TreeWidth(), y, client.right, y + r.height};
      return kRowOnScreen;
    }
    y += r.height;
  }
  return kRowNotShown;
}

// Makes the same walk as GetRowRect, so the two must skip hidden rows alike. With a 20-pixel
// header and 18-pixel rows, y = 40 falls in the second shown row, 38 to 55.
int CGridRows::HitTestRow(POINT p, const RECT& client) const {
  if (p.x < client.left || p.x >= client.right || p.y < client.top + header_.height || p.y >= client.bottom)
    return -1;
  int y = client.top + header_.height;
  bool collapsed = CollapsedBefore(firstVisible_);
  for (uint32_t i = firstVisible_; i < RowCount() && y < client.bottom; ++i) {
    const GRIDROW& r = rows_[i];
    if (r.flags & GRF_GROUP) collapsed = (r.flags & GRF_COLLAPSED) != 0;
    else if (collapsed) continue;
    if (p.y >= y && p.y < y + r.height) return static_cast<int>(i);
    y += r.height;
  }
  return -1;
}

void CGridRows::Select(int row, bool set, bool toggle, bool keepOthers, bool extend) {
  // Read before any flag changes, because the toggle and the clearing below would lose the old
  // selection. With row 2 selected, a Shift press on row 5 clears the others and then selects 2 to
  // 5.
  const int anchor = (multiSelect && extend) ? GetFirstSelected() : -1;
  GRIDROW* pressed = Row(row);
  if (pressed) {
    if (toggle) pressed->flags ^= GRF_SELECTED;
    else if (set) pressed->flags |= GRF_SELECTED;
    else pressed->flags &= ~GRF_SELECTED;
  }
  // A row of -1 matches no index, so a press outside the rows clears everything unless keepOthers
  // holds in a multi-select grid.
  if (!multiSelect || !keepOthers)
    for (size_t i = 0; i < rows_.size(); ++i)
      if (static_cast<int>(i) != row) rows_[i].flags &= ~GRF_SELECTED;
  // The range takes both ends, whichever side of the anchor the press lies.
  if (multiSelect && extend && anchor >= 0 && pressed)
    for (int i = std::min(anchor, row); i <= std::max(anchor, row); ++i) rows_[static_cast<size_t>(i)].flags |= GRF_SELECTED;
  // Pressing a group row also folds or unfolds it, whatever the modifiers.
  if (pressed && (pressed->flags & GRF_GROUP)) pressed->flags ^= GRF_COLLAPSED;
}

// Finds the column whose right edge lies within kEdgeGrab pixels of the point, in the header's
// height only. With widths 100 and 50 and no offset, x = 103 gives column 0.
int CGridRows::FindColumnEdge(POINT p, const RECT& client, int* width) const {
  if (p.y < client.top || p.y >= client.top + header_.height) return -1;
  // The columns start right of the tree column, where the header draws them.
  int x = client.left + TreeWidth() - horizontalOffset;
  for (size_t i = 0; i < header_.Columns().size(); ++i) {
    const int edge = x + header_.Columns()[i].width;
    if (std::abs(edge - p.x) <= kEdgeGrab) {
      if (width) *width = header_.Columns()[i].width;
      return static_cast<int>(i);
    }
    // Later edges lie further right still, so none can come into reach.
    if (edge >= p.x) break;
    x = edge;
  }
  return -1;
}

int CGridRows::OnLButtonDown(uint32_t keyFlags, POINT point, const RECT& client) {
  const int row = HitTestRow(point, client);
  // Called for -1 as well, which is how a press outside the rows clears the selection.
  Select(row, true, true, (keyFlags & MK_CONTROL) != 0, (keyFlags & MK_SHIFT) != 0);
  if (row >= 0) {
    if (rows_[static_cast<size_t>(row)].flags & GRF_GROUP) {
      // Folding lowers the number of shown rows, so the scroll position may now exceed the
      // maximum.
      const int max = GetMaxScrollRow(client);
      if (GetScrollRow() > static_cast<uint32_t>(max)) SetScrollRow(static_cast<uint32_t>(max));
    }
    return 1;
  }
  int width = 0;
  const int column = FindColumnEdge(point, client, &width);
  if (column >= 0) {
    resizeColumn_ = column;
    resizeStartWidth_ = width;
    resizePress_ = point;
  }
  return 0;
}

int CGridRows::OnMouseMove(uint32_t keyFlags, POINT point, const RECT&) {
  if (resizeColumn_ < 0) return 0;
  GRIDCOLUMN* column = header_.Column(static_cast<uint32_t>(resizeColumn_));
  // The button may have been released without OnLButtonUp being called, or the column removed;
  // either ends the resize.
  if (!(keyFlags & MK_LBUTTON) || !column) {
    resizeColumn_ = -1;
    return 0;
  }
  // Measured from the press, not from the last move, so the minimum causes no drift: from 50, a
  // move of -60 gives 10, and going back to -20 gives 30.
  column->width = std::max(kMinColumnWidth, resizeStartWidth_ + (point.x - resizePress_.x));
  return 1;
}

void CGridRows::OnLButtonUp() { resizeColumn_ = -1; }

CGridRows::Cursor CGridRows::GetCursor(const RECT& client, POINT point) const {
  // During a resize the cursor keeps its shape even when the pointer leaves the header.
  if (resizeColumn_ >= 0 || FindColumnEdge(point, client, nullptr) >= 0) return Cursor::kSizeWE;
  return Cursor::kArrow;
}
