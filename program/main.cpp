// The program: one QApplication, the application object's start-up, the event loop, and
// the application's end.
#include <QApplication>
#include <QCommandLineParser>
#include <QStringList>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/small_dialogs.h"
#include "app/zr_app.h"
#include "controls/prompter.h"
#include "controls/ui_thread.h"
#include "imaging/font_lookup.h"
#include "platform/late_library.h"
#include "platform/process_setup.h"
#include "platform/side_thread.h"
#include "platform/window_system.h"
#include "program/install_windows.h"

namespace {

// The options QGuiApplication and QApplication take for themselves, with and without a
// value: known to the parser, so they are no error, and left in place for Qt.
constexpr const char* kQtValueOptions[] = {"platform", "platformpluginpath", "platformtheme", "plugin", "display",
                                           "qwindowgeometry", "qwindowicon", "qwindowtitle", "geometry", "title",
                                           "name", "session", "style", "stylesheet", "visual"};
constexpr const char* kFileArgument = "An overlay file to load as the current image's overlay.";
constexpr const char* kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};

enum class CommandLine { kRun, kEnd, kError };

// What the command line gives the toolkit: its platform and X display options.
struct QtChoices {
  std::string platform, display;
};

// The command line, read before anything needs a display: --help and --version answer on
// standard output, an unknown option or a missing value is said on standard error; the
// rest are files.
CommandLine ReadCommandLine(int argc, char** argv, std::vector<std::string>* files, QtChoices* qt) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  QCommandLineParser parser;
  // Qt's own options are single-dash words ("-platform offscreen").
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  parser.addPositionalArgument("file", kFileArgument, "[file]");
  for (const char* name : kQtValueOptions) {
    QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
  for (const char* name : kQtFlagOptions) {
    QCommandLineOption option(QString::fromLatin1(name));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
  if (!parser.parse(arguments)) {
    std::fprintf(stderr, "peltrane: %s\nTry 'peltrane --help' for more information.\n",
                 parser.errorText().toLocal8Bit().constData());
    return CommandLine::kError;
  }
  if (parser.optionNames().contains(QStringLiteral("help-all"))) {
    // Qt lists its own options only from an application object of the program's kind, and
    // prints them with the program's own; the offscreen platform needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int cliArgc = 1;  // the command line's own platform options are left out
    static char* cliArgv[] = {argv[0], nullptr};
    QApplication cli(cliArgc, cliArgv);
    QCommandLineParser all;
    all.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    all.addHelpOption();
    all.addVersionOption();
    all.addPositionalArgument("file", kFileArgument, "[file]");
    all.process(QStringList{arguments.front(), QStringLiteral("--help-all")});  // ends the process
    return CommandLine::kEnd;
  }
  if (parser.isSet(help)) {
    // The help text names the program as it was started, which it reads from an
    // application object; one without a display is enough.
    QCoreApplication cli(argc, argv);
    std::fputs(parser.helpText().toLocal8Bit().constData(), stdout);
    return CommandLine::kEnd;
  }
  if (parser.isSet(version)) {
    std::printf("%s %s\n", CZrApp::kTitle, CDlgAbout::kVersion);
    return CommandLine::kEnd;
  }
  for (const QString& file : parser.positionalArguments()) files->push_back(file.toStdString());
  qt->platform = parser.value(QStringLiteral("platform")).toStdString();
  qt->display = parser.value(QStringLiteral("display")).toStdString();
  return CommandLine::kRun;
}

// The platforms the toolkit will try, in its order of choice: the command line's, the
// environment's, else the X platform (Wayland first in a Wayland session).
std::string QtPlatforms(const QtChoices& qt) {
  if (!qt.platform.empty()) return qt.platform;
  if (const char* env = getenv("QT_QPA_PLATFORM"); env && *env) return env;
  if (const char* session = getenv("XDG_SESSION_TYPE"); session && std::string(session) == "wayland")
    return "wayland;xcb";
  return "xcb";
}

// The toolkit aborts, with a core dump, when it cannot reach any of its platforms. Asking
// the window system first would cost every start a second connection to it; instead the
// toolkit's fatal message while the application object is made is answered with the reason,
// found only then. Its other messages of that time are held and said after, so that the
// reason is the first line a failed start says.
class PlatformStartWatch {
 public:
  explicit PlatformStartWatch(const QtChoices& qt) {
    qt_ = qt;
    previous_ = qInstallMessageHandler(&PlatformStartWatch::OnMessage);
  }
  ~PlatformStartWatch() {
    qInstallMessageHandler(previous_);
    SayHeld();
  }
  PlatformStartWatch(const PlatformStartWatch&) = delete;
  PlatformStartWatch& operator=(const PlatformStartWatch&) = delete;

 private:
  struct Held {
    QtMsgType type;
    std::string category, file, function;
    int line;
    QString text;
  };

  static void OnMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
      const std::lock_guard<std::mutex> lock(mutex_);
      held_.push_back({type, context.category ? context.category : "", context.file ? context.file : "",
                       context.function ? context.function : "", context.line, text});
      return;
    }
    if (const std::string why = platform::WindowSystemProblem(QtPlatforms(qt_), qt_.display); !why.empty()) {
      std::fprintf(stderr,
                   "peltrane: No display can be used: %s. Start the program in a desktop session, or set "
                   "QT_QPA_PLATFORM=offscreen to run it without a display.\n",
                   why.c_str());
      std::fflush(stderr);
      _exit(1);
    }
    // Some other failure of the toolkit's: said as the toolkit says it.
    SayHeld();
    Say(type, context, text);
  }

  static void Say(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (previous_) previous_(type, context, text);
    else qt_message_output(type, context, text);
  }

  static void SayHeld() {
    std::vector<Held> held;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      held.swap(held_);
    }
    for (const Held& h : held) {
      const QMessageLogContext context(h.file.c_str(), h.line, h.function.c_str(), h.category.c_str());
      Say(h.type, context, h.text);
    }
  }

  static inline QtChoices qt_;
  static inline QtMessageHandler previous_ = nullptr;
  static inline std::mutex mutex_;
  static inline std::vector<Held> held_;
};

}  // namespace

int main(int argc, char** argv) {
  // Before any password is opened.
  platform::KeepOutOfCoreDumps();
  platform::PrepareProcess();
  std::vector<std::string> args;
  QtChoices qt;
  switch (ReadCommandLine(argc, argv, &args, &qt)) {
    case CommandLine::kRun: break;
    case CommandLine::kEnd: return 0;
    case CommandLine::kError: return 2;
  }
  QCoreApplication::setApplicationName(CZrApp::kTitle);
  QCoreApplication::setApplicationVersion(CDlgAbout::kVersion);
  auto platformWatch = std::make_unique<PlatformStartWatch>(qt);
  // The toolkit's X platform library, and the twenty it needs, mapped before the font thread
  // starts: mapped beside its page faults, both wait on the address space's lock. The
  // toolkit's platform plugin finds it loaded (a late library is never unloaded).
  if (QtPlatforms(qt) == "xcb") platform::LateLibrary xcbPlatform("libQt6XcbQpa.so.6");
  // The first window's texts need the font configuration: read while the toolkit waits for
  // the display's answers, on another processor, or the two take turns on one.
  platform::SideThread fonts([] { imaging::LoadFontConfiguration(); });
  QApplication qapp(argc, argv);
  platformWatch.reset();
  fonts.Join();
  qapp.setQuitOnLastWindowClosed(false);
  // Without a screen nobody answers a box: its text goes to standard error instead.
  ui::SetBoxesCanBeAnswered(ui::PlatformHasScreen());  // the main window decides when the program ends
  // Wayland desktops match the windows to the installed desktop entry by this name; X11
  // ones by the window class, the application's name ("StartupWMClass" of the entry).
  QGuiApplication::setDesktopFileName("com.marrowfield.peltrane");
  ui::InitUiThread();
  int rc = 0;
  {
    CZrApp app;
    app.WatchDisplay();
    InstallProgramWindows();
    const bool started = app.InitInstance(args);
    if (started) rc = QApplication::exec();
    const int end = app.ExitInstance();
    if (!started || end != 0) rc = end;
  }
  ui::ShutdownUiThread();
  return rc;
}
