#pragma once
// CPackedDib: a picture as one packed DIB block (40-byte header, colour table,
// bottom-up rows padded to 4 bytes) with the key-colour options, a transparency mask
// and a cache of the picture drawn on black at the last target size. The overlay
// renderer draws text and shape elements translucently through it.
//
// Threads: one owner; nothing inside locks.
#include <cstdint>
#include <vector>

#include "imaging/gdi_types.h"
#include "imaging/offscreen_canvas.h"

class CPackedDib {
 public:
  enum : int { kErrorNoMemory = 2004, kErrorNoDc = 2005, kErrorNoPicture = 2006, kErrorGdi = 2009 };
  // A cache within this many pixels of the target is reused at its own size.
  static constexpr int kCacheSlack = 7;

  CPackedDib() = default;
  virtual ~CPackedDib() = default;
  CPackedDib(const CPackedDib&) = delete;
  CPackedDib& operator=(const CPackedDib&) = delete;

  bool transparent = false;
  COLORREF keyColor = 0;
  int upperTolerance = 0;
  int lowerTolerance = 0;

  // A zeroed block; 8, 16, 24 or 32 bits per pixel.
  bool Create(int width, int height, int bitsPerPixel);
  // A 24-bit block holding the bitmap's picture; builds the mask when transparent.
  bool FromBitmap(const COffscreenCanvas* bitmap);
  // The picture of the canvas that a DC would hold (the canvas stays as it was).
  bool FromDC(const COffscreenCanvas* dc) { return FromBitmap(dc); }
  bool GetRect(RECT* rect);
  // A canvas holding the picture, null when empty.
  std::unique_ptr<COffscreenCanvas> MakeBitmap(const COffscreenCanvas* dc);
  // Key pixels of the source (the block itself when null; it must have the block's
  // size) become transparent; the block's own key pixels turn black and pure black
  // turns (1, 1, 1).
  bool BuildMask(const COffscreenCanvas* dc, const COffscreenCanvas* sourceBitmap);
  // Draws at the rect's top-left at the block's size (rect's right and bottom are set
  // to the drawn extent), or stretched; transparent draws go through the mask.
  bool Draw(COffscreenCanvas* dc, RECT* rect, int stretch);
  bool DrawCached(COffscreenCanvas* dc, const RECT* rect, int stretch);
  bool DrawTranslucent(COffscreenCanvas* dc, const RECT* rect, int translucency, int stretch);

  int GetLastError() const { return lastError_; }
  int Width() const;
  int Height() const;
  int BitsPerPixel() const;
  const std::vector<uint8_t>& Block() const { return block_; }
  size_t PixelBytes() const;

 private:
  void Release();
  bool ToCanvas(COffscreenCanvas& out) const;
  bool UpdateCache(const RECT* rect, int stretch);
  // Hands put(target pixel, cache pixel) every cache pixel placed from r's top left (within
  // r's size, the cache's and the DC's), but for the masked-out ones of a transparent picture.
  template <class Put>
  void PutCache(COffscreenCanvas* dc, const RECT& r, Put put);
  bool Fail(int code) {
    lastError_ = code;
    return false;
  }

  std::vector<uint8_t> block_;
  std::vector<uint8_t> mask_;  // block size, top-down, 1 = transparent
  bool hasMask_ = false;
  COffscreenCanvas cache_;
  std::vector<uint8_t> cacheMask_;  // cache size, 1 = transparent
  int lastError_ = 0;
};
