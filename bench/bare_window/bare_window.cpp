// The bare Qt Widgets program the start-up benchmark compares with: one QMainWindow of the
// main window's default size, shown, until a SIGTERM or the window closes.
#include <QApplication>
#include <QMainWindow>

#include <csignal>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::signal(SIGTERM, [](int) { std::_Exit(0); });
  QMainWindow window;
  window.resize(1024, 720);
  window.show();
  return QApplication::exec();
}
