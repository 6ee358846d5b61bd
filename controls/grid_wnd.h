#pragma once
// CGridWnd: the grid control. A widget with its own vertical and horizontal scroll bars
// that paints its rows engine through one canvas; the engine does the rest.
// Interface thread only.
#include <QWidget>

#include <functional>

#include "controls/grid_rows.h"
#include "imaging/offscreen_canvas.h"

class QScrollBar;

// The grid's double-click notice to its parent (both parameters 0).
inline constexpr unsigned WM_GRID_DBLCLK = 0x0400 + 502;

class CGridWnd : public QWidget {
 public:
  explicit CGridWnd(QWidget* parent = nullptr);
  ~CGridWnd() override;

  CGridRows& Rows() { return rows_; }
  const CGridRows& Rows() const { return rows_; }
  CGridHeader& Header() { return rows_.Header(); }

  // After the owner changed the columns: places both bars, updates their ranges, redraws.
  void Relayout();
  // The client area less the scroll bars: what the engine paints and hit-tests.
  RECT PaintRect() const;
  // Paints into the canvas now, as a paint event would (tests and benchmarks).
  void RenderCanvas();
  const COffscreenCanvas& Canvas() const { return canvas_; }
  QScrollBar* VerticalBar() const { return vbar_; }
  QScrollBar* HorizontalBar() const { return hbar_; }

  // WM_GRID_DBLCLK: a left double click in the grid.
  std::function<void()> onDoubleClick;

 protected:
  // The grid's reactions, which derived controls extend.
  virtual void OnLButtonDown(uint32_t keyFlags, POINT point);
  virtual void OnVScroll(int position);
  virtual void OnSize();

  void UpdateVScroll();
  void UpdateHScroll();

  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

  static uint32_t KeyFlags(const QMouseEvent* event);

 private:
  void CreateBars();
  void PlaceBars();
  void RepaintBody();
  int VBarWidth() const;
  int HBarHeight() const;

  CGridRows rows_;
  QScrollBar* vbar_ = nullptr;
  QScrollBar* hbar_ = nullptr;
  bool createBars_ = true;
  bool updatingBars_ = false;
  COffscreenCanvas canvas_;
};
