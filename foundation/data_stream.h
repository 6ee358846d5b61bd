#pragma once
#include <cstdint>
#include <string_view>

#include "foundation/byte_buffer.h"
#include "foundation/disk_file.h"
#include "foundation/worker_thread.h"

// A byte stream with separate read and write positions over a growable memory block.
// Writers that produce text piece by piece (the registry-export writer, the template
// expander) write through it without caring where the bytes go.
//
// It derives from CWorkerThread for the stream family's sake, but its thread is never
// started: every transfer happens at once on the caller's thread. One object belongs to
// one thread at a time.
class CDataStream : public CWorkerThread {
 public:
  CDataStream() = default;
  ~CDataStream() override;

  virtual uint32_t GetWritePosition() const { return writePosition_; }
  virtual uint32_t GetReadPosition() const { return readPosition_; }
  virtual void SetWritePosition(uint32_t position) { writePosition_ = position; }
  virtual void SetReadPosition(uint32_t position) { readPosition_ = position; }
  // No limit: -1.
  virtual int64_t GetFreeSpace() const { return -1; }
  // Write position minus read position, 0 when negative.
  virtual uint32_t GetAvailable() const;

  // Appends `length` bytes (0: `data` is a NUL-terminated text). `done` gets the number
  // taken. False when the underlying write failed; the failure also stays in Failed().
  virtual bool Write(const void* data, uint32_t length, uint32_t* done = nullptr);
  // Appends the whole text; an empty text succeeds without writing.
  bool WriteText(std::string_view text);
  // Takes up to `length` bytes from the read position (a null buffer discards them) and
  // puts the number taken into `done`. Returns true.
  virtual bool Read(void* buffer, uint32_t length, uint32_t* done = nullptr);

  // True once any write has failed.
  bool Failed() const { return failed_; }
  // Bytes handed to Write since the stream was made.
  uint64_t TransferCount() const { return transferred_; }

  // The stream's data: the first write-position bytes of its block.
  const uint8_t* Data() const { return block_.Data(); }
  std::string_view View() const;
  // The block's size (may exceed the data).
  uint32_t BlockSize() const { return block_.Size(); }

 protected:
  // Called after each write with what was taken.
  virtual void OnWritten(const void* data, uint32_t length, uint32_t done);
  virtual bool WriteBytes(const void* data, uint32_t length, uint32_t* done);
  virtual bool ReadBytes(void* buffer, uint32_t length, uint32_t* done);
  virtual bool DoWrite(const void* data, uint32_t length, uint32_t* done);
  virtual bool DoRead(void* buffer, uint32_t length, uint32_t* done);

  CByteBuffer block_;
  CByteBuffer scratch_;  // where a read with a null buffer goes
  uint32_t readPosition_ = 0;
  uint32_t writePosition_ = 0;
  uint64_t transferred_ = 0;
  bool failed_ = false;
};

// The same stream over a disk file: writes go to the file, reads come from it.
class CFileDataStream : public CDataStream {
 public:
  // Opens `fileName` with OpenNew(access) when createNew, else OpenExisting(access), after
  // giving the file `password` when not null. A file that cannot be opened leaves a
  // stream that takes writes, writes nothing and reports Failed(); ask DiskFile() why.
  CFileDataStream(const char* fileName, const char* password, uint32_t access, bool createNew);
  ~CFileDataStream() override;

  CDiskFile& DiskFile() { return file_; }
  bool IsOpen() const { return file_.IsOpen(); }
  // Closes the file (flushed to disk); false when the close failed or a write had failed.
  bool Close();

 protected:
  bool WriteBytes(const void* data, uint32_t length, uint32_t* done) override;
  bool ReadBytes(void* buffer, uint32_t length, uint32_t* done) override;

 private:
  CDiskFile file_;
};
