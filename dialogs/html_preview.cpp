#include "dialogs/html_preview.h"

#include <QLabel>
#include <QResizeEvent>
#include <QUrl>

#include <cstdlib>

#include "controls/shell_open.h"
#include "platform/system_info.h"

#ifdef PELTRANE_HAVE_WEBENGINE
#include <QWebEngineSettings>
#include <QWebEngineView>
#endif

bool CHtmlPreview::EngineUsable(std::string* why) {
#ifdef PELTRANE_HAVE_WEBENGINE
  const char* unsandboxed = std::getenv("QTWEBENGINE_DISABLE_SANDBOX");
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
#ifdef PELTRANE_HAVE_WEBENGINE
    auto* view = new QWebEngineView(this);
    // The sample page is a local file whose pictures (the live images) come from a web
    // server, as in the browser that opens the published page.
    view->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    // The page holds what the user typed where the scheme puts it, markup and all (a title
    // may close its element and open a script): the preview shows it with scripts off, so
    // nothing typed runs inside the program.
    view->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    QObject::connect(view, &QWebEngineView::loadFinished, this, [this](bool ok) {
      if (onLoaded) onLoaded(ok);
    });
    engine_ = view;
#endif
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
  const bool same = path == page_;
  page_ = path;
#ifdef PELTRANE_HAVE_WEBENGINE
  if (auto* view = static_cast<QWebEngineView*>(engine_)) {
    const QUrl url = QUrl::fromLocalFile(QString::fromUtf8(path.c_str()));
    if (same && view->url() == url) {
      view->reload();
    } else {
      view->load(url);
    }
    return;
  }
#endif
  // The desktop's browser is opened once per page; it shows the republished file on reload.
  if (!same) ui::ShellOpen(path);
}

std::string CHtmlPreview::Title() const {
#ifdef PELTRANE_HAVE_WEBENGINE
  if (auto* view = static_cast<QWebEngineView*>(engine_)) return view->title().toUtf8().toStdString();
#endif
  return {};
}

void CHtmlPreview::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (engine_) engine_->setGeometry(rect());
  if (note_) note_->setGeometry(rect());
}
