// BMP files and packed DIBs: our own reader (1, 4, 8, 16, 24 and 32 bits, RLE4 and
// RLE8, core and info headers, bit fields) and writer (24 bits, or 8-bit grey and
// 1-bit palettes for grey and black-and-white pictures). Rows are bottom-up on
// disk unless the height is negative; the canvas is top-down.
#include <algorithm>
#include <cstring>

#include "foundation/byte_order.h"
#include "imaging/codecs.h"

namespace imaging {
namespace {


// Shift and width of a bit-field mask, to scale its value to 8 bits.
struct Field {
  uint32_t mask = 0;
  // Lowest set bit of the mask and length of the run of ones from there: 0x7C00 gives shift 10 and
  // bits 5. An empty mask leaves both at 0.
  int shift = 0;
  int bits = 0;
  explicit Field(uint32_t m) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    while (shift + bits < 32 && ((m >> (shift + bits)) & 1)) ++bits;
  }
  // Fields of 8 bits or more keep their top 8 bits; narrower ones are stretched so that the
  // largest value becomes 255. With 5 bits, 31 gives 255 and 16 gives 16 * 255 / 31 = 131. An
  // absent field reads as 0.
  uint8_t Get(uint32_t v) const {
    if (!bits) return 0;
    uint32_t x = (v & mask) >> shift;
    if (bits >= 8) return static_cast<uint8_t>(x >> (bits - 8));
    return static_cast<uint8_t>((x * 255) / ((1u << bits) - 1));
  }
};

enum : uint32_t { kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3 };

// RLE8/RLE4 into one palette index per pixel, rows in file order (bottom-up).
bool DecodeRle(const uint8_t* p, size_t n, int w, int h, bool four, std::vector<uint8_t>& idx) {
  // Pixels that a delta, an early line end or missing data skips keep index 0.
  idx.assign(static_cast<size_t>(w) * h, 0);
  int x = 0, y = 0;
  size_t i = 0;
  // x advances even when nothing is stored, so a run that is too long loses its tail instead of
  // wrapping into the next row.
  auto put = [&](uint8_t v) {
    if (x < w && y < h) idx[static_cast<size_t>(y) * w + x] = v;
    ++x;
  };
  while (i + 1 < n && y < h) {
    const uint8_t count = p[i], value = p[i + 1];
    i += 2;
    if (count) {
      // An RLE4 run alternates the two nibbles, high one first: count 5 with value 0x12 gives 1,
      // 2, 1, 2, 1.
      for (int k = 0; k < count; ++k) put(four ? ((k & 1) ? (value & 15) : (value >> 4)) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of picture
      return true;
    } else if (value == 2) {  // delta
      if (i + 1 >= n) return false;
      // The two bytes move the position right and onward in file rows; the loop condition then
      // ends decoding if y has left the picture.
      x += p[i];
      y += p[i + 1];
      i += 2;
    } else {  // absolute run
      // Two RLE4 pixels share a byte, rounded up: 5 pixels take 3 bytes.
      const size_t bytes = four ? (value + 1) / 2 : value;
      if (i + bytes > n) return false;
      for (int k = 0; k < value; ++k) put(four ? ((k & 1) ? (p[i + k / 2] & 15) : (p[i + k / 2] >> 4)) : p[i + k]);
      // Absolute runs are padded to an even length, so 3 data bytes advance i by 4; without this
      // the next count would be read from the padding.
      i += (bytes + 1) & ~static_cast<size_t>(1);
    }
  }
  return true;  // a missing end marker still leaves what was decoded
}

// Decodes a DIB whose info header is at data; pixelOffset counts from that header, and 0 means the
// pixels follow the tables. Header, masks, palette and data length are checked before the canvas
// is created, and nothing after that can fail. A maskOut asks for one transparency byte per pixel
// in canvas order.
bool DecodeDibAt(const uint8_t* data, size_t size, size_t pixelOffset, COffscreenCanvas& out, int& bpp,
                 std::string& error, int heightDivisor, std::vector<uint8_t>* maskOut) {
  if (size < 12) {
    error = "BMP: truncated header";
    return false;
  }
  const uint32_t hs = ReadLe32(data);
  int64_t w, h;
  int bits;
  uint32_t compression = kBiRgb, clrUsed = 0;
  size_t entrySize;
  // The core header has unsigned 16-bit sizes, so it cannot be top-down, and its palette entries
  // are 3 bytes instead of 4.
  if (hs == 12) {
    w = ReadLe16(data + 4);
    h = ReadLe16(data + 6);
    bits = ReadLe16(data + 10);
    entrySize = 3;
  } else if (hs >= 40 && hs <= size) {
    w = static_cast<int32_t>(ReadLe32(data + 4));
    h = static_cast<int32_t>(ReadLe32(data + 8));
    bits = ReadLe16(data + 14);
    compression = ReadLe32(data + 16);
    clrUsed = ReadLe32(data + 32);
    entrySize = 4;
  } else {
    error = "BMP: unknown header";
    return false;
  }
  const bool topDown = h < 0;
  // The height is held in 64 bits, so negating even the lowest 32-bit value does not overflow.
  if (topDown) h = -h;
  // In an icon the stated height covers colour rows and mask rows: 64 with divisor 2 leaves 32
  // picture rows. Dividing before the size check also rejects a height that becomes 0.
  h /= heightDivisor;
  if (w <= 0 || h <= 0 || !SizeAllowed(w, h)) {
    error = "BMP: bad picture size";
    return false;
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    error = "BMP: unsupported bit depth";
    return false;
  }
  if (compression != kBiRgb && compression != kBiBitfields && compression != kBiRle8 && compression != kBiRle4) {
    error = "BMP: unsupported compression";
    return false;
  }
  if ((compression == kBiRle8 && bits != 8) || (compression == kBiRle4 && bits != 4) ||
      (compression == kBiBitfields && bits != 16 && bits != 32)) {
    error = "BMP: compression does not fit the bit depth";
    return false;
  }
  // Bit-field masks: in the header from 52 bytes on, else after a 40-byte header.
  uint32_t masks[3] = {0, 0, 0};
  size_t tableStart = hs;
  if (compression == kBiBitfields) {
    if (hs >= 52) {
      for (int i = 0; i < 3; ++i) masks[i] = ReadLe32(data + 40 + i * 4);
    } else {
      if (size < hs + 12) {
        error = "BMP: truncated bit fields";
        return false;
      }
      for (int i = 0; i < 3; ++i) masks[i] = ReadLe32(data + hs + i * 4);
      // Masks stored behind the header push the palette or pixels 12 bytes further on.
      tableStart += 12;
    }
  } else if (bits == 16) {
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else if (bits == 32) {
    masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  }
  // Colour table.
  uint8_t palette[256][3] = {};
  size_t colours = 0;
  if (bits <= 8) {
    colours = clrUsed ? std::min<size_t>(clrUsed & 0xFFFF, 1u << bits) : (1u << bits);
    if (hs == 12) colours = 1u << bits;
    // The palette loaded is capped at what the depth can index, but the whole stated table must be
    // skipped to reach the pixels. A 4-bit picture stating 20 colours loads 16 and skips 20 * 4 =
    // 80 bytes.
    const size_t tableEntries = (hs != 12 && clrUsed) ? (clrUsed & 0xFFFF) : colours;
    if (tableStart + tableEntries * entrySize > size) {
      error = "BMP: truncated colour table";
      return false;
    }
    for (size_t i = 0; i < colours; ++i)
      memcpy(palette[i], data + tableStart + i * entrySize, 3);
    tableStart += tableEntries * entrySize;
  }
  // An unusable offset falls back to the end of the tables. The checks above keep tableStart
  // within size, so the subtraction for avail cannot wrap.
  if (pixelOffset == 0 || pixelOffset > size) pixelOffset = tableStart;
  const uint8_t* px = data + pixelOffset;
  const size_t avail = size - pixelOffset;
  // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, which makes 4 words or 16 bytes.
  const size_t stride = ((static_cast<size_t>(w) * bits + 31) / 32) * 4;
  std::vector<uint8_t> rle;
  if (compression == kBiRle8 || compression == kBiRle4) {
    if (!DecodeRle(px, avail, static_cast<int>(w), static_cast<int>(h), compression == kBiRle4, rle)) {
      error = "BMP: broken run-length data";
      return false;
    }
  } else if (stride * h > avail) {
    error = "BMP: truncated pixels";
    return false;
  }
  if (!out.Create(nullptr, 0, 0, static_cast<int>(w), static_cast<int>(h))) {
    error = "BMP: out of memory";
    return false;
  }
  const Field fr(masks[0]), fg(masks[1]), fb(masks[2]);
  // The fourth byte counts as alpha only when a mask is wanted and no bit fields are given.
  const bool alpha32 = bits == 32 && maskOut && compression == kBiRgb;
  std::vector<uint8_t> alpha;
  if (alpha32) alpha.assign(static_cast<size_t>(w) * h, 255);
  // If the fourth byte is 0 in the whole picture it carries no alpha; treating it as such would
  // make everything transparent, so the AND mask is used instead.
  bool anyAlpha = false;
  for (int64_t fy = 0; fy < h; ++fy) {
    // fy counts rows in file order, y on the canvas: in a bottom-up picture of 3 rows, file row 0
    // goes to canvas row 2.
    const int y = static_cast<int>(topDown ? fy : h - 1 - fy);
    uint8_t* d = out.Row(y);
    if (!rle.empty()) {
      const uint8_t* r = &rle[static_cast<size_t>(fy) * w];
      for (int64_t x = 0; x < w; ++x) memcpy(d + x * 3, palette[r[x] < colours ? r[x] : 0], 3);
      continue;
    }
    const uint8_t* s = px + fy * stride;
    for (int64_t x = 0; x < w; ++x) {
      uint8_t* q = d + x * 3;
      switch (bits) {
        case 1:
        case 4:
        case 8: {
          const int perByte = 8 / bits;
          const uint8_t byte = s[x / perByte];
          // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 reads byte 1 with shift
          // 8 - 4 * 2 = 0, the low nibble.
          const int shift = 8 - bits * (1 + static_cast<int>(x % perByte));
          const unsigned i = (byte >> shift) & ((1u << bits) - 1);
          if (i < colours) memcpy(q, palette[i], 3);
          else q[0] = q[1] = q[2] = 0;
          break;
        }
        case 16: {
          const uint32_t v = ReadLe16(s + x * 2);
          // Canvas pixels are stored blue, green, red.
          q[0] = fb.Get(v), q[1] = fg.Get(v), q[2] = fr.Get(v);
          break;
        }
        case 24:
          memcpy(q, s + x * 3, 3);
          break;
        case 32: {
          const uint32_t v = ReadLe32(s + x * 4);
          q[0] = fb.Get(v), q[1] = fg.Get(v), q[2] = fr.Get(v);
          if (alpha32) {
            alpha[static_cast<size_t>(y) * w + x] = s[x * 4 + 3];
            if (s[x * 4 + 3]) anyAlpha = true;
          }
          break;
        }
      }
    }
  }
  bpp = 24;  // a palette may hold any colours
  if (maskOut) {
    maskOut->assign(static_cast<size_t>(w) * h, 0);
    if (alpha32 && anyAlpha) {
      // Alpha of a 32-bit icon: blend over white, fully clear is transparent.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const unsigned a = alpha[static_cast<size_t>(y) * w + x];
          uint8_t* q = out.Pixel(x, y);
          // Colour 0 with alpha 128 becomes 255 * 127 / 255 = 127; alpha 0 gives pure white and
          // alone marks the pixel transparent.
          for (int c = 0; c < 3; ++c) q[c] = static_cast<uint8_t>((q[c] * a + 255 * (255 - a)) / 255);
          (*maskOut)[static_cast<size_t>(y) * w + x] = a == 0;
        }
    } else if (rle.empty()) {
      // The AND mask after the colour pixels (1 = transparent); missing means opaque.
      const size_t mstride = ((static_cast<size_t>(w) + 31) / 32) * 4;
      // Mask rows follow the colour rows directly and have their own 4-byte padding at one bit per
      // pixel: a width of 33 takes 8 bytes.
      const size_t start = stride * h;
      if (start + mstride * h <= avail) {
        for (int64_t fy = 0; fy < h; ++fy) {
          const int y = static_cast<int>(topDown ? fy : h - 1 - fy);
          const uint8_t* m = px + start + fy * mstride;
          for (int64_t x = 0; x < w; ++x)
            (*maskOut)[static_cast<size_t>(y) * w + x] = (m[x / 8] >> (7 - x % 8)) & 1;
        }
      }
    }
  }
  return true;
}

}  // namespace

bool DecodeDib(const uint8_t* data, size_t size, COffscreenCanvas& out, int& bpp, std::string& error,
               int heightDivisor, std::vector<uint8_t>* maskOut) {
  if (!data) {
    error = "BMP: no data";
    return false;
  }
  // A divisor below 1 is raised to 1, which also rules out a division by zero.
  return DecodeDibAt(data, size, 0, out, bpp, error, heightDivisor < 1 ? 1 : heightDivisor, maskOut);
}

bool DecodeBmp(const uint8_t* data, size_t size, COffscreenCanvas& out, int& bpp, std::string& error) {
  if (!data || size < 14 + 12 || data[0] != 'B' || data[1] != 'M') {
    error = "BMP: not a bitmap file";
    return false;
  }
  const uint32_t offBits = ReadLe32(data + 10);
  // The file counts this offset from its own start, while the decoder gets data past the 14-byte
  // file header: 54 becomes 40. An offset outside the file becomes 0, so the position is worked
  // out from the tables.
  const size_t pixelOffset = offBits >= 14 && offBits < size ? offBits - 14 : 0;
  return DecodeDibAt(data + 14, size - 14, pixelOffset, out, bpp, error, 1, nullptr);
}

// Writes the headers, then a grey palette if the depth needs one, then the rows from the bottom
// up. Any earlier content of out is replaced, but a missing picture leaves it untouched.
bool EncodeBmp(const COffscreenCanvas& in, int bpp, std::vector<uint8_t>& out, std::string& error) {
  if (!in.IsCreated()) {
    error = "BMP: no picture";
    return false;
  }
  const int bits = bpp <= 1 ? 1 : (bpp <= 8 ? 8 : 24);
  const int w = in.Width(), h = in.Height();
  const uint32_t colours = bits == 24 ? 0 : (1u << bits);
  const size_t stride = ((static_cast<size_t>(w) * bits + 31) / 32) * 4;
  // The pixels start at 54 for 24 bits, 54 + 1024 = 1078 for 8 bits and 54 + 8 = 62 for 1 bit.
  const uint32_t offBits = 14 + 40 + colours * 4;
  const size_t total = offBits + stride * h;
  out.clear();
  out.reserve(total);
  out.push_back('B');
  out.push_back('M');
  AppendLe32(out, static_cast<uint32_t>(total));
  AppendLe32(out, 0);
  AppendLe32(out, offBits);
  AppendLe32(out, 40);
  AppendLe32(out, static_cast<uint32_t>(w));
  AppendLe32(out, static_cast<uint32_t>(h));  // positive: bottom-up
  AppendLe16(out, 1);
  AppendLe16(out, static_cast<uint32_t>(bits));
  AppendLe32(out, kBiRgb);
  AppendLe32(out, static_cast<uint32_t>(stride * h));
  AppendLe32(out, 0);
  AppendLe32(out, 0);
  AppendLe32(out, colours);
  AppendLe32(out, 0);
  for (uint32_t i = 0; i < colours; ++i) {
    const uint8_t v = static_cast<uint8_t>(bits == 1 ? i * 255 : i);
    out.push_back(v), out.push_back(v), out.push_back(v), out.push_back(0);
  }
  std::vector<uint8_t> row(stride);
  for (int y = h - 1; y >= 0; --y) {
    const uint8_t* s = in.Row(y);
    // The row buffer is reused, and the 1-bit case only sets bits, so pixels of the previous row
    // would otherwise remain.
    std::fill(row.begin(), row.end(), 0);
    if (bits == 24) {
      memcpy(row.data(), s, static_cast<size_t>(w) * 3);
    } else if (bits == 8) {
      // The green byte stands for the grey level; it serves directly as the index because palette
      // entry i is grey i.
      for (int x = 0; x < w; ++x) row[x] = s[x * 3 + 1];
    } else {
      // Levels from 128 up become white. Pixel 10 sets bit 0x80 >> 2 = 0x20 in byte 1.
      for (int x = 0; x < w; ++x)
        if (s[x * 3 + 1] >= 128) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return true;
}

}  // namespace imaging
