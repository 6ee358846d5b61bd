/*
 * Keeps the list of images and moves them between memory and two files per image in the program
 * folder, .llo for settings and .ovl for the overlay. Stored images are read first and then
 * adopted into the list, and saving writes only files whose content differs. Other threads may
 * compose an image meanwhile, so an image is taken out of the list and its user count awaited
 * before it is freed. The last methods work out which drivers the images need and set their frame
 * rates to match.
 */
#include "capture/image_list.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "capture/driver_info_list.h"
#include "capture/overlay.h"
#include "capture/overlay_services.h"
#include "capture/shared_picture.h"
#include "capture/stored_images.h"
#include "foundation/config_file.h"
#include "foundation/event_log.h"
#include "foundation/path_utils.h"
#include "imaging/offscreen_canvas.h"
#include "platform/file_contents.h"
#include "platform/files.h"
#include "platform/ticks.h"

namespace {

// In bytes, not characters. Adding, renaming and loading all cut names to it.
constexpr size_t kMaxImageName = 255;
// How long freeing an image waits for a composition on another thread to finish.
constexpr uint64_t kUseWaitMs = 10000;
// A stored overlay file larger than this is written again rather than read to compare.
constexpr size_t kMaxComparedFile = 16u << 20;

// Writes the four values lowest byte first whatever the machine's own order, 16 bytes in all: 320
// becomes the bytes 64, 1, 0, 0. GetRectBytes reads them back.
void PutStoredRect(uint8_t* p, const RECT& r) {
  const int32_t v[4] = {r.left, r.top, r.right, r.bottom};
  for (int i = 0; i < 4; ++i)
    for (int b = 0; b < 4; ++b) p[i * 4 + b] = static_cast<uint8_t>(static_cast<uint32_t>(v[i]) >> (8 * b));
}

// A stored frame is held to what a canvas can be: a side of 1 to kMaxSide pixels, its
// corner no farther out than that. The sizes and centrings computed from it then cannot
// overflow, and a damaged file is said in the event log.
RECT BoundedImageRect(const RECT& r, const std::string& name) {
  constexpr int kSide = COffscreenCanvas::kMaxSide;
  const int32_t left = std::clamp(r.left, -kSide, kSide), top = std::clamp(r.top, -kSide, kSide);
  // The subtraction is done in 64 bits because the stored edges may be so far apart that 32 bits
  // overflow. A right edge at or left of the left edge gives a width of 1.
  const int64_t width = std::clamp<int64_t>(static_cast<int64_t>(r.right) - r.left, 1, kSide);
  const int64_t height = std::clamp<int64_t>(static_cast<int64_t>(r.bottom) - r.top, 1, kSide);
  // The size comes from the stored edges but is laid off from the limited corner, so a corner that
  // had to be moved keeps its frame's size.
  const RECT bounded{left, top, left + static_cast<int32_t>(width), top + static_cast<int32_t>(height)};
  if (!(bounded == r)) {
    LogMessage("Image",
               "The stored frame of the image \"" + name + "\" (" + std::to_string(r.left) + ", " +
                   std::to_string(r.top) + ", " + std::to_string(r.right) + ", " + std::to_string(r.bottom) +
                   ") cannot be used; it is held to " + std::to_string(width) + " x " + std::to_string(height) + ".",
               {}, kLogWarning);
  }
  return bounded;
}

// Reads 16 bytes without checking the length, so the caller must make sure that d holds them.
RECT GetRectBytes(const std::string& d) {
  int32_t v[4] = {};
  for (int i = 0; i < 4; ++i) {
    uint32_t x = 0;
    // The cast to uint8_t comes first: a plain char above 127 may be negative and would fill the
    // higher bits with ones.
    for (int b = 0; b < 4; ++b) x |= static_cast<uint32_t>(static_cast<uint8_t>(d[i * 4 + b])) << (8 * b);
    v[i] = static_cast<int32_t>(x);
  }
  return RECT{v[0], v[1], v[2], v[3]};
}

// Waits until no other thread composes or copies the image.
bool WaitUnused(IMGINFO* image) {
  // Polls each millisecond and gives up after kUseWaitMs. On false the image still has a user and
  // must not be freed.
  const uint64_t until = platform::TickCount() + kUseWaitMs;
  while (image->users.load() > 0) {
    if (platform::TickCount() > until) return false;
    platform::SleepMs(1);
  }
  return true;
}

}  // namespace

IMGINFO::IMGINFO() : shared(std::make_unique<SharedPicture>()) {}
IMGINFO::~IMGINFO() = default;

uint64_t IMGINFO::Generation() const {
  // Both only grow, so their sum moves whenever either does.
  return edits_.load(std::memory_order_acquire) + (overlay ? overlay->Changes() : 0);
}

CImgList::~CImgList() { Clear(); }

bool CImgList::IsSafeImageName(const std::string& name) {
  // The name becomes a file name in the program folder, so a separator or a dot name would lead
  // elsewhere, and a null character would cut the path short in the system calls.
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("/\\") == std::string::npos && name.find('\0') == std::string::npos;
}

// Changes the name under the list lock and moves the files after releasing it. A file that cannot
// be moved is only logged, and the result is still true because the image already has its new
// name.
bool CImgList::RenameImage(IMGINFO* image, const std::string& name) {
  if (!image) return false;
  const std::string cut(name.c_str(), strnlen(name.c_str(), kMaxImageName));
  if (!IsSafeImageName(cut)) return false;
  std::string oldSettings, oldOverlay, newSettings, newOverlay;
  {
    CMutexGuard guard(Mutex(), LockTimeoutMs());
    if (!guard) return false;
    // The image itself is compared as well, so its present name, even in other letter case, is
    // refused.
    for (IMGINFO* other = FirstItem(); other; other = NextItem(other))
      if (strcasecmp(other->name.c_str(), cut.c_str()) == 0) return false;
    // The old paths have to be built before the name is replaced. If the old name was not usable
    // they stay empty and no file is moved.
    ImageFilePaths(image->name, oldSettings, oldOverlay);
    image->name = cut;
    image->hasName = true;
  }
  ImageFilePaths(cut, newSettings, newOverlay);
  for (const auto& [from, to] : {std::pair{oldSettings, newSettings}, std::pair{oldOverlay, newOverlay}}) {
    const std::string a = platform::NativePath(from), b = platform::NativePath(to);
    // An image that was never saved has no files yet, which is no error.
    if (!from.empty() && access(a.c_str(), F_OK) == 0 && std::rename(a.c_str(), b.c_str()) != 0)
      LogMessage("Image", ("The file \"" + a + "\" could not be renamed to \"" + b + "\": " + std::strerror(errno)).c_str(),
                 nullptr, kLogWarning);
  }
  return true;
}

// The two paths are set only when the result is true.
bool CImgList::ImageFilePaths(const std::string& name, std::string& settingsPath, std::string& overlayPath) {
  if (!IsSafeImageName(name)) return false;
  const std::string folder = GetProgramDirectory();
  settingsPath = BuildPath(folder, name + ".llo");
  overlayPath = BuildPath(folder, name + ".ovl");
  return true;
}

// Returns the image already listed under the name, compared without regard to case, so the result
// need not be a new, empty image. Null means an unusable name or a failed insertion.
IMGINFO* CImgList::AddImage(const char* name) {
  if (!name) return nullptr;
  std::string cut(name, strnlen(name, kMaxImageName));
  if (!IsSafeImageName(cut)) {
    LogMessage("Image", ("The image name \"" + cut +
                         "\" cannot be used: an image name cannot be empty, \".\" or \"..\", or contain '/' or '\\'.")
                            .c_str(),
               nullptr, kLogError);
    return nullptr;
  }
  if (IMGINFO* existing = FindImage(cut.c_str())) return existing;
  IMGINFO* image = AddItem(nullptr, 0, cut);
  if (!image) return nullptr;
  image->composed = std::make_unique<COffscreenCanvas>();
  image->settings = std::make_unique<CConfigFile>();
  image->overlay = std::make_unique<COverlay>();
  image->background = std::make_unique<COffscreenCanvas>();
  image->mask = std::make_unique<COffscreenCanvas>();
  image->MaskColor = 0xFFFFFF;
  return image;
}

IMGINFO* CImgList::FindImage(const char* name) {
  return name ? ItemByNameNoCase(name) : nullptr;
}

IMGINFO* CImgList::GetImage(int position) {
  if (position < 0) return nullptr;
  IMGINFO* image = ItemAt(static_cast<uint32_t>(position));
  // An image without its composed canvas or settings is reported as null, so callers can use both
  // unchecked.
  return image && image->composed && image->settings ? image : nullptr;
}

void CImgList::OnDelete(LISTNODE* node) {
  auto* image = static_cast<IMGINFO*>(node);
  image->view.reset();
  image->composed.reset();
  image->background.reset();
  image->key.reset();
  image->mask.reset();
  image->settings.reset();
  image->overlay.reset();
  // The base call comes last, as the node may not be touched after it.
  TLockedList<IMGINFO>::OnDelete(node);
}

// Also deletes the image's two files from disk, whether or not deleteIt is set. With deleteIt
// false the node is only taken out of the list and stays allocated.
bool CImgList::Remove(LISTNODE* node, bool deleteIt) {
  auto* image = static_cast<IMGINFO*>(node);
  if (!image || !Contains(image)) return false;
  std::string settingsPath, overlayPath;
  if (ImageFilePaths(image->name, settingsPath, overlayPath)) {
    for (const std::string& p : {settingsPath, overlayPath}) {
      const std::string native = platform::NativePath(p);
      chmod(native.c_str(), 0644);
      unlink(native.c_str());
    }
  }
  // Taken out before the wait below, so that no one can find the image in the list anew while its
  // users finish.
  if (!TLockedList<IMGINFO>::Remove(node, false)) return false;
  if (deleteIt) {
    if (WaitUnused(image)) DeleteNode(image);
    else  // still composed somewhere: better kept than freed under its user
      LogMessage("Image", ("The image \"" + image->name + "\" is still in use and is not freed.").c_str(), nullptr,
                 kLogWarning);
  }
  return true;
}

void CImgList::Clear() {
  // Drivers with a grab thread are set to frame rate 0 before the images go, because the work on
  // their frames runs on other threads.
  if (CDriverInfoList* drivers = GetOverlayServices().drivers) {
    for (DRIVERINFO* d = drivers->FirstItem(); d; d = CDriverInfoList::NextItem(d))
      if (d->grabThread) drivers->SetFrameRate(d->driverIndex, 0);
  }
  while (IMGINFO* image = FirstItem()) {
    // Without the break a failed removal would return the same first image forever.
    if (!TLockedList<IMGINFO>::Remove(image, false)) break;
    // An image still in use after the wait is left allocated, as in Remove, but here without a log
    // entry.
    if (WaitUnused(image)) DeleteNode(image);
  }
  current_ = 0;
}

// Goes on after a failure, so one image that cannot be written does not keep the others from being
// saved.
bool CImgList::SaveAll() {
  bool ok = true;
  for (IMGINFO* image = FirstItem(); image; image = NextItem(image))
    if (!SaveImage(image)) ok = false;
  return ok;
}

bool CImgList::SaveImage(IMGINFO* image) {
  std::string settingsPath, overlayPath;
  // An image without settings, overlay or usable name counts as saved, so it does not make SaveAll
  // fail.
  if (!image || !image->settings || !image->overlay || !ImageFilePaths(image->name, settingsPath, overlayPath))
    return true;
  // Its place in the list, so the order the user had comes back at the next start.
  uint32_t position = 0;
  {
    // The list lock ends with this block, before the image's own lock is taken, so this method
    // never holds both at once.
    CMutexGuard list(Mutex(), LockTimeoutMs());
    if (!list) return false;
    // Counts the images ahead of this one: the third in the list gets position 2.
    for (IMGINFO* i = FirstItem(); i && i != image; i = NextItem(i)) ++position;
  }
  // Composition on other threads reads the settings and writes the elements' rectangles.
  CMutexGuard guard(image->lock);
  if (!guard) return false;
  CConfigFile& s = *image->settings;
  // The fields are put into the settings first, since the comparison with the stored file below
  // needs the finished text.
  CFGGROUP* g = s.FindOrAddGroup("Settings");
  uint8_t rect[16];
  PutStoredRect(rect, image->Rect);
  s.SetString(g, "Name", std::string_view(image->name));
  s.SetValue(g, "Rect", kCfgBinary, 16, rect);
  s.SetDword(g, "BckColor", image->BckColor);
  s.SetDword(g, "Flags1", image->Flags1);
  s.SetDword(g, "CPos", image->CPos);
  s.SetDword(g, "CNeg", image->CNeg);
  s.SetDword(g, "rgbKey", image->rgbKey);
  s.SetString(g, "KeyImg", std::string_view(image->KeyImg));
  s.SetDword(g, "KeyDriver", image->KeyDriver);
  s.SetString(g, "MaskFile", std::string_view(image->MaskFile));
  s.SetDword(g, "MaskColor", image->MaskColor);
  s.SetDword(g, "ListOrder", position);
  // A file that already holds what would be written is left alone: every save of all
  // settings (and each exit) would otherwise replace and flush two files per image.
  bool ok = true;
  if (!platform::FileHolds(platform::NativePath(settingsPath), s.SaveToString()))
    ok = s.Save(settingsPath.c_str());
  image->overlay->SayElementsOutside();
  const std::string overlayText = image->overlay->SaveToString();
  std::string stored;
  // The overlay is written when its file cannot be read, is larger than kMaxComparedFile or
  // differs. SaveText gets the text already compared, so it is not built twice.
  if ((!platform::ReadRegularFile(platform::NativePath(overlayPath), stored, kMaxComparedFile) ||
       !COverlay::SameFileText(stored, overlayText)) &&
      !image->overlay->SaveText(overlayPath.c_str(), overlayText))
    ok = false;
  // Cleared only when both files are up to date, so a failed save stays due.
  if (ok) image->saveDueMs = 0;
  return ok;
}

// Empties the list even when nothing is found afterwards. The result tells whether the reading
// found stored images, not whether each was adopted.
bool CImgList::LoadAll(const std::function<bool()>& stop) {
  Clear();
  StoredImages stored = ReadStoredImages(GetProgramDirectory(), stop);
  // Only the images member is moved from, so stored.found can still be read below.
  AdoptStoredImages(std::move(stored.images));
  return stored.found;
}

// Replaces the whole list and takes over the settings and overlays that were read. Each image
// starts under its file's stem and takes the stored name only if that is usable.
void CImgList::AdoptStoredImages(std::vector<StoredImage> images) {
  Clear();
  for (StoredImage& stored : images) {
    const std::string& stem = stored.stem;
    IMGINFO* image = AddItem(nullptr, 0, stem.substr(0, kMaxImageName));
    if (!image) continue;
    image->composed = std::make_unique<COffscreenCanvas>();
    image->settings = std::move(stored.settings);
    // A missing overlay or settings object is replaced by an empty one, because other methods
    // expect both to exist.
    image->overlay = stored.overlay ? std::move(stored.overlay) : std::make_unique<COverlay>();
    image->background = std::make_unique<COffscreenCanvas>();
    image->mask = std::make_unique<COffscreenCanvas>();
    if (!image->settings) image->settings = std::make_unique<CConfigFile>();
    // An image whose settings were not read stays in the list with its default fields and whatever
    // overlay it has.
    if (!stored.settingsRead) continue;
    CConfigFile& s = *image->settings;
    CFGGROUP* g = s.FindGroup("Settings");
    std::string text;
    if (s.GetString(g, "Name", text) && !text.empty()) {
      text = text.substr(0, kMaxImageName);
      if (IsSafeImageName(text)) image->name = text;
      else
        LogMessage("Image", ("The stored image name \"" + text + "\" cannot be used; the image keeps the name \"" +
                             stem + "\".")
                                .c_str(),
                   nullptr, kLogWarning);
    }
    const CFGVALUE* rect = s.FindValue(g, "Rect");
    // The length check protects GetRectBytes, which does not check it itself. The name is settled
    // by now, so a warning about the frame names the image as the user knows it.
    if (rect && rect->data.size() >= 16) image->Rect = BoundedImageRect(GetRectBytes(rect->data), image->name);
    s.GetDword(g, "BckColor", &image->BckColor);
    s.GetDword(g, "Flags1", &image->Flags1);
    s.GetDword(g, "CPos", &image->CPos);
    s.GetDword(g, "CNeg", &image->CNeg);
    s.GetDword(g, "rgbKey", &image->rgbKey);
    if (s.GetString(g, "KeyImg", text)) image->KeyImg = text.substr(0, 1023);
    s.GetDword(g, "KeyDriver", &image->KeyDriver);
    if (s.GetString(g, "MaskFile", text)) image->MaskFile = text.substr(0, 1023);
    s.GetDword(g, "MaskColor", &image->MaskColor);
  }
}

// A driver is used either as the video background or by a video element of the overlay. The
// background's driver number counts only while the type is kBackgroundVideo, so a number left from
// an earlier choice is ignored.
bool CImgList::UsesDriver(uint32_t driverIndex, IMGINFO* image) {
  if (!image || !image->settings) return false;
  uint32_t type = 0, driver = 0;
  image->settings->GetGroupDword("Settings", "Type", &type);
  image->settings->GetGroupDword("Settings", "Driver", &driver);
  if (type == kBackgroundVideo && driver == driverIndex) return true;
  if (image->overlay)
    for (OVERLAYELEMENT* e = image->overlay->First(); e; e = e->next)
      if (e->Type == kElementVideo && e->Driver == driverIndex) return true;
  return false;
}

bool CImgList::AnyViewUsesDriver(uint32_t driverIndex) {
  // Images without an open view are passed over, since nobody is looking at their video.
  for (IMGINFO* image = FirstItem(); image; image = NextItem(image))
    if (image->ViewOpen() && UsesDriver(driverIndex, image)) return true;
  return false;
}

// Works out inUse afresh for every driver, then adds the drivers of the given image even if its
// view is not open. A null image just brings the marks up to date.
void CImgList::MarkDriversInUse(IMGINFO* image) {
  CDriverInfoList* drivers = GetOverlayServices().drivers;
  if (!drivers) return;
  for (DRIVERINFO* d = drivers->FirstItem(); d; d = CDriverInfoList::NextItem(d))
    d->inUse = (d->motion.enabled || AnyViewUsesDriver(d->driverIndex)) ? 1 : 0;
  if (image && image->settings) {
    uint32_t type = 0, driver = 0;
    image->settings->GetGroupDword("Settings", "Type", &type);
    image->settings->GetGroupDword("Settings", "Driver", &driver);
    if (type == kBackgroundVideo)
      if (DRIVERINFO* d = drivers->GetDriver(driver)) d->inUse = 1;
    if (image->overlay)
      for (OVERLAYELEMENT* e = image->overlay->First(); e; e = e->next)
        if (e->Type == kElementVideo)
          if (DRIVERINFO* d = drivers->GetDriver(e->Driver)) d->inUse = 1;
  }
  // Applied once at the end, when all the marks are final.
  drivers->ApplyFrameRate(-1);
}

void CImgList::MarkDriversInUseAt(int position) {
  // A negative position means the current image. One past the end gives null, which
  // MarkDriversInUse accepts.
  MarkDriversInUse(position < 0 ? GetCurImage() : GetImage(position));
}

// Unlike MarkDriversInUse it only takes drivers out of use. Drivers without a grab thread keep
// their mark, and one needed just by an image whose view is closed is set to frame rate 0.
void CImgList::PauseUnusedDrivers() {
  CDriverInfoList* drivers = GetOverlayServices().drivers;
  if (!drivers) return;
  for (DRIVERINFO* d = drivers->FirstItem(); d; d = CDriverInfoList::NextItem(d)) {
    if (!d->grabThread || d->motion.enabled || AnyViewUsesDriver(d->driverIndex)) continue;
    d->inUse = 0;
    drivers->SetFrameRate(d->driverIndex, 0);
  }
}
