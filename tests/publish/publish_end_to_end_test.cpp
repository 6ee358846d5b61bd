// The publishing engine without a user interface against real peers: the test-pattern
// device composed with a time stamp, published every second to pyftpdlib (with a
// thumbnail), on motion by e-mail to aiosmtpd and every two seconds into a folder as an
// AVI clip; what arrives is read back as pictures, as mail and through ffprobe.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_driver.h"
#include "capture/driver_info_list.h"
#include "capture/frame_processing.h"
#include "capture/frame_sink.h"
#include "capture/capture_window.h"
#include "capture/image_list.h"
#include "capture/overlay.h"
#include "capture/overlay_services.h"
#include "capture/test_pattern_driver.h"
#include "capture/video_settling.h"
#include "foundation/config_file.h"
#include "foundation/date_time.h"
#include "foundation/event_log.h"
#include "foundation/path_utils.h"
#include "foundation/protected_password.h"
#include "imaging/image_wrapper.h"
#include "imaging/offscreen_canvas.h"
#include "support/peer_process.h"
#include "platform/files.h"
#include "platform/ticks.h"
#include "publish/image_source.h"
#include "publish/driver_motion.h"
#include "publish/publish_clock.h"
#include "publish/publish_factory.h"
#include "publish/publish_settings.h"
#include "publish/publish_thread.h"
#include "publish/publish_transports.h"
#include "publish_fakes.h"
#include "support/live_image.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

class OnePattern final : public ICaptureCatalog {
 public:
  std::vector<DRIVERENTRY> Enumerate() override { return {DRIVERENTRY{0, "Pattern", "1"}}; }
  std::unique_ptr<ICaptureDriver> CreateDriver(uint32_t index) override {
    return index == 0 ? std::make_unique<CTestPatternDriver>() : nullptr;
  }
};

// The frame handler's per-frame work, as the main window does it: motion detection.
class MotionSink final : public IFrameSink {
 public:
  CDriverInfoList* drivers = nullptr;
  void OnCaptureFrame(uint32_t, uint32_t, const CAPFRAME& frame) override {
    if (!drivers || !frame.window) return;
    if (DRIVERINFO* d = drivers->FindDriver(frame.window->DriverIndex())) {
      DRIVERFRAMERESULT r;
      ProcessDriverFrame(d, &r);
    }
  }
};

std::vector<std::string> ListFiles(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}


// Mean absolute difference of two pictures over a rectangle.
double Difference(CImageWrapper& a, CImageWrapper& b, RECT r) {
  const COffscreenCanvas& ca = a.Canvas();
  const COffscreenCanvas& cb = b.Canvas();
  double sum = 0;
  int n = 0;
  for (int y = r.top; y < r.bottom && y < ca.Height() && y < cb.Height(); ++y) {
    for (int x = r.left; x < r.right && x < ca.Width() && x < cb.Width(); ++x) {
      for (int c = 0; c < 3; ++c) sum += std::abs(ca.Pixel(x, y)[c] - cb.Pixel(x, y)[c]);
      n += 3;
    }
  }
  return n ? sum / n : 0;
}

// The publishing thread's context as the application builds it from its stores.
struct EndToEndRig {
  EndToEndRig(CPubList& tasks, CImgList& images, CDriverInfoList& drivers, CConfigFile& mainSettings,
             CConfigFile& ftpServers, CConfigFile& smtpServers)
      : settings(mainSettings, ftpServers, smtpServers),
        pictures(images, settings),
        motion(drivers),
        factory(&pictures),
        transports(settings, pictures, host, factory) {
    ctx.list = &tasks;
    ctx.clock = &clock;
    ctx.host = &host;
    ctx.settings = &settings;
    ctx.images = &pictures;
    ctx.motion = &motion;
    ctx.factory = &factory;
    ctx.transports = &transports;
    ctx.cacheFolder = BuildPath(GetProgramDirectory(), "Cache");
  }
  CSystemPublishClock clock;
  RecordingHost host;
  CConfigPublishSettings settings;
  CImgListPublishImages pictures;
  CDriverMotionStamps motion;
  CPublishObjectFactory factory;
  CPublishTransports transports;
  PublishContext ctx;
};

class PublishEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    GetMsgList().RemoveAll();
    SetCaptureCatalog(std::make_shared<OnePattern>());
    SetVideoSettling(false);
    drivers = std::make_unique<CDriverInfoList>(nullptr, &sink);
    sink.drivers = drivers.get();
    OverlayServices s;
    s.drivers = drivers.get();
    s.mainSettings = &mainSettings;
    SetOverlayServices(s);
  }
  void TearDown() override {
    images.Clear();
    SetOverlayServices(OverlayServices{});
    drivers.reset();
    SetCaptureCatalog(nullptr);
  }

  ScopedProgramFolder folder;
  TempDir ftpRoot, mailDir, outDir;
  MotionSink sink;
  std::unique_ptr<CDriverInfoList> drivers;
  CImgList images;
  CConfigFile mainSettings, ftpServers, smtpServers;
};

TEST_F(PublishEndToEnd, ThreeTasksToRealPeers) {
  PeerProcess ftp, smtp;
  ASSERT_TRUE(ftp.StartWithPortLine({kPython, PeerScript("ftp_server.py"), ftpRoot.path(), "cam", "pa55"}));
  ASSERT_TRUE(smtp.StartWithPortLine({kPython, PeerScript("smtp_server.py"), mailDir.path(), "cam", "pa55"}));

  // The image: live video of the test pattern with a time stamp over it.
  IMGINFO* image = images.AddImage("Cam");
  ASSERT_TRUE(image);
  testimage::SetLiveVideo(*image, 0);
  testimage::AddTimeStamp(*image, RECT{0, 0, 320, 60}, -48);
  images.MarkDriversInUse(image);
  ASSERT_GT(images.BuildImageByName("Cam", true), 0);
  DRIVERINFO* driver = drivers->FindDriver(0);
  ASSERT_TRUE(driver);
  driver->motion.thMotion = 20;
  driver->motion.enabled = 1;

  // The stores as the application keeps them.
  mainSettings.SetGroupString("Settings", "EnablePublishing", "1");
  CFGGROUP* f = ftpServers.FindOrAddGroup("Local FTP");
  ftpServers.SetString(f, "Address", "127.0.0.1");
  ftpServers.SetDword(f, "Port", static_cast<uint32_t>(ftp.port()));
  ftpServers.SetString(f, "Folder", "");
  ftpServers.SetString(f, "Username", "cam");
  ftpServers.SetString(f, "Password", "pa55");  // a plain value from an old file still reads
  ftpServers.SetDword(f, "Rename", 0);  // straight uploads through the URL transfer thread
  CFGGROUP* m = smtpServers.FindOrAddGroup("Local SMTP");
  // The port as the server wizard takes it, in the address.
  smtpServers.SetString(m, "Address", ("127.0.0.1:" + std::to_string(smtp.port())).c_str());

  CPubList tasks;
  PUBINFO t1 = MakeTask(kPubFtp, "Cam", 1, kPubThumbnail | kPubNumber);
  t1.str = "Local FTP";
  t1.filename = "cam#.jpg";
  t1.thumbnailFilename = "thumb.jpg";
  t1.stopIndex = 1000;
  tasks.AddTask(t1);
  PUBINFO t2 = MakeTask(kPubEmail, "Cam", 0, kPubOnMotion);
  t2.str = "Local SMTP";
  t2.filename = "motion.jpg";
  t2.motion = 0;
  t2.motionInterval = 2;
  t2.email = std::make_unique<CPubTaskBuffers>(CPubTaskBuffers{"me@example.test", "cam@example.test", "Motion", "It moved."});
  tasks.AddTask(t2);
  PUBINFO t3 = MakeTask(kPubDisk, "Cam", 2, kPubTimestamp | kPubCompress);
  t3.filename = "clip$.avi";
  t3.timestampTemplate = "%G-%M-%S";
  t3.path = outDir.path();
  t3.aviCapFrames = 5;
  t3.aviCapSeconds = 1;
  UpdateClipFlags(t3);
  tasks.AddTask(t3);

  EndToEndRig rig(tasks, images, *drivers, mainSettings, ftpServers, smtpServers);
  RecordingHost& host = rig.host;
  const PublishContext& ctx = rig.ctx;

  CPublishThread thread(ctx);
  ASSERT_TRUE(thread.Start());
  const std::string cache = ctx.cacheFolder;
  // The motion mail too: stopping the thread while it is being sent fails it ("its sender stopped").
  WaitUntil([&] {
    return ListFiles(ftpRoot.path()).size() >= 4 && ListFiles(outDir.path()).size() >= 2 &&
           !ListFiles(mailDir.path()).empty();
  }, 20000);
  thread.Stop();
  // Let the last uploads finish before the tasks and their threads go.
  for (PUBINFO* t = tasks.FirstItem(); t; t = CPubList::NextItem(t)) {
    for (auto& u : t->urlUploader) {
      if (u) WaitUntil([&] { return !u->IsBusy(); }, 10000);
    }
  }
  WaitUntil([&] { return !ListFiles(mailDir.path()).empty() && ListFiles(mailDir.path()).back() >= "0001.eml"; }, 5000);
  tasks.Clear();

  for (const auto& e : GetMsgList().Entries()) {
    // The old default compressor "mpg4" is written as Motion JPEG, and said so once.
    if ((e.flags & kLogError) && e.title != "AVI") ADD_FAILURE() << "logged: " << e.title << ": " << e.message;
  }

  // FTP: numbered pictures and the thumbnail, JPEG, the thumbnail a quarter of the size,
  // and the time stamp changing between pictures two seconds apart.
  const std::vector<std::string> up = ListFiles(ftpRoot.path());
  ASSERT_TRUE(std::count(up.begin(), up.end(), "cam1.jpg") && std::count(up.begin(), up.end(), "cam3.jpg") &&
              std::count(up.begin(), up.end(), "thumb.jpg"))
      << ::testing::PrintToString(up);
  CImageWrapper first, third, thumb;
  ASSERT_TRUE(first.Load(ftpRoot.File("cam1.jpg").c_str(), "jpg"));
  ASSERT_TRUE(third.Load(ftpRoot.File("cam3.jpg").c_str(), "jpg"));
  ASSERT_TRUE(thumb.Load(ftpRoot.File("thumb.jpg").c_str(), "jpg"));
  EXPECT_EQ(TempDir::Read(ftpRoot.File("cam1.jpg")).substr(0, 2), "\xFF\xD8");
  EXPECT_GE(first.GetWidth(), 160);
  EXPECT_EQ(thumb.GetWidth(), first.GetWidth() / 4);
  EXPECT_EQ(thumb.GetHeight(), first.GetHeight() / 4);
  const RECT stampArea{0, 0, first.GetWidth() / 2, first.GetHeight() / 8};
  EXPECT_GT(Difference(first, third, stampArea), 1.0);

  // E-mail on motion: a message with the picture attached under the expanded name.
  std::vector<std::string> mails;
  for (const auto& n : ListFiles(mailDir.path())) {
    if (n.size() > 4 && n.substr(n.size() - 4) == ".eml") mails.push_back(n);
  }
  ASSERT_FALSE(mails.empty()) << "no motion mail";
  std::string parsed;
  ASSERT_TRUE(RunCapture({kPython, PeerScript("read_mail.py"), mailDir.File(mails[0])}, &parsed));
  EXPECT_NE(parsed.find("header:Subject=Motion"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find(".filename=motion.jpg"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find(".type=image/jpeg"), std::string::npos) << parsed;

  // The folder: time-stamped clips, read by ffprobe; the cache holds none of them.
  std::vector<std::string> clips = ListFiles(outDir.path());
  ASSERT_GE(clips.size(), 1u);
  std::string probe;
  ASSERT_TRUE(RunCapture({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames",
                          "-show_entries", "stream=codec_name,width,height,nb_read_frames", "-of",
                          "default=nw=1", outDir.File(clips[0])},
                         &probe));
  EXPECT_NE(probe.find("codec_name=mjpeg"), std::string::npos) << probe;
  EXPECT_NE(probe.find("width=" + std::to_string(first.GetWidth())), std::string::npos) << probe;
  const size_t at = probe.find("nb_read_frames=");
  ASSERT_NE(at, std::string::npos) << probe;
  EXPECT_GE(std::atoi(probe.c_str() + at + 15), 3) << probe;
  EXPECT_EQ(clips[0].substr(0, 4), "clip");
  for (const auto& c : ListFiles(platform::NativePath(cache))) {
    EXPECT_EQ(std::find(clips.begin(), clips.end(), c), clips.end());
  }

  EXPECT_GT(thread.GetStats().succeeded, 0u);
  std::map<uint32_t, int> kinds;
  for (auto k : host.graph) ++kinds[k];
  EXPECT_GT(kinds[kGraphFtp], 0);
  EXPECT_GT(kinds[kGraphEmail], 0);
  EXPECT_GT(kinds[kGraphDisk], 0);
}

// The FTP upload thread: a temporary name, then the rename; every picture arrives whole
// and no temporary file is left.
TEST_F(PublishEndToEnd, FtpUploadThreadRenamesIntoPlace) {
  PeerProcess ftp;
  ASSERT_TRUE(ftp.StartWithPortLine({kPython, PeerScript("ftp_server.py"), ftpRoot.path(), "cam", "pa55"}));
  IMGINFO* image = images.AddImage("Cam");
  ASSERT_TRUE(image);
  testimage::SetLiveVideo(*image, 0);
  images.MarkDriversInUse(image);
  mainSettings.SetGroupString("Settings", "EnablePublishing", "1");
  mainSettings.SetGroupString("Settings", "JpegQuality", "90");
  // The port named in the address, as users type it, and a folder of two levels, neither there yet.
  CFGGROUP* f = ftpServers.FindOrAddGroup("Local FTP");
  ftpServers.SetString(f, "Address", "127.0.0.1:" + std::to_string(ftp.port()));
  ftpServers.SetString(f, "Folder", "cams/live");
  ftpServers.SetString(f, "Username", "cam");
  std::string stored;
  ASSERT_TRUE(ProtectPassword("pa55", stored));
  ftpServers.SetString(f, "Password", stored.c_str());
  ftpServers.SetDword(f, "Rename", 1);

  CPubList tasks;
  PUBINFO t = MakeTask(kPubFtp, "Cam", 1, kPubNumber);
  t.str = "Local FTP";
  t.filename = "cam.jpg";
  t.stopIndex = 1000;
  tasks.AddTask(t);

  EndToEndRig rig(tasks, images, *drivers, mainSettings, ftpServers, smtpServers);
  RecordingHost& host = rig.host;
  const PublishContext& ctx = rig.ctx;
  CPublishThread thread(ctx);
  ASSERT_TRUE(thread.Start());
  const std::string cams = ftpRoot.File("cams/live");
  WaitUntil([&] { return ListFiles(cams).size() >= 3; }, 9000);
  thread.Stop();
  PUBINFO* task = tasks.FirstItem();
  if (task->ftpThread[0]) WaitUntil([&] { return !task->ftpThread[0]->IsBusy(); }, 10000);
  tasks.Clear();

  const std::vector<std::string> up = ListFiles(cams);
  ASSERT_GE(up.size(), 3u) << ::testing::PrintToString(up);
  EXPECT_EQ(up[0], "cam (1).jpg");
  for (const auto& name : up) {
    EXPECT_EQ(name.find("tmp_"), std::string::npos) << name;
    CImageWrapper pic;
    EXPECT_TRUE(pic.Load((cams + "/" + name).c_str(), "jpg")) << name;
    EXPECT_GT(pic.GetWidth(), 0);
  }
  ASSERT_FALSE(host.status.empty());
  EXPECT_EQ(host.status[0], "Uploading cams/live/cam (1).jpg to 127.0.0.1:" + std::to_string(ftp.port()));
  for (const auto& s : host.status) EXPECT_EQ(s.find("pa55"), std::string::npos);
}

}  // namespace

// Ten tasks firing for one image in the same second: one composition, one encoding,
// the same bytes for each.
TEST_F(PublishEndToEnd, TasksOfOneSecondShareOneComposition) {
  IMGINFO* image = images.AddImage("Still");
  ASSERT_NE(image, nullptr);
  image->Rect = RECT{0, 0, 320, 240};
  image->settings->SetDword(image->settings->FindOrAddGroup("Settings"), "Type", kBackgroundColor);
  testimage::AddTimeStamp(*image, RECT{4, 4, 200, 40}, -24);
  CConfigPublishSettings settings(mainSettings, ftpServers, smtpServers);
  CImgListPublishImages pictures(images, settings);
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int64_t second = ClockSeconds();  // the clock the time stamp draws
    const uint64_t before = images.SharedCompositions("Still");
    std::vector<std::vector<uint8_t>> sent(10);
    for (auto& bytes : sent) {
      std::string error;
      ASSERT_TRUE(pictures.ComposeImage("Still"));
      ASSERT_EQ(pictures.EncodePicture("Still", 0, 0, "still.jpg", 70, bytes, error), PictureResult::kDone) << error;
    }
    if (ClockSeconds() != second) continue;  // the second turned: a second composition is right
    EXPECT_LE(images.SharedCompositions("Still") - before, 1u);  // none when an earlier attempt made it
    for (const auto& bytes : sent) EXPECT_EQ(bytes, sent.front());
    return;
  }
  FAIL() << "the clock's second turned at every attempt";
}
