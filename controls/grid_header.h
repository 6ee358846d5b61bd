#pragma once
// CGridHeader: the column list of a grid and the painter of its header band.
// Interface thread only (it belongs to its grid).
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/gdi_types.h"

class CIcon;
class COffscreenCanvas;

// Column flags.
inline constexpr uint32_t GCF_GRADIENT = 2;  // menu colour +40 at the top to -40 at the bottom
inline constexpr uint32_t GCF_SHADOWED = 4;  // caption drawn in black, then one pixel right and down

struct GRIDCOLUMN {
  std::string caption;  // at most 255 characters
  const CIcon* icon = nullptr;  // borrowed: the owner keeps it alive while the column exists
  uint32_t flags = 0;
  COLORREF textColour = kNoColor;  // kept with the column; captions use the menu-text colour
  COLORREF backgroundColour = kNoColor;
  int width = 0;
};

class CGridHeader {
 public:
  static constexpr int kDefaultHeight = 20;

  CGridHeader() = default;
  virtual ~CGridHeader() = default;

  void RemoveAll() { columns_.clear(); }
  // Appends a column; 1 on success.
  int AddColumn(int width, const char* caption, uint32_t flags, const CIcon* icon, COLORREF textColour,
                COLORREF backgroundColour);
  // Width of the index-th column, 0 when there is none.
  int GetColumnWidth(uint32_t index) const;
  int TotalWidth() const;

  uint32_t Count() const { return static_cast<uint32_t>(columns_.size()); }
  GRIDCOLUMN* Column(uint32_t index) { return index < columns_.size() ? &columns_[index] : nullptr; }
  const std::vector<GRIDCOLUMN>& Columns() const { return columns_; }
  std::vector<GRIDCOLUMN>& Columns() { return columns_; }

  int height = kDefaultHeight;
  bool fitToWidth = false;

  // With the fit flag, every column gets an equal share of the width left of the tree column.
  void ApplyFitToWidth(int rectWidth, int treeWidth);
  // Paints the header band at the top of rect; the horizontal offset shifts the columns left.
  void Paint(COffscreenCanvas* dc, const RECT& rect, int horizontalOffset, int treeWidth);

 private:
  std::vector<GRIDCOLUMN> columns_;
};
