#pragma once
// The named images of the program: each a background (colour, live video or picture),
// optionally colour-keyed against a key source, with its overlay elements on top and
// an optional frame or mask picture over everything. Stored as "<name>.llo" (settings)
// and "<name>.ovl" (overlay) in the program folder.
//
// Threads: the interface thread adds, edits and removes images; composition and
// copying out (BuildImage, CopyImage...) may run on any thread and take the image's
// own lock (3000 ms, failing quietly). A thread that composes holds a use of the
// image, taken under the list's lock, so Remove waits for it before freeing the image.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/locked_list.h"
#include "foundation/mutex_lock.h"
#include "imaging/gdi_types.h"
#include "platform/file_version.h"

class CConfigFile;
class COffscreenCanvas;
class COverlay;
class CImageWrapper;
struct SharedPicture;
struct StoredImage;

// An image's picture encoded once and handed to every caller while it stays current.
using SharedBytes = std::shared_ptr<const std::vector<uint8_t>>;

enum class SharedPictureResult { kOk, kNoImage, kComposeFailed, kEncodeFailed };

// Flags1 bits of an image.
enum : uint32_t {
  kImageOwnRect = 0x1,
  kImageColorKey = 0x2,
  kImageKeyFile = 0x4,
  kImageKeyImage = 0x8,
  kImageKeyDriver = 0x10,
  kImageHardKeyEdges = 0x20,
  kImageMask = 0x40,
  kImageGreyMask = 0x80,
};

// Background kinds ("Settings"/"Type" of an image's settings store).
enum : uint32_t { kBackgroundColor = 0, kBackgroundVideo = 1, kBackgroundPicture = 2 };

// The interface's floating view window of an image; the interface sets it.
class IImageView {
 public:
  virtual ~IImageView() = default;
  // Whether the window exists (is open).
  virtual bool IsWindow() const = 0;
  // Interface thread: the image was composed anew while its window is open.
  virtual void PictureChanged() {}
};

struct IMGINFO : LISTNODE {
  // name: LISTNODE::name, at most 255 bytes, unique in the list ignoring case.
  std::string backgroundCacheName;  // BckImage last loaded into the background canvas
  RECT Rect{0, 0, 320, 240};
  COLORREF BckColor = 0;
  uint32_t Flags1 = 0;
  uint32_t maskModeAtLoad = 0;
  uint32_t CPos = 0;
  uint32_t CNeg = 0;
  COLORREF rgbKey = 0;
  std::string KeyImg;
  std::string keyCacheName;
  std::string MaskFile;
  std::string maskCacheName;
  uint32_t KeyDriver = 0;
  COLORREF MaskColor = 0xFFFFFF;

  std::unique_ptr<COffscreenCanvas> composed;
  std::unique_ptr<CConfigFile> settings;
  std::unique_ptr<COverlay> overlay;
  std::unique_ptr<COffscreenCanvas> background;
  std::unique_ptr<COffscreenCanvas> key;  // made on first use
  std::unique_ptr<COffscreenCanvas> mask;
  std::unique_ptr<IImageView> view;
  CMutexLock lock;  // guards composing and copying out
  std::unique_ptr<SharedPicture> shared;  // the last composition's copy and its encodings

  // The versions of the background, key and mask picture files last read into their canvases.
  platform::FileVersion backgroundVersion;
  platform::FileVersion keyVersion;
  platform::FileVersion maskVersion;

  std::atomic<int> users{0};  // threads composing or copying it right now
  // Interface thread: when (interface clock, ms) the image's files are due to be written
  // after its last edit; 0 while nothing waits to be written.
  int64_t saveDueMs = 0;

  IMGINFO();
  ~IMGINFO() override;
  IMGINFO(const IMGINFO&) = delete;
  IMGINFO& operator=(const IMGINFO&) = delete;

  bool ViewOpen() const { return view && view->IsWindow(); }

  // Says that what the image is made of was edited: one of its values, its settings store
  // or one of its elements' values. Every writer calls it after the write; the image's
  // shared picture is current only while the generation stays the same. Any thread.
  void MarkEdited() { edits_.fetch_add(1, std::memory_order_acq_rel); }
  // Its edits and its overlay's changes of the element list (COverlay::Changes).
  uint64_t Generation() const;

 private:
  std::atomic<uint64_t> edits_{0};
};

class CImgList : public TLockedList<IMGINFO> {
 public:
  CImgList() = default;
  ~CImgList() override;

  // The image of that name (ignoring case), made when missing. Null when it cannot be
  // made, or when the name could not be a file name in the program folder (empty,
  // "." or "..", or holding '/' or '\'), which is logged.
  IMGINFO* AddImage(const char* name);
  IMGINFO* FindImage(const char* name);
  // Gives the image a new name (cut to 255 bytes) when no image has that name (ignoring
  // case) and it can be a file name; the image's stored files move with it, so the old
  // name's files are not left to load as a second image at the next start. False when
  // the name is refused or the list's lock cannot be had.
  bool RenameImage(IMGINFO* image, const std::string& name);
  // Only an image with its composed canvas and settings store.
  IMGINFO* GetImage(int position);
  IMGINFO* GetCurImage() { return GetImage(current_); }
  int GetCurrentPosition() const { return current_; }
  void SetCurrentPosition(int position) { current_ = position; }

  // Deletes the image's two files (failures ignored), unlinks it and, with deleteIt,
  // frees it once no other thread composes it.
  bool Remove(LISTNODE* node, bool deleteIt) override;
  // Idles every capture driver, then frees every image.
  void Clear() override;

  // Writes every image's two files (each replaced whole, never half-written).
  bool SaveAll();
  // Writes one image's settings and overlay files under its lock, each only when the file
  // does not already hold what would be written; false when the lock cannot be had or a
  // write fails (which is logged).
  bool SaveImage(IMGINFO* image);
  // Every "*.llo" file of the program folder in name order; false when there is none.
  // Nothing is composed: an image is composed when it is first shown, copied or published
  // (EnsureComposed), so a long list costs no pictures until they are needed. `stop`, asked
  // before each image, ends the load early (a termination request) with the images read so far.
  bool LoadAll(const std::function<bool()>& stop = {});
  // Replaces every image with the ones read (ReadStoredImages), in their order, in one call
  // on the interface thread: nothing that thread runs sees a part of them.
  void AdoptStoredImages(std::vector<StoredImage> images);

  bool UsesDriver(uint32_t driverIndex, IMGINFO* image);
  bool AnyViewUsesDriver(uint32_t driverIndex);
  void MarkDriversInUse(IMGINFO* image);
  void MarkDriversInUseAt(int position);
  void PauseUnusedDrivers();

  // ---- composition ----
  // Composes the image into its composed canvas; the overlay's result, or 0 when the
  // lock timed out or the canvas cannot be made. With grab, a device that shows is asked
  // for a new frame, picture elements are read again, and the background, key and mask
  // pictures are read again when their files changed on disk.
  int BuildImage(IMGINFO* image, bool grab);
  int UpdateImage(int position, bool grab);
  int BuildImageByName(const char* name, bool grab);
  // Composes the image unless it has a picture already; true when it has one after.
  bool EnsureComposed(IMGINFO* image);
  // Copies the composed picture into the image object; false without one or on a
  // lock time-out.
  bool CopyImageAt(int position, CImageWrapper* out);
  // The named image, stretched to width x height first when both are positive.
  bool CopyImage(const char* name, CImageWrapper* out, int width = 0, int height = 0);
  // With refresh, a key picture file that changed on disk is read again.
  bool GetKeySource(COffscreenCanvas* target, IMGINFO* image, bool refresh = false);

  // ---- the shared picture ----
  // A composition is current while nothing the image shows has changed: its generation
  // (every edit, IMGINFO::MarkEdited, and every change of its element list), its own
  // values and the background kind, device and file of its settings, the version on disk
  // of each picture file it reads, the frame count of each device it shows, the second of
  // the clock while it shows an element that changes with it (a time, a date, a special
  // text, an internet image), and no download waiting to be shown. An image keyed on
  // another image or showing the screen is never current.
  // Composes the image (with a grab) unless its last composition made here is current.
  bool ComposeIfChanged(const char* name);
  // The image's current picture encoded as the type of `typeName` ("file.jpg") at
  // `quality` (negative: the codec's default), composed and encoded only when no current
  // encoding exists, so every caller of the same moment gets the same bytes.
  SharedPictureResult EncodeShared(const char* name, const char* typeName, int quality, SharedBytes& out,
                                   std::string* error = nullptr);
  // How many compositions the shared picture of the image has made.
  uint64_t SharedCompositions(const char* name);

  // The settings and overlay file paths of an image name; false for a name that is no
  // safe file name.
  static bool ImageFilePaths(const std::string& name, std::string& settingsPath, std::string& overlayPath);
  static bool IsSafeImageName(const std::string& name);

 protected:
  void OnDelete(LISTNODE* node) override;
  uint32_t NodeSize() const override { return kRawHeaderSize + 64; }

 private:
  // A use of an image, taken under the list lock so that Remove cannot free it meanwhile.
  class Use;
  IMGINFO* Acquire(const char* name, int position);
  bool CopyLocked(IMGINFO* image, CImageWrapper* out, int width, int height);
  // With changedFilesOnly, a refresh reads a picture element's file again only when it
  // changed (COverlay::Draw).
  int Compose(IMGINFO* image, bool requestFrame, bool refresh, bool changedFilesOnly);
  // Draws a background picture over the whole composed canvas, through the colour key
  // when it is on and its source can be had; with refresh, a key picture file changed on
  // disk is read again.
  bool DrawBackground(const COffscreenCanvas& picture, IMGINFO* image, bool refresh);
  // Brings the image's shared picture up to date; its mutex is held.
  bool RefreshShared(IMGINFO* image);

  int current_ = 0;
};
