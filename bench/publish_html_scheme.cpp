// Publishing an HTML scheme of 20 files (4 pages, 16 pictures of 30 KB) to pyftpdlib on
// loopback: the scheme published into its preview folder and uploaded through the FTP
// folder upload, against curl -T uploading the same files, same server, same run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "bench/net_peer.h"
#include "bench/scratch_dir.h"
#include "foundation/event_log.h"
#include "foundation/key_tree.h"
#include "publish/html_publisher.h"
#include "publish/html_scheme.h"

namespace fs = std::filesystem;

namespace {

// Builds a small web scheme in a scratch folder, starts a local FTP server on it and times three
// ways of getting the files there. One benchmark publishes and uploads in each iteration, one only
// uploads, and one hands the published folder to curl. They share one fixture, made on first use,
// and each checks its ok flag before touching anything else. The two sides upload to separate
// folders of the same server, ours and curl.
constexpr int kPages = 4;
constexpr int kPictures = 16;
constexpr size_t kPictureSize = 30 * 1024;

struct Fixture {
  bench::ScratchDir scratch;
  std::string dir, root, scheme, schemePath, sample;
  PeerProcess server;  // stopped before the folder goes
  CKeyTree tree;
  bool ok = false;

  Fixture() {
    if (!scratch.Make("/tmp/peltrane-bench-html-XXXXXX")) return;
    dir = scratch.path();
    root = dir + "/root";
    scheme = dir + "/scheme";
    sample = dir + "/Sample";
    fs::create_directories(root + "/ours");
    fs::create_directories(root + "/curl");
    fs::create_directories(scheme);
    // The [files] section is opened last, so the lines that the loops below append, such as
    // "page0.htm"="", land in it.
    std::string htp = "REGEDIT4\r\n\r\n[settings]\r\n\"main\"=\"page0.htm\"\r\n[vars]\r\n\"Title\"=\"Bench\"\r\n"
                      "\"BackColor\"=\"#ffffff\"\r\n[files]\r\n";
    for (int i = 0; i < kPages; ++i) {
      const std::string name = "page" + std::to_string(i) + ".htm";
      std::ofstream page(scheme + "/" + name);
      // The two marks carry the names of the values under [vars] above, Title and BackColor.
      page << "<html><head><title><!--$$$Title--></title></head><body style=\"background:<!--$$$BackColor-->\">";
      for (int k = 0; k < kPictures; ++k) page << "<img src=\"pic" << k << ".jpg\">";
      page << std::string(4000, ' ') << "</body></html>";
      htp += "\"" + name + "\"=\"\"\r\n";
    }
    std::string data(kPictureSize, '\0');
    for (int i = 0; i < kPictures; ++i) {
      // The multiplier 31 is odd, so the bytes run through all 256 values before repeating, and
      // the index shifts each picture's start: picture 1 begins 1, 32, 63.
      for (size_t k = 0; k < kPictureSize; ++k) data[k] = static_cast<char>((k * 31 + static_cast<size_t>(i)) & 0xFF);
      const std::string name = "pic" + std::to_string(i) + ".jpg";
      std::ofstream(scheme + "/" + name, std::ios::binary) << data;
      htp += "\"" + name + "\"=\"\"\r\n";
    }
    schemePath = scheme + "/bench.htp";
    // The temporary stream closes at the end of this statement, so the scheme is fully on disk
    // when LoadRegFile reads it.
    std::ofstream(schemePath, std::ios::binary) << htp;
    tree.SetMinValueSize(kSchemeValueSize);
    // The server is started only once the scheme has loaded; ok stays false if either step fails.
    ok = tree.LoadRegFile(schemePath.c_str()) &&
         server.StartWithPortLine({kPython, PeerScript("ftp_server.py"), root, "cam", "s3cret"});
  }
  FtpServerInfo Server(const char* folder) const {
    FtpServerInfo info;
    info.address = "127.0.0.1";
    info.port = static_cast<uint32_t>(server.port());
    info.username = "cam";
    info.password = "s3cret";
    info.folder = folder;
    return info;
  }
};

Fixture& Shared() {
  static Fixture f;
  return f;
}

// Uploads the published folder through a new upload object. On failure it prints the event log and
// marks the benchmark as skipped, so a caller only has to return.
bool Upload(Fixture& f, benchmark::State& state) {
  CFtpFolderUpload upload;
  if (!upload.BeginFolder(f.sample, f.Server("ours")) || !upload.Run()) {
    for (const auto& r : GetMsgList().Entries()) fprintf(stderr, "[%s] %s\n", r.title.c_str(), r.message.c_str());
    state.SkipWithError("the upload failed");
    return false;
  }
  return true;
}

// The whole publish: the scheme expanded into its folder, then every file uploaded.
void BM_SchemePublishToFtp20(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ok) return state.SkipWithError("pyftpdlib did not start");
  for (auto _ : state) {
    if (!PublishScheme(f.schemePath.c_str(), f.sample.c_str(), &f.tree)) return state.SkipWithError("publish failed");
    if (!Upload(f, state)) return;
  }
}

// The upload alone, from the published folder.
void BM_FolderUploadToFtp20(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ok) return state.SkipWithError("pyftpdlib did not start");
  // Published ahead of the loop, so it is not timed and this benchmark can run without the one
  // above.
  PublishScheme(f.schemePath.c_str(), f.sample.c_str(), &f.tree);
  for (auto _ : state) {
    if (!Upload(f, state)) return;
  }
}

void BM_CurlUpload20(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ok) return state.SkipWithError("pyftpdlib did not start");
  PublishScheme(f.schemePath.c_str(), f.sample.c_str(), &f.tree);
  // Builds one curl pattern such as {/a/page0.htm,/a/pic0.jpg}, which curl expands itself, so a
  // single process sends every file.
  std::string glob = "{";
  bool first = true;
  for (const auto& e : fs::directory_iterator(f.sample)) {
    glob += (first ? "" : ",") + e.path().string();
    first = false;
  }
  glob += "}";
  for (auto _ : state) {
    // The slash ending the URL makes curl add each local file's name to it.
    if (!netbench::Run({"/usr/bin/curl", "-sS", "-T", glob, "ftp://127.0.0.1:" + std::to_string(f.server.port()) + "/curl/",
                        "-u", "cam:s3cret"})) {
      return state.SkipWithError("curl failed");
    }
  }
}

}  // namespace

// Wall-clock time is reported because much of the work is waiting on another process, which this
// one's processor time would miss.
BENCHMARK(BM_SchemePublishToFtp20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_FolderUploadToFtp20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_CurlUpload20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK_MAIN();
