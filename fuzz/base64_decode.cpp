// Decodes arbitrary text into a small buffer in one go and in two pieces, and checks the
// counts it reports; re-encoding a clean decode must give the bytes back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  uint8_t out[64];
  uint32_t textLength = static_cast<uint32_t>(size), outLength = 0;
  bool end = false;
  const bool fit = Base64Decode(text, &textLength, out, sizeof out, &outLength, &end);
  if (textLength > size || outLength > sizeof out) std::abort();
  if (fit && !end && outLength % 3 != 0) std::abort();

  // Resuming where a first call stopped gives the same bytes as one call.
  const std::string whole = Base64DecodeToString(std::string_view(text, size));
  const size_t half = size / 2;
  std::string joined;
  std::string buf(size + 8, '\0');
  uint32_t first = static_cast<uint32_t>(half), got = 0;
  bool seen = false;
  Base64Decode(text, &first, reinterpret_cast<uint8_t*>(buf.data()), static_cast<uint32_t>(buf.size()), &got, &seen);
  joined.assign(buf.data(), got);
  if (!seen) {
    std::string rest(text + first, size - first);
    rest.push_back('=');
    uint32_t restLength = static_cast<uint32_t>(rest.size()), more = 0;
    Base64Decode(rest.data(), &restLength, reinterpret_cast<uint8_t*>(buf.data()), static_cast<uint32_t>(buf.size()),
                 &more);
    joined.append(buf.data(), more);
  }
  if (joined != whole) std::abort();

  if (Base64DecodeToString(Base64EncodeToString(whole)) != whole) std::abort();
  std::string encoded(Base64EncodedSize(size), '\0');
  const uint32_t n = Base64Encode(encoded.data(), static_cast<uint32_t>(encoded.size()), data, static_cast<uint32_t>(size));
  if (n >= encoded.size() || encoded[n] != '\0') std::abort();
  if (Base64DecodeToString(std::string_view(encoded.data(), n)) != std::string(text, size)) std::abort();
  return 0;
}
