#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/base64.h"
#include "foundation/byte_buffer.h"
#include "foundation/md5.h"

namespace {

std::string StateHex(const CMd5& md5) {
  uint8_t bytes[16];
  md5.StateBytes(bytes);
  std::string hex;
  char two[3];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

TEST(Md5, Rfc1321SuiteFromStateAndDigestWords) {
  const struct {
    const char* text;
    const char* hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    CMd5 md5;
    md5.Init();
    md5.UpdateString(c.text);
    md5.Final();
    EXPECT_EQ(md5.HexDigest(), c.hex) << c.text;
    EXPECT_EQ(StateHex(md5), c.hex) << c.text;
  }
  EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5, PiecewiseUpdatesGiveTheSameDigest) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text.push_back(static_cast<char>(i * 7 + 3));
  const std::string whole = Md5Hex(text);
  for (size_t piece : {1u, 63u, 64u, 65u}) {
    CMd5 md5;
    md5.Init();
    for (size_t at = 0; at < text.size(); at += piece) md5.Update(text.data() + at, std::min(piece, text.size() - at));
    md5.Final();
    EXPECT_EQ(md5.HexDigest(), whole) << piece;
  }
}

TEST(Md5, EntropyChangesTheRunningState) {
  CMd5 a, b;
  a.Init();
  b.Init();
  a.AddEntropy("x");
  b.AddEntropy("x");
  EXPECT_NE(StateHex(a), StateHex(b));  // the object addresses and random bytes differ
}

std::string Encode(const std::string& data, uint32_t capacity) {
  std::string out(capacity, '#');
  const uint32_t n = Base64Encode(out.data(), capacity, data.data(), static_cast<uint32_t>(data.size()));
  EXPECT_TRUE(n == capacity || out[n] == '\0');
  out.resize(n);
  return out;
}

TEST(Base64, EncodeBreaksLinesAfter76AndPads) {
  EXPECT_EQ(Encode("", 8), "");
  EXPECT_EQ(Encode("A", 8), "QQ==");
  EXPECT_EQ(Encode("AB", 8), "QUI=");
  EXPECT_EQ(Encode("ABC", 8), "QUJD");
  const std::string b57(57, 'x'), b58(58, 'x');
  std::string line;
  for (int i = 0; i < 19; ++i) line += "eHh4";  // "xxx" nineteen times
  EXPECT_EQ(Encode(b57, 200), line + "\r\n");
  EXPECT_EQ(Encode(b58, 200), line + "\r\neA==");
  EXPECT_EQ(Base64EncodeToString(b58), line + "\r\neA==");
  EXPECT_LE(Encode(b58, 200).size() + 1, Base64EncodedSize(58));
  // The string form (whole lines at once) gives what the bounded encoder gives, at every
  // length around the line boundaries.
  std::string bytes;
  for (size_t n = 0; n < 400; ++n) {
    EXPECT_EQ(Base64EncodeToString(bytes), Encode(bytes, 1024)) << n;
    bytes += static_cast<char>(n * 37 + 11);
  }
}

TEST(Base64, EncodeWithinCapacity) {
  std::string sixteen(16, '\x01');
  char out[32];
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(Base64Encode(out, 32, sixteen.data(), 16), 24u);
  EXPECT_EQ(out[24], '\0');
  EXPECT_EQ(std::string(out + 22, 2), "==");
  // Exactly 76 characters of room: the pair needs one byte after it, so no line end.
  EXPECT_EQ(Encode(std::string(57, 'x'), 77), Encode(std::string(57, 'x'), 200).substr(0, 76));
  // Room cut short inside the padding.
  EXPECT_EQ(Encode("A", 3), "QQ=");
}

TEST(Base64, DecodeSkipsForeignBytesAndStopsAtPadding) {
  std::string data;
  for (int i = 0; i < 300; ++i) data.push_back(static_cast<char>(i));
  std::string text = Base64EncodeToString(data);
  ASSERT_NE(text.find("\r\n"), std::string::npos);
  text.insert(10, "\xC0@ \t");
  EXPECT_EQ(Base64DecodeToString(text), data);

  uint8_t out[8];
  uint32_t textLength = 4, outLength = 99;
  bool end = false;
  EXPECT_TRUE(Base64Decode("QQ==", &textLength, out, sizeof out, &outLength, &end));
  EXPECT_EQ(outLength, 1u);
  EXPECT_EQ(out[0], 0x41);
  EXPECT_EQ(textLength, 3u);
  EXPECT_TRUE(end);

  textLength = 4;
  end = false;
  EXPECT_TRUE(Base64Decode("QUJD", &textLength, out, sizeof out, &outLength, &end));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), outLength), "ABC");
  EXPECT_EQ(textLength, 4u);
  EXPECT_FALSE(end);
}

TEST(Base64, DecodeResumesAfterTheLastCompleteGroup) {
  const std::string text = "QUJDREVG";  // "ABCDEF"
  uint8_t out[16];
  uint32_t textLength = 6, outLength = 0;
  EXPECT_TRUE(Base64Decode(text.data(), &textLength, out, sizeof out, &outLength));
  EXPECT_EQ(textLength, 4u);
  EXPECT_EQ(outLength, 3u);
  uint32_t rest = static_cast<uint32_t>(text.size()) - textLength, more = 0;
  EXPECT_TRUE(Base64Decode(text.data() + textLength, &rest, out + outLength, sizeof out - outLength, &more));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), outLength + more), "ABCDEF");
}

TEST(Base64, DecodeRefusesToOverrunItsOutput) {
  const std::string text = Base64EncodeToString(std::string(30, 'z'));
  uint8_t out[10];
  uint32_t textLength = static_cast<uint32_t>(text.size()), outLength = 0;
  EXPECT_FALSE(Base64Decode(text.data(), &textLength, out, sizeof out, &outLength));
  EXPECT_EQ(outLength, 9u);
  EXPECT_EQ(textLength, 12u);
}

TEST(ByteBuffer, AllocAssignAndStrings) {
  CByteBuffer b;
  EXPECT_TRUE(b.Alloc(0));  // empty stays empty
  ASSERT_TRUE(b.Assign("abcd", 4));
  EXPECT_TRUE(b.Alloc(4));
  EXPECT_EQ(std::string(b.Text(), 4), "abcd");
  EXPECT_TRUE(b.Alloc(8));
  EXPECT_EQ(b.Size(), 8u);
  EXPECT_FALSE(b.Alloc(0));
  EXPECT_EQ(b.Data(), nullptr);
  EXPECT_TRUE(b.SetString(""));
  EXPECT_EQ(b.Size(), 1u);
  EXPECT_EQ(b.Text()[0], '\0');
  EXPECT_FALSE(b.SetString(nullptr));
  EXPECT_TRUE(b.Empty());
  EXPECT_FALSE(b.Assign(nullptr, 3));
  EXPECT_FALSE(b.Assign("x", 0));
  EXPECT_EQ(CByteBuffer::New(0), nullptr);
  EXPECT_NE(CByteBuffer::New(3), nullptr);
}

TEST(ByteBuffer, AssignFromItsOwnBlock) {
  CByteBuffer b;
  ASSERT_TRUE(b.SetString("hello world"));
  ASSERT_TRUE(b.Assign(b.Data() + 6, 5));  // different size: copied before the old block goes
  EXPECT_EQ(std::string(b.Text(), 5), "world");
  ASSERT_TRUE(b.Assign(b.Data() + 1, 4));
  ASSERT_TRUE(b.Assign(b.Data(), 4));  // same size onto itself
  EXPECT_EQ(std::string(b.Text(), 4), "orld");
  COwnedByteBuffer owned;
  EXPECT_TRUE(owned.SetString("x"));
}

}  // namespace
