#pragma once
// Writes published pictures into their folders on threads of their own, so that the
// publishing pass goes on to its next task while files are flushed to the disk.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Threads: Queue and Flush from the publishing thread (or any one thread at a time); the
// writes run on the writers' threads, which start with the first file. Each file replaces
// the old one whole (temporary file, flush, rename). A writer takes the files waiting, up
// to kMaxBatch, and waits on the disk once for them (see platform::AtomicReplaceFiles), so
// a disk that takes milliseconds per flush still takes a hundred pictures a second; several
// writers keep the disk busy while one waits. A failed write is logged under the title and
// context queued with it. Files still queued when the writer stops are written.
class CPictureFileWriter {
 public:
  static constexpr int kWriters = 8;
  static constexpr size_t kMaxBatch = 16;

  enum class Outcome {
    kWritten,  // the file holds the bytes and is on the disk
    kFailed,   // the write failed (logged); the old file stays
    kSkipped,  // a newer file for the same path came before the disk took this one (logged)
  };
  // Runs once per queued file: on a writer's thread once its write has ended, before Flush
  // sees the writer idle; a skipped file's in Queue, when the newer file takes its place.
  using WrittenFn = std::function<void(Outcome)>;

  CPictureFileWriter();
  ~CPictureFileWriter();
  CPictureFileWriter(const CPictureFileWriter&) = delete;
  CPictureFileWriter& operator=(const CPictureFileWriter&) = delete;

  // Queues a file. One still waiting for the same path is skipped for the newer bytes, so a
  // slow disk never gathers a backlog; a path being written waits until that write ends,
  // so the newest bytes are the ones that stay. False when no writer can be started;
  // `written` is then never called.
  bool Queue(const std::string& nativePath, std::shared_ptr<const std::vector<uint8_t>> data,
             const std::string& logTitle, WrittenFn written = {}, const std::string& logContext = {});
  // Waits until every queued file has been written; false on time-out.
  bool Flush(uint32_t timeoutMs);

 private:
  // The queue and its locks, shared with the writers: a writer abandoned at a stop that
  // took too long keeps them alive.
  struct State;
  class Writer;
  bool StartWriters();

  std::shared_ptr<State> state_;
  std::vector<std::unique_ptr<Writer>> writers_;
};
