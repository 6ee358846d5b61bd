#pragma once
// CGridRows: the rows and cells of a grid, its selection, scroll position, hit tests,
// column resizing and the painter of its body. No window: the grid window hands it the
// client rectangle and the canvas. Interface thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controls/grid_header.h"
#include "controls/window_messages.h"
#include "imaging/gdi_types.h"

class CIcon;
class COffscreenCanvas;
class CVisualTheme;
class QWidget;
namespace imaging {
class CFont;
}

// Row flags.
inline constexpr uint32_t GRF_SELECTED = 1;
inline constexpr uint32_t GRF_GROUP = 2;
inline constexpr uint32_t GRF_AFTER_GROUP = 4;  // added once the grid had a group row
inline constexpr uint32_t GRF_COLLAPSED = 8;    // on group rows

// Cell kinds: only text is drawn; any other kind just keeps the owner's pointer.
inline constexpr uint32_t GCK_TEXT = 1;


struct GRIDCELL {
  uint32_t id = 0;  // the column index
  uint32_t kind = 0;
  std::string text;         // kind 1
  void* data = nullptr;     // any other kind; never freed by the grid
  uint32_t param = 0;
  const CIcon* icon = nullptr;  // borrowed
  COLORREF textColour = kNoColor;  // kNoColor: the default colour
  COLORREF bkColour = kNoColor;    // kNoColor: no background
  bool hasFont = false;
  LOGFONT font{};
};

struct GRIDROW {
  uint32_t id = 0;  // the row count when it was added
  int height = 0;
  uint32_t flags = 0;
  void* userData = nullptr;
  std::vector<GRIDCELL> cells;
};

// Where GetRowRect found a row.
inline constexpr int kRowNotShown = 0;   // above the first visible row, hidden, or no such row
inline constexpr int kRowOnScreen = 1;
inline constexpr int kRowBelowView = -1;  // past the visible area

class CGridRows {
 public:
  static constexpr int kTreeWidth = 16;
  static constexpr int kEdgeGrab = 4;
  static constexpr int kMinColumnWidth = 10;

  enum class Cursor { kArrow, kSizeWE };

  CGridRows();
  virtual ~CGridRows();
  CGridRows(const CGridRows&) = delete;
  CGridRows& operator=(const CGridRows&) = delete;

  void RemoveAll();
  // The new row's index, or -1.
  int AddRow(uint32_t flags);
  // Text cells (kind 1) take a copy of the text in data; any other kind stores data itself.
  int AddCell(int row, const void* data, const CIcon* icon, uint32_t kind, uint32_t param, COLORREF textColour,
              COLORREF bkColour, const LOGFONT* font);
  int SetCellText(int row, int column, const char* text);
  int SetCellTextColour(int row, int column, COLORREF colour);
  int SetCellBkColour(int row, int column, COLORREF colour);
  // Null drops the cell's own font.
  int SetCellFont(int row, int column, const LOGFONT* font);
  int SetRowData(int row, void* data);
  void* GetRowData(int row) const;
  int GetFirstSelected() const;
  // rect: the client rectangle in, the row's rectangle out (see kRow*).
  int GetRowRect(int row, RECT* rect) const;

  // The scroll position, counted in visible rows when the grid has group rows.
  uint32_t GetScrollRow() const;
  void SetScrollRow(uint32_t n);
  uint32_t GetVisibleRowCount() const;
  int GetRowsPerPage(const RECT& client) const;
  int GetMaxScrollRow(const RECT& client) const;

  int HitTestRow(POINT point, const RECT& client) const;
  void Select(int row, bool set, bool toggle, bool keepOthers, bool extend);
  // 1 when a row was pressed.
  int OnLButtonDown(uint32_t keyFlags, POINT point, const RECT& client);
  // 1 while a column is being resized (the grid redraws).
  int OnMouseMove(uint32_t keyFlags, POINT point, const RECT& client);
  void OnLButtonUp();
  Cursor GetCursor(const RECT& client, POINT point) const;
  bool IsResizing() const { return resizeColumn_ >= 0; }

  // Paints header and body into the canvas; window (may be null) decides the visual style.
  int Paint(COffscreenCanvas* dc, const RECT& rect, QWidget* window);
  void ReloadColours();

  uint32_t RowCount() const { return static_cast<uint32_t>(rows_.size()); }
  const GRIDROW* Row(int row) const { return Valid(row) ? &rows_[static_cast<size_t>(row)] : nullptr; }
  GRIDROW* Row(int row) { return Valid(row) ? &rows_[static_cast<size_t>(row)] : nullptr; }
  CGridHeader& Header() { return header_; }
  const CGridHeader& Header() const { return header_; }
  uint32_t FirstVisibleRow() const { return firstVisible_; }
  bool TreeColumn() const { return treeColumn_; }
  int TreeWidth() const { return treeColumn_ ? kTreeWidth : 0; }

  // Settings the owner changes directly.
  int horizontalOffset = 0;
  bool horizontalLines = false;
  bool verticalLines = false;
  COLORREF lineColour = 0;
  bool multiSelect = true;
  int paintSkip = 0;  // while non-zero a paint request is dropped (and counts down)
  int defaultRowHeight = 18;
  bool reloadColours = true;

  struct Colours {
    COLORREF backTop = 0, backBottom = 0;
    COLORREF selTop = 0, selBottom = 0;
    COLORREF text = 0, selText = 0;
    COLORREF treeTop = 0, treeBottom = 0;
  } colours;

 private:
  // How many of the rows before `end` show: a group row always, its members unless collapsed.
  uint32_t VisibleRowsBefore(uint32_t end) const;
  bool Valid(int row) const { return row >= 0 && static_cast<size_t>(row) < rows_.size(); }
  GRIDCELL* Cell(int row, int column);
  // Whether rows before `row` leave it hidden under a collapsed group.
  bool CollapsedBefore(uint32_t row) const;
  bool IsRowVisible(uint32_t row) const;
  int FindColumnEdge(POINT point, const RECT& client, int* width) const;
  void PaintRow(COffscreenCanvas* dc, const RECT& rect, const GRIDROW& row, const RECT& rowRect,
                CVisualTheme* theme);
  void PaintCells(COffscreenCanvas* dc, const RECT& rect, const GRIDROW& row, const RECT& rowRect);
  imaging::CFont* CellFont(const GRIDCELL* cell, bool bold);

  uint32_t firstVisible_ = 0;
  std::vector<GRIDROW> rows_;
  CGridHeader header_;
  int resizeColumn_ = -1;
  int resizeStartWidth_ = 0;
  POINT resizePress_{};
  bool hasGroupRows_ = false;
  bool treeColumn_ = false;
  // Fonts made once per description: opening a face is far dearer than drawing with it.
  std::map<std::string, std::shared_ptr<imaging::CFont>> fonts_;
};
