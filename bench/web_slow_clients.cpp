// The web server while 1,000 slow clients hold connections: each sends one byte of a
// request that never ends every 5 seconds, and connects again when it is dropped.
// `ab -n 10000 -c 20` for a small file is run without them and with them (again and again
// until our server's request deadline has dropped them all and they came back), against our server and
// against nginx (one worker, its default 512 connections and 60 s header time-out) in
// the same run. The goal: no failed request with the slow clients, at no
// less than half the rate without them.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/net_peer.h"
#include "bench/scratch_dir.h"
#include "bench/web_bench_host.h"
#include "platform/process_setup.h"
#include "platform/ticks.h"
#include "webserver/server_log.h"
#include "webserver/web_host.h"
#include "webserver/web_server.h"

namespace {


constexpr int kSlowClients = 1000;
constexpr uint64_t kSlowIntervalMs = 5000;
// ab starts this long after the slow clients connected, so the web server's request
// deadline (10 s) drops them all while it runs, and they connect again at once.
constexpr uint64_t kSettleMs = 8000;
constexpr int kRequests = 10000;
constexpr int kConcurrency = 20;
constexpr int kAbTimeoutS = 10;  // a request that waits this long fails ab

using netbench::BenchHost;


struct Workspace {
  bench::ScratchDir scratch;
  std::string root;
  Workspace() {
    if (!scratch.Make("/tmp/peltrane-slowbench-XXXXXX")) return;
    root = scratch.path();
    std::filesystem::create_directories(root + "/docs");
    std::filesystem::create_directories(root + "/program");
    std::filesystem::create_directories(root + "/nginx/tmp");
    std::string page = "<html><body>";
    while (page.size() < 1000) page += "<p>A small page of the web server.</p>";
    page += "</body></html>";
    std::ofstream(root + "/docs/small.htm") << page;
  }
};

Workspace& Space() {
  static Workspace w;
  return w;
}

// Clients that hold connections open with a request that never ends. Each sends its
// next byte every interval, their sends spread evenly over it; one that is dropped (or
// whose connect fails) connects again at once.
class SlowClients {
 public:
  SlowClients(int port, int count) : port_(port), clients_(static_cast<size_t>(count)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~SlowClients() {
    stop_ = true;
    thread_.join();
    for (auto& c : clients_) {
      if (c.fd >= 0) close(c.fd);
    }
  }
  // Clients whose connection is established now.
  int Connected() const { return connected_.load(); }
  // Connections made again after a drop.
  uint64_t Reconnects() const { return reconnects_.load(); }

 private:
  struct Client {
    int fd = -1;
    bool connecting = false;
    size_t sent = 0;
    uint64_t nextSend = 0;
  };

  void Connect(Client& c, uint64_t now) {
    if (c.fd >= 0) close(c.fd);
    c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int rc = connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    c.connecting = rc != 0;
    c.sent = 0;
    if (rc != 0 && errno != EINPROGRESS) {
      close(c.fd);
      c.fd = -1;
      c.nextSend = now + 100;  // try again shortly
    }
  }

  void Drop(Client& c, uint64_t now) {
    close(c.fd);
    c.fd = -1;
    c.connecting = false;
    c.nextSend = now;
    ++reconnects_;
  }

  void Run() {
    static const std::string kHead = "GET /small.htm HTTP/1.0\r\nX-Padding: ";
    const uint64_t start = platform::TickCount();
    for (size_t i = 0; i < clients_.size(); ++i) {
      clients_[i].nextSend = start + kSlowIntervalMs * i / clients_.size();
      Connect(clients_[i], start);
    }
    std::vector<pollfd> fds(clients_.size());
    while (!stop_) {
      uint64_t now = platform::TickCount();
      int connected = 0;
      for (size_t i = 0; i < clients_.size(); ++i) {
        Client& c = clients_[i];
        if (c.fd < 0 && now >= c.nextSend) Connect(c, now);
        fds[i] = {c.fd, static_cast<short>(c.connecting ? POLLOUT : POLLIN), 0};
        connected += c.fd >= 0 && !c.connecting;
      }
      connected_ = connected;
      poll(fds.data(), fds.size(), 5);
      now = platform::TickCount();
      for (size_t i = 0; i < clients_.size(); ++i) {
        Client& c = clients_[i];
        if (c.fd < 0) continue;
        const short re = fds[i].revents;
        if (c.connecting) {
          if (!re) continue;
          int err = 0;
          socklen_t len = sizeof err;
          getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len);
          if (err != 0 || (re & (POLLERR | POLLHUP))) {
            Drop(c, now);
            continue;
          }
          c.connecting = false;
        } else if (re) {
          // Data or an end from the server: the request was answered or dropped.
          Drop(c, now);
          continue;
        }
        if (now >= c.nextSend) {
          const char byte = c.sent < kHead.size() ? kHead[c.sent] : 'x';
          if (send(c.fd, &byte, 1, MSG_NOSIGNAL) == 1) ++c.sent;
          c.nextSend += kSlowIntervalMs;
          if (c.nextSend < now) c.nextSend = now + kSlowIntervalMs;
        }
      }
    }
  }

  int port_;
  std::vector<Client> clients_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connected_{0};
  std::atomic<uint64_t> reconnects_{0};
  std::thread thread_;
};

using netbench::AbResult;

AbResult RunAb(int port) {
  return netbench::RunAb("http://127.0.0.1:" + std::to_string(port) + "/small.htm", kRequests, kConcurrency,
                         kAbTimeoutS);
}

// ab again and again, while the slow clients are dropped by the server's deadline and
// connect again, until every one of them has been dropped and has come back at least once
// since the first run began (or 60 s passed): one ab run alone ends before the first
// drop. The figures are those of all runs together; `reconnects` is how many drops (and
// reconnects) fell within them.
AbResult RunAbAcrossDrops(int port, const SlowClients& slow, int& runs, uint64_t& reconnects) {
  AbResult total;
  total.complete = total.failed = total.non2xx = 0;
  total.finished = true;
  const uint64_t before = slow.Reconnects();
  const uint64_t start = platform::TickCount();
  double busyMs = 0;
  runs = 0;
  do {
    const uint64_t from = platform::TickCount();
    const AbResult r = RunAb(port);
    busyMs += static_cast<double>(platform::TickCount() - from);
    ++runs;
    total.complete += r.complete;
    total.failed += std::max(0.0, r.failed);
    total.non2xx += r.non2xx;
    if (!r.finished) {
      total.finished = false;
      total.output = r.output;
      break;
    }
  } while ((slow.Reconnects() - before < static_cast<uint64_t>(kSlowClients) || slow.Connected() < kSlowClients) &&
           platform::TickCount() - start < 60000);
  reconnects = slow.Reconnects() - before;
  total.rps = total.finished && busyMs > 0 ? total.complete * 1000.0 / busyMs : 0;
  return total;
}

// Waits until the slow clients are connected (false after 30 s), and then one interval
// more, so each has sent a byte and the first ones near the server's deadline.
bool AwaitSlowClients(const SlowClients& slow) {
  for (int i = 0; i < 3000 && slow.Connected() < kSlowClients; ++i) platform::SleepMs(10);
  if (slow.Connected() < kSlowClients) return false;
  platform::SleepMs(kSettleMs);
  return true;
}

// Why ab gave up: its last line.
std::string AbReason(const AbResult& r) {
  if (r.finished) return {};
  std::string out = r.output;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  const size_t nl = out.rfind('\n');
  return "ab gave up: " + (nl == std::string::npos ? out : out.substr(nl + 1));
}

void Report(benchmark::State& state, const AbResult& alone, const AbResult& loaded, int connectedAfter) {
  state.counters["alone_req_per_s"] = alone.rps;
  state.counters["slow_req_per_s"] = loaded.rps;
  state.counters["slow_complete"] = loaded.complete;
  state.counters["slow_failed"] = loaded.failed;
  state.counters["slow_non2xx"] = loaded.non2xx;
  state.counters["slow_finished"] = loaded.finished ? 1 : 0;
  state.counters["ratio"] = alone.rps > 0 ? loaded.rps / alone.rps : 0;
  state.counters["slow_connected_after"] = connectedAfter;
  if (!loaded.finished) state.SetLabel(AbReason(loaded));
}

void BM_WebServerSlowClients(benchmark::State& state) {
  Workspace& w = Space();
  BenchHost host;
  host.folder = w.root + "/program";
  host.docs = w.root + "/docs";
  CServerLog log;
  CWebServer server(&host, &log);
  if (!server.Start(0, 511)) {
    state.SkipWithError("the web server did not start");
    return;
  }
  AbResult alone, loaded;
  int connectedAfter = 0;
  uint64_t reconnects = 0;
  for (auto _ : state) {
    alone = RunAb(server.Port());
    SlowClients slow(server.Port(), kSlowClients);
    if (!AwaitSlowClients(slow)) {
      state.SkipWithError("the slow clients did not all connect");
      return;
    }
    int runs = 0;
    loaded = RunAbAcrossDrops(server.Port(), slow, runs, reconnects);
    connectedAfter = slow.Connected();
    state.counters["ab_runs"] = runs;
    state.counters["open_during"] = server.Pool().OpenConnections();
  }
  server.Stop();
  if (!alone.finished) state.SkipWithError(("ab failed without slow clients: " + alone.output).c_str());
  Report(state, alone, loaded, connectedAfter);
  state.counters["slow_reconnects_during_ab"] = static_cast<double>(reconnects);
  state.counters["evicted"] = static_cast<double>(server.Pool().Evicted());
  state.counters["capacity"] = server.Pool().Capacity();
}
BENCHMARK(BM_WebServerSlowClients)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NginxSlowClients(benchmark::State& state) {
  Workspace& w = Space();
  if (access("/usr/sbin/nginx", X_OK) != 0) {
    state.SkipWithError("nginx is not installed");
    return;
  }
  // nginx's own defaults for what the slow clients meet, written out.
  PeerProcess nginx;
  const int port = netbench::StartNginx(w.root + "/nginx", w.root + "/docs", "worker_connections 512;",
                                        "types { text/html htm; } client_header_timeout 60s;", " backlog=511", &nginx);
  if (port == 0) {
    state.SkipWithError("nginx did not start");
    return;
  }
  AbResult alone, loaded;
  int connectedAfter = 0;
  for (auto _ : state) {
    alone = RunAb(port);
    SlowClients slow(port, kSlowClients);
    // Connected from the clients' side: beyond nginx's connections they wait in its backlog.
    if (!AwaitSlowClients(slow)) {
      state.SkipWithError("the slow clients did not all connect");
      return;
    }
    int runs = 0;
    uint64_t reconnects = 0;
    loaded = RunAbAcrossDrops(port, slow, runs, reconnects);
    connectedAfter = slow.Connected();
    state.counters["ab_runs"] = runs;
    state.counters["slow_reconnects_during_ab"] = static_cast<double>(reconnects);
  }
  nginx.Kill();
  if (!alone.finished) state.SkipWithError(("ab failed without slow clients: " + alone.output).c_str());
  Report(state, alone, loaded, connectedAfter);
}
BENCHMARK(BM_NginxSlowClients)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Our own clients and the server's, in one process.
  platform::PrepareProcess();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
