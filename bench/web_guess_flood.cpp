// A guessing flood against the administration page: 100,000 distinct loopback addresses
// (127.1.0.0 onwards, one socket bound to each) send one wrong password each through the
// web server's own sockets, from eight clients at a time, while a bystander at 127.0.0.1
// fetches a small file every 10 ms. Reported: the rate of guesses, the bystander's
// latency (median, 99th percentile, worst) during the flood and alone, and how many
// addresses the throttle's table holds at the end (at most 65,536).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/scratch_dir.h"
#include "bench/web_bench_host.h"
#include "foundation/event_log.h"
#include "platform/process_setup.h"
#include "platform/ticks.h"
#include "tests/support/connect_from.h"
#include "webserver/server_log.h"
#include "webserver/web_server.h"

namespace {

constexpr uint32_t kAddresses = 100000;
constexpr int kClients = 8;
constexpr uint64_t kBystanderEveryMs = 10;

// The administration page protected by a password.
class GuardedHost : public netbench::BenchHost {
 public:
  uint32_t GetSettingDword(const char* name, uint32_t def) override {
    return std::string(name) == "WebServerRemote" ? 1 : def;
  }
  std::string GetSettingString(const char* name, const char* def) override {
    return std::string(name) == "WebServerRemotePassword" ? "the right one" : def;
  }
};

// One request from the source address (network order); the whole reply, or empty.
std::string Exchange(int port, uint32_t source, const std::string& request) {
  const int fd = ConnectFrom(port, source);
  if (fd < 0) return {};
  std::string reply;
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    ssize_t got;
    while ((got = recv(fd, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return reply;
}

// 127.1.0.0 + n, in network order.
uint32_t FloodAddress(uint32_t n) { return htonl(((127u << 24) | (1u << 16)) + n); }

struct Latencies {
  std::vector<double> ms;
  double At(double fraction) {
    if (ms.empty()) return 0;
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1, static_cast<size_t>(fraction * static_cast<double>(ms.size())))];
  }
};

// Fetches the small file every interval until told to stop; each fetch's time in ms.
Latencies Bystander(int port, const std::atomic<bool>& stop, uint32_t atLeast) {
  Latencies l;
  const std::string request = "GET /small.htm HTTP/1.0\r\n\r\n";
  while (!stop.load() || l.ms.size() < atLeast) {
    const auto from = std::chrono::steady_clock::now();
    const std::string reply = Exchange(port, htonl(INADDR_LOOPBACK), request);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - from;
    if (reply.rfind("HTTP/1.0 200", 0) == 0) l.ms.push_back(took.count());
    platform::SleepMs(kBystanderEveryMs);
  }
  return l;
}

void BM_WebServerGuessFlood(benchmark::State& state) {
  bench::ScratchDir scratch;
  if (!scratch.Make("/tmp/peltrane-guessbench-XXXXXX")) {
    state.SkipWithError("no scratch folder");
    return;
  }
  std::filesystem::create_directories(scratch.path() + "/docs");
  std::filesystem::create_directories(scratch.path() + "/program");
  std::ofstream(scratch.path() + "/docs/small.htm") << std::string(1000, 'x');
  GuardedHost host;
  host.folder = scratch.path() + "/program";
  host.docs = scratch.path() + "/docs";
  CServerLog log;
  CWebServer server(&host, &log);
  if (!server.Start(0, 511)) {
    state.SkipWithError("the web server did not start");
    return;
  }
  const int port = server.Port();
  const std::string guess =
      "POST /admin HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 14\r\n\r\n"
      "password=guess";
  double guessesPerS = 0, floodMs = 0;
  Latencies alone, during;
  std::atomic<uint32_t> refused{0};
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    stop = true;
    alone = Bystander(port, stop, 200);
    stop = false;
    Latencies seen;
    std::thread bystander([&] { seen = Bystander(port, stop, 0); });
    std::atomic<uint32_t> next{0};
    const uint64_t from = platform::TickCount();
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back([&] {
        for (uint32_t n; (n = next++) < kAddresses;) {
          if (Exchange(port, FloodAddress(n), guess).find("Incorrect Password") == std::string::npos) ++refused;
        }
      });
    }
    for (auto& t : clients) t.join();
    floodMs = static_cast<double>(platform::TickCount() - from);
    stop = true;
    bystander.join();
    during = std::move(seen);
    guessesPerS = floodMs > 0 ? kAddresses * 1000.0 / floodMs : 0;
  }
  state.counters["guesses"] = kAddresses;
  state.counters["guesses_per_s"] = guessesPerS;
  state.counters["flood_s"] = floodMs / 1000.0;
  state.counters["unanswered"] = refused.load();
  state.counters["table"] = static_cast<double>(server.Context().guesses->Addresses());
  state.counters["log_entries"] = static_cast<double>(GetMsgList().Count());
  state.counters["bystander_n"] = static_cast<double>(during.ms.size());
  state.counters["bystander_p50_ms"] = during.At(0.5);
  state.counters["bystander_p99_ms"] = during.At(0.99);
  state.counters["bystander_max_ms"] = during.At(1.0);
  state.counters["alone_p50_ms"] = alone.At(0.5);
  state.counters["alone_p99_ms"] = alone.At(0.99);
  server.Stop();
}
BENCHMARK(BM_WebServerGuessFlood)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  platform::PrepareProcess();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
