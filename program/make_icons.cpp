// Writes the program's icon into a hicolor icon theme folder, one PNG per size given:
//   peltrane_icons <theme folder> <name> <size>...  writes <folder>/<n>x<n>/apps/<name>.png
// Run by the build, so the desktop's icon is the one the program's windows show.
#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/res_icons.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <theme folder> <name> <size>...\n", argv[0]);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");  // a build machine may have no display
  QGuiApplication app(argc, argv);
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const QString name = QString::fromLocal8Bit(argv[2]);
  for (int i = 3; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size < 16 || size > 1024) {
      std::fprintf(stderr, "%s: bad icon size %s\n", argv[0], argv[i]);
      return 2;
    }
    const QString apps = QString("%1/%2x%2/apps").arg(folder).arg(size);
    const QString file = apps + "/" + name + ".png";
    if (!QDir().mkpath(apps) || !ProgramIcon(size).save(file, "PNG")) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], qPrintable(file));
      return 1;
    }
  }
  return 0;
}
