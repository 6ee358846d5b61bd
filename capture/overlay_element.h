#pragma once
// One overlay element: the record that overlay files, the clipboard and the element
// property pages share. In memory it owns its effects chain, its prepared picture and
// its download state; as a format it is the 3248-byte little-endian record below,
// converted field by field (pointer slots written as 0).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "imaging/gdi_types.h"
#include "platform/file_version.h"

class CImageFx;
class COffscreenCanvas;
struct SoftKeyMap;
class CElementDownload;
class CTextStyle;

// Element types (OVERLAYELEMENT::Type).
enum : uint32_t {
  kElementText = 1,
  kElementTime = 2,
  kElementDate = 3,
  kElementRectangle = 4,
  kElementImageFile = 5,
  kElementWatermark = 6,
  kElementVideo = 7,
  kElementInternetImage = 8,
  kElementScreenCapture = 9,
  kElementSpecialText = 10,
  kElementTypeFirst = kElementText,
  kElementTypeLast = kElementSpecialText,
};

// F1 option bits.
enum : uint32_t {
  kF1Utc = 0x2,
  kF1FillBackground = 0x4,
  kF1FixedSize = 0x8,
  kF1Frame3D = 0x10,
  kF1FrameSunken = 0x20,
  kF1KeepAspect = 0x40,
  kF1Transparent = 0x10000,    // picture kinds; date: short preset once
  kF1AnalogClock = 0x20000,    // time; picture files: natural size; date: long preset once
  kF1HardEdges = 0x40000,      // picture kinds; date: long preset once
  kF1DatePresets = 0x7F0000,   // every preset bit of the date kind
  kF1Calendar = 0x10000000,
};

// Special-text kinds (Driver of type 10).
enum : uint32_t { kSpecialForegroundWindow = 0, kSpecialCpuLoad = 1 };

struct ImageFxDeleter {
  void operator()(CImageFx* fx) const;
};

struct OVERLAYELEMENT {
  static constexpr size_t kTextSize = 1024;  // bytes of each text field, terminator included

  uint32_t Type = 0;
  uint32_t F1 = 0;
  RECT Rect{};
  std::string Format;    // at most 1023 bytes
  std::string Data;      // at most 1023 bytes
  std::string PrevData;  // the Data the prepared picture was made for
  LOGFONT Font{};
  COLORREF TransparentColor = 0;
  COLORREF Color = 0;
  COLORREF BackgroundColor = 0;
  uint32_t Flags = 0;
  uint32_t Translucency = 0;
  int32_t ChromaPositive = 0;
  int32_t ChromaNegative = 0;
  int32_t Shadow = 0;
  RECT Scale{};
  uint32_t Driver = 0;
  uint32_t Reserved = 0;
  int32_t PictureWidth = 0;
  int32_t PictureHeight = 0;

  // Owned by the element and only meaningful in the running program.
  std::unique_ptr<CImageFx, ImageFxDeleter> effects;
  std::unique_ptr<COffscreenCanvas> cached;
  std::unique_ptr<SoftKeyMap> keyMap;  // the cached picture's, for keyed soft edges
  std::shared_ptr<CElementDownload> download;
  std::unique_ptr<CTextStyle> textStyle;  // the font of the text kinds, made on first draw
  uint32_t F1AtLastLoad = 0;
  // The version of the picture file the cached picture was read from, and the overlay's
  // generation then (picture kinds).
  platform::FileVersion pictureVersion;
  uint64_t pictureGeneration = 0;
  uint64_t NextDownloadTick = 0;
  // Where the last rescale to a new frame started (Rect for the frame rescaleFromScale)
  // and what it gave. While Rect and Scale are still what it gave, the next rescale starts
  // from the same place, so a run of frame sizes never adds up the rounding of each.
  RECT rescaleFrom{};
  RECT rescaleFromScale{};
  RECT rescaledRect{};
  RECT rescaledScale{};
  bool rescaled = false;
  // Said to lie outside its picture, and not back inside since.
  bool outsideSaid = false;
  OVERLAYELEMENT* next = nullptr;
  OVERLAYELEMENT* prev = nullptr;

  OVERLAYELEMENT();
  ~OVERLAYELEMENT();
  OVERLAYELEMENT(const OVERLAYELEMENT&) = delete;
  OVERLAYELEMENT& operator=(const OVERLAYELEMENT&) = delete;

  // Copies the stored fields (everything the record format carries except the
  // program-only slots); effects, cached picture, download and links stay as they are.
  void CopyValuesFrom(const OVERLAYELEMENT& other);
  // Drops the effects, the cached picture and the download (cancelling it).
  void ReleaseResources();
};

// The clipboard and whole-record format.
constexpr size_t kOverlayElementRecordSize = 3248;

// Writes the record's stored fields at their offsets; pointer and link slots are 0,
// texts cut to 1023 bytes and terminated.
void WriteElementRecord(const OVERLAYELEMENT& element, uint8_t* out /* kOverlayElementRecordSize bytes */);
// Reads a record written by WriteElementRecord (or by the original program). False,
// and `out` untouched, for a wrong size, a type outside 1-10 or a text field without
// its terminator. The program-only fields of `out` are not set.
bool ReadElementRecord(const uint8_t* data, size_t size, OVERLAYELEMENT& out);

// LOGFONT as its 60-byte ANSI layout and back (the face is cut to 31 bytes and terminated).
// Reading holds the height within +-kMaxStoredFontHeight.
void WriteLogFont(const LOGFONT& font, uint8_t* out /* 60 bytes */);
void ReadLogFont(const uint8_t* in /* 60 bytes */, LOGFONT& font);
constexpr size_t kLogFontRecordSize = 60;
// The largest font a stored element may ask for, in pixels: the largest size the font
// chooser accepts, 512 points at 96 dots per inch. Larger heights only made every
// measure and draw of a loaded overlay slow.
constexpr int32_t kMaxStoredFontHeight = 683;
// A stored width is held to the same size, a weight to the font weights' range (0 to 1000).
constexpr int32_t kMaxStoredFontWeight = 1000;

// The farthest an element's coordinate may lie from the picture's corner: four times the
// largest canvas side, room enough to place an element partly outside any picture.
inline constexpr int32_t kMaxElementCoordinate = 65536;
// Keeps each coordinate within +-kMaxElementCoordinate, so that widths, heights and
// rescaling of a rectangle read from a file or the clipboard cannot overflow, and nothing
// that walks a rectangle's outline walks billions of points.
void ClampElementRect(RECT& rect);

// The widest ranges the property pages give a value; a record read from a file or the
// clipboard is held to them, so no field holds what no page could have stored.
inline constexpr uint32_t kMaxTranslucency = 10000;
inline constexpr int32_t kMaxShadow = 200;
inline constexpr int32_t kMaxChroma = 255;
// Holds Translucency, Shadow and the two chroma tolerances to those ranges.
void ClampElementFields(OVERLAYELEMENT& element);

// Cuts a text to what a 1024-byte record field holds.
std::string ClipElementText(std::string_view text);
