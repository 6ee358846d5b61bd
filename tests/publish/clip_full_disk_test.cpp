// AVI clips published into a folder on a small file system that fills up: a clip that could
// not be written whole is never published, the clip already there stays as it was (ffprobe
// reads it), and the clip cache keeps no leftovers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "capture/image_list.h"
#include "capture/overlay.h"
#include "capture/overlay_services.h"
#include "foundation/config_file.h"
#include "foundation/event_log.h"
#include "publish/image_source.h"
#include "publish/publish_factory.h"
#include "publish/publish_settings.h"
#include "publish/publish_thread.h"
#include "publish/publish_transports.h"
#include "publish_fakes.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"

namespace {

// What ffprobe reads in a clip: its codec and frame count, or "" when it reads no video.
std::string Probe(const std::string& clip) {
  std::string out;
  if (!RunCapture({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                   "stream=codec_name,nb_read_frames", "-of", "default=nw=1", clip},
                  &out)) {
    return {};
  }
  return out;
}

class ClipFullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    GetMsgList().RemoveAll();
    OverlayServices s;
    s.mainSettings = &mainSettings;
    SetOverlayServices(s);
    mainSettings.SetGroupString("Settings", "EnablePublishing", "1");
    IMGINFO* image = images.AddImage("Clip");
    ASSERT_TRUE(image);
    image->Rect = RECT{0, 0, 160, 120};
    image->settings->SetDword(image->settings->FindOrAddGroup("Settings"), "Type", kBackgroundColor);
  }
  void TearDown() override {
    images.Clear();
    SetOverlayServices(OverlayServices{});
  }

  // A clip task every second into `folder`, its clips collected in `cache`, run pass by pass
  // on a clock that moves only when told.
  struct Run {
    Run(ClipFullDisk& t, const std::string& folder, const std::string& cache)
        : settings(t.mainSettings, t.ftp, t.smtp),
          pictures(t.images, settings),
          factory(&pictures),
          transports(settings, pictures, host, factory) {
      PUBINFO task = MakeTask(kPubDisk, "Clip", 1, kPubCompress);
      task.filename = "clip.avi";
      task.path = folder;
      task.aviCapFrames = 5;
      task.aviCapSeconds = 1;
      UpdateClipFlags(task);
      list.AddTask(task);
      PublishContext c;
      c.list = &list;
      c.clock = &clock;
      c.host = &host;
      c.settings = &settings;
      c.images = &pictures;
      c.factory = &factory;
      c.transports = &transports;
      c.cacheFolder = cache;
      thread = std::make_unique<CPublishThread>(c);
    }
    ~Run() {
      thread.reset();
      list.Clear();
    }
    // Passes a tenth of a second apart until the task has fired once more.
    void FireOnce() {
      const uint64_t before = thread->GetStats().fired;
      for (int i = 0; i < 100 && thread->GetStats().fired == before; ++i) Pass();
      ASSERT_EQ(thread->GetStats().fired, before + 1);
    }
    void Pass() {
      thread->RunPass();
      clock.Advance(100);
    }

    CPubList list;
    FakeClock clock;
    RecordingHost host;
    CConfigPublishSettings settings;
    CImgListPublishImages pictures;
    CPublishObjectFactory factory;
    CPublishTransports transports;
    std::unique_ptr<CPublishThread> thread;
  };

  static bool Logged(const std::string& text) {
    for (const auto& e : GetMsgList().Entries()) {
      if (e.message.find(text) != std::string::npos) return true;
    }
    return false;
  }

  CConfigFile mainSettings, ftp, smtp;
  CImgList images;
};

// The cache and the folder on one file system: the clip is moved into place. The disk fills
// while the next clip is collected; that clip goes nowhere, and while the disk stays full
// no clip begun in the cache stays there. With room again clips are published again.
TEST_F(ClipFullDisk, AClipCutShortIsNotPublishedAndTheCacheKeepsNothing) {
  TempDir dir;
  SmallTmpfs disk(dir.path(), "256k");
  if (!disk.Mounted()) GTEST_SKIP() << "no rights to mount a small tmpfs";
  const std::string folder = dir.File("out"), cache = dir.File("Cache");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string clip = folder + "/clip.avi";
  Run run(*this, folder, cache);

  run.FireOnce();
  EXPECT_EQ(run.thread->GetStats().succeeded, 1u);
  const std::string published = TempDir::Read(clip);
  ASSERT_NE(Probe(clip).find("codec_name=mjpeg"), std::string::npos) << Probe(clip);

  // The next clip is begun, with its first frame.
  for (int i = 0; i < 10 && FilesUnder(cache).empty(); ++i) run.Pass();
  ASSERT_EQ(FilesUnder(cache).size(), 1u);
  ASSERT_TRUE(FillDisk(dir.File("filler")));
  run.FireOnce();
  EXPECT_EQ(run.thread->GetStats().failed, 1u);
  EXPECT_TRUE(Logged("The clip for clip.avi was not written whole and is not published"));
  EXPECT_TRUE(Logged("No space left on device"));
  EXPECT_EQ(TempDir::Read(clip), published);
  EXPECT_NE(Probe(clip).find("codec_name=mjpeg"), std::string::npos) << Probe(clip);
  EXPECT_EQ(FilesUnder(cache), std::vector<std::string>{});

  // Still full (the room the cut clip left taken too): no clip can be begun, and none is
  // left behind.
  ASSERT_TRUE(FillDisk(dir.File("filler2")));
  for (int i = 0; i < 30; ++i) run.Pass();
  EXPECT_EQ(FilesUnder(cache), std::vector<std::string>{});
  EXPECT_EQ(FilesUnder(folder), std::vector<std::string>{"clip.avi"});
  EXPECT_EQ(run.thread->GetStats().fired, 2u) << "a firing waits for its clip";

  ASSERT_EQ(unlink(dir.File("filler").c_str()), 0);
  ASSERT_EQ(unlink(dir.File("filler2").c_str()), 0);
  run.FireOnce();
  EXPECT_EQ(run.thread->GetStats().succeeded, 2u);
  EXPECT_NE(Probe(clip).find("codec_name=mjpeg"), std::string::npos) << Probe(clip);
  EXPECT_EQ(FilesUnder(folder), std::vector<std::string>{"clip.avi"});
}

// The cache has room and the folder lies on another, full file system: the clip is copied,
// and a copy that fails leaves the published clip as it was and no temporary file.
TEST_F(ClipFullDisk, AFailedCopyLeavesThePublishedClip) {
  TempDir cacheDir, dir;
  SmallTmpfs disk(dir.path(), "256k");
  if (!disk.Mounted()) GTEST_SKIP() << "no rights to mount a small tmpfs";
  const std::string cache = cacheDir.File("Cache");
  const std::string clip = dir.File("clip.avi");
  Run run(*this, dir.path(), cache);

  run.FireOnce();
  EXPECT_EQ(run.thread->GetStats().succeeded, 1u);
  const std::string published = TempDir::Read(clip);
  ASSERT_NE(Probe(clip).find("codec_name=mjpeg"), std::string::npos) << Probe(clip);

  // The next clip is larger than the room the old one would leave.
  images.FindImage("Clip")->Rect = RECT{0, 0, 320, 240};
  ASSERT_TRUE(FillDisk(dir.File("filler")));
  run.FireOnce();
  EXPECT_EQ(run.thread->GetStats().failed, 1u);
  EXPECT_TRUE(Logged("Cannot write " + clip + ": No space left on device"));
  EXPECT_EQ(TempDir::Read(clip), published);
  EXPECT_NE(Probe(clip).find("codec_name=mjpeg"), std::string::npos) << Probe(clip);
  EXPECT_EQ(FilesUnder(dir.path()), (std::vector<std::string>{"clip.avi", "filler"}));
  EXPECT_EQ(FilesUnder(cache), std::vector<std::string>{});
}

}  // namespace
