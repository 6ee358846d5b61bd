// Uploading 200 pictures of 30 KB to pyftpdlib on loopback: the FTP upload thread
// (temporary name, then rename) against curl -T with the same files, and against curl
// sending the same commands, same server, same run.
#include <benchmark/benchmark.h>

#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "bench/net_peer.h"
#include "bench/scratch_dir.h"
#include "foundation/event_log.h"
#include "net/ftp_log.h"
#include "net/ftp_thread.h"
#include "platform/ticks.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 200;
constexpr size_t kSize = 30 * 1024;

struct Fixture {
  bench::ScratchDir scratch;
  std::string dir, root, local;
  PeerProcess server;  // stopped before the folder goes
  std::vector<std::string> files;
  bool ok = false;

  Fixture() {
    if (!scratch.Make("/tmp/peltrane-bench-ftp-XXXXXX")) return;
    dir = scratch.path();
    root = dir + "/root";
    local = dir + "/local";
    fs::create_directories(root + "/ours");
    fs::create_directories(root + "/curl");
    fs::create_directories(local);
    std::string data(kSize, '\0');
    for (int i = 0; i < kFiles; ++i) {
      for (size_t k = 0; k < kSize; ++k) data[k] = static_cast<char>((k * 31 + static_cast<size_t>(i)) & 0xFF);
      files.push_back(local + "/pic" + std::to_string(i) + ".jpg");
      std::ofstream(files.back(), std::ios::binary) << data;
    }
    ok = server.StartWithPortLine({kPython, PeerScript("ftp_server.py"), root, "cam", "s3cret"});
  }
};

// Waits for an upload's end as the folder upload does: woken by the client's notice, with
// a short period for a request that ends without one.
struct UploadWaiter : IFtpNotifyWindow {
  std::mutex mutex;
  std::condition_variable wake;
  void SendFtpMessage(uint32_t, int, int) override {
    std::lock_guard<std::mutex> lock(mutex);
    wake.notify_all();
  }
  void WaitForEnd(const CFtpThread& t) {
    std::unique_lock<std::mutex> lock(mutex);
    while (t.TransferPending()) wake.wait_for(lock, std::chrono::milliseconds(20));
  }
};

// The times this process's threads blocked (voluntary context switches), all threads,
// the ended ones too.
long Blockings() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_nvcsw;
}

// Reported per file: how often a thread of ours waited during the uploads (a wait and
// its wake-up each time).
void SetBlockings(benchmark::State& state, long blockings) {
  if (state.iterations() > 0) {
    state.counters["waits_per_file"] = static_cast<double>(blockings) / static_cast<double>(state.iterations() * kFiles);
  }
}

Fixture& Shared() {
  static Fixture f;
  return f;
}

void BM_FtpThreadUpload200(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ok) {
    state.SkipWithError("pyftpdlib did not start");
    return;
  }
  long blockings = 0;
  for (auto _ : state) {
    static CFtpLogFile log;
    if (getenv("NET_BENCH_LOG")) {
      log.Configure(true, getenv("NET_BENCH_LOG"));
      SetFtpLog(&log);
    }
    UploadWaiter waiter;  // outlives the thread, whose client calls it
    CFtpThread t;
    t.Client().m_ftpWindow = &waiter;
    t.Client().m_replyTimeoutMs = 3000;
    t.Client().SetUser("cam");
    t.Client().SetPassword("s3cret");
    t.Connect("127.0.0.1", f.server.port());
    while (t.m_connecting) platform::SleepMs(1);
    if (!t.m_connected) {
      state.SkipWithError("login failed");
      return;
    }
    int good = 0;
    const long blocked = Blockings();
    for (int i = 0; i < kFiles; ++i) {
      const std::string remote = "ours/pic" + std::to_string(i) + ".jpg";
      if (!t.UploadFile(f.files[static_cast<size_t>(i)].c_str(), remote.c_str())) break;
      waiter.WaitForEnd(t);
      good += t.LastUploadSucceeded() ? 1 : 0;
    }
    blockings += Blockings() - blocked;
    if (good != kFiles) {
      for (const auto& r : GetMsgList().Entries()) fprintf(stderr, "[%s] %s\n", r.title.c_str(), r.message.c_str());
      state.SkipWithError("an upload failed");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * static_cast<int64_t>(kSize));
  SetBlockings(state, blockings);
}

void BM_CurlUpload200(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ok) {
    state.SkipWithError("pyftpdlib did not start");
    return;
  }
  std::string glob = "{";
  for (int i = 0; i < kFiles; ++i) glob += (i ? "," : "") + f.files[static_cast<size_t>(i)];
  glob += "}";
  for (auto _ : state) {
    if (!netbench::Run({"/usr/bin/curl", "-sS", "-T", glob, "ftp://127.0.0.1:" + std::to_string(f.server.port()) + "/curl/",
                        "-u", "cam:s3cret"})) {
      state.SkipWithError("curl failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * static_cast<int64_t>(kSize));
}

// curl making the round trips the upload thread makes for each file, in one process on
// one control connection: DELE of the temporary name (its failure ignored), PASV, STOR of
// the temporary name, then RNFR and RNTO over the final name. With deleteFinal, the final
// name is deleted before the rename, as an upload to a server that will not rename over a
// file does: on ext4 a rename over a file the server has just written starts that file's
// write-back (auto_da_alloc), so the two orders cost the server differently.
std::vector<std::string> SameCommands(const std::vector<std::string>& files, const std::string& url,
                                      const std::string& user, bool deleteFinal = false) {
  std::vector<std::string> argv{"/usr/bin/curl"};
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string name = "pic" + std::to_string(i) + ".jpg";
    const std::string temp = "tmp_" + name;
    if (i) argv.push_back("--next");
    for (const std::string& a : {std::string("-sS"), std::string("--disable-epsv"), std::string("-u"), user,
                                 std::string("-Q"), "*DELE " + temp})
      argv.push_back(a);
    if (deleteFinal) {
      argv.push_back("-Q");
      argv.push_back("-*DELE " + name);
    }
    for (const std::string& a :
         {std::string("-Q"), "-RNFR " + temp, std::string("-Q"), "-RNTO " + name, std::string("-T"), files[i], url + temp})
      argv.push_back(a);
  }
  return argv;
}

void BM_CurlSameCommands200(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ok) {
    state.SkipWithError("pyftpdlib did not start");
    return;
  }
  const auto argv = SameCommands(f.files, "ftp://127.0.0.1:" + std::to_string(f.server.port()) + "/curl/", "cam:s3cret");
  for (auto _ : state) {
    if (!netbench::Run(argv)) {
      state.SkipWithError("curl failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * static_cast<int64_t>(kSize));
}

void BM_CurlDeleteFirst200(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ok) {
    state.SkipWithError("pyftpdlib did not start");
    return;
  }
  const auto argv =
      SameCommands(f.files, "ftp://127.0.0.1:" + std::to_string(f.server.port()) + "/curl/", "cam:s3cret", true);
  for (auto _ : state) {
    if (!netbench::Run(argv)) {
      state.SkipWithError("curl failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * static_cast<int64_t>(kSize));
}

// The same against vsftpd (anonymous uploads into "incoming"), where it can run (root).
struct VsFixture {
  bench::ScratchDir scratch;
  std::string dir;
  PeerProcess server;  // stopped before the folder goes
  int port = 0;
  bool ok = false;
  VsFixture() {
    if (geteuid() != 0 || access("/usr/sbin/vsftpd", X_OK) != 0) return;
    if (!scratch.Make("/tmp/peltrane-bench-vsftpd-XXXXXX")) return;
    dir = scratch.path();
    chmod(dir.c_str(), 0755);
    fs::create_directories(dir + "/root/incoming/ours");
    fs::create_directories(dir + "/root/incoming/curl");
    fs::create_directories(dir + "/empty");
    chmod((dir + "/root").c_str(), 0755);
    const passwd* pw = getpwnam("ftp");
    if (!pw) return;
    for (const char* sub : {"/root/incoming", "/root/incoming/ours", "/root/incoming/curl"}) {
      if (chown((dir + sub).c_str(), pw->pw_uid, static_cast<gid_t>(-1)) != 0) return;
    }
    // vsftpd cannot report a port of its own choosing: one the kernel has just chosen.
    port = FreeLoopbackPort();
    std::ofstream(dir + "/vsftpd.conf")
        << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << port
        << "\nbackground=NO\nanonymous_enable=YES\nno_anon_password=YES\nanon_root=" << dir
        << "/root\nwrite_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\nanon_other_write_enable=YES\n"
           "anon_umask=022\nlocal_enable=NO\nsecure_chroot_dir="
        << dir << "/empty\npasv_enable=YES\npasv_address=127.0.0.1\nport_enable=YES\nconnect_from_port_20=NO\n"
                  "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\nxferlog_enable=NO\nmax_per_ip=0\n";
    if (!server.StartAndWaitForPort({"/usr/sbin/vsftpd", dir + "/vsftpd.conf"}, port)) return;
    ok = true;
  }
};

VsFixture& SharedVs() {
  static VsFixture f;
  return f;
}

void BM_FtpThreadUpload200Vsftpd(benchmark::State& state) {
  Fixture& f = Shared();
  VsFixture& v = SharedVs();
  if (!v.ok) {
    state.SkipWithError("vsftpd cannot run here");
    return;
  }
  long blockings = 0;
  for (auto _ : state) {
    UploadWaiter waiter;  // outlives the thread, whose client calls it
    CFtpThread t;
    t.Client().m_ftpWindow = &waiter;
    t.Client().SetUser("anonymous");
    t.Client().SetPassword("cam@example.test");
    t.Connect("127.0.0.1", v.port);
    while (t.m_connecting) platform::SleepMs(1);
    int good = 0;
    const long blocked = Blockings();
    for (int i = 0; i < kFiles && t.m_connected; ++i) {
      const std::string remote = "incoming/ours/pic" + std::to_string(i) + ".jpg";
      if (!t.UploadFile(f.files[static_cast<size_t>(i)].c_str(), remote.c_str())) break;
      waiter.WaitForEnd(t);
      good += t.LastUploadSucceeded() ? 1 : 0;
    }
    blockings += Blockings() - blocked;
    if (good != kFiles) state.SkipWithError("an upload failed");
  }
  SetBlockings(state, blockings);
}

void BM_CurlUpload200Vsftpd(benchmark::State& state) {
  Fixture& f = Shared();
  VsFixture& v = SharedVs();
  if (!v.ok) {
    state.SkipWithError("vsftpd cannot run here");
    return;
  }
  std::string glob = "{";
  for (int i = 0; i < kFiles; ++i) glob += (i ? "," : "") + f.files[static_cast<size_t>(i)];
  glob += "}";
  for (auto _ : state) {
    if (!netbench::Run({"/usr/bin/curl", "-sS", "-T", glob,
                        "ftp://127.0.0.1:" + std::to_string(v.port) + "/incoming/curl/", "-u", "anonymous:x"})) {
      state.SkipWithError("curl failed");
      return;
    }
  }
}

void BM_CurlSameCommands200Vsftpd(benchmark::State& state) {
  Fixture& f = Shared();
  VsFixture& v = SharedVs();
  if (!v.ok) {
    state.SkipWithError("vsftpd cannot run here");
    return;
  }
  const auto argv = SameCommands(f.files, "ftp://127.0.0.1:" + std::to_string(v.port) + "/incoming/curl/", "anonymous:x");
  for (auto _ : state) {
    if (!netbench::Run(argv)) {
      state.SkipWithError("curl failed");
      return;
    }
  }
}

}  // namespace

BENCHMARK(BM_CurlSameCommands200Vsftpd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CurlSameCommands200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CurlDeleteFirst200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FtpThreadUpload200Vsftpd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CurlUpload200Vsftpd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FtpThreadUpload200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CurlUpload200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_MAIN();
