// The web engine's view for the HTML preview, built as a library the program loads only
// when a preview first opens.
#include <QUrl>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "dialogs/web_view_plugin.h"

// The engine's own set-up (its OpenGL context shared with Qt's), which it makes before the
// application object when it is linked with the program; loaded later, it is made here before
// the first view. Exported by QtWebEngineCore for this use, not declared in a public header.
namespace QtWebEngineCore {
void initialize();
}

namespace {

class CWebView final : public QWebEngineView, public IWebView {
 public:
  explicit CWebView(QWidget* parent) : QWebEngineView(parent) {
    // The sample page is a local file whose pictures (the live images) come from a web
    // server, as in the browser that opens the published page.
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    // The page holds what the user typed where the scheme puts it, markup and all (a title
    // may close its element and open a script): the preview shows it with scripts off, so
    // nothing typed runs inside the program.
    settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    QObject::connect(this, &QWebEngineView::loadFinished, this, [this](bool ok) {
      if (onLoaded_) onLoaded_(ok);
    });
  }

  QWidget* Widget() override { return this; }
  void Navigate(const std::string& path) override {
    const QUrl target = QUrl::fromLocalFile(QString::fromUtf8(path.c_str()));
    if (url() == target) reload(); else load(target);
  }
  std::string Title() const override { return title().toUtf8().toStdString(); }
  void SetOnLoaded(std::function<void(bool ok)> onLoaded) override { onLoaded_ = std::move(onLoaded); }

 private:
  std::function<void(bool)> onLoaded_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int peltrane_web_view_version() { return IWebView::kVersion; }

extern "C" __attribute__((visibility("default"))) IWebView* peltrane_web_view_create(QWidget* parent) {
  static const bool initialized = [] {
    QtWebEngineCore::initialize();
    return true;
  }();
  (void)initialized;
  return new CWebView(parent);
}
