/*
 * Checks how pictures and clips leave the program by FTP, FTP URL, e-mail and folder, and how
 * folder pictures reach the disk. The transport tests fire a task through CPublishTransports, then
 * compare what the fake uploaders, the fake host and the global message list received. Two tests
 * at the end of that chain run a real CPublishThread to see late disk failures counted, and the
 * last group drives CPictureFileWriter directly on files in a temporary folder. The message list
 * is shared by the whole process, so tests that read it clear it first. Folder pictures are
 * written on another thread, so a test waits before it reads them.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "foundation/event_log.h"
#include "platform/event.h"
#include "platform/files.h"
#include "publish/picture_file_writer.h"
#include "publish/pub_names.h"
#include "publish/publish_transports.h"
#include "publish_fakes.h"
#include "support/patience.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

// Wires real transports to fakes with one image, one FTP server and one mail server; tests then
// change the settings or the task to reach a single case.
class TransportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GetMsgList().RemoveAll();
    images.images["Img"] = {320, 240};
    FtpServerInfo s;
    s.address = "127.0.0.1";
    s.folder = "pub/cams";
    s.username = "user";
    s.password = "secret";
    // A port other than 21, so that it has to show up in status lines, log texts and URLs.
    s.port = 2121;
    settings.ftp["Srv"] = s;
    SmtpServerInfo m;
    m.address = "127.0.0.1";
    m.port = 2525;
    m.username = "mailer";
    m.password = "pw";
    settings.smtp["Mail"] = m;
  }
  PUBINFO Task(uint32_t type, uint32_t f1 = 0) {
    PUBINFO t = MakeTask(type, "Img", 1, f1);
    // The string names the server entry to look up, so it must match the keys filled in by SetUp;
    // a folder task goes by its path instead.
    t.str = type == kPubEmail ? "Mail" : "Srv";
    t.expandedName = "cam 1.jpg";
    t.expandedThumbName = "tn 1.jpg";
    t.path = dir.path();
    return t;
  }
  // An entry under the title whose message begins with the text.
  static bool HasLog(const std::string& title, const std::string& message) {
    for (const auto& e : GetMsgList().Entries()) {
      // Searching backwards from position 0 can match only at the start, which makes this a prefix
      // test.
      if (e.title == title && e.message.rfind(message, 0) == 0) return true;
    }
    return false;
  }
  // Every failure line names the task by its image and where it publishes to.
  static void ExpectErrorsNameTheirTask(const std::string& taskText) {
    for (const auto& e : GetMsgList().Entries()) {
      // The severity sits in the high four bits of the low byte. Information entries are skipped,
      // and a list without errors or warnings passes.
      if ((e.flags & 0xF0) != kLogError && (e.flags & 0xF0) != kLogWarning) continue;
      EXPECT_NE(e.message.find(taskText), std::string::npos) << e.title << ": " << e.message;
    }
  }
  static bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
  }

  TempDir dir;
  FakeSettings settings;
  FakeImages images;
  RecordingHost host;
  FakeFactory factory;
  // Declared last so that it is built after the fakes it is given and destroyed before them. It
  // sees later changes to them, which is why tests can alter settings and factory after
  // construction.
  CPublishTransports transports{settings, images, host, factory};
};

TEST_F(TransportsTest, FtpWithRenameUsesTheTaskThreadAndTheMainJpegQuality) {
  // With rename set, the upload goes through the task's own uploader and no URL call is made, as
  // the last check confirms.
  settings.ftp["Srv"].rename = 1;
  settings.quality = 61;
  PUBINFO t = Task(kPubFtp, kPubThumbnail);
  ASSERT_TRUE(transports.PublishFtp(t));
  // One call for the picture and one for the thumbnail, in that order; the thumbnail is 320x240 at
  // a quarter, so 80x60, with the same quality 61.
  ASSERT_EQ(factory.ftpCalls.size(), 2u);
  EXPECT_EQ(factory.ftpCalls[0].remotePath, "pub/cams/cam 1.jpg");
  EXPECT_EQ(factory.ftpCalls[0].data, "Img 320x240 q61 cam 1.jpg");
  EXPECT_EQ(factory.ftpCalls[0].server.port, 2121u);
  EXPECT_EQ(factory.ftpCalls[0].server.password, "secret");
  EXPECT_EQ(factory.ftpCalls[1].remotePath, "pub/cams/tn 1.jpg");
  EXPECT_EQ(factory.ftpCalls[1].data, "Img 80x60 q61 tn 1.jpg");  // 25 % thumbnail
  ASSERT_FALSE(host.status.empty());
  EXPECT_EQ(host.status[0], "Uploading pub/cams/cam 1.jpg to 127.0.0.1:2121");
  // Status lines are shown to the user, so the password must not turn up in one of them.
  for (const auto& s : host.status) EXPECT_EQ(s.find("secret"), std::string::npos);
  EXPECT_TRUE(factory.urlCalls.empty());
}

TEST_F(TransportsTest, SlowFtpServerMakesTheNextFiringFailAndSaySo) {
  settings.ftp["Srv"].rename = 1;
  factory.slowFtp = true;
  PUBINFO t = Task(kPubFtp);
  EXPECT_TRUE(transports.PublishFtp(t));
  // The same task object is fired again because a task carries its uploaders. The first is still
  // busy, so this picture is dropped and logged rather than queued, and the call count stays at 1.
  EXPECT_FALSE(transports.PublishFtp(t));
  EXPECT_EQ(factory.ftpCalls.size(), 1u);
  EXPECT_TRUE(HasLog("127.0.0.1", "Previous upload still running, cam 1.jpg not sent"));
}

TEST_F(TransportsTest, FtpFailuresAreLoggedUnderTheirTitles) {
  // The log title tells which step failed: the server name when the lookup fails, the image name
  // when there is no picture, and the address once an upload was tried.
  PUBINFO t = Task(kPubFtp);
  t.str = "Gone";
  EXPECT_FALSE(transports.PublishFtp(t));
  EXPECT_TRUE(HasLog("Gone", "FTP Server information not found"));

  t = Task(kPubFtp);
  t.image = "Missing";
  EXPECT_FALSE(transports.PublishFtp(t));
  EXPECT_TRUE(HasLog("Missing", "Image not found"));

  images.failEncode = true;
  t = Task(kPubFtp);
  EXPECT_FALSE(transports.PublishFtp(t));
  EXPECT_TRUE(HasLog("Img", "Unknown image format"));
  images.failEncode = false;

  // The thread refuses the upload request.
  GetMsgList().RemoveAll();
  settings.ftp["Srv"].rename = 1;
  t = Task(kPubFtp);
  // Putting an uploader into the task beforehand lets the test choose its answer before firing.
  // The cast relies on the factory handing out FakeFtp objects.
  t.ftpThread[0] = factory.NewFtpUploader();
  static_cast<FakeFtp*>(t.ftpThread[0].get())->result = FtpStart::kUploadRefused;
  EXPECT_FALSE(transports.PublishFtp(t));
  EXPECT_TRUE(HasLog("127.0.0.1", "Upload error"));
  // This check reads the whole list, so the failures above, which belong to other servers and
  // images, had to be cleared first.
  ExpectErrorsNameTheirTask("(task \"Img\" to FTP server \"Srv\" at 127.0.0.1:2121)");

  // FtpUpload with a server that has gone.
  auto data = std::make_shared<const std::vector<uint8_t>>(3, 'x');
  auto thread = factory.NewFtpUploader();
  EXPECT_FALSE(transports.FtpUpload("Vanished", thread.get(), data, "a.jpg"));
  EXPECT_TRUE(HasLog("Vanished", "FTP server information not found"));
  // A null uploader is refused even though the server is known.
  EXPECT_FALSE(transports.FtpUpload("Srv", nullptr, data, "a.jpg"));
  GetMsgList().RemoveAll();
  // The image name as last argument gives the log line its task text. The server was not found, so
  // the text has only its name and no address.
  EXPECT_FALSE(transports.FtpUpload("Vanished", thread.get(), data, "a.jpg", "Img"));
  ExpectErrorsNameTheirTask("(task \"Img\" to \"Vanished\")");
}

TEST_F(TransportsTest, UrlUploadWithoutRename) {
  // 21 is the standard FTP port and is left out of the URL; further down, port 2121 has to appear
  // in it.
  settings.ftp["Srv"].port = 21;
  PUBINFO t = Task(kPubFtp);
  t.clipFile = dir.Write("clip.avi", "RIFF....AVI ");
  ASSERT_TRUE(transports.PublishFtp(t));
  ASSERT_EQ(factory.urlCalls.size(), 1u);
  EXPECT_EQ(factory.urlCalls[0].url, "ftp://127.0.0.1/pub/cams/cam%201.jpg");  // the blank escaped
  EXPECT_EQ(factory.urlCalls[0].user, "user");
  EXPECT_EQ(factory.urlCalls[0].password, "secret");
  EXPECT_TRUE(factory.urlCalls[0].passive);
  EXPECT_EQ(factory.urlCalls[0].data, "RIFF....AVI ");  // the clip, read whole
  // The status line shows the name with its plain blank, while the uploader gets it as %20.
  EXPECT_EQ(host.status.back(), "Uploading ftp://127.0.0.1/pub/cams/cam 1.jpg");

  // An uploader that reports failure; a server on another port has it in the URL.
  settings.ftp["Srv"].port = 2121;
  factory.urlStatus = kPubTransferFailed;
  PUBINFO u = Task(kPubFtp);
  // The result is true although the transfer failed: the outcome of a URL upload is reported
  // through the log, not through the return value.
  EXPECT_TRUE(transports.PublishFtp(u));
  EXPECT_TRUE(HasLog("ftp://127.0.0.1:2121/pub/cams/cam 1.jpg", "Cannot connect to FTP server"));
  // A server that answered is not "cannot connect": its reply is the reason.
  factory.urlReply = "530 Login incorrect.";
  // The uploader still reports kPubTransferFailed, so the reply text alone turns the message from
  // a connection failure into a refusal.
  PUBINFO r = Task(kPubFtp);
  EXPECT_TRUE(transports.PublishFtp(r));
  EXPECT_TRUE(HasLog("ftp://127.0.0.1:2121/pub/cams/cam 1.jpg",
                     "The FTP server refused the upload: 530 Login incorrect. (task \"Img\" to FTP server \"Srv\" at "
                     "127.0.0.1:2121)"));
  ExpectErrorsNameTheirTask("(task \"Img\" to FTP server \"Srv\" at 127.0.0.1:2121)");

  // An empty clip is no data.
  PUBINFO e = Task(kPubFtp);
  e.clipFile = dir.Write("empty.avi", "");
  EXPECT_FALSE(transports.PublishFtp(e));
  EXPECT_TRUE(HasLog("Img", "Image not found"));
}

TEST_F(TransportsTest, EmailHandsTheMessageToTheSender) {
  PUBINFO t = Task(kPubEmail);
  // The four texts are recipient, sender, subject and body, in this order.
  t.email = std::make_unique<CPubTaskBuffers>(CPubTaskBuffers{"to@x", "from@x", "Cam", "Hello"});
  ASSERT_TRUE(transports.PublishEmail(t));
  ASSERT_EQ(factory.mails.size(), 1u);
  const MailRequest& m = factory.mails[0];
  EXPECT_EQ(m.imageName, "Img");
  // Without a clip the attachment is given by image name, and the file stays empty.
  EXPECT_TRUE(m.attachmentFile.empty());
  EXPECT_EQ(m.attachmentName, "cam 1.jpg");
  EXPECT_EQ(m.to, "to@x");
  EXPECT_EQ(m.from, "from@x");
  EXPECT_EQ(m.subject, "Cam");
  EXPECT_EQ(m.server.port, 2525u);
  // The context starts with a blank so that it can be appended straight to a log message.
  EXPECT_EQ(m.logContext, " (task \"Img\" to e-mail server \"Mail\" at 127.0.0.1:2525)");
  EXPECT_EQ(m.body, "Hello");
  EXPECT_EQ(m.server.address, "127.0.0.1");
  EXPECT_EQ(m.server.authDetect, 1u);
  EXPECT_EQ(host.status[0], "Emailing cam 1.jpg to to@x");

  // A clip goes as the attachment file, under the expanded name.
  t.clipFile = dir.Write("c.avi", "RIFF");
  t.expandedName = "clip 2.avi";
  ASSERT_TRUE(transports.PublishEmail(t));
  EXPECT_EQ(factory.mails[1].attachmentFile, t.clipFile);
  EXPECT_EQ(factory.mails[1].attachmentName, "clip 2.avi");

  t.str = "NoSuch";
  EXPECT_FALSE(transports.PublishEmail(t));
  EXPECT_TRUE(HasLog("NoSuch", "Email Server information not found."));
  t.email.reset();
  EXPECT_FALSE(transports.PublishEmail(t));
}

TEST_F(TransportsTest, DiskWritesPictureAndThumbnail) {
  PUBINFO t = Task(kPubDisk, kPubThumbnail);
  ASSERT_TRUE(transports.PublishDisk(t));
  // PublishDisk only queues the pictures, so reading them before this wait could find no file.
  ASSERT_TRUE(transports.WaitForDiskWrites(10000));
  // The folder transport keeps the image object's own quality (-1 here).
  EXPECT_EQ(TempDir::Read(dir.File("cam 1.jpg")), "Img 320x240 q-1 " + dir.File("cam 1.jpg"));
  // The bytes end in the name passed to the encoder, which is the full path here but only the file
  // name for FTP.
  EXPECT_EQ(TempDir::Read(dir.File("tn 1.jpg")), "Img 80x60 q-1 " + dir.File("tn 1.jpg"));
  EXPECT_EQ(host.status[0], "Saving cam 1.jpg to " + dir.path());

  // Clips are moved into place.
  PUBINFO c = Task(kPubDisk, kPubThumbnail);
  c.expandedName = "clip.avi";
  c.expandedThumbName = "tnclip.avi";
  c.clipFile = dir.Write("cache1.avi", "main clip");
  c.thumbClipFile = dir.Write("cache2.avi", "thumb clip");
  ASSERT_TRUE(transports.PublishDisk(c));
  // No wait is needed for clips: they are in place by the time PublishDisk returns.
  EXPECT_EQ(TempDir::Read(dir.File("clip.avi")), "main clip");
  EXPECT_EQ(TempDir::Read(dir.File("tnclip.avi")), "thumb clip");
  EXPECT_FALSE(Exists(dir.File("cache1.avi")));
}

TEST_F(TransportsTest, DiskFailuresAreNotReportedAsSuccess) {
  PUBINFO t = Task(kPubDisk, kPubThumbnail);
  t.path = dir.File("no/such/folder");
  // A missing folder is found out during the call and is not created, so the failure comes back at
  // once.
  EXPECT_FALSE(transports.PublishDisk(t));
  bool logged = false;
  for (const auto& e : GetMsgList().Entries()) logged |= e.title == "Img" && e.message.find("Cannot create") == 0;
  EXPECT_TRUE(logged);

  PUBINFO m = Task(kPubDisk);
  m.image = "Missing";
  EXPECT_FALSE(transports.PublishDisk(m));
  EXPECT_TRUE(HasLog("Missing", "Invalid image."));
  // The closing quote is left off on purpose: the text then fits both the folder itself and the
  // no/such/folder below it.
  ExpectErrorsNameTheirTask("to folder \"" + dir.path());

  // A write that fails on the writer's thread is logged there; what stood in its place stays.
  GetMsgList().RemoveAll();
  PUBINFO d = Task(kPubDisk);
  d.expandedName = "taken";
  ASSERT_EQ(mkdir(dir.File("taken").c_str(), 0755), 0);
  dir.Write("taken/keep.txt", "kept");
  // True only means the picture was queued. The directory named taken blocks the file, which shows
  // up later on the writer's thread.
  EXPECT_TRUE(transports.PublishDisk(d));
  ASSERT_TRUE(transports.WaitForDiskWrites(10000));
  logged = false;
  for (const auto& e : GetMsgList().Entries()) {
    logged |= e.title == "Img" && e.message.find("Cannot create file " + dir.File("taken")) == 0;
  }
  EXPECT_TRUE(logged);
  EXPECT_EQ(TempDir::Read(dir.File("taken/keep.txt")), "kept");
}

// A folder picture counts as delivered, with its graph event and sound, only once it is on
// the disk: a write that fails on the writer's thread after the firing is a failed firing.
void LateWriteFailureFailsTheFiring(const std::string& folder, bool fullDisk) {
  GetMsgList().RemoveAll();
  const std::string target = folder + "/cam.jpg";
  if (fullDisk) {
    // The filler uses up the space, so the picture's own write has no room.
    ASSERT_TRUE(FillDisk(folder + "/filler"));
  } else {
    // A directory holding a file takes the picture's name, so the finished picture cannot be put
    // there.
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    FILE* f = fopen((target + "/keep.txt").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("kept", f);
    fclose(f);
  }

  PublishRig rig;
  rig.images.images["Img"] = {320, 240};
  // The thread will use real transports over the rig's fakes. They are declared before the thread,
  // so they outlive it.
  CPublishTransports transports(rig.settings, rig.images, rig.host, rig.factory);
  PublishContext context = rig.Context();
  context.transports = &transports;
  PUBINFO task = MakeTask(kPubDisk, "Img", 1, kPubSound);
  task.path = folder;
  rig.list.AddTask(task);
  CPublishThread thread(context);
  // Runs passes on the rig's clock until the fired count goes up by one, giving up after 30 steps
  // of 100. It then waits for the disk, because the firing is counted as failed or succeeded only
  // when the write has ended.
  auto fireOnce = [&] {
    const uint64_t before = thread.GetStats().fired;
    for (int i = 0; i < 30 && thread.GetStats().fired == before; ++i) {
      thread.RunPass();
      rig.clock.Advance(100);
    }
    ASSERT_EQ(thread.GetStats().fired, before + 1);
    ASSERT_TRUE(transports.WaitForDiskWrites(10000));
  };

  fireOnce();
  EXPECT_EQ(thread.GetStats().failed, 1u);
  EXPECT_EQ(thread.GetStats().succeeded, 0u);
  EXPECT_TRUE(rig.host.graph.empty());
  EXPECT_TRUE(rig.host.sounds.empty());
  bool logged = false;
  for (const auto& e : GetMsgList().Entries()) {
    // On a full disk the system's own reason must follow the path; for the blocked name the prefix
    // is enough.
    logged |= e.title == "Img" && e.message.find("Cannot create file " + target + ": ") == 0 &&
              (!fullDisk || e.message.find("No space left on device") != std::string::npos);
  }
  EXPECT_TRUE(logged) << (GetMsgList().Entries().empty() ? "" : GetMsgList().Entries().back().message);

  // Room again: the next firing is delivered and shown.
  if (fullDisk) {
    ASSERT_EQ(unlink((folder + "/filler").c_str()), 0);
  } else {
    // The failed write must have left the old content alone. The file goes first because rmdir
    // removes only empty directories.
    EXPECT_EQ(TempDir::Read(target + "/keep.txt"), "kept");
    ASSERT_EQ(unlink((target + "/keep.txt").c_str()), 0);
    ASSERT_EQ(rmdir(target.c_str()), 0);
  }
  fireOnce();
  // The counters add up over both firings: one failed, one succeeded, and a single graph event and
  // sound from the second.
  EXPECT_EQ(thread.GetStats().failed, 1u);
  EXPECT_EQ(thread.GetStats().succeeded, 1u);
  EXPECT_EQ(rig.host.graph, std::vector<uint32_t>{kGraphDisk});
  EXPECT_EQ(rig.host.sounds.size(), 1u);
  EXPECT_EQ(TempDir::Read(target), "Img 320x240 q-1 " + target);
}

TEST(DiskOutcome, AFolderInTheFilesPlaceFailsTheFiring) {
  TempDir dir;
  LateWriteFailureFailsTheFiring(dir.path(), false);
}

TEST(DiskOutcome, AFullDiskFailsTheFiring) {
  TempDir dir;
  // Mounted over the temporary folder and declared after it, so it is gone before the folder is
  // removed. Mounting needs rights the test run may not have, hence the skip.
  SmallTmpfs disk(dir.path(), "64k");
  if (!disk.Mounted()) GTEST_SKIP() << "no rights to mount a small tmpfs";
  LateWriteFailureFailsTheFiring(dir.path(), true);
}

TEST(PictureFileWriter, NewestBytesWinAndEverythingQueuedIsWritten) {
  TempDir dir;
  {
    CPictureFileWriter writer;
    EXPECT_TRUE(writer.Flush(0));  // nothing queued
    for (int i = 0; i < 200; ++i) {
      const std::string text = std::to_string(i);
      ASSERT_TRUE(writer.Queue(dir.File("same.jpg"), std::make_shared<std::vector<uint8_t>>(text.begin(), text.end()),
                               "Img"));
      // The 200 rounds share 20 names, so own7.jpg is queued with 7, 27 and so on up to 187, and
      // the last one must win.
      ASSERT_TRUE(writer.Queue(dir.File("own" + std::to_string(i % 20) + ".jpg"),
                               std::make_shared<std::vector<uint8_t>>(text.begin(), text.end()), "Img"));
    }
    ASSERT_TRUE(writer.Flush(20000));
    EXPECT_EQ(TempDir::Read(dir.File("same.jpg")), "199");
    EXPECT_EQ(TempDir::Read(dir.File("own7.jpg")), "187");
    // Queued just before the writer is destroyed: still written.
    const std::string last = "last";
    ASSERT_TRUE(writer.Queue(dir.File("same.jpg"), std::make_shared<std::vector<uint8_t>>(last.begin(), last.end()),
                             "Img"));
  }
  EXPECT_EQ(TempDir::Read(dir.File("same.jpg")), "last");
}

}  // namespace

namespace {

std::shared_ptr<std::vector<uint8_t>> Bytes(const std::string& text) {
  return std::make_shared<std::vector<uint8_t>>(text.begin(), text.end());
}

// A picture that still waits for the disk when a newer one for its file comes is skipped:
// logged, and never reported written; the newer one lands and is reported.
TEST(PictureFileWriter, APictureReplacedInTheQueueIsSkippedNotReportedWritten) {
  TempDir dir;
  GetMsgList().RemoveAll();
  const std::string path = dir.File("cam.jpg");
  using Outcome = CPictureFileWriter::Outcome;
  // Outcomes arrive on the writer's threads, so the map is guarded.
  std::mutex mutex;
  std::map<std::string, std::vector<Outcome>> outcomes;
  auto record = [&](const std::string& which) {
    // The name is captured by value because the returned callback outlives the parameter; the map
    // and mutex are captured by reference.
    return [&, which](Outcome outcome) {
      std::lock_guard<std::mutex> lock(mutex);
      outcomes[which].push_back(outcome);
    };
  };
  // Declared before the writer, whose destructor still finishes queued work and may run callbacks
  // that use these events.
  platform::Event firstOnDisk, release;
  CPictureFileWriter writer;
  // The first picture's writer holds its file until the test lets its callback return.
  ASSERT_TRUE(writer.Queue(path, Bytes("first"), "Img", [&](Outcome outcome) {
    record("first")(outcome);
    firstOnDisk.Set();
    // The limited wait keeps a failing test from hanging the writer forever.
    release.Wait(kPatienceMs);
  }));
  // The first picture must be on the disk before the second is queued; otherwise the second could
  // replace it in the queue and the first would be the one skipped.
  ASSERT_TRUE(firstOnDisk.Wait(kPatienceMs));
  EXPECT_EQ(TempDir::Read(path), "first");
  // This one has to wait behind the held file until the third takes its place. It alone carries a
  // task text, which the warning must repeat.
  ASSERT_TRUE(writer.Queue(path, Bytes("second"), "Img", record("second"), " (task \"Img\" to folder \"f\")"));
  ASSERT_TRUE(writer.Queue(path, Bytes("third"), "Img", record("third")));
  release.Set();
  ASSERT_TRUE(writer.Flush(kPatienceMs));
  EXPECT_EQ(TempDir::Read(path), "third");
  std::lock_guard<std::mutex> lock(mutex);
  // Comparing whole vectors also proves that each callback ran exactly once.
  EXPECT_EQ(outcomes["first"], std::vector<Outcome>{Outcome::kWritten});
  EXPECT_EQ(outcomes["second"], std::vector<Outcome>{Outcome::kSkipped}) << "its bytes never reached the disk";
  EXPECT_EQ(outcomes["third"], std::vector<Outcome>{Outcome::kWritten});
  bool logged = false;
  for (const auto& e : GetMsgList().Entries()) {
    logged |= e.title == "Img" && (e.flags & 0xF0) == kLogWarning && e.message.rfind("Skipped " + path, 0) == 0 &&
              e.message.find("(task \"Img\" to folder \"f\")") != std::string::npos;
  }
  EXPECT_TRUE(logged);
}

// Writers killed in the middle of their batches: every picture under its public name is one
// picture whole, the one before or a new one; only temporary files are left besides.
TEST(PictureFileWriter, AKillLeavesEveryPictureWhole) {
  TempDir dir;
  constexpr int kFiles = 24;
  // 256 KB for each picture makes a write long enough for a kill to land in the middle of it.
  constexpr size_t kBytes = 256u << 10;
  auto path = [&](int file) { return dir.File("cam" + std::to_string(file) + ".jpg"); };
  // A picture names its file and round at its start and is filled with the round's letter.
  auto picture = [&](int file, int round) {
    // File 3 in round 28 becomes 3/28/ followed by the letter c, since 28 % 26 is 2, and keeps the
    // full length.
    std::string bytes(kBytes, static_cast<char>('a' + round % 26));
    const std::string head = std::to_string(file) + "/" + std::to_string(round) + "/";
    bytes.replace(0, head.size(), head);
    return bytes;
  };
  auto whole = [&](int file, int* round) {
    const std::string bytes = TempDir::Read(path(file));
    // Finds the two slashes around the round number. If the first is missing, the addition wraps
    // to 0, which does no harm because the next line rejects that case.
    const size_t a = bytes.find('/'), b = bytes.find('/', a + 1);
    if (bytes.size() != kBytes || a == std::string::npos || b == std::string::npos) return false;
    if (bytes.compare(0, a, std::to_string(file)) != 0) return false;
    *round = std::atoi(bytes.c_str() + a + 1);
    // Rebuilding the picture from the round it claims catches a file that begins with one round
    // and goes on with the next.
    return bytes == picture(file, *round);
  };
  // Round 0 is put in place for every name, so there is an earlier picture to fall back on
  // whenever a kill comes.
  for (int f = 0; f < kFiles; ++f) ASSERT_TRUE(platform::AtomicReplaceFile(path(f), picture(f, 0)));

  // The highest round seen on disk so far. Each child starts above it, so a higher number proves
  // that this child's picture has landed.
  int newest = 0;
  // The loop variable hides the system call of the same name, which is why it is called with a
  // leading :: below.
  for (int kill = 0; kill < 5; ++kill) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      // Created after the fork because a child does not inherit its parent's threads. The child
      // loops until it is killed or leaves by _exit, and so never returns into the test framework.
      CPictureFileWriter writer;
      for (int round = newest + 1;; ++round) {
        for (int f = 0; f < kFiles; ++f) {
          const std::string bytes = picture(f, round);
          writer.Queue(path(f), std::make_shared<std::vector<uint8_t>>(bytes.begin(), bytes.end()), "Img");
        }
        // One byte tells the parent that two whole rounds are queued: with newest at 0, it is sent
        // after round 2.
        if (round == newest + 2 && write(ready[1], "r", 1) != 1) _exit(1);
      }
    }
    // With the parent's copy of the write end closed, the read below ends with 0 if the child dies
    // early, instead of blocking.
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    // Killed once a new picture has landed, while the writers are at work on others.
    ASSERT_TRUE(WaitUntil([&] {
      for (int f = 0; f < kFiles; ++f) {
        int round = 0;
        if (whole(f, &round) && round > newest) return true;
      }
      return false;
    }));
    ::kill(child, SIGKILL);
    int status = 0;
    // Once the child has been collected, nothing writes to the folder, so the files can be checked
    // at rest.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    for (int f = 0; f < kFiles; ++f) {
      int round = -1;
      EXPECT_TRUE(whole(f, &round)) << path(f) << " after kill " << kill;
      // Carried into the next turn, so the next child's rounds are again higher than anything on
      // disk.
      newest = std::max(newest, round);
    }
  }
  // A kill can leave temporary files behind. With those cleared, the folder must hold the 24
  // public names and nothing else.
  platform::RemoveStaleTempFiles(dir.path());
  std::vector<std::string> expected;
  for (int f = 0; f < kFiles; ++f) expected.push_back("cam" + std::to_string(f) + ".jpg");
  // Name order is not number order: cam10.jpg comes before cam2.jpg, so the expected list is
  // sorted as text before the comparison.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FilesUnder(dir.path()), expected);
}

}  // namespace
