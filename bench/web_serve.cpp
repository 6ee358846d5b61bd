// The web server under `ab -n 5000 -c 20` (HTTP/1.0, one request per connection) on
// loopback: a mapped 30 KB JPEG against nginx (one worker) serving the same file in
// the same run, and a live image against the rate that compose-and-encode alone allows.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "imaging/image_wrapper.h"
#include "platform/ticks.h"
#include "webserver/server_log.h"
#include "webserver/web_host.h"
#include "webserver/web_server.h"

extern char** environ;

namespace {

constexpr int kRequests = 5000;
constexpr int kConcurrency = 20;

// A live picture: a moving pattern composed into a 640 x 480 canvas, encoded as JPEG.
class LivePicture {
 public:
  LivePicture() { canvas_.CreateDib(nullptr, 640, 480, 24, nullptr); }
  bool ComposeAndEncode(std::vector<uint8_t>& out) {
    std::lock_guard<std::mutex> l(mutex_);
    ++frame_;
    for (int y = 0; y < canvas_.Height(); ++y) {
      uint8_t* row = canvas_.Row(y);
      for (int x = 0; x < canvas_.Width(); ++x) {
        row[x * 3] = static_cast<uint8_t>(x + frame_);
        row[x * 3 + 1] = static_cast<uint8_t>(y * 2);
        row[x * 3 + 2] = static_cast<uint8_t>((x ^ y) + frame_ * 3);
      }
    }
    CImageWrapper image;
    image.SetJpegQuality(52);
    uint8_t* data = nullptr;
    size_t size = 0;
    if (!image.FromBitmap(&canvas_) || !image.Encode(&data, &size, "file.jpg")) return false;
    out.assign(data, data + size);
    return true;
  }

 private:
  std::mutex mutex_;
  COffscreenCanvas canvas_;
  int frame_ = 0;
};

class BenchHost : public IWebHost {
 public:
  std::string folder, docs;
  LivePicture picture;
  bool AdmitRequest(const HTTPREQUEST&) override { return true; }
  void OnStatus(uint32_t) override {}
  void OnGraphEvent(uint32_t) override {}
  uint32_t UsersOnline() override { return 0; }
  uint32_t TotalHits() override { return 0; }
  uint32_t GetSettingDword(const char*, uint32_t def) override { return def; }
  std::string GetSettingString(const char*, const char* def) override { return def; }
  bool SetSettingDword(const char*, uint32_t) override { return true; }
  std::string ProgramFolder() override { return folder; }
  std::vector<std::pair<std::string, std::string>> ImageMap() override { return {{"live.jpg", "Camera"}}; }
  std::vector<std::pair<std::string, std::string>> FolderMap() override { return {{"", docs}}; }
  std::vector<CGIHANDLER> CgiHandlers() override { return {}; }
  bool ChatValues(const std::string&, std::vector<ChatValue>&) override { return false; }
  bool ChatAdd(const std::string&, uint32_t, const std::string&, const std::string&) override { return true; }
  LiveImageResult ComposeImage(const std::string&, const std::string&, std::vector<uint8_t>& out) override {
    return picture.ComposeAndEncode(out) ? LiveImageResult::kOk : LiveImageResult::kEncodeFailed;
  }
  std::string FirstImageName() override { return "Camera"; }
  std::vector<GALLERYTASK> GalleryTasks() override { return {}; }
  std::string GalleryName(const GALLERYTASK&, int64_t, bool) override { return {}; }
  bool GuestKnown(uint32_t) override { return true; }
  void GuestAdd(uint32_t) override {}
  void RequestRestart() override {}
  bool RebootSystem(std::string&) override { return false; }
};

struct Workspace {
  std::string root;
  Workspace() {
    char pattern[] = "/tmp/peltrane-webbench-XXXXXX";
    root = mkdtemp(pattern);
    std::filesystem::create_directories(root + "/docs");
    std::filesystem::create_directories(root + "/program");
    std::filesystem::create_directories(root + "/nginx/tmp");
    // A real JPEG of at most 30 KB.
    LivePicture picture;
    std::vector<uint8_t> jpeg;
    picture.ComposeAndEncode(jpeg);
    CImageWrapper image;
    image.Decode(jpeg.data(), jpeg.size(), "file.jpg");
    image.Resample(400, 300, 0);
    for (int q = 95; q > 5; q -= 5) {
      image.SetJpegQuality(q);
      uint8_t* data = nullptr;
      size_t size = 0;
      if (!image.Encode(&data, &size, "file.jpg")) break;
      jpeg.assign(data, data + size);
      if (jpeg.size() <= 30 * 1024) break;
    }
    std::ofstream(root + "/docs/pic.jpg", std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()),
                                                                  static_cast<std::streamsize>(jpeg.size()));
    fileSize = jpeg.size();
  }
  ~Workspace() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  size_t fileSize = 0;
};

Workspace& Space() {
  static Workspace w;
  return w;
}

int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

bool WaitForPort(int port) {
  for (int i = 0; i < 300; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    if (ok) return true;
    platform::SleepMs(10);
  }
  return false;
}

// Runs ab and returns its requests per second; 0 when it failed or any request failed.
// Live pictures differ in length from one to the next, which ab counts as failures
// of their own kind; those are allowed when asked.
double RunAb(const std::string& url, int requests, std::string& error, bool lengthsVary = false) {
  const std::string cmd = "ab -q -n " + std::to_string(requests) + " -c " + std::to_string(kConcurrency) + " '" + url +
                          "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return 0;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  auto number = [&](const char* key) {
    const size_t k = out.find(key);
    return k == std::string::npos ? -1.0 : atof(out.c_str() + k + strlen(key));
  };
  const double rps = number("Requests per second:");
  double failed = number("Failed requests:");
  if (lengthsVary && failed > 0 && number(", Length: ") == failed) failed = 0;
  const double non2xx = number("Non-2xx responses:");
  if (rps <= 0 || failed != 0 || non2xx > 0) {
    error = out;
    return 0;
  }
  return rps;
}

void BM_WebServerMappedJpeg(benchmark::State& state) {
  Workspace& w = Space();
  BenchHost host;
  host.folder = w.root + "/program";
  host.docs = w.root + "/docs";
  CServerLog log;
  CWebServer server(&host, &log);
  if (!server.Start(0, 128)) {
    state.SkipWithError("the web server did not start");
    return;
  }
  double rps = 0;
  std::string error;
  for (auto _ : state) rps = RunAb("http://127.0.0.1:" + std::to_string(server.Port()) + "/pic.jpg", kRequests, error);
  server.Stop();
  if (rps == 0) state.SkipWithError(("ab failed: " + error).c_str());
  state.counters["req_per_s"] = rps;
  state.counters["file_bytes"] = static_cast<double>(w.fileSize);
}
BENCHMARK(BM_WebServerMappedJpeg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NginxMappedJpeg(benchmark::State& state) {
  Workspace& w = Space();
  if (access("/usr/sbin/nginx", X_OK) != 0) {
    state.SkipWithError("nginx is not installed");
    return;
  }
  const int port = FreePort();
  const std::string dir = w.root + "/nginx";
  std::ofstream(dir + "/nginx.conf")
      << "daemon off; master_process off; worker_processes 1;\n"
      << "error_log " << dir << "/error.log; pid " << dir << "/nginx.pid;\n"
      << "events { worker_connections 1024; }\n"
      << "http { access_log off; types { image/jpeg jpg; }\n"
      << "  client_body_temp_path " << dir << "/tmp; proxy_temp_path " << dir << "/tmp;\n"
      << "  fastcgi_temp_path " << dir << "/tmp; uwsgi_temp_path " << dir << "/tmp; scgi_temp_path " << dir
      << "/tmp;\n"
      << "  server { listen 127.0.0.1:" << port << "; root " << w.root << "/docs; } }\n";
  const std::string conf = dir + "/nginx.conf";
  std::vector<char*> argv = {const_cast<char*>("/usr/sbin/nginx"), const_cast<char*>("-p"), const_cast<char*>(dir.c_str()),
                             const_cast<char*>("-c"), const_cast<char*>(conf.c_str()), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 || !WaitForPort(port)) {
    if (pid > 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
    state.SkipWithError("nginx did not start");
    return;
  }
  double rps = 0;
  std::string error;
  for (auto _ : state) rps = RunAb("http://127.0.0.1:" + std::to_string(port) + "/pic.jpg", kRequests, error);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  if (rps == 0) state.SkipWithError(("ab failed: " + error).c_str());
  state.counters["req_per_s"] = rps;
}
BENCHMARK(BM_NginxMappedJpeg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WebServerLiveImage(benchmark::State& state) {
  Workspace& w = Space();
  BenchHost host;
  host.folder = w.root + "/program";
  host.docs = w.root + "/docs";
  CServerLog log;
  CWebServer server(&host, &log);
  if (!server.Start(0, 128)) {
    state.SkipWithError("the web server did not start");
    return;
  }
  double rps = 0;
  std::string error;
  for (auto _ : state) rps = RunAb("http://127.0.0.1:" + std::to_string(server.Port()) + "/live.jpg", kRequests, error, true);
  server.Stop();
  if (rps == 0) state.SkipWithError(("ab failed: " + error).c_str());
  state.counters["req_per_s"] = rps;
}
BENCHMARK(BM_WebServerLiveImage)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The ceiling for live images: the same compose-and-encode with no server around it.
void BM_ComposeAndEncodeAlone(benchmark::State& state) {
  LivePicture picture;
  std::vector<uint8_t> out;
  for (auto _ : state) {
    picture.ComposeAndEncode(out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ComposeAndEncodeAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
