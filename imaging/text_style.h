#pragma once
// CTextStyle: a font and the way text is drawn with it (colour, margins, DrawTextEx
// format, escapement). Two format bits above DrawTextEx's 20: kTextCentreBox
// centres the measured text box in the rect, and kTextRotateAboutCentre (with it)
// keeps text of a rotated font turning about that box's centre.
//
// Threads: a style belongs to the thread that draws with it.
#include <cstdint>
#include <memory>

#include "imaging/font_engine.h"
#include "imaging/gdi_types.h"

class COffscreenCanvas;

inline constexpr DWORD kTextCentreBox = 0x100000;
inline constexpr DWORD kTextRotateAboutCentre = 0x200000;

class CTextStyle {
 public:
  static constexpr DWORD kDefaultFormat = DT_CENTER | DT_VCENTER | DT_WORDBREAK | DT_SINGLELINE | DT_NOCLIP;  // 309

  CTextStyle() = default;
  virtual ~CTextStyle() = default;

  // Set directly by the owner before creating the font or drawing.
  int horizontalMargin = 1;
  int verticalMargin = 1;
  int escapement = 0;  // tenths of a degree
  int weight = 400;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  DWORD format = kDefaultFormat;
  COLORREF color = kNoColor;  // kNoColor keeps the canvas's text colour
  LOGFONT logFont{};          // the current font's description, empty without a font

  // Height 0 or no face drops the font (true). On failure the old font stays.
  bool CreateFont(int height, const char* faceName);
  // Null or an empty face name drops the font (true).
  bool SetLogFont(const LOGFONT* description);
  bool HasFont() const { return font_ != nullptr; }
  imaging::CFont* Font() const { return font_.get(); }

  // The measured box of the text inside the rect less the margins.
  bool CalcTextRect(COffscreenCanvas* dc, const char* text, RECT* rect);
  bool DrawText(COffscreenCanvas* dc, const char* text, const RECT* rect);

  // Where a box of w x h must start so that text turned by the escapement keeps the
  // box's centre; (0, 0) for escapements of 0 or below (3600 wraps).
  static POINT RotationOffset(int escapement, int w, int h);

 private:
  imaging::CFont* FontOrDefault() const;
  std::shared_ptr<imaging::CFont> font_;
};
