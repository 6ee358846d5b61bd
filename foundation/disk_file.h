#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/md5.h"

// The system's file object: one descriptor with its opening parameters kept in the object,
// whole-buffer reads and writes that report failure by their result only (nothing is
// logged here). The descriptor is always close-on-exec. Paths may use '\'.
//
// An optional password combines every byte read or written with an MD5-derived keystream.
// That is obfuscation only, never encryption: no part of the system sets a password, and
// nothing secret may rely on it.
//
// One object belongs to one thread at a time.
class CDiskFile {
 public:
  // Desired access.
  static constexpr uint32_t GENERIC_READ = 0x80000000u;
  static constexpr uint32_t GENERIC_WRITE = 0x40000000u;
  // Share modes (kept for the callers' sake; Linux has no mandatory sharing).
  static constexpr uint32_t FILE_SHARE_READ = 1;
  static constexpr uint32_t FILE_SHARE_WRITE = 2;
  // Creation dispositions.
  static constexpr uint32_t CREATE_NEW = 1;         // fails when the file exists
  static constexpr uint32_t CREATE_ALWAYS = 2;      // an existing file is emptied
  static constexpr uint32_t OPEN_EXISTING = 3;      // fails when the file is missing
  static constexpr uint32_t OPEN_ALWAYS = 4;        // created when missing
  static constexpr uint32_t TRUNCATE_EXISTING = 5;  // emptied; fails when missing
  static constexpr uint32_t kKeepAccess = 0xFFFFFFFFu;

  CDiskFile();
  virtual ~CDiskFile();
  CDiskFile(const CDiskFile&) = delete;
  CDiskFile& operator=(const CDiskFile&) = delete;

  // Closes any open file; `access` other than kKeepAccess replaces the desired access; a
  // non-null name is remembered; then opens the remembered name with the stored
  // parameters. False without a name or when the file cannot be opened (LastError()).
  // A folder is never opened as a file.
  virtual bool Open(const char* fileName = nullptr, uint32_t access = kKeepAccess);
  // Defaults, CREATE_ALWAYS, then Open.
  bool OpenNew(const char* fileName, uint32_t access = kKeepAccess);
  // Defaults, OPEN_EXISTING, then Open.
  bool OpenExisting(const char* fileName, uint32_t access = kKeepAccess);
  bool OpenNew(const std::string& fileName, uint32_t access = kKeepAccess) { return OpenNew(fileName.c_str(), access); }
  bool OpenExisting(const std::string& fileName, uint32_t access = kKeepAccess) {
    return OpenExisting(fileName.c_str(), access);
  }

  // Flushes to disk and closes. True when nothing was open or when both the flush of a
  // written file and the close succeeded; false means written data may be lost.
  bool Close();

  // Writes every byte or fails; a short write is a failure. Length 0 means `data` is a
  // NUL-terminated text (an empty text writes nothing and returns false). With a password
  // a copy is enciphered; the caller's bytes never change. `written` gets the count written.
  virtual bool Write(const void* data, uint32_t length, uint32_t* written = nullptr);
  // Writes the whole text; an empty text succeeds without writing.
  bool WriteText(std::string_view text);

  // Reads up to `count` bytes; true when at least one byte came (false at the end of the
  // file, when closed, or for a null buffer or a count of 0). `read` gets the count read;
  // loaders compare it with the size they expect.
  virtual bool Read(void* buffer, uint32_t count, uint32_t* read = nullptr);

  // The current offset; 0 when closed or on error.
  uint64_t GetPosition() const;
  // The file's size; 0 when closed or on error.
  uint64_t GetSize() const;
  bool Seek(uint64_t position);

  // Stores up to 1023 bytes of the password (null or empty: none).
  void SetPassword(const char* text);
  // Re-derives the keystream for a transfer that resumes at `position`. Without a
  // password it only clears the keystream block.
  void SetCipherPosition(uint64_t position);

  // The parameters used by the next Open; reset to the defaults by OpenNew/OpenExisting.
  void SetDefaults();
  void SetAccess(uint32_t access) { access_ = access; }
  void SetDisposition(uint32_t disposition) { disposition_ = disposition; }
  void SetShareMode(uint32_t share) { share_ = share; }
  // Permission bits for a file that Open creates (0644 by default; 0600 for private files).
  void SetCreateMode(int mode) { createMode_ = mode; }

  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }
  const std::string& FileName() const { return fileName_; }
  // errno of the last failed operation, 0 when none.
  int LastError() const { return lastError_; }

 private:
  void Cipher(uint8_t* data, uint32_t length);
  void RefillKeystream();

  uint32_t access_ = 0;
  uint32_t share_ = 0;
  uint32_t disposition_ = 0;
  int createMode_ = 0644;
  int fd_ = -1;
  bool wrote_ = false;
  int lastError_ = 0;
  std::string fileName_;

  CMd5 md5_;
  uint32_t keyPosition_ = 32;
  uint8_t keyBlock_[32] = {};
  std::string password_;
};
