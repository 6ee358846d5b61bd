// libjpeg-turbo called directly on a canvas's BGR rows, in memory: the reference the
// benchmarks hold the program's own encoding and composition against.
#pragma once

// jpeglib.h takes size_t and FILE as given.
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "imaging/offscreen_canvas.h"

namespace bench {

// Encodes the canvas at the given quality and returns the JPEG's size in bytes.
inline unsigned long EncodeJpegDirect(const COffscreenCanvas& canvas, int quality = 52) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  jpeg_mem_dest(&cinfo, &buffer, &length);
  cinfo.image_width = static_cast<JDIMENSION>(canvas.Width());
  cinfo.image_height = static_cast<JDIMENSION>(canvas.Height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(canvas.Row(static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  free(buffer);
  return length;
}

}  // namespace bench
