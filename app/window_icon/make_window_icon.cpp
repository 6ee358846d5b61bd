// Writes the window's icon as a C++ array, for the program to show without drawing it:
//   peltrane_window_icon <file.cpp>
// Run by the build.
#include <QGuiApplication>

#include <cstdio>

#include "app/window_icon/camera_icon.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <file.cpp>\n", argv[0]);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");  // a build machine may have no display
  QGuiApplication app(argc, argv);
  const QImage image = DrawCamera(true, kWindowIconSize).convertToFormat(QImage::Format_ARGB32);
  std::FILE* out = std::fopen(argv[1], "w");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out, "// Drawn by the build (make_window_icon.cpp).\n#include \"app/window_icon/camera_icon.h\"\n\n");
  std::fprintf(out, "extern const uint32_t kWindowIconPixels[kWindowIconSize * kWindowIconSize] = {\n");
  for (int y = 0; y < kWindowIconSize; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
    for (int x = 0; x < kWindowIconSize; ++x) std::fprintf(out, "0x%08x,%s", row[x], x % 8 == 7 ? "\n" : " ");
  }
  std::fprintf(out, "};\n");
  const bool written = std::fflush(out) == 0 && !std::ferror(out);
  if (std::fclose(out) != 0 || !written) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
