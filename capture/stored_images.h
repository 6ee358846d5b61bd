#pragma once
// The images stored in the program folder ("<name>.llo" settings, "<name>.ovl" overlay),
// read and parsed apart from any list, so that the reading can run on a worker while the
// interface thread goes on; CImgList::AdoptStoredImages then takes them all at once.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/worker_thread.h"

class CConfigFile;
class COverlay;

// One stored image as read: owned by whoever holds it, shared with no other thread.
struct StoredImage {
  StoredImage();
  ~StoredImage();
  StoredImage(StoredImage&&) noexcept;
  StoredImage& operator=(StoredImage&&) noexcept;

  std::string stem;  // the file name without ".llo"
  std::unique_ptr<CConfigFile> settings;
  bool settingsRead = false;  // false: the image keeps its defaults and has no overlay read
  std::unique_ptr<COverlay> overlay;
};

struct StoredImages {
  std::vector<StoredImage> images;
  bool found = false;  // some "*.llo" file was there
};

// Every "*.llo" file of `folder` (regular files only) in the order the list had when saved
// ("ListOrder"), those without one after by name; duplicates ignoring case and names that
// cannot be image names are left out. Every settings file is read first, for the order;
// `stop`, asked before each image, ends the read there with the images read so far. Any
// thread.
StoredImages ReadStoredImages(const std::string& folder, const std::function<bool()>& stop = {});

// Reads the stored images on a thread of its own. `finished` is called on that thread when
// the read has ended, whole or stopped; Take then hands over what it read. Start, Stop and
// Take from one thread (the interface thread in the program); a stop is heard before each image.
class CStoredImageReader final : public CWorkerThread {
 public:
  CStoredImageReader(std::string folder, std::function<void()> finished);
  ~CStoredImageReader() override;

  // What the read gave, once `finished` has been called; nothing before.
  StoredImages Take();

 protected:
  bool DoThread(void* user) override;

 private:
  // Shared with the run, which may outlive this object when it is abandoned.
  struct Job {
    std::string folder;
    std::function<void()> finished;
    std::mutex mutex;
    bool done = false;
    StoredImages result;
  };
  std::shared_ptr<Job> job_;
};
