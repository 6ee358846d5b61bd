/*
 * Holds one picture in the memory layout of a Windows bitmap and puts it on a canvas plain,
 * stretched, keyed or translucent. The block is the master copy: direct draws unpack it into a
 * temporary top-down canvas, while cached and translucent draws take pixels from a kept rendering
 * that itself comes from a direct draw. Keying rewrites a 24-bit block's pixels, so the mask has
 * to exist before the block is unpacked for a masked draw. Whatever replaces the block or its mask
 * must also drop the kept rendering, because later draws check only its size.
 */
#include "imaging/packed_dib.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "imaging/codecs.h"
#include "imaging/gdi_functions.h"

namespace {

// The header fields go through memcpy, so no alignment is assumed; bytes keep the host's order,
// which matches the format on a little-endian machine.
uint32_t U32(const uint8_t* p) { uint32_t v; memcpy(&v, p, 4); return v; }
void Set32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
void Set16(uint8_t* p, uint16_t v) { memcpy(p, &v, 2); }

}  // namespace

// The size lives only in the header, so an empty block reads as 0 x 0.
int CPackedDib::Width() const { return block_.size() >= 40 ? static_cast<int32_t>(U32(&block_[4])) : 0; }
int CPackedDib::Height() const {
  if (block_.size() < 40) return 0;
  const int h = static_cast<int32_t>(U32(&block_[8]));
  return h < 0 ? -h : h;
}
int CPackedDib::BitsPerPixel() const { return block_.size() >= 40 ? (block_[14] | (block_[15] << 8)) : 0; }
size_t CPackedDib::PixelBytes() const { return block_.size() >= 40 ? U32(&block_[20]) : 0; }

// The key options and the last error code survive. The cache has to go with the block, or a new
// picture of similar size would be drawn as the old one.
void CPackedDib::Release() {
  block_.clear();
  mask_.clear();
  hasMask_ = false;
  cache_.Destroy();
  cacheMask_.clear();
}

// The old picture is dropped before the arguments are checked, so a refused size or depth leaves
// the object empty.
bool CPackedDib::Create(int width, int height, int bitsPerPixel) {
  Release();
  if (width <= 0 || height <= 0 || !imaging::SizeAllowed(width, height)) return Fail(kErrorNoPicture);
  if (bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32) return Fail(kErrorGdi);
  // Rows are padded to 4 bytes: 5 pixels at 24 bits take 15 bytes and occupy 16.
  const size_t stride = ((static_cast<size_t>(width) * (bitsPerPixel / 8)) + 3) & ~static_cast<size_t>(3);
  const size_t pixels = stride * height;
  // Depths below 24 carry a zeroed table of 2^bits entries (65536 for 16 bits).
  const size_t colours = bitsPerPixel < 24 ? (1u << bitsPerPixel) : 0;
  block_.assign(40 + colours * 4 + pixels, 0);
  uint8_t* h = block_.data();
  Set32(h, 40);
  Set32(h + 4, static_cast<uint32_t>(width));
  // A positive height marks the rows as bottom-up, which the row arithmetic in the other methods
  // relies on.
  Set32(h + 8, static_cast<uint32_t>(height));
  Set16(h + 12, 1);
  Set16(h + 14, static_cast<uint16_t>(bitsPerPixel));
  Set32(h + 16, 0);  // BI_RGB
  Set32(h + 20, static_cast<uint32_t>(pixels));
  Set32(h + 32, static_cast<uint32_t>(colours));
  return true;
}

bool CPackedDib::FromBitmap(const COffscreenCanvas* bitmap) {
  Release();
  if (!bitmap || !bitmap->IsCreated()) return Fail(kErrorNoPicture);
  if (!Create(bitmap->Width(), bitmap->Height(), 24)) return false;
  const size_t stride = DibRowStride24(bitmap->Width());
  // A 24-bit block has no colour table, so its pixels start right after the 40-byte header.
  uint8_t* px = block_.data() + 40;
  for (int y = 0; y < bitmap->Height(); ++y)
    memcpy(px + (bitmap->Height() - 1 - y) * stride, bitmap->Row(y), static_cast<size_t>(bitmap->Width()) * 3);
  // The mask is built at once, while the block still holds the key colour.
  if (transparent) BuildMask(nullptr, nullptr);
  return true;
}

bool CPackedDib::GetRect(RECT* rect) {
  if (block_.empty()) return Fail(kErrorNoPicture);
  if (rect) *rect = RECT{0, 0, Width(), Height()};
  return true;
}

// Sets no error code on failure; the callers choose one.
bool CPackedDib::ToCanvas(COffscreenCanvas& out) const {
  if (block_.empty()) return false;
  if (BitsPerPixel() == 24) {
    if (!out.Create(nullptr, 0, 0, Width(), Height())) return false;
    const size_t stride = DibRowStride24(Width());
    const uint8_t* px = block_.data() + 40;
    for (int y = 0; y < Height(); ++y) memcpy(out.Row(y), px + (Height() - 1 - y) * stride, out.Stride());
    return true;
  }
  int bpp;
  std::string error;
  return imaging::DecodeDib(block_.data(), block_.size(), out, bpp, error);
}

std::unique_ptr<COffscreenCanvas> CPackedDib::MakeBitmap(const COffscreenCanvas*) {
  if (block_.empty()) {
    Fail(kErrorNoPicture);
    return nullptr;
  }
  auto c = std::make_unique<COffscreenCanvas>();
  if (!ToCanvas(*c)) {
    Fail(kErrorGdi);
    return nullptr;
  }
  return c;
}

// With the transparent flag off this returns false without setting an error code. On a 24-bit
// block the key pixels lose their colour, so a later build for another key needs the picture
// loaded again or the original passed as the source.
bool CPackedDib::BuildMask(const COffscreenCanvas*, const COffscreenCanvas* sourceBitmap) {
  if (!transparent) return false;
  if (block_.empty()) return Fail(kErrorNoPicture);
  COffscreenCanvas own;
  const COffscreenCanvas* src = sourceBitmap;
  if (!src) {
    if (!ToCanvas(own)) return Fail(kErrorGdi);
    src = &own;
  }
  // A source of another size would address pixels outside the block.
  if (src->Width() != Width() || src->Height() != Height()) return Fail(kErrorGdi);
  mask_.assign(static_cast<size_t>(Width()) * Height(), 0);
  const imaging::KeyRange key = imaging::KeyRange::Make(keyColor, upperTolerance, lowerTolerance);
  const bool ownPixels = BitsPerPixel() == 24;
  const size_t stride = DibRowStride24(Width());
  for (int y = 0; y < Height(); ++y)
    for (int x = 0; x < Width(); ++x) {
      const bool k = key.Matches(src->Pixel(x, y));
      mask_[static_cast<size_t>(y) * Width() + x] = k;
      if (!ownPixels) continue;
      // Mask rows run top-down and block rows bottom-up: with 3 rows of stride 16, row 0 lies at
      // 40 + 2 * 16 = 72.
      uint8_t* p = block_.data() + 40 + (Height() - 1 - y) * stride + x * 3;
      // Black at key pixels lets the XOR in Draw keep the target: (200 AND 255) XOR 0 = 200.
      // Elsewhere the mask is 0 and the picture replaces it: (200 AND 0) XOR 90 = 90. Lifting
      // other black pixels to 1 leaves 0 to the key pixels alone.
      if (k) p[0] = p[1] = p[2] = 0;
      else if ((p[0] | p[1] | p[2]) == 0) p[0] = p[1] = p[2] = 1;
    }
  hasMask_ = true;
  cache_.Destroy();
  return true;
}

bool CPackedDib::Draw(COffscreenCanvas* dc, RECT* rect, int stretch) {
  if (!dc || !dc->IsCreated()) return Fail(kErrorNoDc);
  if (block_.empty()) return Fail(kErrorNoPicture);
  RECT r = rect ? *rect : RECT{0, 0, Width(), Height()};
  // This must come before ToCanvas: building the mask blackens the key pixels in the block, and
  // the canvas has to receive them that way.
  if (transparent && !hasMask_ && !BuildMask(nullptr, nullptr)) return false;
  COffscreenCanvas pic;
  if (!ToCanvas(pic)) return Fail(kErrorGdi);
  const bool plain = (stretch == 0 || (r.Width() == Width() && r.Height() == Height())) && !(transparent && hasMask_);
  if (plain) {
    RECT at{r.left, r.top, r.left + Width(), r.top + Height()};
    pic.DrawWith(dc, &at, 0, CanvasDrawOptions{});
    if (rect) *rect = at;
    return true;
  }
  if (!(transparent && hasMask_)) return pic.DrawWith(dc, &r, 1, CanvasDrawOptions{}) ? true : Fail(kErrorGdi);
  // The mask as a canvas (white where transparent), applied as (target AND mask) XOR picture.
  COffscreenCanvas m;
  if (!m.Create(nullptr, 0, 0, Width(), Height())) return Fail(kErrorNoMemory);
  for (int y = 0; y < Height(); ++y)
    for (int x = 0; x < Width(); ++x)
      if (mask_[static_cast<size_t>(y) * Width() + x]) memset(m.Pixel(x, y), 255, 3);
  COffscreenCanvas sm, sp;
  if (!sm.Create(nullptr, 0, 0, r.Width(), r.Height()) || !sp.Create(nullptr, 0, 0, r.Width(), r.Height()))
    return Fail(kErrorNoMemory);
  imaging::StretchHalftone(m.View(), sm.View());
  imaging::StretchHalftone(pic.View(), sp.View());
  // Clipping moves the starting point in the stretched pictures too: a rect at left -10 starts at
  // canvas column 0 and source column 10.
  RECT area = IntersectRects(r, dc->GetRect());
  for (int y = area.top; y < area.bottom; ++y) {
    uint8_t* d = dc->Pixel(area.left, y);
    const uint8_t* mm = sm.Pixel(area.left - r.left, y - r.top);
    const uint8_t* pp = sp.Pixel(area.left - r.left, y - r.top);
    for (int i = 0; i < area.Width() * 3; ++i) d[i] = static_cast<uint8_t>((d[i] & mm[i]) ^ pp[i]);
  }
  return true;
}

bool CPackedDib::UpdateCache(const RECT* rect, int stretch) {
  int w = Width(), h = Height();
  if (stretch && rect) w = rect->Width(), h = rect->Height();
  if (w <= 0 || h <= 0) return false;
  // The comparison is with the size the cache was built at, so small changes do not add up: a
  // cache 100 wide serves widths 93 to 107 and is rebuilt at 108. Without stretch an existing
  // cache is kept whatever its size.
  const bool rebuild = !cache_.IsCreated() ||
                       (stretch && (std::abs(w - cache_.Width()) > kCacheSlack || std::abs(h - cache_.Height()) > kCacheSlack));
  if (!rebuild) return true;
  cache_.Destroy();
  if (!cache_.Create(nullptr, 0, 0, w, h)) return false;
  RECT all = cache_.GetRect();
  // On black, the masked draw's AND gives 0, so the cache receives the picture's own values with
  // nothing of a target mixed in.
  FillSolid(&cache_, &all, 0);
  if (!Draw(&cache_, &all, 1)) {
    cache_.Destroy();
    return false;
  }
  // The mask at the cache's size: transparent where the stretched mask is mostly white.
  cacheMask_.assign(static_cast<size_t>(w) * h, 0);
  if (transparent && hasMask_) {
    COffscreenCanvas m, sm;
    if (m.Create(nullptr, 0, 0, Width(), Height()) && sm.Create(nullptr, 0, 0, w, h)) {
      for (int y = 0; y < Height(); ++y)
        for (int x = 0; x < Width(); ++x)
          if (mask_[static_cast<size_t>(y) * Width() + x]) memset(m.Pixel(x, y), 255, 3);
      imaging::StretchHalftone(m.View(), sm.View());
      // A pixel averaged from equal shares of key and picture comes to 127.5, which the stretch
      // rounds to 128, so an even split counts as transparent.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) cacheMask_[static_cast<size_t>(y) * w + x] = sm.Pixel(x, y)[0] >= 128;
    }
  }
  return true;
}

template <class Put>
void CPackedDib::PutCache(COffscreenCanvas* dc, const RECT& r, Put put) {
  // The rect's size from the cache's (0, 0); what the cache does not cover stays as it was.
  const RECT area = IntersectRects(RECT{r.left, r.top, r.left + std::min(r.Width(), cache_.Width()),
                                        r.top + std::min(r.Height(), cache_.Height())},
                                   dc->GetRect());
  const bool masked = transparent && hasMask_;
  for (int y = area.top; y < area.bottom; ++y) {
    const int cy = y - r.top;
    for (int x = area.left; x < area.right; ++x) {
      const int cx = x - r.left;
      if (masked && cacheMask_[static_cast<size_t>(cy) * cache_.Width() + cx]) continue;
      put(dc->Pixel(x, y), cache_.Pixel(cx, cy));
    }
  }
}

// A null canvas only prepares the cache. When the cache can't be made, the picture is drawn
// directly.
bool CPackedDib::DrawCached(COffscreenCanvas* dc, const RECT* rect, int stretch) {
  if (block_.empty()) return Fail(kErrorNoPicture);
  if (!UpdateCache(rect, stretch)) {
    if (!dc) return false;
    // Draw may write the drawn extent into its rect, so it gets a copy of the caller's.
    RECT r = rect ? *rect : RECT{0, 0, Width(), Height()};
    return Draw(dc, &r, stretch);
  }
  if (!dc) return true;
  if (!dc->IsCreated()) return Fail(kErrorNoDc);
  PutCache(dc, rect ? *rect : cache_.GetRect(), [](uint8_t* d, const uint8_t* s) { memcpy(d, s, 3); });
  return true;
}

// Zero translucency follows DrawCached's rules, including its null canvas and null rect; any other
// value needs both, and has no direct draw to fall back on.
bool CPackedDib::DrawTranslucent(COffscreenCanvas* dc, const RECT* rect, int translucency, int stretch) {
  translucency = std::clamp(translucency, 0, 10000);
  if (translucency == 0) return DrawCached(dc, rect, stretch);
  if (!dc || !dc->IsCreated()) return Fail(kErrorNoDc);
  if (!rect) return Fail(kErrorGdi);
  if (block_.empty()) return Fail(kErrorNoPicture);
  if (!UpdateCache(rect, stretch)) return Fail(kErrorGdi);
  // The target's weight b runs from 1 to 256 and the picture gets the rest, so the sum fits a byte
  // after the shift. At 5000, b is 127 + 1 = 128, and 200 over 100 gives (25600 + 12800) >> 8 =
  // 150. At 10000, b is 256 and the target stays exactly as it was.
  const unsigned b = ((static_cast<unsigned>(translucency) * 255u / 10000u) & 0xFFu) + 1u;
  const unsigned a = 256 - b;
  PutCache(dc, *rect, [a, b](uint8_t* d, const uint8_t* s) {
    for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((s[c] * a + d[c] * b) >> 8);
  });
  return true;
}
