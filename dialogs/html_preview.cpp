/*
 * Shows a local page in a web engine view made by a library that is loaded at run time, or opens
 * it in the desktop's browser. The constructor makes the choice once: EngineUsable is asked first,
 * so the library is not even looked for where the engine cannot run. After that view_ decides
 * where Navigate and Title go, and a label gives the reason when there is no engine widget.
 */
#include "dialogs/html_preview.h"

#include <QLabel>
#include <QLibrary>
#include <QResizeEvent>

#include <cstdlib>

#include "controls/shell_open.h"
#include "dialogs/web_view_plugin.h"
#include "platform/program_folder.h"
#include "platform/system_info.h"

namespace {

using VersionFunction = int (*)();
using CreateFunction = IWebView* (*)(QWidget*);

// The library's view maker, loaded once for the process (views it made live in it, so it
// is never unloaded); null with the reason when it cannot be had.
CreateFunction WebViewMaker(std::string* why) {
  static CreateFunction create = nullptr;
  static std::string failure;
  // The library is tried once per process: after a failure each later preview gets the same stored
  // reason without a new attempt.
  static bool tried = false;
  if (!tried) {
    tried = true;
    const std::string file = platform::PluginFile(IWebView::kFileName);
    if (file.empty()) {
      failure = std::string("the web engine's library \"") + IWebView::kFileName + "\" is not installed";
    } else {
      static QLibrary library;
      library.setFileName(QString::fromUtf8(file.c_str()));
      if (!library.load()) {
        failure = "the web engine's library cannot be loaded (" + library.errorString().toUtf8().toStdString() + ")";
      } else {
        auto version = reinterpret_cast<VersionFunction>(library.resolve(IWebView::kVersionSymbol));
        auto maker = reinterpret_cast<CreateFunction>(library.resolve(IWebView::kCreateSymbol));
        // The version is checked before the maker is used, since a view built against a different
        // IWebView could not be called through this one.
        if (!version || !maker || version() != IWebView::kVersion) {
          failure = "the web engine's library \"" + file + "\" belongs to another version of the program";
        } else {
          create = maker;
        }
      }
    }
  }
  if (!create && why) *why = failure;
  return create;
}

}  // namespace

bool CHtmlPreview::EngineUsable(std::string* why) {
#ifdef PELTRANE_HAVE_WEBENGINE
  const char* unsandboxed = std::getenv("QTWEBENGINE_DISABLE_SANDBOX");
  // The variable counts as set only when it is neither empty nor "0"; "1" lets the superuser use
  // the engine.
  if (platform::RunningAsSuperuser() && !(unsandboxed && *unsandboxed && std::string(unsandboxed) != "0")) {
    if (why) *why = "the web engine does not run for the superuser with its sandbox";
    return false;
  }
  return true;
#else
  if (why) *why = "this build has no web engine";
  return false;
#endif
}

CHtmlPreview::CHtmlPreview(QWidget* parent) : QWidget(parent) {
  std::string why;
  if (EngineUsable(&why)) {
    if (CreateFunction create = WebViewMaker(&why)) {
      view_ = create(this);
      // onLoaded is looked up when a page finishes, so the owner can set or replace it after the
      // constructor has run.
      view_->SetOnLoaded([this](bool ok) {
        if (onLoaded) onLoaded(ok);
      });
      engine_ = view_->Widget();
    }
  }
  if (!engine_) {
    note_ = new QLabel(this);
    note_->setWordWrap(true);
    note_->setAlignment(Qt::AlignCenter);
    note_->setText(QString::fromUtf8(("The preview opens in the web browser: " + why + ".").c_str()));
  }
}

CHtmlPreview::~CHtmlPreview() = default;

void CHtmlPreview::Navigate(const std::string& path) {
  // Compared before page_ is overwritten, or every page would look like the one already shown.
  const bool same = path == page_;
  page_ = path;
  if (view_) {
    view_->Navigate(path);
    return;
  }
  // The desktop's browser is opened once per page; it shows the republished file on reload.
  if (!same) ui::ShellOpen(path);
}

std::string CHtmlPreview::Title() const {
  return view_ ? view_->Title() : std::string();
}

void CHtmlPreview::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The children are not in a layout, so whichever of them exists is stretched over the widget
  // here.
  if (engine_) engine_->setGeometry(rect());
  if (note_) note_->setGeometry(rect());
}
