#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Motion JPEG frames for the AVI writer: baseline JPEG (4:2:0, Huffman tables included in
// every frame) through libjpeg-turbo, read straight from BGR24 rows. Keeps its compressor
// and output buffer between frames. One thread at a time.
class CMjpegEncoder {
 public:
  explicit CMjpegEncoder(int quality = 75);
  ~CMjpegEncoder();
  CMjpegEncoder(const CMjpegEncoder&) = delete;
  CMjpegEncoder& operator=(const CMjpegEncoder&) = delete;

  // Encodes width x height BGR24 pixels, rows from the top, rowStride bytes apart
  // (negative for bottom-up memory). The result is valid until the next call.
  bool Encode(const uint8_t* topRow, int width, int height, ptrdiff_t rowStride);
  const uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }
  int Quality() const { return quality_; }

 private:
  struct State;
  State* state_;
  int quality_;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};
