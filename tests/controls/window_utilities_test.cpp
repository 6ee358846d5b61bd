// The window utilities: list, combo, tree and scroll-bar helpers, the drop target's
// texts and files, and the window docker's zones, limits and snapping.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QUrl>

#include "controls/drop_target.h"
#include "controls/window_docker.h"
#include "controls/window_functions.h"
#include "controls/window_messages.h"

namespace {

TEST(WindowFunctions, ListsSelectAndFindRows) {
  EXPECT_EQ(ListViewGetSelected(nullptr), -1);
  QTreeWidget list;  // a report-style list: rows with columns
  list.setColumnCount(2);
  list.setSelectionMode(QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(ListViewGetSelected(&list), -1) << "empty";
  EXPECT_EQ(ListViewSelectOnly(&list, 0), 0);
  for (const char* name : {"Alpha", "Bravo", "Ärger"})
    list.addTopLevelItem(new QTreeWidgetItem(QStringList{QString::fromUtf8(name), "x"}));
  EXPECT_EQ(ListViewGetSelected(&list), -1);
  // Selected in reverse, so the result 1 shows that rows are searched from the top, not in the
  // order they were selected.
  list.topLevelItem(2)->setSelected(true);
  list.topLevelItem(1)->setSelected(true);
  EXPECT_EQ(ListViewGetSelected(&list), 1) << "the first selected";
  EXPECT_EQ(ListViewSelectOnly(&list, 2), 1);
  EXPECT_FALSE(list.topLevelItem(1)->isSelected());
  EXPECT_TRUE(list.topLevelItem(2)->isSelected());
  EXPECT_EQ(ListViewGetSelected(&list), 2);
  EXPECT_EQ(ListViewFindText(&list, 0, "bravo"), 1);
  EXPECT_EQ(ListViewFindText(&list, 0, "ärger"), 2) << "case ignored beyond ASCII too";
  EXPECT_EQ(ListViewFindText(&list, 1, "X"), 0);
  EXPECT_EQ(ListViewFindText(&list, 0, "Charlie"), -1);
  QListWidget simple;
  simple.addItems({"one", "two"});
  EXPECT_EQ(ListViewSelectOnly(&simple, 1), 1);
  EXPECT_EQ(ListViewGetSelected(&simple), 1);
}

TEST(WindowFunctions, CombosByItemData) {
  QComboBox combo;
  combo.addItem("none", 0);
  // The items hold their data as int, qlonglong and unsigned, yet are found by plain number.
  // 5000000000 needs more than 32 bits; cut down to them it would be 705032704 and would not
  // match.
  combo.addItem("big", QVariant::fromValue<qlonglong>(5000000000LL));
  combo.addItem("seven", 7u);
  EXPECT_EQ(ComboFindItemData(&combo, 7), 2);
  EXPECT_EQ(ComboFindItemData(&combo, 5000000000LL), 1);
  EXPECT_EQ(ComboSelectItemData(&combo, 7), 2);
  EXPECT_EQ(combo.currentIndex(), 2);
  // A value that is not found must not be passed on as index -1, which would clear the combo's
  // selection.
  EXPECT_EQ(ComboSelectItemData(&combo, 8), -1);
  EXPECT_EQ(combo.currentIndex(), 2) << "nothing changes";
  EXPECT_EQ(ComboFindItemData(nullptr, 0), -1);
}

TEST(WindowFunctions, TreesInsertAndJoinPaths) {
  EXPECT_EQ(TreeViewInsertItem(nullptr, nullptr, "x", 0, 0, false, TVI_LAST), nullptr);
  QTreeWidget tree;
  QTreeWidgetItem* root = TreeViewInsertItem(&tree, nullptr, "Templates", 1, 11, false, TVI_LAST);
  // Of all the inserts only this one passes true, and the item found expanded afterwards is its
  // parent, root.
  QTreeWidgetItem* b = TreeViewInsertItem(&tree, root, "b", 2, 22, true, TVI_LAST);
  QTreeWidgetItem* a = TreeViewInsertItem(&tree, root, "a", 2, 33, false, TVI_FIRST);
  // The last argument may also be an existing sibling; the new item then goes right behind it. The
  // children now read a, c, b.
  QTreeWidgetItem* c = TreeViewInsertItem(&tree, root, "c", 2, 44, false, a);
  QTreeWidgetItem* leaf = TreeViewInsertItem(&tree, b, "Scheme.htm", 3, 55, false, TVI_LAST);
  EXPECT_TRUE(root->isExpanded());
  ASSERT_EQ(root->childCount(), 3);
  EXPECT_EQ(root->child(0), a);
  EXPECT_EQ(root->child(1), c) << "inserted after a";
  EXPECT_EQ(TreeViewGetItemData(leaf), 55);
  EXPECT_EQ(TreeViewGetItemImage(leaf), 3);
  std::string text;
  EXPECT_EQ(TreeViewGetItemText(&tree, leaf, &text), 1);
  EXPECT_EQ(text, "Scheme.htm");
  EXPECT_EQ(TreeViewGetItemText(&tree, leaf, nullptr), 0);
  QTreeWidget other;
  EXPECT_EQ(TreeViewGetItemText(&other, leaf, &text), 0) << "an item of another tree";
  std::string path;
  EXPECT_EQ(TreeViewGetItemPath(&tree, leaf, &path, false), 1);
  EXPECT_EQ(path, "Templates\\b\\Scheme.htm");
  // With true, the top-level text is left out of a deeper item's path.
  EXPECT_EQ(TreeViewGetItemPath(&tree, leaf, &path, true), 1);
  EXPECT_EQ(path, "b\\Scheme.htm");
  EXPECT_EQ(TreeViewGetItemPath(&tree, root, &path, true), 1);
  EXPECT_EQ(path, "Templates") << "a top-level item keeps its own text";
  EXPECT_EQ(TreeViewGetItemPath(&tree, nullptr, &path, true), 0);
  // TVI_SORT goes along the children as they stand, which are not in order: a is smaller than bb
  // and c is greater, so bb lands at index 1 even though the b behind it is smaller.
  QTreeWidgetItem* sorted = TreeViewInsertItem(&tree, root, "bb", 0, 0, false, TVI_SORT);
  EXPECT_EQ(root->indexOfChild(sorted), 1) << "a, c, b: before the first greater text";
}

TEST(WindowFunctions, DialogItemsById) {
  QWidget dialog;
  auto* edit = new QLineEdit(&dialog);
  auto* button = new QPushButton(&dialog);
  SetControlId(edit, 1002);
  SetControlId(button, 1112);
  EXPECT_EQ(FindControl(&dialog, 1112), button);
  EnableDlgItem(&dialog, 1002, false);
  EXPECT_FALSE(edit->isEnabled());
  EXPECT_TRUE(button->isEnabled());
  EnableDlgItem(&dialog, 1002, true);
  EXPECT_TRUE(edit->isEnabled());
  EnableDlgItem(&dialog, 9999, false);  // no such control: nothing
  EnableDlgItem(nullptr, 1002, false);
  EXPECT_TRUE(edit->isEnabled());
}

TEST(WindowFunctions, ScrollBarSteps) {
  QScrollBar bar(Qt::Vertical);
  bar.setRange(0, 200);
  bar.setPageStep(50);
  // A line step moves by 10, although the bar's own single step was never set and Qt's default is
  // 1; a page moves by the page step of 50. Results are clamped to the range: 5 - 10 gives 0 and
  // 195 + 50 gives 200.
  struct Case { int start, code, want; } cases[] = {
      {100, SB_LINEUP, 90},   {100, SB_LINEDOWN, 110}, {100, SB_PAGEUP, 50}, {100, SB_PAGEDOWN, 150},
      {100, SB_TOP, 0},       {100, SB_BOTTOM, 200},   {5, SB_LINEUP, 0},    {195, SB_PAGEDOWN, 200},
  };
  for (const Case& c : cases) {
    bar.setValue(c.start);
    EXPECT_EQ(ScrollBarStep(&bar, c.code, true), c.want) << c.code;
    EXPECT_EQ(bar.value(), c.want);
  }
  bar.setValue(100);
  bar.setSliderPosition(130);
  EXPECT_EQ(ScrollBarStep(&bar, SB_THUMBTRACK, true), 130);
  bar.setValue(70);
  // INT32_MAX, far outside the bar's range, says that no scrolling took place; 0 could not, as it
  // is a valid position.
  EXPECT_EQ(ScrollBarStep(&bar, SB_ENDSCROLL, true), INT32_MAX);
  EXPECT_EQ(bar.value(), 70) << "other codes change nothing";
  EXPECT_EQ(ScrollBarStep(nullptr, SB_LINEUP, true), INT32_MAX);
}

// ---- Drop target -------------------------------------------------------------------

class CDropWindow : public QWidget, public IDropTargetWindow {
 public:
  struct Drop { unsigned message; int wParam; std::string text; };
  std::vector<Drop> drops;
  void OnDropMessage(unsigned message, int wParam, const std::string& text) override {
    drops.push_back({message, wParam, text});
  }
};

// Plays a whole drag. Qt gives a drop to the widget that accepted the enter event, so the two go
// out in this order. The result is the drop's acceptance only; the enter's answer comes back
// separately because the two can differ.
bool DragAndDrop(QWidget* w, QMimeData* data, bool* enterAccepted = nullptr) {
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &enter);
  if (enterAccepted) *enterAccepted = enter.isAccepted();
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &drop);
  return drop.isAccepted();
}

TEST(DropTarget, TextAndFilesArriveWithTheirLimits) {
  EXPECT_EQ(ui::CutUtf8("abc", 5), "abc");
  // The text is 4 bytes long, since its last character takes two. Cutting at 3 would leave the
  // lone lead byte 0xC3, so the cut moves back to 2.
  EXPECT_EQ(ui::CutUtf8("ab\xC3\xA4", 3), "ab") << "never half a character";
  // The limit is 4095 bytes, not characters, and a character that would cross it is dropped whole.
  struct Case { std::string text; size_t size; } cases[] = {
      {std::string(5000, 'a'), 4095}, {std::string(4095, 'b'), 4095},
      {std::string(4094, 'c') + "\xC3\xA4", 4094},  // the ä would end at byte 4096
  };
  for (const Case& c : cases) {
    QMimeData data;
    data.setText(QString::fromUtf8(c.text));
    EXPECT_EQ(CDropTarget::TextFrom(&data).size(), c.size);
  }
  QMimeData file;
  file.setUrls({QUrl::fromLocalFile("/tmp/Bilder/Gäste.jpg"), QUrl::fromLocalFile("/tmp/second.jpg")});
  // The text holds the percent-encoded form of the link; the local path has to win over it, and of
  // several files only the first counts.
  file.setText("file:///tmp/Bilder/G%C3%A4ste.jpg");
  EXPECT_EQ(CDropTarget::TextFrom(&file), "/tmp/Bilder/Gäste.jpg") << "a file arrives as its path";
  QMimeData web;
  // No text is set here: QMimeData::text() falls back to the links when there is no plain text.
  web.setUrls({QUrl("http://example.com/a.jpg")});
  EXPECT_EQ(CDropTarget::TextFrom(&web), "http://example.com/a.jpg") << "no local file: the text";
  QMimeData other;
  other.setData("application/x-other", "zz");
  EXPECT_EQ(CDropTarget::TextFrom(&other), "");
  EXPECT_EQ(CDropTarget::TextFrom(nullptr), "");
}

TEST(DropTarget, ADropSendsItsTextOnlyWhenThereIsOne) {
  CDropWindow window;
  CDropTarget target;
  EXPECT_EQ(target.Register(nullptr, 1), 0);
  ASSERT_EQ(target.Register(&window, WM_USER + 300), 1);
  EXPECT_TRUE(window.acceptDrops());

  QMimeData text;
  text.setText("http://cam.example/live.jpg");
  bool entered = false;
  EXPECT_TRUE(DragAndDrop(&window, &text, &entered));
  EXPECT_TRUE(entered);
  ASSERT_EQ(window.drops.size(), 1u);
  EXPECT_EQ(window.drops[0].message, WM_USER + 300);
  EXPECT_EQ(window.drops[0].wParam, 1);
  EXPECT_EQ(window.drops[0].text, "http://cam.example/live.jpg");

  QMimeData empty;
  empty.setData("application/x-other", "zz");
  EXPECT_FALSE(DragAndDrop(&window, &empty, &entered));
  EXPECT_TRUE(entered) << "the drag is still offered copy and link";
  EXPECT_EQ(window.drops.size(), 1u) << "no text: nothing sent";

  target.Revoke();
  EXPECT_FALSE(window.acceptDrops());
  DragAndDrop(&window, &text);
  EXPECT_EQ(window.drops.size(), 1u);
}

// ---- Window docker -----------------------------------------------------------------

TEST(WindowDocker, ZonesCornersAndDockedSides) {
  // The window covers x 100 to 299 and y 100 to 249, and the edge zones are 5 pixels deep: x 104
  // is still left and 105 inside, 295 is right and 294 inside. A docked side has no zone, so with
  // the left side docked the top left corner counts as the top alone.
  const RECT w{100, 100, 300, 250};
  struct Case { int x, y; unsigned docked; docker::Zone zone; } cases[] = {
      {100, 150, 0, docker::kLeft},     {104, 150, 0, docker::kLeft},  {105, 150, 0, docker::kInside},
      {299, 150, 0, docker::kRight},    {295, 150, 0, docker::kRight}, {294, 150, 0, docker::kInside},
      {200, 100, 0, docker::kTop},      {200, 249, 0, docker::kBottom},
      {101, 101, 0, docker::kTopLeft},  {298, 101, 0, docker::kTopRight},
      {101, 248, 0, docker::kBottomLeft}, {298, 248, 0, docker::kBottomRight},
      {99, 150, 0, docker::kNone},      {300, 150, 0, docker::kNone},
      {101, 150, docker::kDockLeft, docker::kInside},
      {101, 101, docker::kDockLeft, docker::kTop},
      {101, 248, docker::kDockLeft, docker::kBottom},
      {298, 101, docker::kDockTop, docker::kRight},
  };
  for (const Case& c : cases)
    EXPECT_EQ(docker::ZoneAt(w, {c.x, c.y}, c.docked), c.zone) << c.x << "," << c.y << " docked " << c.docked;
  EXPECT_EQ(docker::CursorFor(docker::kLeft), Qt::SizeHorCursor);
  EXPECT_EQ(docker::CursorFor(docker::kBottom), Qt::SizeVerCursor);
  EXPECT_EQ(docker::CursorFor(docker::kBottomRight), Qt::SizeFDiagCursor);
  EXPECT_EQ(docker::CursorFor(docker::kTopRight), Qt::SizeBDiagCursor);
  EXPECT_EQ(docker::CursorFor(docker::kInside), Qt::ArrowCursor);
}

TEST(WindowDocker, ResizingStopsEdgesAtTheLimitsWithoutMovingTheOtherSide) {
  // The window is 200 by 150 and may measure 64 to 400 each way. A limit stops the dragged edge
  // while the opposite one stays: left at 300 - 64 = 236 or 300 - 400 = -100, top at 250 - 64 =
  // 186, right at 100 + 400 = 500.
  const RECT s{100, 100, 300, 250};
  struct Case { docker::Zone zone; int dx, dy; RECT want; } cases[] = {
      {docker::kRight, 50, 0, {100, 100, 350, 250}},
      {docker::kLeft, 180, 0, {236, 100, 300, 250}},     // 64 wide at most small
      {docker::kTop, 0, 500, {100, 186, 300, 250}},
      {docker::kTopLeft, 500, 500, {236, 186, 300, 250}},
      {docker::kBottomRight, -500, -500, {100, 100, 164, 164}},
      {docker::kRight, 900, 0, {100, 100, 500, 250}},   // 400 at most
      {docker::kLeft, -900, 0, {-100, 100, 300, 250}},
      {docker::kInside, 40, 40, s},
  };
  for (const Case& c : cases) {
    const RECT r = docker::ResizeRect(s, c.zone, c.dx, c.dy, 64, 64, 400, 400);
    EXPECT_EQ(r, c.want) << c.zone << " " << c.dx << "," << c.dy;
  }
}

TEST(WindowDocker, SnapsNearTheBoundsJustOutsideByTheFrame) {
  const RECT bounds{0, 0, 1000, 800};
  unsigned edges = 0;
  // The left edge at 7 is within 10 of the bound, so it goes to 0 - 3 = -3, which puts a 3-pixel
  // frame just outside. The whole window moves by the same 10 pixels and keeps its width of 200.
  RECT r = docker::SnapRect(RECT{7, 300, 207, 400}, bounds, 10, 10, 3, 3, &edges);
  EXPECT_EQ(r, (RECT{-3, 300, 197, 400}));
  EXPECT_EQ(edges, docker::kDockLeft);
  r = docker::SnapRect(RECT{795, 695, 995, 795}, bounds, 10, 10, 3, 3, &edges);
  EXPECT_EQ(r, (RECT{803, 703, 1003, 803})) << "right and bottom";
  EXPECT_EQ(edges, unsigned{docker::kDockRight | docker::kDockBottom});
  // An edge 50 pixels away is out of reach. The variable still holds two sides from the call
  // before, so reading 0 shows that it is written even when nothing snaps.
  r = docker::SnapRect(RECT{50, 50, 250, 150}, bounds, 10, 10, 3, 3, &edges);
  EXPECT_EQ(r, (RECT{50, 50, 250, 150}));
  EXPECT_EQ(edges, 0u);
}

// Without a frame, the window's position and that of its client area are the same. The class
// forwards no mouse events, so the test calls the docker's handlers itself, in the order a user
// would cause them.
class CDockedWindow : public QWidget {
 public:
  CWindowDocker docker;
  CDockedWindow() : QWidget(nullptr, Qt::FramelessWindowHint) {
    docker.edgeResize = true;
    docker.minWidth = 64;
    docker.minHeight = 64;
  }
};

TEST(WindowDocker, DragsTheWindowByItsClientAreaAndResizesByItsEdge) {
  CDockedWindow w;
  w.setGeometry(200, 200, 160, 120);
  w.show();
  // The rest compares absolute positions, so the test stops here if the window was placed
  // elsewhere.
  ASSERT_EQ(w.geometry(), QRect(200, 200, 160, 120));
  w.docker.OnLButtonDown(&w, {50, 50}, nullptr);
  EXPECT_TRUE(w.docker.Held());
  w.docker.OnMouseMove(MK_LBUTTON, {60, 45});  // 10 right, 5 up
  EXPECT_EQ(w.pos(), QPoint(210, 195));
  w.docker.OnMouseMove(0, {60, 45});  // the button went up elsewhere
  EXPECT_FALSE(w.docker.Held());
  w.docker.OnLButtonUp();

  // The left edge, dragged far to the right, stops at the minimum size.
  w.setGeometry(200, 200, 160, 120);
  w.docker.OnMouseMove(0, {2, 60});
  EXPECT_EQ(w.cursor().shape(), Qt::SizeHorCursor);
  w.docker.OnLButtonDown(&w, {2, 60}, nullptr);
  EXPECT_EQ(w.docker.ResizeZone(), docker::kLeft);
  w.docker.OnMouseMove(MK_LBUTTON, {3, 60});  // the first move sets the anchor
  // The anchor is x 3, so 43 drags the left edge by 40, from 200 to 240, and the width shrinks
  // from 160 to 120.
  w.docker.OnMouseMove(MK_LBUTTON, {43, 60});
  EXPECT_EQ(w.geometry(), QRect(240, 200, 120, 120));
  // Coordinates are the window's own, which moved with its left edge.
  w.docker.OnMouseMove(MK_LBUTTON, {500, 60});
  EXPECT_EQ(w.geometry().width(), 64) << "never smaller than 64";
  // QRect::right() is the last pixel inside: 200 + 160 - 1 = 359. At 64 wide the left edge
  // therefore stands at 296.
  EXPECT_EQ(w.geometry().right(), 359) << "the right edge stays";
  w.docker.OnLButtonUp();
  w.docker.OnMouseMove(0, {30, 30});
  EXPECT_EQ(w.cursor().shape(), Qt::ArrowCursor);
}

}  // namespace
