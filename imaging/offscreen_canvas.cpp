/*
 * Keeps a picture in memory as rows of blue, green, red bytes and draws it onto another canvas:
 * copied, combined by a raster operation, masked by a key colour or blended. Draw uses the
 * canvas's own settings and the mask cached in mask_, while DrawWith and DrawWithOver take
 * settings as an argument and leave the source unchanged. These entry points check that the
 * canvases exist, then hand over to BlitOpaque, BlitMasked, BlitKeyed or Translucent, which rely
 * on that and clip to the target. Noise, tint and mask effects rewrite pixels in place.
 */
#include "imaging/offscreen_canvas.h"

#include <algorithm>
#include <cstring>

#include "imaging/gdi_functions.h"
#include "imaging/row_copy.h"

using imaging::ConstPixelView;
using imaging::KeyRange;
using imaging::PixelView;

COffscreenCanvas::COffscreenCanvas(const COffscreenCanvas* dc, int x, int y, int width, int height) {
  Create(dc, x, y, width, height);
}

COffscreenCanvas::COffscreenCanvas(const COffscreenCanvas* dc, const RECT* rect) { Create(dc, rect); }

COffscreenCanvas::~COffscreenCanvas() { Destroy(); }

// The old buffer goes first, so a refused size leaves the canvas empty, not in its former state. A
// new buffer is all zero, which is black; KeyMask depends on that, as it writes only the white
// pixels.
bool COffscreenCanvas::Allocate(int width, int height) {
  Destroy();
  // The area is multiplied in 64 bits, so the product cannot overflow before it is compared with
  // the limit.
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
      static_cast<int64_t>(width) * height > kMaxPixels)
    return false;
  stride_ = DibRowStride24(width);
  ++writes_;
  pixels_.assign(stride_ * static_cast<size_t>(height), 0);
  rect_ = RECT{0, 0, width, height};
  return true;
}

// Only the rect's size counts, not its position. A null rect fails and leaves the canvas as it
// was, while a size that Allocate refuses leaves it empty.
bool COffscreenCanvas::Create(const COffscreenCanvas* /*dc*/, const RECT* rect) {
  if (!rect) return false;
  const int w = rect->Width();
  const int h = rect->Height();
  // A canvas that already has this size keeps its pixels and its cached mask. Callers that need a
  // black canvas must clear it themselves.
  if (IsCreated() && w == Width() && h == Height()) return true;
  return Allocate(w, h);
}

// x and y cancel out when the rect's size is taken again, so they have no effect on the result.
bool COffscreenCanvas::Create(const COffscreenCanvas* dc, int x, int y, int width, int height) {
  RECT r{x, y, x + width, y + height};
  return Create(dc, &r);
}

// Unlike Create, this replaces the buffer even when the size is the same. On failure the canvas is
// empty and *pixels is null. On success *pixels points into the canvas's own buffer, so it must
// not be freed, nor used once the canvas is destroyed or allocated anew.
bool COffscreenCanvas::CreateDib(const COffscreenCanvas* /*dc*/, int width, int height, int bitsPerPixel,
                                 uint8_t** pixels) {
  if (pixels) *pixels = nullptr;
  Destroy();
  if (bitsPerPixel != 24) return false;
  if (!Allocate(width, height)) return false;
  if (pixels) *pixels = Bits();
  return true;
}

// Pixels, size and mask go, but the drawing settings such as keyColor stay and apply to whatever
// is allocated next.
void COffscreenCanvas::Destroy() {
  ++writes_;
  pixels_.clear();
  // clear() alone would keep the vector's capacity; this asks for the memory itself to be given
  // back.
  pixels_.shrink_to_fit();
  stride_ = 0;
  rect_ = RECT{};
  DeleteMask();
}

// A point outside the canvas gives 0, which cannot be told from a black pixel. Bytes lie in memory
// as blue, green, red, hence the reversed indexes.
COLORREF COffscreenCanvas::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= Width() || y >= Height()) return 0;
  const uint8_t* p = Pixel(x, y);
  return RGB(p[2], p[1], p[0]);
}

void COffscreenCanvas::SetPixel(int x, int y, COLORREF color) {
  if (x < 0 || y < 0 || x >= Width() || y >= Height()) return;
  uint8_t* p = Pixel(x, y);
  p[0] = GetBValue(color);
  p[1] = GetGValue(color);
  p[2] = GetRValue(color);
}

PixelView COffscreenCanvas::View() { return PixelView{Bits(), Width(), Height(), stride_}; }
ConstPixelView COffscreenCanvas::View() const { return ConstPixelView{Bits(), Width(), Height(), stride_}; }

// Trades buffers without copying: the caller's vector ends up holding the former pixels. Size,
// stride and byte count must all match, because rect_ and stride_ are not updated; on a mismatch
// neither side changes.
bool COffscreenCanvas::ExchangePixels(std::vector<uint8_t>& pixels, int width, int height, size_t stride) {
  if (!IsCreated() || width != Width() || height != Height() || stride != stride_ ||
      pixels.size() != pixels_.size()) {
    return false;
  }
  pixels_.swap(pixels);
  ++writes_;
  return true;
}

bool COffscreenCanvas::CopyTo(COffscreenCanvas& target) const {
  // Needed because the Destroy below would otherwise wipe the source before it is copied.
  if (&target == this) return true;
  // Also drops the target's mask, and this canvas's mask is not copied, so the target builds its
  // own when it is next drawn with a key.
  target.Destroy();
  target.transparent = transparent;
  target.keyColor = keyColor;
  target.upperTolerance = upperTolerance;
  target.lowerTolerance = lowerTolerance;
  target.softEdges = softEdges;
  // An empty source counts as success: the target is then empty too, but has the settings.
  if (!IsCreated()) return true;
  ++target.writes_;
  target.pixels_ = pixels_;
  target.stride_ = stride_;
  target.rect_ = rect_;
  return true;
}

// Packs the canvas's own settings for the const drawing methods. keyMap is not set from anything
// here, since the canvas holds no such map.
CanvasDrawOptions COffscreenCanvas::Options() const {
  return CanvasDrawOptions{transparent, keyColor, upperTolerance, lowerTolerance, softEdges};
}

namespace {

// The part of a target rect that lies on the target canvas, and where it starts
// in the rect's own coordinates.
struct Clip {
  RECT area{};  // on the target
  int sx = 0;   // offset into the rect-sized source
  int sy = 0;
  bool Empty() const { return area.IsEmpty(); }
};

// Takes only the corner from rect; width and height give the size. With rect.left -10, width 50
// and a target 100 wide, the area runs from 0 to 40 and sx is 10, so reading starts at source
// column 10. The offsets have a meaning only when the area is not empty.
Clip ClipTo(const COffscreenCanvas& target, const RECT& rect, int width, int height) {
  RECT r{rect.left, rect.top, rect.left + width, rect.top + height};
  Clip c;
  c.area = IntersectRects(r, target.GetRect());
  c.sx = c.area.left - rect.left;
  c.sy = c.area.top - rect.top;
  return c;
}

// n counts bytes, not pixels. An operation without a case of its own is copied, so BlitOpaque
// turns unknown codes away through KnownRop before it gets here.
void RopRow(const uint8_t* s, uint8_t* d, size_t n, DWORD rop) {
  switch (rop) {
    case SRCAND:
      for (size_t i = 0; i < n; ++i) d[i] &= s[i];
      break;
    case SRCPAINT:
      for (size_t i = 0; i < n; ++i) d[i] |= s[i];
      break;
    case SRCINVERT:
      for (size_t i = 0; i < n; ++i) d[i] ^= s[i];
      break;
    default:
      imaging::CopyRow(s, d, n);
      break;
  }
}

bool KnownRop(DWORD rop) { return rop == SRCCOPY || rop == SRCAND || rop == SRCPAINT || rop == SRCINVERT; }

// With stretch 0 the picture is drawn at its own size and cut to the rect; otherwise it is scaled,
// unless the sizes agree and scaling would change nothing.
bool Unstretched(const COffscreenCanvas& c, const RECT& rect, int stretch) {
  return stretch == 0 || (rect.Width() == c.Width() && rect.Height() == c.Height());
}

// The pixels of a row that a draw works at a time, asking first for the same pixels of a
// row ahead (imaging::RowsAhead): requests that keep pace with the work, where a whole
// row's asked at once gain little.
constexpr size_t kPrefetchPiece = 128;

// Where a key pixel (mask white) leaves the target, and pure black shows as
// (1, 1, 1): the look of the two-pass masked draw.
inline void MaskedPixel(const uint8_t* p, const uint8_t* m, uint8_t* d) {
  // Works on a copy because the source pixel belongs to a const canvas and must stay as it is.
  uint8_t q[3] = {p[0], p[1], p[2]};
  if (m[0] == 255 && m[1] == 255 && m[2] == 255) {
    q[0] = q[1] = q[2] = 0;
  } else if ((q[0] | q[1] | q[2]) == 0) {
    q[0] = q[1] = q[2] = 1;
  }
  // Mask 0 clears the target byte, so the XOR stores the colour: 90 with mask 0 and colour 40
  // becomes 40. Mask 255 keeps the byte, and the colour zeroed above adds nothing, so 90 stays 90.
  d[0] = static_cast<uint8_t>((d[0] & m[0]) ^ q[0]);
  d[1] = static_cast<uint8_t>((d[1] & m[1]) ^ q[1]);
  d[2] = static_cast<uint8_t>((d[2] & m[2]) ^ q[2]);
}

// The key flags of a picture's rows as a draw walks down it: each row made once, when
// first asked for, in a ring of three rows with a 0 beside both ends of each (no key
// beyond the picture's sides), and a row of 0 for those beyond its top and bottom.
class KeyRows {
 public:
  // Each row has two spare bytes, so indexes -1 and width can be read from the pointer that Row
  // returns. The fourth row is never written and stays 0. The picture is held by reference and
  // must outlive this object, with its pixels unchanged while flags are in use.
  KeyRows(const COffscreenCanvas& picture, const KeyRange& key)
      : picture_(picture), key_(key), span_(static_cast<size_t>(picture.Width()) + 2), flags_(span_ * 4, 0) {}

  // Row y's flags, from its pixel 0.
  const uint8_t* Row(int y) {
    if (y < 0 || y >= picture_.Height()) return &flags_[span_ * 3 + 1];
    uint8_t* slot = &flags_[span_ * static_cast<size_t>(y % 3)];
    // Any three rows in succession fall into different slots: rows 4, 5 and 6 use slots 1, 2 and
    // 0. A returned pointer therefore holds its row until another row with the same remainder is
    // asked for, such as y + 3.
    if (held_[y % 3] != y) {
      imaging::KeyRow(picture_.Row(y), static_cast<size_t>(picture_.Width()), key_, slot + 1);
      held_[y % 3] = y;
    }
    return slot + 1;
  }

 private:
  const COffscreenCanvas& picture_;
  const KeyRange key_;
  // Must stay declared before flags_, whose size is computed from it, as members are initialised
  // in order of declaration.
  const size_t span_;
  std::vector<uint8_t> flags_;
  // -1 matches no row, so the first request for each slot computes its flags.
  int held_[3] = {-1, -1, -1};
};

// White in `mask` (a cleared canvas of the picture's size) where the picture has the key,
// the key tested a row at a time.
void KeyMask(const COffscreenCanvas& picture, const KeyRange& key, COffscreenCanvas& mask) {
  const size_t w = static_cast<size_t>(picture.Width());
  std::vector<uint8_t> keys(w);
  for (int y = 0; y < picture.Height(); ++y) {
    imaging::KeyRow(picture.Row(y), w, key, keys.data());
    uint8_t* m = mask.Row(y);
    for (size_t x = 0; x < w; ++x)
      if (keys[x]) m[x * 3] = m[x * 3 + 1] = m[x * 3 + 2] = 255;
  }
}

// The source's weights of n pixels of row sy from column sx: weight[count of key
// 4-neighbours], 0 for a key pixel.
void EdgeWeights(KeyRows& keys, int sy, int sx, int n, const uint8_t weight[5], uint8_t* out) {
  // All three pointers stay usable together because the ring has three slots. The flags cover the
  // whole picture width, so when sx is 10 the left neighbour is the real flag of column 9, and a
  // clipped draw gets the same edge weights as a full one.
  const uint8_t* above = keys.Row(sy - 1);
  const uint8_t* row = keys.Row(sy);
  const uint8_t* below = keys.Row(sy + 1);
  imaging::SoftEdgeRow(above + sx, row + sx, below + sx, static_cast<size_t>(n), weight, out);
}

}  // namespace

// Drawing nothing because the target is missed counts as success; false means an unknown rop, an
// empty rect to stretch into, or a temporary that could not be allocated.
bool COffscreenCanvas::BlitOpaque(COffscreenCanvas* target, const RECT& rect, int stretch, DWORD rop) const {
  if (!KnownRop(rop)) return false;
  if (Unstretched(*this, rect, stretch)) {
    // The drawn part is what fits both the rect and the canvas: a 100 by 80 canvas in a rect of 60
    // by 200 gives 60 by 80, and the rest of the rect is left alone.
    const int w = std::min(rect.Width(), Width());
    const int h = std::min(rect.Height(), Height());
    if (w <= 0 || h <= 0) return true;
    Clip c = ClipTo(*target, rect, w, h);
    if (c.Empty()) return true;
    const size_t n = static_cast<size_t>(c.area.Width()) * 3;
    if (rop == SRCCOPY) {
      // A plain copy: whole rows end to end in both go as one block.
      const imaging::ConstPixelView from{Pixel(c.sx, c.sy), c.area.Width(), c.area.Height(), Stride()};
      const imaging::PixelView to{target->Pixel(c.area.left, c.area.top), c.area.Width(), c.area.Height(),
                                  target->Stride()};
      imaging::CopyPixels(from, to);
      return true;
    }
    for (int y = c.area.top; y < c.area.bottom; ++y)
      RopRow(Pixel(c.sx, c.sy + y - c.area.top), target->Pixel(c.area.left, y), n, rop);
    return true;
  }
  if (rect.Width() <= 0 || rect.Height() <= 0) return false;
  Clip c = ClipTo(*target, rect, rect.Width(), rect.Height());
  if (c.Empty()) return true;
  // Allowed only when nothing is clipped, because the stretch fills the whole view it is given; a
  // rect hanging over the edge would be written outside the target's rows.
  if (rop == SRCCOPY && c.area == RECT{rect.left, rect.top, rect.right, rect.bottom}) {
    // Straight into the target: no temporary.
    PixelView d{target->Pixel(rect.left, rect.top), rect.Width(), rect.Height(), target->Stride()};
    imaging::StretchHalftone(View(), d);
    return true;
  }
  // The full rect is stretched even if only part of it shows, so that clipping does not alter the
  // scale. The other raster operations need it as well, since they combine the finished picture
  // with the target's old bytes.
  COffscreenCanvas tmp;
  if (!tmp.Allocate(rect.Width(), rect.Height())) return false;
  imaging::StretchHalftone(View(), tmp.View());
  const size_t n = static_cast<size_t>(c.area.Width()) * 3;
  for (int y = c.area.top; y < c.area.bottom; ++y)
    RopRow(tmp.Pixel(c.sx, c.sy + y - c.area.top), target->Pixel(c.area.left, y), n, rop);
  return true;
}

bool COffscreenCanvas::BlitMasked(COffscreenCanvas* target, const RECT& rect, int stretch,
                                  const COffscreenCanvas& mask) const {
  // Both are read at the same coordinates, so the mask must have exactly the picture's size.
  if (mask.Width() != Width() || mask.Height() != Height()) return false;
  if (Unstretched(*this, rect, stretch)) {
    const int w = std::min(rect.Width(), Width());
    const int h = std::min(rect.Height(), Height());
    if (w <= 0 || h <= 0) return true;
    Clip c = ClipTo(*target, rect, w, h);
    for (int y = c.area.top; y < c.area.bottom; ++y) {
      const uint8_t* p = Pixel(c.sx, c.sy + y - c.area.top);
      const uint8_t* m = mask.Pixel(c.sx, c.sy + y - c.area.top);
      uint8_t* d = target->Pixel(c.area.left, y);
      for (int x = 0; x < c.area.Width(); ++x) MaskedPixel(p + x * 3, m + x * 3, d + x * 3);
    }
    return true;
  }
  // Stretched: the picture with key pixels black and black lifted to (1, 1, 1), and
  // the mask, are each stretched, then combined as (target AND mask) XOR picture.
  if (rect.Width() <= 0 || rect.Height() <= 0) return false;
  Clip c = ClipTo(*target, rect, rect.Width(), rect.Height());
  if (c.Empty()) return true;
  COffscreenCanvas pic, smask, spic;
  if (!pic.Allocate(Width(), Height()) || !smask.Allocate(rect.Width(), rect.Height()) ||
      !spic.Allocate(rect.Width(), rect.Height()))
    return false;
  // Key pixels are blacked out before stretching, so their colour cannot bleed into neighbours and
  // the later XOR adds nothing where they were.
  for (int y = 0; y < Height(); ++y) {
    const uint8_t* p = Row(y);
    const uint8_t* m = mask.Row(y);
    uint8_t* q = pic.Row(y);
    for (int x = 0; x < Width() * 3; x += 3) {
      if (m[x] == 255 && m[x + 1] == 255 && m[x + 2] == 255) {
        q[x] = q[x + 1] = q[x + 2] = 0;
      } else if ((p[x] | p[x + 1] | p[x + 2]) == 0) {
        q[x] = q[x + 1] = q[x + 2] = 1;
      } else {
        q[x] = p[x], q[x + 1] = p[x + 1], q[x + 2] = p[x + 2];
      }
    }
  }
  imaging::StretchHalftone(mask.View(), smask.View());
  imaging::StretchHalftone(pic.View(), spic.View());
  const size_t n = static_cast<size_t>(c.area.Width()) * 3;
  for (int y = c.area.top; y < c.area.bottom; ++y) {
    // The AND has to come before the XOR. Target 90, mask 0 and colour 40 give 0 and then 40; the
    // other way round the AND would wipe the colour out again.
    RopRow(smask.Pixel(c.sx, c.sy + y - c.area.top), target->Pixel(c.area.left, y), n, SRCAND);
    RopRow(spic.Pixel(c.sx, c.sy + y - c.area.top), target->Pixel(c.area.left, y), n, SRCINVERT);
  }
  return true;
}

// under, if given, supplies what shows through the key pixels in place of the target. Only the
// unstretched path reads it, so DrawWithOver passes it only when the sizes are equal.
bool COffscreenCanvas::BlitKeyed(COffscreenCanvas* target, const RECT& rect, int stretch,
                                 const CanvasDrawOptions& o, const COffscreenCanvas* under) const {
  const KeyRange key = KeyRange::Make(o.keyColor, o.upperTolerance, o.lowerTolerance);
  if (Unstretched(*this, rect, stretch)) {
    const int w = std::min(rect.Width(), Width());
    const int h = std::min(rect.Height(), Height());
    if (w <= 0 || h <= 0) return true;
    Clip c = ClipTo(*target, rect, w, h);
    // An empty clip may have a negative width, which would turn into a huge count when cast to
    // size_t.
    const size_t n = static_cast<size_t>(std::max(0, c.area.Width()));
    std::vector<uint8_t> keys(n);
    for (int y = c.area.top; y < c.area.bottom; ++y) {
      const uint8_t* p = Pixel(c.sx, c.sy + y - c.area.top);
      uint8_t* d = target->Pixel(c.area.left, y);
      imaging::KeyRow(p, n, key, keys.data());
      imaging::KeyedCopyRow(p, under ? under->Pixel(c.area.left, y) : d, d, keys.data(), n);
    }
    return true;
  }
  // Built for this one draw and then dropped: the method is const, and the key comes from the
  // caller's options, not from the settings behind mask_.
  COffscreenCanvas mask;
  if (!mask.Allocate(Width(), Height())) return false;
  KeyMask(*this, key, mask);
  return BlitMasked(target, rect, stretch, mask);
}

int COffscreenCanvas::BltTo(COffscreenCanvas* target, const RECT* rect, int stretch, DWORD rop) {
  if (!IsCreated() || !target || !target->IsCreated()) return 0;
  // Without a rect the canvas is drawn at its own size in the target's top-left corner.
  const RECT r = rect ? *rect : rect_;
  // The masked draw ignores rop. The mask must have been made beforehand, as Draw does; without
  // one, even a transparent canvas is drawn opaque.
  if (transparent && mask_ && mask_->IsCreated()) return BlitMasked(target, r, stretch, *mask_) ? 1 : 0;
  return BlitOpaque(target, r, stretch, rop) ? 1 : 0;
}

int COffscreenCanvas::Draw(COffscreenCanvas* target, const RECT* rect, int stretch, DWORD rop) {
  // This path uses neither stretch nor rop, and it needs a rect: DrawTranslucent refuses null.
  if (softEdges) return DrawTranslucent(target, rect, 0) ? 1 : 0;
  if (transparent) {
    // An existing mask is reused without comparing it with the pixels or the key, so BuildMask has
    // to be called after either changes.
    if (!mask_ && !BuildMask()) return 0;
  } else {
    // Dropped so that a later switch back to transparent starts with a newly made mask.
    DeleteMask();
  }
  return BltTo(target, rect, stretch, rop);
}

bool COffscreenCanvas::DrawWith(COffscreenCanvas* target, const RECT* rect, int stretch,
                                const CanvasDrawOptions& options, int translucency) const {
  if (!IsCreated() || !target || !target->IsCreated()) return false;
  const RECT r = rect ? *rect : rect_;
  // 0 is fully opaque and 10000 fully see-through.
  translucency = std::clamp(translucency, 0, 10000);
  // stretch is not passed on, because a blend is scaled to the rect in every case.
  if (options.softEdges || translucency > 0) return Translucent(target, r, translucency, options);
  if (options.transparent) return BlitKeyed(target, r, stretch, options);
  return BlitOpaque(target, r, stretch, SRCCOPY);
}

int COffscreenCanvas::BuildMask() {
  // The old mask goes first, so a failure leaves no mask rather than an outdated one.
  DeleteMask();
  if (!IsCreated()) return 0;
  auto mask = std::make_unique<COffscreenCanvas>();
  if (!mask->Allocate(Width(), Height())) return 0;
  KeyMask(*this, KeyRange::Make(keyColor, upperTolerance, lowerTolerance), *mask);
  mask_ = std::move(mask);
  return 1;
}

void COffscreenCanvas::DeleteMask() { mask_.reset(); }

bool COffscreenCanvas::DrawTranslucent(COffscreenCanvas* target, const RECT* rect, int translucency) {
  translucency = std::clamp(translucency, 0, 10000);
  // Draw comes here only with softEdges set, and this branch runs only without it, so the two
  // cannot call each other endlessly.
  if (translucency == 0 && !softEdges) return Draw(target, rect, 1, SRCCOPY) != 0;
  if (!IsCreated() || !target || !target->IsCreated() || !rect) return false;
  return Translucent(target, *rect, translucency, Options());
}

// Leaves the target holding the backdrop with this canvas drawn over it, whatever it held before.
// The backdrop must be another canvas of exactly the target's size, since both are read at the
// same coordinates.
bool COffscreenCanvas::DrawWithOver(COffscreenCanvas* target, const COffscreenCanvas& under, const RECT* rect,
                                    int stretch, const CanvasDrawOptions& options, int translucency) const {
  if (!IsCreated() || !target || !target->IsCreated() || &under == target || !under.IsCreated() ||
      under.Width() != target->Width() || under.Height() != target->Height())
    return false;
  const RECT r = rect ? *rect : rect_;
  translucency = std::clamp(translucency, 0, 10000);
  // One pass where a keyed blend covers the whole target: it reads the backdrop where it
  // would have read the target. Otherwise the backdrop is copied in and drawn over.
  if (r == target->GetRect() && options.transparent) {
    if (options.softEdges || translucency > 0) return Translucent(target, r, translucency, options, &under);
    if (r.Width() == Width() && r.Height() == Height()) return BlitKeyed(target, r, stretch, options, &under);
  }
  if (!under.BlitOpaque(target, target->GetRect(), 0, SRCCOPY)) return false;
  return DrawWith(target, rect, stretch, options, translucency);
}

bool COffscreenCanvas::Translucent(COffscreenCanvas* target, const RECT& rect, int translucency,
                                   const CanvasDrawOptions& o, const COffscreenCanvas* under) const {
  // b is the target's share out of 256. Translucency 0 gives 1, 5000 gives 127 + 1 = 128, and
  // 10000 gives 256.
  const unsigned b = ((static_cast<unsigned>(translucency) * 255u / 10000u) & 0xFFu) + 1u;
  // From 9961 upwards b is at least 255 and the source counts as invisible: the target is left
  // alone, or just receives the backdrop.
  if (b >= 255) return !under || under->BlitOpaque(target, target->GetRect(), 0, SRCCOPY);
  if (rect.Width() <= 0 || rect.Height() <= 0) return false;
  // The source at the rect's size: the canvas itself, or a stretched copy. The copy's
  // canvas stays with the thread, so that a frame keyed at another size at every
  // composition is not given a new, cleared picture each time (the stretch writes it whole).
  const COffscreenCanvas* src = this;
  if (rect.Width() != Width() || rect.Height() != Height()) {
    thread_local COffscreenCanvas stretched;
    if ((stretched.Width() != rect.Width() || stretched.Height() != rect.Height()) &&
        !stretched.Allocate(rect.Width(), rect.Height()))
      return false;
    imaging::StretchHalftone(View(), stretched.View());
    src = &stretched;
  }
  Clip c = ClipTo(*target, rect, rect.Width(), rect.Height());
  if (c.Empty()) return true;
  const int w = src->Width();
  const int h = src->Height();
  const size_t n = static_cast<size_t>(c.area.Width());
  const int ahead = imaging::RowsAhead(n * 3);
  // Selects the const form of Pixel for addresses that serve only as prefetch hints.
  const COffscreenCanvas& written = *target;
  // work(first pixel, pixels) over target row y (source row sy) in pieces, each first asking
  // for its share of the rows ahead of the source, the backdrop and the target.
  auto inPieces = [&](int y, int sy, const auto& work) {
    // Within the last rows there is no row far enough ahead to ask for, so the row is done in one
    // go. This check also keeps the addresses below inside all the canvases.
    if (y + ahead >= c.area.bottom) return work(size_t{0}, n);
    const uint8_t* sa = src->Pixel(c.sx, sy + ahead);
    const uint8_t* ua = under ? under->Pixel(c.area.left, y + ahead) : nullptr;
    const uint8_t* da = written.Pixel(c.area.left, y + ahead);
    // A row of 300 pixels is handled as 128, 128 and 44.
    for (size_t i = 0; i < n; i += kPrefetchPiece) {
      const size_t m = std::min(kPrefetchPiece, n - i);
      imaging::PrefetchBytes(sa + i * 3, m * 3);
      if (ua) imaging::PrefetchBytes(ua + i * 3, m * 3);
      imaging::PrefetchBytes(da + i * 3, m * 3, true);
      work(i, m);
    }
  };
  if (!o.transparent) {
    for (int y = c.area.top; y < c.area.bottom; ++y) {
      const int sy = c.sy + y - c.area.top;
      uint8_t* d = target->Pixel(c.area.left, y);
      const uint8_t* s = src->Pixel(c.sx, sy);
      const uint8_t* u = under ? under->Pixel(c.area.left, y) : nullptr;
      inPieces(y, sy, [&](size_t i, size_t m) {
        // The blend works in place on the target, so the backdrop's bytes have to be there first.
        if (u) imaging::CopyRow(u + i * 3, d + i * 3, m * 3);
        imaging::BlendRow(s + i * 3, d + i * 3, m * 3, b);
      });
    }
    return true;
  }
  // Each opaque pixel's weight by its count of key 4-neighbours: with soft edges the
  // pixels next to key pixels fade and those between four of them leave the target as
  // it is; without them every opaque pixel weighs the same.
  uint8_t sourceWeight[5];
  // With soft edges and b = 1, the target's shares for 0 to 4 key neighbours are 1, 112, 144, 208
  // and 256, which leaves the source 255, 144, 112, 48 and 0.
  for (int k = 0; k <= 4; ++k) {
    // Weights above 256 would wrap the products; 256 means the target shows through.
    const unsigned v = k == 0 || !o.softEdges ? b : k == 4 ? 256 : ((256 - b) >> (4 - k)) + b + 80;
    // b is at least 1, so the source's share is at most 255 and fits a byte. With b = 128 and
    // three key neighbours the sum is 64 + 128 + 80 = 272, which is cut to 256 and gives 0.
    sourceWeight[k] = static_cast<uint8_t>(256 - std::min(v, 256u));
  }
  const KeyRange key = KeyRange::Make(o.keyColor, o.upperTolerance, o.lowerTolerance);
  KeyRows keys(*src, key);
  // The caller owns this map and may keep it between draws. It is reused when size, key,
  // tolerances and target share all match; the pixels are not compared, so a map must serve a
  // single picture that does not change.
  SoftKeyMap* kept = o.softEdges ? o.keyMap : nullptr;
  if (kept && !(kept->width == w && kept->height == h && kept->keyColor == o.keyColor &&
                kept->upperTolerance == o.upperTolerance && kept->lowerTolerance == o.lowerTolerance &&
                kept->targetWeight == b && kept->weight.size() == static_cast<size_t>(w) * h)) {
    kept->weight.resize(static_cast<size_t>(w) * h);
    // Covers the whole picture, not just the clipped part, so the map still fits when the next
    // draw lands elsewhere.
    for (int sy = 0; sy < h; ++sy)
      EdgeWeights(keys, sy, 0, w, sourceWeight, &kept->weight[static_cast<size_t>(sy) * w]);
    kept->width = w;
    kept->height = h;
    kept->keyColor = o.keyColor;
    kept->upperTolerance = o.upperTolerance;
    kept->lowerTolerance = o.lowerTolerance;
    kept->targetWeight = b;
  }
  std::vector<uint8_t> rowWeights(kept ? 0 : n);
  for (int y = c.area.top; y < c.area.bottom; ++y) {
    const int sy = c.sy + y - c.area.top;
    const uint8_t* weights;
    if (kept) {
      weights = &kept->weight[static_cast<size_t>(sy) * w + c.sx];
    } else {
      EdgeWeights(keys, sy, c.sx, static_cast<int>(n), sourceWeight, rowWeights.data());
      weights = rowWeights.data();
    }
    uint8_t* d = target->Pixel(c.area.left, y);
    const uint8_t* s = src->Pixel(c.sx, sy);
    // With no backdrop the target row is both read and written. With one, key pixels of weight 0
    // still bring the backdrop's bytes into the target.
    const uint8_t* u = under ? under->Pixel(c.area.left, y) : d;
    inPieces(y, sy, [&](size_t i, size_t m) {
      imaging::BlendRowPixelWeights(s + i * 3, u + i * 3, d + i * 3, weights + i, m);
    });
  }
  return true;
}

// With a rect, only the plain copy treats a rect that misses the source as success; the stretched
// one returns 0.
int COffscreenCanvas::CopyFrom(const COffscreenCanvas* source, const RECT* sourceRect, int stretch) {
  if (!source || !source->IsCreated() || !IsCreated()) return 0;
  if (!sourceRect) {
    imaging::CopyPixels(source->View(), View());
    return 1;
  }
  const RECT& r = *sourceRect;
  if (stretch == 0 || (r.Width() == Width() && r.Height() == Height())) {
    // A plain copy of the rect's size from its top-left to (0, 0), within both canvases.
    RECT srcArea = IntersectRects(RECT{r.left, r.top, r.left + std::min(r.Width(), Width()),
                                       r.top + std::min(r.Height(), Height())},
                                  source->GetRect());
    if (srcArea.IsEmpty()) return 1;
    // A rect starting at -5 has its first real pixel at source column 0, which belongs in column 5
    // here. Pixels with no source under them keep their old value.
    const int dx = srcArea.left - r.left;
    const int dy = srcArea.top - r.top;
    for (int y = srcArea.top; y < srcArea.bottom; ++y)
      imaging::CopyRow(source->Pixel(srcArea.left, y), Pixel(dx, dy + y - srcArea.top),
                       static_cast<size_t>(srcArea.Width()) * 3);
    return 1;
  }
  // Just the part of the rect that lies on the source is used, and that part is spread over this
  // whole canvas.
  RECT srcArea = IntersectRects(r, source->GetRect());
  if (srcArea.IsEmpty()) return 0;
  ConstPixelView v{source->Pixel(srcArea.left, srcArea.top), srcArea.Width(), srcArea.Height(), source->Stride()};
  imaging::StretchHalftone(v, View());
  return 1;
}

bool COffscreenCanvas::Tile(COffscreenCanvas* target, const RECT* rect) {
  if (!target || !rect || !IsCreated() || rect->IsEmpty()) return false;
  for (int y = rect->top; y < rect->bottom; y += Height()) {
    for (int x = rect->left; x < rect->right; x += Width()) {
      // The last column and row are cut to the rect: tiles 40 wide in a rect of 100 start at 0, 40
      // and 80, the last one 20 wide.
      RECT t{x, y, std::min(x + Width(), rect->right), std::min(y + Height(), rect->bottom)};
      Draw(target, &t, 0, SRCCOPY);
    }
  }
  return true;
}

bool COffscreenCanvas::Grayscale(COLORREF color) {
  if (!IsCreated()) return false;
  // White takes the plain grey path because the tint's division by 256 would darken it slightly:
  // 255 * 255 >> 8 is 254.
  const bool grey = color == kNoColor || color == 0xFFFFFF;
  const unsigned rc = GetRValue(color), gc = GetGValue(color), bc = GetBValue(color);
  for (int y = 0; y < Height(); ++y) {
    uint8_t* p = Row(y);
    for (int x = 0; x < Width() * 3; x += 3) {
      // The weights for red, green and blue add up to 1000, so white stays at 255 and the result
      // fits a byte.
      const unsigned l = (222u * p[x + 2] + 707u * p[x + 1] + 71u * p[x]) / 1000u;
      if (grey) {
        p[x] = p[x + 1] = p[x + 2] = static_cast<uint8_t>(l);
      } else {
        // The tint scales the brightness per channel: brightness 128 with a tint value of 200
        // gives 25600 >> 8 = 100.
        p[x] = static_cast<uint8_t>((bc * l) >> 8);
        p[x + 1] = static_cast<uint8_t>((gc * l) >> 8);
        p[x + 2] = static_cast<uint8_t>((rc * l) >> 8);
      }
    }
  }
  return true;
}

bool COffscreenCanvas::ApplyMask(const COffscreenCanvas* mask, COLORREF color) {
  if (!IsCreated() || !mask || !mask->IsCreated()) return false;
  COffscreenCanvas stretched;
  const COffscreenCanvas* m = mask;
  if (mask->Width() != Width() || mask->Height() != Height()) {
    if (!stretched.Allocate(Width(), Height())) return false;
    imaging::StretchHalftone(mask->View(), stretched.View());
    m = &stretched;
  }
  const unsigned cc[3] = {GetBValue(color), GetGValue(color), GetRValue(color)};
  for (int y = 0; y < Height(); ++y) {
    uint8_t* p = Row(y);
    const uint8_t* q = m->Row(y);
    // Mask 255 keeps the picture and mask 0 puts the colour in its place, each channel by its own
    // mask byte. The shares add up to 255 but are divided by 256, so 200 under a full mask becomes
    // 199. x % 3 picks the colour's channel in the rows' blue, green, red order.
    for (int x = 0; x < Width() * 3; ++x) p[x] = static_cast<uint8_t>((p[x] * q[x] + cc[x % 3] * (255u - q[x])) >> 8);
  }
  return true;
}

bool COffscreenCanvas::FillNoise(const RECT* rect, COLORREF color, int level) {
  if (!IsCreated()) return false;
  FillSolid(this, rect ? rect : &rect_, color);
  return AddNoise(level, nullptr);
}

namespace {

// A reflected CRC-16 step (polynomial 0x8408 after the shift) on a state that is
// not cut to 16 bits: the fixed pattern of the noise.
inline void Stir(uint32_t& s, uint32_t x) {
  // Eight rounds use up the low 8 bits of x, which is why callers cut their values to a byte.
  for (int i = 0; i < 8; ++i) {
    if ((x ^ s) & 1) s ^= 0x10810;
    s >>= 1;
    x >>= 1;
  }
}

// Gives a value between -(level - 1) and level - 1, with bit 7 of the state as the sign. At level
// 30, state 200 gives +20 and state 100 gives -10. level must be at least 1, or the remainder
// would divide by zero.
inline int NoiseAmount(uint32_t s, int level) {
  int j = static_cast<int>(s % static_cast<uint32_t>(level));
  return (s & 0x80) ? j : -j;
}

// The change is in proportion to the byte: 128 with j = 64 becomes 160, while black stays black at
// any level.
inline void Brighten(uint8_t* p, int j) {
  for (int c = 0; c < 3; ++c) p[c] = imaging::ClampByte(p[c] + ((p[c] * j) >> 8));
}

}  // namespace

bool COffscreenCanvas::AddNoise(int level, const RECT* rect) {
  if (!IsCreated() || level < 1) return false;
  RECT area = rect ? IntersectRects(*rect, rect_) : rect_;
  if (area.IsEmpty()) return false;
  const int w = area.Width(), h = area.Height();
  const size_t stride = DibRowStride24(w);
  // A fixed start stirred with the area's size makes the noise repeatable: the same size and level
  // give the same pattern on every call.
  uint32_t s = 29714;
  Stir(s, static_cast<uint32_t>(w + h) & 0xFF);
  for (int row = 0; row < h; ++row) {
    uint8_t* p = Pixel(area.left, area.top + row);
    for (int col = 0; col < w; ++col) {
      // Adds the pixel's byte offset in a bottom-up bitmap of the area's size, so the pattern does
      // not depend on where the area lies. The state carries over from pixel to pixel, so the
      // visiting order must not change.
      s += static_cast<uint32_t>((h - 1 - row) * stride + col * 3);
      Stir(s, static_cast<uint32_t>(col) & 0xFF);
      Brighten(p + col * 3, NoiseAmount(s, level));
    }
  }
  return true;
}

bool COffscreenCanvas::AddStreakNoise(int level, int runLength, const RECT* rect) {
  if (!IsCreated() || level < 1 || runLength < 1) return false;
  RECT area = rect ? IntersectRects(*rect, rect_) : rect_;
  if (area.IsEmpty()) return false;
  const int w = area.Width(), h = area.Height();
  uint32_t s = 29714;
  Stir(s, static_cast<uint32_t>(w + h) & 0xFF);
  // Declared outside the row loop, so a streak cut off by the end of a row goes on in the next.
  int run = 0;
  int j = 0;
  for (int row = 0; row < h; ++row) {
    uint8_t* p = Pixel(area.left, area.top + row);
    for (int col = 0; col < w; ++col) {
      if (run == 0) {
        s += static_cast<uint32_t>(row);
        Stir(s, static_cast<uint32_t>(row) & 0xFF);
        j = NoiseAmount(s, level);
        // The current pixel gets j and so do the next run pixels: a run of 3 makes a streak of 4.
        // No streak is longer than runLength, and a runLength of 1 gives each pixel its own
        // amount.
        run = static_cast<int>(s % static_cast<uint32_t>(runLength));
      } else {
        --run;
      }
      Brighten(p + col * 3, j);
    }
  }
  return true;
}

// The caller owns the icon; null means an empty canvas, a size that is not positive, or a failed
// allocation.
std::unique_ptr<CIcon> COffscreenCanvas::MakeIcon(int width, int height, COLORREF background,
                                                  const COffscreenCanvas* /*dc*/,
                                                  const COffscreenCanvas* maskBitmap) const {
  if (!IsCreated() || width <= 0 || height <= 0) return nullptr;
  auto icon = std::make_unique<CIcon>();
  if (!icon->color.Create(nullptr, 0, 0, width, height) || !icon->mask.Create(nullptr, 0, 0, width, height))
    return nullptr;
  RECT full{0, 0, width, height};
  // The picture keeps its proportions and may not fill the icon, so the background has to be laid
  // down before it is drawn.
  FillSolid(&icon->color, &full, background);
  RECT fit = full;
  FitRectToAspect(&fit, Width(), Height());
  DrawWith(&icon->color, &fit, 1, Options());
  // Transparent around the fitted picture, opaque over it.
  FillSolid(&icon->mask, &full, 0xFFFFFF);
  FillSolid(&icon->mask, &fit, 0);
  if (maskBitmap && maskBitmap->IsCreated()) {
    RECT m{0, 0, width, height};
    // Copied unscaled from the top-left corner over the mask made above: a 16 by 16 bitmap on a 32
    // by 32 icon replaces only that quarter.
    icon->mask.CopyFrom(maskBitmap, &m, 0);
  }
  return icon;
}

bool CIcon::DrawTo(COffscreenCanvas* target, int x, int y, int width, int height) const {
  if (!target || !target->IsCreated() || !color.IsCreated() || !mask.IsCreated()) return false;
  // Zero or a negative size stands for the icon's own, for width and height separately.
  if (width <= 0) width = Width();
  if (height <= 0) height = Height();
  const COffscreenCanvas* c = &color;
  const COffscreenCanvas* m = &mask;
  COffscreenCanvas sc, sm;
  if (width != Width() || height != Height()) {
    if (!sc.Create(nullptr, 0, 0, width, height) || !sm.Create(nullptr, 0, 0, width, height)) return false;
    // Colour and mask are stretched alike, so they still line up pixel by pixel.
    imaging::StretchHalftone(color.View(), sc.View());
    imaging::StretchHalftone(mask.View(), sm.View());
    c = &sc;
    m = &sm;
  }
  RECT area = IntersectRects(RECT{x, y, x + width, y + height}, target->GetRect());
  for (int ty = area.top; ty < area.bottom; ++ty) {
    // Subtracting x and y turns target coordinates into icon ones: with x = -4 the first visible
    // column is the icon's column 4.
    const uint8_t* cp = c->Pixel(area.left - x, ty - y);
    const uint8_t* mp = m->Pixel(area.left - x, ty - y);
    uint8_t* d = target->Pixel(area.left, ty);
    // Picks bit by bit: mask 255 keeps the target, mask 0 takes the colour. The inverted mask also
    // blanks the colour where the target is kept, so the background around the picture need not be
    // black.
    for (int i = 0; i < area.Width() * 3; ++i) d[i] = static_cast<uint8_t>((d[i] & mp[i]) | (cp[i] & ~mp[i]));
  }
  return true;
}
