/*
 * Turns the text typed into property pages into bounded integers and back, and holds the small
 * lookup tables behind the pages' lists. ReadNumber does the scanning for the signed, unsigned and
 * percentage parsers, which differ in how they treat a sign and a value out of range. No state is
 * kept between calls, and unusable input ends in a fixed result such as 0, 320 or -1.
 */
#include "editor/page_values.h"

#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "capture/overlay.h"
#include "capture/overlay_element.h"
#include "foundation/path_utils.h"
#include "imaging/image_wrapper.h"

namespace pages {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Sign and magnitude (saturated beyond 2^40) of the leading number; false without digits.
bool ReadNumber(std::string_view text, bool& negative, int64_t& magnitude, size_t& end) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t first = i;
  magnitude = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    // The limit is tested before multiplying, so the magnitude stays below about 1.1e13: too large
    // for 32 bits, yet ParsePercent can still multiply it by 100 within int64. Further digits are
    // skipped but still scanned, so `end` lands behind the whole number.
    if (magnitude < (int64_t{1} << 40)) magnitude = magnitude * 10 + (text[i] - '0');
    ++i;
  }
  end = i;
  return i > first;
}

}  // namespace

int32_t ParseSigned(std::string_view text) {
  bool negative;
  int64_t m;
  size_t end;
  if (!ReadNumber(text, negative, m, end)) return 0;
  int64_t v = negative ? -m : m;
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  return static_cast<int32_t>(v);
}

uint32_t ParseUnsigned(std::string_view text) {
  bool negative;
  int64_t m;
  size_t end;
  // Too large a number gives 0 here, where ParseSigned would hold it at the limit: "4294967296"
  // becomes 0.
  if (!ReadNumber(text, negative, m, end) || negative || m > UINT32_MAX) return 0;
  return static_cast<uint32_t>(m);
}

uint32_t ParsePercent(std::string_view text, bool* outOfRange) {
  if (outOfRange) *outOfRange = false;
  bool negative;
  int64_t whole;
  size_t i;
  const bool hasWhole = ReadNumber(text, negative, whole, i);
  if (!hasWhole) {  // ".5" or "-.5": no whole part, the fraction may still follow
    size_t j = 0;
    while (j < text.size() && IsBlank(text[j])) ++j;
    negative = j < text.size() && text[j] == '-';
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    i = j;
    whole = 0;
  }
  int64_t fraction = 0;
  bool hasFraction = false;
  if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
    ++i;
    int digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // Later digits are counted but not used: "12.345" keeps 34 and gives 1234.
      if (digits < 2) fraction = fraction * 10 + (text[i] - '0');
      ++digits;
      ++i;
    }
    hasFraction = digits > 0;
    // A single digit means tenths: "0.5" must give 50, not 5.
    if (digits == 1) fraction *= 10;
  }
  if (!hasWhole && !hasFraction) return 0;
  int64_t value = whole * 100 + fraction;
  if (negative) value = -value;
  // A negative value goes to the upper limit, not to 0: "-0.5" makes -50 and returns 10000, while
  // "-0" is 0 and passes.
  if (value > 10000 || value < 0) {
    if (outOfRange) *outOfRange = true;
    return 10000;
  }
  return static_cast<uint32_t>(value);
}

std::string FormatPercent(uint32_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%u.%02u", value / 100, value % 100);
  return text;
}

int32_t ParseImageExtent(std::string_view text) {
  const int32_t v = ParseSigned(text);
  // Text without digits arrives as 0 from ParseSigned and so also ends as 320.
  return (v < 9 || v > 2600) ? 320 : v;
}

std::string CutText(std::string_view text, size_t max) {
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  if (text.size() <= max) return std::string(text);
  // text[n] is the first byte to be dropped. For the bytes 61 C3 A9 and max 2 it is A9, a
  // continuation byte, so n falls to 1 and only "a" is kept.
  size_t n = max;
  // Back up over continuation bytes so no sequence is split.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return std::string(text.substr(0, n));
}

bool IsMaskFileName(std::string_view path) {
  const std::string name = GetFileNamePart(path);
  return name.size() >= 5 && strncasecmp(name.c_str(), "mask_", 5) == 0;
}

bool DrawingOrderText(const OVERLAYELEMENT& e, std::string& out) {
  switch (e.Type) {
    case kElementText: out = e.Data; return true;
    case kElementTime: out = "< Time >"; return true;
    case kElementDate: out = "< Date >"; return true;
    case kElementRectangle: out = "< Rectangle >"; return true;
    case kElementImageFile:
    case kElementWatermark:
    case kElementInternetImage: out = GetFileNamePart(e.Data); return true;
    case kElementVideo: out = "< Video >"; return true;
    case kElementScreenCapture: out = "< Screen Capture >"; return true;
    case kElementSpecialText: out = "< Special Text >"; return true;
    default: return false;
  }
}

// Covers the same ten types as DrawingOrderText, so a new type has to be added to both switches.
int DrawingOrderIcon(uint32_t type) {
  switch (type) {
    case kElementText: return 139;
    case kElementTime: return 201;
    case kElementDate: return 203;
    case kElementRectangle: return 204;
    case kElementImageFile: return 205;
    case kElementWatermark: return 206;
    case kElementVideo: return 208;
    case kElementScreenCapture: return 358;
    case kElementInternetImage: return 357;
    case kElementSpecialText: return 359;
    default: return 0;
  }
}

bool IsImageFileName(std::string_view name) {
  // The copy supplies the terminating NUL that a string_view need not have.
  return GetImageType(std::string(name).c_str()) != -1;
}

// An entry's index is also its style number: entry i belongs to F1 bit 16 + i in DateStyleFromF1,
// so the order must not change.
const DateFormat kDateFormats[kDateFormatCount] = {
    {"Sat, Dec 25, 2002", "%w, %b %D, %Y"},
    {"Saturday, December 25, 2002", "%W, %B %D, %Y"},
    {"American (12-25-2002)", "%c-%d-%Y"},
    {"American (12-25-02)", "%c-%d-%y"},
    {"European (25-12-2002)", "%d-%c-%Y"},
    {"European (25-12-02)", "%d-%c-%y"},
    {"Internet (2002.12.25)", "%Y.%c.%d"},
};

// With 0x60000, bits 17 and 18 are set; i = 1 matches first and is returned.
int DateStyleFromF1(uint32_t f1) {
  for (int i = 0; i < kDateFormatCount; ++i)
    if (f1 & (0x10000u << i)) return i;
  return -1;
}

int FindDateFormat(std::string_view format) {
  for (int i = 0; i < kDateFormatCount; ++i)
    if (format == kDateFormats[i].format) return i;
  return -1;
}

}  // namespace pages
