/*
 * Maps Windows-style access and disposition values onto one POSIX descriptor. Open builds the
 * flags from the stored parameters, and Close flushes if anything was written. When a password is
 * set, Write and Read pass their bytes through Cipher, which draws on a single keystream shared by
 * both directions. That keystream has its own position, separate from the file offset, and Seek
 * does not move it.
 */
#include "foundation/disk_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/files.h"

CDiskFile::CDiskFile() {
  SetDefaults();
  md5_.Init();
}

CDiskFile::~CDiskFile() { Close(); }

void CDiskFile::SetDefaults() {
  access_ = GENERIC_READ | GENERIC_WRITE;
  share_ = FILE_SHARE_READ | FILE_SHARE_WRITE;
  disposition_ = OPEN_ALWAYS;
  createMode_ = 0644;
}

bool CDiskFile::Open(const char* fileName, uint32_t access) {
  Close();
  if (access != kKeepAccess) access_ = access;
  if (fileName) fileName_ = fileName;
  lastError_ = 0;
  if (fileName_.empty()) {
    lastError_ = ENOENT;
    return false;
  }
  const bool read = access_ & GENERIC_READ;
  const bool write = access_ & GENERIC_WRITE;
  int flags = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  switch (disposition_) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default: break;  // OPEN_EXISTING
  }
  // O_TRUNC needs write access; CREATE_ALWAYS for reading only still empties the file.
  if ((flags & O_TRUNC) && !write) flags = (flags & ~O_ACCMODE) | O_RDWR;
  const int fd = platform::OpenCloexec(fileName_, flags, createMode_);
  if (fd < 0) {
    lastError_ = errno;
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    // st starts zeroed, so after a failed fstat it does not look like a folder and errno is used.
    // The error is stored before close, which may change errno.
    lastError_ = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return false;
  }
  // Stored only after the checks pass, so a failed Open leaves the object closed.
  fd_ = fd;
  wrote_ = false;
  return true;
}

bool CDiskFile::OpenNew(const char* fileName, uint32_t access) {
  // This resets the create mode and access too, so values from SetCreateMode or SetAccess take
  // effect only with a plain Open.
  SetDefaults();
  disposition_ = CREATE_ALWAYS;
  return Open(fileName, access);
}

bool CDiskFile::OpenExisting(const char* fileName, uint32_t access) {
  SetDefaults();
  disposition_ = OPEN_EXISTING;
  return Open(fileName, access);
}

bool CDiskFile::Close() {
  if (fd_ < 0) return true;
  bool ok = true;
  // Only written data needs the flush; fsync of a file opened for reading is wasted time.
  if (wrote_ && fsync(fd_) != 0 && errno != EINVAL) {
    lastError_ = errno;
    ok = false;
  }
  // Linux releases the descriptor even when close reports EINTR, so this counts as closed. A retry
  // could close a descriptor another thread has just been given.
  if (::close(fd_) != 0 && errno != EINTR) {
    lastError_ = errno;
    ok = false;
  }
  fd_ = -1;
  wrote_ = false;
  keyPosition_ = 32;
  return ok;
}

bool CDiskFile::Write(const void* data, uint32_t length, uint32_t* written) {
  if (written) *written = 0;
  if (fd_ < 0 || !data) return false;
  if (length == 0) length = static_cast<uint32_t>(std::strlen(static_cast<const char*>(data)));
  if (length == 0) return false;
  bool ok;
  if (password_.empty()) {
    ok = platform::WriteAll(fd_, data, length);
  } else {
    std::vector<uint8_t> copy(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
    Cipher(copy.data(), length);
    ok = platform::WriteAll(fd_, copy.data(), length);
  }
  // Set even when the write failed, because part of the data may have reached the file and Close
  // should still flush it.
  wrote_ = true;
  if (!ok) {
    // EIO stands in when errno is 0, so a failed write never leaves LastError() reading as no
    // error.
    lastError_ = errno ? errno : EIO;
    return false;
  }
  if (written) *written = length;
  return true;
}

bool CDiskFile::WriteText(std::string_view text) {
  // Handled here because Write takes length 0 as a request to measure a NUL-terminated text, which
  // a string_view need not be.
  if (text.empty()) return fd_ >= 0;
  if (text.size() > UINT32_MAX) return false;
  return Write(text.data(), static_cast<uint32_t>(text.size()));
}

bool CDiskFile::Read(void* buffer, uint32_t count, uint32_t* read) {
  if (read) *read = 0;
  if (fd_ < 0 || !buffer || count == 0) return false;
  const long long n = platform::ReadFull(fd_, buffer, count);
  if (n < 0) {
    lastError_ = errno;
    return false;
  }
  // Only the n bytes that arrived are processed, so a short read uses up no extra keystream.
  if (!password_.empty()) Cipher(static_cast<uint8_t*>(buffer), static_cast<uint32_t>(n));
  if (read) *read = static_cast<uint32_t>(n);
  return n > 0;
}

uint64_t CDiskFile::GetPosition() const {
  if (fd_ < 0) return 0;
  const off_t at = lseek(fd_, 0, SEEK_CUR);
  return at < 0 ? 0 : static_cast<uint64_t>(at);
}

uint64_t CDiskFile::GetSize() const {
  struct stat st {};
  if (fd_ < 0 || fstat(fd_, &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

bool CDiskFile::Seek(uint64_t position) {
  if (fd_ < 0) return false;
  if (lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) {
    lastError_ = errno;
    return false;
  }
  return true;
}

void CDiskFile::SetPassword(const char* text) {
  password_.assign(text ? text : "");
  if (password_.size() > 1023) password_.resize(1023);
}

void CDiskFile::RefillKeystream() {
  // Two feedings of the password; after each, the unfinished chaining words are the next
  // 16 bytes of keystream.
  for (int half = 0; half < 2; ++half) {
    // md5_ is not restarted between refills, so each block depends on all those before it. A later
    // block can therefore be reached only by generating the earlier ones in order.
    md5_.Update(password_.data(), password_.size());
    md5_.StateBytes(keyBlock_ + 16 * half);
  }
  keyPosition_ = 0;
}

void CDiskFile::Cipher(uint8_t* data, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    // A position of 32 marks the block as used up, which is also the starting state, so the first
    // byte triggers a refill.
    if (keyPosition_ >= 32) RefillKeystream();
    // XOR undoes itself, so the same routine serves reading and writing, provided both start at
    // the same keystream position.
    data[i] ^= keyBlock_[keyPosition_++];
  }
}

void CDiskFile::SetCipherPosition(uint64_t position) {
  md5_.Init();
  keyPosition_ = 32;
  std::memset(keyBlock_, 0, sizeof keyBlock_);
  if (password_.empty()) return;
  // The keystream from the start up to `position`: whole blocks, then the offset into one.
  for (uint64_t block = position / 32; block > 0; --block) RefillKeystream();
  if (position % 32) {
    RefillKeystream();
    keyPosition_ = static_cast<uint32_t>(position % 32);
  }
}
