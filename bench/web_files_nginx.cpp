// The web server under the benchmarks' host (every request admitted, no stores; the
// program's own host is measured by app_web_host.cpp) against nginx (one process, one
// worker) on loopback, each measured with `ab` (HTTP/1.0, one request per connection) at 1
// and at 10 clients: a mapped 30 KB file, and the live image served from its encoded
// picture against nginx handing out a file of the same bytes. Each side is run in turns
// (ours, nginx, ours, nginx, ...) so that a drift of the shared machine meets both; the
// counters give both rates, both processor times per request (ours: this process, whose
// only busy threads are the server's; nginx: its process from /proc) and the load average
// when the run ended.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/net_peer.h"
#include "bench/noise_bytes.h"
#include "bench/scratch_dir.h"
#include "bench/web_bench_host.h"
#include "webserver/server_log.h"
#include "webserver/web_server.h"

namespace {

constexpr int kRounds = 3;
constexpr int kRequests = 10000;
constexpr size_t kFileBytes = 30 * 1024;

struct Space {
  bench::ScratchDir scratch;
  std::string root;
  std::vector<uint8_t> picture;
  Space() {
    if (!scratch.Make("/tmp/peltrane-webfiles-XXXXXX")) return;
    root = scratch.path();
    std::filesystem::create_directories(root + "/docs");
    std::filesystem::create_directories(root + "/program");
    std::filesystem::create_directories(root + "/nginx/tmp");
    picture = bench::NoiseBytes(kFileBytes);
    std::ofstream(root + "/docs/pic.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
  }
};

Space& Scratch() {
  static Space s;
  return s;
}

// The picture the image list keeps encoded, handed out as the application's host does.
class PictureHost final : public netbench::BenchHost {
 public:
  explicit PictureHost(const std::vector<uint8_t>& picture) : picture_(picture) {}
  LiveImageResult ComposeImage(const std::string&, const std::string&, std::vector<uint8_t>& out) override {
    out.assign(picture_.begin(), picture_.end());
    return LiveImageResult::kOk;
  }

 private:
  const std::vector<uint8_t>& picture_;
};

// ab's requests per second; 0 when it failed or a request failed.
double RunAb(int port, const std::string& path, int clients, std::string& error) {
  const netbench::AbResult r =
      netbench::RunAb("http://127.0.0.1:" + std::to_string(port) + path, kRequests, clients);
  if (!r.finished || r.failed != 0 || r.non2xx > 0 || r.documentLength != static_cast<double>(kFileBytes)) {
    error = r.output;
    return 0;
  }
  return r.rps;
}

// Argument 0: the number of clients; argument 1: 1 for the live image, 0 for the file.
void BM_FilesAgainstNginx(benchmark::State& state) {
  Space& s = Scratch();
  const int clients = static_cast<int>(state.range(0));
  const bool live = state.range(1) != 0;
  PictureHost host(s.picture);
  host.folder = s.root + "/program";
  host.docs = s.root + "/docs";
  host.imageMap = {{"live.jpg", "Camera"}};
  CServerLog log;
  CWebServer server(&host, &log);
  if (!server.Start(0, 128)) {
    state.SkipWithError("the web server did not start");
    return;
  }
  PeerProcess nginx;
  const int nginxPort = netbench::StartNginxForFiles(s.root + "/nginx", s.root + "/docs", &nginx);
  if (nginxPort == 0) {
    state.SkipWithError("nginx did not start");
    return;
  }
  const std::string ourPath = live ? "/live.jpg" : "/pic.jpg";
  std::string error;
  // One short run of each first, so neither side pays for its first connections.
  RunAb(server.Port(), ourPath, clients, error);
  RunAb(nginxPort, "/pic.jpg", clients, error);
  error.clear();

  double ourRate = 0, nginxRate = 0, ourCpu = 0, nginxCpu = 0;
  for (auto _ : state) {
    for (int round = 0; round < kRounds && error.empty(); ++round) {
      double cpu = netbench::OwnCpuSeconds();
      ourRate += RunAb(server.Port(), ourPath, clients, error) / kRounds;
      ourCpu += netbench::OwnCpuSeconds() - cpu;
      cpu = netbench::ProcessCpuSeconds(nginx.pid());
      nginxRate += RunAb(nginxPort, "/pic.jpg", clients, error) / kRounds;
      nginxCpu += netbench::ProcessCpuSeconds(nginx.pid()) - cpu;
    }
  }
  nginx.Kill();
  server.Stop();
  if (!error.empty()) {
    state.SkipWithError(("ab failed: " + error).c_str());
    return;
  }
  const double requests = static_cast<double>(kRounds) * kRequests;
  state.counters["ours_req_per_s"] = ourRate;
  state.counters["nginx_req_per_s"] = nginxRate;
  state.counters["rate_ratio"] = ourRate / nginxRate;
  state.counters["ours_cpu_us_per_req"] = ourCpu / requests * 1e6;
  state.counters["nginx_cpu_us_per_req"] = nginxCpu / requests * 1e6;
  state.counters["cpu_ratio"] = ourCpu / nginxCpu;
  state.counters["load_1min"] = netbench::LoadAverage();
}
BENCHMARK(BM_FilesAgainstNginx)
    ->ArgNames({"clients", "live"})
    ->Args({1, 0})
    ->Args({10, 0})
    ->Args({1, 1})
    ->Args({10, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
