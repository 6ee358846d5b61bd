/*
 * Drives CInternetTransfer against real servers on the loopback address and against local files. A
 * typical test starts a peer, attaches a Recorder, starts a download or upload, waits for the
 * transfer thread to end, and then compares status, error code, bytes and the sequence of
 * notifications. Expected failures count as much as successes: a refused call returns false at
 * once, while a failure found on the way shows only after the wait. Time-outs are generous except
 * where the time-out itself is under test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/internet_transfer.h"
#include "url_peers.h"
#include "platform/ticks.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

// A plain function pointer can capture nothing, so its results land in globals; they are atomic
// because the transfer thread writes them and the test thread reads them.
std::atomic<uint32_t> g_callbackUser{0};
std::atomic<uint32_t> g_callbackLast{0};
void PlainCallback(uint32_t user, uint32_t status, CInternetTransfer*) {
  g_callbackUser = user;
  g_callbackLast = status;
}

// Records every status a transfer reports through its callback (on the transfer thread).
struct Recorder {
  // Guards both vectors; a test that reads sendPositions directly has to take it too.
  std::mutex mutex;
  std::vector<uint32_t> statuses;
  std::vector<uint32_t> sendPositions;

  // The lambda holds a bare this, so the recorder has to live for as long as the transfer can
  // still notify.
  void Attach(CInternetTransfer& t) {
    t.SetNotify([this](uint32_t status, CInternetTransfer* transfer) {
      std::lock_guard<std::mutex> hold(mutex);
      statuses.push_back(status);
      // The byte count at each sending notice is the offset where the next chunk starts.
      if (status == kTransferSending) sendPositions.push_back(transfer->GetBytes());
    });
  }
  // Returns a copy made under the lock, so a test can look through it while the transfer thread
  // still appends.
  std::vector<uint32_t> Statuses() {
    std::lock_guard<std::mutex> hold(mutex);
    return statuses;
  }
};

// Waits for the transfer thread to end (the final notification has then been sent); only
// a transfer that hangs takes the whole patience.
[[nodiscard]] bool WaitEnd(CInternetTransfer& t) {
  if (WaitUntil([&] { return !t.IsRunning(); })) return true;
  // The failure is recorded here, and the false lets the caller's ASSERT_TRUE leave the test
  // before it looks at a transfer that is still running.
  ADD_FAILURE() << "the transfer never ended";
  return false;
}

// Connect and total time-outs that only a hang reaches: a busy machine changes no outcome.
void PatientTimeouts(CInternetTransfer& t) { t.SetTimeouts(kPatienceMs, kPatienceMs); }

// Repeatable test bytes: index 0 gives 0, index 1 gives 131, index 7 gives 917 + 1 = 918, cut to
// 150. Without the i / 7 term the bytes would repeat every 256, every 4096-byte chunk would be the
// same, and a swapped or doubled chunk would go unnoticed.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return s;
}

class HttpTransfer : public ::testing::Test {
 protected:
  TempDir root;
  std::string body = Pattern(50000);  // binary, with NUL and high bytes
  void SetUp() override {
    root.Write("pic.bin", body);
    root.Write("a b.txt", "spaced");
  }
};

TEST_F(HttpTransfer, DownloadsIntoMemoryWithStatusSequence) {
  HttpPeer http(root.path());
  ASSERT_NE(http.port(), 0);
  CInternetTransfer t;
  Recorder rec;
  rec.Attach(t);
  // Both ways of being notified are set on the same transfer, and both have to report the end.
  t.SetCallback(&PlainCallback, 77);
  ASSERT_TRUE(t.Download(http.Url("pic.bin").c_str(), nullptr, true));
  ASSERT_TRUE(WaitEnd(t));
  EXPECT_EQ(t.GetStatus(), kTransferDone);
  EXPECT_EQ(t.GetErrorCode(), 0u);
  // Asserted before the comparison below, which takes its length from GetBytes.
  ASSERT_EQ(t.GetBytes(), body.size());
  EXPECT_EQ(std::string(t.GetData(), t.GetBytes()), body);
  // A terminating NUL follows the data and is not counted in GetBytes, so text can be read as a C
  // string.
  EXPECT_EQ(t.GetData()[t.GetBytes()], '\0');
  const auto s = rec.Statuses();
  // Only the first three statuses and the last are fixed; how many come between is left open.
  ASSERT_GE(s.size(), 4u);
  EXPECT_EQ(s[0], kTransferOpening);
  EXPECT_EQ(s[1], kTransferConnected);
  EXPECT_EQ(s[2], kTransferReceiving);
  EXPECT_EQ(s.back(), kTransferDone);
  EXPECT_EQ(g_callbackUser.load(), 77u);
  EXPECT_EQ(g_callbackLast.load(), kTransferDone);
}

TEST_F(HttpTransfer, DownloadsIntoFiles) {
  HttpPeer http(root.path());
  ASSERT_NE(http.port(), 0);
  {
    // A temporary file left open and rewound for the caller.
    CInternetTransfer t;
    ASSERT_TRUE(t.Download(http.Url("pic.bin").c_str(), CInternetTransfer::kTempFile, false));
    ASSERT_TRUE(WaitEnd(t));
    ASSERT_EQ(t.GetStatus(), kTransferDone);
    ASSERT_TRUE(t.GetFile().IsOpen());
    EXPECT_EQ(t.GetFile().GetPosition(), 0u);
    // Ten bytes more than the body, so that a file that is too long shows up as a larger count
    // instead of being cut to the right length.
    std::string back(body.size() + 10, '\0');
    uint32_t got = 0;
    ASSERT_TRUE(t.GetFile().Read(back.data(), static_cast<uint32_t>(back.size()), &got));
    back.resize(got);
    EXPECT_EQ(back, body);
    // The name is taken before Reset lets go of the file, because the test removes the temporary
    // file itself.
    const std::string path = t.GetFile().FileName();
    t.Reset();
    std::filesystem::remove(path);
  }
  {
    // A URL with a blank is escaped before it is fetched.
    CInternetTransfer t;
    ASSERT_TRUE(t.Download(http.Url("a b.txt").c_str(), nullptr, true));
    ASSERT_TRUE(WaitEnd(t));
    EXPECT_EQ(t.GetStatus(), kTransferDone);
    EXPECT_STREQ(t.GetData(), "spaced");
    EXPECT_NE(t.GetUrl().find("a%20b.txt"), std::string::npos) << t.GetUrl();
  }
  {
    // A named file, closed at the end; the name may use '\'.
    CInternetTransfer t;
    const std::string dest = root.File("out\\copy.bin");
    std::filesystem::create_directories(root.File("out"));
    ASSERT_TRUE(t.Download(http.Url("pic.bin").c_str(), dest.c_str(), true));
    ASSERT_TRUE(WaitEnd(t));
    ASSERT_EQ(t.GetStatus(), kTransferDone);
    EXPECT_FALSE(t.GetFile().IsOpen());
    // Looked up with '/', so this holds only if the '\' in dest ended up as a folder separator.
    EXPECT_EQ(TempDir::Read(root.File("out/copy.bin")), body);
  }
}

// Every way a download can go wrong ends with 0x200000 and an error code, never done.
// One transfer object used again: each download runs on a fresh thread of its own.
TEST_F(HttpTransfer, TheSameTransferDownloadsAgainAfterTheLastOneEnded) {
  HttpPeer http(root.path());
  ASSERT_NE(http.port(), 0);
  CInternetTransfer t;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(t.Download(http.Url("pic.bin").c_str(), nullptr, true));
    ASSERT_TRUE(WaitEnd(t));
    EXPECT_EQ(t.GetStatus(), kTransferDone) << t.GetErrorText();
    EXPECT_EQ(std::string(t.GetData(), t.GetBytes()), body);
    // A new thread can be given the id of one that has ended, so an id kept from the finished
    // download could make a stranger pass for the worker. Starting from true makes the check fail
    // unless the lambda really stored an answer.
    bool taken = true;
    std::thread([&] { taken = t.IsWorkerThread(); }).join();
    EXPECT_FALSE(taken);
  }
}

TEST_F(HttpTransfer, FailuresAreReportedAsFailed) {
  HttpPeer http(root.path());
  ASSERT_NE(http.port(), 0);
  StallingPeer stall;
  ASSERT_NE(stall.port(), 0);
  struct Case {
    const char* what;
    std::string url;
    // 0 leaves the transfer's own limit in place.
    uint64_t maxBytes;
    // The expected HTTP status: 0 when no reply came, -1 when the case does not check it.
    long response;
    uint32_t totalMs;  // the stalled server is left by the total time-out alone
  };
  // The file case names a file that exists and the gopher case a port that answers, so neither can
  // fail merely because its target is missing. The size case allows 1000 bytes for a body of
  // 50000.
  const std::vector<Case> cases = {
      {"404", http.Url("missing.jpg"), 0, 404, kPatienceMs},
      {"refused", "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x", 0, 0, kPatienceMs},
      {"stalled", "http://127.0.0.1:" + std::to_string(stall.port()) + "/x", 0, 0, 1500},
      {"too large", http.Url("pic.bin"), 1000, -1, kPatienceMs},
      {"file scheme", "file://" + root.File("pic.bin"), 0, 0, kPatienceMs},
      {"other scheme", "gopher://127.0.0.1:" + std::to_string(http.port()) + "/", 0, 0, kPatienceMs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CInternetTransfer t;
    Recorder rec;
    rec.Attach(t);
    t.SetTimeouts(kPatienceMs, c.totalMs);
    if (c.maxBytes) t.SetMaxBytes(c.maxBytes);
    const bool started = t.Download(c.url.c_str(), nullptr, true);
    // Some cases may be turned down by Download itself; then there is no thread to wait for and no
    // notification to expect, but status and error code must still tell of the failure.
    if (started) {
      ASSERT_TRUE(WaitEnd(t));
    }
    EXPECT_EQ(t.GetStatus(), kTransferFailed);
    EXPECT_NE(t.GetErrorCode(), 0u);
    if (c.response >= 0) {
      EXPECT_EQ(t.GetResponseCode(), c.response);
    }
    if (started) {
      const auto s = rec.Statuses();
      ASSERT_FALSE(s.empty());
      EXPECT_EQ(s.back(), kTransferFailed);
      // The last status alone would not show a transfer that reported success first and failure
      // afterwards.
      for (uint32_t v : s) EXPECT_NE(v, kTransferDone);
    }
  }
}

// With time-outs no run reaches, only the cancel can end the stalled transfer: it has
// ended, with its last word said, by the time Cancel returns.
TEST(UrlTransfer, CancelStopsAStalledTransfer) {
  StallingPeer stall;
  ASSERT_NE(stall.port(), 0);
  CInternetTransfer t;
  Recorder rec;
  rec.Attach(t);
  t.SetTimeouts(10 * kPatienceMs, 10 * kPatienceMs);
  const std::string url = "http://127.0.0.1:" + std::to_string(stall.port()) + "/x";
  ASSERT_TRUE(t.Download(url.c_str(), nullptr, true));
  // Cancelling any earlier could hit a transfer that is still connecting; at the receiving status
  // it hangs on the silent server.
  ASSERT_TRUE(WaitUntil([&] {
    const auto s = rec.Statuses();
    return !s.empty() && s.back() == kTransferReceiving;
  })) << "the transfer never reached the stalled server";
  t.Cancel();
  // Checked without WaitEnd, since Cancel itself has to wait for the thread.
  EXPECT_FALSE(t.IsRunning());
  const auto s = rec.Statuses();
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s.back(), kTransferFailed);
  // The failure went out through the notification; the object is then back in its initial state,
  // so the status no longer shows it.
  EXPECT_EQ(t.GetStatus(), 0u);  // reset
}

TEST(UrlTransfer, LocalFileNeedsNoThread) {
  TempDir dir;
  const std::string body = Pattern(3000);
  const std::string path = dir.Write("local.bin", body);
  CInternetTransfer t;
  Recorder rec;
  rec.Attach(t);
  ASSERT_TRUE(t.Download(path.c_str(), nullptr, true));
  // No WaitEnd is needed: a local path is copied within the Download call, and the recorder stays
  // empty because nothing is notified.
  EXPECT_FALSE(t.IsRunning());
  EXPECT_EQ(t.GetStatus(), kTransferDone);
  EXPECT_EQ(std::string(t.GetData(), t.GetBytes()), body);
  EXPECT_TRUE(rec.Statuses().empty());

  // The same object is used again, this time with a target file; the byte count is still reported.
  ASSERT_TRUE(t.Download(path.c_str(), dir.File("copy.bin").c_str(), true));
  EXPECT_EQ(t.GetStatus(), kTransferDone);
  EXPECT_EQ(t.GetBytes(), body.size());
  EXPECT_EQ(TempDir::Read(dir.File("copy.bin")), body);

  EXPECT_FALSE(t.Download("", nullptr, true));
}

class FtpUpload : public ::testing::Test {
 protected:
  TempDir root;
};

// 10000 bytes go in steps of 4096, 4096 and 1808, and arrive byte for byte.
TEST_F(FtpUpload, UploadsInChunksPassiveActiveAndAnonymous) {
  // The uploads go to /site/, so the folder has to be in the server's root before the first one.
  std::filesystem::create_directories(root.File("site"));
  FtpPeer ftp(root.path());
  ASSERT_NE(ftp.port(), 0);
  const std::string data = Pattern(10000);
  struct Case {
    const char* name;
    bool login;
    bool passive;
  };
  // In active mode the server connects back to the client for the data. The last case sets no
  // login and relies on the anonymous account, which may write too.
  for (const Case& c : {Case{"passive.bin", true, true}, Case{"active.bin", true, false}, Case{"anon.bin", false, true}}) {
    SCOPED_TRACE(c.name);
    CInternetTransfer t;
    Recorder rec;
    rec.Attach(t);
    if (c.login) t.SetLogin("u", "p");
    PatientTimeouts(t);
    const std::string url = "ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/site/" + c.name;
    ASSERT_TRUE(t.UploadData(url.c_str(), data.data(), static_cast<uint32_t>(data.size()), c.passive));
    ASSERT_TRUE(WaitEnd(t));
    EXPECT_EQ(t.GetStatus(), kTransferDone) << t.GetErrorText();
    EXPECT_EQ(TempDir::Read(root.File(std::string("site/") + c.name)), data);
    const auto s = rec.Statuses();
    ASSERT_GE(s.size(), 3u);
    EXPECT_EQ(s[0], kTransferOpening);
    EXPECT_EQ(s[1], kTransferConnected);
    EXPECT_EQ(s.back(), kTransferDone);
    // Statuses() hands out the other vector only, so the lock is taken here.
    std::lock_guard<std::mutex> hold(rec.mutex);
    // Each position is what had been sent before a chunk; the last chunk is 10000 - 8192 = 1808
    // bytes.
    EXPECT_EQ(rec.sendPositions, (std::vector<uint32_t>{0, 4096, 8192}));
  }
}

TEST_F(FtpUpload, BadLoginFails) {
  FtpPeer ftp(root.path());
  ASSERT_NE(ftp.port(), 0);
  CInternetTransfer t;
  t.SetLogin("u", "wrong");
  PatientTimeouts(t);
  const std::string url = "ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/x.bin";
  // The upload starts, because only the server can tell that the password is wrong; the failure
  // arrives through the thread.
  ASSERT_TRUE(t.UploadData(url.c_str(), "abc", 3, true));
  ASSERT_TRUE(WaitEnd(t));
  EXPECT_EQ(t.GetStatus(), kTransferFailed);
  EXPECT_NE(t.GetErrorCode(), 0u);
  EXPECT_FALSE(std::filesystem::exists(root.File("x.bin")));
  // No data at all is refused by the call itself, before any login.
  EXPECT_FALSE(t.UploadData(url.c_str(), nullptr, 0, true));
}

// A login value or name with a line break would make libcurl send another command
// ("PASS p" then "DELE ..."); it is refused and nothing reaches the server.
TEST_F(FtpUpload, LineBreaksInTheLoginOrTheNameAreRefusedBeforeTheServer) {
  FtpPeer ftp(root.path());
  ASSERT_NE(ftp.port(), 0);
  // The account may delete files, so a DELE that reached the server would really remove this one;
  // the check near the end would then fail.
  root.Write("INJECTED.jpg", "keep");
  const std::string base = "ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/";
  CInternetTransfer t;
  PatientTimeouts(t);
  // The length 6 keeps the NUL and the text after it; without it the string would end at "p",
  // which is the right password.
  for (const std::string& password : {std::string("p\r\nDELE /INJECTED.jpg"), std::string("p\0DELE", 6)}) {
    EXPECT_FALSE(t.SetLogin("u", password));
    // The refused login is remembered: an upload with a good URL fails as well, rather than going
    // out with an older login or none.
    EXPECT_FALSE(t.UploadData((base + "x.bin").c_str(), "abc", 3, true));
    EXPECT_EQ(t.GetStatus(), kTransferFailed);
    EXPECT_NE(t.GetErrorText().find("refused"), std::string::npos) << t.GetErrorText();
    EXPECT_FALSE(t.IsRunning()) << "a refused upload started a transfer";
  }
  EXPECT_FALSE(t.SetLogin("u\nDELE /INJECTED.jpg", "p"));
  // An accepted login lifts the refusal, so the next failure can come only from the line break in
  // the name, as its different error text confirms.
  ASSERT_TRUE(t.SetLogin("u", "p"));
  EXPECT_FALSE(t.UploadData((base + "x.jpg\r\nDELE /INJECTED.jpg").c_str(), "abc", 3, true));
  EXPECT_EQ(t.GetStatus(), kTransferFailed);
  EXPECT_NE(t.GetErrorText().find("control character"), std::string::npos) << t.GetErrorText();
  // The last gate before libcurl refuses them too.
  platform::UrlFetch fetch;
  // Calls the fetch layer directly, past the checks in CInternetTransfer, to show that it refuses
  // a line break on its own.
  platform::UrlFetchOptions o;
  o.username = "u";
  o.password = "p\r\nDELE /INJECTED.jpg";
  EXPECT_FALSE(fetch.Begin(base + "y.bin", o, nullptr, nullptr));
  EXPECT_NE(fetch.ErrorText().find("line break"), std::string::npos);
  // A good login afterwards works.
  ASSERT_TRUE(t.UploadData((base + "x.bin").c_str(), "abc", 3, true));
  ASSERT_TRUE(WaitEnd(t));
  EXPECT_EQ(t.GetStatus(), kTransferDone) << t.GetErrorText();
  // Read after an upload that worked, so the server was up and the login valid, and the file is
  // still whole.
  EXPECT_EQ(TempDir::Read(root.File("INJECTED.jpg")), "keep");
  EXPECT_EQ(TempDir::Read(root.File("x.bin")), "abc");
}

}  // namespace
