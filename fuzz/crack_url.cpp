// Splits arbitrary bytes as a URL, with and without decoding, and checks the bounds the
// parts promise.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/path_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  for (bool decode : {true, false}) {
    URLPARTS parts;
    // A refused URL skips only this pass; the calls after the loop still run on it.
    if (!CrackUrl(url, parts, decode)) continue;
    if (parts.host.size() > 259 || parts.user.size() > 259 || parts.password.size() > 259 ||
        parts.path.size() > 1039 || parts.extra.size() > 1039 || parts.scheme.empty()) {
      std::abort();
    }
    if (decode && (parts.path.find('\0') != std::string::npos || parts.extra.find('\0') != std::string::npos)) {
      std::abort();
    }
    // Holds for the undecoded split: a non-empty extra keeps its leading '?' or '#'.
    if (!parts.extra.empty() && parts.extra[0] != '?' && parts.extra[0] != '#' && !decode) std::abort();
  }
  UrlDecode(url);
  // CleanFileName changes its argument, so it gets a copy. These calls have no expected result;
  // they only have to return.
  std::string name(url);
  CleanFileName(name);
  GetFileNamePart(url, true);
  GetFileExtension(url);
  BuildPath(url, url, '\\');
  return 0;
}
