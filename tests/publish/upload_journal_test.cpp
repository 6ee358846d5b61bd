#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "foundation/event_log.h"
#include "publish/upload_journal.h"
#include "publish_fakes.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

UploadLeftover Upload(const std::string& path, bool publicName = false, int port = 2121) {
  UploadLeftover u;
  u.serverName = "Home";
  u.address = "127.0.0.1";
  u.port = static_cast<uint32_t>(port);
  u.path = path;
  u.publicName = publicName;
  return u;
}

bool PathExists(const std::string& path) { return std::filesystem::exists(path); }

bool Logged(const std::string& text) {
  for (const MSGRECORD& e : GetMsgList().Entries())
    if (e.message.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace

// The journal is what a restart after a kill reads: every upload in it was cut short.
TEST(UploadJournal, AnUploadIsWrittenDownBeforeItStartsAndCrossedOutWhenItEnds) {
  TempDir dir;
  const std::string path = dir.File(CUploadJournal::kFileName);
  const mode_t oldMask = umask(0);  // the mode comes from the journal, not the umask
  uint64_t ended = 0, cut = 0;
  {
    CUploadJournal journal(path);
    EXPECT_TRUE(journal.Leftovers().empty());
    ended = journal.Begin(Upload("cam/tmp_cam1.jpg"));
    cut = journal.Begin(Upload("cam/cam2.jpg", true));
    ASSERT_NE(ended, 0u);
    ASSERT_NE(cut, 0u);
    // On the disk before the upload goes, and only for its owner.
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(TempDir::Read(path).find("cam/tmp_cam1.jpg"), std::string::npos);
    journal.End(ended);
    EXPECT_EQ(TempDir::Read(path).find("cam/tmp_cam1.jpg"), std::string::npos);
    // Uploads of this run are not leftovers.
    EXPECT_TRUE(journal.Leftovers().empty());
  }
  umask(oldMask);

  // The next start: the one never crossed out is what a kill left.
  CUploadJournal restarted(path);
  auto left = restarted.Leftovers();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].path, "cam/cam2.jpg");
  EXPECT_TRUE(left[0].publicName);
  EXPECT_EQ(left[0].serverName, "Home");
  EXPECT_EQ(left[0].port, 2121u);
  // A new upload of the same file takes it over; another file's does not.
  restarted.End(restarted.Begin(Upload("cam/other.jpg", true)));
  EXPECT_EQ(restarted.Leftovers().size(), 1u);
  restarted.End(restarted.Begin(Upload("cam/cam2.jpg", true)));
  EXPECT_TRUE(restarted.Leftovers().empty());
  EXPECT_FALSE(restarted.Forget(left[0]));
  EXPECT_TRUE(CUploadJournal(path).Leftovers().empty());
}

TEST(UploadJournal, ADamagedJournalOrOneThatCannotBeWrittenLosesNoUpload) {
  TempDir dir;
  const std::string path = dir.File(CUploadJournal::kFileName);
  {
    std::ofstream junk(path, std::ios::binary);
    junk << "\x01\x02 not a journal\n[Upload 1]\n2:Path=>only/a/path\n";
  }
  GetMsgList().RemoveAll();
  CUploadJournal damaged(path);
  EXPECT_TRUE(damaged.Leftovers().empty());  // an entry without its server is no leftover

  // A folder that cannot hold the file: said once, and the upload still gets its go.
  CUploadJournal nowhere(dir.File("missing/sub/") + CUploadJournal::kFileName);
  EXPECT_EQ(nowhere.Begin(Upload("a.jpg")), 0u);
  EXPECT_EQ(nowhere.Begin(Upload("b.jpg")), 0u);
  int said = 0;
  for (const MSGRECORD& e : GetMsgList().Entries())
    said += e.message.find("list of uploads in progress could not be written") != std::string::npos;
  EXPECT_EQ(said, 1);
}

// Against pyftpdlib: what is there goes and is logged; what is gone is crossed out quietly;
// a server no longer in the settings is said; one that cannot be reached is kept for the next start.
TEST(UploadJournal, TheCleanerRemovesWhatCutShortUploadsLeftOnTheirServers) {
  TempDir root, dir;
  PeerProcess ftp;
  ASSERT_TRUE(ftp.StartWithPortLine({kPython, PeerScript("ftp_server.py"), root.path(), "cam", "s3cret"}));
  root.Write("tmp_cam7.jpg", "half a picture");
  std::filesystem::create_directories(root.File("live"));
  root.Write("live/cam8.jpg", "\xFF\xD8 cut");
  root.Write("kept.jpg", "a good picture");
  const int closedPort = FreeLoopbackPort();
  const std::string path = dir.File(CUploadJournal::kFileName);
  {
    CUploadJournal killed(path);
    killed.Begin(Upload("tmp_cam7.jpg", false, ftp.port()));
    killed.Begin(Upload("live/cam8.jpg", true, ftp.port()));
    killed.Begin(Upload("tmp_gone.jpg", false, ftp.port()));
    UploadLeftover elsewhere = Upload("tmp_x.jpg", false, ftp.port());
    elsewhere.serverName = "Deleted";
    killed.Begin(elsewhere);
    UploadLeftover down = Upload("tmp_unreachable.jpg", false, closedPort);
    down.serverName = "Down";
    killed.Begin(down);
  }
  FakeSettings settings;
  FtpServerInfo home;
  home.name = "Home";
  home.address = "127.0.0.1";
  home.port = static_cast<uint32_t>(ftp.port());
  home.username = "cam";
  home.password = "s3cret";
  settings.ftp["Home"] = home;
  home.name = "Down";
  home.port = static_cast<uint32_t>(closedPort);
  settings.ftp["Down"] = home;
  GetMsgList().RemoveAll();
  auto journal = std::make_shared<CUploadJournal>(path);
  ASSERT_EQ(journal->Leftovers().size(), 5u);
  {
    CUploadLeftoverCleaner cleaner(journal, settings);
    ASSERT_TRUE(cleaner.Start());
    ASSERT_TRUE(WaitUntil([&] { return !cleaner.IsRunning(); }));
  }
  EXPECT_FALSE(PathExists(root.File("tmp_cam7.jpg")));
  EXPECT_FALSE(PathExists(root.File("live/cam8.jpg")));
  EXPECT_TRUE(PathExists(root.File("kept.jpg")));
  EXPECT_TRUE(Logged("Removed \"tmp_cam7.jpg\" from 127.0.0.1:" + std::to_string(ftp.port())));
  EXPECT_TRUE(Logged("Removed \"live/cam8.jpg\""));
  EXPECT_FALSE(Logged("tmp_gone.jpg"));
  EXPECT_TRUE(Logged("the FTP server \"Deleted\" is no longer in the settings"));
  EXPECT_TRUE(Logged("\"tmp_unreachable.jpg\" on 127.0.0.1:" + std::to_string(closedPort) +
                     ", left by an upload that did not finish, could not be removed"));
  // Only the unreachable one is left, in the file too.
  const auto left = CUploadJournal(path).Leftovers();
  ASSERT_EQ(left.size(), 1u) << TempDir::Read(path);
  EXPECT_EQ(left[0].path, "tmp_unreachable.jpg");
}
