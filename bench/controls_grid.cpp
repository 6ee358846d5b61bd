// Scrolling a page and repainting at 640 x 480: a property list of 200 items and a grid
// of 10,000 rows, each next to a QTableWidget of the same rows repainted in the same run.
// "Repaint" is a full widget repaint on the offscreen platform; "Canvas" is the grid's
// own drawing into its canvas alone.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>
#include <QWindow>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "controls/grid_wnd.h"
#include "controls/prop_list.h"

namespace {

// Shown and exposed, so that a repaint really paints.
void ShowExposed(QWidget* w) {
  w->show();
  // The window handle is null until the native window exists, hence the test before isExposed. The
  // 200 rounds bound the wait: a window that is never exposed ends the loop instead of hanging the
  // run.
  for (int i = 0; i < 200 && !(w->windowHandle() && w->windowHandle()->isExposed()); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  // One more pass handles what is still queued, so that the first paint is not left to the timed
  // loop.
  QCoreApplication::processEvents();
}

constexpr int kWidth = 640, kHeight = 480;
constexpr int kGridRows = 10000;
constexpr int kPropItems = 200;

// Pages down, and back to the top after the last page.
template <class Bar>
void NextPage(Bar* bar) {
  // A page step stops at the maximum, so the last one may be shorter; the next call then finds the
  // bar at its maximum and jumps to the top. A benchmark can thus page for as many iterations as
  // it is given.
  if (bar->value() >= bar->maximum()) bar->triggerAction(QAbstractSlider::SliderToMinimum);
  else bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
}

// Three columns of 200 pixels take 600 of the 640, and the cell texts follow the same formulas as
// those of MakeTable, so that both controls draw like content.
std::unique_ptr<CGridWnd> MakeGrid() {
  auto grid = std::make_unique<CGridWnd>();
  grid->Header().AddColumn(200, "Name", GCF_GRADIENT, nullptr, kNoColor, kNoColor);
  grid->Header().AddColumn(200, "Value", GCF_GRADIENT, nullptr, kNoColor, kNoColor);
  grid->Header().AddColumn(200, "Note", GCF_GRADIENT, nullptr, kNoColor, kNoColor);
  CGridRows& rows = grid->Rows();
  rows.horizontalLines = true;
  for (int i = 0; i < kGridRows; ++i) {
    const int r = rows.AddRow(0);
    const std::string a = "Row " + std::to_string(i), b = std::to_string(i * 37), c = "note " + std::to_string(i % 97);
    rows.AddCell(r, a.c_str(), nullptr, GCK_TEXT, 0, kNoColor, kNoColor, nullptr);
    rows.AddCell(r, b.c_str(), nullptr, GCK_TEXT, 0, kNoColor, kNoColor, nullptr);
    rows.AddCell(r, c.c_str(), nullptr, GCK_TEXT, 0, kNoColor, kNoColor, nullptr);
  }
  grid->resize(kWidth, kHeight);
  ShowExposed(grid.get());
  grid->Relayout();
  return grid;
}

std::unique_ptr<QTableWidget> MakeTable(int rows, int columns, int rowHeight) {
  auto table = std::make_unique<QTableWidget>(rows, columns);
  // Fixed mode keeps each row at rowHeight whatever its content, so a page holds the same number
  // of rows throughout.
  table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table->verticalHeader()->setDefaultSectionSize(rowHeight);
  table->verticalHeader()->hide();
  for (int i = 0; i < rows; ++i) {
    table->setItem(i, 0, new QTableWidgetItem(QString("Row %1").arg(i)));
    table->setItem(i, 1, new QTableWidgetItem(QString::number(i * 37)));
    if (columns > 2) table->setItem(i, 2, new QTableWidgetItem(QString("note %1").arg(i % 97)));
  }
  for (int c = 0; c < columns; ++c) table->setColumnWidth(c, kWidth / columns);
  table->resize(kWidth, kHeight);
  ShowExposed(table.get());
  return table;
}

// Backing variables of the property list's items.
struct PropValues {
  // The property list is given the addresses of elements, so the vectors get their full size here
  // and must not grow afterwards: a reallocation would leave the items pointing at freed memory.
  std::vector<uint32_t> numbers = std::vector<uint32_t>(kPropItems, 7);
  std::vector<int32_t> flags = std::vector<int32_t>(kPropItems, 1);
  std::vector<COLORREF> colours = std::vector<COLORREF>(kPropItems, RGB(30, 90, 200));
  std::vector<std::array<char, 64>> texts = std::vector<std::array<char, 64>>(kPropItems);
};

// The values must outlive the list, so callers declare them first.
std::unique_ptr<CPropList> MakePropList(PropValues& v) {
  auto list = std::make_unique<CPropList>();
  for (int i = 0; i < kPropItems; ++i) {
    const std::string name = "Property " + std::to_string(i);
    // A heading goes before items 0, 20 and so on up to 180, which makes 10 headings and 210 rows
    // in all.
    if (i % 20 == 0) list->AddItem(PVT_GROUP, 0, 0, ("Group " + std::to_string(i / 20)).c_str(), nullptr, 0, 0, 0, 0, nullptr, nullptr, 0);
    // The four kinds take turns, so that a page mixes them. An item uses only its own slot in the
    // vector of its kind: item 6 is a colour, 6 % 4 being 2, and is backed by colours[6].
    switch (i % 4) {
      case 0:
        list->AddItem(PVT_UNSIGNED, PEK_EDIT, 0, name.c_str(), &v.numbers[i], 0, 0, 0, 0, nullptr, nullptr, 0);
        break;
      case 1:
        list->AddItem(PVT_FLAG, PEK_CHECK, 0, name.c_str(), &v.flags[i], 0, 0, 0, 0, "True", "False", 0);
        break;
      case 2:
        list->AddItem(PVT_COLOR, PEK_COLOR, 0, name.c_str(), &v.colours[i], 0, 0, 0, 0, nullptr, nullptr, 0);
        break;
      default:
        snprintf(v.texts[i].data(), v.texts[i].size(), "text value %d", i);
        list->AddItem(PVT_TEXT, PEK_EDIT, 0, name.c_str(), v.texts[i].data(), 64, 0, 0, 0, nullptr, nullptr, 0);
        break;
    }
  }
  list->resize(kWidth, kHeight);
  list->Fill();
  ShowExposed(list.get());
  return list;
}

void BM_Grid10000_PageAndRepaint(benchmark::State& state) {
  auto grid = MakeGrid();
  for (auto _ : state) {
    NextPage(grid->VerticalBar());
    // repaint paints at once, where update would only queue a paint event for an event loop that
    // does not run here.
    grid->repaint();
  }
}
BENCHMARK(BM_Grid10000_PageAndRepaint)->Unit(benchmark::kMicrosecond);

void BM_Grid10000_PageAndCanvas(benchmark::State& state) {
  auto grid = MakeGrid();
  for (auto _ : state) {
    NextPage(grid->VerticalBar());
    grid->RenderCanvas();
    // Makes the compiler assume that memory is read here, so that drawing whose result nobody
    // looks at is not dropped.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Grid10000_PageAndCanvas)->Unit(benchmark::kMicrosecond);

void BM_QTableWidget10000_PageAndRepaint(benchmark::State& state) {
  auto table = MakeTable(kGridRows, 3, 18);
  for (auto _ : state) {
    NextPage(table->verticalScrollBar());
    table->repaint();
  }
}
BENCHMARK(BM_QTableWidget10000_PageAndRepaint)->Unit(benchmark::kMicrosecond);

void BM_PropList200_PageAndRepaint(benchmark::State& state) {
  PropValues values;
  auto list = MakePropList(values);
  for (auto _ : state) {
    NextPage(list->VerticalBar());
    list->repaint();
  }
}
BENCHMARK(BM_PropList200_PageAndRepaint)->Unit(benchmark::kMicrosecond);

void BM_PropList200_PageAndCanvas(benchmark::State& state) {
  PropValues values;
  auto list = MakePropList(values);
  for (auto _ : state) {
    NextPage(list->VerticalBar());
    list->RenderCanvas();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PropList200_PageAndCanvas)->Unit(benchmark::kMicrosecond);

void BM_QTableWidget200_PageAndRepaint(benchmark::State& state) {
  // 200 items plus 10 group headings, to match the 210 rows of the property list.
  auto table = MakeTable(kPropItems + kPropItems / 20, 2, 22);
  for (auto _ : state) {
    NextPage(table->verticalScrollBar());
    table->repaint();
  }
}
BENCHMARK(BM_QTableWidget200_PageAndRepaint)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The last argument 0 keeps a platform already set in the environment. This must come before
  // QApplication, which picks the platform when it is constructed.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Needed before any benchmark makes a widget. It also takes Qt's own options out of argc and
  // argv, so that the check for unrecognized arguments below does not reject them.
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
