#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The MD5 message digest of RFC 1321, as a plain record whose running state callers may
// read: the SMTP client's CRAM-MD5 answer, the MIME boundary, hash-derived file names and
// the disk file's keystream use it. Not a source of secrets. Call Init() first.
struct CMd5 {
  // After Final: word i is digest bytes 4i..4i+3 read big-endian, so printing the four
  // words with "%08x" in order gives the usual 32 hexadecimal digits.
  uint32_t digest[4] = {};
  // The chaining words A, B, C, D. Before Final the running state; after Final their
  // little-endian bytes, A first, are the 16-byte digest.
  uint32_t state[4] = {};
  uint8_t block[64] = {};
  // Bytes added since Init. 64 bits, so messages beyond 4 GiB still digest correctly.
  uint64_t count = 0;

  void Init();
  void Update(const void* data, size_t length);
  void UpdateString(const char* text);
  // Pads, processes the last block(s), fills `digest` and clears the block buffer.
  void Final();

  // Mixes run- and machine-dependent data (process and thread ids, addresses, clocks,
  // host and user names, system information, a few random bytes) into the running state,
  // after `text` when given (length 0: up to its terminator). Gives values that differ
  // between runs and machines; it is no source of secrets.
  void AddEntropy(const char* text = nullptr, size_t length = 0);

  // The 16 state bytes (the digest after Final).
  void StateBytes(uint8_t out[16]) const;
  // 32 lower-case hexadecimal digits of the digest words (after Final).
  std::string HexDigest() const;
};

// The digest of `data` as 32 lower-case hexadecimal digits.
std::string Md5Hex(std::string_view data);
