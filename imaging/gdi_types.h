#pragma once
// The small value types that the drawing code shares with every caller: rectangles,
// points and COLORREF colours (0x00BBGGRR), plus the raster operation and text
// format constants. There is no GDI on this platform; a "device context" is a
// COffscreenCanvas and these types keep the callers' arithmetic as it was.
#include <cstdint>

using COLORREF = uint32_t;
using DWORD = uint32_t;

struct RECT {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool operator==(const RECT&) const = default;
};

struct POINT {
  int32_t x = 0;
  int32_t y = 0;
};

constexpr COLORREF RGB(uint32_t r, uint32_t g, uint32_t b) {
  return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16);
}
constexpr uint8_t GetRValue(COLORREF c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t GetGValue(COLORREF c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
constexpr uint8_t GetBValue(COLORREF c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }

// "No colour": keep what the target already uses.
constexpr COLORREF kNoColor = 0xFFFFFFFFu;

inline RECT MakeRect(int32_t l, int32_t t, int32_t r, int32_t b) { return RECT{l, t, r, b}; }
inline RECT IntersectRects(const RECT& a, const RECT& b) {
  RECT r{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
         a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
  if (r.IsEmpty()) r = RECT{};
  return r;
}

// Raster operations the blits understand (the GDI codes, so stored values keep their meaning).
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD SRCPAINT = 0x00EE0086;
inline constexpr DWORD SRCAND = 0x008800C6;
inline constexpr DWORD SRCINVERT = 0x00660046;

// Background modes of a canvas for text and dotted lines.
enum : int { TRANSPARENT = 1, OPAQUE = 2 };

// DrawTextEx format bits (low 20 bits of a text style's format).
inline constexpr DWORD DT_TOP = 0x00000000;
inline constexpr DWORD DT_LEFT = 0x00000000;
inline constexpr DWORD DT_CENTER = 0x00000001;
inline constexpr DWORD DT_RIGHT = 0x00000002;
inline constexpr DWORD DT_VCENTER = 0x00000004;
inline constexpr DWORD DT_BOTTOM = 0x00000008;
inline constexpr DWORD DT_WORDBREAK = 0x00000010;
inline constexpr DWORD DT_SINGLELINE = 0x00000020;
inline constexpr DWORD DT_EXPANDTABS = 0x00000040;
inline constexpr DWORD DT_TABSTOP = 0x00000080;
inline constexpr DWORD DT_NOCLIP = 0x00000100;
inline constexpr DWORD DT_EXTERNALLEADING = 0x00000200;
inline constexpr DWORD DT_CALCRECT = 0x00000400;
inline constexpr DWORD DT_NOPREFIX = 0x00000800;
inline constexpr DWORD DT_INTERNAL = 0x00001000;
inline constexpr DWORD DT_EDITCONTROL = 0x00002000;
inline constexpr DWORD DT_PATH_ELLIPSIS = 0x00004000;
inline constexpr DWORD DT_END_ELLIPSIS = 0x00008000;
inline constexpr DWORD DT_MODIFYSTRING = 0x00010000;
inline constexpr DWORD DT_RTLREADING = 0x00020000;
inline constexpr DWORD DT_WORD_ELLIPSIS = 0x00040000;
inline constexpr DWORD DT_NOFULLWIDTHCHARBREAK = 0x00080000;

// Pen styles for lines, grids and dotted outlines.
enum : int { PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5 };

// A pen: style, width and colour.
struct PEN {
  int style = PS_SOLID;
  int width = 1;
  COLORREF color = 0;
};

// A font description, field for field as stored records carry it.
struct LOGFONT {
  int32_t lfHeight = 0;  // < 0: character (em) height in pixels; > 0: cell height; 0: default
  int32_t lfWidth = 0;
  int32_t lfEscapement = 0;  // tenths of a degree, counterclockwise
  int32_t lfOrientation = 0;
  int32_t lfWeight = 0;  // 400 normal, 700 bold
  uint8_t lfItalic = 0;
  uint8_t lfUnderline = 0;
  uint8_t lfStrikeOut = 0;
  uint8_t lfCharSet = 0;
  uint8_t lfOutPrecision = 0;
  uint8_t lfClipPrecision = 0;
  uint8_t lfQuality = 0;
  uint8_t lfPitchAndFamily = 0;
  char lfFaceName[32] = {};
};
