// Repaint costs of the owner-drawn bars: a button bar of 20 buttons in 640 x 48 and a graph
// of 600 points in 640 x 120, each as the bare paint into its canvas and as a whole widget
// repaint (QWidget::grab), next to QWidget::grab of an empty widget of the same size.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>

#include <cstdlib>
#include <memory>

#include "controls/button_bar_ctrl.h"
#include "controls/graph.h"
#include "controls/sys_colors.h"
#include "imaging/gdi_functions.h"

namespace {

std::shared_ptr<CIcon> Icon(int i) {
  auto icon = std::make_shared<CIcon>();
  icon->color.Create(nullptr, 0, 0, 16, 16);
  icon->mask.Create(nullptr, 0, 0, 16, 16);
  const RECT all{0, 0, 16, 16}, inner{2, 2, 14, 14};
  FillSolid(&icon->mask, &all, RGB(255, 255, 255));
  FillSolid(&icon->mask, &inner, 0);
  FillSolid(&icon->color, &inner, RGB(40 * i & 255, 90, 200 - 7 * i));
  return icon;
}

// 20 buttons with a checked one, a hot one and a separator, as the main toolbar looks.
void FillBar(CButtonBar& bar, int32_t* checked) {
  bar.hotFill = true;
  for (int i = 0; i < 20; ++i) {
    if (i == 10) bar.AddButton(100, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    bar.AddButton(i + 1, Icon(i), nullptr, "Button", i == 3 ? checked : nullptr, nullptr, 0);
  }
  bar.OnMouseMove(0, {100, 24});
}

void BM_ButtonBarPaint640x48(benchmark::State& state) {
  CButtonBar bar;
  int32_t checked = 1;
  FillBar(bar, &checked);
  COffscreenCanvas canvas;
  canvas.Create(nullptr, 0, 0, 640, 48);
  const RECT r{0, 0, 640, 48};
  for (auto _ : state) {
    bar.Paint(nullptr, &canvas, &r);
    benchmark::ClobberMemory();
  }
}

void BM_ButtonBarWidgetRepaint640x48(benchmark::State& state) {
  CButtonBarCtrl ctrl;
  int32_t checked = 1;
  FillBar(ctrl.Bar(), &checked);
  ctrl.resize(640, 48);
  QPixmap target(640, 48);
  for (auto _ : state) {
    ctrl.render(&target);
    benchmark::ClobberMemory();
  }
}

void FillGraph(CGraph& graph) {
  const int64_t now = 10000000;
  for (int i = 599; i >= 0; --i) graph.AddValue("CPU", now - i * 50, (i * 37) % 1000, RGB(0, 255, 0), nullptr);
  auto icon = Icon(3);
  for (int i = 0; i < 8; ++i) graph.AddValue(nullptr, now - i * 3000, 0, 0, icon);
  graph.SetTime(now);
}

void BM_GraphPaint640x120(benchmark::State& state) {
  CGraph graph;
  FillGraph(graph);
  COffscreenCanvas canvas;
  canvas.Create(nullptr, 0, 0, 640, 120);
  const RECT r{0, 0, 640, 120};
  for (auto _ : state) {
    graph.Paint(&canvas, &r);
    benchmark::ClobberMemory();
  }
}

// One event marker added to a graph that holds range(0) of them, the oldest dropped so that
// the count stays: the steady state of a graph whose span is full of web hits.
void BM_GraphAddMarker(benchmark::State& state) {
  CGraph graph;
  auto icon = Icon(1);
  int64_t t = 1000000;
  for (int64_t i = 0; i < state.range(0); ++i) graph.AddValue(nullptr, ++t, 0, 0, icon);
  for (auto _ : state) {
    graph.AddValue(nullptr, ++t, 0, 0, icon);
    graph.Remove(graph.FirstItem(), true);
  }
}

void BM_GraphWidgetRepaint640x120(benchmark::State& state) {
  CGraphWnd wnd;
  FillGraph(wnd.Graph());
  wnd.resize(640, 120);
  QPixmap target(640, 120);
  for (auto _ : state) {
    wnd.render(&target);
    benchmark::ClobberMemory();
  }
}

void EmptyGrab(benchmark::State& state, int w, int h) {
  QWidget empty;
  empty.resize(w, h);
  for (auto _ : state) {
    QPixmap shot = empty.grab();
    benchmark::DoNotOptimize(shot);
  }
}
void BM_EmptyWidgetGrab640x48(benchmark::State& state) { EmptyGrab(state, 640, 48); }
void BM_EmptyWidgetGrab640x120(benchmark::State& state) { EmptyGrab(state, 640, 120); }

// The widget repaints measured with grab itself, as the empty references are.
void BM_ButtonBarGrab640x48(benchmark::State& state) {
  CButtonBarCtrl ctrl;
  int32_t checked = 1;
  FillBar(ctrl.Bar(), &checked);
  ctrl.resize(640, 48);
  for (auto _ : state) {
    QPixmap shot = ctrl.grab();
    benchmark::DoNotOptimize(shot);
  }
}
void BM_GraphGrab640x120(benchmark::State& state) {
  CGraphWnd wnd;
  FillGraph(wnd.Graph());
  wnd.resize(640, 120);
  for (auto _ : state) {
    QPixmap shot = wnd.grab();
    benchmark::DoNotOptimize(shot);
  }
}

BENCHMARK(BM_ButtonBarPaint640x48)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ButtonBarWidgetRepaint640x48)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ButtonBarGrab640x48)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EmptyWidgetGrab640x48)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GraphPaint640x120)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GraphAddMarker)->Arg(100)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GraphWidgetRepaint640x120)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GraphGrab640x120)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EmptyWidgetGrab640x120)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  ui::SetSysColorSource(ui::SysColorSource::kClassic);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
