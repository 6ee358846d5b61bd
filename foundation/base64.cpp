/*
 * Converts bytes to Base64 text and back. Both encoding entry points use the Encode template,
 * which writes through a sink: a bounded caller buffer or a growing string. The string version
 * writes its full lines in a loop of its own and leaves only the remainder to Encode, so both must
 * keep the same line layout. Decoding gathers four sextets at a time and reports progress per
 * complete group; the string decoder wraps it with a buffer sized for the whole text.
 */
#include "foundation/base64.h"

#include <limits>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint32_t kLineLength = 76;

// '=' also gives -1, so the decoder has to test for it before calling this, or padding would be
// skipped like a blank.
int SextetOf(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Writes the encoding to `put`, which answers false when out of room.
template <typename Sink>
void Encode(const uint8_t* in, size_t length, Sink& sink) {
  uint32_t line = 0;
  auto emit = [&](char c) -> bool {
    if (!sink.Room(1)) return false;
    sink.Put(c);
    // `line` is reset only when the pair is written, so >= keeps a refused break pending for the
    // next character.
    if (++line >= kLineLength && sink.Room(3)) {
      sink.Put('\r');
      sink.Put('\n');
      line = 0;
    }
    return true;
  };
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
    if (!emit(kAlphabet[v >> 18]) || !emit(kAlphabet[v >> 12 & 63]) || !emit(kAlphabet[v >> 6 & 63]) ||
        !emit(kAlphabet[v & 63])) {
      return;
    }
  }
  const size_t rest = length - i;
  if (rest == 0) return;
  // The missing bytes count as zero bits: a single byte 77 gives sextets 19 and 16, "TQ", and then
  // two '='.
  const uint32_t v = uint32_t(in[i]) << 16 | (rest == 2 ? uint32_t(in[i + 1]) << 8 : 0);
  if (!emit(kAlphabet[v >> 18]) || !emit(kAlphabet[v >> 12 & 63])) return;
  if (rest == 2 && !emit(kAlphabet[v >> 6 & 63])) return;
  // Padding bypasses emit and is not counted in the line: 56 bytes end with '=' as the 76th
  // character, and no CR LF follows.
  for (size_t pad = 3 - rest; pad > 0 && sink.Room(1); --pad) sink.Put('=');
}

struct BufferSink {
  char* out;
  uint32_t capacity;
  uint32_t used = 0;
  // The unsigned subtraction relies on `used` never passing `capacity`, which holds because Encode
  // asks for room before it puts.
  bool Room(uint32_t n) const { return capacity - used >= n; }
  void Put(char c) { out[used++] = c; }
};

struct StringSink {
  std::string& out;
  bool Room(uint32_t) const { return true; }
  void Put(char c) { out.push_back(c); }
};

}  // namespace

uint32_t Base64Encode(char* out, uint32_t capacity, const void* data, uint32_t length) {
  if (!out || capacity == 0) return 0;
  BufferSink sink{out, capacity};
  if (data) Encode(static_cast<const uint8_t*>(data), length, sink);
  if (sink.used < capacity) out[sink.used] = '\0';
  return sink.used;
}

size_t Base64EncodedSize(size_t length) {
  const size_t chars = (length + 2) / 3 * 4;
  // 57 bytes give 76 + 2 + 1 = 79. The final 1 holds the terminator and is also the spare byte
  // Encode demands before writing the last CR LF.
  return chars + 2 * (chars / kLineLength) + 1;
}

std::string Base64EncodeToString(const void* data, size_t length) {
  std::string out;
  if (!data) return out;
  // Whole lines are written straight into the sized string (an attachment is encoded
  // for every message); the last, short line goes through the common encoder.
  constexpr size_t kLineBytes = kLineLength / 4 * 3;
  const size_t lines = length / kLineBytes;
  out.resize(lines * (kLineLength + 2));
  const uint8_t* in = static_cast<const uint8_t*>(data);
  char* o = out.data();
  for (size_t l = 0; l < lines; ++l) {
    for (size_t k = 0; k < kLineBytes; k += 3, in += 3) {
      const uint32_t v = uint32_t(in[0]) << 16 | uint32_t(in[1]) << 8 | in[2];
      o[0] = kAlphabet[v >> 18];
      o[1] = kAlphabet[v >> 12 & 63];
      o[2] = kAlphabet[v >> 6 & 63];
      o[3] = kAlphabet[v & 63];
      o += 4;
    }
    *o++ = '\r';
    *o++ = '\n';
  }
  // This may move the string's storage, so `o` must not be used after it.
  out.reserve(Base64EncodedSize(length));
  StringSink sink{out};
  Encode(in, length - lines * kLineBytes, sink);
  return out;
}

bool Base64Decode(const char* text, uint32_t* textLength, uint8_t* out, uint32_t outCapacity, uint32_t* outLength,
                  bool* endSeen) {
  const uint32_t length = textLength ? *textLength : 0;
  uint32_t produced = 0;
  uint32_t groupBits = 0;
  int groupCount = 0;
  if (outLength) *outLength = 0;
  if (!text) {
    if (textLength) *textLength = 0;
    return true;
  }
  uint32_t consumed = 0;  // position after the last complete group
  for (uint32_t pos = 0; pos < length; ++pos) {
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c == '=') {
      // A partial group: 2 characters give 1 byte, 3 give 2.
      const int bytes = groupCount >= 2 ? groupCount - 1 : 0;
      // A lone character before '=' holds only 6 bits, so it yields no byte and passes even with a
      // null `out`.
      if (outCapacity - produced < static_cast<uint32_t>(bytes) || (bytes > 0 && !out)) {
        if (textLength) *textLength = consumed;
        if (outLength) *outLength = produced;
        return false;
      }
      // "TWE=" leaves 18 bits, 79236: shifted by 10 they give 77, and by 2, cut to a byte, 97.
      if (bytes >= 1) out[produced++] = static_cast<uint8_t>(groupBits >> (6 * groupCount - 8));
      if (bytes == 2) out[produced++] = static_cast<uint8_t>(groupBits >> 2);
      if (textLength) *textLength = pos + 1;
      if (outLength) *outLength = produced;
      if (endSeen) *endSeen = true;
      return true;
    }
    const int v = SextetOf(c);
    if (v < 0) continue;
    groupBits = groupBits << 6 | static_cast<uint32_t>(v);
    if (++groupCount < 4) continue;
    // `consumed` still points before this group, so a retry with more room reads its characters
    // again.
    if (outCapacity - produced < 3 || !out) {
      if (textLength) *textLength = consumed;
      if (outLength) *outLength = produced;
      return false;
    }
    out[produced++] = static_cast<uint8_t>(groupBits >> 16);
    out[produced++] = static_cast<uint8_t>(groupBits >> 8);
    out[produced++] = static_cast<uint8_t>(groupBits);
    groupBits = 0;
    groupCount = 0;
    consumed = pos + 1;
    if (textLength) *textLength = consumed;
    if (outLength) *outLength = produced;
  }
  if (textLength) *textLength = consumed;
  return true;
}

std::string Base64DecodeToString(std::string_view text) {
  std::string out;
  if (text.size() > std::numeric_limits<uint32_t>::max() - 4) return out;
  // Four characters at most give three bytes; the '=' makes a trailing partial group count.
  std::string padded(text);
  padded.push_back('=');
  // Rounded up to cover a partial group: "TWFu" plus '=' is 5 characters, giving 6 bytes of room
  // for 3.
  out.resize(padded.size() / 4 * 3 + 3);
  uint32_t textLength = static_cast<uint32_t>(padded.size());
  uint32_t outLength = 0;
  Base64Decode(padded.data(), &textLength, reinterpret_cast<uint8_t*>(out.data()), static_cast<uint32_t>(out.size()),
               &outLength);
  out.resize(outLength);
  return out;
}
