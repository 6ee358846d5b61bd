// Sending 100 messages with a 30 KB attachment to aiosmtpd on loopback: the e-mail
// sender thread against curl smtp:// sending the same rendered message, same server, same run.
// BM_SenderVsLibcurlAlternating sends them call by call, one through the sender and then one
// through libcurl, so that a drift of the shared machine meets both sides alike; it reports
// the median of each side's message times and their ratio, each side's median processor
// time of this process per message (the peer's not included), and the load average.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bench/net_peer.h"
#include "bench/scratch_dir.h"
#include "foundation/event_log.h"
#include "net/email_sender.h"
#include "platform/ticks.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMessages = 100;
constexpr size_t kSize = 30 * 1024;

struct Fixture {
  bench::ScratchDir scratch;
  std::string dir, attachment, message;
  PeerProcess server;  // stopped before the folder goes
  bool ok = false;

  Fixture() {
    if (!scratch.Make("/tmp/peltrane-bench-smtp-XXXXXX")) return;
    dir = scratch.path();
    fs::create_directories(dir + "/mail");
    std::string data(kSize, '\0');
    for (size_t k = 0; k < kSize; ++k) data[k] = static_cast<char>((k * 131) & 0xFF);
    attachment = dir + "/snap.jpg";
    std::ofstream(attachment, std::ios::binary) << data;
    // The same message for curl, as our builder renders it.
    CMimeMessage m;
    m.Create("me@example.test", "cam@example.test", "Motion");
    m.AddText("Something moved.", 0);
    m.AddAttachment("snap.jpg", data.data(), static_cast<uint32_t>(data.size()), kMimeAttachment);
    message = dir + "/message.eml";
    m.SaveToFile(message.c_str());
    ok = server.StartWithPortLine({kPython, PeerScript("smtp_server.py"), dir + "/mail", "cam", "pa55"});
  }
};

Fixture& Shared() {
  static Fixture f;
  return f;
}

void BM_EmailSender100(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ok) {
    state.SkipWithError("aiosmtpd did not start");
    return;
  }
  for (auto _ : state) {
    CEmailSender sender;
    sender.Client().m_port = f.server.port();
    int good = 0;
    for (int i = 0; i < kMessages; ++i) {
      if (!sender.Send(nullptr, f.attachment.c_str(), "me@example.test", "cam@example.test", "Motion", "snap.jpg",
                       "127.0.0.1", "", "", "Something moved.", false, true, 4)) {
        break;
      }
      // Asleep until the end, not a poll loop: the peer needs the processor more than this one.
      sender.WaitIdle(60000);
      good += sender.Client().LastSucceeded() ? 1 : 0;
    }
    if (good != kMessages) {
      for (const auto& r : GetMsgList().Entries()) fprintf(stderr, "[%s] %s\n", r.title.c_str(), r.message.c_str());
      state.SkipWithError("a message failed");
    }
  }
}

void BM_Curl100(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ok) {
    state.SkipWithError("aiosmtpd did not start");
    return;
  }
  const std::string url = "smtp://127.0.0.1:" + std::to_string(f.server.port());
  // One curl run for all messages (--next), so that curl pays its start-up once.
  std::vector<std::string> argv = {"/usr/bin/curl", "-sS"};
  for (int i = 0; i < kMessages; ++i) {
    if (i) argv.push_back("--next");
    for (const char* a : {"--mail-from", "cam@example.test", "--mail-rcpt", "me@example.test", "-T"}) argv.push_back(a);
    argv.push_back(f.message);
    argv.push_back(url);
  }
  for (auto _ : state) {
    if (!netbench::Run(argv)) {
      state.SkipWithError("curl failed");
      return;
    }
  }
}

size_t ReadMessage(char* buffer, size_t size, size_t count, void* user) {
  auto* in = static_cast<std::ifstream*>(user);
  in->read(buffer, static_cast<std::streamsize>(size * count));
  return static_cast<size_t>(in->gcount());
}

// Sends the message file `message` from cam@example.test through libcurl on a new connection
// that is not kept; false on failure.
bool CurlSendFresh(CURL* curl, curl_slist* rcpt, const std::string& url, const std::string& message) {
  std::ifstream in(message, std::ios::binary);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, "<cam@example.test>");
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, &ReadMessage);
  curl_easy_setopt(curl, CURLOPT_READDATA, &in);
  curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  return curl_easy_perform(curl) == CURLE_OK;
}

// libcurl with a new connection for every message (greeting, EHLO and QUIT each time),
// the same work per message as the sender does.
void BM_LibcurlFreshConnection100(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ok) {
    state.SkipWithError("aiosmtpd did not start");
    return;
  }
  const std::string url = "smtp://127.0.0.1:" + std::to_string(f.server.port());
  for (auto _ : state) {
    CURL* curl = curl_easy_init();
    curl_slist* rcpt = curl_slist_append(nullptr, "<me@example.test>");
    for (int i = 0; i < kMessages; ++i) {
      if (!CurlSendFresh(curl, rcpt, url, f.message)) {
        state.SkipWithError("libcurl failed");
        break;
      }
    }
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);
  }
}

// One message through the sender, timed from Send to its logged end; negative on failure.
double SendOneMs(CEmailSender& sender, const Fixture& f) {
  const auto t0 = std::chrono::steady_clock::now();
  if (!sender.Send(nullptr, f.attachment.c_str(), "me@example.test", "cam@example.test", "Motion", "snap.jpg",
                   "127.0.0.1", "", "", "Something moved.", false, true, 4)) {
    return -1;
  }
  if (!sender.WaitIdle(60000) || !sender.Client().LastSucceeded()) return -1;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// One message through libcurl on a new connection (greeting, EHLO and QUIT each time, as the
// sender does); negative on failure.
double CurlOneMs(CURL* curl, curl_slist* rcpt, const std::string& url, const Fixture& f) {
  const auto t0 = std::chrono::steady_clock::now();
  curl_easy_reset(curl);
  if (!CurlSendFresh(curl, rcpt, url, f.message)) return -1;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The sender and libcurl call by call: message i through one, then through the other, the side
// that goes first swapping every message.
void BM_SenderVsLibcurlAlternating(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ok) {
    state.SkipWithError("aiosmtpd did not start");
    return;
  }
  const std::string url = "smtp://127.0.0.1:" + std::to_string(f.server.port());
  CEmailSender sender;
  sender.Client().m_port = f.server.port();
  CURL* curl = curl_easy_init();
  curl_slist* rcpt = curl_slist_append(nullptr, "<me@example.test>");
  std::vector<double> ours, theirs, cpuOurs, cpuTheirs;
  bool failed = false;
  for (auto _ : state) {
    for (int i = 0; i < kMessages && !failed; ++i) {
      double a = 0, b = 0;
      auto ours1 = [&] {
        const double c = netbench::OwnCpuSeconds();
        a = SendOneMs(sender, f);
        cpuOurs.push_back((netbench::OwnCpuSeconds() - c) * 1e3);
      };
      auto theirs1 = [&] {
        const double c = netbench::OwnCpuSeconds();
        b = CurlOneMs(curl, rcpt, url, f);
        cpuTheirs.push_back((netbench::OwnCpuSeconds() - c) * 1e3);
      };
      if (i % 2 == 0) {
        ours1();
        theirs1();
      } else {
        theirs1();
        ours1();
      }
      failed = a < 0 || b < 0;
      ours.push_back(a);
      theirs.push_back(b);
    }
  }
  curl_slist_free_all(rcpt);
  curl_easy_cleanup(curl);
  if (failed) {
    for (const auto& r : GetMsgList().Entries()) fprintf(stderr, "[%s] %s\n", r.title.c_str(), r.message.c_str());
    state.SkipWithError("a message failed");
    return;
  }
  double sumOurs = 0, sumTheirs = 0;
  for (double v : ours) sumOurs += v;
  for (double v : theirs) sumTheirs += v;
  const double medianOurs = Median(ours), medianTheirs = Median(theirs);
  double load = 0;
  getloadavg(&load, 1);
  state.counters["sender_median_ms"] = medianOurs;
  state.counters["libcurl_median_ms"] = medianTheirs;
  state.counters["median_ratio"] = medianTheirs > 0 ? medianOurs / medianTheirs : 0;
  state.counters["total_ratio"] = sumTheirs > 0 ? sumOurs / sumTheirs : 0;
  state.counters["load_1min"] = load;
  state.counters["sender_cpu_ms"] = Median(cpuOurs);
  state.counters["libcurl_cpu_ms"] = Median(cpuTheirs);
}

}  // namespace

BENCHMARK(BM_SenderVsLibcurlAlternating)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LibcurlFreshConnection100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_EmailSender100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Curl100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_MAIN();
