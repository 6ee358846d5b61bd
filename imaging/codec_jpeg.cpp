// JPEG through libjpeg-turbo's classic API. libjpeg reports fatal errors through
// error_exit; ours longjmps back into the function that called setjmp. Those
// functions hold no C++ objects with destructors between setjmp and the libjpeg
// calls, so the jump skips nothing that needs cleaning up.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "imaging/codecs.h"

namespace imaging {
namespace {

// Turns JPEG bytes into a 24-bit BGR canvas and back. In each direction a public function checks
// its arguments, then calls an inner function that sets up libjpeg, arms setjmp and moves one row
// at a time between library and canvas. A fatal libjpeg error lands back in that inner function,
// which destroys the libjpeg state and copies the message out for the public function to wrap in a
// std::string. The error manager must be set and setjmp armed before the libjpeg object is
// created, since creation can fail too.
struct JpegError {
  // Must stay the first member: ErrorExit casts libjpeg's pointer to it back to the whole
  // JpegError.
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that this handler never returns; its default one would end the process.
[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  longjmp(err->jump, 1);
}

// Warnings about damaged data also arrive through output_message, which by default prints to
// stderr. They do not stop the decoding.
void SilentMessage(j_common_ptr) {}

void InitError(JpegError& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.output_message = SilentMessage;
  err.message[0] = '\0';
}

constexpr long kMaxJpegMemory = 512L << 20;

}  // namespace

namespace {

// Kept out of line so that no C++ object lives in the frame that calls setjmp.
[[gnu::noinline]] bool AllocatePicture(COffscreenCanvas* out, JDIMENSION w, JDIMENSION h) {
  return out->Create(nullptr, 0, 0, static_cast<int>(w), static_cast<int>(h));
}

[[gnu::noinline]] void DropPicture(COffscreenCanvas* out) { out->Destroy(); }

enum DecodeResult { kDecoded, kJpegError, kTooLarge, kNoMemory };

// The libjpeg part of the decoder: no C++ objects live here.
DecodeResult DecompressJpeg(const uint8_t* data, size_t size, COffscreenCanvas* out, int* bpp, char* message) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  InitError(err);
  cinfo.err = &err.pub;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    // The error may come after some rows were written, so a half-filled canvas is not handed back.
    DropPicture(out);
    memcpy(message, err.message, JMSG_LENGTH_MAX);
    return kJpegError;
  }
  jpeg_create_decompress(&cinfo);
  // Possible only now, because jpeg_create_decompress makes the memory manager.
  cinfo.mem->max_memory_to_use = kMaxJpegMemory;
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  // Checked on the header alone, before libjpeg or the canvas allocates anything for the pixels.
  if (!SizeAllowed(cinfo.image_width, cinfo.image_height)) {
    jpeg_destroy_decompress(&cinfo);
    return kTooLarge;
  }
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  // libjpeg expands grey to BGR itself but turns YCCK only into CMYK, so the last step to BGR is
  // done by hand below.
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  jpeg_start_decompress(&cinfo);
  if (!AllocatePicture(out, cinfo.output_width, cinfo.output_height)) {
    jpeg_destroy_decompress(&cinfo);
    return kNoMemory;
  }
  // The row comes from libjpeg's image pool and is released with cinfo, even after an error jump.
  JSAMPARRAY cmykRow = nullptr;
  if (cmyk)
    cmykRow = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                         cinfo.output_width * 4, 1);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Taken before the read, because jpeg_read_scanlines advances output_scanline.
    const int y = static_cast<int>(cinfo.output_scanline);
    if (!cmyk) {
      JSAMPROW row = out->Row(y);
      jpeg_read_scanlines(&cinfo, &row, 1);
      continue;
    }
    jpeg_read_scanlines(&cinfo, cmykRow, 1);
    // Adobe writes CMYK inverted: the stored values are already 255 - ink.
    uint8_t* d = out->Row(y);
    const uint8_t* s = cmykRow[0];
    for (unsigned x = 0; x < cinfo.output_width; ++x, s += 4, d += 3) {
      const unsigned k = s[3];
      // The channel order flips here: yellow gives blue, magenta green and cyan red. A stored 200
      // with k = 128 gives 200 * 128 / 255 = 100; k = 0, full black ink, gives 0.
      d[0] = static_cast<uint8_t>(s[2] * k / 255);
      d[1] = static_cast<uint8_t>(s[1] * k / 255);
      d[2] = static_cast<uint8_t>(s[0] * k / 255);
    }
  }
  *bpp = cinfo.jpeg_color_space == JCS_GRAYSCALE ? 8 : 24;
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return kDecoded;
}

}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t size, COffscreenCanvas& out, int& bpp, std::string& error) {
  if (!data || size < 4 || size > (1ul << 31)) {
    error = "JPEG: no data";
    return false;
  }
  char message[JMSG_LENGTH_MAX] = "";
  switch (DecompressJpeg(data, size, &out, &bpp, message)) {
    case kDecoded:
      return true;
    case kJpegError:
      error = std::string("JPEG: ") + message;
      return false;
    case kTooLarge:
      error = "JPEG: picture too large";
      return false;
    default:
      error = "JPEG: out of memory";
      return false;
  }
}

namespace {

// The libjpeg part of the encoder: no C++ objects live here.
bool CompressJpeg(const COffscreenCanvas& in, bool grey, int quality, unsigned char** buffer,
                  unsigned long* length, char* message) {
  jpeg_compress_struct cinfo;
  JpegError err;
  InitError(err);
  cinfo.err = &err.pub;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    memcpy(message, err.message, JMSG_LENGTH_MAX);
    return false;
  }
  jpeg_create_compress(&cinfo);
  // With a null buffer and zero length libjpeg allocates the output with malloc and enlarges it as
  // needed; the caller owns the result.
  jpeg_mem_dest(&cinfo, buffer, length);
  cinfo.image_width = static_cast<JDIMENSION>(in.Width());
  cinfo.image_height = static_cast<JDIMENSION>(in.Height());
  cinfo.input_components = grey ? 1 : 3;
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
  // The defaults depend on in_color_space, so that is set first; they also load quality tables, so
  // jpeg_set_quality must follow.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  JSAMPARRAY greyRow = nullptr;
  if (grey)
    greyRow = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, cinfo.image_width, 1);
  while (cinfo.next_scanline < cinfo.image_height) {
    const uint8_t* src = in.Row(static_cast<int>(cinfo.next_scanline));
    if (grey) {
      // Grey pictures hold equal channels; green stands for all three.
      for (JDIMENSION x = 0; x < cinfo.image_width; ++x) greyRow[0][x] = src[x * 3 + 1];
      jpeg_write_scanlines(&cinfo, greyRow, 1);
    } else {
      // libjpeg's row type is not const, but the compressor only reads the pixels.
      JSAMPROW row = const_cast<JSAMPROW>(src);
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

bool EncodeJpeg(const COffscreenCanvas& in, int bpp, int quality, std::vector<uint8_t>& out, std::string& error) {
  if (!in.IsCreated()) {
    error = "JPEG: no picture";
    return false;
  }
  // Quality outside 1..100 is clamped, not refused: 0 becomes 1 and 250 becomes 100.
  if (quality < 1) quality = 1;
  if (quality > 100) quality = 100;
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  char message[JMSG_LENGTH_MAX] = "";
  const bool ok = CompressJpeg(in, bpp <= 8, quality, &buffer, &length, message);
  // Buffer and length are final only after jpeg_finish_compress, so they are copied on success
  // alone.
  if (ok) out.assign(buffer, buffer + length);
  free(buffer);
  if (!ok) error = std::string("JPEG: ") + message;
  return ok;
}

}  // namespace imaging
