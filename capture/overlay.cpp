/*
 * Keeps the elements of an image in an owned, doubly linked list and moves them to and from the
 * overlay file. Link and Unlink do all relinking of single elements, and like Clear they advance
 * changes_, by which others notice that the list changed. List order is stacking order, with the
 * top element last, and saving and loading preserve it. Load checks a file before it gives up the
 * present elements, then passes each accepted record through AddElement, which copies and limits
 * it.
 */
#include "capture/overlay.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "capture/element_types.h"
#include "foundation/config_file.h"
#include "foundation/event_log.h"
#include "imaging/image_fx.h"
#include "imaging/offscreen_canvas.h"

COverlay::~COverlay() { Clear(); }

// A null `after` means the end of the list, so nothing can be linked in front of the first element
// directly. The element must not be in a list already, or its old neighbours would keep pointing
// at it.
void COverlay::Link(OVERLAYELEMENT* e, OVERLAYELEMENT* after) {
  if (!after) after = last_;
  e->prev = after;
  e->next = after ? after->next : first_;
  if (e->next) e->next->prev = e;
  else last_ = e;
  if (after) after->next = e;
  else first_ = e;
  ++count_;
  changes_.fetch_add(1, std::memory_order_acq_rel);
}

// The element must be in this list; the callers ask Contains first. It is not freed, and its
// cleared links let it be linked again.
void COverlay::Unlink(OVERLAYELEMENT* e) {
  if (e->prev) e->prev->next = e->next;
  else first_ = e->next;
  if (e->next) e->next->prev = e->prev;
  else last_ = e->prev;
  e->next = e->prev = nullptr;
  --count_;
  changes_.fetch_add(1, std::memory_order_acq_rel);
}

OVERLAYELEMENT* COverlay::AddElement(const OVERLAYELEMENT* record) {
  auto* e = new (std::nothrow) OVERLAYELEMENT;
  if (!e) return nullptr;
  // The list owns this copy; the caller keeps the record.
  if (record) e->CopyValuesFrom(*record);
  // What belongs to the running program never comes along with a copied record.
  e->PrevData.clear();
  e->NextDownloadTick = 0;
  ClampElementRect(e->Rect);
  ClampElementRect(e->Scale);
  e->Format = ClipElementText(e->Format);
  e->Data = ClipElementText(e->Data);
  // Done before Link, so the element has its size by the time changes_ announces it.
  if (e->Rect.Width() == 0 || e->Rect.Height() == 0) AutoSizeElement(e);
  Link(e, nullptr);
  return e;
}

// Compares addresses and never reads through `element`, so callers can ask before they touch the
// pointer.
bool COverlay::Contains(const OVERLAYELEMENT* element) const {
  if (!element) return false;
  for (const OVERLAYELEMENT* e = first_; e; e = e->next)
    if (e == element) return true;
  return false;
}

bool COverlay::RemoveElement(OVERLAYELEMENT* element, bool deleteIt) {
  if (!Contains(element)) return false;
  Unlink(element);
  // Without deleteIt the caller now owns the element, and may put it back with InsertAfter or
  // delete it.
  if (deleteIt) delete element;
  return true;
}

bool COverlay::MoveBackward(OVERLAYELEMENT* e) {
  if (!Contains(e) || !e->prev) return false;
  // Swapping with the predecessor is moving the predecessor forward past it.
  OVERLAYELEMENT* p = e->prev;
  // From A, B, C, moving C backward takes out B and links it after C, giving A, C, B. This also
  // reaches the first place, which Link cannot address.
  Unlink(p);
  Link(p, e);
  return true;
}

bool COverlay::MoveForward(OVERLAYELEMENT* e) {
  if (!Contains(e) || !e->next) return false;
  OVERLAYELEMENT* after = e->next;
  Unlink(e);
  Link(e, after);
  return true;
}

bool COverlay::MoveToTop(OVERLAYELEMENT* e) {
  if (!Contains(e)) return false;
  // Already on top counts as success and leaves changes_ alone, whereas MoveForward returns false
  // there.
  if (!e->next) return true;
  Unlink(e);
  Link(e, nullptr);
  return true;
}

bool COverlay::InsertAfter(OVERLAYELEMENT* e, OVERLAYELEMENT* after) {
  // On a refusal the element still belongs to the caller; on success the list owns it.
  if (!e || Contains(e) || (after && !Contains(after))) return false;
  Link(e, after);
  return true;
}

// Picks the smallest element under the point, so a small one stays reachable beneath a large one;
// of equal areas the earlier in the list wins. Passing an element as `after` searches only those
// above it. Right and bottom edges are outside.
OVERLAYELEMENT* COverlay::HitTest(POINT pt, OVERLAYELEMENT* after) const {
  OVERLAYELEMENT* best = nullptr;
  uint64_t bestArea = 0;
  for (OVERLAYELEMENT* e = after ? after->next : first_; e; e = e->next) {
    const RECT& r = e->Rect;
    if (pt.x < r.left || pt.x >= r.right || pt.y < r.top || pt.y >= r.bottom) continue;
    // Multiplied in 64 bits, since a 70000 x 70000 rectangle would overflow 32.
    uint64_t area = static_cast<uint64_t>(static_cast<uint32_t>(r.right - r.left)) *
                    static_cast<uint32_t>(r.bottom - r.top);
    if (!best || area < bestArea) {
      best = e;
      bestArea = area;
    }
  }
  return best;
}

void COverlay::Clear() {
  OVERLAYELEMENT* e = first_;
  while (e) {
    // Read before the delete, which takes the link with it.
    OVERLAYELEMENT* next = e->next;
    delete e;
    e = next;
  }
  first_ = last_ = nullptr;
  count_ = 0;
  frame_ = RECT{};
  fileName_.clear();
  // Advanced once for the whole list, even when it was empty.
  changes_.fetch_add(1, std::memory_order_acq_rel);
}

bool COverlay::GetElementName(const OVERLAYELEMENT* e, std::string& out) {
  // A null element and an unknown type both get the stand-by name and false, so `out` is set in
  // every case.
  const ElementTypeInfo* t = e ? FindElementType(e->Type) : nullptr;
  if (!t) {
    out = "Element";
    return false;
  }
  switch (t->nameKind) {
    case ElementTypeInfo::kNameFixed:
      out = t->label;
      break;
    case ElementTypeInfo::kNameText:
      out = e->Data;
      break;
    case ElementTypeInfo::kNameFilePart: {
      // Both separators count: "pics\a.png" and "pics/a.png" give "a.png", and text without either
      // is used whole.
      size_t cut = e->Data.find_last_of("\\/");
      out = cut == std::string::npos ? e->Data : e->Data.substr(cut + 1);
      break;
    }
  }
  return true;
}

const char* GetSpecialTextName(uint32_t kind) {
  switch (kind) {
    case kSpecialForegroundWindow:
      return "Foreground Window";
    case kSpecialCpuLoad:
      return "CPU Load";
    default:
      return nullptr;
  }
}

uint32_t GetElementCursor(uint32_t type) {
  const ElementTypeInfo* t = FindElementType(type);
  return t ? t->cursor : 0;
}

// ---- the overlay file ----

namespace {

// Writes the low byte first whatever the machine's byte order: 300 becomes 44, 1, 0, 0. The
// unsigned cast makes the shifts well defined for negative coordinates, and GetRectValue reverses
// it.
void PutRectValue(uint8_t* p, const RECT& r) {
  const int32_t v[4] = {r.left, r.top, r.right, r.bottom};
  for (int i = 0; i < 4; ++i)
    for (int b = 0; b < 4; ++b) p[i * 4 + b] = static_cast<uint8_t>(static_cast<uint32_t>(v[i]) >> (8 * b));
}

bool GetRectValue(const CConfigFile& file, const CFGGROUP* g, const char* name, RECT& out) {
  const CFGVALUE* v = file.FindValue(g, name);
  // A missing or short value leaves `out` untouched, which Load relies on to keep the default
  // Scale. Bytes after the sixteenth are ignored.
  if (!v || v->data.size() < 16) return false;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(v->data.data());
  int32_t x[4];
  for (int i = 0; i < 4; ++i)
    x[i] = static_cast<int32_t>(static_cast<uint32_t>(p[i * 4]) | (static_cast<uint32_t>(p[i * 4 + 1]) << 8) |
                                (static_cast<uint32_t>(p[i * 4 + 2]) << 16) |
                                (static_cast<uint32_t>(p[i * 4 + 3]) << 24));
  out = RECT{x[0], x[1], x[2], x[3]};
  return true;
}

void ReadNumber(const CConfigFile& file, const CFGGROUP* g, const char* name, uint32_t& field) {
  uint32_t v = 0;
  // A missing value keeps what the field held, so older defaults of the record survive.
  if (file.GetDword(g, name, &v)) field = v;
}

// Whether an element (nearly) left the picture it was placed in. One without that picture's
// size (never drawn) is not judged.
bool OutsideItsPicture(const OVERLAYELEMENT& e) {
  const RECT& r = e.Rect;
  const RECT& s = e.Scale;
  if (s.right <= s.left || s.bottom <= s.top) return false;
  // The part shared by element and picture must be more than 5 pixels both ways. In a picture 320
  // wide, an element from 316 to 400 shares 4 and counts as outside; with no overlap the
  // difference is zero or negative and counts too.
  const RECT in{std::max(r.left, s.left), std::max(r.top, s.top), std::min(r.right, s.right),
                std::min(r.bottom, s.bottom)};
  return in.right - in.left <= 5 || in.bottom - in.top <= 5;
}

}  // namespace

void COverlay::SayElementsOutside() {
  for (OVERLAYELEMENT* e = first_; e; e = e->next) {
    if (!OutsideItsPicture(*e)) {
      // Coming back into the picture rearms the warning for the next time it leaves.
      e->outsideSaid = false;
      continue;
    }
    // Said once: every save of the settings (an autosave seconds after each edit) comes here.
    if (e->outsideSaid) continue;
    e->outsideSaid = true;
    std::string name;
    GetElementName(e, name);
    const RECT& r = e->Rect;
    char where[96];
    std::snprintf(where, sizeof where, " (%ld, %ld, %ld, %ld)", static_cast<long>(r.left), static_cast<long>(r.top),
                  static_cast<long>(r.right), static_cast<long>(r.bottom));
    LogMessage("Overlay",
               "The element \"" + name + "\"" + where +
                   " lies outside its picture; it is kept in the overlay file and can be dragged back.",
               fileName_, kLogWarning);
  }
}

std::string COverlay::SaveToString() const {
  CConfigFile file;
  unsigned long number = 0;
  for (const OVERLAYELEMENT* e = first_; e; e = e->next) {
    char groupName[32];
    // Numbered from 1 in list order. Load goes by the order of the groups and does not read these
    // names.
    std::snprintf(groupName, sizeof groupName, "Element %lu", ++number);
    CFGGROUP* g = file.FindOrAddGroup(groupName);
    uint8_t rect[16];
    file.SetDword(g, "Type", e->Type);
    file.SetDword(g, "F1", e->F1);
    PutRectValue(rect, e->Rect);
    file.SetValue(g, "Rect", kCfgBinary, 16, rect);
    PutRectValue(rect, e->Scale);
    file.SetValue(g, "Scale", kCfgBinary, 16, rect);
    // Clipped here as well, because the text can have changed since AddElement limited it.
    file.SetString(g, "Data", std::string_view(ClipElementText(e->Data)));
    file.SetString(g, "Format", std::string_view(ClipElementText(e->Format)));
    uint8_t font[kLogFontRecordSize];
    WriteLogFont(e->Font, font);
    file.SetValue(g, "Font", kCfgBinary, kLogFontRecordSize, font);
    file.SetDword(g, "Color", e->Color);
    file.SetDword(g, "BackgroundColor", e->BackgroundColor);
    file.SetDword(g, "TransparentColor", e->TransparentColor);
    // Signed values are stored as their 32-bit pattern, -5 as 4294967291, and Load casts them
    // back.
    file.SetDword(g, "ChromaPositive", static_cast<uint32_t>(e->ChromaPositive));
    file.SetDword(g, "ChromaNegative", static_cast<uint32_t>(e->ChromaNegative));
    file.SetDword(g, "Flags", e->Flags);
    file.SetDword(g, "Shadow", static_cast<uint32_t>(e->Shadow));
    file.SetDword(g, "Driver", e->Driver);
    file.SetDword(g, "Translucency", e->Translucency);
    // Written only for an element with effects; Load takes the presence of "ImageFx" as the sign
    // to create them.
    if (e->effects) e->effects->SaveToConfig(&file, g, "ImageFx");
  }
  return file.SaveToString();
}

// Compares two overlay texts but disregards Data for types marked dataDrawn, so texts differing
// only there count as the same. Both sides are parsed and written out again, which gives them the
// same layout before the comparison.
bool COverlay::SameFileText(const std::string& a, const std::string& b) {
  if (a == b) return true;
  auto withoutDrawnData = [](const std::string& text) {
    CConfigFile file;
    if (!text.empty()) file.ParseText(text.data(), text.size());
    for (CFGGROUP* g = file.FirstGroup(); g; g = g->next) {
      uint32_t type = 0;
      const ElementTypeInfo* info = file.GetDword(g, "Type", &type) ? FindElementType(type) : nullptr;
      // Only an existing Data is blanked; adding an empty one would hide that a text lacks it.
      if (info && info->dataDrawn && file.FindValue(g, "Data")) file.SetString(g, "Data", "");
    }
    return file.SaveToString();
  };
  return withoutDrawnData(a) == withoutDrawnData(b);
}

bool COverlay::Save(const char* fileName) {
  SayElementsOutside();
  return SaveText(fileName, SaveToString());
}

bool COverlay::SaveText(const char* fileName, const std::string& text) {
  // Without a name the file of the last Load is used, and with neither nothing is written.
  const std::string name = fileName && *fileName ? std::string(fileName) : fileName_;
  if (name.empty()) return false;
  CConfigFile file;
  // Text that does not parse is refused before the file on disk is touched. Empty text is allowed
  // and stands for an overlay without elements.
  if (!text.empty() && !file.ParseText(text.data(), text.size())) return false;
  return file.Save(name.c_str());
}

namespace {

// An overlay file holds element records, or nothing at all (an overlay without elements).
// Text, pictures and other programs' files do not: loading one would only empty the image.
bool ReadsAsOverlay(CConfigFile& file) {
  // One group with all three values is enough; Load judges each group again and skips the unfit
  // ones. Only the presence of the numbers matters, so `value` is reused.
  for (CFGGROUP* g = file.FirstGroup(); g; g = g->next) {
    uint32_t value = 0;
    if (file.GetDword(g, "Type", &value) && file.GetDword(g, "F1", &value) && file.FindValue(g, "Rect")) return true;
  }
  return false;
}

}  // namespace

bool COverlay::Load(const char* fileName, bool merge) {
  if (!fileName) return false;
  CConfigFile file;
  // What an overlay without elements saves to.
  struct stat st {};
  // Recognised by its size, since ReadsAsOverlay finds no group in it and would refuse it. Without
  // merge, loading such a file empties the list and succeeds.
  const bool empty = stat(fileName, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
  // A file that cannot be read, or is no overlay, leaves the elements as they were.
  if (!empty && (!file.Load(fileName) || !ReadsAsOverlay(file))) return false;
  if (!merge) Clear();
  for (CFGGROUP* g = file.FirstGroup(); g; g = g->next) {
    OVERLAYELEMENT rec;
    uint32_t type = 0, f1 = 0;
    RECT rect;
    if (!file.GetDword(g, "Type", &type) || !file.GetDword(g, "F1", &f1) || !GetRectValue(file, g, "Rect", rect))
      continue;
    ClampElementRect(rect);
    // Measured after clamping, as that may change the size: a side of 10 pixels drops the record,
    // 11 keeps it.
    if (rect.right - rect.left <= 10 || rect.bottom - rect.top <= 10) continue;
    rec.Type = type;
    rec.F1 = f1;
    rec.Rect = rect;
    GetRectValue(file, g, "Scale", rec.Scale);
    std::string text;
    if (file.GetString(g, "Data", text)) rec.Data = ClipElementText(text);
    if (file.GetString(g, "Format", text)) rec.Format = ClipElementText(text);
    const CFGVALUE* font = file.FindValue(g, "Font");
    if (font && font->data.size() >= kLogFontRecordSize)
      ReadLogFont(reinterpret_cast<const uint8_t*>(font->data.data()), rec.Font);
    ReadNumber(file, g, "Color", rec.Color);
    ReadNumber(file, g, "BackgroundColor", rec.BackgroundColor);
    ReadNumber(file, g, "TransparentColor", rec.TransparentColor);
    uint32_t n;
    // Reset before each read because ReadNumber leaves n alone when the value is missing;
    // otherwise ChromaNegative would inherit ChromaPositive.
    n = 0, ReadNumber(file, g, "ChromaPositive", n), rec.ChromaPositive = static_cast<int32_t>(n);
    n = 0, ReadNumber(file, g, "ChromaNegative", n), rec.ChromaNegative = static_cast<int32_t>(n);
    ReadNumber(file, g, "Flags", rec.Flags);
    n = 0, ReadNumber(file, g, "Shadow", n), rec.Shadow = static_cast<int32_t>(n);
    ReadNumber(file, g, "Driver", rec.Driver);
    ReadNumber(file, g, "Translucency", rec.Translucency);
    // Runs once all numbers are in, so values from the file are limited before AddElement copies
    // them.
    ClampElementFields(rec);
    OVERLAYELEMENT* e = AddElement(&rec);
    if (!e) continue;
    if (file.FindValue(g, "ImageFx")) {
      std::unique_ptr<CImageFx, ImageFxDeleter> fx(new (std::nothrow) CImageFx);
      // Attached to the list's own element, not to the record. If the effects cannot be made or
      // read, the element stays without them.
      if (fx && fx->LoadFromConfig(&file, g, "ImageFx")) e->effects = std::move(fx);
    }
  }
  // Set after the loop because Clear empties it. A merge sets it too, so a later save without a
  // name goes to the merged file.
  fileName_ = std::string(fileName).substr(0, 1023);
  return true;
}
