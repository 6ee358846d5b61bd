#include "controls/prop_item.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/path_utils.h"
#include "imaging/gdi_functions.h"

CPropItemList::~CPropItemList() { Clear(); }

void CPropItemList::OnDelete(LISTNODE* node) {
  if (onDelete) onDelete(static_cast<PROPITEM*>(node));
  TLockedList<PROPITEM>::OnDelete(node);
}

// The record as the list's raw image counts it: the header, then the item's fields with
// 32-bit pointer slots.
uint32_t CPropItemList::NodeSize() const { return kRawHeaderSize + 9 * 4 + 3 * 256 + 4; }

namespace {

// Numbers in stored texts are written and read the same way whatever the locale.
std::string FormatDouble(double value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
  return std::string(buf, r.ptr);
}

double ParseDouble(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  if (*text == '+') ++text;
  double value = 0;
  const char* end = text + strlen(text);
  if (std::from_chars(text, end, value).ec != std::errc()) return 0;
  return value;
}

// Base-10 integers read as strtol does: leading space and sign, digits up to the first other character.
int64_t ParseInteger(const char* text) {
  return text ? static_cast<int64_t>(strtoll(text, nullptr, 10)) : 0;
}

// A double stored into a 32-bit word: truncated, and 0 for what no word holds.
uint32_t ToWord(double value) {
  if (!std::isfinite(value) || value >= 9.2e18 || value <= -9.2e18) return 0;
  return static_cast<uint32_t>(static_cast<int64_t>(value));
}

// A typed number into a 32-bit word as the C library's 32-bit conversions read it: a
// number beyond the type's range gives its limit, never the low bits of a wider number.
int32_t ParseSigned32(const char* text) {
  const long long v = strtoll(text, nullptr, 10);  // saturates at 64 bits
  return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

uint32_t ParseUnsigned32(const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' || *text == '\v') ++text;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  // A sign before the digits is its own: strtoull would take a second one.
  if (*text < '0' || *text > '9') return 0;
  errno = 0;
  const unsigned long long magnitude = strtoull(text, nullptr, 10);
  if (errno == ERANGE || magnitude > UINT32_MAX) return UINT32_MAX;
  // A negative number is negated in the unsigned type, as strtoul does.
  const auto word = static_cast<uint32_t>(magnitude);
  return negative ? 0u - word : word;
}

bool ParseFlag(const PROPITEM* item, const char* text) {
  if (strcasecmp(text, item->trueText) == 0) return true;
  if (strcasecmp(text, item->falseText) == 0) return false;
  return ParseInteger(text) != 0;
}

}  // namespace

void PropCopyText(char* buffer, uint32_t size, const char* text) {
  if (!buffer || size == 0) return;
  if (!text) text = "";
  size_t n = strnlen(text, size - 1);
  // Step back over a UTF-8 character that would be cut in two.
  if (n == size - 1 && text[n] != '\0') {
    size_t lead = n;
    while (lead > 0 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    n = lead;
  }
  memcpy(buffer, text, n);
  buffer[n] = '\0';
}

std::string PropBufferText(const PROPITEM* item) {
  if (!item || !item->data || item->dataSize == 0) return std::string();
  const char* text = static_cast<const char*>(item->data);
  return std::string(text, strnlen(text, item->dataSize));
}

bool PropFormatItem(const PROPITEM* item, std::string* out) {
  out->clear();
  if (!item || item->type == PVT_CUSTOM || item->type == PVT_LIST) return false;
  char buf[64];
  const void* d = item->data;
  switch (item->type) {
    case PVT_FLAG:
      *out = (d && *static_cast<const int32_t*>(d) != 0) ? item->trueText : item->falseText;
      break;
    case PVT_UNSIGNED:
      if (d) snprintf(buf, sizeof buf, "%" PRIu32, *static_cast<const uint32_t*>(d)), *out = buf;
      break;
    case PVT_SIGNED:
      if (d) snprintf(buf, sizeof buf, "%" PRIi32, *static_cast<const int32_t*>(d)), *out = buf;
      break;
    case PVT_DOUBLE:
      *out = d ? FormatDouble(*static_cast<const double*>(d)) : "0";
      break;
    case PVT_COLOR:
      if (d) *out = ColorToHtml(*static_cast<const COLORREF*>(d), buf);
      break;
    case PVT_TEXT:
    case PVT_PATH:
    case PVT_FILE:
    case PVT_HTML_COLOR:
      *out = PropBufferText(item);
      break;
    case PVT_BIT:
      *out = (d && (*static_cast<const uint32_t*>(d) & item->bitMask)) ? item->trueText : item->falseText;
      break;
    case PVT_FONT:
      if (d) {
        const LOGFONT* lf = static_cast<const LOGFONT*>(d);
        out->assign(lf->lfFaceName, strnlen(lf->lfFaceName, 31));
      } else {
        *out = "AaBbCc";
      }
      break;
    case PVT_GROUP:
    default:
      break;
  }
  return true;
}

double PropGetNumber(const PROPITEM* item) {
  if (!item || !item->data) return 0;
  const void* d = item->data;
  switch (item->type) {
    case PVT_CUSTOM:
    case PVT_UNSIGNED:
      return *static_cast<const uint32_t*>(d);
    case PVT_FLAG:
      return *static_cast<const int32_t*>(d) != 0 ? 1 : 0;
    case PVT_SIGNED:
      return *static_cast<const int32_t*>(d);
    case PVT_DOUBLE:
      return *static_cast<const double*>(d);
    case PVT_COLOR:
      return *static_cast<const COLORREF*>(d);
    case PVT_TEXT:
    case PVT_PATH:
    case PVT_FILE:
      return static_cast<double>(ParseInteger(PropBufferText(item).c_str()));
    case PVT_BIT:
      return (*static_cast<const uint32_t*>(d) & item->bitMask) ? 1 : 0;
    case PVT_HTML_COLOR:
      return HtmlToColor(PropBufferText(item).c_str());
    default:
      return 0;
  }
}

void PropSetNumber(PROPITEM* item, double value) {
  if (!item || !item->data) return;
  void* d = item->data;
  switch (item->type) {
    case PVT_FLAG:
      *static_cast<int32_t*>(d) = value != 0;
      break;
    case PVT_DOUBLE:
      *static_cast<double*>(d) = value;
      break;
    case PVT_TEXT:
    case PVT_PATH:
    case PVT_FILE:
      PropCopyText(static_cast<char*>(d), item->dataSize, FormatDouble(value).c_str());
      break;
    case PVT_BIT:
      if (value != 0) *static_cast<uint32_t*>(d) |= item->bitMask;
      else *static_cast<uint32_t*>(d) &= ~item->bitMask;
      break;
    case PVT_HTML_COLOR: {
      char buf[8];
      PropCopyText(static_cast<char*>(d), item->dataSize, ColorToHtml(ToWord(value), buf));
      break;
    }
    case PVT_CUSTOM:
    case PVT_UNSIGNED:
    case PVT_SIGNED:
    case PVT_COLOR:
      *static_cast<uint32_t*>(d) = ToWord(value);
      break;
    default:
      break;
  }
}

void PropSetText(PROPITEM* item, const char* text) {
  if (!item || !item->data) return;
  if (!text) text = "";
  void* d = item->data;
  switch (item->type) {
    case PVT_CUSTOM:
    case PVT_UNSIGNED:
      *static_cast<uint32_t*>(d) = ParseUnsigned32(text);
      break;
    case PVT_SIGNED:
      *static_cast<int32_t*>(d) = ParseSigned32(text);
      break;
    case PVT_DOUBLE:
      *static_cast<double*>(d) = ParseDouble(text);
      break;
    case PVT_COLOR:
      *static_cast<COLORREF*>(d) = HtmlToColor(text);
      break;
    case PVT_TEXT:
    case PVT_PATH:
    case PVT_FILE:
    case PVT_HTML_COLOR:
      PropCopyText(static_cast<char*>(d), item->dataSize, text);
      break;
    case PVT_FLAG:
      *static_cast<int32_t*>(d) = ParseFlag(item, text) ? 1 : 0;
      break;
    case PVT_BIT:
      if (ParseFlag(item, text)) *static_cast<uint32_t*>(d) |= item->bitMask;
      else *static_cast<uint32_t*>(d) &= ~item->bitMask;
      break;
    default:
      break;
  }
}
