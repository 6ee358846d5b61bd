#pragma once
// CToolTipWindow: tooltips over rectangles of one window (the bars and strips give each
// button's rectangle its text). The tooltip watches the owner's events itself: on a
// tooltip request over one of its rectangles it shows that rectangle's text, shown
// even while the owner's window is not active, with '&' shown as it is.
// Interface thread only.
#include <memory>
#include <string>

#include "imaging/gdi_types.h"

class QWidget;

class CToolTipWindow {
 public:
  CToolTipWindow();
  virtual ~CToolTipWindow();
  CToolTipWindow(const CToolTipWindow&) = delete;
  CToolTipWindow& operator=(const CToolTipWindow&) = delete;

  // Destroys any previous tooltip and makes one for the owner; 0 without an owner.
  int Create(QWidget* owner);
  // A tool over the rectangle (owner client coordinates); 0 when there is no tooltip.
  int AddTool(const RECT& rect, const char* text);
  // Hides and forgets the tooltip and its tools.
  void Destroy();

  bool Exists() const;
  int ToolCount() const;
  // The text of the first tool containing the point (owner client coordinates), or
  // null: what a tooltip request at that point shows.
  const char* ToolTextAt(int x, int y) const;

 private:
  class CFilter;
  std::unique_ptr<CFilter> filter_;
};
