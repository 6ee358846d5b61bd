#pragma once
// `size` bytes of one fixed pseudo-random sequence: a file's contents that do not compress,
// as a JPEG's do not, and that every benchmark serving "the same file" serves alike.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

inline std::vector<uint8_t> NoiseBytes(size_t size) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = 12345;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return bytes;
}

}  // namespace bench
