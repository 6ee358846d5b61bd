#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "capture/image_list.h"
#include "capture/overlay.h"
#include "capture/overlay_services.h"
#include "capture/stored_images.h"
#include "foundation/config_file.h"
#include "foundation/event_log.h"
#include "foundation/path_utils.h"
#include "imaging/image_wrapper.h"
#include "imaging/offscreen_canvas.h"
#include "platform/event.h"
#include "platform/files.h"
#include "platform/ticks.h"
#include "support/live_image.h"
#include "support/patience.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

bool Exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

}  // namespace

TEST(ImageList, NamesAreFoundIgnoringCaseAndUnsafeNamesAreRefused) {
  ScopedProgramFolder folder;
  CImgList list;
  IMGINFO* cam = list.AddImage("cam");
  ASSERT_NE(cam, nullptr);
  EXPECT_EQ(list.AddImage("Cam"), cam);
  EXPECT_EQ(list.FindImage("CAM"), cam);
  EXPECT_EQ(list.Count(), 1u);
  EXPECT_EQ(cam->MaskColor, 0xFFFFFFu);
  EXPECT_EQ(list.GetCurImage(), cam);
  EXPECT_EQ(list.GetImage(1), nullptr);
  // A long name is cut to 255 bytes.
  IMGINFO* longName = list.AddImage(std::string(300, 'n').c_str());
  ASSERT_NE(longName, nullptr);
  EXPECT_EQ(longName->name.size(), 255u);

  GetMsgList().RemoveAll();
  for (const char* bad : {"", ".", "..", "../evil", "a/b", "..\\evil", "/etc/passwd"}) {
    EXPECT_EQ(list.AddImage(bad), nullptr) << bad;
  }
  EXPECT_EQ(list.Count(), 2u);
  bool logged = false;
  for (const MSGRECORD& e : GetMsgList().Entries()) logged |= e.message.find("../evil") != std::string::npos;
  EXPECT_TRUE(logged);
  // Names that only look odd are fine.
  EXPECT_NE(list.AddImage("..cam"), nullptr);
  EXPECT_NE(list.AddImage("caf\xC3\xA9 \"1\""), nullptr);
}

TEST(ImageList, SaveAndLoadEveryValueInNameOrder) {
  ScopedProgramFolder folder;
  {
    CImgList list;
    IMGINFO* b = list.AddImage("Beta");
    b->Rect = RECT{0, 0, 640, 480};
    b->BckColor = 0x123456;
    b->Flags1 = kImageColorKey | kImageKeyImage | kImageMask;
    b->CPos = 7;
    b->CNeg = 9;
    b->rgbKey = 0x00FF00;
    b->KeyImg = "Alpha";
    b->KeyDriver = 2;
    b->MaskFile = "C:\\frames\\f.png";
    b->MaskColor = 0x0000FF;
    CFGGROUP* g = b->settings->FindOrAddGroup("Settings");
    b->settings->SetDword(g, "Type", kBackgroundColor);
    b->settings->SetString(g, "Custom", "kept");
    OVERLAYELEMENT e;
    e.Type = kElementRectangle;
    e.Rect = RECT{10, 10, 100, 100};
    e.Scale = b->Rect;
    b->overlay->AddElement(&e);
    list.AddImage("alpha");
    ASSERT_TRUE(list.SaveAll());
  }
  EXPECT_TRUE(Exists(folder.File("Beta.llo")));
  EXPECT_TRUE(Exists(folder.File("Beta.ovl")));
  EXPECT_TRUE(Exists(folder.File("alpha.llo")));

  CImgList list;
  ASSERT_TRUE(list.LoadAll());
  ASSERT_EQ(list.Count(), 2u);
  // The order they were saved in.
  EXPECT_EQ(list.GetImage(0)->name, "Beta");
  EXPECT_EQ(list.GetImage(1)->name, "alpha");
  IMGINFO* b = list.FindImage("beta");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Rect, (RECT{0, 0, 640, 480}));
  EXPECT_EQ(b->BckColor, 0x123456u);
  EXPECT_EQ(b->Flags1, kImageColorKey | kImageKeyImage | kImageMask);
  EXPECT_EQ(b->CPos, 7u);
  EXPECT_EQ(b->CNeg, 9u);
  EXPECT_EQ(b->rgbKey, 0x00FF00u);
  EXPECT_EQ(b->KeyImg, "Alpha");
  EXPECT_EQ(b->KeyDriver, 2u);
  EXPECT_EQ(b->MaskFile, "C:\\frames\\f.png");
  EXPECT_EQ(b->MaskColor, 0x0000FFu);
  EXPECT_STREQ(b->settings->GetText(b->settings->FindGroup("Settings"), "Custom", ""), "kept");
  ASSERT_EQ(b->overlay->Count(), 1u);
  EXPECT_EQ(b->overlay->First()->Rect, (RECT{10, 10, 100, 100}));
  // Composed when first asked for, not by the load: a long list holds no pictures at start.
  EXPECT_FALSE(b->composed->IsCreated());
  ASSERT_TRUE(list.EnsureComposed(b));
  EXPECT_EQ(b->composed->Width(), 640);
  CImageWrapper copy;
  ASSERT_TRUE(list.CopyImage("alpha", &copy));  // a copy composes an image not shown yet
  EXPECT_TRUE(list.FindImage("alpha")->composed->IsCreated());
}

// A stop request ends the load with the images read so far; their files stay as they were.
TEST(ImageList, AStoppedLoadKeepsWhatItReadAndTouchesNoFile) {
  ScopedProgramFolder folder;
  {
    CImgList list;
    for (const char* name : {"a", "b", "c", "d"}) list.AddImage(name)->Rect = RECT{0, 0, 32, 24};
    ASSERT_TRUE(list.SaveAll());
  }
  const std::string before = TempDir::Read(folder.File("c.llo")) + TempDir::Read(folder.File("c.ovl"));
  CImgList list;
  int asked = 0;
  ASSERT_TRUE(list.LoadAll([&] { return ++asked > 2; }));
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_EQ(list.GetImage(0)->name, "a");
  EXPECT_EQ(list.GetImage(1)->name, "b");
  EXPECT_EQ(TempDir::Read(folder.File("c.llo")) + TempDir::Read(folder.File("c.ovl")), before);
}

// The reader reads on its own thread and hands over, once it says it is done, every image
// with its overlay in the list's order; the list takes them on the calling thread.
TEST(ImageList, TheReaderOnItsOwnThreadHandsOverEveryImageInOrder) {
  ScopedProgramFolder folder;
  const std::vector<std::string> order = {"Zeta", "Alpha", "Mid"};
  {
    CImgList list;
    for (const std::string& name : order) {
      IMGINFO* image = list.AddImage(name.c_str());
      image->Rect = RECT{0, 0, 64, 48};
      testimage::AddTimeStamp(*image, RECT{0, 0, 60, 20}, -12);
    }
    ASSERT_TRUE(list.SaveAll());
  }
  platform::Event done;
  CStoredImageReader reader(GetProgramDirectory(), [&] { done.Set(); });
  ASSERT_TRUE(reader.Start());
  ASSERT_TRUE(done.Wait(kPatienceMs));
  StoredImages read = reader.Take();
  EXPECT_TRUE(read.found);
  CImgList list;
  list.AdoptStoredImages(std::move(read.images));
  std::vector<std::string> names;
  for (IMGINFO* i = list.FirstItem(); i; i = CImgList::NextItem(i)) {
    names.push_back(i->name);
    EXPECT_EQ(i->Rect, (RECT{0, 0, 64, 48})) << i->name;
    EXPECT_EQ(i->overlay->Count(), 1u) << i->name;
  }
  EXPECT_EQ(names, order);
}

// A stored frame no canvas can have is held to the canvas limits as it is read, and said.
TEST(ImageList, AStoredFrameIsHeldToWhatACanvasCanBe) {
  constexpr int kSide = COffscreenCanvas::kMaxSide;
  struct Case {
    const char* name;
    RECT stored, read;
    bool said;
  } cases[] = {
      {"ordinary", {0, 0, 640, 480}, {0, 0, 640, 480}, false},
      {"huge", {0, 0, INT32_MAX, INT32_MAX}, {0, 0, kSide, kSide}, true},
      {"from far left", {INT32_MIN, 0, INT32_MAX, 240}, {-kSide, 0, 0, 240}, true},
      {"reversed", {100, 100, 0, 0}, {100, 100, 101, 101}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedProgramFolder folder;
    {
      CImgList list;
      IMGINFO* image = list.AddImage("Cam");
      ASSERT_NE(image, nullptr);
      image->Rect = c.stored;
      ASSERT_TRUE(list.SaveAll());
    }
    GetMsgList().RemoveAll();
    CImgList list;
    ASSERT_TRUE(list.LoadAll());
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.GetImage(0)->Rect, c.read);
    bool said = false;
    for (const MSGRECORD& e : GetMsgList().Entries()) said |= e.message.find("stored frame of the image \"Cam\"") != std::string::npos;
    EXPECT_EQ(said, c.said);
  }
}

TEST(ImageList, TheOrderTheUserHadComesBackAfterARestart) {
  ScopedProgramFolder folder;
  const std::vector<std::string> order = {"Zoo", "Alpha", "Middle", "Back"};
  {
    CImgList list;
    for (const std::string& name : order) ASSERT_TRUE(list.AddImage(name.c_str()));
    ASSERT_TRUE(list.SaveAll());
  }
  // A file an older version wrote, without its place: after the others.
  CConfigFile old;
  old.SetGroupString("Settings", "Name", "Aardvark");
  ASSERT_TRUE(old.Save(folder.File("Aardvark.llo").c_str()));
  for (int run = 0; run < 2; ++run) {
    CImgList list;
    ASSERT_TRUE(list.LoadAll());
    std::vector<std::string> names;
    for (IMGINFO* i = list.FirstItem(); i; i = CImgList::NextItem(i)) names.push_back(i->name);
    EXPECT_EQ(names, (std::vector<std::string>{"Zoo", "Alpha", "Middle", "Back", "Aardvark"})) << "run " << run;
    ASSERT_TRUE(list.SaveAll());
  }
}

namespace {

// A file's identity: an atomic replace gives it a new inode, so an unchanged inode and
// modification time mean it was not written.
struct FileId {
  ino_t inode = 0;
  int64_t mtimeNs = 0;
  bool operator==(const FileId&) const = default;
};

FileId IdOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  return {st.st_ino, static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

}  // namespace

TEST(ImageList, ASaveWritesOnlyTheFilesThatChanged) {
  ScopedProgramFolder folder;
  {
    CImgList list;
    for (const char* name : {"Front", "Back"}) {
      IMGINFO* image = list.AddImage(name);
      image->Rect = RECT{0, 0, 320, 240};
      OVERLAYELEMENT e;
      e.Type = kElementRectangle;
      e.Rect = RECT{10, 10, 100, 100};
      e.Scale = image->Rect;
      image->overlay->AddElement(&e);
      // A clock writes its text anew at every drawing; that alone changes nothing stored.
      e.Type = kElementTime;
      e.Format = "%h:%m:%s";
      image->overlay->AddElement(&e)->Data = "00:00:00";
    }
    ASSERT_TRUE(list.SaveAll());
  }
  const std::vector<std::string> files = {"Front.llo", "Front.ovl", "Back.llo", "Back.ovl"};
  auto ids = [&] {
    std::vector<FileId> out;
    for (const std::string& f : files) out.push_back(IdOf(folder.File(f)));
    return out;
  };
  const std::vector<FileId> written = ids();
  for (const FileId& id : written) ASSERT_NE(id.inode, 0u);

  // The next run reads them and saves again with nothing changed: nothing is written.
  CImgList list;
  ASSERT_TRUE(list.LoadAll());
  for (IMGINFO* i = list.FirstItem(); i; i = CImgList::NextItem(i)) list.BuildImage(i, false);
  ASSERT_NE(list.FindImage("Front")->overlay->Last()->Data, "00:00:00");
  ASSERT_TRUE(list.SaveAll());
  EXPECT_EQ(ids(), written);

  // One value of one image, then one element of the other: only that file is written.
  list.FindImage("Front")->BckColor = 0x102030;
  ASSERT_TRUE(list.SaveAll());
  std::vector<FileId> now = ids();
  EXPECT_NE(now[0], written[0]);
  EXPECT_EQ(now[1], written[1]);
  EXPECT_EQ(now[2], written[2]);
  EXPECT_EQ(now[3], written[3]);
  list.FindImage("Back")->overlay->First()->Rect = RECT{20, 20, 120, 120};
  ASSERT_TRUE(list.SaveAll());
  const std::vector<FileId> after = ids();
  EXPECT_EQ(after[0], now[0]);
  EXPECT_EQ(after[1], now[1]);
  EXPECT_EQ(after[2], now[2]);
  EXPECT_NE(after[3], now[3]);

  // A file changed or removed behind the program's back is written again whole.
  std::string expected;
  ASSERT_TRUE(platform::ReadWholeFile(folder.File("Back.llo"), expected));
  {
    std::ofstream damaged(folder.File("Back.llo"), std::ios::trunc);
    damaged << "[Settings]\r\n";
  }
  std::filesystem::remove(folder.File("Front.ovl"));
  ASSERT_TRUE(list.SaveAll());
  std::string text;
  ASSERT_TRUE(platform::ReadWholeFile(folder.File("Back.llo"), text));
  EXPECT_EQ(text, expected);
  EXPECT_TRUE(Exists(folder.File("Front.ovl")));
}

// A named pipe in the place of an image's file, made while the program runs: the save's
// look at what the file holds must not wait for a writer, which would hold the interface
// for good, and the image's files are written again in its place.
TEST(ImageList, ASaveDoesNotWaitOnAPipeInTheImagesFiles) {
  ScopedProgramFolder folder;
  CImgList list;
  IMGINFO* image = list.AddImage("Front");
  ASSERT_NE(image, nullptr);
  ASSERT_TRUE(list.SaveAll());
  std::string settings, overlay;
  ASSERT_TRUE(platform::ReadWholeFile(folder.File("Front.llo"), settings));
  ASSERT_TRUE(platform::ReadWholeFile(folder.File("Front.ovl"), overlay));
  for (const char* name : {"Front.llo", "Front.ovl"}) {
    ASSERT_EQ(unlink(folder.File(name).c_str()), 0);
    ASSERT_EQ(mkfifo(folder.File(name).c_str(), 0600), 0);
  }
  std::atomic<bool> done{false}, saved{false};
  std::thread save([&] {
    saved = list.SaveAll();
    done = true;
  });
  const bool returned = WaitUntil([&] { return done.load(); });
  // Lets a save held in an open go on, pipe after pipe: a writer that opens and closes gives
  // it an end of file.
  if (!returned) {
    WaitUntil([&] {
      for (const char* name : {"Front.llo", "Front.ovl"}) {
        const int fd = open(folder.File(name).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) close(fd);
      }
      return done.load();
    });
  }
  save.join();
  ASSERT_TRUE(returned) << "the save waited on a pipe";
  EXPECT_TRUE(saved);
  std::string text;
  EXPECT_TRUE(platform::ReadWholeFile(folder.File("Front.llo"), text));
  EXPECT_EQ(text, settings);
  EXPECT_TRUE(platform::ReadWholeFile(folder.File("Front.ovl"), text));
  EXPECT_EQ(text, overlay);
}

TEST(ImageList, StoredNamesAndDuplicates) {
  ScopedProgramFolder folder;
  // Two files whose "Name" values are equal both load under that name; a stored name
  // that would leave the folder is not taken.
  auto write = [&](const std::string& file, const std::string& name) {
    CConfigFile f;
    f.SetGroupString("Settings", "Name", name.c_str());
    ASSERT_TRUE(f.Save(folder.File(file).c_str()));
  };
  write("one.llo", "Same");
  write("two.llo", "Same");
  write("three.llo", "../../outside");
  std::filesystem::create_directory(folder.File("dir.llo"));  // a folder is skipped
  CImgList list;
  ASSERT_TRUE(list.LoadAll());
  ASSERT_EQ(list.Count(), 3u);
  std::vector<std::string> names;
  for (IMGINFO* i = list.FirstItem(); i; i = CImgList::NextItem(i)) names.push_back(i->name);
  EXPECT_EQ(names, (std::vector<std::string>{"Same", "three", "Same"}));

  CImgList empty;
  ScopedProgramFolder none;
  EXPECT_FALSE(empty.LoadAll());
}

TEST(ImageList, RemoveDeletesBothFilesAndWaitsForAComposition) {
  ScopedProgramFolder folder;
  CImgList list;
  IMGINFO* image = list.AddImage("Gone");
  image->Rect = RECT{0, 0, 16, 16};
  ASSERT_TRUE(list.SaveAll());
  ASSERT_TRUE(Exists(folder.File("Gone.llo")));
  ASSERT_TRUE(Exists(folder.File("Gone.ovl")));
  IMGINFO* other = list.AddImage("Missing files");
  EXPECT_TRUE(list.Remove(other, true));  // no files: no error
  // A composition on another thread holds a use of the image; Remove waits for it.
  std::atomic<bool> inUse{false}, done{false};
  image->users.fetch_add(1);
  std::thread user([&] {
    inUse = true;
    platform::SleepMs(200);
    done = true;
    image->users.fetch_sub(1);
  });
  while (!inUse) platform::SleepMs(1);
  EXPECT_TRUE(list.Remove(image, true));
  EXPECT_TRUE(done.load());
  user.join();
  EXPECT_FALSE(Exists(folder.File("Gone.llo")));
  EXPECT_FALSE(Exists(folder.File("Gone.ovl")));
  EXPECT_EQ(list.Count(), 0u);
}

TEST(ImageList, UsesDriver) {
  ScopedProgramFolder folder;
  SetOverlayServices(OverlayServices{});
  CImgList list;
  IMGINFO* image = list.AddImage("Live");
  CFGGROUP* g = image->settings->FindOrAddGroup("Settings");
  image->settings->SetDword(g, "Type", kBackgroundVideo);
  image->settings->SetDword(g, "Driver", 1);
  OVERLAYELEMENT e;
  e.Type = kElementVideo;
  e.Driver = 2;
  e.Rect = RECT{0, 0, 40, 30};
  image->overlay->AddElement(&e);
  EXPECT_TRUE(list.UsesDriver(1, image));
  EXPECT_TRUE(list.UsesDriver(2, image));
  EXPECT_FALSE(list.UsesDriver(0, image));
  image->settings->SetDword(g, "Type", kBackgroundPicture);
  EXPECT_FALSE(list.UsesDriver(1, image));
  EXPECT_FALSE(list.AnyViewUsesDriver(2));  // no view window open
}
