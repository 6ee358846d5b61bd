#pragma once
// COffscreenCanvas: the drawing surface of the whole program. A canvas owns one
// 24-bit BGR pixel buffer, rows top-down in memory, each row DibRowStride24(width)
// bytes (a multiple of 4, as QImage::Format_BGR888 and the codecs want). Only the
// writers of bottom-up formats (BMP, AVI) reverse the rows; everything else uses
// Row(y) / Pixel(x, y) with y = 0 at the top.
//
// Wherever the drawing calls name a "DC", they take the target canvas. A canvas also
// carries the little drawing state a DC had: text colour, background colour and
// background mode.
//
// Threads: a canvas belongs to one thread at a time; its owner locks it. Draw()
// caches a mask in the canvas (as the options' owner expects), so a canvas that
// several threads read at once (a capture frame) is drawn with the const DrawWith(),
// which reads the pixels only and never changes the canvas.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/gdi_types.h"
#include "imaging/pixel_ops.h"

class CIcon;

// The soft-edge weights of a source picture that stays the same from one draw to the
// next (a loaded picture): kept by the picture's owner, made again only when the size, the
// key or the translucency changes. The owner drops them when the picture's pixels change.
struct SoftKeyMap {
  // The source's weight for each pixel of the picture, rows of width bytes: 0 where the
  // target stays as it is (a key pixel, or one between four of them).
  std::vector<uint8_t> weight;
  int width = 0;
  int height = 0;
  COLORREF keyColor = 0;
  int upperTolerance = 0;
  int lowerTolerance = 0;
  unsigned targetWeight = 0;  // the translucency's weight of the target they were made for
};

// Drawing options of one call, for canvases shared between threads.
struct CanvasDrawOptions {
  bool transparent = false;
  COLORREF keyColor = 0;
  int upperTolerance = 0;
  int lowerTolerance = 0;
  bool softEdges = false;
  SoftKeyMap* keyMap = nullptr;  // the source's kept map, when it has one
};

// Bytes of one 24-bit row: width x 3 rounded up to a multiple of 4.
inline size_t DibRowStride24(int width) {
  return width <= 0 ? 0 : ((static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3));
}

class COffscreenCanvas {
 public:
  // Largest side and area a canvas accepts; larger requests fail instead of
  // exhausting memory (sizes come from files and stored settings).
  static constexpr int kMaxSide = 16384;
  static constexpr int64_t kMaxPixels = 64LL * 1024 * 1024;

  COffscreenCanvas() = default;
  COffscreenCanvas(const COffscreenCanvas* dc, int x, int y, int width, int height);
  COffscreenCanvas(const COffscreenCanvas* dc, const RECT* rect);
  virtual ~COffscreenCanvas();
  COffscreenCanvas(const COffscreenCanvas&) = delete;
  COffscreenCanvas& operator=(const COffscreenCanvas&) = delete;

  // Drawing options; the owner sets them directly before drawing.
  bool transparent = false;
  COLORREF keyColor = 0;
  int upperTolerance = 0;
  int lowerTolerance = 0;
  bool softEdges = false;

  // Makes the surface (the DC argument only names a "compatible" source and may be
  // null). The same size on a created canvas keeps the old picture; any other size
  // re-creates it, black. False for no rect, an empty rect or a size over the cap.
  bool Create(const COffscreenCanvas* dc, const RECT* rect);
  bool Create(const COffscreenCanvas* dc, int x, int y, int width, int height);
  // Always re-creates (black) and hands out the top row's address; bits per pixel must be 24.
  bool CreateDib(const COffscreenCanvas* dc, int width, int height, int bitsPerPixel, uint8_t** pixels);
  // Drops the surface and the mask; the options stay.
  void Destroy();

  bool IsCreated() const { return !pixels_.empty(); }
  const RECT& GetRect() const { return rect_; }
  int Width() const { return rect_.right; }
  int Height() const { return rect_.bottom; }
  size_t Stride() const { return stride_; }
  uint8_t* Bits() {
    ++writes_;
    return pixels_.empty() ? nullptr : pixels_.data();
  }
  const uint8_t* Bits() const { return pixels_.empty() ? nullptr : pixels_.data(); }
  size_t SizeBytes() const { return pixels_.size(); }
  uint8_t* Row(int y) {
    ++writes_;
    return pixels_.data() + static_cast<size_t>(y) * stride_;
  }
  const uint8_t* Row(int y) const { return pixels_.data() + static_cast<size_t>(y) * stride_; }
  // Address of pixel (x, y): blue, green, red.
  uint8_t* Pixel(int x, int y) { return Row(y) + static_cast<size_t>(x) * 3; }
  const uint8_t* Pixel(int x, int y) const { return Row(y) + static_cast<size_t>(x) * 3; }
  // COLORREF of a pixel; 0 outside the canvas.
  COLORREF GetPixel(int x, int y) const;
  void SetPixel(int x, int y, COLORREF color);
  imaging::PixelView View();
  imaging::ConstPixelView View() const;
  // A deep copy of picture and options (the mask is not copied).
  bool CopyTo(COffscreenCanvas& target) const;
  // Trades the picture's bytes for a buffer of exactly the canvas's size and row stride
  // (width x height, stride bytes a row): the canvas shows the buffer's picture and the
  // buffer gets the old one, without copying. False, and nothing traded, when the canvas
  // is not created or the buffer does not match. Pointers into either picture follow
  // their bytes, so only the canvas's owner, under its lock, may trade.
  bool ExchangePixels(std::vector<uint8_t>& pixels, int width, int height, size_t stride);
  // Counts every hand-out of writable pixels (Bits, Row, Pixel, View, SetPixel), every
  // new surface and every trade: while it stays the same, the bytes are the ones they
  // were. A pointer kept from an earlier hand-out is not seen.
  uint64_t Writes() const { return writes_; }

  // Drawing state that text and dotted lines use.
  COLORREF SetTextColor(COLORREF c) { COLORREF o = textColor_; textColor_ = c; return o; }
  COLORREF GetTextColor() const { return textColor_; }
  COLORREF SetBkColor(COLORREF c) { COLORREF o = bkColor_; bkColor_ = c; return o; }
  COLORREF GetBkColor() const { return bkColor_; }
  int SetBkMode(int mode) { int o = bkMode_; bkMode_ = mode; return o; }
  int GetBkMode() const { return bkMode_; }
  // The pen that outline drawing uses; CDcObjectSaver selects into it.
  PEN pen;

  // Copies the canvas into the target rect: unstretched (at the rect's top-left,
  // the rect's size from (0, 0)) when stretch is 0 or the sizes match, otherwise a
  // halftone stretch of the whole canvas. With the transparent flag on, a built mask
  // is applied first (key pixels leave the target as it was). Non-zero on success.
  int BltTo(COffscreenCanvas* target, const RECT* rect, int stretch, DWORD rop);
  // The one drawing entry: soft edges draw translucently at 0; the transparent flag
  // builds the mask when there is none; otherwise the mask is dropped. Then BltTo.
  int Draw(COffscreenCanvas* target, const RECT* rect, int stretch, DWORD rop);
  // The same visible result as setting the options and calling Draw (translucency
  // 0 = opaque), without touching this canvas: safe for a canvas other threads read.
  bool DrawWith(COffscreenCanvas* target, const RECT* rect, int stretch, const CanvasDrawOptions& options,
                int translucency = 0) const;
  // DrawWith onto a backdrop: the target ends as if `under`, a canvas of the target's
  // size, had been copied into it first, but a keyed draw over the whole target writes
  // each pixel once, from this canvas and `under`. False when `under` has another size.
  bool DrawWithOver(COffscreenCanvas* target, const COffscreenCanvas& under, const RECT* rect, int stretch,
                    const CanvasDrawOptions& options, int translucency = 0) const;

  // The mask of the current picture: white where the key matches, black elsewhere.
  // The picture itself stays as it is: the blits show key pixels as the target and
  // pure black as (1, 1, 1), exactly as a masked draw always looked.
  int BuildMask();
  void DeleteMask();
  const COffscreenCanvas* GetMask() const { return mask_.get(); }

  // Translucency 0..10000 (values outside are clamped): 0 opaque, 9961 and above
  // invisible. Soft edges fade the pixels next to key pixels.
  bool DrawTranslucent(COffscreenCanvas* target, const RECT* rect, int translucency);

  // Copies from a source canvas: no rect copies the canvas's size from the source's
  // (0, 0); a rect is copied plainly (stretch 0 or equal size) or stretched over the
  // whole canvas. A null source (the screen) fails: there is no screen to read here.
  int CopyFrom(const COffscreenCanvas* source, const RECT* sourceRect, int stretch);

  // Repeats the canvas over the rect with Draw; the last row and column are cut.
  bool Tile(COffscreenCanvas* target, const RECT* rect);
  // Grey (colour kNoColor or white) or a tint of the colour, from each pixel's luminance.
  bool Grayscale(COLORREF color);
  // out = (pixel * m + colour * (255 - m)) >> 8 per channel, m the mask's channel.
  bool ApplyMask(const COffscreenCanvas* mask, COLORREF color);
  // Fills the rect (null: the whole canvas) with the colour, then AddNoise over the canvas.
  bool FillNoise(const RECT* rect, COLORREF color, int level);
  // Brightness noise with a fixed pattern for a given size (see the .cpp).
  bool AddNoise(int level, const RECT* rect = nullptr);
  bool AddStreakNoise(int level, int runLength, const RECT* rect = nullptr);

  // An icon of width x height: the canvas drawn stretched (options apply) into the
  // rect fitted to its aspect and centred on the background colour; opaque over the
  // fitted rect, transparent around it unless a mask bitmap is given, which is
  // copied over the whole mask. Null for an empty canvas.
  std::unique_ptr<CIcon> MakeIcon(int width, int height, COLORREF background, const COffscreenCanvas* dc,
                                  const COffscreenCanvas* maskBitmap) const;

 private:
  bool Allocate(int width, int height);
  bool BlitOpaque(COffscreenCanvas* target, const RECT& rect, int stretch, DWORD rop) const;
  bool BlitMasked(COffscreenCanvas* target, const RECT& rect, int stretch, const COffscreenCanvas& mask) const;
  bool BlitKeyed(COffscreenCanvas* target, const RECT& rect, int stretch, const CanvasDrawOptions& o,
                 const COffscreenCanvas* under = nullptr) const;
  // `under`, when given, stands for the target's pixels before the draw (its size is the
  // target's).
  bool Translucent(COffscreenCanvas* target, const RECT& rect, int translucency, const CanvasDrawOptions& o,
                   const COffscreenCanvas* under = nullptr) const;
  CanvasDrawOptions Options() const;

  RECT rect_{};
  size_t stride_ = 0;
  std::vector<uint8_t> pixels_;
  uint64_t writes_ = 0;
  std::unique_ptr<COffscreenCanvas> mask_;
  COLORREF textColor_ = 0;
  COLORREF bkColor_ = 0xFFFFFF;
  int bkMode_ = OPAQUE;
};

// An icon: a colour picture and its mask (white where the icon is transparent).
class CIcon {
 public:
  COffscreenCanvas color;
  COffscreenCanvas mask;
  int Width() const { return color.Width(); }
  int Height() const { return color.Height(); }
  // Draws the icon at (x, y) at its own size, or stretched to width x height.
  bool DrawTo(COffscreenCanvas* target, int x, int y, int width = 0, int height = 0) const;
};
