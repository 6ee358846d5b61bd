#pragma once
// COverlay: the ordered overlay elements of one image, drawn first to last over the
// image's background, and the ".ovl" overlay file they are stored in.
//
// No lock of its own: its image's lock guards it. Composition reads it under that
// lock on whichever thread composes; the editor changes it on the interface thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "capture/overlay_element.h"
#include "imaging/gdi_types.h"

class COffscreenCanvas;

class COverlay {
 public:
  COverlay() = default;
  virtual ~COverlay();
  COverlay(const COverlay&) = delete;
  COverlay& operator=(const COverlay&) = delete;

  // A new element copied from `record` (zeroed without one), without effects, cached
  // picture, download or previous Data, auto-sized when its Rect is empty, linked last.
  OVERLAYELEMENT* AddElement(const OVERLAYELEMENT* record);
  // Unlinks it; with deleteIt also frees it and what it owns. False when not linked here.
  bool RemoveElement(OVERLAYELEMENT* element, bool deleteIt);
  bool MoveBackward(OVERLAYELEMENT* element);
  bool MoveForward(OVERLAYELEMENT* element);
  bool MoveToTop(OVERLAYELEMENT* element);
  // Links an unlinked element after `after` (at the end when null).
  bool InsertAfter(OVERLAYELEMENT* element, OVERLAYELEMENT* after);
  // The smallest element whose Rect contains the point, searching after `after`.
  OVERLAYELEMENT* HitTest(POINT point, OVERLAYELEMENT* after = nullptr) const;
  bool Contains(const OVERLAYELEMENT* element) const;
  void Clear();

  // The overlay file. Load replaces (or with merge appends) and remembers the name;
  // false, with nothing changed, when the file cannot be read or holds no element record
  // (an empty file is an overlay without elements). Save without a name writes the
  // remembered file; false when the write fails.
  bool Load(const char* fileName, bool merge);
  bool Save(const char* fileName = nullptr);
  // The file text Save would write: every element, also one that lies outside its picture,
  // so that it can be dragged back.
  std::string SaveToString() const;
  // Says in the event log that an element lies outside its picture (it and its Scale share
  // 5 pixels or less either way), once for each time it leaves; the overlay file's writers
  // call it. Under the lock the composition holds.
  void SayElementsOutside();
  // Save with the text SaveToString gave.
  bool SaveText(const char* fileName, const std::string& text);
  // Whether two overlay file texts hold the same overlay, apart from the Data that
  // elements make anew at every drawing (a clock's time), which is no change to keep.
  static bool SameFileText(const std::string& a, const std::string& b);

  // Draws every element onto the canvas for the frame rectangle (element renderer).
  // fillUnder, when given, paints what lies under the elements first; it is left out when
  // the first element hid the whole frame with opaque pixels. With changedFilesOnly, a
  // refresh reads a picture file again only when the file changed on disk or `generation`
  // (its image's, see IMGINFO::Generation) moved on since the file was read.
  int Draw(COffscreenCanvas* dc, const RECT* frame, bool placeholder, bool refresh,
           const std::function<void()>& fillUnder = nullptr, bool changedFilesOnly = false,
           uint64_t generation = 0);

  // Counts every change of the element list (an element added, removed, moved or loaded);
  // an edit of an element's values is counted by its image (IMGINFO::MarkEdited).
  uint64_t Changes() const { return changes_.load(std::memory_order_acquire); }

  // The element list's label for an element; false (and "Element") for an unknown type.
  static bool GetElementName(const OVERLAYELEMENT* element, std::string& out);

  OVERLAYELEMENT* First() const { return first_; }
  OVERLAYELEMENT* Last() const { return last_; }
  uint32_t Count() const { return count_; }
  const RECT& FrameRect() const { return frame_; }
  const std::string& FileName() const { return fileName_; }

 private:
  void Link(OVERLAYELEMENT* element, OVERLAYELEMENT* after);
  void Unlink(OVERLAYELEMENT* element);

  RECT frame_{};
  std::atomic<uint64_t> changes_{0};
  uint32_t count_ = 0;
  OVERLAYELEMENT* first_ = nullptr;
  OVERLAYELEMENT* last_ = nullptr;
  std::string fileName_;
};

// "Foreground Window" for 0, "CPU Load" for 1, null otherwise.
const char* GetSpecialTextName(uint32_t kind);
// The insertion cursor resource of an element type; 0 for an unknown type.
uint32_t GetElementCursor(uint32_t type);

// Grows a new or edited element so that its text fits (element renderer). True when it grew.
bool AutoSizeElement(OVERLAYELEMENT* element);
