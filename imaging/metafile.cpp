// A player of our own for enhanced metafiles (EMF) and placeable Windows metafiles
// (WMF): the records pictures use (mapping modes and transforms, pens and brushes,
// rectangles, ellipses, polygons and lines, DIB blits, simple text) drawn onto a
// white picture. Records are bounds-checked against the file and against each
// other; the picture size and the drawing work are capped, so a hostile file fails
// with a reason instead of exhausting memory or time.
//
// Picture size: an EMF's rclBounds (inclusive device pixels), else its frame; a
// placeable WMF's bounding box at 96 pixels per inch. A WMF without the placeable
// header states no size and is refused.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/byte_order.h"
#include "imaging/codecs.h"
#include "imaging/font_engine.h"
#include "imaging/gdi_functions.h"

namespace imaging {
namespace {

// Also the yardstick for far-off drawing: lines and ellipse radii over four times this (16384
// pixels) are not drawn, nor are blit targets that wide or high.
constexpr int kMaxSide = 4096;
constexpr int64_t kMaxPixels = 16LL * 1024 * 1024;
constexpr size_t kMaxPoints = 16384;
// Charged through Spend and never given back. A blit over a full 4096 x 4096 picture costs about
// 16.8 million, so eleven of them fit and the twelfth fails the file.
constexpr int64_t kWorkBudget = 200000000;  // edge-scanline steps and pixels over a whole file

int16_t S16(const uint8_t* p) { return static_cast<int16_t>(ReadLe16(p)); }
int32_t S32(const uint8_t* p) { return static_cast<int32_t>(ReadLe32(p)); }
// Infinities and NaN become 0 here, so a broken transform value cannot spread through the matrix
// products later on.
float F32(const uint8_t* p) {
  float f;
  uint32_t u = ReadLe32(p);
  memcpy(&f, &u, 4);
  return std::isfinite(f) ? f : 0.0f;
}

// Holds logical units in State::current but picture pixels in whatever Map returns. The two must
// not be mixed: map a point exactly once.
struct Pt {
  double x, y;
};

// One entry of the handle table, and also the form in which the selected pen, brush and font are
// kept. kNone marks a free slot, which PlayWmf looks for when it places a new object.
struct Object {
  enum Kind { kNone, kPen, kBrush, kFont } kind = kNone;
  int style = 0;
  double width = 1;
  COLORREF color = 0;
  LOGFONT font{};
};

// Everything that a save record pushes and a restore record brings back. Pen, brush and font are
// held as copies, not as table indexes, so deleting or reusing a slot leaves the selected object
// working.
struct State {
  double winOrgX = 0, winOrgY = 0, winExtX = 1, winExtY = 1;
  double vpOrgX = 0, vpOrgY = 0, vpExtX = 1, vpExtY = 1;
  int mapMode = 1;  // MM_TEXT
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
  Object pen{Object::kPen, PS_SOLID, 1, 0, {}};
  Object brush{Object::kBrush, 0, 1, 0xFFFFFF, {}};
  Object font{Object::kFont, 0, 1, 0, {}};
  COLORREF textColor = 0, bkColor = 0xFFFFFF;
  int bkMode = OPAQUE;
  int fillMode = 1;  // ALTERNATE
  uint32_t textAlign = 0;
  Pt current{0, 0};
};

// Runs one file: PlayEmf or PlayWmf sizes the picture through Begin, then walks the records, which
// either change st_ and the object table or draw through Shape, StrokePath, Blit and Text.
// Coordinates pass through Map on the way to the canvas. The drawing methods return false only
// when the work budget is used up; odd or unusable input is skipped with true. The canvas and the
// error string belong to the caller and must outlive the player.
class Player {
 public:
  Player(COffscreenCanvas& out, std::string& error) : out_(out), error_(error) {}

  // Returns false at all times, so that a caller can report and leave in one statement.
  bool Fail(const char* why) {
    error_ = std::string("Metafile: ") + why;
    return false;
  }

  // Logical to picture pixels.
  Pt Map(double x, double y) const {
    const State& s = st_;
    double wx = x * s.m11 + y * s.m21 + s.dx;
    double wy = x * s.m12 + y * s.m22 + s.dy;
    double px = wx, py = wy;
    if (s.mapMode == 7 || s.mapMode == 8) {  // MM_ISOTROPIC, MM_ANISOTROPIC
      px = (wx - s.winOrgX) * (s.winExtX ? s.vpExtX / s.winExtX : 1) + s.vpOrgX;
      py = (wy - s.winOrgY) * (s.winExtY ? s.vpExtY / s.winExtY : 1) + s.vpOrgY;
    } else {
      px = wx - s.winOrgX + s.vpOrgX;
      py = wy - s.winOrgY + s.vpOrgY;
    }
    // Hostile transforms must not reach the integer casts below: far away is far enough.
    auto tame = [](double v) { return std::isfinite(v) ? std::clamp(v, -1e8, 1e8) : 0.0; };
    return Pt{tame(px * scaleX_ - offsetX_), tame(py * scaleY_ - offsetY_)};
  }
  // Maps two points and measures between them, so origins and shifts cancel out. The result is
  // never negative, even for a negative length, and it follows the scale along the x axis.
  double ScaleLen(double len) const {
    const Pt a = Map(0, 0), b = Map(len, 0);
    return std::hypot(b.x - a.x, b.y - a.y);
  }

  // Charges at least 1 per call, so a flood of empty operations also reaches the limit. The sum
  // never falls: after the first false, every later call returns false too.
  bool Spend(int64_t work) {
    work_ += std::max<int64_t>(work, 1);
    return work_ <= kWorkBudget;
  }

  // Scanline fill at pixel centres, even-odd or winding.
  bool FillPolygons(const std::vector<std::vector<Pt>>& polys, COLORREF color) {
    double minY = 1e18, maxY = -1e18;
    size_t edges = 0;
    for (const auto& p : polys) {
      for (const Pt& q : p) minY = std::min(minY, q.y), maxY = std::max(maxY, q.y);
      edges += p.size();
    }
    // This also catches lists without points, where minY is still 1e18 and would not fit the int
    // casts below.
    if (edges < 3) return true;
    const int y0 = std::max(0, static_cast<int>(std::floor(minY)));
    // Rows are cut to the picture before the work is charged, so a shape reaching far outside
    // costs no more than its visible rows.
    const int y1 = std::min(out_.Height(), static_cast<int>(std::ceil(maxY)) + 1);
    if (y1 <= y0) return true;
    // One unit per edge and row: a rectangle from y = 0 to 100 takes 101 rows of 4 edges, 404
    // units.
    if (!Spend(static_cast<int64_t>(y1 - y0) * static_cast<int64_t>(edges))) return false;
    std::vector<std::pair<double, int>> xs;
    for (int y = y0; y < y1; ++y) {
      const double cy = y + 0.5;
      xs.clear();
      for (const auto& p : polys)
        for (size_t i = 0; i < p.size(); ++i) {
          const Pt& a = p[i];
          // The modulo joins the last point to the first, so polygons are closed here and callers
          // need not repeat the start point.
          const Pt& b = p[(i + 1) % p.size()];
          // Half-open on purpose: an end exactly on the row's centre counts for one of the two
          // edges that meet there, not both. Horizontal edges never pass, which also keeps the
          // division below away from zero.
          if ((a.y <= cy && b.y > cy) || (b.y <= cy && a.y > cy))
            xs.emplace_back(a.x + (cy - a.y) * (b.x - a.x) / (b.y - a.y), a.y < b.y ? 1 : -1);
        }
      std::sort(xs.begin(), xs.end());
      int wind = 0;
      for (size_t i = 0; i + 1 < xs.size(); ++i) {
        wind += xs[i].second;
        // The winding rule fills while the direction count is not zero; the even-odd rule fills
        // between crossings 0 and 1, 2 and 3, and so on.
        const bool inside = st_.fillMode == 2 ? wind != 0 : (i % 2) == 0;
        if (!inside) continue;
        // A pixel belongs to the span when its centre does, with the left end included and the
        // right end not. Crossings at 2.3 and 5.7 give xa = 2 and xb = 6, so pixels 2 to 5 are
        // painted. Neighbouring shapes with a common edge thus neither overlap nor leave a gap.
        const int xa = std::max(0, static_cast<int>(std::ceil(xs[i].first - 0.5)));
        const int xb = std::min(out_.Width(), static_cast<int>(std::ceil(xs[i + 1].first - 0.5)));
        if (xb > xa) {
          RECT r{xa, y, xb, y + 1};
          FillSolid(&out_, &r, color);
        }
      }
    }
    return true;
  }

  // Takes points already mapped to pixels. A closed path gets one more segment, from the last
  // point back to the first.
  bool StrokePath(const std::vector<Pt>& p, bool closed) {
    if (st_.pen.style == PS_NULL || p.size() < 2) return true;
    // The lower limit keeps thin pens visible when the picture is scaled down; the upper one
    // bounds the cost of a single line.
    const double width = std::clamp(ScaleLen(st_.pen.width), 1.0, 256.0);
    PEN pen{st_.pen.style & 0xF, static_cast<int>(std::lround(width)), st_.pen.color};
    // Styles numbered above PS_NULL are drawn as solid lines.
    if (pen.style > PS_NULL) pen.style = PS_SOLID;
    const size_t n = closed ? p.size() : p.size() - 1;
    for (size_t i = 0; i < n; ++i) {
      const Pt& a = p[i];
      const Pt& b = p[(i + 1) % p.size()];
      const double len = std::hypot(b.x - a.x, b.y - a.y);
      // Only this segment is dropped; the rest of the path is still drawn.
      if (len > 4.0 * kMaxSide) continue;  // far outside the picture
      // The cost grows with the square of the pen width: 100 pixels with a pen 3 wide costs 900
      // units.
      if (!Spend(static_cast<int64_t>(len) * pen.width * pen.width)) return false;
      DrawPenLine(&out_, pen, static_cast<int>(std::lround(a.x)), static_cast<int>(std::lround(a.y)),
                  static_cast<int>(std::lround(b.x)), static_cast<int>(std::lround(b.y)));
    }
    if (!closed) {
      const Pt& e = p.back();
      out_.SetPixel(static_cast<int>(std::lround(e.x)), static_cast<int>(std::lround(e.y)), pen.color);
    }
    return true;
  }

  // Fills first, so that the outline lies on top. The polygons go to the fill in one call, because
  // holes arise only when their edges are counted together; the outlines are then drawn one by
  // one.
  bool Shape(const std::vector<std::vector<Pt>>& polys, bool closed, bool fill) {
    if (fill && st_.brush.style != 1 /* BS_NULL */ && !FillPolygons(polys, st_.brush.color)) return false;
    for (const auto& p : polys)
      if (!StrokePath(p, closed)) return false;
    return true;
  }

  // Maps the four corners one by one, so a rotated or skewed world transform gives a proper
  // parallelogram.
  bool Rectangle(double l, double t, double r, double b) {
    return Shape({{Map(l, t), Map(r, t), Map(r, b), Map(l, b)}}, true, true);
  }

  bool Ellipse(double l, double t, double r, double b) {
    const Pt a = Map(l, t), c = Map(r, b);
    // The absolute values accept corners given in any order, as well as axes that the mapping
    // flips.
    const double cx = (a.x + c.x) / 2, cy = (a.y + c.y) / 2, rx = std::fabs(c.x - a.x) / 2, ry = std::fabs(c.y - a.y) / 2;
    // A huge ellipse is charged the whole budget: the file fails at once if anything was spent
    // before, otherwise at the next charge.
    if (rx > 4.0 * kMaxSide || ry > 4.0 * kMaxSide) return Spend(kWorkBudget);
    std::vector<Pt> p;
    // The number of corners grows with the size: radii 50 and 30 give 160 points, and the limits
    // keep tiny ellipses round and large ones affordable.
    const int n = std::clamp(static_cast<int>((rx + ry) * 2), 16, 1024);
    for (int i = 0; i < n; ++i) {
      const double t = 2 * M_PI * i / n;
      p.push_back(Pt{cx + rx * std::cos(t), cy + ry * std::sin(t)});
    }
    return Shape({p}, true, true);
  }

  // A packed DIB at bmi (header + table) with bits, stretched into the destination rect.
  bool Blit(const uint8_t* rec, size_t recSize, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits, uint32_t cbBits,
            double x, double y, double w, double h, int sx, int sy, int sw, int sh) {
    // Each offset is compared with recSize before it is subtracted from it; in the other order the
    // unsigned difference could wrap and let a bad length through.
    if (offBmi < 8 || cbBmi < 12 || offBmi > recSize || cbBmi > recSize - offBmi || offBits > recSize ||
        cbBits > recSize - offBits)
      return true;  // no bitmap: a plain raster operation, ignored
    // Header and bits are apart in the record; join them as one packed DIB.
    std::vector<uint8_t> dib(rec + offBmi, rec + offBmi + cbBmi);
    dib.insert(dib.end(), rec + offBits, rec + offBits + cbBits);
    COffscreenCanvas pic;
    int bpp;
    std::string err;
    if (!DecodeDib(dib.data(), dib.size(), pic, bpp, err)) return true;
    const Pt a = Map(x, y), b = Map(x + w, y + h);
    // The corners are sorted, since a flipped axis or a negative size would otherwise make the
    // rectangle empty.
    RECT dst{static_cast<int>(std::lround(std::min(a.x, b.x))), static_cast<int>(std::lround(std::min(a.y, b.y))),
             static_cast<int>(std::lround(std::max(a.x, b.x))), static_cast<int>(std::lround(std::max(a.y, b.y)))};
    if (dst.IsEmpty() || dst.Width() > 4 * kMaxSide || dst.Height() > 4 * kMaxSide) return true;
    if (!Spend(static_cast<int64_t>(dst.Width()) * dst.Height())) return false;
    // The source rect of the DIB (DIB coordinates are bottom-up).
    RECT src{sx, pic.Height() - sy - sh, sx + sw, pic.Height() - sy};
    // A source size that is zero or negative stands for the whole DIB.
    if (sw <= 0 || sh <= 0) src = pic.GetRect();
    src = IntersectRects(src, pic.GetRect());
    if (src.IsEmpty()) return true;
    // The source area is cut out into a canvas of its own, because the draw call below is given a
    // target rectangle but no source rectangle.
    COffscreenCanvas part;
    if (!part.Create(nullptr, 0, 0, src.Width(), src.Height())) return true;
    part.CopyFrom(&pic, &src, 0);
    part.DrawWith(&out_, &dst, 1, CanvasDrawOptions{});
    return true;
  }

  // Draws one line at a logical position. It has no way to report failure, but an overrun stays in
  // the budget, so the next shape, line or blit that charges work fails the file.
  void Text(double x, double y, const std::string& utf8) {
    if (utf8.empty()) return;
    LOGFONT lf = st_.font.font;
    if (!lf.lfFaceName[0]) strcpy(lf.lfFaceName, "Arial");
    // A font without a height is taken as 12 units high. Map's scale applies, so text grows with
    // the picture.
    lf.lfHeight = static_cast<int32_t>(std::lround(ScaleLen(lf.lfHeight ? lf.lfHeight : -12)));
    if (lf.lfHeight == 0) return;
    if (std::abs(lf.lfHeight) > kMaxSide) return;
    // A negative LOGFONT height means the height of the characters, not of the whole cell.
    // ScaleLen has dropped the sign, so it is set here.
    lf.lfHeight = -std::abs(lf.lfHeight);
    auto font = CFont::Create(lf);
    if (!font) return;
    Pt p = Map(x, y);
    if (st_.textAlign & 24) p.y -= font->Ascent();  // TA_BASELINE
    else if (st_.textAlign & 8) p.y -= font->CellHeight();  // TA_BOTTOM
    RECT r{static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)), out_.Width(), out_.Height()};
    // Counts a square of the cell height per byte: 20 bytes at a cell height of 16 cost 5120
    // units.
    if (!Spend(static_cast<int64_t>(utf8.size()) * font->CellHeight() * font->CellHeight())) return;
    DrawTextEx(&out_, font.get(), utf8, &r, DT_NOCLIP | DT_SINGLELINE | DT_NOPREFIX, st_.textColor);
  }

  // Null for an index outside the table; callers must test it. The pointer stays good while a file
  // plays, because the table is sized once before the first record.
  Object* Obj(uint32_t i) { return i < objects_.size() ? &objects_[i] : nullptr; }
  // Goes by the kind of the object. An empty slot matches none of them, so selecting a deleted
  // object keeps what was selected before.
  void Select(const Object& o) {
    if (o.kind == Object::kPen) st_.pen = o;
    if (o.kind == Object::kBrush) st_.brush = o;
    if (o.kind == Object::kFont) st_.font = o;
  }
  // Takes the stock number without its marker bit. 0 to 4 are solid brushes from white to black, 5
  // the brush that does not fill, 6 to 8 the white, black and invisible pens; other numbers change
  // nothing.
  void SelectStock(uint32_t n) {
    static const COLORREF greys[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0};
    if (n <= 4) st_.brush = Object{Object::kBrush, 0, 1, greys[n], {}};
    if (n == 5) st_.brush = Object{Object::kBrush, 1, 1, 0, {}};
    if (n == 6) st_.pen = Object{Object::kPen, PS_SOLID, 1, 0xFFFFFF, {}};
    if (n == 7) st_.pen = Object{Object::kPen, PS_SOLID, 1, 0, {}};
    if (n == 8) st_.pen = Object{Object::kPen, PS_NULL, 1, 0, {}};
  }

  // Must succeed before anything is drawn, as it creates the canvas and paints it white. The sides
  // are checked before their product.
  bool Begin(int w, int h) {
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || static_cast<int64_t>(w) * h > kMaxPixels)
      return Fail("bad picture size");
    if (!out_.Create(nullptr, 0, 0, w, h)) return Fail("out of memory");
    RECT all = out_.GetRect();
    FillSolid(&out_, &all, 0xFFFFFF);
    return true;
  }

  bool PlayEmf(const uint8_t* data, size_t size);
  bool PlayWmf(const uint8_t* data, size_t size);

 private:
  COffscreenCanvas& out_;
  std::string& error_;
  State st_;
  // Limited to 1024 entries by both players, so that a run of save records cannot eat up memory.
  std::vector<State> saved_;
  std::vector<Object> objects_;
  // PlayEmf sets the offsets to the corner of the picture's bounds; PlayWmf leaves them at 0 and
  // places its picture through the window settings.
  double scaleX_ = 1, scaleY_ = 1, offsetX_ = 0, offsetY_ = 0;
  int64_t work_ = 0;
};

// A start point and (control, control, end) triples as a polyline.
std::vector<Pt> FlattenBeziers(const std::vector<Pt>& p) {
  std::vector<Pt> out;
  if (p.empty()) return out;
  out.push_back(p[0]);
  // Each curve starts where the one before ended, so 7 points make two curves and 1 + 2 * 16 = 33
  // points out. An incomplete triple at the end is left out.
  for (size_t i = 1; i + 2 < p.size(); i += 3) {
    const Pt a = out.back(), b = p[i], c = p[i + 1], d = p[i + 2];
    constexpr int kSteps = 16;
    for (int k = 1; k <= kSteps; ++k) {
      const double t = static_cast<double>(k) / kSteps, u = 1 - t;
      out.push_back(Pt{u * u * u * a.x + 3 * u * u * t * b.x + 3 * u * t * t * c.x + t * t * t * d.x,
                       u * u * u * a.y + 3 * u * u * t * b.y + 3 * u * t * t * c.y + t * t * t * d.y});
    }
  }
  return out;
}

// Reads count 16-bit units, which the caller must have checked against the record, and stops early
// at a zero unit.
std::string Utf16ToUtf8(const uint8_t* p, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    uint32_t c = ReadLe16(p + i * 2);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < count) {
      const uint32_t d = ReadLe16(p + (i + 1) * 2);
      // Joins a surrogate pair and skips its second half: D83D DE00 gives 0x10000 + 0xF400 + 0x200
      // = 0x1F600.
      if (d >= 0xDC00 && d < 0xE000) c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00), ++i;
    }
    if (c == 0) break;
    // One to four bytes depending on the value: 0xE9 is below 0x800 and becomes C3 A9.
    if (c < 0x80) out += static_cast<char>(c);
    else if (c < 0x800) out += static_cast<char>(0xC0 | (c >> 6)), out += static_cast<char>(0x80 | (c & 63));
    else if (c < 0x10000)
      out += static_cast<char>(0xE0 | (c >> 12)), out += static_cast<char>(0x80 | ((c >> 6) & 63)),
          out += static_cast<char>(0x80 | (c & 63));
    else
      out += static_cast<char>(0xF0 | (c >> 18)), out += static_cast<char>(0x80 | ((c >> 12) & 63)),
          out += static_cast<char>(0x80 | ((c >> 6) & 63)), out += static_cast<char>(0x80 | (c & 63));
  }
  return out;
}

bool Player::PlayEmf(const uint8_t* data, size_t size) {
  // The fields read below end at byte 88, so this one test covers all of them.
  if (size < 88) return Fail("truncated header");
  const uint32_t headerSize = ReadLe32(data + 4);
  if (headerSize < 88 || headerSize > size) return Fail("bad header");
  const int32_t bl = S32(data + 8), bt = S32(data + 12), br = S32(data + 16), bb = S32(data + 20);
  // Both edges belong to the bounds, hence the + 1: 0 to 99 is 100 pixels. The 64-bit sums keep
  // extreme edges from overflowing.
  int64_t w = static_cast<int64_t>(br) - bl + 1, h = static_cast<int64_t>(bb) - bt + 1;
  offsetX_ = bl, offsetY_ = bt;
  if (br < bl || bb < bt) {
    // No bounds: the frame (.01 mm) in device pixels.
    const int32_t fl = S32(data + 24), ft = S32(data + 28), fr = S32(data + 32), fb = S32(data + 36);
    const int32_t devX = S32(data + 72), devY = S32(data + 76), mmX = S32(data + 80), mmY = S32(data + 84);
    if (mmX <= 0 || mmY <= 0 || devX <= 0 || devY <= 0) return Fail("no picture size");
    // Hundredths of a millimetre times pixels per millimetre: a frame 10000 wide on a device of
    // 1024 pixels and 320 mm gives 10000 * 1024 / 32000 = 320 pixels.
    w = static_cast<int64_t>((static_cast<double>(fr) - fl) * devX / (mmX * 100.0));
    h = static_cast<int64_t>((static_cast<double>(fb) - ft) * devY / (mmY * 100.0));
    offsetX_ = static_cast<double>(fl) * devX / (mmX * 100.0);
    offsetY_ = static_cast<double>(ft) * devY / (mmY * 100.0);
  }
  // Tested here although Begin tests again, because w and h are still 64-bit and would be cut by
  // the casts to int.
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return Fail("bad picture size");
  const uint32_t handles = ReadLe16(data + 56);
  // EMF records name their slot themselves, so the table gets its full size now and any larger
  // index is ignored through Obj.
  objects_.assign(std::max<uint32_t>(handles, 1), Object{});
  if (!Begin(static_cast<int>(w), static_cast<int>(h))) return false;
  size_t pos = headerSize;
  while (pos + 8 <= size) {
    const uint32_t type = ReadLe32(data + pos), len = ReadLe32(data + pos + 4);
    // A length of at least 8 makes sure the loop moves on, and the limit against the rest of the
    // file keeps pos from passing size, so size - pos cannot wrap.
    if (len < 8 || (len & 3) || len > size - pos) return Fail("broken record");
    const uint8_t* r = data + pos;
    // Counts from the start of the record, so n includes the 8 bytes of type and length. A record
    // too short for its fields is passed over.
    auto has = [&](size_t n) { return len >= n; };
    auto points = [&](size_t at, bool small, size_t count) {
      std::vector<Pt> p;
      const size_t each = small ? 4 : 8;
      // Answers with an empty list when the points do not fit the record. Otherwise they come back
      // already mapped to pixels, under the transform in force now.
      if (count > kMaxPoints || at > len || count * each > len - at) return p;
      for (size_t i = 0; i < count; ++i) {
        const uint8_t* q = r + at + i * each;
        p.push_back(small ? Map(S16(q), S16(q + 2)) : Map(S32(q), S32(q + 4)));
      }
      return p;
    };
    bool ok = true;
    switch (type) {
      case 14:  // EOF
        return true;
      case 9: if (has(16)) st_.winExtX = S32(r + 8), st_.winExtY = S32(r + 12); break;
      case 10: if (has(16)) st_.winOrgX = S32(r + 8), st_.winOrgY = S32(r + 12); break;
      case 11: if (has(16)) st_.vpExtX = S32(r + 8), st_.vpExtY = S32(r + 12); break;
      case 12: if (has(16)) st_.vpOrgX = S32(r + 8), st_.vpOrgY = S32(r + 12); break;
      case 17: if (has(12)) st_.mapMode = S32(r + 8); break;
      case 18: if (has(12)) st_.bkMode = S32(r + 8); break;
      case 19: if (has(12)) st_.fillMode = S32(r + 8); break;
      case 22: if (has(12)) st_.textAlign = ReadLe32(r + 8); break;
      case 24: if (has(12)) st_.textColor = ReadLe32(r + 8) & 0xFFFFFF; break;
      case 25: if (has(12)) st_.bkColor = ReadLe32(r + 8) & 0xFFFFFF; break;
      // Kept in logical units and mapped when a line starts from it, so a transform changed in
      // between applies to it too.
      case 27: if (has(16)) st_.current = Pt{static_cast<double>(S32(r + 8)), static_cast<double>(S32(r + 12))}; break;
      case 54:  // LINETO
        if (has(16)) {
          const Pt to{static_cast<double>(S32(r + 8)), static_cast<double>(S32(r + 12))};
          ok = StrokePath({Map(st_.current.x, st_.current.y), Map(to.x, to.y)}, false);
          st_.current = to;
        }
        break;
      case 33:  // SAVEDC
        if (saved_.size() < 1024) saved_.push_back(st_);
        break;
      case 34:  // RESTOREDC (relative, negative)
        if (has(12)) {
          // -1 goes back one save, -3 three; the loop ends early when the stack is empty. A
          // positive number does nothing.
          int n = S32(r + 8);
          while (n < 0 && !saved_.empty()) {
            st_ = saved_.back();
            saved_.pop_back();
            ++n;
          }
        }
        break;
      case 35:  // SETWORLDTRANSFORM
      case 36:  // MODIFYWORLDTRANSFORM
        if (has(32)) {
          const double a = F32(r + 8), b = F32(r + 12), c = F32(r + 16), d = F32(r + 20), e = F32(r + 24),
                       f = F32(r + 28);
          const uint32_t mode = type == 36 && has(36) ? ReadLe32(r + 32) : 4;
          if (type == 35 || mode == 4) {
            st_.m11 = a, st_.m12 = b, st_.m21 = c, st_.m22 = d, st_.dx = e, st_.dy = f;
          } else if (mode == 1) {
            st_.m11 = 1, st_.m12 = 0, st_.m21 = 0, st_.m22 = 1, st_.dx = 0, st_.dy = 0;
          } else if (mode == 2 || mode == 3) {
            // Left (2: new x old) or right (3: old x new) multiplication.
            const State o = st_;
            const double A[6] = {a, b, c, d, e, f}, B[6] = {o.m11, o.m12, o.m21, o.m22, o.dx, o.dy};
            const double* L = mode == 2 ? A : B;
            const double* R = mode == 2 ? B : A;
            // Points are row vectors, so L acts first and R second. With an old shift of 10 and a
            // new scale of 2, mode 2 takes x = 5 to 5 * 2 + 10 = 20, while mode 3 takes it to (5 +
            // 10) * 2 = 30.
            st_.m11 = L[0] * R[0] + L[1] * R[2];
            st_.m12 = L[0] * R[1] + L[1] * R[3];
            st_.m21 = L[2] * R[0] + L[3] * R[2];
            st_.m22 = L[2] * R[1] + L[3] * R[3];
            st_.dx = L[4] * R[0] + L[5] * R[2] + R[4];
            st_.dy = L[4] * R[1] + L[5] * R[3] + R[5];
          }
        }
        break;
      case 37:  // SELECTOBJECT
        if (has(12)) {
          const uint32_t ih = ReadLe32(r + 8);
          // The top bit marks a stock object; without it the value is an index into the table.
          if (ih & 0x80000000u) SelectStock(ih & 0x7FFFFFFFu);
          else if (Object* o = Obj(ih)) Select(*o);
        }
        break;
      case 38:  // CREATEPEN
        if (has(28)) {
          if (Object* o = Obj(ReadLe32(r + 8)))
            *o = Object{Object::kPen, static_cast<int>(ReadLe32(r + 12) & 0xF), static_cast<double>(std::max(1, S32(r + 16))),
                        ReadLe32(r + 24) & 0xFFFFFF, {}};
        }
        break;
      case 95:  // EXTCREATEPEN: ih, bitmap offsets, then style, width, brush style, colour
        if (has(44)) {
          if (Object* o = Obj(ReadLe32(r + 8)))
            *o = Object{Object::kPen, static_cast<int>(ReadLe32(r + 28) & 0xF),
                        static_cast<double>(std::max<uint32_t>(1, ReadLe32(r + 32) & 0xFFFF)), ReadLe32(r + 40) & 0xFFFFFF, {}};
        }
        break;
      case 39:  // CREATEBRUSHINDIRECT
        if (has(24)) {
          if (Object* o = Obj(ReadLe32(r + 8)))
            *o = Object{Object::kBrush, static_cast<int>(ReadLe32(r + 12)), 1, ReadLe32(r + 16) & 0xFFFFFF, {}};
        }
        break;
      case 82:  // EXTCREATEFONTINDIRECTW
        if (has(12 + 92)) {
          if (Object* o = Obj(ReadLe32(r + 8))) {
            Object f{Object::kFont, 0, 1, 0, {}};
            f.font.lfHeight = S32(r + 12);
            f.font.lfEscapement = S32(r + 20);
            f.font.lfWeight = S32(r + 28);
            f.font.lfItalic = r[32];
            f.font.lfUnderline = r[33];
            f.font.lfStrikeOut = r[34];
            // The name field is 32 units long and may lack a closing zero, hence the fixed count.
            const std::string face = Utf16ToUtf8(r + 40, 32);
            // At most one byte less than the field is copied; the rest was zeroed when f was made,
            // so the name stays terminated.
            strncpy(f.font.lfFaceName, face.c_str(), sizeof f.font.lfFaceName - 1);
            *o = f;
          }
        }
        break;
      case 40:  // DELETEOBJECT
        if (has(12))
          if (Object* o = Obj(ReadLe32(r + 8))) *o = Object{};
        break;
      case 42:  // ELLIPSE
        if (has(24)) ok = Ellipse(S32(r + 8), S32(r + 12), S32(r + 16), S32(r + 20));
        break;
      case 43:  // RECTANGLE
        if (has(24)) ok = Rectangle(S32(r + 8), S32(r + 12), S32(r + 16), S32(r + 20));
        break;
      case 2: case 3: case 4: case 5: case 6:  // POLYBEZIER, POLYGON, POLYLINE, ...TO
      case 85: case 86: case 87: case 88: case 89:  // ...and their 16-bit forms
        if (has(28)) {
          const bool small = type >= 85;
          // Brings the 16-bit types 85 to 89 down to 2 to 6, so that one set of tests serves both
          // forms.
          const uint32_t base = small ? type - 83 : type;
          const auto p = points(28, small, ReadLe32(r + 24));
          if (base == 3) ok = Shape({p}, true, true);
          else if (!p.empty()) {
            std::vector<Pt> line = p;
            // These two forms continue from the current position, which therefore becomes the
            // first point. It must go in before the curves are flattened, as they need a start
            // point.
            if (base == 6 || base == 5) line.insert(line.begin(), Map(st_.current.x, st_.current.y));
            if (base == 2 || base == 5) line = FlattenBeziers(line);
            ok = StrokePath(line, false);
            if (base == 6 || base == 5) {
              // Reads the last point again from the record, since the list holds mapped pixels and
              // the current position needs logical units. A list that is not empty proves that the
              // count is at least 1 and fits.
              const uint8_t* q = r + 28 + (ReadLe32(r + 24) - 1) * (small ? 4 : 8);
              st_.current = small ? Pt{static_cast<double>(S16(q)), static_cast<double>(S16(q + 2))}
                                  : Pt{static_cast<double>(S32(q)), static_cast<double>(S32(q + 4))};
            }
          }
        }
        break;
      case 7: case 8: case 90: case 91:  // POLYPOLYLINE, POLYPOLYGON (and 16-bit)
        if (has(32)) {
          const bool small = type >= 90;
          const bool polygon = type == 8 || type == 91;
          const uint32_t nPolys = ReadLe32(r + 24), total = ReadLe32(r + 28);
          // Limits both counts before they are used to work out where the points begin. The break
          // leaves the switch, so the record is skipped and the file goes on.
          if (nPolys > kMaxPoints || total > kMaxPoints || 32 + static_cast<size_t>(nPolys) * 4 > len) break;
          const auto all = points(32 + nPolys * 4, small, total);
          if (all.size() != total) break;
          std::vector<std::vector<Pt>> polys;
          size_t at = 0;
          for (uint32_t i = 0; i < nPolys; ++i) {
            const uint32_t n = ReadLe32(r + 32 + i * 4);
            // A count that asks for more points than remain ends the list; the polygons before it
            // are still drawn.
            if (n > total - at) break;
            polys.emplace_back(all.begin() + at, all.begin() + at + n);
            at += n;
          }
          ok = Shape(polys, polygon, polygon);
        }
        break;
      case 81:  // STRETCHDIBITS
        if (has(80))
          ok = Blit(r, len, ReadLe32(r + 48), ReadLe32(r + 52), ReadLe32(r + 56), ReadLe32(r + 60), S32(r + 24), S32(r + 28),
                    S32(r + 72), S32(r + 76), S32(r + 32), S32(r + 36), S32(r + 40), S32(r + 44));
        break;
      case 80:  // SETDIBITSTODEVICE
        if (has(76))
          ok = Blit(r, len, ReadLe32(r + 48), ReadLe32(r + 52), ReadLe32(r + 56), ReadLe32(r + 60), S32(r + 24), S32(r + 28),
                    S32(r + 40), S32(r + 44), S32(r + 32), S32(r + 36), S32(r + 40), S32(r + 44));
        break;
      case 76:  // BITBLT
        if (has(100))
          ok = Blit(r, len, ReadLe32(r + 84), ReadLe32(r + 88), ReadLe32(r + 92), ReadLe32(r + 96), S32(r + 24), S32(r + 28),
                    S32(r + 32), S32(r + 36), S32(r + 44), S32(r + 48), S32(r + 32), S32(r + 36));
        break;
      case 77:  // STRETCHBLT
        if (has(108))
          ok = Blit(r, len, ReadLe32(r + 84), ReadLe32(r + 88), ReadLe32(r + 92), ReadLe32(r + 96), S32(r + 24), S32(r + 28),
                    S32(r + 32), S32(r + 36), S32(r + 44), S32(r + 48), S32(r + 100), S32(r + 104));
        break;
      case 84:  // EXTTEXTOUTW
        if (has(76)) {
          const uint32_t chars = ReadLe32(r + 44), off = ReadLe32(r + 48);
          // The string offset is tested first so that the subtraction cannot wrap; halving the
          // rest avoids an overflow from doubling chars.
          if (off <= len && chars <= (len - off) / 2 && chars <= 4096)
            Text(S32(r + 36), S32(r + 40), Utf16ToUtf8(r + off, chars));
        }
        break;
      default:
        break;  // records that change nothing a picture shows
    }
    // The drawing calls report false for a spent budget and nothing else, so this one text fits
    // every case.
    if (!ok) return Fail("too much to draw");
    pos += len;
  }
  return true;  // a missing EOF record still shows what was drawn
}

bool Player::PlayWmf(const uint8_t* data, size_t size) {
  if (size < 22 + 18 || ReadLe32(data) != 0x9AC6CDD7u) return Fail("not a placeable metafile (no picture size)");
  const int16_t l = S16(data + 6), t = S16(data + 8), rgt = S16(data + 10), b = S16(data + 12);
  const uint16_t inch = ReadLe16(data + 14);
  if (inch == 0 || rgt == l || b == t) return Fail("bad bounding box");
  const double bw = std::abs(rgt - l), bh = std::abs(b - t);
  // The box is scaled from its own units to 96 pixels per inch: 2880 units at 1440 per inch give
  // 192 pixels. Boxes that round to 0 pixels are refused by Begin.
  const int w = static_cast<int>(std::lround(bw * 96.0 / inch)), h = static_cast<int>(std::lround(bh * 96.0 / inch));
  if (!Begin(w, h)) return false;
  const uint8_t* hdr = data + 22;
  const uint32_t headerWords = ReadLe16(hdr + 2);
  const uint32_t nObjects = ReadLe16(hdr + 10);
  objects_.assign(std::max<uint32_t>(nObjects, 1), Object{});
  // Logical units to picture pixels: the bounding box fills the picture unless a window is set.
  st_.mapMode = 8;
  // The smaller edge becomes the origin, so a box with swapped corners still starts at the
  // picture's top left.
  st_.winOrgX = std::min(l, rgt), st_.winOrgY = std::min(t, b), st_.winExtX = bw, st_.winExtY = bh;
  st_.vpExtX = w, st_.vpExtY = h;
  // Sizes count 16-bit words here: a header of 9 words puts the first record at 22 + 18 = 40.
  size_t pos = 22 + static_cast<size_t>(headerWords) * 2;
  // WMF records do not say which slot they fill: a new object takes the lowest free one, and later
  // records refer to that index. With a full table the object is dropped.
  auto addObject = [&](const Object& o) {
    for (Object& slot : objects_)
      if (slot.kind == Object::kNone) {
        slot = o;
        return;
      }
  };
  while (pos + 6 <= size) {
    const uint64_t words = ReadLe32(data + pos);
    const uint16_t fn = ReadLe16(data + pos + 4);
    // Three words are the record's own header, so shorter ones are broken and would stop the loop
    // from advancing. The 64-bit type keeps words * 2 from overflowing.
    if (words < 3 || words * 2 > size - pos) return Fail("broken record");
    const size_t len = static_cast<size_t>(words) * 2;
    const uint8_t* r = data + pos + 6;  // parameters
    const size_t n = len - 6;
    // Unlike its namesake in PlayEmf, this counts parameter bytes only, without the 6 bytes of
    // header.
    auto has = [&](size_t k) { return n >= k; };
    auto pts = [&](size_t at, size_t count) {
      std::vector<Pt> p;
      if (count > kMaxPoints || at > n || count * 4 > n - at) return p;
      for (size_t i = 0; i < count; ++i) p.push_back(Map(S16(r + at + i * 4), S16(r + at + i * 4 + 2)));
      return p;
    };
    bool ok = true;
    switch (fn) {
      case 0x0000: return true;  // EOF
      // Parameters are stored last one first, so y comes before x here and in the records below.
      case 0x020B: if (has(4)) st_.winOrgY = S16(r), st_.winOrgX = S16(r + 2); break;
      case 0x020C: if (has(4)) st_.winExtY = S16(r), st_.winExtX = S16(r + 2); break;
      case 0x0201: if (has(4)) st_.bkColor = ReadLe32(r) & 0xFFFFFF; break;
      case 0x0209: if (has(4)) st_.textColor = ReadLe32(r) & 0xFFFFFF; break;
      case 0x0102: if (has(2)) st_.bkMode = ReadLe16(r); break;
      case 0x0106: if (has(2)) st_.fillMode = ReadLe16(r); break;
      case 0x012E: if (has(2)) st_.textAlign = ReadLe16(r); break;
      case 0x001E: if (saved_.size() < 1024) saved_.push_back(st_); break;
      case 0x0127:
        if (!saved_.empty()) st_ = saved_.back(), saved_.pop_back();
        break;
      case 0x02FA:  // CREATEPENINDIRECT
        if (has(10)) addObject(Object{Object::kPen, ReadLe16(r) & 0xF, static_cast<double>(std::max<int16_t>(1, S16(r + 2))), ReadLe32(r + 6) & 0xFFFFFF, {}});
        break;
      case 0x02FC:  // CREATEBRUSHINDIRECT
        if (has(8)) addObject(Object{Object::kBrush, ReadLe16(r), 1, ReadLe32(r + 2) & 0xFFFFFF, {}});
        break;
      case 0x02FB:  // CREATEFONTINDIRECT
        if (has(18)) {
          Object f{Object::kFont, 0, 1, 0, {}};
          f.font.lfHeight = S16(r);
          f.font.lfEscapement = S16(r + 4);
          f.font.lfWeight = S16(r + 8);
          f.font.lfItalic = r[10];
          f.font.lfUnderline = r[11];
          f.font.lfStrikeOut = r[12];
          // The name is whatever follows the 18 fixed bytes, cut at 31 so that the closing zero
          // has room.
          const size_t faceLen = std::min<size_t>(n - 18, 31);
          memcpy(f.font.lfFaceName, r + 18, faceLen);
          f.font.lfFaceName[faceLen] = '\0';
          addObject(f);
        }
        break;
      case 0x01F0:  // DELETEOBJECT
        if (has(2))
          if (Object* o = Obj(ReadLe16(r))) *o = Object{};
        break;
      case 0x012D:  // SELECTOBJECT
        if (has(2))
          if (Object* o = Obj(ReadLe16(r))) Select(*o);
        break;
      case 0x0214: if (has(4)) st_.current = Pt{static_cast<double>(S16(r + 2)), static_cast<double>(S16(r))}; break;
      case 0x0213:  // LINETO
        if (has(4)) {
          const Pt to{static_cast<double>(S16(r + 2)), static_cast<double>(S16(r))};
          ok = StrokePath({Map(st_.current.x, st_.current.y), Map(to.x, to.y)}, false);
          st_.current = to;
        }
        break;
      case 0x041B:  // RECTANGLE: bottom, right, top, left
        // Read from the back, so that the values arrive as left, top, right, bottom.
        if (has(8)) ok = Rectangle(S16(r + 6), S16(r + 4), S16(r + 2), S16(r));
        break;
      case 0x0418:  // ELLIPSE
        if (has(8)) ok = Ellipse(S16(r + 6), S16(r + 4), S16(r + 2), S16(r));
        break;
      case 0x0324:  // POLYGON
      case 0x0325:  // POLYLINE
        if (has(2)) {
          const auto p = pts(2, ReadLe16(r));
          // One flag does both jobs: a polygon is closed and filled, a polyline neither.
          ok = Shape({p}, fn == 0x0324, fn == 0x0324);
        }
        break;
      case 0x0538:  // POLYPOLYGON
        if (has(2)) {
          const uint32_t count = ReadLe16(r);
          if (2 + count * 2 > n) break;
          std::vector<std::vector<Pt>> polys;
          // The points of all polygons follow the table of counts, one after another; at moves
          // along as they are read.
          size_t at = 2 + count * 2;
          for (uint32_t i = 0; i < count; ++i) {
            const uint32_t k = ReadLe16(r + 2 + i * 2);
            auto p = pts(at, k);
            // pts returns an empty list when the points do not fit, which shows as a size
            // different from k. Reading stops there and the polygons found so far are drawn.
            if (p.size() != k) break;
            polys.push_back(p);
            at += k * 4;
          }
          ok = Shape(polys, true, true);
        }
        break;
      case 0x0F43:  // STRETCHDIB: rop(4) usage(2) srcH srcW srcY srcX dstH dstW dstY dstX, DIB
        if (has(22)) {
          // Offsets are given relative to the record start (6 bytes before the parameters).
          ok = Blit(r - 6, len, 28, static_cast<uint32_t>(len - 28), 0, 0, S16(r + 20), S16(r + 18), S16(r + 16),
                    S16(r + 14), S16(r + 12), S16(r + 10), S16(r + 8), S16(r + 6));
        }
        break;
      case 0x0B41:  // DIBSTRETCHBLT: rop(4) srcH srcW srcY srcX dstH dstW dstY dstX, DIB
        // Asks for more than 12 bytes behind the parameters, so a form of this record that carries
        // no bitmap is passed over.
        if (has(20) && n > 20 + 12)
          ok = Blit(r - 6, len, 26, static_cast<uint32_t>(len - 26), 0, 0, S16(r + 18), S16(r + 16), S16(r + 14),
                    S16(r + 12), S16(r + 10), S16(r + 8), S16(r + 6), S16(r + 4));
        break;
      case 0x0521:  // TEXTOUT: count, string (even length), y, x
        if (has(2)) {
          // The string fills whole words: 5 characters take 6 bytes, and y and x come after the
          // padding.
          const size_t count = ReadLe16(r), padded = (count + 1) & ~static_cast<size_t>(1);
          if (2 + padded + 4 <= n) Text(S16(r + 2 + padded + 2), S16(r + 2 + padded), std::string(reinterpret_cast<const char*>(r + 2), count));
        }
        break;
      case 0x0A32:  // EXTTEXTOUT: y, x, count, options, [rect], string
        if (has(8)) {
          const size_t count = ReadLe16(r + 4);
          // Either of these option bits means that a rectangle of 8 bytes stands before the
          // string.
          const size_t at = 8 + ((ReadLe16(r + 6) & 0x6) ? 8 : 0);
          if (at + count <= n) Text(S16(r + 2), S16(r), std::string(reinterpret_cast<const char*>(r + at), count));
        }
        break;
      default:
        break;
    }
    if (!ok) return Fail("too much to draw");
    pos += len;
  }
  return true;
}

}  // namespace

// Chooses the player by the leading bytes; whatever does not look like an EMF goes to PlayWmf,
// which makes its own test. Drawing goes to a canvas of its own, so out and bpp are left untouched
// when it fails, and error holds the player's text.
bool DecodeMetafile(const uint8_t* data, size_t size, COffscreenCanvas& out, int& bpp, std::string& error) {
  if (!data || size < 8) {
    error = "Metafile: no data";
    return false;
  }
  COffscreenCanvas picture;
  Player player(picture, error);
  bool ok;
  // The size test must come before the read at offset 40, as only 8 bytes are certain up to here.
  if (ReadLe32(data) == 1 && size >= 44 && ReadLe32(data + 40) == 0x464D4520u) ok = player.PlayEmf(data, size);
  else ok = player.PlayWmf(data, size);
  if (!ok) return false;
  picture.CopyTo(out);
  bpp = 24;
  return true;
}

}  // namespace imaging
