#pragma once
// The text engine behind CTextStyle: FreeType faces found through fontconfig, a
// glyph cache per face and size, and a DrawTextEx of our own that lays out lines (alignment,
// word breaks, prefixes, tabs, ellipses), rotates them by the font's escapement about
// each line's starting point, and blends the glyph coverage into the canvas, so
// anti-aliased and black text show right on any background.
//
// Threads: a font may be shared; its glyph work runs under its face's mutex.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/gdi_types.h"

class COffscreenCanvas;

namespace imaging {

class CFont {
 public:
  // Null when no font file can be found or opened. Fonts of the same face and size share
  // one face and its glyphs, so making a font again is cheap.
  static std::shared_ptr<CFont> Create(const LOGFONT& description);
  ~CFont();
  CFont(const CFont&) = delete;
  CFont& operator=(const CFont&) = delete;

  const LOGFONT& Description() const { return description_; }
  int Ascent() const { return ascent_; }
  int Descent() const { return descent_; }
  int CellHeight() const { return ascent_ + descent_; }
  int ExternalLeading() const { return externalLeading_; }
  int AverageCharWidth() const { return averageWidth_; }

  struct Glyph {
    std::vector<uint8_t> coverage;
    int width = 0, rows = 0, left = 0, top = 0, advance = 0;
  };
  // The caller holds Lock() while using the results. A glyph's bitmap stays valid until
  // the next GetGlyph; an advance is all that measuring needs, and nothing is rendered for it.
  const Glyph& GetGlyph(uint32_t codepoint);
  int GlyphAdvance(uint32_t codepoint);
  // Shared by the fonts of one face and size.
  std::mutex& Lock();

  struct Face;  // a face at one size and its glyph caches

 private:
  CFont() = default;
  LOGFONT description_{};
  std::shared_ptr<Face> face_;
  int ascent_ = 0, descent_ = 0, externalLeading_ = 0, averageWidth_ = 0;
  int underlinePos_ = 0, underlineThickness_ = 1;
  // The coverage of the lines drawn last, under Lock(): a title or a time stamp drawn at
  // every frame (and its shadow) is rasterised once.
  struct InkCache;
  std::unique_ptr<InkCache> inks_;
  // The layouts of the texts drawn last, under Lock().
  struct LayoutCache;
  std::unique_ptr<LayoutCache> layouts_;
  friend int DrawTextEx(COffscreenCanvas*, CFont*, std::string_view, RECT*, uint32_t, COLORREF);
};

// The process's fallback font (the canvas's own font when a style has none).
std::shared_ptr<CFont> DefaultFont();

// Draws (or with DT_CALCRECT measures, setting rect's right and bottom) text with the
// format's DrawTextEx bits in the colour. Returns the text's height, 0 on failure.
int DrawTextEx(COffscreenCanvas* dc, CFont* font, std::string_view text, RECT* rect, uint32_t format,
               COLORREF color);

}  // namespace imaging
