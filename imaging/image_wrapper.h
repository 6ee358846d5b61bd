#pragma once
// CImageWrapper: the one image object. A picture in memory (a 24-bit canvas plus
// the bit depth it stands for: 24, or 8 for grey and 1 for black and white results)
// that is read from and written to BMP/DIB, GIF, JPEG, PNG and ICO files or memory
// blocks, read from WMF/EMF metafiles, drawn into canvases, turned into icons, and
// changed by the seventeen image operations.
//
// Every decoder treats its input as hostile: sizes are checked against the canvas
// caps before anything is allocated, every offset is bounds-checked, and a broken
// file fails with a text in GetLastError().
//
// Threads: one object belongs to one thread at a time; nothing inside locks.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/gdi_types.h"
#include "imaging/offscreen_canvas.h"

// Format codes of the codecs.
enum : int {
  kImageBmp = 0,
  kImageGif = 1,
  kImageJpeg = 2,
  kImagePng = 3,
  kImageIco = 4,
  kImageWbmp = 5,  // known to the codecs, reached by no extension
  kImageWmf = 6,
};

// Format code of a file name or a bare extension, -1 for anything else (and null).
int GetImageType(const char* nameOrExtension);

class CImageWrapper {
 public:
  static constexpr int kDefaultJpegQuality = 75;
  // Largest encoded block that Load and Decode accept.
  static constexpr size_t kMaxInputBytes = 128u << 20;

  CImageWrapper();
  virtual ~CImageWrapper();
  CImageWrapper(const CImageWrapper&) = delete;
  CImageWrapper& operator=(const CImageWrapper&) = delete;

  // Empties the picture, the stored name and the encoded block; JPEG quality back to 75.
  void Destroy();

  // File names use '\' or '/'. The format comes from the type text when given,
  // else from the name's extension.
  bool Load(const char* fileName, const char* type = nullptr);
  bool Save(const char* fileName, const char* type = nullptr);
  // Decodes a block that stays the caller's; the name gives the format.
  bool Decode(const void* data, size_t size, const char* typeOrName);
  // Encodes into a block that the object owns until the next Encode or Destroy.
  bool Encode(uint8_t** out, size_t* outSize, const char* typeOrName);
  // Encodes a 24-bit canvas as Encode would with that JPEG quality (as SetJpegQuality takes
  // it), reading the canvas in place; `error` says why it failed.
  static bool EncodeCanvas(const COffscreenCanvas& picture, const char* typeOrName, int jpegQuality,
                           std::vector<uint8_t>& out, std::string& error);

  // Stretched (halftone) into the rect, or at natural size at its top-left.
  bool Draw(COffscreenCanvas* dc, const RECT* rect, int stretch);

  int GetWidth() const { return image_.Width(); }
  int GetHeight() const { return image_.Height(); }
  bool IsValid() const { return image_.IsCreated(); }
  const RECT& GetRect();
  // The bit depth the picture stands for: 24, 8 (grey) or 1 (black and white).
  int GetBpp() const { return image_.IsCreated() ? bpp_ : 0; }
  const char* GetLastName() const { return name_.c_str(); }

  // The picture itself: 24-bit BGR, top row first. Writers set it through here.
  COffscreenCanvas& Canvas() { return image_; }
  const COffscreenCanvas& Canvas() const { return image_; }

  // A copy of a canvas ("bitmap"); a null or empty one leaves the picture empty.
  bool FromBitmap(const COffscreenCanvas* bitmap);
  // A new canvas holding a copy of the picture; null without one.
  std::unique_ptr<COffscreenCanvas> MakeBitmap(const COffscreenCanvas* dc) const;

  // The stored quality is 1..255; libjpeg gets at most 100.
  bool SetJpegQuality(int quality);
  int GetJpegQuality() const { return jpegQuality_; }
  const char* GetLastError() const { return error_.c_str(); }

  std::unique_ptr<CIcon> MakeIcon(int width, int height, COLORREF background, const COffscreenCanvas* dc);

  // The image operations. `into`, when given, receives the result instead.
  bool Mirror();
  bool Flip();
  bool Grayscale();
  bool Negative();
  bool Rotate(float angle, CImageWrapper* into = nullptr);
  bool Resample(int newWidth, int newHeight, int mode);
  bool ResampleToRect(const RECT* rect, int mode);
  bool Dither(int method);
  bool Crop(int left, int top, int right, int bottom, CImageWrapper* into = nullptr);
  bool AddNoise(int level);
  bool Median(int size);
  bool Gamma(float gamma);
  bool ShiftRgb(int red, int green, int blue);
  bool Threshold(uint8_t level);
  bool Colorize(uint8_t hue, uint8_t saturation);
  bool Light(int level, int contrast);
  bool Erode(int size);
  bool Dilate(int size);

 private:
  bool DecodeAs(int type, const uint8_t* data, size_t size);
  bool EncodeAs(int type, std::vector<uint8_t>& out);
  bool NeedPicture();
  void SetError(const std::string& text) { error_ = text; }

  COffscreenCanvas image_;
  int bpp_ = 24;
  int jpegQuality_ = kDefaultJpegQuality;
  std::string name_;
  std::vector<uint8_t> encoded_;
  RECT displayRect_{};
  std::string error_;
};
