#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "foundation/config_file.h"
#include "foundation/event_log.h"
#include "publish/publish_factory.h"
#include "publish/publish_transports.h"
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

std::string LogText() {
  std::string out;
  for (const MSGRECORD& e : GetMsgList().Entries()) out += e.title + ": " + e.message + "\n";
  return out;
}

bool PathExists(const std::string& path) { return std::filesystem::exists(path); }

bool Logged(const std::string& text) {
  for (const MSGRECORD& e : GetMsgList().Entries())
    if (e.message.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace

// The journal is what a restart after a stop or a kill reads: every upload in it was cut
// short after its STOR went; one stopped before it left nothing on its server.
TEST(UploadJournal, AnUploadIsWrittenDownWhenItsStoreGoesAndCrossedOutWhenItEnds) {
  TempDir dir;
  const std::string path = dir.File(CUploadJournal::kFileName);
  const mode_t oldMask = umask(0);  // the mode comes from the journal, not the umask
  {
    CUploadJournal journal(path);
    EXPECT_TRUE(journal.Leftovers().empty());
    const uint64_t ended = journal.Begin(Upload("cam/tmp_cam1.jpg"));
    const uint64_t cut = journal.Begin(Upload("cam/cam2.jpg", true));
    journal.Begin(Upload("cam/cam3.jpg", true));  // stopped while it logged in
    ASSERT_NE(ended, 0u);
    ASSERT_NE(cut, 0u);
    EXPECT_FALSE(PathExists(path)) << "nothing has reached a server yet";
    journal.Storing(ended);
    journal.Storing(cut);
    // On the disk before the store goes, and only for its owner.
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

  // The next start: the one never crossed out after its store began is what the stop left.
  CUploadJournal restarted(path);
  auto left = restarted.Leftovers();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].path, "cam/cam2.jpg");
  EXPECT_TRUE(left[0].publicName);
  EXPECT_EQ(left[0].serverName, "Home");
  EXPECT_EQ(left[0].port, 2121u);
  EXPECT_FALSE(left[0].since.empty());
  // A new upload of the same file takes it over once its own store goes; one that ends
  // before (a refused login) or another file's does not.
  auto storeAndEnd = [&](const UploadLeftover& u) {
    const uint64_t id = restarted.Begin(u);
    restarted.Storing(id);
    restarted.End(id);
  };
  storeAndEnd(Upload("cam/other.jpg", true));
  restarted.End(restarted.Begin(Upload("cam/cam2.jpg", true)));
  EXPECT_EQ(restarted.Leftovers().size(), 1u);
  storeAndEnd(Upload("cam/cam2.jpg", true));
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
  nowhere.Storing(nowhere.Begin(Upload("a.jpg")));
  nowhere.Storing(nowhere.Begin(Upload("b.jpg")));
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
    auto stored = [&](const UploadLeftover& u) { killed.Storing(killed.Begin(u)); };
    stored(Upload("tmp_cam7.jpg", false, ftp.port()));
    stored(Upload("live/cam8.jpg", true, ftp.port()));
    stored(Upload("tmp_gone.jpg", false, ftp.port()));
    UploadLeftover elsewhere = Upload("tmp_x.jpg", false, ftp.port());
    elsewhere.serverName = "Deleted";
    stored(elsewhere);
    UploadLeftover down = Upload("tmp_unreachable.jpg", false, closedPort);
    down.serverName = "Down";
    stored(down);
  }
  // An entry an earlier version wrote before its login: no time its store began.
  {
    CConfigFile file;
    ASSERT_TRUE(file.Load(path.c_str()));
    CFGGROUP* g = file.FindOrAddGroup("Upload 9");
    file.SetString(g, "ServerName", "Home");
    file.SetString(g, "Address", "127.0.0.1");
    file.SetDword(g, "Port", static_cast<uint32_t>(ftp.port()));
    file.SetString(g, "Path", "kept.jpg");
    file.SetDword(g, "PublicName", 1);
    ASSERT_TRUE(file.Save(path.c_str()));
  }
  FakeSettings settings;
  FtpServerInfo home = LoopbackFtp("Home", ftp.port(), "cam", "s3cret");
  settings.ftp["Home"] = home;
  home.name = "Down";
  home.port = static_cast<uint32_t>(closedPort);
  settings.ftp["Down"] = home;
  GetMsgList().RemoveAll();
  auto journal = std::make_shared<CUploadJournal>(path);
  ASSERT_EQ(journal->Leftovers().size(), 6u);
  {
    CUploadLeftoverCleaner cleaner(journal, settings);
    ASSERT_TRUE(cleaner.Start());
    ASSERT_TRUE(WaitUntil([&] { return !cleaner.IsRunning(); }));
  }
  EXPECT_FALSE(PathExists(root.File("tmp_cam7.jpg")));
  EXPECT_FALSE(PathExists(root.File("live/cam8.jpg")));
  EXPECT_TRUE(PathExists(root.File("kept.jpg")));
  EXPECT_TRUE(Logged("\"kept.jpg\" on 127.0.0.1:" + std::to_string(ftp.port()) + " is left as it is"));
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

// A normal stop of a firing whose upload goes to the public picture's own name (Rename off)
// or to a temporary name (Rename on), against pyftpdlib: stopped while it logs in, nothing
// has reached the server and the previous picture stays byte for byte after the restart;
// stopped at its STOR (the server has emptied the file) or while its data goes (a slow
// line), the next start leaves no partial file there and says what it knew.
TEST(UploadJournal, AStopBeforeTheStoreLeavesThePreviousPictureAndAStopAfterItLeavesNoPartialFile) {
  struct Case {
    const char* name;
    const char* rate;   // bytes a second the server reads, "-": no limit
    const char* stall;  // the command the server never answers, "-": none
    bool storeBegun;
  };
  const Case cases[] = {{"at login", "-", "PASS", false},
                        {"at STOR", "-", "STOR", true},
                        {"mid-data", "20000", "-", true}};
  const std::string previous = "\xFF\xD8 the previous picture, complete \xFF\xD9";
  std::string picture(1u << 20, '\0');
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  for (uint32_t rename : {0u, 1u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (rename ? ", rename" : ", straight to the public name"));
      TempDir root, home;
      root.Write("cam.jpg", previous);
      home.Write("clip.jpg", picture);
      PeerProcess ftp;
      ASSERT_TRUE(ftp.StartWithPortLine(
          {kPython, PeerScript("ftp_server.py"), root.path(), "cam", "pa55", "-", c.rate, c.stall}));
      FakeSettings settings;
      FtpServerInfo server = LoopbackFtp("Home", ftp.port(), "cam", "pa55");
      server.rename = rename;
      settings.ftp["Home"] = server;
      const std::string path = home.File(CUploadJournal::kFileName);
      const std::string stored = root.File(rename ? "tmp_cam.jpg" : "cam.jpg");
      GetMsgList().RemoveAll();
      {
        FakeImages images;
        RecordingHost host;
        CPublishObjectFactory factory(nullptr);
        CPublishTransports transports(settings, images, host, factory);
        transports.SetJournal(std::make_shared<CUploadJournal>(path));
        PUBINFO task = MakeTask(kPubFtp, "Img", 3);
        task.str = "Home";
        task.expandedName = "cam.jpg";
        task.clipFile = home.File("clip.jpg");
        ASSERT_TRUE(transports.PublishFtp(task));
        std::string said;
        if (std::string(c.stall) != "-") {
          ASSERT_TRUE(ftp.ReadLine(said, kPatienceMs));
          EXPECT_EQ(said, std::string("stalled ") + c.stall);
        } else {
          // Some of the new picture has reached the server's file, not all of it.
          ASSERT_TRUE(WaitUntil([&] {
            if (!PathExists(stored)) return false;
            const std::string now = TempDir::Read(stored);
            return !now.empty() && now.size() < picture.size() && picture.compare(0, now.size(), now) == 0;
          }));
        }
      }  // the stop: the task's senders and the transports go
      // The next start: the cleaner does what the journal says.
      auto journal = std::make_shared<CUploadJournal>(path);
      {
        CUploadLeftoverCleaner cleaner(journal, settings);
        ASSERT_TRUE(cleaner.Start());
        ASSERT_TRUE(WaitUntil([&] { return !cleaner.IsRunning(); }));
      }
      if (!c.storeBegun || rename) {
        ASSERT_TRUE(PathExists(root.File("cam.jpg")));
        EXPECT_TRUE(TempDir::Read(root.File("cam.jpg")) == previous) << "the previous picture was changed";
      } else {
        EXPECT_FALSE(PathExists(root.File("cam.jpg"))) << "a partial picture is left\n" << LogText();
      }
      EXPECT_FALSE(PathExists(root.File("tmp_cam.jpg"))) << "a partial temporary file is left";
      if (c.storeBegun) {
        EXPECT_TRUE(Logged("Removed \"" + std::string(rename ? "tmp_cam.jpg" : "cam.jpg") + "\" from 127.0.0.1:" +
                           std::to_string(ftp.port()) + ", left by an upload that did not finish"));
        EXPECT_TRUE(Logged("(" + std::to_string(picture.size()) + " bytes from "));
      } else {
        EXPECT_FALSE(Logged("Removed")) << "nothing was left to remove";
      }
      EXPECT_TRUE(CUploadJournal(path).Leftovers().empty());
    }
  }
}
