#pragma once
// CButtonBarCtrl: the widget that hosts one CButtonBar, paints it through a canvas and
// feeds it the mouse. While a button is hot, the hover timer (101, 250 ms) checks that
// the cursor is still over the window and clears the hot button when it is not.
// Interface thread only.
#include "controls/button_bar.h"
#include "controls/canvas_widget.h"
#include "controls/ui_clock.h"

class CButtonBarCtrl : public ui::CCanvasWidget {
 public:
  static constexpr int kHoverTimerId = 101;
  static constexpr int kHoverPeriodMs = 250;

  explicit CButtonBarCtrl(QWidget* parent = nullptr);
  ~CButtonBarCtrl() override;

  CButtonBar& Bar() { return bar_; }
  // Mouse moves over no button, and presses and releases, go on to the parent too.
  bool forwardToParent = false;
  bool HoverTimerRunning() const { return hover_.IsActive(); }

 protected:
  bool PaintCanvas(COffscreenCanvas& canvas, const RECT& client) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Forward(QMouseEvent* event);
  void OnHoverTimer();

  CButtonBar bar_;
  ui::CUiTimer hover_;
};
