// The image list strip: the cell layout and the smooth-scroll step as tables, and the window
// with a real image list on the offscreen platform and the manual clock.
#include "editor/image_list_wnd.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "capture/image_list.h"
#include "controls/sys_colors.h"
#include "controls/ui_clock.h"
#include "foundation/event_log.h"
#include "imaging/offscreen_canvas.h"

namespace {

TEST(StripLayout, OrientationAndCellSizeFollowTheShape) {
  const struct {
    int w, h;
    bool vertical;
  } shapes[] = {{100, 200, true}, {400, 200, false}, {600, 321, true}, {600, 320, false}, {200, 200, false}};
  for (const auto& s : shapes) EXPECT_EQ(StripIsVertical(s.w, s.h), s.vertical) << s.w << "x" << s.h;

  // A horizontal strip: one row, its cells as high as the strip allows, at least 32.
  const struct {
    int height;
    int cell;
  } rows[] = {{60, 36}, {57, 33}, {56, 32}, {40, 32}, {120, 80}};
  for (const auto& r : rows) {
    const StripLayout layout = LayOutStrip(RECT{0, 0, 600, r.height}, false, 3, 0);
    EXPECT_EQ(layout.cellSize, r.cell) << r.height;
    ASSERT_EQ(layout.cells.size(), 3u) << r.height;
    EXPECT_EQ(layout.cells[1].rect.left - layout.cells[0].rect.left, r.cell + 12);
    EXPECT_EQ(layout.cells[0].rect.top, layout.cells[2].rect.top);
  }
}

TEST(StripLayout, ColumnsAreCentredAndScrolledCellsSkipped) {
  // 400 - 8 = 392 across: four columns of 92, centred by (392 - 368) / 2 = 12.
  const StripLayout layout = LayOutStrip(RECT{0, 0, 400, 400}, true, 10, 0);
  EXPECT_EQ(layout.across, 4);
  ASSERT_GE(layout.cells.size(), 5u);
  EXPECT_EQ(layout.cells[0].rect.left, 4 + 12 + 6);
  EXPECT_EQ(layout.cells[0].rect.top, 4 + 6);
  EXPECT_EQ(layout.cells[4].rect.left, layout.cells[0].rect.left);
  EXPECT_EQ(layout.cells[4].rect.top, layout.cells[0].rect.top + 92);
  // Fewer images than columns: only as many columns, centred.
  const StripLayout two = LayOutStrip(RECT{0, 0, 400, 400}, true, 2, 0);
  EXPECT_EQ(two.across, 2);
  EXPECT_EQ(two.cells[0].rect.left, 4 + (392 - 184) / 2 + 6);
  // Scrolled by two rows: the first cell shown is the ninth image.
  const StripLayout scrolled = LayOutStrip(RECT{0, 0, 400, 400}, true, 10, 2 * 92);
  ASSERT_FALSE(scrolled.cells.empty());
  EXPECT_EQ(scrolled.cells[0].position, 8);
  EXPECT_EQ(StripExtent(RECT{0, 0, 400, 400}, true, 10), 3 * 92 + 12);
}

TEST(StripLayout, SmoothScrollHalvesTheDistanceCutTo256) {
  const struct {
    int from, to, next;
  } steps[] = {{0, 1000, 128}, {128, 1000, 256}, {1000, 0, 872}, {0, 100, 50}, {0, 3, 1}, {0, -7, -3},
               {10, 11, INT_MAX}, {10, 9, INT_MAX}, {10, 10, INT_MAX}};
  for (const auto& s : steps) EXPECT_EQ(SmoothScrollStep(s.from, s.to), s.next) << s.from << "->" << s.to;
}

class ImageStrip : public testing::Test {
 protected:
  ImageStrip() {
    ui::SetSysColorSource(ui::SysColorSource::kClassic);
    ui::SetUiClock(&clock);
    GetMsgList().RemoveAll();
    strip = std::make_unique<CImageListWnd>(images);  // its timer on the manual clock
    strip->SetNotify([this](uint32_t code, IMGINFO* image) { notices.push_back({code, image}); });
  }
  ~ImageStrip() override {
    strip.reset();
    ui::SetUiClock(nullptr);
  }
  void Show(int w, int h) {
    strip->resize(w, h);
    strip->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(strip.get()));
    strip->UpdateScrollBar();
    strip->Redraw();
  }
  IMGINFO* Add(const char* name, bool composed = true) {
    IMGINFO* image = images.AddImage(name);
    image->Rect = RECT{0, 0, 64, 48};
    if (composed) images.BuildImage(image, false);
    return image;
  }
  QPoint CellCentre(int visibleIndex) {
    const StripLayout layout = LayOutStrip(strip->PictureArea(), strip->m_bVertical, int(images.Count()),
                                           strip->ScrollBar()->isHidden() ? 0 : strip->ScrollBar()->value());
    const RECT r = layout.cells.at(size_t(visibleIndex)).rect;
    return QPoint((r.left + r.right) / 2, r.top + 10);
  }
  // What the shell's drag does: enter, then drop.
  void Drop(QMimeData* data) {
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(strip.get(), &enter);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(strip.get(), &drop);
    delete data;
  }

  struct Notice {
    uint32_t code;
    IMGINFO* image;
    bool operator==(const Notice&) const = default;
  };
  ui::CManualUiClock clock;
  CImgList images;
  std::unique_ptr<CImageListWnd> strip;
  std::vector<Notice> notices;
};

TEST_F(ImageStrip, ClicksChooseTheImageAndReportIt) {
  Show(400, 120);
  // No images: the textured background and a click that reports nothing.
  QTest::mouseClick(strip.get(), Qt::LeftButton, {}, QPoint(40, 40));
  EXPECT_EQ(notices, (std::vector<Notice>{{1, nullptr}}));
  notices.clear();

  IMGINFO* a = Add("Alpha");
  IMGINFO* b = Add("Beta");
  strip->Redraw();
  EXPECT_EQ(strip->m_pSelected, a);
  QTest::mouseClick(strip.get(), Qt::LeftButton, {}, CellCentre(1));
  EXPECT_EQ(images.GetCurrentPosition(), 1);
  EXPECT_EQ(strip->m_pSelected, b);
  QTest::mouseDClick(strip.get(), Qt::LeftButton, {}, CellCentre(1));
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.front(), (Notice{1, b}));
  EXPECT_EQ(notices.back(), (Notice{2, b}));
  // Clicking the current image recomposes it and reports it again.
  notices.clear();
  b->composed->SetPixel(0, 0, RGB(1, 2, 3));
  QTest::mouseClick(strip.get(), Qt::LeftButton, {}, CellCentre(1));
  EXPECT_EQ(notices, (std::vector<Notice>{{1, b}}));
  EXPECT_NE(b->composed->GetPixel(0, 0), RGB(1, 2, 3));
  // A click beside every cell keeps the current image and reports it.
  notices.clear();
  QTest::mouseClick(strip.get(), Qt::LeftButton, {}, QPoint(395, 115));
  EXPECT_EQ(notices, (std::vector<Notice>{{1, b}}));
}

TEST_F(ImageStrip, AScrolledStripChoosesTheImageShownInTheClickedCell) {
  for (const char* name : {"One", "Two", "Three", "Four", "Five", "Six", "Seven"}) Add(name);
  Show(120, 300);  // one column, scrolling vertically
  ASSERT_TRUE(strip->m_bVertical);
  ASSERT_FALSE(strip->ScrollBar()->isHidden());
  strip->ScrollBar()->setValue(2 * 92);
  QTest::mouseClick(strip.get(), Qt::LeftButton, {}, CellCentre(2));
  EXPECT_EQ(images.GetCurrentPosition(), 4);
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.back().image, images.ItemAt(4));
}

TEST_F(ImageStrip, APictureIsFramedAndAMissingOneOutlinedInDarkRed) {
  Add("Composed");
  IMGINFO* later = Add("Later", false);
  IMGINFO* empty = Add("Empty", false);
  empty->Rect = RECT{0, 0, 0, 0};  // no picture can be made of it
  Show(400, 140);
  // An image not composed yet is composed for its first thumbnail.
  EXPECT_TRUE(later->composed->IsCreated());
  const StripLayout layout = LayOutStrip(strip->PictureArea(), strip->m_bVertical, 3, 0);
  const COffscreenCanvas& picture = strip->Picture();
  // The empty image's picture area starts at its cell's top-left corner: a dotted outline.
  const RECT none = layout.cells.at(2).rect;
  int red = 0;
  for (int x = none.left; x < none.left + 10; ++x) red += picture.GetPixel(x, none.top) == RGB(180, 0, 0);
  EXPECT_GE(red, 4);
  EXPECT_LE(red, 6);
  // The composed ones are fitted into their areas with a black line around them.
  for (int i : {0, 1}) {
    const RECT cell = layout.cells.at(i).rect;
    bool black = false;
    for (int y = cell.top; y < cell.bottom && !black; ++y)
      black = picture.GetPixel((cell.left + cell.right) / 2, y) == RGB(0, 0, 0);
    EXPECT_TRUE(black) << i;
  }
}

TEST_F(ImageStrip, ALongNameIsShortenedAndLeftAligned) {
  Add("A");
  Add("A very long image name that no cell can hold");
  Add("B");
  Show(400, 140);
  images.SetCurrentPosition(2);  // neither label highlighted
  strip->Redraw();
  const StripLayout layout = LayOutStrip(strip->PictureArea(), strip->m_bVertical, 3, 0);
  const COffscreenCanvas& picture = strip->Picture();
  // The label text is white (the highlight text colour) over a mid-grey noise: anything far
  // brighter than the background is text, its smoothed edges included.
  ASSERT_EQ(GetSysColor(COLOR_HIGHLIGHTTEXT), RGB(255, 255, 255));
  auto isText = [&](int x, int y) {
    const COLORREF c = picture.GetPixel(x, y);
    return GetRValue(c) > 200 && GetGValue(c) > 200 && GetBValue(c) > 200;
  };
  // The first and last columns of label text in a cell's label band.
  auto textColumns = [&](const RECT& cell) {
    int first = INT_MAX, last = -1;
    for (int y = cell.bottom - 16; y < cell.bottom + 6; ++y)
      for (int x = cell.left - 20; x < cell.right + 20; ++x)
        if (isText(x, y)) {
          first = std::min(first, x);
          last = std::max(last, x);
        }
    return std::pair<int, int>(first, last);
  };
  const RECT shortCell = layout.cells.at(0).rect, longCell = layout.cells.at(1).rect;
  const auto [shortFirst, shortLast] = textColumns(shortCell);
  ASSERT_GE(shortLast, 0);
  EXPECT_GT(shortFirst, shortCell.left + 20) << "a short name is centred";
  const auto [longFirst, longLast] = textColumns(longCell);
  ASSERT_GE(longLast, 0);
  EXPECT_LE(longFirst, longCell.left + 3) << "left-aligned";
  EXPECT_LE(longLast, longCell.right) << "shortened to the cell";
}

TEST_F(ImageStrip, ARunOfEditsRebuildsThePictureOnce) {
  Add("One");
  Show(400, 120);
  clock.Advance(300);  // the resize's own rebuild
  const uint64_t before = strip->Rebuilds();
  for (int i = 0; i < 10; ++i) {
    strip->SetRebuildDeadline(clock.NowMs() + 250);
    clock.Advance(20);
  }
  EXPECT_EQ(strip->Rebuilds(), before);
  clock.Advance(600);
  EXPECT_EQ(strip->Rebuilds(), before + 1);
  clock.Advance(1000);
  EXPECT_EQ(strip->Rebuilds(), before + 1);
}

TEST_F(ImageStrip, AStripShownAgainAtAnotherSizeIsLaidOutForItAtOnce) {
  Add("One");
  Show(120, 40);
  clock.Advance(300);
  strip->hide();
  strip->resize(400, 120);  // while hidden, as the main window is in capture mode
  strip->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(strip.get()));
  // Before the deferred rebuild's time: the picture already has the strip's size.
  const RECT area = strip->PictureArea();
  EXPECT_EQ(strip->Picture().Width(), area.right);
  EXPECT_EQ(strip->Picture().Height(), area.bottom);
}

TEST_F(ImageStrip, DroppedTextNamesAnImageAndADroppedPathIsRefusedOnce) {
  Show(400, 120);
  auto* text = new QMimeData;
  text->setText(QStringLiteral("Garden"));
  Drop(text);
  EXPECT_EQ(images.Count(), 1u);
  EXPECT_TRUE(images.FindImage("Garden"));
  auto* again = new QMimeData;
  again->setText(QStringLiteral("garden"));
  Drop(again);
  EXPECT_EQ(images.Count(), 1u) << "a name already in the list adds nothing";

  // Dropped files are named by their full paths, which no image name may be: each one is
  // said once in the event log and the list stays as it was.
  GetMsgList().RemoveAll();
  auto* files = new QMimeData;
  files->setUrls({QUrl::fromLocalFile("/tmp/one.jpg"), QUrl::fromLocalFile("/tmp/two.png")});
  Drop(files);
  EXPECT_EQ(images.Count(), 1u);
  const auto entries = GetMsgList().Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_NE(entries[0].message.find("/tmp/one.jpg"), std::string::npos);
  EXPECT_NE(entries[1].message.find("/tmp/two.png"), std::string::npos);
}

}  // namespace
