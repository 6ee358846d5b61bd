// Every picture decoder from memory. The first byte picks the decoder so that one
// corpus covers them all; the rest is the file.
#include <cstddef>
#include <cstdint>

#include "imaging/image_wrapper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* const kTypes[] = {"bmp", "gif", "jpg", "png", "ico", "emf", "wmf"};
  const char* type = kTypes[data[0] % 7];
  CImageWrapper img;
  if (img.Decode(data + 1, size - 1, type)) {
    // A decoded picture must be usable.
    uint8_t* out = nullptr;
    size_t outSize = 0;
    if (img.GetWidth() * img.GetHeight() <= 256 * 256) img.Encode(&out, &outSize, "bmp");
  }
  return 0;
}
