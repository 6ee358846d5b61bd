// Server-list and task values holding line breaks, against a real FTP server: each is
// refused and logged, runs no command on the server, leaves nothing connected, and
// the next firing with good values works.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "foundation/event_log.h"
#include "publish/ftp_uploaders.h"
#include "publish/publish_factory.h"
#include "publish/publish_transports.h"
#include "publish_fakes.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace fs = std::filesystem;

namespace {

// The FTP command that the hostile values carry behind their line break. SetUp puts a file of that
// name into the server's root, so a server that ran the command would have lost the file by
// TearDown.
constexpr const char* kInjected = "DELE /INJECTED.jpg";

// The title must match exactly, while the text may stand anywhere in the message.
bool LogHas(const std::string& title, const std::string& text) {
  for (const auto& e : GetMsgList().Entries()) {
    if (e.title == title && e.message.find(text) != std::string::npos) return true;
  }
  return false;
}

std::string HostileLogDump() {
  std::string out;
  for (const auto& e : GetMsgList().Entries()) out += "[" + e.title + "] " + e.message + "\n";
  return out;
}

// Gives each test its own server, root folder and emptied log. The record "Srv" in settings_ is
// the one a task reaches through its str, so a test makes a firing good or bad by replacing that
// record.
class HostileFtpValues : public ::testing::Test {
 protected:
  void SetUp() override {
    GetMsgList().RemoveAll();
    ASSERT_TRUE(ftp_.StartWithPortLine({kPython, PeerScript("ftp_server.py"), root_.path(), "cam", "pa55"}));
    root_.Write("INJECTED.jpg", "keep me");
    fs::create_directory(root_.File("cams"));
    images_.images["Img"] = {320, 240};
    FtpServerInfo s;
    s.address = "127.0.0.1";
    s.port = static_cast<uint32_t>(ftp_.port());
    s.folder = "cams";
    s.username = "cam";
    s.password = "pa55";
    good_ = s;
    settings_.ftp["Srv"] = s;
  }
  void TearDown() override {
    EXPECT_EQ(TempDir::Read(root_.File("INJECTED.jpg")), "keep me") << "a command was injected";
    for (const auto& e : GetMsgList().Entries()) {
      // The length 3 is passed because the set ends in a NUL: built from the bare literal, the
      // string would stop in front of it and only CR and LF would be looked for.
      EXPECT_EQ(e.title.find_first_of(std::string("\r\n\0", 3)), std::string::npos) << e.title;
    }
  }

  // Looks at both kinds of sender, since the server's rename setting decides which one a firing
  // uses. An empty slot counts as idle.
  static bool Idle(PUBINFO& t) {
    for (auto& f : t.ftpThread) {
      if (f && f->IsBusy()) return false;
    }
    for (auto& u : t.urlUploader) {
      if (u && u->IsBusy()) return false;
    }
    return true;
  }
  bool Delivered(PUBINFO& t, const std::string& name) {
    // The file alone is not enough: it can be there while its sender is still finishing, and the
    // next firing would then meet a busy sender.
    return WaitUntil([&] { return Idle(t) && fs::exists(root_.File("cams/" + name)); }, 10000);
  }

  TempDir root_;
  PeerProcess ftp_;
  FtpServerInfo good_;
  FakeSettings settings_;
  FakeImages images_;
  RecordingHost host_;
  CPublishObjectFactory factory_{nullptr};
  // Constructed from four of the members above, so it has to stay declared after them: members are
  // initialised in the order of their declaration.
  CPublishTransports transports_{settings_, images_, host_, factory_};
};

}  // namespace

// Through both senders: the FTP upload thread (Rename on) and the URL transfer (Rename off).
TEST_F(HostileFtpValues, ALineBreakInALoginFolderOrNameFailsTheFiringAndTheNextOneWorks) {
  struct Case {
    const char* what;  // as the refusal names it
    // Null for the file name, which belongs to the task and not to the server record.
    std::string FtpServerInfo::*field;
    std::string value;
  } cases[] = {
      {"password", &FtpServerInfo::password, std::string("pa55\r\n") + kInjected},
      {"user name", &FtpServerInfo::username, std::string("cam\r\n") + kInjected},
      {"password", &FtpServerInfo::password, std::string("pa55\0x", 6)},
      {"folder", &FtpServerInfo::folder, std::string("cams\r\n") + kInjected},
      {"file name", nullptr, std::string("a.jpg\r\n") + kInjected},
      {"server address", &FtpServerInfo::address, std::string("127.0.0.1\r\n") + kInjected},
  };
  for (uint32_t rename : {1u, 0u}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (rename ? ", rename" : ", straight"));
      // Set in good_ itself, so that the bad copy and the restored record of this case go through
      // the same sender.
      good_.rename = rename;
      settings_.ftp["Srv"] = good_;
      PUBINFO t = MakeTask(kPubFtp, "Img", 1);
      t.str = "Srv";
      // A good firing first, so that a refused login could fall back to the previous one.
      t.expandedName = "good.jpg";
      ASSERT_TRUE(transports_.PublishFtp(t)) << HostileLogDump();
      ASSERT_TRUE(Delivered(t, "good.jpg")) << HostileLogDump();
      // Removed so that the later wait for good.jpg can be met only by a new upload.
      fs::remove(root_.File("cams/good.jpg"));

      GetMsgList().RemoveAll();
      FtpServerInfo bad = good_;
      // The same task fires again, so the bad value meets the senders left from the good firing.
      if (c.field) bad.*c.field = c.value;
      else t.expandedName = c.value;
      settings_.ftp["Srv"] = bad;
      EXPECT_FALSE(transports_.PublishFtp(t));
      EXPECT_TRUE(LogHas("FTP", std::string("Refused the ") + c.what)) << HostileLogDump();
      EXPECT_TRUE(Idle(t));  // nothing left connecting

      // The next firing with good values starts afresh.
      settings_.ftp["Srv"] = good_;
      // Needed after the file name case, where the task still holds the hostile name.
      t.expandedName = "good.jpg";
      ASSERT_TRUE(transports_.PublishFtp(t)) << HostileLogDump();
      EXPECT_TRUE(Delivered(t, "good.jpg")) << HostileLogDump();
      EXPECT_FALSE(LogHas("127.0.0.1", "Previous upload still running"));
      fs::remove(root_.File("cams/good.jpg"));
    }
  }
}

// The senders themselves refuse such values when handed them directly.
TEST_F(HostileFtpValues, TheSendersRefuseThemTooAndStayIdle) {
  auto data = std::make_shared<const std::vector<uint8_t>>(100, 'x');
  CFtpThreadUploader thread;
  CUrlUploader url("Test");
  // The second round uses the same two senders after they have delivered, so a refusal is tested
  // both on a new sender and on a used one.
  for (int round = 0; round < 2; ++round) {
    FtpServerInfo bad = good_;
    bad.password = std::string("pa55\r\n") + kInjected;
    // The two refusals are told apart: a bad login value gives kConnectRefused, a bad remote name
    // with a good login gives kUploadRefused.
    EXPECT_EQ(thread.StartUpload(bad, "cams/t.jpg", data, {}, {}), FtpStart::kConnectRefused);
    EXPECT_FALSE(thread.IsBusy());
    EXPECT_EQ(thread.StartUpload(good_, std::string("cams/t.jpg\r\n") + kInjected, data, {}, {}),
              FtpStart::kUploadRefused);
    EXPECT_FALSE(thread.IsBusy());
    const std::string base = "ftp://127.0.0.1:" + std::to_string(ftp_.port()) + "/cams/";
    EXPECT_FALSE(url.StartUpload(base + "u.jpg", "cam", bad.password, true, data, nullptr, {}));
    EXPECT_FALSE(url.IsBusy());
    EXPECT_TRUE(LogHas("FTP", "Refused a name or login value holding a line break")) << HostileLogDump();
    EXPECT_TRUE(LogHas("URL transfer", "Refused a user name or password")) << HostileLogDump();

    // Good values afterwards: both deliver.
    ASSERT_EQ(thread.StartUpload(good_, "cams/t.jpg", data, {}, {}), FtpStart::kStarted);
    // Zero stands for "no report yet", which the wait below relies on. It is atomic because the
    // callback may set it from another thread while this one reads it.
    std::atomic<uint32_t> status{0};
    ASSERT_TRUE(url.StartUpload(
        base + "u.jpg", "cam", "pa55", true, data,
        [&](uint32_t s, const std::string&, const std::string&) { status = s; }, {}));
    EXPECT_TRUE(WaitUntil([&] { return status.load() != 0 && !thread.IsBusy(); }));
    EXPECT_EQ(status.load(), kPubTransferDone);
    EXPECT_EQ(fs::file_size(root_.File("cams/t.jpg")), 100u);
    EXPECT_EQ(fs::file_size(root_.File("cams/u.jpg")), 100u);
    fs::remove(root_.File("cams/t.jpg"));
    fs::remove(root_.File("cams/u.jpg"));
    // Without this the second round would find the first round's refusals in the log and pass on
    // them.
    GetMsgList().RemoveAll();
  }
}
