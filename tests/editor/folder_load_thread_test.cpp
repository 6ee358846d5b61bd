// The folder loader: only the pictures of the folder reach the window, on the interface
// thread; a stop, a restart or a vanished window ends deliveries at once.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "controls/ui_thread.h"
#include "controls/window_messages.h"
#include "editor/folder_load_thread.h"
#include "foundation/path_utils.h"
#include "imaging/image_wrapper.h"
#include "support/patience.h"
#include "support/temp_dir.h"

namespace {

// Returns void because the ASSERT macros need it. A failed one leaves this helper only, and the
// calling test goes on.
void MakePicture(const std::string& path, int width) {
  CImageWrapper image;
  ASSERT_TRUE(image.Canvas().Create(nullptr, 0, 0, width, 3));
  ASSERT_TRUE(image.Save(path.c_str()));
}

// Pumps the interface thread until done() or a bounded time has passed.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = kPatienceMs) {
  // A steady clock, so a change of the system time cannot shorten or stretch the wait.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // Deliveries arrive as events on this thread, so waiting without pumping would never see one.
    // The short sleep leaves time to the loading thread.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Collects deliveries in three lists that share an index. The receiver keeps a pointer to this
// object, so declare it before the loader to have it outlive the loader.
struct Received {
  std::vector<std::string> names;
  std::vector<uint32_t> generations;
  std::vector<std::shared_ptr<CImageWrapper>> pictures;
  bool offUiThread = false;
  CFolderLoadThread::Receiver Receiver(unsigned expectMessage) {
    return [this, expectMessage](unsigned message, uint32_t generation, std::shared_ptr<CImageWrapper> picture) {
      EXPECT_EQ(message, expectMessage);
      // Only remembered here; the test checks it once the load is over.
      if (!ui::IsUiThread()) offUiThread = true;
      // The name must be read before the picture is moved into the list below.
      names.push_back(GetFileNamePart(picture->GetLastName()));
      generations.push_back(generation);
      pictures.push_back(std::move(picture));
    };
  }
};

TEST(FolderLoadThread, DeliversOnlyThePicturesOfTheFolder) {
  TempDir dir;
  MakePicture(dir.File("one.png"), 5);
  MakePicture(dir.File("two.bmp"), 6);
  // Three things that must not be delivered: a picture name with unreadable content, a text file,
  // and a directory with a picture's name.
  dir.Write("broken.jpg", "not a jpeg at all");
  dir.Write("notes.txt", "text");
  std::filesystem::create_directory(dir.File("folder.png"));
  QObject window;
  Received got;
  CFolderLoadThread loader;
  ASSERT_EQ(loader.Start(dir.path().c_str(), &window, WM_USER + 102, got.Receiver(WM_USER + 102)), 1);
  ASSERT_TRUE(PumpUntil([&] { return !loader.IsRunning(); }));
  // One more round after the loader has ended, so a delivery still in the queue is counted too.
  QCoreApplication::processEvents();
  // Compared as sets because the order of the files does not matter. The size check after it
  // catches a picture delivered twice, which a set would hide.
  EXPECT_EQ(std::set<std::string>(got.names.begin(), got.names.end()), (std::set<std::string>{"one.png", "two.bmp"}));
  EXPECT_EQ(got.names.size(), 2u);
  EXPECT_FALSE(got.offUiThread);
  for (uint32_t g : got.generations) EXPECT_EQ(g, loader.Generation());
  // The pictures are the receiver's to keep.
  for (const auto& p : got.pictures) EXPECT_TRUE(p->IsValid());
}

TEST(FolderLoadThread, RefusesBadStartsAndEndsAtOnceOnAnEmptyOrMissingFolder) {
  QObject window;
  Received got;
  CFolderLoadThread loader;
  // Each start here spoils one argument: the folder twice, the window, the receiver, and at last a
  // folder name of 1024 characters.
  EXPECT_EQ(loader.Start(nullptr, &window, 1, got.Receiver(1)), 0);
  EXPECT_EQ(loader.Start("", &window, 1, got.Receiver(1)), 0);
  EXPECT_EQ(loader.Start("/tmp", nullptr, 1, got.Receiver(1)), 0);
  EXPECT_EQ(loader.Start("/tmp", &window, 1, nullptr), 0);
  EXPECT_EQ(loader.Start(std::string(1024, 'a').c_str(), &window, 1, got.Receiver(1)), 0);
  TempDir empty;
  for (const std::string& folder : {empty.path(), empty.File("missing")}) {
    // A missing folder is not a bad start: Start returns 1 and the load then ends by itself with
    // nothing delivered. The loader is still usable after the refusals above.
    ASSERT_EQ(loader.Start(folder.c_str(), &window, 1, got.Receiver(1)), 1);
    ASSERT_TRUE(PumpUntil([&] { return !loader.IsRunning(); }));
  }
  EXPECT_TRUE(got.names.empty());
}

class ManyPictures : public ::testing::Test {
 protected:
  // Forty pictures make the load long enough to be interrupted while some are still to come.
  void SetUp() override {
    for (int i = 0; i < 40; ++i) MakePicture(dir.File("p" + std::to_string(i) + ".png"), 2 + i % 5);
  }
  TempDir dir;
};

TEST_F(ManyPictures, AStopInTheMiddleEndsDeliveriesAtOnce) {
  QObject window;
  Received got;
  CFolderLoadThread loader;
  ASSERT_EQ(loader.Start(dir.path().c_str(), &window, 7, got.Receiver(7)), 1);
  ASSERT_TRUE(PumpUntil([&] { return got.names.size() >= 2; }));
  loader.Stop();
  // Counted after Stop returns, so a picture delivered during the call itself would not fail the
  // test.
  const size_t atStop = got.names.size();
  EXPECT_FALSE(loader.IsRunning());
  // If all forty had arrived already, the stop would prove nothing.
  EXPECT_LT(atStop, 40u);
  // Gives a leftover delivery twenty chances to show up.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_EQ(got.names.size(), atStop);
}

TEST_F(ManyPictures, ARestartDropsTheOldLoadAndDeliversTheNewOne) {
  TempDir other;
  MakePicture(other.File("only.png"), 4);
  QObject window;
  Received got;
  CFolderLoadThread loader;
  ASSERT_EQ(loader.Start(dir.path().c_str(), &window, 7, got.Receiver(7)), 1);
  ASSERT_TRUE(PumpUntil([&] { return !got.names.empty(); }));
  const uint32_t first = loader.Generation();
  const size_t before = got.names.size();
  // Both receivers append to the same lists, so a late picture of the old load would push the
  // count past before + 1.
  ASSERT_EQ(loader.Start(other.path().c_str(), &window, 8, got.Receiver(8)), 1);
  EXPECT_EQ(got.names.size(), before);  // nothing of the old load while it was stopped
  ASSERT_TRUE(PumpUntil([&] { return !loader.IsRunning(); }));
  QCoreApplication::processEvents();
  ASSERT_EQ(got.names.size(), before + 1);
  EXPECT_EQ(got.names.back(), "only.png");
  // The restart raises the generation by one, which lets a receiver tell the new load from the
  // old.
  EXPECT_EQ(got.generations.back(), first + 1);
}

TEST_F(ManyPictures, AWindowThatGoesEndsTheLoad) {
  // Made with new because the test deletes it in the middle of the load.
  auto* window = new QObject;
  Received got;
  CFolderLoadThread loader;
  ASSERT_EQ(loader.Start(dir.path().c_str(), window, 7, got.Receiver(7)), 1);
  ASSERT_TRUE(PumpUntil([&] { return !got.names.empty(); }));
  delete window;
  const size_t atDelete = got.names.size();
  // Nobody calls Stop here; the load has to end because its window is gone.
  ASSERT_TRUE(PumpUntil([&] { return !loader.IsRunning(); }));
  EXPECT_EQ(got.names.size(), atDelete);
}

}  // namespace
