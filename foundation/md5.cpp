/*
 * Digests a byte stream in 64-byte blocks. Update hands whole blocks to Transform and keeps the
 * remainder in `block`, so input may be split anywhere without changing the result; `count` gives
 * both the fill of that buffer and the length Final appends. Init comes before the first Update
 * and again before a record is reused, since Final leaves the padded state and count behind.
 * AddEntropy is ordinary input through Update, so it belongs between Init and Final.
 */
#include "foundation/md5.h"

#include <pwd.h>
#include <sys/random.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "platform/ticks.h"

namespace {

constexpr uint32_t kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// floor(abs(sin(i + 1)) * 2^32), RFC 1321 section 3.4.
constexpr uint32_t kTable[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Needs n in 1..31, as a shift by 32 is undefined; kShift holds 4 to 23.
inline uint32_t RotateLeft(uint32_t x, uint32_t n) { return (x << n) | (x >> (32 - n)); }

void Transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t m[16];
  // Assembled byte by byte, so the words are little-endian on any host and the block needs no
  // alignment.
  for (int i = 0; i < 16; ++i) {
    m[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
           uint32_t(block[4 * i + 3]) << 24;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (uint32_t i = 0; i < 64; ++i) {
    uint32_t f, g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // Each round reads all 16 words once in its own order: here i = 16, 17, 18 give words 1, 6,
      // 11.
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    // The old d must be saved before the registers shift along, and c must take b before b
    // changes.
    const uint32_t next = d;
    d = c;
    c = b;
    b = b + RotateLeft(a + f + kTable[i] + m[g], kShift[i]);
    a = next;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

void CMd5::Init() {
  state[0] = 0x67452301;
  state[1] = 0xefcdab89;
  state[2] = 0x98badcfe;
  state[3] = 0x10325476;
  count = 0;
  std::memset(block, 0, sizeof block);
}

void CMd5::Update(const void* data, size_t length) {
  if (!data || length == 0) return;
  const uint8_t* in = static_cast<const uint8_t*>(data);
  // Taken before count grows: with 60 bytes buffered and 10 arriving, 4 complete the block and 6
  // are left for the buffer.
  size_t used = static_cast<size_t>(count % 64);
  count += length;
  if (used) {
    const size_t take = std::min(length, 64 - used);
    std::memcpy(block + used, in, take);
    in += take;
    length -= take;
    used += take;
    if (used < 64) return;
    Transform(state, block);
  }
  while (length >= 64) {
    Transform(state, in);
    in += 64;
    length -= 64;
  }
  // The buffer is empty here, either from the start or because its block was just transformed, so
  // the tail goes to its beginning.
  if (length) std::memcpy(block, in, length);
}

void CMd5::UpdateString(const char* text) {
  if (text) Update(text, std::strlen(text));
}

void CMd5::Final() {
  // Read before the padding, because Update counts the padding bytes too.
  const uint64_t bits = count * 8;
  uint8_t pad[72] = {0x80};
  const size_t used = static_cast<size_t>(count % 64);
  // Pads to 56 modulo 64, leaving 8 bytes for the length: 3 used bytes take 53 and end in one
  // block, 60 take 60 and spill into a second.
  const size_t padLength = used < 56 ? 56 - used : 120 - used;
  uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (8 * i));
  Update(pad, padLength);
  Update(length, 8);
  for (int i = 0; i < 4; ++i) {
    const uint32_t w = state[i];
    // The little-endian bytes of the state word, read as a big-endian number.
    digest[i] = (w & 0xff) << 24 | (w & 0xff00) << 8 | (w >> 8 & 0xff00) | w >> 24;
  }
  std::memset(block, 0, sizeof block);
}

void CMd5::StateBytes(uint8_t out[16]) const {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<uint8_t>(state[i] >> (8 * j));
  }
}

std::string CMd5::HexDigest() const {
  char text[33];
  std::snprintf(text, sizeof text, "%08x%08x%08x%08x", digest[0], digest[1], digest[2], digest[3]);
  return text;
}

void CMd5::AddEntropy(const char* text, size_t length) {
  // With length 0 the text must be zero-terminated.
  if (text) Update(text, length ? length : std::strlen(text));
  const uint32_t pid = static_cast<uint32_t>(getpid());
  const uint32_t tid = static_cast<uint32_t>(gettid());
  Update(&pid, sizeof pid);
  Update(&tid, sizeof tid);
  // Allocated only for its address, which is mixed with this object's and never dereferenced.
  auto heap = std::make_unique<uint8_t[]>(16);
  const uintptr_t mixed = reinterpret_cast<uintptr_t>(this) ^ reinterpret_cast<uintptr_t>(heap.get());
  heap.reset();
  Update(&mixed, sizeof mixed);
  const uint64_t ticks = platform::TickCount();
  Update(&ticks, sizeof ticks);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  Update(&now, sizeof now);
  // What does not change while the program runs is read once: the user name lookup
  // alone reads and parses the password file, on every message composed.
  static const std::string machine = [] {
    std::string m;
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) m += host;
    // The separator keeps host and user name apart, also when either lookup fails and adds
    // nothing.
    m += '\0';
    char pwbuf[1024];
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &pw, pwbuf, sizeof pwbuf, &found) == 0 && found && found->pw_name) m += found->pw_name;
    m += '\0';
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    m.append(reinterpret_cast<const char*>(&processors), sizeof processors);
    utsname os{};
    if (uname(&os) == 0) m.append(reinterpret_cast<const char*>(&os), sizeof os);
    return m;
  }();
  Update(machine.data(), machine.size());
  uint8_t random[16] = {};
  // GRND_NONBLOCK makes the call fail rather than wait for the kernel's pool to be ready; the
  // digest then goes without these bytes.
  if (getrandom(random, sizeof random, GRND_NONBLOCK) > 0) Update(random, sizeof random);
}

std::string Md5Hex(std::string_view data) {
  CMd5 md5;
  md5.Init();
  md5.Update(data.data(), data.size());
  md5.Final();
  return md5.HexDigest();
}
