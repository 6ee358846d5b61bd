// Writes the program folder that bench/quiet_window.sh runs the program on: one image
// showing the test-pattern device live at its default 30 frames a second, nothing over
// it, no publishing tasks and no web server.
//
// usage: bench_quiet_window_fixture FOLDER
#include <cstdio>
#include <cstdlib>
#include <string>

#include "capture/image_list.h"
#include "support/live_image.h"
#include "support/program_settings.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string home = argv[1];
  setenv("PELTRANE_HOME", home.c_str(), 1);
  if (!testhome::WriteStartSettings(home, {{"WebServerRunning", 0}, {"EnablePublishing", 0}})) return 1;
  CImgList images;
  IMGINFO* image = images.AddImage("Cam");
  if (!image) return 1;
  testimage::SetLiveVideo(*image, testimage::TestPatternDriver());
  return images.SaveAll() ? 0 : 1;
}
