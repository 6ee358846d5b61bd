#include "imaging/codecs.h"

namespace imaging {

bool DecodeMetafile(const uint8_t*, size_t, COffscreenCanvas&, int&, std::string& error) {
  error = "Metafile: not readable";
  return false;
}

}  // namespace imaging
