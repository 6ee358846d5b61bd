// The program: one QApplication, the application object's start-up, the event loop, and
// the application's end.
#include <QApplication>
#include <QCommandLineParser>

#include <cstring>
#include <string>
#include <vector>

#include "app/small_dialogs.h"
#include "app/zr_app.h"
#include "controls/ui_thread.h"
#include "platform/process_setup.h"
#include "program/install_windows.h"

namespace {

bool AsksForHelpOrVersion(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    for (const char* option : {"-h", "--help", "-?", "--help-all", "-v", "--version"})
      if (std::strcmp(argv[i], option) == 0) return true;
  }
  return false;
}

// The command line as Qt's parser reads it: --help and --version answer on standard output
// and end the program, an unknown option ends it with its error; the rest are files.
std::vector<std::string> ParseCommandLine(QCoreApplication& application) {
  QCoreApplication::setApplicationName(CZrApp::kTitle);
  QCoreApplication::setApplicationVersion(CDlgAbout::kVersion);
  QCommandLineParser parser;
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument("file", "An overlay file to load as the current image's overlay.", "[file]");
  parser.process(application);
  std::vector<std::string> files;
  for (const QString& file : parser.positionalArguments()) files.push_back(file.toStdString());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  platform::PrepareProcess();
  // Answered without a display and before any window.
  if (AsksForHelpOrVersion(argc, argv)) {
    QCoreApplication cli(argc, argv);
    ParseCommandLine(cli);
  }
  QApplication qapp(argc, argv);  // takes Qt's own options (-platform, -display) away
  const std::vector<std::string> args = ParseCommandLine(qapp);
  qapp.setQuitOnLastWindowClosed(false);  // the main window decides when the program ends
  // Wayland desktops match the windows to the installed desktop entry by this name; X11
  // ones by the window class, the application's name ("StartupWMClass" of the entry).
  QGuiApplication::setDesktopFileName("com.marrowfield.peltrane");
  ui::InitUiThread();
  int rc = 0;
  {
    CZrApp app;
    InstallProgramWindows();
    if (app.InitInstance(args)) rc = QApplication::exec();
    app.ExitInstance();
  }
  ui::ShutdownUiThread();
  return rc;
}
