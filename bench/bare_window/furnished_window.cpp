// The bare window of the start-up benchmark with the main window's furniture, in plain Qt:
// a title and an icon, a menu bar of six menus, three tool bars (two rows at the top, one
// at the left) each holding one widget of a strip's size, three dock widgets with captions,
// and a status bar of two labels. What it costs beyond the bare window is the toolkit's own
// price of that furniture (the font database, the first tool bar and dock widget, laying
// them out and showing them), below which the program cannot start.
#include <QApplication>
#include <QDockWidget>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QStatusBar>
#include <QToolBar>

#include <csignal>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::signal(SIGTERM, [](int) { std::_Exit(0); });
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Furnished window"));
  QPixmap icon(32, 32);
  icon.fill(Qt::darkGreen);
  window.setWindowIcon(QIcon(icon));

  for (const char* title : {"&File", "&Edit", "&View", "&Video", "&Options", "&Help"}) {
    QMenu* menu = window.menuBar()->addMenu(QString::fromLatin1(title));
    for (int i = 1; i <= 5; ++i) menu->addAction(QStringLiteral("Item %1").arg(i));
  }

  window.statusBar()->addWidget(new QLabel(&window), 1);
  auto* pane = new QLabel(QStringLiteral("Idle"), &window);
  pane->setMinimumWidth(320);
  window.statusBar()->addPermanentWidget(pane);

  struct Bar {
    const char* title;
    Qt::ToolBarArea area;
    int width, height;
  };
  const Bar bars[] = {{"Toolbar", Qt::TopToolBarArea, 440, 26},
                      {"Web Server Bar", Qt::TopToolBarArea, 760, 26},
                      {"Overlay Bar", Qt::LeftToolBarArea, 26, 300}};
  for (const Bar& b : bars) {
    auto* bar = new QToolBar(QString::fromLatin1(b.title), &window);
    auto* strip = new QWidget(bar);
    strip->setMinimumSize(b.width, b.height);
    bar->addWidget(strip);
    window.addToolBar(b.area, bar);
    if (&b == &bars[0]) window.addToolBarBreak(Qt::TopToolBarArea);
  }

  struct Dock {
    const char* caption;
    Qt::DockWidgetArea area;
  };
  for (const Dock& d : {Dock{"Image List", Qt::BottomDockWidgetArea}, Dock{"Properties", Qt::RightDockWidgetArea},
                        Dock{"Properties", Qt::BottomDockWidgetArea}}) {
    auto* dock = new QDockWidget(QString::fromLatin1(d.caption), &window);
    dock->setWidget(new QWidget(dock));
    window.addDockWidget(d.area, dock);
  }

  window.setCentralWidget(new QWidget(&window));
  window.resize(1024, 720);
  window.show();
  return QApplication::exec();
}
