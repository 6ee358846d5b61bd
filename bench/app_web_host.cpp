// The web server as the program runs it: the application and its main window started from
// a program folder (offscreen), whose web server answers through the main window's host
// (settings and maps looked up in the key trees, every client admitted and counted, the
// counters drawn by the interface thread). Measured with `ab` (HTTP/1.0, one request per
// connection) on loopback:
// - a 30 KB file in the mapped root folder against nginx (one worker) serving the same
//   file, at 1 and at 10 clients, the two in turns (ours, nginx, ours, ...) so that a drift
//   of the shared machine meets both: rates, processor time per request (ours: this whole
//   process, every thread; nginx: its process), their ratios;
// - the live image "live.jpg" of an image composed from a 640 x 480 picture file with a
//   running time stamp, encoded by the image list's shared picture, at 1, 10 and 100
//   clients: rate and processor time per request;
// - the same for "busy.jpg", the same picture under 50 elements (the time stamp, texts,
//   rectangles and two picture files), whose currency is what each request checks.
// Medians of the rounds, with the load average at the end.
// Usage: bench_app_web_host [rounds, default 5]
#include <QApplication>
#include <QMetaObject>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/main_frame.h"
#include "app/zr_app.h"
#include "bench/net_peer.h"
#include "bench/noise_bytes.h"
#include "bench/scratch_dir.h"
#include "capture/image_list.h"
#include "capture/overlay.h"
#include "capture/overlay_element.h"
#include "controls/ui_thread.h"
#include "foundation/config_file.h"
#include "foundation/key_tree.h"
#include "imaging/image_wrapper.h"
#include "imaging/offscreen_canvas.h"
#include "platform/ticks.h"
#include "tests/support/live_image.h"
#include "tests/support/program_settings.h"

namespace {

constexpr int kFileRequests = 10000;
constexpr int kLiveRequests = 3000;
constexpr size_t kFileBytes = 30 * 1024;

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A 640 x 480 picture with the smooth shades and edges of a camera's, as a JPEG file.
bool WritePicture(const std::string& path) {
  COffscreenCanvas canvas;
  RECT r{0, 0, 640, 480};
  if (!canvas.Create(nullptr, &r)) return false;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const int band = ((x / 40) + (y / 30)) % 4;
      canvas.SetPixel(x, y, RGB(x * 255 / 640, y * 255 / 480, 60 + band * 40));
    }
  CImageWrapper image;
  return image.FromBitmap(&canvas) && image.Save(path.c_str());
}

// An image of the 640 x 480 picture file with a time stamp over it.
IMGINFO* AddStampedPicture(CImgList& images, const char* name, const std::string& picture) {
  IMGINFO* image = images.AddImage(name);
  if (!image) return nullptr;
  CFGGROUP* g = image->settings->FindOrAddGroup("Settings");
  image->settings->SetDword(g, "Type", kBackgroundPicture);
  image->settings->SetString(g, "BckImage", picture.c_str());
  image->Rect = RECT{0, 0, 640, 480};
  testimage::AddTimeStamp(*image, RECT{10, 10, 330, 60}, -36);
  return image;
}

// The busy image: the picture under a time stamp and 49 other elements.
bool AddBusyImage(CImgList& images, const std::string& picture, const std::string& logo) {
  IMGINFO* image = AddStampedPicture(images, "Busy", picture);
  if (!image) return false;
  auto add = [&](uint32_t type, RECT r) {
    OVERLAYELEMENT e;
    e.Type = type;
    e.Rect = r;
    e.Scale = image->Rect;
    return image->overlay->AddElement(&e);
  };
  for (int i = 0; i < 2; ++i) {
    OVERLAYELEMENT* e = add(kElementImageFile, RECT{400 + i * 110, 10, 500 + i * 110, 85});
    e->Data = logo;
    e->F1 = kF1Transparent;
    e->TransparentColor = 0x00FF00;
  }
  for (int i = 0; i < 4; ++i) add(kElementRectangle, RECT{10 + i * 60, 440, 60 + i * 60, 470})->BackgroundColor = 0x2020C0;
  for (int i = 0; i < 43; ++i) {
    OVERLAYELEMENT* e = add(kElementText, RECT{10 + (i % 4) * 155, 70 + (i / 4) * 33, 160 + (i % 4) * 155, 100 + (i / 4) * 33});
    e->Data = "Label " + std::to_string(i + 1);
    e->Color = 0xFFFFFF;
    e->Shadow = 1;
    e->Font.lfHeight = -16;
    std::strcpy(e->Font.lfFaceName, "DejaVu Sans");
  }
  return image->overlay->Count() == 50;
}

// A 100 x 75 picture with a green key colour in bands.
bool WriteLogo(const std::string& path) {
  COffscreenCanvas canvas;
  RECT r{0, 0, 100, 75};
  if (!canvas.Create(nullptr, &r)) return false;
  for (int y = 0; y < 75; ++y)
    for (int x = 0; x < 100; ++x) canvas.SetPixel(x, y, (x / 10 + y / 10) % 3 == 0 ? 0x00FF00 : RGB(200, x * 2, y * 3));
  CImageWrapper image;
  return image.FromBitmap(&canvas) && image.Save(path.c_str());
}

// The program folder: the web server on `port` with the root folder mapped to `docs` and
// "live.jpg" to the image "Camera", a picture file with a time stamp over it.
bool WriteProgramFolder(const std::string& home, const std::string& docs, int port) {
  setenv("PELTRANE_HOME", home.c_str(), 1);
  if (!testhome::WriteStartSettings(home, {{"WebServerRunning", 1},
                                           {"WebServerPort", static_cast<uint32_t>(port)},
                                           {"WebServerMaxUsers", 256}}))
    return false;
  CKeyTree web;
  web.GetOrAddKey("FolderMap")->SetString("", docs.c_str());
  web.GetOrAddKey("ImageMap")->SetString("live.jpg", "Camera");
  web.GetOrAddKey("ImageMap")->SetString("busy.jpg", "Busy");
  if (!web.SaveRegFile((home + "/Webserver.cfg").c_str())) return false;
  const std::string picture = home + "/pictures/scene.jpg";
  std::filesystem::create_directories(home + "/pictures");
  if (!WritePicture(picture)) return false;
  CImgList images;
  if (!AddStampedPicture(images, "Camera", picture)) return false;
  const std::string logo = home + "/pictures/logo.bmp";
  if (!WriteLogo(logo) || !AddBusyImage(images, picture, logo)) return false;
  return images.SaveAll();
}

struct Side {
  std::vector<double> rate, cpuUs;
};

// One ab run; the rate, or 0 when ab or a request failed. Live pictures differ in length
// from one to the next, which ab counts as failures of their own kind.
double Ab(int port, const std::string& path, int requests, int clients, bool lengthsVary, std::string& error) {
  const netbench::AbResult r =
      netbench::RunAb("http://127.0.0.1:" + std::to_string(port) + path, requests, clients);
  double failed = r.failed;
  if (lengthsVary && failed > 0 && r.lengthFailed == failed) failed = 0;
  if (!r.finished || failed != 0 || r.non2xx > 0 ||
      (!lengthsVary && r.documentLength != static_cast<double>(kFileBytes))) {
    error = r.output;
    return 0;
  }
  return r.rps;
}

// The ab runs, on their own thread while the interface thread serves the program's events.
int Measure(int ourPort, int nginxPort, pid_t nginxPid, int rounds) {
  std::string error;
  // One short run of each first, so that neither side pays for its first connections and
  // the fonts of the time stamp are loaded.
  Ab(ourPort, "/pic.jpg", 1000, 10, false, error);
  Ab(nginxPort, "/pic.jpg", 1000, 10, false, error);
  Ab(ourPort, "/live.jpg", 200, 10, true, error);
  Ab(ourPort, "/busy.jpg", 200, 10, true, error);
  if (!error.empty()) {
    fprintf(stderr, "ab failed: %s\n", error.c_str());
    return 1;
  }
  for (int clients : {1, 10}) {
    Side ours, nginx;
    for (int round = 0; round < rounds && error.empty(); ++round) {
      double cpu = netbench::OwnCpuSeconds();
      ours.rate.push_back(Ab(ourPort, "/pic.jpg", kFileRequests, clients, false, error));
      ours.cpuUs.push_back((netbench::OwnCpuSeconds() - cpu) / kFileRequests * 1e6);
      cpu = netbench::ProcessCpuSeconds(nginxPid);
      nginx.rate.push_back(Ab(nginxPort, "/pic.jpg", kFileRequests, clients, false, error));
      nginx.cpuUs.push_back((netbench::ProcessCpuSeconds(nginxPid) - cpu) / kFileRequests * 1e6);
    }
    if (!error.empty()) {
      fprintf(stderr, "ab failed: %s\n", error.c_str());
      return 1;
    }
    const double ourRate = Median(ours.rate), nginxRate = Median(nginx.rate);
    const double ourCpu = Median(ours.cpuUs), nginxCpu = Median(nginx.cpuUs);
    printf("file of %zu bytes, %2d client%s (median of %d): program %.0f req/s, nginx %.0f req/s: rate %.2fx; "
           "cpu %.1f us/req against %.1f: %.2fx; load %.1f\n",
           kFileBytes, clients, clients == 1 ? " " : "s", rounds, ourRate, nginxRate, ourRate / nginxRate, ourCpu,
           nginxCpu, ourCpu / nginxCpu, netbench::LoadAverage());
    fflush(stdout);
  }
  for (const auto& [path, what] : {std::pair{"/live.jpg", "640 x 480 picture, time stamp"},
                                    std::pair{"/busy.jpg", "640 x 480 picture, 50 elements"}})
    for (int clients : {1, 10, 100}) {
      Side ours;
      for (int round = 0; round < rounds && error.empty(); ++round) {
        const double cpu = netbench::OwnCpuSeconds();
        ours.rate.push_back(Ab(ourPort, path, kLiveRequests, clients, true, error));
        ours.cpuUs.push_back((netbench::OwnCpuSeconds() - cpu) / kLiveRequests * 1e6);
      }
      if (!error.empty()) {
        fprintf(stderr, "ab failed: %s\n", error.c_str());
        return 1;
      }
      printf("live image (%s), %3d client%s (median of %d): %.0f req/s, cpu %.1f us/req; load %.1f\n", what,
             clients, clients == 1 ? " " : "s", rounds, Median(ours.rate), Median(ours.cpuUs), netbench::LoadAverage());
      fflush(stdout);
    }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 5;
  bench::ScratchDir scratch;
  if (!scratch.Make("/tmp/peltrane-bench-apphost-XXXXXX")) return 1;
  const std::string root = scratch.path();
  const std::string home = root + "/home", docs = root + "/docs";
  for (const std::string& d : {home, docs, root + "/profile", root + "/nginx/tmp"}) std::filesystem::create_directories(d);
  const std::vector<uint8_t> file = bench::NoiseBytes(kFileBytes);
  std::ofstream(docs + "/pic.jpg", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  const int port = FreeLoopbackPort();
  if (!WriteProgramFolder(home, docs, port)) {
    fprintf(stderr, "the program folder could not be written\n");
    return 1;
  }
  PeerProcess nginx;
  const int nginxPort = netbench::StartNginxForFiles(root + "/nginx", docs, &nginx);
  if (nginxPort == 0) {
    fprintf(stderr, "nginx did not start\n");
    return 1;
  }

  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("PELTRANE_SOUND_DEVICE", "null", 1);
  setenv("XDG_CONFIG_HOME", (root + "/profile").c_str(), 1);
  QApplication qapp(argc, argv);
  qapp.setQuitOnLastWindowClosed(false);
  ui::InitUiThread();
  int rc = 0;
  {
    CZrApp app;
    if (!app.InitInstance()) {
      fprintf(stderr, "the program did not start\n");
      return 3;
    }
    CMainFrame* frame = app.MainFrame();
    if (!frame || !frame->WebServerRunning()) {
      fprintf(stderr, "the program's web server is not running\n");
      rc = 4;
    } else {
      std::thread measure([&] {
        rc = Measure(port, nginxPort, nginx.pid(), rounds);
        // exit, not quit: quit asks every window to close first, and the main window may
        // refuse, which would leave the benchmark running once it has measured.
        QMetaObject::invokeMethod(&qapp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
      });
      QApplication::exec();
      measure.join();
    }
    app.ExitInstance();
  }
  ui::ShutdownUiThread();
  nginx.Kill();
  return rc;
}
