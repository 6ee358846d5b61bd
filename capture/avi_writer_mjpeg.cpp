/*
 * Compresses BGR24 rows to JPEG with libjpeg into a vector that grows as needed. Encode sets the
 * compressor up once, CompressRows reuses it for every frame, and the destination callbacks keep
 * the library's output pointer inside the vector. A fatal libjpeg error jumps back to the setjmp
 * armed last, so each group of library calls that can fail needs its own.
 */
#include "capture/avi_writer_mjpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace {

// base must stay the first member: libjpeg hands back only a pointer to it, which OnJpegError
// casts to the whole struct.
struct ErrorManager {
  jpeg_error_mgr base;
  jmp_buf jump;
};

void OnJpegError(j_common_ptr info) {
  auto* err = reinterpret_cast<ErrorManager*>(info->err);
  longjmp(err->jump, 1);
}

void OnJpegMessage(j_common_ptr, int) {}

// A destination that grows a vector, so the compressor never writes past its buffer.
struct VectorDestination {
  jpeg_destination_mgr base;
  std::vector<uint8_t>* out;
  size_t used;
};

void InitDestination(j_compress_ptr info) {
  auto* dest = reinterpret_cast<VectorDestination*>(info->dest);
  // The vector never shrinks, so later frames start with the largest size reached so far.
  if (dest->out->size() < 65536) dest->out->resize(65536);
  dest->used = 0;
  dest->base.next_output_byte = dest->out->data();
  dest->base.free_in_buffer = dest->out->size();
}

boolean EmptyBuffer(j_compress_ptr info) {
  auto* dest = reinterpret_cast<VectorDestination*>(info->dest);
  size_t old = dest->out->size();
  // libjpeg calls this when the whole buffer is full. 65536 bytes become 131072 and writing goes
  // on at offset 65536; resize may move the data, so the pointer is derived anew.
  dest->out->resize(old * 2);
  dest->used = old;
  dest->base.next_output_byte = dest->out->data() + old;
  dest->base.free_in_buffer = dest->out->size() - old;
  return TRUE;
}

void TermDestination(j_compress_ptr info) {
  auto* dest = reinterpret_cast<VectorDestination*>(info->dest);
  // With 131072 bytes of which 31072 are free, used is 100000.
  dest->used = dest->out->size() - dest->base.free_in_buffer;
}

}  // namespace

struct CMjpegEncoder::State {
  jpeg_compress_struct info{};
  ErrorManager err{};
  VectorDestination dest{};
  std::vector<uint8_t> buffer;
  bool created = false;
};

CMjpegEncoder::CMjpegEncoder(int quality) : state_(new State), quality_(quality < 1 ? 1 : quality > 100 ? 100 : quality) {}

CMjpegEncoder::~CMjpegEncoder() {
  if (state_->created) jpeg_destroy_compress(&state_->info);
  delete state_;
}

namespace {

// Kept free of objects with destructors: a libjpeg error leaves through longjmp.
bool CompressRows(jpeg_compress_struct* info, ErrorManager* err, const uint8_t* topRow, int width, int height,
                  ptrdiff_t rowStride, int quality) {
  if (setjmp(err->jump)) {
    // Aborting drops the broken frame but keeps the compressor usable for the next one.
    jpeg_abort_compress(info);
    return false;
  }
  info->image_width = static_cast<JDIMENSION>(width);
  info->image_height = static_cast<JDIMENSION>(height);
  info->input_components = 3;
  info->in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(info);
  jpeg_set_quality(info, quality, TRUE);
  info->dct_method = JDCT_ISLOW;
  jpeg_start_compress(info, TRUE);
  while (info->next_scanline < info->image_height) {
    JSAMPROW rows[16];
    JDIMENSION n = 0;
    while (n < 16 && info->next_scanline + n < info->image_height) {
      // The row number is made signed first, so that a negative stride steps backwards through
      // memory.
      rows[n] = const_cast<JSAMPROW>(topRow + static_cast<ptrdiff_t>(info->next_scanline + n) * rowStride);
      ++n;
    }
    jpeg_write_scanlines(info, rows, n);
  }
  jpeg_finish_compress(info);
  return true;
}

}  // namespace

bool CMjpegEncoder::Encode(const uint8_t* topRow, int width, int height, ptrdiff_t rowStride) {
  data_ = nullptr;
  size_ = 0;
  if (!topRow || width <= 0 || height <= 0 || width > 65500 || height > 65500) return false;
  State& s = *state_;
  if (!s.created) {
    s.info.err = jpeg_std_error(&s.err.base);
    s.err.base.error_exit = OnJpegError;
    s.err.base.emit_message = OnJpegMessage;
    if (setjmp(s.err.jump)) return false;
    jpeg_create_compress(&s.info);
    s.created = true;
    s.dest.base.init_destination = InitDestination;
    s.dest.base.empty_output_buffer = EmptyBuffer;
    s.dest.base.term_destination = TermDestination;
    s.dest.out = &s.buffer;
    s.info.dest = &s.dest.base;
  }
  if (!CompressRows(&s.info, &s.err, topRow, width, height, rowStride, quality_)) return false;
  data_ = s.buffer.data();
  size_ = s.dest.used;
  return size_ > 0;
}
