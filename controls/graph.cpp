/*
 * Keeps named value series and event markers in one list and draws them against a moving time
 * window. AddValue stores samples newest first, SetTime moves the clock and prunes, and Paint
 * draws the background, then the lines, then the markers. Paint also sets span_ from the width,
 * and the next SetTime prunes by it, so nothing is pruned by age before the first paint with a
 * time set. The widget forwards painting and drops the cached background when palette or style
 * changes.
 */
#include "controls/graph.h"

#include <QEvent>

#include <algorithm>
#include <new>

#include "controls/sys_colors.h"
#include "controls/ui_clock.h"
#include "imaging/gdi_functions.h"
#include "imaging/icon_functions.h"

namespace {

int64_t Now() { return ui::UiClock().NowMs(); }

}  // namespace

CGraph::~CGraph() { Clear(); }

int CGraph::AddValue(const char* name, int64_t time, int value, COLORREF color, std::shared_ptr<const CIcon> icon) {
  if (time == 0) time = Now();
  // An icon makes this an event: name, value and colour are ignored, and each call adds a new
  // marker.
  if (icon) {
    GRAPHSERIES marker;
    marker.kind = GRAPHSERIES::kEvent;
    marker.icon = std::move(icon);
    marker.eventTime = time;
    return AddItem(&marker) ? 1 : 0;
  }
  const char* key = name ? name : "";
  GRAPHSERIES* series = ItemByName(key);
  if (!series) {
    GRAPHSERIES fresh;
    series = AddItem(&fresh, 0, std::string_view(key));
    if (!series) return 0;
  }
  try {
    // Full capacity is reserved at once, so the inserts at the front shift elements but never
    // reallocate.
    if (series->values.capacity() < kCapacity) {
      series->values.reserve(kCapacity);
      series->times.reserve(kCapacity);
    }
    // The oldest sample sits at the back; both vectors lose it together so that equal indexes keep
    // meaning one sample.
    if (series->values.size() >= kCapacity) {
      series->values.pop_back();
      series->times.pop_back();
    }
    series->values.insert(series->values.begin(), value);
    series->times.insert(series->times.begin(), time);
  } catch (const std::bad_alloc&) {
    // A failure part way could leave values and times with different lengths, so the whole series
    // goes.
    Remove(series, true);
    return 0;
  }
  series->kind = GRAPHSERIES::kValues;
  series->color = color;
  return 1;
}

int CGraph::SetTime(int64_t time) {
  now_ = time ? time : Now();
  if (span_ <= 0 || now_ < span_) return 1;
  const int64_t oldest = now_ - span_;
  for (GRAPHSERIES* s = FirstItem(); s;) {
    // The successor is fetched before s may be removed.
    GRAPHSERIES* next = NextItem(s);
    // A series goes when its newest sample has left the span, not when its older ones have.
    const bool stale = s->kind == GRAPHSERIES::kEvent ? s->eventTime < oldest
                                                       : s->times.empty() || s->times.front() < oldest;
    if (stale) Remove(s, true);
    s = next;
  }
  return 1;
}

int64_t CGraph::XOf(int64_t time, int64_t start, int64_t span, int w) {
  if (span <= 0) return 0;
  // With w 200 and span 10000, a time 5000 after start lands at 200 - 100 = 100, and one 10000
  // after it at 0.
  return w - (time - start) * w / span;
}

int CGraph::YOf(int value, const RECT& rect) {
  const int h = rect.Height();
  // Widened to 64 bits so that value * h cannot overflow. In a rect from 0 to 200, value 250 gives
  // 150, while 1000 gives 0 and is clamped to 1.
  const int64_t y = h - static_cast<int64_t>(value) * h / 1000;
  return static_cast<int>(std::clamp<int64_t>(y, rect.top + 1, rect.bottom - 1));
}

std::vector<int> CGraph::PlaceMarkers(const std::vector<int64_t>& xs, const RECT& rect) {
  std::vector<int> tops;
  tops.reserve(xs.size());
  bool used[kMarkerRows] = {};
  int64_t last[kMarkerRows] = {};
  for (int64_t x : xs) {
    int top = -1;
    for (int row = 0; row < kMarkerRows; ++row) {
      const int rowTop = rect.top + 4 + row * kMarkerSize;
      if (rowTop >= rect.bottom) break;
      // A row is free again once its last marker lies at least 16 pixels to the right. For 100,
      // 90, 80 the rows are 0, 1, 0: 90 is only 10 away from 100, but 80 is 20 away.
      if (!used[row] || last[row] - x >= kMarkerSize) {
        used[row] = true;
        last[row] = x;
        top = rowTop;
        break;
      }
    }
    tops.push_back(top);
  }
  return tops;
}

int CGraph::Paint(COffscreenCanvas* dc, const RECT* rect) {
  if (!dc || !dc->IsCreated() || !rect || rect->IsEmpty()) return 0;
  const int w = rect->Width(), h = rect->Height();

  // The gradient runs only downwards, so a 64-pixel strip is tiled across and rebuilt only when
  // the height changes or it was released.
  if (!strip_.IsCreated() || strip_.Height() != h) {
    strip_.Destroy();
    if (strip_.Create(nullptr, 0, 0, 64, h)) {
      const RECT all{0, 0, 64, h};
      GradientFillV(&strip_, &all, BrightenColor(GetSysColor(COLOR_ACTIVECAPTION), -50), RGB(0, 0, 0));
    }
  }
  if (strip_.IsCreated()) strip_.Tile(dc, rect);

  const int spacing = 1000 / kMsPerPixel;
  // One second is 1000 / 50 = 20 pixels. At 12350 ms the offset is 247 % 20 = 7, and it advances
  // one pixel every 50 ms.
  const int offset = static_cast<int>((now_ / kMsPerPixel) % spacing);
  DrawGrid(dc, rect, BrightenColor(GetSysColor(COLOR_INACTIVECAPTION), -100), spacing, 10, offset, 0, PS_SOLID);
  if (now_ == 0) return 0;

  span_ = static_cast<int64_t>(w) * kMsPerPixel;
  const int64_t start = now_ >= span_ ? now_ - span_ : 0;

  std::vector<int64_t> markerXs;
  std::vector<GRAPHSERIES*> markers;
  for (GRAPHSERIES* s = FirstItem(); s; s = NextItem(s)) {
    if (s->kind == GRAPHSERIES::kEvent) {
      // Markers are only collected here, so removing some below cannot disturb this walk of the
      // list.
      markers.push_back(s);
      markerXs.push_back(XOf(s->eventTime, start, span_, w));
      continue;
    }
    bool first = true;
    int px = 0, py = 0;
    for (size_t i = 0; i < s->values.size(); ++i) {
      const int64_t t = s->times[i];
      if (t < start || t > now_) continue;
      const int x = static_cast<int>(XOf(t, start, span_, w));
      const int y = YOf(s->values[i], *rect);
      // Each line joins a sample to the previous visible one, so a series with a single visible
      // sample draws nothing.
      if (!first) DrawLine(dc, s->color, 1, px, py, x, y);
      first = false;
      px = x, py = y;
    }
  }

  const std::vector<int> tops = PlaceMarkers(markerXs, *rect);
  for (size_t i = 0; i < markers.size(); ++i) {
    const int64_t x = markerXs[i];
    const int top = tops[i];
    // A marker that found no row, or reached the right edge, is dropped: markers only move
    // right, and one kept hidden would only take the row of a shown one when older markers
    // leave. So a burst of events costs nothing once painted, whatever the rate.
    if (top < 0 || x >= rect->right - kMarkerSize) {
      Remove(markers[i], true);
      continue;
    }
    if (x < rect->left) continue;
    // A marker that would stick out at the bottom is not drawn but stays in the list, unlike the
    // ones removed above.
    if (top >= rect->bottom - kMarkerSize) continue;
    if (markers[i]->icon) markers[i]->icon->DrawTo(dc, static_cast<int>(x), top, kMarkerSize, kMarkerSize);
  }
  return 1;
}

CGraphWnd::CGraphWnd(QWidget* parent) : CCanvasWidget(parent) {}

bool CGraphWnd::PaintCanvas(COffscreenCanvas& canvas, const RECT& client) {
  graph_.Paint(&canvas, &client);  // 0 before the first time: background and grid only
  return true;
}

void CGraphWnd::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
    graph_.ReleaseBackground();
    update();
  }
  CCanvasWidget::changeEvent(event);
}
