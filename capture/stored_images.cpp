/*
 * Collects the settings files of a folder, loads each one for its saved position, sorts them, then
 * completes the images one by one with their overlays. The reader class runs that same function on
 * its worker thread and leaves the outcome in a job held by shared pointer, stored and marked done
 * under the job's mutex. Take moves the outcome out from there, so it has something to give only
 * after the run has stored it.
 */
#include "capture/stored_images.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "capture/image_list.h"
#include "capture/overlay.h"
#include "foundation/config_file.h"
#include "foundation/path_utils.h"
#include "platform/event.h"
#include "platform/files.h"

// Defined here because the header only declares CConfigFile and COverlay, and unique_ptr needs the
// complete types to destroy them.
StoredImage::StoredImage() : settings(std::make_unique<CConfigFile>()) {}
StoredImage::~StoredImage() = default;
StoredImage::StoredImage(StoredImage&&) noexcept = default;
StoredImage& StoredImage::operator=(StoredImage&&) noexcept = default;

StoredImages ReadStoredImages(const std::string& folder, const std::function<bool()>& stop) {
  StoredImages out;
  const std::string native = platform::NativePath(folder);
  DIR* dir = opendir(native.c_str());
  if (!dir) return out;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    std::string file = entry->d_name;
    // A bare ".llo" would leave an empty stem; the length test also keeps size() - 4 below from
    // wrapping on shorter names.
    if (file == "." || file == ".." || file.size() <= 4) continue;
    if (strcasecmp(file.c_str() + file.size() - 4, ".llo") != 0) continue;
    struct stat st;
    if (stat((native + "/" + file).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    names.push_back(file.substr(0, file.size() - 4));
  }
  closedir(dir);
  // Set before the filters and the stop below, so found can be true while images is empty.
  out.found = !names.empty();
  // In the order the list had when saved, so the user's order and the stored current
  // position name the same images every run; files without one follow by name.
  std::sort(names.begin(), names.end());
  struct Ordered {
    uint32_t order = 0xFFFFFFFFu;
    StoredImage image;
  };
  std::vector<Ordered> ordered(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    StoredImage& f = ordered[i].image;
    f.stem = std::move(names[i]);
    f.settingsRead = f.settings->Load(BuildPath(folder, f.stem + ".llo").c_str());
    if (f.settingsRead) f.settings->GetGroupDword("Settings", "ListOrder", &ordered[i].order);
  }
  // Stable, so equal orders keep the name order from above: b with 0, a and c with none give b, a,
  // c.
  std::stable_sort(ordered.begin(), ordered.end(), [](const Ordered& a, const Ordered& b) { return a.order < b.order; });
  for (Ordered& o : ordered) {
    if (stop && stop()) break;
    StoredImage& image = o.image;
    if (!CImgList::IsSafeImageName(image.stem)) continue;
    // The first in list order wins: with "Cam" at 2 and "cam" at 1, "cam" stays.
    const bool duplicate = std::any_of(out.images.begin(), out.images.end(), [&](const StoredImage& s) {
      return strcasecmp(s.stem.c_str(), image.stem.c_str()) == 0;
    });
    if (duplicate) continue;
    image.overlay = std::make_unique<COverlay>();
    if (image.settingsRead) image.overlay->Load(BuildPath(folder, image.stem + ".ovl").c_str(), false);
    out.images.push_back(std::move(image));
  }
  return out;
}

CStoredImageReader::CStoredImageReader(std::string folder, std::function<void()> finished)
    : job_(std::make_shared<Job>()) {
  job_->folder = std::move(folder);
  job_->finished = std::move(finished);
  stepWaitMs_ = 0;  // one step, at once
}

CStoredImageReader::~CStoredImageReader() { Stop(); }

StoredImages CStoredImageReader::Take() {
  std::lock_guard<std::mutex> lock(job_->mutex);
  return job_->done ? std::move(job_->result) : StoredImages{};
}

bool CStoredImageReader::DoThread(void*) {
  // Copies, not members: an abandoned run outlives this object.
  const std::shared_ptr<Job> job = job_;
  const platform::Event& stop = StopEvent();
  StoredImages read = ReadStoredImages(job->folder, [&stop] { return stop.IsSet(); });
  {
    std::lock_guard<std::mutex> lock(job->mutex);
    job->result = std::move(read);
    job->done = true;
  }
  // Called with the mutex released and done already set, so a Take prompted by it finds the
  // result.
  if (job->finished) job->finished();
  return false;
}
