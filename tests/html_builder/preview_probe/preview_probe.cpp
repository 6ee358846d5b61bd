// Opens the HTML builder on a shipped scheme and reports when its preview has loaded the
// Sample page: "loaded <ok> <title>", then "preview <x> <y> <width> <height>" (screen
// pixels). With a second argument, a base URL, the gallery's four pictures are
// <base>/cam1.jpg to cam4.jpg; a third is the Title. Stays up until killed (at most 60 s)
// so that the screen can be captured.
#include <QApplication>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <string>

#include "controls/ui_thread.h"
#include "dialogs/html_builder.h"
#include "dialogs/html_preview.h"
#include "foundation/config_file.h"
#include "foundation/key_tree.h"
#include "publish/html_scheme.h"
#include "publish/shipped_schemes.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ui::InitUiThread();
  if (!InstallShippedSchemes()) {
    std::printf("no schemes\n");
    return 2;
  }
  CConfigFile settings, ftp, smtp;
  CKeyTree webServer, htmlVars;
  htmlVars.GetOrAddKey("vars")->SetString("Title", argc > 3 ? argv[3] : "Preview Probe");
  if (argc > 2) {
    CRegValueList* gallery = htmlVars.GetOrAddKey(LocalVarsKey(argv[1]).c_str());
    for (int i = 1; i <= 4; ++i)
      gallery->SetString(("Image" + std::to_string(i)).c_str(), std::string(argv[2]) + "/cam" + std::to_string(i) + ".jpg");
  }
  HtmlPublisherStores stores;
  stores.settings = &settings;
  stores.ftp = &ftp;
  stores.smtp = &smtp;
  stores.webServer = &webServer;
  stores.htmlVars = &htmlVars;
  CDlgHtmlBuilder builder(stores);
  builder.resize(780, 560);
  builder.move(10, 10);
  builder.show();
  if (!builder.Preview()->UsesEngine()) {
    std::printf("no engine\n");
    std::fflush(stdout);
  }
  builder.Preview()->onLoaded = [&](bool ok) {
    // The page has loaded; give the compositor a moment to put it on the screen.
    QTimer::singleShot(1500, &builder, [&builder, ok] {
      const QRect r(builder.Preview()->mapToGlobal(QPoint(0, 0)), builder.Preview()->size());
      std::printf("loaded %d %s\n", ok ? 1 : 0, builder.Preview()->Title().c_str());
      std::printf("preview %d %d %d %d\n", r.x(), r.y(), r.width(), r.height());
      std::fflush(stdout);
    });
  };
  const auto found = builder.Tree()->findItems(argc > 1 ? argv[1] : "gallery.htp", Qt::MatchExactly | Qt::MatchRecursive);
  if (!found.isEmpty()) builder.Tree()->setCurrentItem(found.front());
  QTimer::singleShot(60000, &app, [] { QApplication::exit(1); });
  const int rc = QApplication::exec();
  ui::ShutdownUiThread();
  return rc;
}
