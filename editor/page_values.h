#pragma once
// The typed values of the property pages: numbers, percentages, lengths and the names
// the pages list. Plain functions, so their rules are tested without a window.
#include <cstdint>
#include <string>
#include <string_view>

struct OVERLAYELEMENT;

namespace pages {

// A base-10 number as the C library reads one: leading blanks, an optional sign, digits
// up to the first other character; 0 when there are none. Held within the int32 range.
int32_t ParseSigned(std::string_view text);
// The same without a sign; a negative number or one beyond the range gives 0.
uint32_t ParseUnsigned(std::string_view text);

// A translucency typed as a percentage with two decimals, read exactly as decimal text
// (no binary fraction loss: "0.29" is 29): whole part times 100 plus the first two
// fraction digits, the rest dropped (toward zero). '.' or ',' separates the fraction.
// Above 10000 or below 0 gives 10000; a text without digits gives 0.
// `outOfRange` tells whether the value was held at 10000.
uint32_t ParsePercent(std::string_view text, bool* outOfRange = nullptr);
// "%.2f" of value / 100, made from the integer so it is exact.
std::string FormatPercent(uint32_t value);

// The image's width or height: outside 9 to 2600 gives 320.
int32_t ParseImageExtent(std::string_view text);

// Cuts a text to `max` bytes without splitting a UTF-8 sequence.
std::string CutText(std::string_view text, size_t max);

// A frame picture whose file name begins with "mask_" (any case) is a grey mask.
bool IsMaskFileName(std::string_view path);

// The "Drawing Order" row text of an element; false for a type the list leaves out.
bool DrawingOrderText(const OVERLAYELEMENT& element, std::string& out);
// The row icon's resource number of an element type (0 for none).
int DrawingOrderIcon(uint32_t type);

// Extensions of the picture files the file lists offer.
bool IsImageFileName(std::string_view name);

// The date format table of the "Date" page.
struct DateFormat {
  const char* name;
  const char* format;
};
constexpr int kDateFormatCount = 7;
extern const DateFormat kDateFormats[kDateFormatCount];

// The lowest of F1 bits 16 to 22 that is set, as a style number 0 to 6; -1 for none.
int DateStyleFromF1(uint32_t f1);
// The table entry whose format equals `format` exactly; -1 for none.
int FindDateFormat(std::string_view format);

}  // namespace pages
