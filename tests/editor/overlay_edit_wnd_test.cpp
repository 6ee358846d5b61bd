// The edit window on the offscreen platform: selecting, inserting, dragging and resizing
// elements with the mouse, checked in the overlay file and in the composed picture; the
// clipboard's round trip and hostile clipboards; a publish composing on its own thread
// while an element is dragged.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBackingStore>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "capture/image_list.h"
#include "capture/overlay.h"
#include "capture/overlay_element.h"
#include "controls/canvas_widget.h"
#include "controls/sys_colors.h"
#include "editor/overlay_edit_wnd.h"
#include "foundation/config_file.h"
#include "foundation/event_log.h"
#include "foundation/mutex_lock.h"
#include "imaging/image_wrapper.h"
#include "imaging/offscreen_canvas.h"
#include "support/temp_dir.h"
#include "support_ui/ui_pump.h"

namespace {

class RecordingOwner final : public IEditWindowOwner {
 public:
  void OnElementChanged(int grab) override { calls.push_back(grab ? "changed(1)" : "changed(0)"); }
  void ShowElementProperties(int open) override { calls.push_back(open ? "properties(1)" : "properties(0)"); }
  void RefreshProperties() override { calls.push_back("refresh"); }
  void RedrawOverlayBar() override { calls.push_back("bar"); }
  uint32_t FixedDrawingOrder() override { return fixedOrder; }
  std::string ProgramFolder() override { return folder; }

  size_t Count(const std::string& call) const {
    size_t n = 0;
    for (const auto& c : calls) n += c == call;
    return n;
  }
  std::vector<std::string> calls;
  uint32_t fixedOrder = 0;
  std::string folder = "/opt/peltrane";
};

// A rectangle element: a solid box of its background colour.
OVERLAYELEMENT* AddBox(IMGINFO* image, RECT r, COLORREF color) {
  OVERLAYELEMENT box;
  box.Type = kElementRectangle;
  box.Rect = r;
  box.Scale = image->Rect;
  box.BackgroundColor = color;
  return image->overlay->AddElement(&box);
}

// The pixels of a colour in a picture and their bounding box.
struct ColourArea {
  int count = 0;
  RECT box{1 << 20, 1 << 20, -1, -1};
  void Add(int x, int y) {
    ++count;
    box.left = std::min(box.left, x);
    box.top = std::min(box.top, y);
    box.right = std::max(box.right, x + 1);
    box.bottom = std::max(box.bottom, y + 1);
  }
};
ColourArea FindColour(const COffscreenCanvas& c, COLORREF color) {
  ColourArea a;
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < c.Width(); ++x) {
      if (c.GetPixel(x, y) != color) continue;
      a.Add(x, y);
    }
  return a;
}

void Press(QWidget* w, QPoint p, Qt::MouseButton b = Qt::LeftButton) { QTest::mousePress(w, b, {}, p); }
void Release(QWidget* w, QPoint p) { QTest::mouseRelease(w, Qt::LeftButton, {}, p); }
void DragTo(QWidget* w, QPoint p) {
  QMouseEvent move(QEvent::MouseMove, QPointF(p), QPointF(w->mapToGlobal(p)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(w, &move);
}
void Hover(QWidget* w, QPoint p) {
  QMouseEvent move(QEvent::MouseMove, QPointF(p), QPointF(w->mapToGlobal(p)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(w, &move);
}

// Where a shown picture differs from the composed one, whose pixel (x, y) it shows at
// (x + dx, y + dy): the pixels and their bounding box.
ColourArea Differences(const QImage& shown, const COffscreenCanvas& c, int dx = 0, int dy = 0) {
  ColourArea a;
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < c.Width(); ++x) {
      if (!shown.rect().contains(x + dx, y + dy)) continue;
      if (shown.pixel(x + dx, y + dy) == ui::ToQColor(c.GetPixel(x, y)).rgb()) continue;
      a.Add(x, y);
    }
  return a;
}

class EditWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image = images.AddImage("Edit");
    ASSERT_TRUE(image);
    images.SetCurrentPosition(0);
    ASSERT_EQ(images.GetCurImage(), image);
    view.resize(400, 300);
    wnd = new COverlayEditWnd(images, owner, &view);
    view.show();
    wnd->UpdateLayout(view.width(), view.height());
    wnd->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    images.UpdateImage(0, false);
  }
  void TearDown() override { QApplication::clipboard()->clear(); }

  std::string OverlayFile() {
    EXPECT_TRUE(images.SaveAll());
    return TempDir::Read(folder.File("Edit.ovl"));
  }
  // The element as the overlay file stores it, read back.
  OVERLAYELEMENT* Reloaded(size_t index) {
    EXPECT_TRUE(images.SaveAll());
    reloaded.Clear();
    EXPECT_TRUE(reloaded.Load(folder.File("Edit.ovl").c_str(), false));
    OVERLAYELEMENT* e = reloaded.First();
    for (size_t i = 0; e && i < index; ++i) e = e->next;
    return e;
  }

  ScopedProgramFolder folder;
  CImgList images;
  IMGINFO* image = nullptr;
  RecordingOwner owner;
  QWidget view;
  COverlayEditWnd* wnd = nullptr;
  COverlay reloaded;
};

TEST_F(EditWindowTest, TheWindowSitsCentredOverThePictureAndClipsALargerOneOnBothSides) {
  EXPECT_EQ(wnd->geometry(), QRect(40, 30, 320, 240));
  struct Case {
    int w, h;
    RECT expected;
  } cases[] = {
      {400, 300, {40, 30, 360, 270}},
      {321, 241, {0, 0, 320, 240}},
      {300, 200, {-10, -20, 310, 220}},
      {299, 199, {-11, -21, 309, 219}},  // halves of -21 and -41 round down
  };
  for (const Case& c : cases) {
    const RECT r = EditWindowRect(c.w, c.h, RECT{0, 0, 320, 240});
    EXPECT_EQ(r, c.expected) << c.w << "x" << c.h;
  }
}

TEST_F(EditWindowTest, TheScreenShowsThePictureAndOnlyTheHoveredElementsFrameOverIt) {
  AddBox(image, RECT{40, 30, 140, 90}, 0x0000FF);
  AddBox(image, RECT{200, 150, 260, 200}, 0x00FF00);
  images.UpdateImage(0, false);
  wnd->Redraw();
  EXPECT_EQ(Differences(wnd->ShownFrame(), *image->composed).count, 0);
  // A hover draws the element's frame over the picture, just around the element; moving
  // on to the other element takes it away there.
  Hover(wnd, QPoint(90, 60));
  ColourArea framed = Differences(wnd->ShownFrame(), *image->composed);
  EXPECT_GT(framed.count, 0);
  EXPECT_GE(framed.box.left, 37);
  EXPECT_LE(framed.box.right, 143);
  EXPECT_GE(framed.box.top, 27);
  EXPECT_LE(framed.box.bottom, 93);
  Hover(wnd, QPoint(230, 170));
  framed = Differences(wnd->ShownFrame(), *image->composed);
  EXPECT_GT(framed.count, 0);
  EXPECT_GE(framed.box.left, 197);
  EXPECT_GE(framed.box.top, 147);
  // Off every element, and at each new picture after, the screen is the picture again.
  Hover(wnd, QPoint(300, 20));
  EXPECT_EQ(Differences(wnd->ShownFrame(), *image->composed).count, 0);
  image->overlay->First()->BackgroundColor = 0xFF0000;
  images.UpdateImage(0, false);
  wnd->Redraw();
  EXPECT_EQ(Differences(wnd->ShownFrame(), *image->composed).count, 0);
  // A picture of the window (a screenshot of it) is the same.
  EXPECT_EQ(Differences(wnd->grab().toImage(), *image->composed).count, 0);
  QImage larger(360, 280, QImage::Format_RGB32);
  larger.fill(Qt::black);
  wnd->render(&larger, QPoint(20, 30));
  EXPECT_EQ(Differences(larger, *image->composed, 20, 30).count, 0);
}

// The pointer that leaves the window for its neighbour (a docking bar) takes the hover
// frame with it: the screen is the plain picture again.
TEST_F(EditWindowTest, TheHoverFrameGoesWhenThePointerLeavesTheWindow) {
  AddBox(image, RECT{0, 0, 100, 60}, 0x0000FF);
  images.UpdateImage(0, false);
  wnd->Redraw();
  QTest::mouseMove(wnd, QPoint(20, 20));
  PumpUi([&] { return wnd->Hovered() != nullptr; });
  ASSERT_NE(wnd->Hovered(), nullptr) << "no hover";
  EXPECT_GT(Differences(wnd->ShownFrame(), *image->composed).count, 0);
  QTest::mouseMove(&view, QPoint(10, 10));  // beside the window, over its neighbour
  PumpUi([&] { return wnd->Hovered() == nullptr; });
  EXPECT_EQ(wnd->Hovered(), nullptr) << "the hover stayed";
  EXPECT_EQ(Differences(wnd->ShownFrame(), *image->composed).count, 0);
}

// Runs the event loop until the window has painted more than `paints` times.
bool PaintedSince(COverlayEditWnd* wnd, uint64_t paints) {
  PumpUi([&] { return wnd->Paints() > paints; });
  return wnd->Paints() > paints;
}

TEST_F(EditWindowTest, NewPicturesArePaintedOnceByTheEventLoopAndOnlyWhereTheyChanged) {
  OVERLAYELEMENT* box = AddBox(image, RECT{40, 30, 140, 90}, 0x0000FF);
  OVERLAYELEMENT* other = AddBox(image, RECT{200, 150, 260, 200}, 0x00FF00);
  images.UpdateImage(0, false);
  wnd->Redraw();
  ASSERT_EQ(Differences(wnd->ShownFrame(), *image->composed).count, 0);
  // Three pictures before the event loop runs (frames faster than the screen): nothing
  // painted while they come, one paint after, of the one box that changed.
  const uint64_t before = wnd->Paints();
  for (COLORREF colour : {0x00FFFFu, 0xFF0000u, 0xFFFF00u}) {
    box->BackgroundColor = colour;
    images.UpdateImage(0, false);
    wnd->PictureChanged();
  }
  EXPECT_EQ(wnd->Paints(), before);
  ASSERT_TRUE(PaintedSince(wnd, before));
  QApplication::processEvents();
  EXPECT_EQ(wnd->Paints(), before + 1);
  EXPECT_EQ(wnd->LastPaintArea().boundingRect(), QRect(40, 30, 100, 60));
  EXPECT_EQ(Differences(wnd->ShownFrame(), *image->composed).count, 0);
  // Two changes apart are two parts, not the rectangle around both.
  box->BackgroundColor = 0x00FFFF;
  other->BackgroundColor = 0xFF00FF;
  images.UpdateImage(0, false);
  wnd->PictureChanged();
  ASSERT_TRUE(PaintedSince(wnd, before + 1));
  EXPECT_EQ(wnd->LastPaintArea(), QRegion(40, 30, 100, 60) + QRegion(200, 150, 60, 50));
  EXPECT_EQ(Differences(wnd->ShownFrame(), *image->composed).count, 0);
  // The same picture again paints nothing; a changed one under a selection's frame shows
  // the change and the frame.
  images.UpdateImage(0, false);
  wnd->PictureChanged();
  QApplication::processEvents();
  EXPECT_EQ(wnd->Paints(), before + 2);
  wnd->SelectElement(image->overlay->First()->next);
  const uint64_t selected = wnd->Paints();
  box->BackgroundColor = 0x808080;
  images.UpdateImage(0, false);
  wnd->PictureChanged();
  ASSERT_TRUE(PaintedSince(wnd, selected));
  const ColourArea framed = Differences(wnd->ShownFrame(), *image->composed);
  EXPECT_GT(framed.count, 0);
  EXPECT_GE(framed.box.left, 197);
  EXPECT_GE(framed.box.top, 147);
  // A picture of another size is painted whole.
  wnd->SelectElement(nullptr);
  {
    CMutexGuard lock(image->lock);
    image->Rect = RECT{0, 0, 300, 200};
  }
  images.UpdateImage(0, false);
  wnd->UpdateLayout(view.width(), view.height());
  const uint64_t resized = wnd->Paints();
  box->BackgroundColor = 0x0000FF;
  images.UpdateImage(0, false);
  wnd->PictureChanged();
  ASSERT_TRUE(PaintedSince(wnd, resized));
  EXPECT_EQ(Differences(wnd->ShownFrame(), *image->composed).count, 0);
  // Once the back buffers are let go, the next picture, even the same, is painted whole.
  wnd->FreeBackBuffer();
  const uint64_t freed = wnd->Paints();
  wnd->PictureChanged();
  ASSERT_TRUE(PaintedSince(wnd, freed));
  EXPECT_EQ(wnd->LastPaintArea(), QRegion(wnd->rect()));
  EXPECT_EQ(Differences(wnd->ShownFrame(), *image->composed).count, 0);
}

TEST_F(EditWindowTest, APictureLargerThanItsViewPaintsNothingOverTheViewsNeighbours) {
  // The window's own top-level, filled with one colour, around a small view that cuts the
  // 320 x 240 window off on every side.
  QWidget top;
  QPalette palette = top.palette();
  palette.setColor(QPalette::Window, QColor(1, 2, 3));
  top.setPalette(palette);
  top.setAutoFillBackground(true);
  top.resize(400, 300);
  auto* area = new QWidget(&top);
  area->setGeometry(100, 75, 200, 150);
  auto* small = new COverlayEditWnd(images, owner, area);
  small->UpdateLayout(area->width(), area->height());
  ASSERT_EQ(small->geometry(), QRect(-60, -45, 320, 240));
  top.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
  AddBox(image, RECT{0, 0, 320, 240}, 0x00FFFF);
  images.UpdateImage(0, false);
  small->Redraw();
  auto* screen = dynamic_cast<QImage*>(top.backingStore()->paintDevice());
  ASSERT_TRUE(screen);
  int inside = 0, outside = 0;
  for (int y = 0; y < 300; y += 3)
    for (int x = 0; x < 400; x += 3) {
      const QRgb pixel = screen->pixel(x, y) & 0xFFFFFFu;
      if (QRect(100, 75, 200, 150).contains(x, y)) {
        inside += pixel == 0xFFFF00u;
      } else {
        outside += pixel != 0x010203u;
      }
    }
  EXPECT_EQ(inside, 66 * 50);
  EXPECT_EQ(outside, 0);
}

TEST_F(EditWindowTest, AClickSelectsTheSmallestElementAndBringsItToTheTopUnlessTheOrderIsFixed) {
  OVERLAYELEMENT* big = AddBox(image, RECT{10, 10, 200, 200}, 0x0000FF);
  OVERLAYELEMENT* small = AddBox(image, RECT{50, 50, 80, 80}, 0x00FF00);
  OVERLAYELEMENT* other = AddBox(image, RECT{250, 10, 300, 60}, 0xFF0000);
  Press(wnd, QPoint(60, 60));
  Release(wnd, QPoint(60, 60));
  EXPECT_EQ(wnd->Selection(), small);
  EXPECT_EQ(image->overlay->Last(), small);
  // Brought to the top: one notice for the move, one for the click.
  EXPECT_EQ(owner.Count("changed(0)"), 2u);
  EXPECT_EQ(owner.Count("properties(0)"), 1u);

  Press(wnd, QPoint(150, 150));
  Release(wnd, QPoint(150, 150));
  EXPECT_EQ(wnd->Selection(), big);
  EXPECT_EQ(image->overlay->Last(), big);

  owner.fixedOrder = 1;
  owner.calls.clear();
  Press(wnd, QPoint(260, 20));
  Release(wnd, QPoint(260, 20));
  EXPECT_EQ(wnd->Selection(), other);
  EXPECT_EQ(image->overlay->Last(), big);
  EXPECT_EQ(owner.Count("changed(0)"), 1u);  // the click's only

  // An empty place clears the selection and still recomposes once on release.
  owner.calls.clear();
  Press(wnd, QPoint(310, 230));
  EXPECT_EQ(wnd->Selection(), nullptr);
  Release(wnd, QPoint(310, 230));
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"properties(0)", "changed(0)"}));
}

TEST_F(EditWindowTest, InsertingDraggingAndResizingShowInTheOverlayFileAndThePicture) {
  // Every type is inserted with its size; an unknown type makes nothing.
  for (uint32_t type = kElementTypeFirst; type <= kElementTypeLast; ++type) {
    SCOPED_TRACE(type);
    wnd->ToggleInsertTool(type);
    ASSERT_EQ(wnd->InsertTool(), type);
    Hover(wnd, QPoint(30, 30));
    EXPECT_EQ(wnd->CursorShape(), Qt::BitmapCursor);
    Press(wnd, QPoint(30, 30));
    Release(wnd, QPoint(30, 30));
    EXPECT_EQ(wnd->InsertTool(), 0u);
    OVERLAYELEMENT* e = wnd->Selection();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Type, type);
    const bool small = type == kElementVideo || type == kElementInternetImage || type == kElementScreenCapture;
    EXPECT_EQ(e->Rect, (RECT{30, 30, small ? 94 : 130, small ? 78 : 55}));
    wnd->OnEditDelete();
  }
  EXPECT_EQ(wnd->InsertElement(11, POINT{5, 5}), 0);
  EXPECT_EQ(image->overlay->Count(), 0u);

  // The defaults a new element takes.
  OVERLAYELEMENT date;
  ASSERT_TRUE(MakeNewElement(kElementDate, POINT{1, 2}, "/opt/p", date));
  EXPECT_EQ(date.Format, "%w, %b %D, %Y");
  EXPECT_EQ(date.F1, 0x10000u);
  EXPECT_EQ(date.Flags, 0x300125u);
  EXPECT_STREQ(date.Font.lfFaceName, "Arial");
  EXPECT_EQ(date.Color, 0xFFFFFFu);
  OVERLAYELEMENT mark;
  ASSERT_TRUE(MakeNewElement(kElementWatermark, POINT{1, 2}, "/opt/p", mark));
  EXPECT_EQ(mark.Translucency, 7500u);
  EXPECT_EQ(mark.Data, "/opt/p/Watermark Images");
  EXPECT_EQ(mark.Color, GetSysColor(COLOR_BTNTEXT));
  EXPECT_EQ(mark.BackgroundColor, GetSysColor(COLOR_BTNFACE));

  // A rectangle inserted, moved by its inside, then its bottom-right corner pulled.
  wnd->ToggleInsertTool(kElementRectangle);
  Press(wnd, QPoint(20, 20));
  OVERLAYELEMENT* box = wnd->Selection();
  ASSERT_TRUE(box);
  Release(wnd, QPoint(20, 20));
  box->BackgroundColor = 0x00FFFF;
  const QPoint inside(60, 30);
  Press(wnd, inside);
  EXPECT_EQ(wnd->CursorShape(), Qt::SizeAllCursor);
  for (int step = 1; step <= 10; ++step) DragTo(wnd, inside + QPoint(10 * step, 8 * step));
  Release(wnd, inside + QPoint(100, 80));
  EXPECT_EQ(box->Rect, (RECT{120, 100, 220, 125}));
  Hover(wnd, QPoint(218, 123));
  EXPECT_EQ(wnd->CursorShape(), Qt::SizeFDiagCursor);
  Press(wnd, QPoint(218, 123));
  DragTo(wnd, QPoint(248, 163));
  Release(wnd, QPoint(248, 163));
  EXPECT_EQ(box->Rect, (RECT{120, 100, 250, 165}));

  OVERLAYELEMENT* stored = Reloaded(0);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Type, kElementRectangle);
  EXPECT_EQ(stored->Rect, (RECT{120, 100, 250, 165}));
  // The notifier of the test does not compose: the window composed on every drag step.
  const ColourArea drawn = FindColour(*image->composed, 0x00FFFF);
  EXPECT_EQ(drawn.box, (RECT{120, 100, 250, 165}));
  EXPECT_EQ(drawn.count, 130 * 65);
  // On screen, after only the damaged parts were repainted at each step: the box at its
  // end place, nothing left at its start or along its way.
  const QImage& screen = wnd->ShownFrame();
  ASSERT_EQ(screen.size(), QSize(320, 240));
  auto shown = [&](int x, int y) { return screen.pixel(x, y) & 0xFFFFFFu; };
  EXPECT_EQ(shown(180, 130), 0xFFFF00u);  // COLORREF 0x00FFFF is red and green
  EXPECT_EQ(shown(30, 30), 0u);
  EXPECT_EQ(shown(90, 70), 0u);
  // The window shows the picture with the selection's frame over it.
  ASSERT_TRUE(wnd->RenderCanvas());
  EXPECT_EQ(wnd->Canvas().GetPixel(180, 130), 0x00FFFFu);
  EXPECT_EQ(wnd->Canvas().GetPixel(300, 10), 0u);
}

TEST_F(EditWindowTest, AnElementDraggedOffThePictureCanBeGrabbedBackAndIsSaved) {
  // Off every side and corner; the sliver left inside is grabbed by its middle and the
  // element moved back whole.
  const struct {
    const char* side;
    QPoint to;      // where the drag ends, far outside
    QPoint grab;    // a point of the sliver left inside
  } cases[] = {
      {"left", {-400, 80}, {8, 80}},         {"right", {900, 80}, {312, 80}},
      {"top", {160, -400}, {160, 8}},        {"bottom", {160, 900}, {160, 232}},
      {"top-left", {-400, -400}, {8, 8}},    {"bottom-right", {900, 900}, {312, 232}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.side);
    image->overlay->Clear();
    OVERLAYELEMENT* box = AddBox(image, RECT{110, 60, 210, 100}, 0x00FF00);
    Press(wnd, QPoint(160, 80));
    DragTo(wnd, c.to);
    Release(wnd, c.to);
    ASSERT_EQ(wnd->Selection(), box);
    const RECT away = box->Rect;
    EXPECT_EQ(away.right - away.left, 100);
    Hover(wnd, c.grab);
    EXPECT_EQ(wnd->CursorShape(), Qt::SizeAllCursor);
    // Kept by a save, and said to be kept (nothing is logged).
    GetMsgList().RemoveAll();
    ASSERT_TRUE(Reloaded(0));
    EXPECT_EQ(Reloaded(0)->Rect, away);
    EXPECT_EQ(GetMsgList().Count(), 0u);
    Press(wnd, c.grab);
    DragTo(wnd, QPoint(160, 80));
    Release(wnd, QPoint(160, 80));
    EXPECT_EQ(box->Rect.right - box->Rect.left, 100);
    EXPECT_EQ(box->Rect.bottom - box->Rect.top, 40);
    EXPECT_EQ(box->Rect.left - away.left, 160 - c.grab.x());
    EXPECT_EQ(box->Rect.top - away.top, 80 - c.grab.y());
  }
}

TEST_F(EditWindowTest, InsertionToolsArmAndDisarm) {
  wnd->ToggleInsertTool(kElementText);
  EXPECT_EQ(wnd->InsertTool(), kElementText);
  wnd->ToggleInsertTool(kElementText);
  EXPECT_EQ(wnd->InsertTool(), 0u);
  wnd->ToggleInsertTool(kElementVideo);
  Press(wnd, QPoint(100, 100), Qt::RightButton);  // a right click disarms, tells the bar
  EXPECT_EQ(wnd->InsertTool(), 0u);
  EXPECT_GE(owner.Count("bar"), 1u);
  if (QMenu* menu = wnd->ContextMenu()) menu->hide();
  CImgList empty;
  RecordingOwner other;
  COverlayEditWnd none(empty, other);
  none.ToggleInsertTool(kElementText);
  EXPECT_EQ(none.InsertTool(), 0u);
  EXPECT_EQ(none.InsertElement(kElementText, POINT{1, 1}), 0);
}

TEST_F(EditWindowTest, TheContextMenuGreysWhatCannotBeDone) {
  AddBox(image, RECT{10, 10, 60, 60}, 0x0000FF);
  struct Case {
    QPoint at;
    bool clipboardText;
    bool editable, pasteable;
  } cases[] = {{{20, 20}, false, true, false}, {{200, 200}, true, false, true}, {{200, 200}, false, false, false}};
  for (const Case& c : cases) {
    if (c.clipboardText) {
      QApplication::clipboard()->setText("hello");
    } else {
      QApplication::clipboard()->clear();
    }
    Press(wnd, c.at, Qt::RightButton);
    QMenu* menu = wnd->ContextMenu();
    ASSERT_TRUE(menu);
    for (QAction* a : menu->actions()) {
      const int id = a->data().toInt();
      if (id == ID_EDIT_COPY || id == ID_EDIT_CUT || id == ID_EDIT_DELETE || id == ID_EDIT_DUPLICATE) {
        EXPECT_EQ(a->isEnabled(), c.editable) << a->text().toStdString();
      } else if (id == ID_EDIT_PASTE) {
        EXPECT_EQ(a->isEnabled(), c.pasteable);
      } else if (id == ID_ELEMENT_PROPERTIES) {
        EXPECT_TRUE(a->isEnabled());
      }
    }
    menu->hide();
  }
}

TEST_F(EditWindowTest, CopyAndPasteCarryTheWholeRecordAndDuplicateOffsetsTheCopy) {
  OVERLAYELEMENT* text = AddBox(image, RECT{10, 10, 110, 40}, 0);
  text->Type = kElementText;
  text->Data = "Hello";
  text->Format = "fmt";
  text->Color = 0x123456;
  text->Flags = 0x300105;
  std::strcpy(text->Font.lfFaceName, "DejaVu Sans");
  wnd->SetSelection(text);
  wnd->OnEditCopy();
  const QMimeData* clip = QApplication::clipboard()->mimeData();
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->data(kElementClipboardFormat).size(), int(kOverlayElementRecordSize));
  EXPECT_EQ(clip->text().toStdString(), "Hello");

  owner.calls.clear();
  wnd->OnEditPaste();  // no menu point: at (20, 20)
  OVERLAYELEMENT* pasted = wnd->Selection();
  ASSERT_TRUE(pasted);
  EXPECT_NE(pasted, text);
  EXPECT_EQ(pasted->Rect, (RECT{20, 20, 120, 50}));
  EXPECT_EQ(pasted->Data, "Hello");
  EXPECT_EQ(pasted->Format, "fmt");
  EXPECT_EQ(pasted->Color, 0x123456u);
  EXPECT_STREQ(pasted->Font.lfFaceName, "DejaVu Sans");
  EXPECT_EQ(image->overlay->Last(), pasted);
  EXPECT_EQ(owner.calls.back(), "changed(0)");

  wnd->OnEditDuplicate();
  OVERLAYELEMENT* copy = wnd->Selection();
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->Rect, (RECT{25, 25, 125, 55}));
  EXPECT_EQ(image->overlay->Last(), copy);
  EXPECT_EQ(image->overlay->Count(), 3u);

  // An element with no Data goes to the clipboard without a text.
  OVERLAYELEMENT* box = AddBox(image, RECT{200, 10, 220, 30}, 0xFF);
  wnd->SetSelection(box);
  wnd->OnEditCut();
  EXPECT_FALSE(QApplication::clipboard()->mimeData()->hasText());
  EXPECT_EQ(image->overlay->Count(), 3u);
  EXPECT_EQ(wnd->Selection(), nullptr);
  const std::string file = OverlayFile();
  EXPECT_FALSE(file.empty());
}

// Copied in a 320 x 240 image and pasted into a 640 x 480 one through the context menu:
// the element keeps its size and lands where the menu was opened, moved in where it would
// stick out, so it is drawn in the picture and a save keeps it without a warning.
TEST_F(EditWindowTest, AnElementPastedIntoAPictureOfAnotherSizeLandsInsideIt) {
  IMGINFO* big = images.AddImage("Big");
  ASSERT_TRUE(big);
  {
    CMutexGuard lock(big->lock);
    big->Rect = RECT{0, 0, 640, 480};
    ASSERT_TRUE(big->composed->Create(nullptr, 0, 0, 640, 480));
  }
  auto menuCommand = [&](QPoint at, const char* text) {
    Press(wnd, at, Qt::RightButton);
    QMenu* menu = wnd->ContextMenu();
    ASSERT_TRUE(menu);
    for (QAction* a : menu->actions())
      if (a->text() == text) {
        ASSERT_TRUE(a->isEnabled()) << text;
        a->trigger();
      }
    menu->hide();
  };
  OVERLAYELEMENT* box = AddBox(image, RECT{250, 190, 310, 230}, 0x00FF00);
  Press(wnd, QPoint(280, 210));
  Release(wnd, QPoint(280, 210));
  ASSERT_EQ(wnd->Selection(), box);
  menuCommand(QPoint(280, 210), "Copy");

  images.SetCurrentPosition(1);
  ASSERT_EQ(images.GetCurImage(), big);
  view.resize(700, 540);
  wnd->UpdateLayout(view.width(), view.height());
  ASSERT_EQ(wnd->size(), QSize(640, 480));
  const struct {
    QPoint at;
    RECT placed;
  } cases[] = {
      {{500, 400}, {500, 400, 560, 440}},  // where the menu was
      {{630, 470}, {580, 440, 640, 480}},  // moved in from the corner
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at.x());
    big->overlay->Clear();
    menuCommand(c.at, "Paste");
    OVERLAYELEMENT* pasted = wnd->Selection();
    ASSERT_TRUE(pasted);
    ASSERT_TRUE(big->overlay->Contains(pasted));
    images.UpdateImage(1, false);
    EXPECT_EQ(pasted->Rect, c.placed);
    const ColourArea drawn = FindColour(*big->composed, 0x00FF00);
    EXPECT_EQ(drawn.box, c.placed);
    EXPECT_EQ(drawn.count, 60 * 40);
    GetMsgList().RemoveAll();
    ASSERT_TRUE(images.SaveAll());
    EXPECT_EQ(GetMsgList().Count(), 0u) << "nothing dropped with a warning";
    COverlay stored;
    ASSERT_TRUE(stored.Load(folder.File("Big.ovl").c_str(), false));
    ASSERT_TRUE(stored.First());
    EXPECT_EQ(stored.First()->Rect, c.placed);
  }
}

TEST_F(EditWindowTest, APastedTextBecomesATextElementOfItsFirst64Characters) {
  const std::string longText(100, 'x');
  QApplication::clipboard()->setText(QString::fromStdString(longText));
  wnd->OnEditPaste();
  OVERLAYELEMENT* e = wnd->Selection();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Type, kElementText);
  EXPECT_EQ(e->Data, std::string(64, 'x'));
  EXPECT_EQ(e->Shadow, 2);
  EXPECT_EQ(e->Color, 0xFFFFFFu);
  EXPECT_EQ(e->Flags, 0x300125u);
  // Measured about the paste point, grown by 16 and 4.
  EXPECT_LT(e->Rect.left, 20);
  EXPECT_GT(e->Rect.right - e->Rect.left, 64 + 32);
  EXPECT_EQ(image->overlay->Count(), 1u);
}

TEST_F(EditWindowTest, AForeignOrDamagedRecordIsRefusedAndLoggedAndNothingChanges) {
  OVERLAYELEMENT good;
  good.Type = kElementText;
  good.Rect = RECT{0, 0, 50, 20};
  good.Data = "ok";
  QByteArray record(int(kOverlayElementRecordSize), '\0');
  WriteElementRecord(good, reinterpret_cast<uint8_t*>(record.data()));
  // The record's first field is the type; the texts follow the rectangle.
  struct Case {
    const char* name;
    QByteArray block;
  } cases[] = {
      {"short", record.left(100)},
      {"long", record + QByteArray(16, '\0')},
      {"empty", QByteArray()},
      {"wrong type", [&] {
         QByteArray b = record;
         b[0] = char(42);
         return b;
       }()},
      {"unterminated texts", [&] {
         QByteArray b = record;
         for (int i = 24; i < 3096; ++i) b[i] = 'A';
         return b;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GetMsgList().RemoveAll();
    owner.calls.clear();
    auto* data = new QMimeData;
    data->setData(kElementClipboardFormat, c.block);
    data->setText("a text beside it");
    QApplication::clipboard()->setMimeData(data);
    wnd->OnEditPaste();
    EXPECT_EQ(image->overlay->Count(), 0u);
    EXPECT_TRUE(owner.calls.empty());
    EXPECT_EQ(GetMsgList().Count(), 1u);
  }
  // The same record whole is taken.
  auto* data = new QMimeData;
  data->setData(kElementClipboardFormat, record);
  QApplication::clipboard()->setMimeData(data);
  wnd->OnEditPaste();
  EXPECT_EQ(image->overlay->Count(), 1u);
}

TEST_F(EditWindowTest, APastedRecordIsHeldToTheRangesThePagesAllow) {
  const struct {
    uint32_t translucency;
    int32_t shadow, chromaPositive, chromaNegative;
    uint32_t heldTranslucency;
    int32_t heldShadow, heldPositive, heldNegative;
  } cases[] = {
      {999999, INT32_MIN, -5, 999, 10000, -200, 0, 255},
      {UINT32_MAX, INT32_MAX, INT32_MAX, INT32_MIN, 10000, 200, 255, 0},
      {7500, -12, 30, 40, 7500, -12, 30, 40},  // in range: kept as it is
  };
  for (const auto& c : cases) {
    OVERLAYELEMENT hostile;
    hostile.Type = kElementText;
    hostile.Rect = RECT{0, 0, 50, 20};
    hostile.Data = "shadowed";
    hostile.Translucency = c.translucency;
    hostile.Shadow = c.shadow;
    hostile.ChromaPositive = c.chromaPositive;
    hostile.ChromaNegative = c.chromaNegative;
    QByteArray record(int(kOverlayElementRecordSize), '\0');
    WriteElementRecord(hostile, reinterpret_cast<uint8_t*>(record.data()));
    auto* data = new QMimeData;
    data->setData(kElementClipboardFormat, record);
    QApplication::clipboard()->setMimeData(data);
    wnd->OnEditPaste();
    OVERLAYELEMENT* e = wnd->Selection();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Translucency, c.heldTranslucency);
    EXPECT_EQ(e->Shadow, c.heldShadow);
    EXPECT_EQ(e->ChromaPositive, c.heldPositive);
    EXPECT_EQ(e->ChromaNegative, c.heldNegative);
    // And it is drawn (the shadow's offset no longer overflows).
    images.UpdateImage(0, false);
  }
}

TEST_F(EditWindowTest, APublishComposingOnItsOwnThreadNeverSeesADraggedElementTorn) {
  OVERLAYELEMENT* box = AddBox(image, RECT{10, 10, 50, 40}, 0x00FF00);
  std::atomic<bool> stop{false};
  std::atomic<int> pictures{0}, torn{0};
  std::thread publisher([&] {
    CImageWrapper picture;
    while (!stop) {
      images.BuildImageByName("Edit", false);
      if (!images.CopyImage("Edit", &picture)) continue;
      const ColourArea a = FindColour(picture.Canvas(), 0x00FF00);
      ++pictures;
      if (a.count != 40 * 30 || a.box.right - a.box.left != 40 || a.box.bottom - a.box.top != 30) ++torn;
    }
  });
  Press(wnd, QPoint(30, 25));
  for (int i = 0; i < 400 && (i < 100 || pictures < 20); ++i) {
    const int dx = (i * 7) % 200, dy = (i * 3) % 150;
    DragTo(wnd, QPoint(30 + dx, 25 + dy));
  }
  DragTo(wnd, QPoint(30, 25));
  Release(wnd, QPoint(30, 25));
  stop = true;
  publisher.join();
  EXPECT_GT(pictures.load(), 0);
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(box->Rect, (RECT{10, 10, 50, 40}));
}

}  // namespace
