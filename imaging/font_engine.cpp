#include "imaging/font_engine.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <tuple>
#include <unordered_map>

#include "imaging/font_lookup.h"
#include "imaging/offscreen_canvas.h"
#include "imaging/pixel_ops.h"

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

}  // namespace

// A FreeType face set to one size, with what was measured and rendered of it. Shared by
// every font of that face and size; all of it is used under `lock`.
struct CFont::Face {
  ~Face() {
    if (face) {
      std::lock_guard<std::mutex> guard(LibraryLock());
      if (shaper) hb_font_destroy(shaper);
      FT_Done_Face(face);
    }
  }
  FT_Face face = nullptr;
  hb_font_t* shaper = nullptr;  // made for the first text that needs shaping
  LOGFONT description{};        // of the font that opened it: what a fallback face must match
  bool fallback = false;        // opened to draw what another face lacks
  bool embolden = false;
  int ascent = 0, descent = 0, externalLeading = 0, averageWidth = 0;
  int underlinePos = 0, underlineThickness = 1;
  std::mutex lock;
  // Keyed by a code point, or by a glyph index with kGlyphIndex set.
  std::unordered_map<uint64_t, int> advances;
  std::unordered_map<uint64_t, Glyph> glyphs;
  size_t glyphBytes = 0;
  // The faces that draw the characters this one lacks; null where no installed face has one.
  std::unordered_map<uint32_t, std::shared_ptr<Face>> fallbacks;
};

namespace {

// Bounds of what one face and size keeps; past them its cache starts again.
constexpr size_t kMaxGlyphBytes = 8u << 20;
constexpr size_t kMaxAdvances = 65536;
// Faces kept alive after their last font went, so that a text made again (an overlay
// loaded again, an element redrawn with a new style) finds its glyphs.
constexpr size_t kRecentFaces = 8;

// What decides a face and its size: the file, the face in it, the height, whether it is
// emboldened and whether it serves as a fallback. Fallback faces are never a font's own, so
// their lock is only ever taken under a font's (and takes no other), which keeps locking
// free of cycles.
using FaceKey = std::tuple<std::string, int, int32_t, bool, bool>;

struct FaceRegistry {
  std::mutex lock;
  std::map<FaceKey, std::weak_ptr<CFont::Face>> faces;
  std::deque<std::shared_ptr<CFont::Face>> recent;
};

FaceRegistry& Registry() {
  static FaceRegistry* registry = new FaceRegistry;  // outlives every static font
  return *registry;
}

std::shared_ptr<CFont::Face> OpenFace(const FontFile& file, const LOGFONT& d) {
  auto f = std::make_shared<CFont::Face>();
  {
    std::lock_guard<std::mutex> guard(LibraryLock());
    if (!Library() || FT_New_Face(Library(), file.path.c_str(), file.index, &f->face) != 0) {
      f->face = nullptr;
      return nullptr;
    }
  }
  FT_Face face = f->face;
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
  f->ascent = static_cast<int>(std::lround(winAscent * scale));
  f->descent = std::max(0, cell - f->ascent);
  const int lineGap = os2 ? std::max<int>(0, os2->sTypoLineGap) : 0;
  f->externalLeading = static_cast<int>(lineGap * scale + 0.5);
  f->averageWidth = os2 && os2->xAvgCharWidth ? static_cast<int>(os2->xAvgCharWidth * scale + 0.5)
                                              : static_cast<int>(em / 2);
  f->underlinePos = std::max(1, static_cast<int>(-face->underline_position * scale + 0.5));
  f->underlineThickness = std::max(1, static_cast<int>(face->underline_thickness * scale + 0.5));
  f->embolden = d.lfWeight >= 600 && !(face->style_flags & FT_STYLE_FLAG_BOLD);
  f->description = d;
  return f;
}

std::shared_ptr<CFont::Face> FindOrOpenFace(const FontFile& file, const LOGFONT& d, bool fallback = false) {
  const FaceKey key{file.path, file.index, d.lfHeight, d.lfWeight >= 600, fallback};
  FaceRegistry& r = Registry();
  std::shared_ptr<CFont::Face> face;
  std::shared_ptr<CFont::Face> dropped;  // freed outside the registry's lock
  {
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.faces.find(key);
    if (it != r.faces.end()) face = it->second.lock();
  }
  if (!face) {
    face = OpenFace(file, d);
    if (!face) return nullptr;
    face->fallback = fallback;
    std::lock_guard<std::mutex> guard(r.lock);
    auto& slot = r.faces[key];
    if (auto other = slot.lock()) {
      dropped = std::move(face);  // another thread opened it meanwhile
      face = std::move(other);
    } else {
      slot = face;
    }
    if (r.faces.size() > 4 * kRecentFaces)
      for (auto i = r.faces.begin(); i != r.faces.end();) i = i->second.expired() ? r.faces.erase(i) : std::next(i);
  }
  std::lock_guard<std::mutex> guard(r.lock);
  const auto at = std::find(r.recent.begin(), r.recent.end(), face);
  if (at != r.recent.end()) r.recent.erase(at);
  r.recent.push_front(face);
  if (r.recent.size() > kRecentFaces) {
    if (!dropped) dropped = std::move(r.recent.back());
    r.recent.pop_back();
  }
  return face;
}


constexpr uint64_t kGlyphIndex = uint64_t{1} << 32;

// Loads a code point's or a glyph index's glyph into the face's slot, emboldened as the face is.
bool LoadGlyph(CFont::Face& f, uint64_t key) {
  const FT_Error error = (key & kGlyphIndex) ? FT_Load_Glyph(f.face, static_cast<FT_UInt>(key & 0xFFFFFFFFu), FT_LOAD_DEFAULT)
                                             : FT_Load_Char(f.face, static_cast<FT_ULong>(key), FT_LOAD_DEFAULT);
  if (error != 0) return false;
  if (f.embolden) FT_GlyphSlot_Embolden(f.face->glyph);
  return true;
}

int FaceAdvance(CFont::Face& f, uint64_t key) {
  auto it = f.advances.find(key);
  if (it != f.advances.end()) return it->second;
  int advance = 0;
  auto g = f.glyphs.find(key);
  if (g != f.glyphs.end()) {
    advance = g->second.advance;
  } else if (LoadGlyph(f, key)) {
    // The advance a rendered glyph has: emboldening widens it, rendering does not.
    advance = static_cast<int>((f.face->glyph->advance.x + 32) >> 6);
  }
  if (f.advances.size() >= kMaxAdvances) f.advances.clear();
  f.advances.emplace(key, advance);
  return advance;
}

const CFont::Glyph& FaceGlyph(CFont::Face& f, uint64_t key) {
  auto it = f.glyphs.find(key);
  if (it != f.glyphs.end()) return it->second;
  CFont::Glyph g;
  FT_Face face = f.face;
  if (LoadGlyph(f, key)) {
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
  if (f.glyphBytes + g.coverage.size() > kMaxGlyphBytes) {
    f.glyphs.clear();
    f.glyphBytes = 0;
  }
  f.glyphBytes += g.coverage.size();
  return f.glyphs.emplace(key, std::move(g)).first->second;
}

bool HasChar(const CFont::Face& f, uint32_t cp) { return FT_Get_Char_Index(f.face, cp) != 0; }

// The face that draws a character the font's face lacks, found once per character; null
// when no installed face has it (the font's own missing-glyph box is drawn then).
CFont::Face* FallbackFace(CFont::Face& f, uint32_t cp) {
  auto it = f.fallbacks.find(cp);
  if (it != f.fallbacks.end()) return it->second.get();
  std::shared_ptr<CFont::Face> found;
  FontFile file;
  const LOGFONT& d = f.description;
  if (FindFallbackFontFile(d.lfFaceName, d.lfWeight, d.lfItalic != 0, cp, &file)) {
    found = FindOrOpenFace(file, d, true);
    if (found && !HasChar(*found, cp)) found = nullptr;
  }
  // A text of many scripts meets few faces; the bound only stops hostile text.
  if (f.fallbacks.size() >= kMaxAdvances) f.fallbacks.clear();
  return f.fallbacks.emplace(cp, std::move(found)).first->second.get();
}

hb_font_t* Shaper(CFont::Face& f) {
  if (!f.shaper) {
    f.shaper = hb_ft_font_create(f.face, nullptr);
    // Outlines as they are rendered, so that offsets fit the hinted glyphs.
    hb_ft_font_set_load_flags(f.shaper, FT_LOAD_DEFAULT);
  }
  return f.shaper;
}

struct Char {
  uint32_t cp;
  bool underline;  // the prefix-marked character
  int width = 0;   // its share of its shaped run's advance; a tab's depends on where it starts
};

struct Line {
  std::vector<Char> chars;
  int width = 0;
};

int Round26Dot6(hb_position_t v) { return v >= 0 ? (v + 32) >> 6 : -((-v + 32) >> 6); }

// Characters that the font's own glyphs draw one by one: no mark or script below U+0300
// combines with its neighbours. Everything else is shaped by HarfBuzz.
bool DrawnAlone(CFont::Face& f, uint32_t cp) { return cp < 0x20 || (cp < 0x300 && HasChar(f, cp)); }

// Marks and joiners belong to the character before them and are drawn from its face.
bool Attaches(hb_unicode_funcs_t* ucd, uint32_t cp) {
  switch (hb_unicode_general_category(ucd, cp)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
      return true;
    default:
      return cp == 0x200C || cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xE0100 && cp <= 0xE01EF);
  }
}

bool RealScript(hb_script_t s) { return s != HB_SCRIPT_COMMON && s != HB_SCRIPT_INHERITED && s != HB_SCRIPT_UNKNOWN; }

// One glyph of a shaped run, in the order it is drawn (left to right).
struct Placed {
  CFont::Face* face;
  uint64_t key;   // code point, or glyph index with kGlyphIndex
  int advance;
  int dx, dy;     // the glyph's offset from the pen, dy upwards
  size_t index;   // the character, the first of its cluster, that it draws
};

// Shapes chars[begin, end), which hold no tab or line break: the font's face draws what it
// has, a fallback face what it lacks, and each run of one face and script is shaped on its
// own. Text the face draws glyph by glyph keeps exactly those glyphs and advances.
void ShapeSegment(CFont::Face& primary, const std::vector<Char>& chars, size_t begin, size_t end,
                  std::vector<Placed>& out) {
  bool alone = true;
  for (size_t i = begin; i < end && alone; ++i) alone = DrawnAlone(primary, chars[i].cp);
  if (alone) {
    for (size_t i = begin; i < end; ++i)
      out.push_back(Placed{&primary, chars[i].cp, FaceAdvance(primary, chars[i].cp), 0, 0, i});
    return;
  }
  hb_unicode_funcs_t* ucd = hb_unicode_funcs_get_default();
  const size_t n = end - begin;
  std::vector<uint32_t> text(n);
  std::vector<CFont::Face*> faces(n);
  for (size_t k = 0; k < n; ++k) {
    const uint32_t cp = chars[begin + k].cp;
    text[k] = cp;
    CFont::Face* face = &primary;
    if (k > 0 && faces[k - 1] != &primary && Attaches(ucd, cp)) {
      std::lock_guard<std::mutex> guard(faces[k - 1]->lock);
      if (HasChar(*faces[k - 1], cp)) face = faces[k - 1];
    }
    if (face == &primary && cp >= 0x20 && !HasChar(primary, cp))
      if (CFont::Face* fallback = FallbackFace(primary, cp)) face = fallback;
    faces[k] = face;
  }
  // Kerning and ligatures stay off where the glyph-by-glyph drawing had none, so that Latin,
  // Greek and Cyrillic keep their widths and line breaks whatever else the text holds.
  static const hb_feature_t kPlain[] = {{HB_TAG('k', 'e', 'r', 'n'), 0, 0, ~0u},
                                        {HB_TAG('l', 'i', 'g', 'a'), 0, 0, ~0u}};
  for (size_t start = 0; start < n;) {
    CFont::Face* face = faces[start];
    hb_script_t script = hb_unicode_script(ucd, text[start]);
    size_t stop = start + 1;
    for (; stop < n && faces[stop] == face; ++stop) {
      const hb_script_t next = hb_unicode_script(ucd, text[stop]);
      if (!RealScript(next)) continue;
      if (!RealScript(script)) script = next;
      else if (next != script) break;
    }
    std::unique_lock<std::mutex> faceLock;
    if (face != &primary) faceLock = std::unique_lock<std::mutex>(face->lock);
    hb_font_t* font = Shaper(*face);
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_codepoints(buffer, text.data(), static_cast<int>(n), static_cast<unsigned>(start),
                             static_cast<int>(stop - start));
    if (RealScript(script)) hb_buffer_set_script(buffer, script);
    hb_buffer_guess_segment_properties(buffer);
    const bool plain = !RealScript(script) || script == HB_SCRIPT_LATIN || script == HB_SCRIPT_GREEK ||
                       script == HB_SCRIPT_CYRILLIC;
    hb_shape(font, buffer, plain ? kPlain : nullptr, plain ? 2 : 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, nullptr);
    for (unsigned g = 0; g < count; ++g) {
      const uint64_t key = kGlyphIndex | info[g].codepoint;
      // The rendered glyph's own advance, moved by what the shaping changed of the plain one.
      const int advance = FaceAdvance(*face, key) +
                          Round26Dot6(pos[g].x_advance - hb_font_get_glyph_h_advance(font, info[g].codepoint));
      out.push_back(Placed{face, key, advance, Round26Dot6(pos[g].x_offset), Round26Dot6(pos[g].y_offset),
                           begin + std::min<size_t>(info[g].cluster, n - 1)});
    }
    hb_buffer_destroy(buffer);
    start = stop;
  }
}

bool IsTabOrBreak(uint32_t cp) { return cp == '\t' || cp == '\n' || cp == '\r'; }

// Gives each character its share of the shaped advance: a cluster's advance goes to its first
// character, the rest get 0.
void AssignWidths(CFont::Face& face, std::vector<Char>& chars) {
  std::vector<Placed> placed;
  for (size_t i = 0; i < chars.size();) {
    if (IsTabOrBreak(chars[i].cp)) {
      chars[i++].width = 0;
      continue;
    }
    size_t end = i;
    while (end < chars.size() && !IsTabOrBreak(chars[end].cp)) chars[end++].width = 0;
    placed.clear();
    ShapeSegment(face, chars, i, end, placed);
    for (const Placed& p : placed) chars[p.index].width += p.advance;
    i = end;
  }
}

int CharWidth(CFont& font, const Char& c, int x) {
  if (c.cp == '\t') {
    const int tab = std::max(1, font.AverageCharWidth() * 8);
    return (x / tab + 1) * tab - x;
  }
  return c.width;
}

int Measure(CFont& font, const std::vector<Char>& chars) {
  int x = 0;
  for (const Char& c : chars) x += CharWidth(font, c, x);
  return x;
}

// Cuts a line to the width with "..." at the end (or in the middle for paths).
void Ellipsize(CFont& font, CFont::Face& face, Line& line, int width, bool path) {
  if (line.width <= width) return;
  std::vector<Char> dots(3, Char{'.', false});
  AssignWidths(face, dots);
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
  // The longest start of the line that leaves room for the dots.
  size_t keep = 0;
  for (int x = 0; keep < chars.size(); ++keep) {
    const int next = x + CharWidth(font, chars[keep], x);
    if (next + dotsWidth > width) break;
    x = next;
  }
  chars.resize(keep);
  chars.insert(chars.end(), dots.begin(), dots.end());
  line.chars = chars;
  line.width = Measure(font, chars);
}

std::vector<Line> LayOut(CFont& font, CFont::Face& face, std::string_view text, uint32_t format, int wrapWidth) {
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
  AssignWidths(face, chars);
  std::vector<Line> lines;
  Line cur;
  const bool single = format & DT_SINGLELINE;
  const bool wrap = (format & DT_WORDBREAK) && !single && wrapWidth > 0;
  int curWidth = 0;  // Measure(font, cur.chars), kept as characters are added
  auto flush = [&] {
    cur.width = Measure(font, cur.chars);
    lines.push_back(cur);
    cur = Line{};
    curWidth = 0;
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
    curWidth += CharWidth(font, chars[i], curWidth);
    if (wrap && cp != ' ' && curWidth > wrapWidth) {
      // Break at the last space; a word longer than the line stays whole.
      size_t space = cur.chars.size();
      while (space > 0 && cur.chars[space - 1].cp != ' ') --space;
      if (space > 0) {
        std::vector<Char> rest(cur.chars.begin() + space, cur.chars.end());
        cur.chars.resize(space);
        while (!cur.chars.empty() && cur.chars.back().cp == ' ') cur.chars.pop_back();
        flush();
        cur.chars = rest;
        curWidth = Measure(font, cur.chars);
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

}  // namespace

// A line's coverage, unrotated, with its margin, and the box of it that holds ink,
// [left, right) x [top, bottom).
struct LineInk {
  std::vector<uint32_t> key;  // what the coverage depends on: InkKey
  std::vector<uint8_t> coverage;
  int left = 0, right = 0, top = 0, bottom = 0;
};

struct CFont::InkCache {
  static constexpr size_t kLines = 4;             // a few lines of one font
  static constexpr size_t kMaxBytes = 128 * 1024;  // larger lines are rasterised each time
  std::deque<LineInk> lines;                       // the last used first

  const LineInk* Find(const std::vector<uint32_t>& key) {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].key == key) {
        if (i > 0) {
          LineInk hit = std::move(lines[i]);
          lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
          lines.push_front(std::move(hit));
        }
        return &lines.front();
      }
    return nullptr;
  }
  // Keeps the line if it is small enough; the result lives until the next call.
  const LineInk* Keep(LineInk& line) {
    if (line.coverage.size() > kMaxBytes) return &line;
    if (lines.size() >= kLines) lines.pop_back();
    lines.push_front(std::move(line));
    return &lines.front();
  }
};

namespace {

// A line's coverage depends on the font (its cache's owner), the line's height, its
// width (the margin, underline and strike-out), and its characters with their prefix
// underlines; tabs advance by where they start, which the characters before fix.
std::vector<uint32_t> InkKey(const Line& line, int lineHeight) {
  std::vector<uint32_t> key;
  key.reserve(line.chars.size() + 2);
  key.push_back(static_cast<uint32_t>(lineHeight));
  key.push_back(static_cast<uint32_t>(line.width));
  for (const Char& c : line.chars) key.push_back(c.cp | (c.underline ? 0x80000000u : 0));
  return key;
}

}  // namespace

namespace {

// A text's lines as laid out for drawing: broken, cut and measured.
struct LaidOutText {
  std::string text;
  uint32_t format = 0;
  int width = 0;  // the rect's, which breaking and cutting depend on
  std::vector<Line> lines;
  int maxWidth = 0;
};

LaidOutText LayOutForDrawing(CFont& font, CFont::Face& face, std::string_view text, uint32_t format, int width) {
  LaidOutText out;
  out.text.assign(text);
  out.format = format;
  out.width = width;
  out.lines = LayOut(font, face, text, format, width);
  const bool cut = (format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) != 0;
  if (cut)
    for (Line& l : out.lines) Ellipsize(font, face, l, width, (format & DT_PATH_ELLIPSIS) != 0);
  // A line broken, cut, or joined across a CR (or a LF in a single line) has new neighbours:
  // it is shaped again on its own. Any other line was shaped as it stands.
  const bool single = (format & DT_SINGLELINE) != 0;
  const bool broken = (format & DT_WORDBREAK) && !single;
  const bool joined = text.find_first_of(single ? "\r\n" : "\r") != std::string_view::npos;
  if (cut || broken || joined)
    for (Line& l : out.lines) {
      AssignWidths(face, l.chars);
      l.width = Measure(font, l.chars);
    }
  for (const Line& l : out.lines) out.maxWidth = std::max(out.maxWidth, l.width);
  return out;
}

}  // namespace

// The layouts of the texts drawn last, under Lock(): a title or a time stamp drawn at every
// frame, and its shadow, is shaped once (a time stamp once a second). A layout depends only
// on the font, the text, the format and the rect's width.
struct CFont::LayoutCache {
  static constexpr size_t kTexts = 4;
  static constexpr size_t kMaxText = 4096;  // longer texts are laid out each time
  std::deque<LaidOutText> texts;            // the last used first
  LaidOutText uncached;

  const LaidOutText& Get(CFont& font, Face& face, std::string_view text, uint32_t format, int width) {
    for (size_t i = 0; i < texts.size(); ++i) {
      const LaidOutText& t = texts[i];
      if (t.format == format && t.width == width && t.text == text) {
        if (i > 0) {
          LaidOutText hit = std::move(texts[i]);
          texts.erase(texts.begin() + static_cast<std::ptrdiff_t>(i));
          texts.push_front(std::move(hit));
        }
        return texts.front();
      }
    }
    LaidOutText fresh = LayOutForDrawing(font, face, text, format, width);
    if (text.size() > kMaxText) return uncached = std::move(fresh);
    if (texts.size() >= kTexts) texts.pop_back();
    texts.push_front(std::move(fresh));
    return texts.front();
  }
};

std::shared_ptr<CFont> CFont::Create(const LOGFONT& description) {
  FontFile file;
  LOGFONT d = description;
  d.lfFaceName[sizeof d.lfFaceName - 1] = '\0';
  if (!FindFontFile(d.lfFaceName, d.lfWeight, d.lfItalic != 0, &file)) return nullptr;
  std::shared_ptr<Face> face = FindOrOpenFace(file, d);
  if (!face) return nullptr;
  std::shared_ptr<CFont> font(new CFont());
  font->description_ = d;
  font->ascent_ = face->ascent;
  font->descent_ = face->descent;
  font->externalLeading_ = face->externalLeading;
  font->averageWidth_ = face->averageWidth;
  font->underlinePos_ = face->underlinePos;
  font->underlineThickness_ = face->underlineThickness;
  font->face_ = std::move(face);
  return font;
}

CFont::~CFont() = default;

std::mutex& CFont::Lock() { return face_->lock; }

int CFont::GlyphAdvance(uint32_t codepoint) { return FaceAdvance(*face_, codepoint); }

const CFont::Glyph& CFont::GetGlyph(uint32_t codepoint) { return FaceGlyph(*face_, codepoint); }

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
  std::lock_guard<std::mutex> guard(font->Lock());
  CFont::Face& face = *font->face_;
  if (!font->layouts_) font->layouts_ = std::make_unique<CFont::LayoutCache>();
  const LaidOutText& laid = font->layouts_->Get(*font, face, text, format, rect->Width());
  const std::vector<Line>& lines = laid.lines;
  const int lineHeight = font->CellHeight() + ((format & DT_EXTERNALLEADING) ? font->ExternalLeading() : 0);
  const int maxWidth = laid.maxWidth;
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
  const uint8_t colour[3] = {GetBValue(color), GetGValue(color), GetRValue(color)};
  const LOGFONT& lf = font->description_;
  const bool rotated = (lf.lfEscapement % 3600) != 0;
  const double angle = rotated ? (lf.lfEscapement % 3600) * M_PI / 1800.0 : 0.0;
  const double cs = rotated ? std::cos(angle) : 1.0, sn = rotated ? std::sin(angle) : 0.0;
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
    if (!font->inks_) font->inks_ = std::make_unique<CFont::InkCache>();
    std::vector<uint32_t> key = InkKey(line, lineHeight);
    const LineInk* drawn = font->inks_->Find(key);
    LineInk fresh;
    if (!drawn) {
      fresh.key = std::move(key);
      std::vector<uint8_t>& cov = fresh.coverage;
      cov.assign(static_cast<size_t>(bw) * bh, 0);
      const int baseline = pad + font->Ascent();
      int pen = 0;
      // Only the box that holds ink is blended.
      int& inkLeft = fresh.left;
      int& inkRight = fresh.right;
      int& inkTop = fresh.top;
      int& inkBottom = fresh.bottom;
      inkLeft = bw, inkRight = 0, inkTop = bh, inkBottom = 0;
      auto ink = [&](int x0, int x1, int y0, int y1) {
        if (x0 >= x1 || y0 >= y1) return;
        inkLeft = std::min(inkLeft, x0), inkRight = std::max(inkRight, x1);
        inkTop = std::min(inkTop, y0), inkBottom = std::max(inkBottom, y1);
      };
      auto hline = [&](int x0, int x1, int yy, int thick) {
        for (int t = 0; t < thick; ++t) {
          const int row = yy + t;
          if (row < 0 || row >= bh) continue;
          for (int xx = std::max(0, x0); xx < std::min(bw, x1); ++xx) cov[static_cast<size_t>(row) * bw + xx] = 255;
          ink(std::max(0, x0), std::min(bw, x1), row, row + 1);
        }
      };
      auto drawGlyph = [&](const Placed& p) {
        std::unique_lock<std::mutex> faceLock;
        if (p.face != &face) faceLock = std::unique_lock<std::mutex>(p.face->lock);
        const CFont::Glyph& g = FaceGlyph(*p.face, p.key);
        const int gx = pad + pen + p.dx + g.left, gy = baseline - p.dy - g.top;
        // The glyph's part inside the buffer.
        const int q0 = std::max(0, -gx), q1 = std::min(g.width, bw - gx);
        const int r0 = std::max(0, -gy), r1 = std::min(g.rows, bh - gy);
        for (int r = r0; r < r1; ++r) {
          uint8_t* dst = &cov[static_cast<size_t>(gy + r) * bw + (gx + q0)];
          const uint8_t* src = &g.coverage[static_cast<size_t>(r) * g.width + q0];
          for (int i = 0; i < q1 - q0; ++i) dst[i] = std::max(dst[i], src[i]);
        }
        ink(gx + q0, gx + q1, gy + r0, gy + r1);
      };
      std::vector<Placed> placed;
      for (size_t i = 0; i < line.chars.size();) {
        const Char& c = line.chars[i];
        if (c.cp == '\t') {
          const int advance = CharWidth(*font, c, pen);
          if (c.underline)
            hline(pad + pen, pad + pen + advance, baseline + font->underlinePos_, font->underlineThickness_);
          pen += advance;
          ++i;
          continue;
        }
        size_t end = i;
        while (end < line.chars.size() && line.chars[end].cp != '\t') ++end;
        placed.clear();
        ShapeSegment(face, line.chars, i, end, placed);
        for (const Placed& p : placed) {
          drawGlyph(p);
          if (line.chars[p.index].underline)
            hline(pad + pen, pad + pen + p.advance, baseline + font->underlinePos_, font->underlineThickness_);
          pen += p.advance;
        }
        i = end;
      }
      if (lf.lfUnderline) hline(pad, pad + line.width, baseline + font->underlinePos_, font->underlineThickness_);
      if (lf.lfStrikeOut) hline(pad, pad + line.width, baseline - font->Ascent() / 3, font->underlineThickness_);
      drawn = font->inks_->Keep(fresh);
    }
    const std::vector<uint8_t>& cov = drawn->coverage;
    const int inkLeft = drawn->left, inkRight = drawn->right, inkTop = drawn->top, inkBottom = drawn->bottom;
    // Blend into the canvas, turned about the line's starting point (x, y).
    if (!rotated) {
      // Only the part of the buffer that falls inside the clip.
      const int ox = x - pad, oy = y - pad;
      const int r0 = std::max(inkTop, clip.top - oy), r1 = std::min(inkBottom, clip.bottom - oy);
      const int q0 = std::max(inkLeft, clip.left - ox), q1 = std::min(inkRight, clip.right - ox);
      if (q0 < q1)
        for (int r = r0; r < r1; ++r)
          BlendCoverageRow(dc->Row(oy + r) + (ox + q0) * 3, &cov[static_cast<size_t>(r) * bw + q0],
                           static_cast<size_t>(q1 - q0), colour);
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
          if (cv > 0) BlendCoveragePixel(row + xx * 3, colour, static_cast<unsigned>(std::min(cv, 255)));
        }
      }
    }
    y += lineHeight;
  }
  return total;
}

}  // namespace imaging
