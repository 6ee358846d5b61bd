// GIF through giflib: the first picture of a file is read record by record (so a
// file of many huge frames never allocates more than one), composed onto the
// logical screen; transparent pixels show their own palette colour. Writing
// quantises 24-bit pictures to 256 colours with giflib's median cut.
#include <algorithm>
#include <cstring>
#include <string>

#include <gif_lib.h>

#include "imaging/codecs.h"
#include "platform/late_library.h"

namespace imaging {
namespace {

// giflib, loaded at the first GIF read or written rather than with the program.
struct GifLibrary : platform::LateTable {
  // These pointers stay null until the library is loaded, so callers test usable before calling
  // through them.
  decltype(&::DGifOpen) DGifOpen = nullptr;
  decltype(&::DGifCloseFile) DGifCloseFile = nullptr;
  decltype(&::DGifGetRecordType) DGifGetRecordType = nullptr;
  decltype(&::DGifGetExtension) DGifGetExtension = nullptr;
  decltype(&::DGifGetExtensionNext) DGifGetExtensionNext = nullptr;
  decltype(&::DGifGetImageDesc) DGifGetImageDesc = nullptr;
  decltype(&::DGifGetLine) DGifGetLine = nullptr;
  decltype(&::GifErrorString) GifErrorString = nullptr;
  decltype(&::GifMakeMapObject) GifMakeMapObject = nullptr;
  decltype(&::GifQuantizeBuffer) GifQuantizeBuffer = nullptr;
  decltype(&::GifFreeMapObject) GifFreeMapObject = nullptr;
  decltype(&::EGifOpen) EGifOpen = nullptr;
  decltype(&::EGifPutScreenDesc) EGifPutScreenDesc = nullptr;
  decltype(&::EGifPutImageDesc) EGifPutImageDesc = nullptr;
  decltype(&::EGifPutLine) EGifPutLine = nullptr;
  decltype(&::EGifCloseFile) EGifCloseFile = nullptr;
};

// The first call loads the library and later calls share the same table, with a failed load
// remembered as well. Initialisation of a local static is thread-safe in C++.
const GifLibrary& Gif() {
  static const GifLibrary library = [] {
    GifLibrary g =
        platform::LoadLateTable<GifLibrary>("libgif.so.7", [](platform::LateLibrary& lib, GifLibrary& t) {
          lib.Find("DGifOpen", t.DGifOpen)
              .Find("DGifCloseFile", t.DGifCloseFile)
              .Find("DGifGetRecordType", t.DGifGetRecordType)
              .Find("DGifGetExtension", t.DGifGetExtension)
              .Find("DGifGetExtensionNext", t.DGifGetExtensionNext)
              .Find("DGifGetImageDesc", t.DGifGetImageDesc)
              .Find("DGifGetLine", t.DGifGetLine)
              .Find("GifErrorString", t.GifErrorString)
              .Find("GifMakeMapObject", t.GifMakeMapObject)
              .Find("GifQuantizeBuffer", t.GifQuantizeBuffer)
              .Find("GifFreeMapObject", t.GifFreeMapObject)
              .Find("EGifOpen", t.EGifOpen)
              .Find("EGifPutScreenDesc", t.EGifPutScreenDesc)
              .Find("EGifPutImageDesc", t.EGifPutImageDesc)
              .Find("EGifPutLine", t.EGifPutLine)
              .Find("EGifCloseFile", t.EGifCloseFile);
        });
    // The prefix is added once here, so both directions can hand why to their callers as it is.
    if (!g.usable) g.why = "GIF: " + g.why;
    return g;
  }();
  return library;
}

// A view of the caller's bytes, which must outlive the decoding. pos never passes size, so the
// subtraction in ReadMemory cannot wrap.
struct MemoryReader {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

int ReadMemory(GifFileType* gif, GifByteType* buf, int len) {
  auto* r = static_cast<MemoryReader*>(gif->UserData);
  if (len <= 0) return 0;
  // Near the end fewer bytes are returned than asked for, and then 0, which is how giflib learns
  // that the data has run out.
  const size_t n = std::min(static_cast<size_t>(len), r->size - r->pos);
  memcpy(buf, r->data + r->pos, n);
  r->pos += n;
  return static_cast<int>(n);
}

int WriteMemory(GifFileType* gif, const GifByteType* buf, int len) {
  // UserData is the output vector that EncodeGif passed to EGifOpen; each block is appended to it.
  auto* v = static_cast<std::vector<uint8_t>*>(gif->UserData);
  v->insert(v->end(), buf, buf + len);
  return len;
}

// Closes the decoder on every way out of DecodeGif once it is open. It is declared after the
// reader there, so it is destroyed first and giflib never holds a dead reader.
struct GifCloser {
  GifFileType* gif;
  ~GifCloser() {
    int err = 0;
    if (gif) Gif().DGifCloseFile(gif, &err);
  }
};

}  // namespace

bool DecodeGif(const uint8_t* data, size_t size, COffscreenCanvas& out, int& bpp, std::string& error) {
  if (!data || size < 13) {
    error = "GIF: no data";
    return false;
  }
  if (!Gif().usable) {
    error = Gif().why;
    return false;
  }
  MemoryReader reader{data, size, 0};
  int err = 0;
  GifFileType* gif = Gif().DGifOpen(&reader, ReadMemory, &err);
  if (!gif) {
    error = std::string("GIF: ") + (Gif().GifErrorString(err) ? Gif().GifErrorString(err) : "cannot open");
    return false;
  }
  GifCloser closer{gif};
  // Walks the records up to the first picture and returns from inside the loop. The break exits
  // all end in the no-picture error below.
  for (;;) {
    GifRecordType type;
    if (Gif().DGifGetRecordType(gif, &type) == GIF_ERROR) break;
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (Gif().DGifGetExtension(gif, &code, &ext) == GIF_ERROR) break;
      // An extension is a chain of blocks that must be read to its end, or the next record type
      // would be taken from the middle of it.
      while (ext) {
        if (Gif().DGifGetExtensionNext(gif, &ext) == GIF_ERROR) {
          error = "GIF: broken extension";
          return false;
        }
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (Gif().DGifGetImageDesc(gif) == GIF_ERROR) break;
    const GifImageDesc& d = gif->Image;
    // A picture's own palette takes precedence over the shared one. Both may be absent, and colour
    // then gives black.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (d.Width <= 0 || d.Height <= 0 || !SizeAllowed(d.Width, d.Height)) {
      error = "GIF: bad picture size";
      return false;
    }
    int sw = gif->SWidth, sh = gif->SHeight;
    // A screen 100 wide cannot hold a picture 20 wide at left 90, since 90 + 20 = 110.
    if (sw < d.Left + d.Width || sh < d.Top + d.Height || !SizeAllowed(sw, sh)) {
      // A screen that does not hold the picture: the picture alone.
      sw = d.Width;
      sh = d.Height;
    }
    // Equal sizes mean either that the picture fills the screen, where the test above forces its
    // offsets to 0, or that the screen was dropped. Either way drawing starts at 0, 0.
    const bool onScreen = sw != d.Width || sh != d.Height;
    if (!out.Create(nullptr, 0, 0, sw, sh)) {
      error = "GIF: out of memory";
      return false;
    }
    // Writes blue, green, red as the canvas stores them. An index beyond the palette becomes black
    // instead of reading past the table.
    auto colour = [&](int i, uint8_t* q) {
      if (map && i >= 0 && i < map->ColorCount) {
        q[0] = map->Colors[i].Blue, q[1] = map->Colors[i].Green, q[2] = map->Colors[i].Red;
      } else {
        q[0] = q[1] = q[2] = 0;
      }
    };
    // The picture may cover only part of the screen, so the rest needs a defined colour before any
    // row is drawn.
    if (onScreen) {
      uint8_t bg[3];
      colour(gif->SBackGroundColor, bg);
      for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) memcpy(out.Pixel(x, y), bg, 3);
    }
    const int ox = onScreen ? d.Left : 0, oy = onScreen ? d.Top : 0;
    std::vector<GifPixelType> line(static_cast<size_t>(d.Width));
    auto emit = [&](int row) {
      for (int x = 0; x < d.Width; ++x) colour(line[x], out.Pixel(ox + x, oy + row));
    };
    bool ok = true;
    if (d.Interlace) {
      // Interlaced rows arrive in four passes. With 10 rows the order is 0, 8, then 4, then 2, 6,
      // then 1, 3, 5, 7, 9; each line read goes straight to its final row.
      static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4 && ok; ++pass)
        for (int y = start[pass]; y < d.Height && ok; y += step[pass]) {
          ok = Gif().DGifGetLine(gif, line.data(), d.Width) != GIF_ERROR;
          if (ok) emit(y);
        }
    } else {
      for (int y = 0; y < d.Height && ok; ++y) {
        ok = Gif().DGifGetLine(gif, line.data(), d.Width) != GIF_ERROR;
        if (ok) emit(y);
      }
    }
    if (!ok) {
      // Rows already drawn are discarded, so a failed decode does not leave half a picture behind.
      out.Destroy();
      error = "GIF: broken or truncated picture data";
      return false;
    }
    bpp = 24;
    return true;
  }
  error = "GIF: no picture in the file";
  return false;
}

// Builds one palette index per pixel, then has giflib write them through WriteMemory into out. The
// palette made here belongs to this function and must be freed on each path after its creation.
bool EncodeGif(const COffscreenCanvas& in, int bpp, std::vector<uint8_t>& out, std::string& error) {
  if (!in.IsCreated()) {
    error = "GIF: no picture";
    return false;
  }
  if (!Gif().usable) {
    error = Gif().why;
    return false;
  }
  const int w = in.Width(), h = in.Height();
  const size_t n = static_cast<size_t>(w) * h;
  std::vector<GifByteType> index(n);
  ColorMapObject* map = nullptr;
  // Grey and black-and-white pictures need no colour reduction: the fixed palette runs evenly from
  // black to white, so the green byte, or its comparison with 128, is already the index.
  if (bpp <= 8) {
    const int count = bpp <= 1 ? 2 : 256;
    map = Gif().GifMakeMapObject(count, nullptr);
    if (!map) {
      error = "GIF: out of memory";
      return false;
    }
    for (int i = 0; i < count; ++i) {
      const GifByteType v = static_cast<GifByteType>(count == 2 ? i * 255 : i);
      map->Colors[i] = GifColorType{v, v, v};
    }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t g = in.Pixel(x, y)[1];
        index[static_cast<size_t>(y) * w + x] = count == 2 ? (g >= 128) : g;
      }
  } else {
    // The quantiser takes each colour as a separate plane, so the interleaved canvas pixels are
    // split up first.
    std::vector<GifByteType> r(n), g(n), b(n);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = in.Pixel(x, y);
        const size_t i = static_cast<size_t>(y) * w + x;
        b[i] = p[0], g[i] = p[1], r[i] = p[2];
      }
    map = Gif().GifMakeMapObject(256, nullptr);
    // Passed by address: the quantiser reads the wanted number of colours from it and may lower
    // it.
    int size = 256;
    if (!map || Gif().GifQuantizeBuffer(static_cast<unsigned>(w), static_cast<unsigned>(h), &size, r.data(), g.data(),
                                  b.data(), index.data(), map->Colors) == GIF_ERROR) {
      if (map) Gif().GifFreeMapObject(map);
      error = "GIF: cannot reduce the colours";
      return false;
    }
  }
  // WriteMemory only appends, so old content has to go before giflib writes its first bytes.
  out.clear();
  int err = 0;
  GifFileType* gif = Gif().EGifOpen(&out, WriteMemory, &err);
  if (!gif) {
    Gif().GifFreeMapObject(map);
    error = "GIF: cannot create the file";
    return false;
  }
  // The palette goes in as the shared one; the picture passes null for its own and so uses that.
  bool ok = Gif().EGifPutScreenDesc(gif, w, h, map->BitsPerPixel, 0, map) != GIF_ERROR &&
            Gif().EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) != GIF_ERROR;
  for (int y = 0; y < h && ok; ++y)
    ok = Gif().EGifPutLine(gif, &index[static_cast<size_t>(y) * w], w) != GIF_ERROR;
  // Closing writes the end of the file, so a failure here spoils the result too. It also runs
  // after an earlier failure, to release the encoder.
  if (Gif().EGifCloseFile(gif, &err) == GIF_ERROR) ok = false;
  Gif().GifFreeMapObject(map);
  if (!ok) {
    // The caller gets an empty buffer rather than the start of an unfinished file.
    out.clear();
    error = "GIF: cannot write the picture";
  }
  return ok;
}

}  // namespace imaging
