// A task's FTP uploads against pyftpdlib through both senders, the upload thread (Rename
// on) and the URL transfer (Rename off): long login values and folders that do not exist
// yet arrive whole, and every failure line names the task, the server and what it said.
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/event_log.h"
#include "publish/publish_factory.h"
#include "publish/publish_transports.h"
#include "publish_fakes.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace fs = std::filesystem;

namespace {

std::string LogDump() {
  std::string out;
  for (const auto& e : GetMsgList().Entries()) out += "[" + e.title + "] " + e.message + "\n";
  return out;
}

// The first error or warning whose message holds every one of the texts.
bool LogHasAll(std::initializer_list<std::string> texts) {
  for (const auto& e : GetMsgList().Entries()) {
    bool all = true;
    for (const auto& t : texts) all = all && e.message.find(t) != std::string::npos;
    if (all) return true;
  }
  return false;
}

class FtpDelivery : public ::testing::Test {
 protected:
  // Longer than the 255 bytes the URL path once kept, with a letter of two bytes.
  const std::string user_ = "cam-" + std::string(296, 'u');
  const std::string password_ = std::string(300, 'p') + "-\xC3\xA9-" + std::string(100, 'q');

  void SetUp() override {
    GetMsgList().RemoveAll();
    ASSERT_TRUE(ftp_.StartWithPortLine({kPython, PeerScript("ftp_server.py"), root_.path(), user_, password_}));
    images_.images["Img"] = {320, 240};
    server_.address = "127.0.0.1";
    server_.port = static_cast<uint32_t>(ftp_.port());
    server_.username = user_;
    server_.password = password_;
  }

  PUBINFO Task(const std::string& name) {
    PUBINFO t = MakeTask(kPubFtp, "Img", 1);
    t.str = "Srv";
    t.expandedName = name;
    return t;
  }
  static bool Idle(PUBINFO& t) {
    for (auto& f : t.ftpThread)
      if (f && f->IsBusy()) return false;
    for (auto& u : t.urlUploader)
      if (u && u->IsBusy()) return false;
    return true;
  }
  std::string Context() const {
    return "(task \"Img\" to FTP server \"Srv\" at 127.0.0.1:" + std::to_string(ftp_.port()) + ")";
  }

  TempDir root_;
  PeerProcess ftp_;
  FtpServerInfo server_;
  FakeSettings settings_;
  FakeImages images_;
  RecordingHost host_;
  CPublishObjectFactory factory_{nullptr};
  CPublishTransports transports_{settings_, images_, host_, factory_};
};

}  // namespace

TEST_F(FtpDelivery, LongLoginsReachTheServerAndMissingFoldersAreMade) {
  for (uint32_t rename : {1u, 0u}) {
    SCOPED_TRACE(rename ? "rename" : "straight");
    server_.rename = rename;
    server_.folder = std::string(rename ? "r" : "s") + "/cam/live/today";
    settings_.ftp["Srv"] = server_;
    PUBINFO t = Task("now.jpg");
    ASSERT_TRUE(transports_.PublishFtp(t)) << LogDump();
    const std::string arrived = root_.File(server_.folder + "/now.jpg");
    ASSERT_TRUE(WaitUntil([&] { return Idle(t); })) << LogDump();
    ASSERT_TRUE(fs::exists(arrived)) << LogDump();
    EXPECT_EQ(TempDir::Read(arrived), "Img 320x240 q52 now.jpg");
    for (const auto& e : fs::directory_iterator(root_.File(server_.folder))) {
      EXPECT_EQ(e.path().filename(), "now.jpg") << "nothing else is left";
    }
    // The next firing goes to the folder that now exists.
    t.expandedName = "next.jpg";
    ASSERT_TRUE(transports_.PublishFtp(t)) << LogDump();
    ASSERT_TRUE(WaitUntil([&] { return Idle(t); })) << LogDump();
    EXPECT_TRUE(fs::exists(root_.File(server_.folder + "/next.jpg"))) << LogDump();
  }
}

TEST_F(FtpDelivery, FailureLinesNameTheTaskTheServerAndItsReply) {
  for (uint32_t rename : {1u, 0u}) {
    SCOPED_TRACE(rename ? "rename" : "straight");
    // A refused login: the server's own reply, never a connection failure.
    GetMsgList().RemoveAll();
    server_.rename = rename;
    server_.folder = "";
    FtpServerInfo wrong = server_;
    wrong.password = "not it";
    settings_.ftp["Srv"] = wrong;
    PUBINFO t = Task("a.jpg");
    transports_.PublishFtp(t);
    EXPECT_TRUE(WaitUntil([&] { return LogHasAll({"530", Context()}); })) << LogDump();
    EXPECT_TRUE(WaitUntil([&] { return Idle(t); }));
    EXPECT_FALSE(LogHasAll({"Cannot connect to FTP server"})) << LogDump();
    EXPECT_FALSE(fs::exists(root_.File("a.jpg")));

    // A server that is not there.
    GetMsgList().RemoveAll();
    FtpServerInfo gone = server_;
    gone.port = static_cast<uint32_t>(FreeLoopbackPort());
    settings_.ftp["Srv"] = gone;
    PUBINFO u = Task("b.jpg");
    transports_.PublishFtp(u);
    const std::string where = "(task \"Img\" to FTP server \"Srv\" at 127.0.0.1:" + std::to_string(gone.port) + ")";
    EXPECT_TRUE(WaitUntil([&] { return LogHasAll({where}); })) << LogDump();
    for (const auto& e : GetMsgList().Entries()) {
      if ((e.flags & 0xF0) == kLogError) {
        EXPECT_NE(e.message.find(where), std::string::npos) << e.message;
      }
    }
    EXPECT_TRUE(WaitUntil([&] { return Idle(u); }));
  }
}

// Both senders put a name in the same place: the upload thread (Rename on) and the URL
// transfer (Rename off), for names holding what a URL would read otherwise ('#' a fragment,
// '?' a query, ';' a parameter, '%41' an escape), spaces and UTF-8, into a folder relative to
// the login folder and an absolute one (the login here is not at the server's root).
TEST_F(FtpDelivery, EveryNameLandsUnderItsOwnNameInItsFolderThroughBothSenders) {
  TempDir root;
  std::filesystem::create_directories(root.File("home/cam"));
  PeerProcess ftp;
  ASSERT_TRUE(ftp.StartWithPortLine(
      {kPython, PeerScript("ftp_server.py"), root.path(), "cam", "pa55", "-", "-", "-", "/home/cam"}));
  server_.port = static_cast<uint32_t>(ftp.port());
  server_.username = "cam";
  server_.password = "pa55";
  const char* const names[] = {"cam #2.jpg",  "100%41.jpg", "what?.jpg", "a;type=a.jpg", "two  spaces .jpg",
                               "50%2F50.jpg", "+&=@.jpg",   "cam\xC3\xA9ra-\xE6\x97\xA5.jpg"};
  struct Folder {
    const char* setting;
    const char* under;  // where it lies below the server's root
  };
  const Folder folders[] = {{"", "home/cam"},
                            {"live/today", "home/cam/live/today"},
                            {"/var/www/cam", "var/www/cam"},
                            {"/", ""},
                            {"caf\xC3\xA9 #1/x%20y", "home/cam/caf\xC3\xA9 #1/x%20y"}};
  for (uint32_t rename : {1u, 0u}) {
    for (const Folder& f : folders) {
      server_.rename = rename;
      server_.folder = f.setting;
      settings_.ftp["Srv"] = server_;
      for (const char* name : names) {
        SCOPED_TRACE(std::string(rename ? "rename, " : "straight, ") + "folder \"" + f.setting + "\", \"" + name +
                     "\"");
        GetMsgList().RemoveAll();
        PUBINFO t = Task(name);
        ASSERT_TRUE(transports_.PublishFtp(t)) << LogDump();
        ASSERT_TRUE(WaitUntil([&] { return Idle(t); })) << LogDump();
        const std::string where =
            std::string(f.under).empty() ? root.File(name) : root.File(std::string(f.under) + "/" + name);
        ASSERT_TRUE(fs::exists(where)) << LogDump();
        EXPECT_EQ(TempDir::Read(where), std::string("Img 320x240 q52 ") + name);
        fs::remove(where);
      }
    }
  }
  // Nothing landed anywhere else.
  std::vector<std::string> stray;
  for (const auto& e : fs::recursive_directory_iterator(root.path()))
    if (e.is_regular_file()) stray.push_back(e.path().string());
  EXPECT_TRUE(stray.empty()) << testing::PrintToString(stray);
}
