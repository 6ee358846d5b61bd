#pragma once
// CGraph: a scrolling time graph of named value series (0 to 1000) and event markers
// (small icons at the moment of an event), newest at the left edge, over a dark gradient
// with a time grid that moves with the clock. CGraphWnd shows one in a widget.
// Times are 64-bit tick counts in milliseconds; 0 means "now" on the interface clock.
// Interface thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controls/canvas_widget.h"
#include "foundation/locked_list.h"
#include "imaging/offscreen_canvas.h"

struct GRAPHSERIES : LISTNODE {
  enum : int32_t { kValues = 1, kEvent = 2 };
  int32_t kind = kValues;
  // Samples, index 0 the newest; at most CGraph::kCapacity.
  std::vector<int32_t> values;
  std::vector<int64_t> times;
  COLORREF color = 0;
  std::shared_ptr<const CIcon> icon;  // event markers
  int64_t eventTime = 0;
  uint32_t Count() const { return static_cast<uint32_t>(values.size()); }
};

class CGraph : public TLockedList<GRAPHSERIES, CHashedList> {
 public:
  static constexpr int kMsPerPixel = 50;
  static constexpr uint32_t kCapacity = 2048;
  static constexpr int kMarkerRows = 32;
  static constexpr int kMarkerSize = 16;

  CGraph() = default;
  ~CGraph() override;

  // With an icon: a new event marker at the time. Otherwise the sample becomes the newest
  // of the named series (made when new; the oldest of 2048 is dropped) and the series
  // takes the colour. 0 when the samples cannot be stored (the series is removed).
  int AddValue(const char* name, int64_t time, int value, COLORREF color, std::shared_ptr<const CIcon> icon);
  // Sets the current time and removes what has left the visible span. Always 1.
  int SetTime(int64_t time);
  // Background and grid always; series and markers once a time is set. 0 without a
  // canvas or rect, for an empty rect or before the first SetTime.
  int Paint(COffscreenCanvas* dc, const RECT* rect);
  void ReleaseBackground() { strip_.Destroy(); }

  int64_t CurrentTime() const { return now_; }
  int64_t VisibleSpan() const { return span_; }
  GRAPHSERIES* Series(const char* name) { return ItemByName(name ? name : ""); }

  // Where markers at these x positions go, in order: the row's top (from the rect's
  // top + 4, 16 apart), or -1 for a marker that found no row.
  static std::vector<int> PlaceMarkers(const std::vector<int64_t>& xs, const RECT& rect);
  // The x of a time in a graph of width w whose span starts at start (newest at 0).
  static int64_t XOf(int64_t time, int64_t start, int64_t span, int w);
  // The y of a value in a graph of height h, kept one pixel inside the rect.
  static int YOf(int value, const RECT& rect);

 private:
  COffscreenCanvas strip_;
  int64_t now_ = 0;
  int64_t span_ = 0;
};

class CGraphWnd : public ui::CCanvasWidget {
 public:
  explicit CGraphWnd(QWidget* parent = nullptr);
  CGraph& Graph() { return graph_; }

 protected:
  bool PaintCanvas(COffscreenCanvas& canvas, const RECT& client) override;
  void changeEvent(QEvent* event) override;

 private:
  CGraph graph_;
};
