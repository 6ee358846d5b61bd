/*
 * Manages a single heap block whose pointer and size change together, so that a null pointer goes
 * with size 0. Alloc gives up the old block before requesting a new one, while Assign, and
 * SetString through it, builds the replacement first.
 */
#include "foundation/byte_buffer.h"

#include <cstring>
#include <new>
#include <utility>

CByteBuffer::CByteBuffer(CByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

CByteBuffer& CByteBuffer::operator=(CByteBuffer&& other) noexcept {
  if (this != &other) {
    Free();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

bool CByteBuffer::Alloc(uint32_t n) {
  if (n == size_) return true;
  Free();
  if (n == 0) return false;
  // The old block is already gone here, so a failed allocation leaves the buffer empty.
  data_ = new (std::nothrow) uint8_t[n];
  if (!data_) return false;
  size_ = n;
  return true;
}

void CByteBuffer::Free() {
  delete[] data_;
  data_ = nullptr;
  size_ = 0;
}

bool CByteBuffer::Assign(const void* data, uint32_t n) {
  // Unlike Alloc(0), this refusal leaves the present contents in place.
  if (!data || n == 0) return false;
  if (n == size_) {
    // memmove: the source may be (part of) this very block.
    std::memmove(data_, data, n);
    return true;
  }
  // Copy before freeing, so a source inside the old block stays readable.
  uint8_t* block = new (std::nothrow) uint8_t[n];
  if (!block) return false;
  std::memcpy(block, data, n);
  Free();
  data_ = block;
  size_ = n;
  return true;
}

bool CByteBuffer::SetString(const char* text) {
  if (!text) {
    Free();
    return false;
  }
  const size_t length = std::strlen(text);
  // Keeps length + 1 within 32 bits; otherwise the size would wrap to 0.
  if (length >= UINT32_MAX) return false;
  return Assign(text, static_cast<uint32_t>(length + 1));
}

std::unique_ptr<uint8_t[]> CByteBuffer::New(uint32_t n) {
  if (n == 0) return nullptr;
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[n]);
}
