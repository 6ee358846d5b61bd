// ICO files: our own reader (the largest entry; BMP entries with their AND mask,
// PNG entries through libpng) and writer (one 24-bit entry, opaque). Transparent
// icon pixels come out white, as transparent PNG pixels do.
#include <algorithm>
#include <cstring>

#include "foundation/byte_order.h"
#include "imaging/codecs.h"

namespace imaging {
namespace {


}  // namespace

bool DecodeIco(const uint8_t* data, size_t size, COffscreenCanvas& out, int& bpp, std::string& error) {
  if (!data || size < 6 || ReadLe16(data) != 0 || (ReadLe16(data + 2) != 1 && ReadLe16(data + 2) != 2)) {
    error = "ICO: not an icon file";
    return false;
  }
  const unsigned count = ReadLe16(data + 4);
  if (count == 0 || 6 + static_cast<size_t>(count) * 16 > size) {
    error = "ICO: truncated directory";
    return false;
  }
  // The entry with the most pixels, then the most colours.
  int best = -1;
  uint64_t bestScore = 0;
  for (unsigned i = 0; i < count; ++i) {
    const uint8_t* e = data + 6 + i * 16;
    const uint32_t w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
    const uint32_t bytes = ReadLe32(e + 8), offset = ReadLe32(e + 12);
    if (offset >= size || bytes > size - offset || bytes < 12) continue;
    const uint64_t score = (static_cast<uint64_t>(w) * h << 8) | std::min<uint32_t>(ReadLe16(e + 6), 255);
    if (best < 0 || score > bestScore) best = static_cast<int>(i), bestScore = score;
  }
  if (best < 0) {
    error = "ICO: no readable entry";
    return false;
  }
  const uint8_t* e = data + 6 + best * 16;
  const uint8_t* p = data + ReadLe32(e + 12);
  const size_t n = ReadLe32(e + 8);
  if (n >= 8 && memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0) return DecodePng(p, n, out, bpp, error);
  std::vector<uint8_t> mask;
  if (!DecodeDib(p, n, out, bpp, error, 2, &mask)) {
    error = "ICO: " + error;
    return false;
  }
  for (int y = 0; y < out.Height(); ++y)
    for (int x = 0; x < out.Width(); ++x)
      if (mask[static_cast<size_t>(y) * out.Width() + x]) memset(out.Pixel(x, y), 255, 3);
  bpp = 24;
  return true;
}

bool EncodeIco(const COffscreenCanvas& in, int /*bpp*/, std::vector<uint8_t>& out, std::string& error) {
  if (!in.IsCreated()) {
    error = "ICO: no picture";
    return false;
  }
  const int w = in.Width(), h = in.Height();
  if (w > 256 || h > 256) {
    // An icon is at most 256 x 256 (its directory cannot state more, and viewers refuse
    // a picture larger than it states): the picture is scaled down to fit, keeping its
    // shape.
    const int64_t side = std::max(w, h);
    const int sw = static_cast<int>(std::max<int64_t>(1, (int64_t{w} * 256 + side / 2) / side));
    const int sh = static_cast<int>(std::max<int64_t>(1, (int64_t{h} * 256 + side / 2) / side));
    COffscreenCanvas small;
    const RECT all{0, 0, w, h};
    if (!small.Create(nullptr, 0, 0, sw, sh) || !small.CopyFrom(&in, &all, 1)) {
      error = "ICO: the picture cannot be scaled to an icon's size";
      return false;
    }
    return EncodeIco(small, 24, out, error);
  }
  const size_t stride = DibRowStride24(w);
  const size_t mstride = ((static_cast<size_t>(w) + 31) / 32) * 4;
  const uint32_t bytes = static_cast<uint32_t>(40 + stride * h + mstride * h);
  out.clear();
  AppendLe16(out, 0);
  AppendLe16(out, 1);
  AppendLe16(out, 1);
  out.push_back(static_cast<uint8_t>(w >= 256 ? 0 : w));
  out.push_back(static_cast<uint8_t>(h >= 256 ? 0 : h));
  out.push_back(0);  // colours
  out.push_back(0);
  AppendLe16(out, 1);   // planes
  AppendLe16(out, 24);  // bits
  AppendLe32(out, bytes);
  AppendLe32(out, 6 + 16);
  AppendLe32(out, 40);
  AppendLe32(out, static_cast<uint32_t>(w));
  AppendLe32(out, static_cast<uint32_t>(h * 2));  // colour and mask
  AppendLe16(out, 1);
  AppendLe16(out, 24);
  AppendLe32(out, 0);
  AppendLe32(out, static_cast<uint32_t>(stride * h + mstride * h));
  AppendLe32(out, 0);
  AppendLe32(out, 0);
  AppendLe32(out, 0);
  AppendLe32(out, 0);
  std::vector<uint8_t> row(stride, 0);
  for (int y = h - 1; y >= 0; --y) {
    memcpy(row.data(), in.Row(y), static_cast<size_t>(w) * 3);
    out.insert(out.end(), row.begin(), row.end());
  }
  out.insert(out.end(), mstride * h, 0);  // AND mask: every pixel opaque
  return true;
}

}  // namespace imaging
