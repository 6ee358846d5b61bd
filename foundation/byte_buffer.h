#pragma once
#include <cstdint>
#include <memory>

// An owned block of bytes: file contents, encoded pictures, request bodies, scratch space.
// An empty buffer has a null pointer and size 0. Not thread-safe; the owner serialises use.
class CByteBuffer {
 public:
  CByteBuffer() = default;
  ~CByteBuffer() { Free(); }
  CByteBuffer(const CByteBuffer&) = delete;
  CByteBuffer& operator=(const CByteBuffer&) = delete;
  CByteBuffer(CByteBuffer&& other) noexcept;
  CByteBuffer& operator=(CByteBuffer&& other) noexcept;

  // A block of exactly n bytes. The same size keeps the block and its contents (true,
  // also for 0 on an empty buffer); any other size frees the old block first, and 0 then
  // leaves the buffer empty and returns false. A new block's contents are undefined.
  bool Alloc(uint32_t n);
  void Free();
  // Alloc(n) and a copy of n bytes; false for null data or n 0. `data` may point into
  // this buffer's own block.
  bool Assign(const void* data, uint32_t n);
  // A copy of the text with its terminator (size = length + 1); null empties the buffer
  // and returns false.
  bool SetString(const char* text);

  // A block of n bytes that the caller owns, or null for 0.
  static std::unique_ptr<uint8_t[]> New(uint32_t n);

  uint8_t* Data() { return data_; }
  const uint8_t* Data() const { return data_; }
  char* Text() { return reinterpret_cast<char*>(data_); }
  const char* Text() const { return reinterpret_cast<const char*>(data_); }
  uint32_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }

 private:
  uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
};

// The same block, for members of classes that are deleted through a base.
class COwnedByteBuffer : public CByteBuffer {
 public:
  COwnedByteBuffer() = default;
  virtual ~COwnedByteBuffer() = default;
};
