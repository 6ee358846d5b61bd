// PNG through libpng's simplified API, which catches libpng's own errors and
// reports them in the png_image, so no longjmp reaches our code.
#include <cstdlib>
#include <cstring>

#include <png.h>

#include "imaging/codecs.h"

namespace imaging {

// Converts between PNG bytes in memory and a 24-bit BGR canvas. Decoding reads the header, checks
// the size, creates the canvas and lets libpng write straight into its rows. Encoding hands libpng
// the canvas itself, or a packed one-channel copy for depths up to 8. The png_image carries the
// state between libpng calls and, after a failure, the error text.
bool DecodePng(const uint8_t* data, size_t size, COffscreenCanvas& out, int& bpp, std::string& error) {
  png_image image;
  // libpng expects a cleared structure with only the version set; clearing also makes
  // png_image_free valid when the read never began.
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!data || size < 8 || !png_image_begin_read_from_memory(&image, data, size)) {
    error = std::string("PNG: ") + (data && size >= 8 ? image.message : "no data");
    png_image_free(&image);
    return false;
  }
  if (!SizeAllowed(image.width, image.height)) {
    png_image_free(&image);
    error = "PNG: picture too large";
    return false;
  }
  // Must be read before the next line replaces the file's format with the wanted one. Grey with
  // alpha counts as grey too.
  const bool grey = (image.format & PNG_FORMAT_FLAG_COLOR) == 0;
  // Without an alpha flag libpng delivers three 8-bit channels whatever the file holds, and uses
  // the background for transparency.
  image.format = PNG_FORMAT_BGR;
  if (!out.Create(nullptr, 0, 0, static_cast<int>(image.width), static_cast<int>(image.height))) {
    png_image_free(&image);
    error = "PNG: out of memory";
    return false;
  }
  // Transparent parts are composited over white.
  png_color background{255, 255, 255};
  if (!png_image_finish_read(&image, &background, out.Bits(), static_cast<png_int_32>(out.Stride()), nullptr)) {
    error = std::string("PNG: ") + image.message;
    png_image_free(&image);
    out.Destroy();
    return false;
  }
  bpp = grey ? 8 : 24;
  return true;
}

bool EncodePng(const COffscreenCanvas& in, int bpp, std::vector<uint8_t>& out, std::string& error) {
  if (!in.IsCreated()) {
    error = "PNG: no picture";
    return false;
  }
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(in.Width());
  image.height = static_cast<png_uint_32>(in.Height());
  std::vector<uint8_t> grey;
  const void* pixels = in.Bits();
  png_int_32 stride = static_cast<png_int_32>(in.Stride());
  if (bpp <= 8) {
    image.format = PNG_FORMAT_GRAY;
    grey.resize(static_cast<size_t>(in.Width()) * in.Height());
    for (int y = 0; y < in.Height(); ++y) {
      // Green stands for the grey value, as in the JPEG encoder.
      const uint8_t* s = in.Row(y);
      for (int x = 0; x < in.Width(); ++x) grey[static_cast<size_t>(y) * in.Width() + x] = s[x * 3 + 1];
    }
    pixels = grey.data();
    // The copy has no row padding, so its stride is the width and not the canvas's.
    stride = in.Width();
  } else {
    image.format = PNG_FORMAT_BGR;
  }
  png_alloc_size_t length = 0;
  // A null buffer makes libpng compress only to find the length; the second call writes the data.
  if (!png_image_write_to_memory(&image, nullptr, &length, 0, pixels, stride, nullptr)) {
    error = std::string("PNG: ") + image.message;
    png_image_free(&image);
    return false;
  }
  out.resize(length);
  if (!png_image_write_to_memory(&image, out.data(), &length, 0, pixels, stride, nullptr)) {
    error = std::string("PNG: ") + image.message;
    png_image_free(&image);
    out.clear();
    return false;
  }
  // Trims the vector to the length libpng reports as written.
  out.resize(length);
  return true;
}

}  // namespace imaging
