// The layout check itself: a tree with each kind of fault is reported, with the fault's
// widget named; a sound tree, with the shapes the check must let pass, is not.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <memory>

#include "support_ui/layout_check.h"

namespace {

// Both conditions must hold for the same finding. The path is matched by its end, so a caller can
// name a widget as "#left" without its class or parents.
bool Reported(const std::vector<LayoutFinding>& findings, const QString& pathEnd, const QString& words) {
  for (const LayoutFinding& f : findings)
    if (f.path.endsWith(pathEnd) && f.problem.contains(words)) return true;
  return false;
}

// Gives rows and buttons an icon that is not null. QPixmap needs the GUI application object, so
// call this from inside a test and not from a static initialiser.
QIcon Square() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::red);
  return QIcon(pixmap);
}

// The check reads real geometry, so the window must be on screen first. A failed ASSERT returns
// from this helper only, and the calling test goes on.
void Show(QWidget* w) {
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
}

// Every widget here is placed by hand without a layout manager, since a layout would move or
// resize the widgets and undo the faults.
TEST(LayoutCheck, ReportsEachFaultWithItsWidget) {
  QWidget top;
  top.resize(300, 260);
  auto* squashed = new QLineEdit(&top);
  squashed->setObjectName("password");
  squashed->setGeometry(10, 10, 120, 12);
  auto* left = new QPushButton("Left", &top);
  left->setObjectName("left");
  left->setGeometry(10, 30, 80, 24);
  auto* right = new QPushButton("Right", &top);
  right->setObjectName("right");
  // Left covers x from 10 to 89 and this one starts at 60 on the same row, so they share 30
  // pixels.
  right->setGeometry(60, 30, 80, 24);
  auto* sticking = new QCheckBox("Out", &top);
  sticking->setObjectName("sticking");
  // Ends at x = 340 in a window 300 wide, so 40 pixels lie outside.
  sticking->setGeometry(260, 60, 80, 20);
  auto* cut = new QLabel("Rotation (.1 degrees, clockwise):", &top);
  cut->setObjectName("cut");
  cut->setGeometry(10, 90, 60, 20);
  auto* wrapped = new QLabel("A long explanation that wraps over several lines in this narrow label", &top);
  wrapped->setObjectName("wrapped");
  wrapped->setWordWrap(true);
  // Wrapping lets the text fit the width, so the fault here is the height: 18 pixels cannot hold
  // the several lines it wraps to.
  wrapped->setGeometry(10, 115, 90, 18);
  auto* tabs = new QTabWidget(&top);
  tabs->setObjectName("tabs");
  for (const char* name : {"General", "Schedule", "Image", "Upload", "Options", "Dial-up", "Sound"})
    tabs->addTab(new QWidget, name);
  // Seven tabs do not fit in 170 pixels, which makes the tab bar show its scroll buttons.
  tabs->setGeometry(120, 90, 170, 80);
  auto* tree = new QTreeWidget(&top);
  tree->setObjectName("tree");
  tree->setHeaderLabels({"A column title far too wide", "Size"});
  tree->setGeometry(10, 175, 200, 80);
  tree->setColumnWidth(0, 40);
  // One row with an icon and one without: only "Lost" may be reported for it.
  auto* withIcon = new QTreeWidgetItem(tree, {"Has"});
  withIcon->setIcon(0, Square());
  new QTreeWidgetItem(tree, {"Lost"});
  auto* names = new QTreeWidget(&top);
  names->setObjectName("names");
  // Without a header, the text too wide for this tree is that of its row.
  names->setHeaderHidden(true);
  names->setGeometry(250, 210, 45, 45);
  new QTreeWidgetItem(names, {"Mirror Image"});
  auto* blank = new QPushButton(&top);
  blank->setObjectName("blank");
  blank->setGeometry(220, 180, 24, 24);
  Show(&top);

  const std::vector<LayoutFinding> findings = CheckLayout(&top);
  const std::string all = DescribeFindings(findings);
  EXPECT_TRUE(Reported(findings, "QLineEdit#password", "needs")) << all;
  EXPECT_TRUE(Reported(findings, "#left", "overlaps QPushButton#right")) << all;
  EXPECT_TRUE(Reported(findings, "#sticking", "outside its parent")) << all;
  // The closing quote is left out because the label's text goes on after this word.
  EXPECT_TRUE(Reported(findings, "#cut", "text \"Rotation")) << all;
  EXPECT_TRUE(Reported(findings, "#wrapped", "wraps to")) << all;
  EXPECT_TRUE(Reported(findings, "#tabs/QTabBar#qt_tabwidget_tabbar", "scroll buttons")) << all;
  EXPECT_TRUE(Reported(findings, "#tree", "column \"A column title")) << all;
  EXPECT_TRUE(Reported(findings, "#tree", "row \"Lost\" has no icon")) << all;
  EXPECT_FALSE(Reported(findings, "#tree", "row \"Has\"")) << all;
  EXPECT_TRUE(Reported(findings, "#blank", "neither text nor icon")) << all;
  EXPECT_TRUE(Reported(findings, "#names", "row \"Mirror Image\" needs")) << all;
  // The path runs from the top widget, and the geometry is the widget's own.
  for (const LayoutFinding& f : findings)
    if (f.path.endsWith("#password")) {
      // The top widget has no object name, so its part of the path is the class alone.
      EXPECT_EQ(f.path, "QWidget/QLineEdit#password");
      EXPECT_EQ(f.geometry, QRect(10, 10, 120, 12));
    }
}

// Layouts size most of this window. The widgets placed by hand are those on the hidden page and
// those in the framed box, and neither group may be reported.
TEST(LayoutCheck, PassesASoundWindowWithFramesStacksAndHiddenPages) {
  QWidget top;
  auto* layout = new QVBoxLayout(&top);
  auto* group = new QGroupBox("Connection");
  auto* inGroup = new QVBoxLayout(group);
  inGroup->addWidget(new QLineEdit);
  inGroup->addWidget(new QCheckBox("Passive mode"));
  layout->addWidget(group);
  auto* stack = new QStackedWidget;
  auto* page1 = new QWidget;
  (new QVBoxLayout(page1))->addWidget(new QLabel("First page"));
  auto* page2 = new QWidget;
  auto* overlapped = new QPushButton("Under", page2);
  // Shares the area from (10, 10) to (99, 29) with "Over", which would be an overlap if the page
  // were shown. A stacked widget shows the first page added, so page2 stays hidden.
  overlapped->setGeometry(0, 0, 100, 30);
  (new QPushButton("Over", page2))->setGeometry(10, 10, 100, 30);  // hidden page: not looked at
  stack->addWidget(page1);
  stack->addWidget(page2);
  layout->addWidget(stack);
  auto* tabs = new QTabWidget;
  tabs->addTab(new QWidget, "One");
  tabs->addTab(new QWidget, "Two");
  layout->addWidget(tabs);
  auto* wrapped = new QLabel("A long explanation that wraps over several lines in a label laid out by its layout");
  wrapped->setWordWrap(true);
  layout->addWidget(wrapped);
  auto* tree = new QTreeWidget;
  tree->setHeaderLabels({"Name"});
  // Each row has an icon, so none stands out as lacking one.
  for (const char* name : {"One", "Two"}) (new QTreeWidgetItem(tree, {name}))->setIcon(0, Square());
  layout->addWidget(tree);
  // An icon without text is enough; the button named "blank" in the test above has neither.
  layout->addWidget(new QPushButton(Square(), ""));
  // A frame drawn around controls that are its siblings, as an old dialog draws its boxes.
  auto* framed = new QWidget;
  // Keeps the layout from making this widget smaller than the frame placed by hand inside it.
  framed->setMinimumSize(200, 60);
  auto* frame = new QFrame(framed);
  frame->setFrameShape(QFrame::Box);
  // The line edit, at 10, 15 and 150 x 26 in size, lies wholly inside this frame, which must not
  // count as an overlap of siblings.
  frame->setGeometry(0, 0, 200, 60);
  (new QLineEdit(framed))->setGeometry(10, 15, 150, 26);
  layout->addWidget(framed);
  Show(&top);

  const std::vector<LayoutFinding> findings = CheckLayout(&top);
  EXPECT_TRUE(findings.empty()) << DescribeFindings(findings);
}

}  // namespace
