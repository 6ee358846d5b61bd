/*
 * Moves bytes through a memory block or a disk file, keeping separate read and write positions.
 * Write and Read go through DoWrite and DoRead to the virtual WriteBytes and ReadBytes, where the
 * file stream puts disk access in place of the block. A failed transfer in Write sets a flag that
 * nothing here clears, so a producer can emit many pieces and ask once at the end.
 */
#include "foundation/data_stream.h"

#include <cstring>

CDataStream::~CDataStream() { Stop(); }

uint32_t CDataStream::GetAvailable() const {
  return writePosition_ > readPosition_ ? writePosition_ - readPosition_ : 0;
}

// Starts at the block's first byte, not at the read position. The size is clamped because
// SetWritePosition can point past the block.
std::string_view CDataStream::View() const {
  const uint32_t size = writePosition_ < block_.Size() ? writePosition_ : block_.Size();
  return std::string_view(block_.Text() ? block_.Text() : "", size);
}

bool CDataStream::Write(const void* data, uint32_t length, uint32_t* done) {
  if (done) *done = 0;
  if (!data) return false;
  if (length == 0) length = static_cast<uint32_t>(std::strlen(static_cast<const char*>(data)));
  if (length == 0) return true;
  uint32_t taken = 0;
  const bool ok = DoWrite(data, length, &taken);
  // Counts the bytes offered, even when fewer were taken or the write failed.
  transferred_ += length;
  if (!ok) failed_ = true;
  if (done && taken) *done = taken;
  OnWritten(data, length, taken);
  return ok;
}

bool CDataStream::WriteText(std::string_view text) {
  // An empty text must not reach Write, where length 0 means strlen on data that need not be
  // terminated.
  if (text.empty()) return !failed_;
  if (text.size() > UINT32_MAX) {
    failed_ = true;
    return false;
  }
  return Write(text.data(), static_cast<uint32_t>(text.size()));
}

bool CDataStream::Read(void* buffer, uint32_t length, uint32_t* done) {
  uint32_t taken = 0;
  DoRead(buffer, length, &taken);
  if (done) *done = taken;
  return true;
}

void CDataStream::OnWritten(const void*, uint32_t, uint32_t) {}

bool CDataStream::DoWrite(const void* data, uint32_t length, uint32_t* done) { return WriteBytes(data, length, done); }

bool CDataStream::DoRead(void* buffer, uint32_t length, uint32_t* done) { return ReadBytes(buffer, length, done); }

bool CDataStream::WriteBytes(const void* data, uint32_t length, uint32_t* done) {
  *done = 0;
  if (readPosition_ >= writePosition_) {
    // Everything written has been read: start again at 0 with a fresh block.
    readPosition_ = writePosition_ = 0;
    block_.Free();
  }
  if (block_.Empty() && !block_.Alloc(16)) return false;
  // Without this test `needed` could wrap to a small number, pass the size check and let the copy
  // run past the block.
  if (length > UINT32_MAX - writePosition_) return false;
  const uint32_t needed = writePosition_ + length;
  // Growth is exact: 10 bytes fit the first block of 16, and 10 more, with the first still unread,
  // make a block of 20. If allocation fails, the old block stays in place.
  if (needed > block_.Size()) {
    CByteBuffer bigger;
    if (!bigger.Alloc(needed)) return false;
    const uint32_t keep = writePosition_ < block_.Size() ? writePosition_ : block_.Size();
    std::memcpy(bigger.Data(), block_.Data(), keep);
    // A write position set past the data leaves a gap; it reads as zeros.
    std::memset(bigger.Data() + keep, 0, writePosition_ - keep);
    block_ = std::move(bigger);
  }
  std::memcpy(block_.Data() + writePosition_, data, length);
  writePosition_ += length;
  *done = length;
  return true;
}

bool CDataStream::ReadBytes(void* buffer, uint32_t length, uint32_t* done) {
  *done = 0;
  const uint32_t end = writePosition_ < block_.Size() ? writePosition_ : block_.Size();
  if (readPosition_ >= end) return true;
  // Comparing with what is left avoids adding `length` to the position, which could overflow.
  // After 10 bytes written and 4 read, a request for 20 gets 6.
  const uint32_t n = length < end - readPosition_ ? length : end - readPosition_;
  if (!buffer) {
    if (!scratch_.Alloc(n)) return false;
    buffer = scratch_.Data();
  }
  std::memcpy(buffer, block_.Data() + readPosition_, n);
  readPosition_ += n;
  *done = n;
  return true;
}

CFileDataStream::CFileDataStream(const char* fileName, const char* password, uint32_t access, bool createNew) {
  if (password) file_.SetPassword(password);
  const bool opened = createNew ? file_.OpenNew(fileName, access) : file_.OpenExisting(fileName, access);
  (void)opened;  // callers ask the disk file; a write to a closed file fails and is remembered
}

CFileDataStream::~CFileDataStream() {
  Stop();
  file_.Close();
}

// The file is closed first, so an earlier write failure changes the result but does not leave it
// open.
bool CFileDataStream::Close() { return file_.Close() && !failed_; }

bool CFileDataStream::WriteBytes(const void* data, uint32_t length, uint32_t* done) {
  const bool ok = file_.Write(data, length, done);
  // Advances by what was taken, so a partial write still counts.
  writePosition_ += *done;
  return ok;
}

bool CFileDataStream::ReadBytes(void* buffer, uint32_t length, uint32_t* done) {
  if (!buffer) {
    // The amount the file will deliver is not known yet, so the scratch room covers the whole
    // request.
    if (!scratch_.Alloc(length)) {
      *done = 0;
      return false;
    }
    buffer = scratch_.Data();
  }
  file_.Read(buffer, length, done);
  readPosition_ += *done;
  return true;
}
