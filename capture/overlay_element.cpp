#include "capture/overlay_element.h"

#include <algorithm>
#include <cstring>

#include "capture/element_download.h"
#include "imaging/image_fx.h"
#include "imaging/offscreen_canvas.h"
#include "imaging/text_style.h"

void ImageFxDeleter::operator()(CImageFx* fx) const { delete fx; }

OVERLAYELEMENT::OVERLAYELEMENT() = default;

OVERLAYELEMENT::~OVERLAYELEMENT() { ReleaseResources(); }

void OVERLAYELEMENT::ReleaseResources() {
  if (download) download->Cancel();
  download.reset();
  cached.reset();
  keyMap.reset();
  effects.reset();
  textStyle.reset();
}

void OVERLAYELEMENT::CopyValuesFrom(const OVERLAYELEMENT& o) {
  Type = o.Type;
  F1 = o.F1;
  Rect = o.Rect;
  Format = o.Format;
  Data = o.Data;
  PrevData = o.PrevData;
  Font = o.Font;
  TransparentColor = o.TransparentColor;
  Color = o.Color;
  BackgroundColor = o.BackgroundColor;
  Flags = o.Flags;
  Translucency = o.Translucency;
  ChromaPositive = o.ChromaPositive;
  ChromaNegative = o.ChromaNegative;
  Shadow = o.Shadow;
  Scale = o.Scale;
  Driver = o.Driver;
  Reserved = o.Reserved;
  PictureWidth = o.PictureWidth;
  PictureHeight = o.PictureHeight;
  F1AtLastLoad = o.F1AtLastLoad;
  NextDownloadTick = o.NextDownloadTick;
}

void ClampElementFields(OVERLAYELEMENT& e) {
  e.Translucency = std::min(e.Translucency, kMaxTranslucency);
  e.Shadow = std::clamp(e.Shadow, -kMaxShadow, kMaxShadow);
  e.ChromaPositive = std::clamp(e.ChromaPositive, 0, kMaxChroma);
  e.ChromaNegative = std::clamp(e.ChromaNegative, 0, kMaxChroma);
}

void ClampElementRect(RECT& r) {
  constexpr int32_t kLimit = kMaxElementCoordinate;
  // Written only when out of range: composition calls this on every thread that composes,
  // and the editor reads the rectangles on the interface thread.
  for (int32_t* v : {&r.left, &r.top, &r.right, &r.bottom}) {
    if (*v < -kLimit) {
      *v = -kLimit;
    } else if (*v > kLimit) {
      *v = kLimit;
    }
  }
}

std::string ClipElementText(std::string_view text) {
  size_t n = text.find('\0');
  if (n == std::string_view::npos) n = text.size();
  if (n > OVERLAYELEMENT::kTextSize - 1) n = OVERLAYELEMENT::kTextSize - 1;
  return std::string(text.substr(0, n));
}

namespace {

// Record offsets.
constexpr size_t kOffType = 0, kOffF1 = 4, kOffRect = 8, kOffFormat = 24, kOffData = 1048, kOffPrevData = 2072,
                 kOffFont = 3096, kOffTransparentColor = 3156, kOffColor = 3160, kOffBackgroundColor = 3164,
                 kOffFlags = 3168, kOffTranslucency = 3172, kOffChromaPositive = 3176, kOffChromaNegative = 3180,
                 kOffShadow = 3184, kOffScale = 3188, kOffDriver = 3204, kOffReserved = 3208,
                 kOffPictureWidth = 3212, kOffPictureHeight = 3216, kOffF1AtLastLoad = 3232,
                 kOffNextDownload = 3236;
static_assert(kOffNextDownload + 12 == kOverlayElementRecordSize);

void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void PutRect(uint8_t* p, const RECT& r) {
  Put32(p, static_cast<uint32_t>(r.left));
  Put32(p + 4, static_cast<uint32_t>(r.top));
  Put32(p + 8, static_cast<uint32_t>(r.right));
  Put32(p + 12, static_cast<uint32_t>(r.bottom));
}
RECT GetRect(const uint8_t* p) {
  return RECT{static_cast<int32_t>(Get32(p)), static_cast<int32_t>(Get32(p + 4)), static_cast<int32_t>(Get32(p + 8)),
              static_cast<int32_t>(Get32(p + 12))};
}
void PutText(uint8_t* p, const std::string& s) {
  std::string t = ClipElementText(s);
  std::memcpy(p, t.data(), t.size());  // the rest of the field stays zero
}
bool Terminated(const uint8_t* p, size_t size) { return std::memchr(p, 0, size) != nullptr; }
std::string GetText(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p)); }

}  // namespace

void WriteLogFont(const LOGFONT& f, uint8_t* out) {
  std::memset(out, 0, kLogFontRecordSize);
  Put32(out, static_cast<uint32_t>(f.lfHeight));
  Put32(out + 4, static_cast<uint32_t>(f.lfWidth));
  Put32(out + 8, static_cast<uint32_t>(f.lfEscapement));
  Put32(out + 12, static_cast<uint32_t>(f.lfOrientation));
  Put32(out + 16, static_cast<uint32_t>(f.lfWeight));
  out[20] = static_cast<uint8_t>(f.lfItalic);
  out[21] = static_cast<uint8_t>(f.lfUnderline);
  out[22] = static_cast<uint8_t>(f.lfStrikeOut);
  out[23] = static_cast<uint8_t>(f.lfCharSet);
  out[24] = static_cast<uint8_t>(f.lfOutPrecision);
  out[25] = static_cast<uint8_t>(f.lfClipPrecision);
  out[26] = static_cast<uint8_t>(f.lfQuality);
  out[27] = static_cast<uint8_t>(f.lfPitchAndFamily);
  size_t n = strnlen(f.lfFaceName, sizeof f.lfFaceName);
  if (n > 31) n = 31;
  std::memcpy(out + 28, f.lfFaceName, n);
}

void ReadLogFont(const uint8_t* in, LOGFONT& f) {
  f = LOGFONT{};
  f.lfHeight = std::clamp(static_cast<int32_t>(Get32(in)), -kMaxStoredFontHeight, kMaxStoredFontHeight);
  f.lfWidth = std::clamp(static_cast<int32_t>(Get32(in + 4)), -kMaxStoredFontHeight, kMaxStoredFontHeight);
  f.lfEscapement = static_cast<int32_t>(Get32(in + 8));
  f.lfOrientation = static_cast<int32_t>(Get32(in + 12));
  f.lfWeight = std::clamp(static_cast<int32_t>(Get32(in + 16)), 0, kMaxStoredFontWeight);
  f.lfItalic = in[20];
  f.lfUnderline = in[21];
  f.lfStrikeOut = in[22];
  f.lfCharSet = in[23];
  f.lfOutPrecision = in[24];
  f.lfClipPrecision = in[25];
  f.lfQuality = in[26];
  f.lfPitchAndFamily = in[27];
  size_t n = strnlen(reinterpret_cast<const char*>(in + 28), 31);
  std::memcpy(f.lfFaceName, in + 28, n);
  f.lfFaceName[n] = '\0';
}

void WriteElementRecord(const OVERLAYELEMENT& e, uint8_t* out) {
  std::memset(out, 0, kOverlayElementRecordSize);
  Put32(out + kOffType, e.Type);
  Put32(out + kOffF1, e.F1);
  PutRect(out + kOffRect, e.Rect);
  PutText(out + kOffFormat, e.Format);
  PutText(out + kOffData, e.Data);
  PutText(out + kOffPrevData, e.PrevData);
  WriteLogFont(e.Font, out + kOffFont);
  Put32(out + kOffTransparentColor, e.TransparentColor);
  Put32(out + kOffColor, e.Color);
  Put32(out + kOffBackgroundColor, e.BackgroundColor);
  Put32(out + kOffFlags, e.Flags);
  Put32(out + kOffTranslucency, e.Translucency);
  Put32(out + kOffChromaPositive, static_cast<uint32_t>(e.ChromaPositive));
  Put32(out + kOffChromaNegative, static_cast<uint32_t>(e.ChromaNegative));
  Put32(out + kOffShadow, static_cast<uint32_t>(e.Shadow));
  PutRect(out + kOffScale, e.Scale);
  Put32(out + kOffDriver, e.Driver);
  Put32(out + kOffReserved, 0);
  Put32(out + kOffPictureWidth, static_cast<uint32_t>(e.PictureWidth));
  Put32(out + kOffPictureHeight, static_cast<uint32_t>(e.PictureHeight));
  // effects, cached picture and download slots stay 0
  Put32(out + kOffF1AtLastLoad, e.F1AtLastLoad);
  Put32(out + kOffNextDownload, static_cast<uint32_t>(e.NextDownloadTick));
  // next and previous stay 0
}

bool ReadElementRecord(const uint8_t* p, size_t size, OVERLAYELEMENT& e) {
  if (!p || size != kOverlayElementRecordSize) return false;
  const uint32_t type = Get32(p + kOffType);
  if (type < kElementTypeFirst || type > kElementTypeLast) return false;
  if (!Terminated(p + kOffFormat, OVERLAYELEMENT::kTextSize) || !Terminated(p + kOffData, OVERLAYELEMENT::kTextSize) ||
      !Terminated(p + kOffPrevData, OVERLAYELEMENT::kTextSize))
    return false;
  e.Type = type;
  e.F1 = Get32(p + kOffF1);
  e.Rect = GetRect(p + kOffRect);
  e.Format = GetText(p + kOffFormat);
  e.Data = GetText(p + kOffData);
  e.PrevData = GetText(p + kOffPrevData);
  ReadLogFont(p + kOffFont, e.Font);
  e.TransparentColor = Get32(p + kOffTransparentColor);
  e.Color = Get32(p + kOffColor);
  e.BackgroundColor = Get32(p + kOffBackgroundColor);
  e.Flags = Get32(p + kOffFlags);
  e.Translucency = Get32(p + kOffTranslucency);
  e.ChromaPositive = static_cast<int32_t>(Get32(p + kOffChromaPositive));
  e.ChromaNegative = static_cast<int32_t>(Get32(p + kOffChromaNegative));
  e.Shadow = static_cast<int32_t>(Get32(p + kOffShadow));
  e.Scale = GetRect(p + kOffScale);
  e.Driver = Get32(p + kOffDriver);
  e.Reserved = Get32(p + kOffReserved);
  e.PictureWidth = static_cast<int32_t>(Get32(p + kOffPictureWidth));
  e.PictureHeight = static_cast<int32_t>(Get32(p + kOffPictureHeight));
  e.F1AtLastLoad = Get32(p + kOffF1AtLastLoad);
  e.NextDownloadTick = Get32(p + kOffNextDownload);
  return true;
}
