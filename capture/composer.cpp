// Frame composition: an image's background, colour key, overlay elements and mask or
// frame picture, composed into its composed canvas under the image's lock.
#include <strings.h>

#include <functional>

#include "capture/composer_driver_frames.h"
#include "capture/element_download.h"
#include "capture/element_types.h"
#include "capture/image_list.h"
#include "capture/overlay.h"
#include "capture/overlay_services.h"
#include "capture/shared_picture.h"
#include "capture/driver_info_list.h"
#include "foundation/config_file.h"
#include "foundation/date_time.h"
#include "imaging/gdi_functions.h"
#include "imaging/image_wrapper.h"
#include "imaging/offscreen_canvas.h"
#include "platform/file_version.h"
#include "platform/files.h"

namespace {

constexpr COLORREF kMissingPicture = 0x282828;
// Waiting for another image's lock while holding one's own: short, so that two images
// keyed on each other on two threads cannot hold each other up.
constexpr uint32_t kKeyImageLockMs = 100;

bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

struct ImageSettings {
  uint32_t type = 0;
  uint32_t driver = 0;
  std::string backgroundFile;
};

ImageSettings ReadSettings(CConfigFile& s) {
  ImageSettings out;
  CMutexGuard guard(s.Mutex());
  const CFGGROUP* g = s.FindGroup("Settings");
  s.GetDword(g, "Type", &out.type);
  s.GetDword(g, "Driver", &out.driver);
  std::string text;
  if (s.GetString(g, "BckImage", text)) out.backgroundFile = text.substr(0, 1023);
  return out;
}

platform::FileVersion PictureFileVersion(const std::string& file) {
  return platform::FileVersionOf(platform::NativePath(file));
}

// Whether a picture read into a canvas from `loaded` is still the one to show: the same
// name and, at a refresh, the file still at the version it was read at.
bool StillLoaded(const std::string& loaded, const platform::FileVersion& version, const std::string& file,
                 bool refresh) {
  return SameName(loaded, file) && (!refresh || version == PictureFileVersion(file));
}

bool LoadPictureInto(const std::string& file, COffscreenCanvas* canvas, const RECT& rect, bool grey) {
  CImageWrapper picture;
  if (file.empty() || !picture.Load(file.c_str())) return false;
  if (grey) picture.Grayscale();
  if (!canvas->Create(nullptr, &rect)) return false;
  canvas->DeleteMask();
  return picture.Draw(canvas, &rect, 1);
}

CanvasDrawOptions KeyDrawOptions(const IMGINFO& image) {
  CanvasDrawOptions o;
  o.transparent = true;
  o.keyColor = image.rgbKey;
  o.upperTolerance = static_cast<int>(image.CPos);
  o.lowerTolerance = static_cast<int>(image.CNeg);
  o.softEdges = (image.Flags1 & kImageHardKeyEdges) == 0;
  return o;
}

RECT OriginRect(const RECT& r) { return RECT{0, 0, r.right - r.left, r.bottom - r.top}; }

// The frames a device has delivered; 0 for one not connected.
uint32_t DeviceFrames(CDriverInfoList* drivers, uint32_t index) {
  DRIVERINFO* d = drivers ? drivers->FindDriver(index) : nullptr;
  return d && d->grabThread ? d->grabThread->FrameCount() : 0;
}

// Whether a device grabs at a pace of its own, so that a composition need not ask it for
// a frame: the next one comes anyway, and one asked for at every composition would make
// every composition out of date at once.
bool DevicePaces(CDriverInfoList* drivers, uint32_t index) {
  DRIVERINFO* d = drivers ? drivers->FindDriver(index) : nullptr;
  return d && d->grabThread && d->grabThread->GetFrameRate() > 0;
}

}  // namespace

// One use of an image by a composing thread; Remove waits for it to end.
class CImgList::Use {
 public:
  explicit Use(IMGINFO* image) : image_(image) {
    if (image_) image_->users.fetch_add(1);
  }
  ~Use() {
    if (image_) image_->users.fetch_sub(1);
  }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;

 private:
  IMGINFO* image_;
};

IMGINFO* CImgList::Acquire(const char* name, int position) {
  CMutexGuard guard(Mutex(), LockTimeoutMs());
  if (!guard) return nullptr;
  IMGINFO* image = name ? FindImage(name) : GetImage(position < 0 ? current_ : position);
  if (image) image->users.fetch_add(1);
  return image;
}

namespace {

// The image's key picture file at the size `whole`, loaded again only when its name, its
// file on disk (with refresh) or that size changed; null when it cannot be loaded.
const COffscreenCanvas* KeyFilePicture(IMGINFO& image, const RECT& whole, bool refresh) {
  if (!image.key) image.key = std::make_unique<COffscreenCanvas>();
  if (!image.key->IsCreated() || image.key->GetRect() != whole ||
      !StillLoaded(image.keyCacheName, image.keyVersion, image.KeyImg, refresh)) {
    image.keyVersion = PictureFileVersion(image.KeyImg);
    if (!LoadPictureInto(image.KeyImg, image.key.get(), whole, false)) return nullptr;
    image.keyCacheName = image.KeyImg;
  }
  return image.key.get();
}

}  // namespace

bool CImgList::GetKeySource(COffscreenCanvas* target, IMGINFO* image, bool refresh) {
  if (!target || !target->IsCreated() || !image) return false;
  const RECT whole = target->GetRect();
  if (image->Flags1 & kImageKeyFile) {
    const COffscreenCanvas* key = KeyFilePicture(*image, whole, refresh);
    return key && key->DrawWith(target, &whole, 1, CanvasDrawOptions{});
  }
  if (image->Flags1 & kImageKeyImage) {
    IMGINFO* other = Acquire(image->KeyImg.c_str(), 0);
    if (!other) return false;
    bool ok = false;
    // A key image not shown yet is composed now (an image in composition has its canvas
    // made already, so two images keyed on each other do not recurse).
    if (other != image && other->composed && !other->composed->IsCreated()) EnsureComposed(other);
    if (other != image) {
      CMutexGuard otherLock(other->lock, kKeyImageLockMs);
      if (otherLock && other->composed && other->composed->IsCreated())
        ok = other->composed->DrawWith(target, &whole, 1, CanvasDrawOptions{});
    }
    other->users.fetch_sub(1);
    return ok;
  }
  if (image->Flags1 & kImageKeyDriver) {
    bool ok = false;
    WithDriverPicture(GetOverlayServices().drivers, image->KeyDriver, false, [&](const COffscreenCanvas* source) {
      if (source) ok = source->DrawWith(target, &whole, 1, CanvasDrawOptions{});
    });
    return ok;
  }
  return false;
}

bool CImgList::DrawBackground(const COffscreenCanvas& picture, IMGINFO* image, bool refresh) {
  COffscreenCanvas* composed = image->composed.get();
  const RECT whole = composed->GetRect();
  if (image->Flags1 & kImageColorKey) {
    if (image->Flags1 & kImageKeyFile) {
      // The key picture is read where the key shows it, in the same pass, instead of
      // being copied in first and drawn over.
      if (const COffscreenCanvas* key = KeyFilePicture(*image, whole, refresh))
        return picture.DrawWithOver(composed, *key, &whole, 1, KeyDrawOptions(*image));
    } else if (GetKeySource(composed, image, refresh)) {
      return picture.DrawWith(composed, &whole, 1, KeyDrawOptions(*image));
    }
  }
  return picture.DrawWith(composed, &whole, 1, CanvasDrawOptions{});
}

int CImgList::BuildImage(IMGINFO* image, bool grab) { return Compose(image, grab, grab, false); }

int CImgList::Compose(IMGINFO* image, bool requestFrame, bool refresh, bool changedFilesOnly) {
  if (!image || !image->composed || !image->settings || !image->overlay) return 0;
  Use use(image);
  CMutexGuard guard(image->lock);
  if (!guard) return 0;
  const ImageSettings settings = ReadSettings(*image->settings);
  COffscreenCanvas* composed = image->composed.get();

  // The colour background is painted by the overlay's drawing, which leaves it out under a
  // first element that hides the whole picture.
  std::function<void()> fillUnder;
  if (settings.type == kBackgroundColor) {
    if (!composed->Create(nullptr, &image->Rect)) return 0;
    fillUnder = [composed, color = image->BckColor] {
      const RECT whole = composed->GetRect();
      FillSolid(composed, &whole, color);
    };
  } else if (settings.type == kBackgroundVideo) {
    bool made = true;
    WithDriverPicture(GetOverlayServices().drivers, settings.driver, requestFrame, [&](const COffscreenCanvas* source) {
      // The image follows the video's size unless it keeps its own rectangle.
      if (!(image->Flags1 & kImageOwnRect) && source && source->GetRect() != OriginRect(image->Rect))
        image->Rect = source->GetRect();
      if (!composed->Create(nullptr, &image->Rect)) {
        made = false;
        return;
      }
      const RECT whole = composed->GetRect();
      if (!source) {
        FillSolid(composed, &whole, kMissingPicture);
        return;
      }
      // The frame is shared with other threads: keyed drawing reads it without changing it.
      DrawBackground(*source, image, refresh);
    });
    if (!made) return 0;
  } else if (settings.type == kBackgroundPicture) {
    if (!composed->Create(nullptr, &image->Rect)) return 0;
    const RECT whole = composed->GetRect();
    COffscreenCanvas* background = image->background.get();
    if (background &&
        (!background->IsCreated() ||
         !StillLoaded(image->backgroundCacheName, image->backgroundVersion, settings.backgroundFile, refresh))) {
      // A picture that cannot be loaded leaves the previous one, and is tried again once
      // its name or its file changes.
      image->backgroundVersion = PictureFileVersion(settings.backgroundFile);
      if (LoadPictureInto(settings.backgroundFile, background, OriginRect(image->Rect), false))
        image->backgroundCacheName = settings.backgroundFile;
    }
    if (!background || !background->IsCreated() || !DrawBackground(*background, image, refresh))
      FillSolid(composed, &whole, kMissingPicture);
  }
  if (!composed->IsCreated()) return 0;

  const RECT frame = composed->GetRect();
  const int result =
      image->overlay->Draw(composed, &frame, true, refresh, fillUnder, changedFilesOnly, image->Generation());

  if (image->Flags1 & kImageMask) {
    COffscreenCanvas* mask = image->mask.get();
    const uint32_t mode = image->Flags1 & kImageGreyMask;
    if (mask && (!mask->IsCreated() || mode != (image->maskModeAtLoad & kImageGreyMask) ||
                 !StillLoaded(image->maskCacheName, image->maskVersion, image->MaskFile, refresh))) {
      image->maskVersion = PictureFileVersion(image->MaskFile);
      if (LoadPictureInto(image->MaskFile, mask, frame, mode != 0)) {
        image->maskModeAtLoad = mode;
        image->maskCacheName = image->MaskFile;
      }
    }
    if (mask && mask->IsCreated()) {
      if (mode) {
        composed->ApplyMask(mask, image->MaskColor);
      } else {
        CanvasDrawOptions white;
        white.transparent = true;
        white.keyColor = 0xFFFFFF;
        mask->DrawWith(composed, &frame, 1, white);
      }
    }
  }
  return result;
}

int CImgList::UpdateImage(int position, bool grab) {
  IMGINFO* image = Acquire(nullptr, position);
  if (!image) return 0;
  const int result = BuildImage(image, grab);
  image->users.fetch_sub(1);
  return result;
}

bool CImgList::EnsureComposed(IMGINFO* image) {
  if (!image || !image->composed) return false;
  {
    CMutexGuard guard(image->lock);
    if (!guard) return false;
    if (image->composed->IsCreated()) return true;
  }
  BuildImage(image, false);
  CMutexGuard guard(image->lock);
  return guard && image->composed->IsCreated();
}

int CImgList::BuildImageByName(const char* name, bool grab) {
  if (!name) return 0;
  IMGINFO* image = Acquire(name, 0);
  if (!image) return 0;
  const int result = BuildImage(image, grab);
  image->users.fetch_sub(1);
  return result;
}

bool CImgList::CopyLocked(IMGINFO* image, CImageWrapper* out, int width, int height) {
  CMutexGuard guard(image->lock);
  if (!guard || !image->composed || !image->composed->IsCreated()) return false;
  if (width > 0 && height > 0) {
    COffscreenCanvas scaled;
    RECT r{0, 0, width, height};
    if (!scaled.Create(nullptr, &r) || !image->composed->DrawWith(&scaled, &r, 1, CanvasDrawOptions{})) return false;
    return out->FromBitmap(&scaled) && out->IsValid();
  }
  return out->FromBitmap(image->composed.get()) && out->IsValid();
}

bool CImgList::CopyImageAt(int position, CImageWrapper* out) {
  if (!out) return false;
  IMGINFO* image = Acquire(nullptr, position);
  if (!image) return false;
  EnsureComposed(image);
  const bool ok = CopyLocked(image, out, 0, 0);
  image->users.fetch_sub(1);
  return ok;
}

bool CImgList::CopyImage(const char* name, CImageWrapper* out, int width, int height) {
  if (!out || !name) return false;
  IMGINFO* image = Acquire(name, 0);
  if (!image) return false;
  EnsureComposed(image);
  const bool ok = CopyLocked(image, out, width, height);
  image->users.fetch_sub(1);
  return ok;
}

namespace {

// The stamp of the image and whether its background device wants a frame asked of it;
// the image's lock is held.
ImageStamp StampOf(IMGINFO& image, bool& requestFrame) {
  ImageStamp stamp;
  requestFrame = false;
  // Read first: an edit that comes while the rest is gathered moves it on, and the next
  // caller composes again.
  stamp.generation = image.Generation();
  CDriverInfoList* drivers = GetOverlayServices().drivers;
  const ImageSettings settings = ReadSettings(*image.settings);
  ImageValues& v = stamp.values;
  v.type = settings.type;
  v.driver = settings.driver;
  v.backgroundFile = settings.backgroundFile;
  v.rect = image.Rect;
  v.backgroundColor = image.BckColor;
  v.flags1 = image.Flags1;
  v.keyUpper = image.CPos;
  v.keyLower = image.CNeg;
  v.keyColor = image.rgbKey;
  v.keyImage = image.KeyImg;
  v.keyDriver = image.KeyDriver;
  v.maskFile = image.MaskFile;
  v.maskColor = image.MaskColor;
  const bool keyed = (image.Flags1 & kImageColorKey) != 0;
  stamp.current = !keyed || (image.Flags1 & kImageKeyImage) == 0;
  if (settings.type == kBackgroundVideo) {
    stamp.frames.push_back(DeviceFrames(drivers, settings.driver));
    requestFrame = !DevicePaces(drivers, settings.driver);
  }
  if (settings.type == kBackgroundPicture) stamp.files.push_back(PictureFileVersion(settings.backgroundFile));
  if (keyed && (image.Flags1 & kImageKeyFile)) stamp.files.push_back(PictureFileVersion(image.KeyImg));
  if (keyed && (image.Flags1 & kImageKeyDriver)) stamp.frames.push_back(DeviceFrames(drivers, image.KeyDriver));
  if (image.Flags1 & kImageMask) stamp.files.push_back(PictureFileVersion(image.MaskFile));
  bool clocked = false;
  for (const OVERLAYELEMENT* e = image.overlay->First(); e; e = e->next) {
    if (e->Type == kElementVideo) stamp.frames.push_back(DeviceFrames(drivers, e->Driver));
    if (e->Type == kElementImageFile || e->Type == kElementWatermark)
      stamp.files.push_back(PictureFileVersion(e->Data));
    // A download that arrived is shown by the next composition.
    if (e->Type == kElementInternetImage && e->download && e->download->HasResult()) stamp.current = false;
    const ElementTypeInfo* type = FindElementType(e->Type);
    if (!type) continue;
    if (type->changes == ElementTypeInfo::kAlways) stamp.current = false;
    if (type->changes == ElementTypeInfo::kEachSecond) clocked = true;
  }
  if (clocked) stamp.second = ClockSeconds();  // the clock the time elements draw
  return stamp;
}

}  // namespace

bool CImgList::RefreshShared(IMGINFO* image) {
  SharedPicture& shared = *image->shared;
  if (!image->composed || !image->settings || !image->overlay) return false;
  CMutexGuard guard(image->lock);
  if (!guard) return false;
  bool requestFrame = false;
  ImageStamp stamp = StampOf(*image, requestFrame);
  if (shared.valid && stamp.current && stamp == shared.stamp) return true;
  shared.valid = false;
  shared.encodings.clear();
  if (Compose(image, requestFrame, true, true) <= 0) return false;
  ++shared.compositions;
  if (!image->composed->IsCreated()) return false;
  // The one value a composition changes: the frame follows the video's size. The frames,
  // files and second are those from before (what came meanwhile makes the next caller
  // compose again); a composition that ran into the next second may show either one.
  stamp.values.rect = image->Rect;
  shared.valid = stamp.current && (stamp.second == 0 || ClockSeconds() == stamp.second);
  shared.stamp = std::move(stamp);
  return true;
}

bool CImgList::ComposeIfChanged(const char* name) {
  if (!name) return false;
  IMGINFO* image = Acquire(name, 0);
  if (!image) return false;
  bool ok;
  {
    std::lock_guard<std::mutex> lock(image->shared->mutex);
    ok = RefreshShared(image);
  }
  image->users.fetch_sub(1);
  return ok;
}

SharedPictureResult CImgList::EncodeShared(const char* name, const char* typeName, int quality, SharedBytes& out,
                                           std::string* error) {
  out.reset();
  if (!name) return SharedPictureResult::kNoImage;
  IMGINFO* image = Acquire(name, 0);
  if (!image) return SharedPictureResult::kNoImage;
  SharedPictureResult result = SharedPictureResult::kOk;
  {
    SharedPicture& shared = *image->shared;
    std::lock_guard<std::mutex> lock(shared.mutex);
    const int format = GetImageType(typeName);
    const int q = quality < 0 ? CImageWrapper::kDefaultJpegQuality : quality;
    // The image's lock stays held from the composition to its encoding: the composed canvas
    // is encoded where it lies, never copied, and nothing composes it meanwhile.
    CMutexGuard guard(image->lock);
    if (!guard || !RefreshShared(image)) {
      result = SharedPictureResult::kComposeFailed;
    } else {
      for (const SharedPicture::Encoding& e : shared.encodings)
        if (e.format == format && e.quality == q) out = e.bytes;
      if (!out) {
        auto bytes = std::make_shared<std::vector<uint8_t>>();
        std::string why;
        if (!CImageWrapper::EncodeCanvas(*image->composed, typeName, q, *bytes, why)) {
          if (error) *error = why;
          result = SharedPictureResult::kEncodeFailed;
        } else {
          out = std::move(bytes);
          // Only a picture that stays current is worth keeping encoded.
          if (shared.valid) shared.encodings.push_back({format, q, out});
        }
      }
    }
  }
  image->users.fetch_sub(1);
  return result;
}

uint64_t CImgList::SharedCompositions(const char* name) {
  IMGINFO* image = name ? Acquire(name, 0) : nullptr;
  if (!image) return 0;
  uint64_t n;
  {
    std::lock_guard<std::mutex> lock(image->shared->mutex);
    n = image->shared->compositions;
  }
  image->users.fetch_sub(1);
  return n;
}
