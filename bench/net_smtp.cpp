// Sending 100 messages with a 30 KB attachment to aiosmtpd on loopback: the e-mail
// sender thread against curl smtp:// sending the same rendered message, same server, same run.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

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
      // A short sleep, not a spin: the peer needs the processor more than this loop.
      while (sender.Busy()) usleep(100);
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
      std::ifstream in(f.message, std::ios::binary);
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      curl_easy_setopt(curl, CURLOPT_MAIL_FROM, "<cam@example.test>");
      curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
      curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(curl, CURLOPT_READFUNCTION, &ReadMessage);
      curl_easy_setopt(curl, CURLOPT_READDATA, &in);
      curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
      curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
      if (curl_easy_perform(curl) != CURLE_OK) {
        state.SkipWithError("libcurl failed");
        break;
      }
    }
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);
  }
}

}  // namespace

BENCHMARK(BM_LibcurlFreshConnection100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_EmailSender100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Curl100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_MAIN();
