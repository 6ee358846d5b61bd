#include "imaging/font_engine.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/font_lookup.h"
#include "imaging/offscreen_canvas.h"

namespace imaging {
namespace {

// One FreeType library for the process; creating and freeing faces is serialised.
std::mutex& LibraryLock() {
  static std::mutex m;
  return m;
}

FT_Library Library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return lib;
}

// UTF-8 to code points; a broken sequence gives U+FFFD per byte.
std::vector<uint32_t> DecodeUtf8(std::string_view s) {
  std::vector<uint32_t> out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    bool ok = n > 0 && i + n <= s.size();
    for (int k = 1; ok && k < n; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 2) ok = false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += n;
  }
  return out;
}

struct Char {
  uint32_t cp;
  bool underline;  // the prefix-marked character
};

struct Line {
  std::vector<Char> chars;
  int width = 0;
};

int CharWidth(CFont& font, const Char& c, int x) {
  if (c.cp == '\t') {
    const int tab = std::max(1, font.AverageCharWidth() * 8);
    return (x / tab + 1) * tab - x;
  }
  return font.GetGlyph(c.cp).advance;
}

int Measure(CFont& font, const std::vector<Char>& chars) {
  int x = 0;
  for (const Char& c : chars) x += CharWidth(font, c, x);
  return x;
}

// Cuts a line to the width with "..." at the end (or in the middle for paths).
void Ellipsize(CFont& font, Line& line, int width, bool path) {
  if (line.width <= width) return;
  std::vector<Char> dots(3, Char{'.', false});
  const int dotsWidth = Measure(font, dots);
  std::vector<Char> chars = line.chars;
  if (path) {
    // Keep the end (the file name) and drop characters before it.
    size_t cut = chars.size() / 2;
    while (!chars.empty() && cut < chars.size()) {
      std::vector<Char> tryLine(chars.begin(), chars.begin() + cut);
      tryLine.insert(tryLine.end(), dots.begin(), dots.end());
      tryLine.insert(tryLine.end(), chars.begin() + cut + 1, chars.end());
      chars.erase(chars.begin() + cut);
      if (cut > 0) --cut;
      if (Measure(font, tryLine) <= width || chars.empty()) {
        line.chars = tryLine;
        line.width = Measure(font, tryLine);
        return;
      }
    }
  }
  while (!chars.empty() && Measure(font, chars) + dotsWidth > width) chars.pop_back();
  chars.insert(chars.end(), dots.begin(), dots.end());
  line.chars = chars;
  line.width = Measure(font, chars);
}

std::vector<Line> LayOut(CFont& font, std::string_view text, uint32_t format, int wrapWidth) {
  const std::vector<uint32_t> cps = DecodeUtf8(text);
  // Prefix processing: "&&" is "&", "&x" underlines x, a last "&" is dropped.
  std::vector<Char> chars;
  for (size_t i = 0; i < cps.size(); ++i) {
    if (!(format & DT_NOPREFIX) && cps[i] == '&') {
      if (i + 1 >= cps.size()) break;
      ++i;
      chars.push_back(Char{cps[i], cps[i] != '&'});
      continue;
    }
    chars.push_back(Char{cps[i], false});
  }
  if (!(format & DT_EXPANDTABS))
    for (Char& c : chars)
      if (c.cp == '\t') c.cp = ' ';
  std::vector<Line> lines;
  Line cur;
  const bool single = format & DT_SINGLELINE;
  const bool wrap = (format & DT_WORDBREAK) && !single && wrapWidth > 0;
  auto flush = [&] {
    cur.width = Measure(font, cur.chars);
    lines.push_back(cur);
    cur = Line{};
  };
  for (size_t i = 0; i < chars.size(); ++i) {
    const uint32_t cp = chars[i].cp;
    if (cp == '\r') continue;
    if (cp == '\n') {
      if (single) continue;
      flush();
      continue;
    }
    cur.chars.push_back(chars[i]);
    if (wrap && cp != ' ' && Measure(font, cur.chars) > wrapWidth) {
      // Break at the last space; a word longer than the line stays whole.
      size_t space = cur.chars.size();
      while (space > 0 && cur.chars[space - 1].cp != ' ') --space;
      if (space > 0) {
        std::vector<Char> rest(cur.chars.begin() + space, cur.chars.end());
        cur.chars.resize(space);
        while (!cur.chars.empty() && cur.chars.back().cp == ' ') cur.chars.pop_back();
        flush();
        cur.chars = rest;
      }
    }
  }
  flush();
  if (wrap)
    for (Line& l : lines) {
      while (!l.chars.empty() && l.chars.back().cp == ' ') l.chars.pop_back();
      l.width = Measure(font, l.chars);
    }
  return lines;
}

inline void BlendPixel(uint8_t* d, const int c[3], int cov) {
  if (cov == 255) {  // the formula below gives the colour itself; most glyph pixels are full
    d[0] = static_cast<uint8_t>(c[0]), d[1] = static_cast<uint8_t>(c[1]), d[2] = static_cast<uint8_t>(c[2]);
    return;
  }
  for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>(d[k] + ((c[k] - d[k]) * cov + (c[k] >= d[k] ? 127 : -127)) / 255);
}

}  // namespace

std::shared_ptr<CFont> CFont::Create(const LOGFONT& description) {
  FontFile file;
  LOGFONT d = description;
  d.lfFaceName[sizeof d.lfFaceName - 1] = '\0';
  if (!FindFontFile(d.lfFaceName, d.lfWeight, d.lfItalic != 0, &file)) return nullptr;
  std::shared_ptr<CFont> font(new CFont());
  font->description_ = d;
  FT_Face face = nullptr;
  {
    std::lock_guard<std::mutex> guard(LibraryLock());
    if (!Library() || FT_New_Face(Library(), file.path.c_str(), file.index, &face) != 0) return nullptr;
  }
  font->face_ = face;
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  const int units = face->units_per_EM ? face->units_per_EM : 2048;
  const int winAscent = os2 && os2->usWinAscent ? os2->usWinAscent : face->ascender;
  const int winDescent = os2 && os2->usWinDescent ? os2->usWinDescent : -face->descender;
  const int cellUnits = std::max(1, winAscent + winDescent);
  // Negative heights are the em size, positive ones the cell (ascent + descent).
  double em;
  if (d.lfHeight < 0) em = -static_cast<double>(d.lfHeight);
  else if (d.lfHeight > 0) em = d.lfHeight * static_cast<double>(units) / cellUnits;
  else em = 16.0 * units / cellUnits;
  em = std::clamp(em, 1.0, 2000.0);
  FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(em * 64 + 0.5), 72, 72);
  const double scale = em / units;
  const int cell = static_cast<int>(std::lround(cellUnits * scale));
  font->ascent_ = static_cast<int>(std::lround(winAscent * scale));
  font->descent_ = std::max(0, cell - font->ascent_);
  const int lineGap = os2 ? std::max<int>(0, os2->sTypoLineGap) : 0;
  font->externalLeading_ = static_cast<int>(lineGap * scale + 0.5);
  font->averageWidth_ = os2 && os2->xAvgCharWidth ? static_cast<int>(os2->xAvgCharWidth * scale + 0.5)
                                                  : static_cast<int>(em / 2);
  font->underlinePos_ = std::max(1, static_cast<int>(-face->underline_position * scale + 0.5));
  font->underlineThickness_ = std::max(1, static_cast<int>(face->underline_thickness * scale + 0.5));
  font->emboldenSynthetic_ = d.lfWeight >= 600 && !(face->style_flags & FT_STYLE_FLAG_BOLD);
  return font;
}

CFont::~CFont() {
  if (face_) {
    std::lock_guard<std::mutex> guard(LibraryLock());
    FT_Done_Face(static_cast<FT_Face>(face_));
  }
}

const CFont::Glyph& CFont::GetGlyph(uint32_t codepoint) {
  auto it = glyphs_.find(codepoint);
  if (it != glyphs_.end()) return it->second;
  Glyph g;
  FT_Face face = static_cast<FT_Face>(face_);
  if (FT_Load_Char(face, codepoint, FT_LOAD_DEFAULT) == 0) {
    if (emboldenSynthetic_) FT_GlyphSlot_Embolden(face->glyph);
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
      const FT_Bitmap& b = face->glyph->bitmap;
      g.width = static_cast<int>(b.width);
      g.rows = static_cast<int>(b.rows);
      g.left = face->glyph->bitmap_left;
      g.top = face->glyph->bitmap_top;
      g.coverage.resize(static_cast<size_t>(g.width) * g.rows);
      for (int y = 0; y < g.rows; ++y)
        memcpy(&g.coverage[static_cast<size_t>(y) * g.width], b.buffer + static_cast<ptrdiff_t>(y) * b.pitch,
               static_cast<size_t>(g.width));
    }
    g.advance = static_cast<int>((face->glyph->advance.x + 32) >> 6);
  }
  return glyphs_.emplace(codepoint, std::move(g)).first->second;
}

std::shared_ptr<CFont> DefaultFont() {
  static std::shared_ptr<CFont> font = [] {
    LOGFONT lf;
    lf.lfHeight = -13;
    lf.lfWeight = 400;
    strcpy(lf.lfFaceName, "Arial");
    return CFont::Create(lf);
  }();
  return font;
}

int DrawTextEx(COffscreenCanvas* dc, CFont* font, std::string_view text, RECT* rect, uint32_t format,
               COLORREF color) {
  if (!rect || !font) return 0;
  if (!(format & DT_CALCRECT) && (!dc || !dc->IsCreated())) return 0;
  std::lock_guard<std::mutex> guard(font->lock_);
  std::vector<Line> lines = LayOut(*font, text, format, rect->Width());
  const int lineHeight = font->CellHeight() + ((format & DT_EXTERNALLEADING) ? font->ExternalLeading() : 0);
  if (format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS))
    for (Line& l : lines) Ellipsize(*font, l, rect->Width(), (format & DT_PATH_ELLIPSIS) != 0);
  int maxWidth = 0;
  for (const Line& l : lines) maxWidth = std::max(maxWidth, l.width);
  const int total = lineHeight * static_cast<int>(lines.size());
  if (format & DT_CALCRECT) {
    rect->right = rect->left + maxWidth;
    rect->bottom = rect->top + total;
    return total;
  }
  int y = rect->top;
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) y = rect->top + (rect->Height() - lineHeight) / 2;
    else if (format & DT_BOTTOM) y = rect->bottom - lineHeight;
  }
  const RECT clip = (format & DT_NOCLIP) ? dc->GetRect() : IntersectRects(*rect, dc->GetRect());
  if (clip.IsEmpty()) return total;
  const int colour[3] = {GetBValue(color), GetGValue(color), GetRValue(color)};
  const LOGFONT& lf = font->description_;
  const double angle = (lf.lfEscapement % 3600) * M_PI / 1800.0;
  const double cs = std::cos(angle), sn = std::sin(angle);
  const bool rotated = (lf.lfEscapement % 3600) != 0;
  for (const Line& line : lines) {
    int x = rect->left;
    if (format & DT_CENTER) x = rect->left + (rect->Width() - line.width) / 2;
    else if (format & DT_RIGHT) x = rect->right - line.width;
    // The line's coverage, unrotated, with a margin for overhanging glyphs.
    const int pad = lineHeight / 2 + 2;
    const int bw = line.width + 2 * pad, bh = lineHeight + 2 * pad;
    if (static_cast<int64_t>(bw) * bh > COffscreenCanvas::kMaxPixels) {
      y += lineHeight;  // a line too large to draw
      continue;
    }
    std::vector<uint8_t> cov(static_cast<size_t>(bw) * bh, 0);
    const int baseline = pad + font->Ascent();
    int pen = 0;
    auto hline = [&](int x0, int x1, int yy, int thick) {
      for (int t = 0; t < thick; ++t) {
        const int row = yy + t;
        if (row < 0 || row >= bh) continue;
        for (int xx = std::max(0, x0); xx < std::min(bw, x1); ++xx) cov[static_cast<size_t>(row) * bw + xx] = 255;
      }
    };
    for (const Char& c : line.chars) {
      const int advance = CharWidth(*font, c, pen);
      if (c.cp != '\t') {
        const CFont::Glyph& g = font->GetGlyph(c.cp);
        const int gx = pad + pen + g.left, gy = baseline - g.top;
        for (int r = 0; r < g.rows; ++r) {
          const int yy = gy + r;
          if (yy < 0 || yy >= bh) continue;
          for (int q = 0; q < g.width; ++q) {
            const int xx = gx + q;
            if (xx < 0 || xx >= bw) continue;
            uint8_t& dst = cov[static_cast<size_t>(yy) * bw + xx];
            dst = std::max(dst, g.coverage[static_cast<size_t>(r) * g.width + q]);
          }
        }
      }
      if (c.underline) hline(pad + pen, pad + pen + advance, baseline + font->underlinePos_, font->underlineThickness_);
      pen += advance;
    }
    if (lf.lfUnderline) hline(pad, pad + line.width, baseline + font->underlinePos_, font->underlineThickness_);
    if (lf.lfStrikeOut) hline(pad, pad + line.width, baseline - font->Ascent() / 3, font->underlineThickness_);
    // Blend into the canvas, turned about the line's starting point (x, y).
    if (!rotated) {
      // Only the part of the buffer that falls inside the clip.
      const int ox = x - pad, oy = y - pad;
      const int r0 = std::max(0, clip.top - oy), r1 = std::min(bh, clip.bottom - oy);
      const int q0 = std::max(0, clip.left - ox), q1 = std::min(bw, clip.right - ox);
      for (int r = r0; r < r1; ++r) {
        uint8_t* row = dc->Row(oy + r);
        const uint8_t* c = &cov[static_cast<size_t>(r) * bw];
        for (int q = q0; q < q1; ++q)
          if (c[q]) BlendPixel(row + (ox + q) * 3, colour, c[q]);
      }
    } else {
      // Bounding box of the turned buffer, then inverse mapping with bilinear coverage.
      double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
      const double corners[4][2] = {{-pad * 1.0, -pad * 1.0}, {bw - pad * 1.0, -pad * 1.0},
                                    {-pad * 1.0, bh - pad * 1.0}, {bw - pad * 1.0, bh - pad * 1.0}};
      for (const auto& k : corners) {
        const double X = x + k[0] * cs + k[1] * sn, Y = y - k[0] * sn + k[1] * cs;
        minX = std::min(minX, X), maxX = std::max(maxX, X), minY = std::min(minY, Y), maxY = std::max(maxY, Y);
      }
      const int x0 = std::max<int>(clip.left, static_cast<int>(std::floor(minX)));
      const int x1 = std::min<int>(clip.right, static_cast<int>(std::ceil(maxX)) + 1);
      const int y0 = std::max<int>(clip.top, static_cast<int>(std::floor(minY)));
      const int y1 = std::min<int>(clip.bottom, static_cast<int>(std::ceil(maxY)) + 1);
      for (int yy = y0; yy < y1; ++yy) {
        uint8_t* row = dc->Row(yy);
        const double dy = yy + 0.5 - y;
        for (int xx = x0; xx < x1; ++xx) {
          const double dx = xx + 0.5 - x;
          const double u = dx * cs - dy * sn + pad - 0.5;
          const double v = dx * sn + dy * cs + pad - 0.5;
          if (u <= -1 || v <= -1 || u >= bw || v >= bh) continue;
          const int iu = static_cast<int>(std::floor(u)), iv = static_cast<int>(std::floor(v));
          const double fu = u - iu, fv = v - iv;
          auto at = [&](int a, int b) -> double {
            return (a < 0 || b < 0 || a >= bw || b >= bh) ? 0.0 : cov[static_cast<size_t>(b) * bw + a];
          };
          const double value = (at(iu, iv) * (1 - fu) + at(iu + 1, iv) * fu) * (1 - fv) +
                               (at(iu, iv + 1) * (1 - fu) + at(iu + 1, iv + 1) * fu) * fv;
          const int cv = static_cast<int>(value + 0.5);
          if (cv > 0) BlendPixel(row + xx * 3, colour, std::min(cv, 255));
        }
      }
    }
    y += lineHeight;
  }
  return total;
}

}  // namespace imaging
