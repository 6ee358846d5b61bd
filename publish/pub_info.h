#pragma once
// Publish tasks: the PUBINFO record, its defaults, and the list that holds the tasks
// and reads and writes "Publishing.cfg".
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "foundation/locked_list.h"
#include "publish/publish_seams.h"

class CRegValueList;

// Task types.
enum : uint32_t {
  kPubFtp = 1,
  kPubEmail = 2,
  kPubDisk = 3,
};

// PUBINFO F1 option bits.
enum : uint32_t {
  kPubThumbnail = 0x1,        // also publish a thumbnail
  kPubThumbAspect = 0x2,      // keep the picture's aspect ratio in the thumbnail
  kPubNumber = 0x4,           // number the file name ('#', CurrentIndex)
  kPubThumbFixed = 0x8,       // thumbnail TnWidth x TnHeight, else per cent
  kPubClockAligned = 0x10,    // also fire on multiples of Interval of the UTC day
  kPubOnMotion = 0x20,        // fire on motion of driver Motion
  kPubTimestamp = 0x40,       // time-stamp the file name ('$')
  kPubNumberThumb = 0x80,     // number the thumbnail name too
  kPubTimestampThumb = 0x100, // time-stamp the thumbnail name too
  kPubSound = 0x400,          // play a sound after a successful firing
  kPubCompress = 0x1000,      // compress clips with fourCC
  kPubMainClip = 0x2000,      // the main file is a clip (".avi")
  kPubThumbClip = 0x4000,     // the thumbnail is a clip (".avi")
  kPubClipOnMotion = 0x8000,  // add clip frames only on motion
};

// "mpg4", stored little-endian.
constexpr uint32_t kFourCCMpg4 = 0x3467706D;

// The e-mail texts of a task.
struct CPubTaskBuffers {
  std::string to;
  std::string from;
  std::string subject;
  std::string body;
};

// One publish task. The value fields are copied with the record; the objects it owns
// (network threads, clip writers, buffers of a firing) belong to one record only and
// a copy starts without them.
struct PUBINFO : LISTNODE {
  uint32_t type = 0;
  uint32_t interval = 0;
  uint64_t nextDue = 0;  // tick (ms)
  uint32_t lastSecond = 0;
  bool lastSecondValid = false;
  uint32_t motion = 0;
  uint32_t lastStamp = 0;
  uint32_t motionInterval = 0;
  uint64_t holdOffEnd = 0;  // tick (ms); 0 = none
  uint32_t f1 = 0;
  uint32_t startIndex = 0;
  uint32_t stopIndex = 0;
  uint32_t currentIndex = 0;
  uint32_t tnWidth = 0;
  uint32_t tnHeight = 0;
  uint32_t tnPWidth = 0;
  uint32_t tnPHeight = 0;
  uint64_t nextClipFrame = 0;       // tick (ms)
  uint64_t nextThumbClipFrame = 0;  // tick (ms)
  uint32_t aviCapFrames = 0;
  uint32_t aviCapSeconds = 0;
  uint32_t aviPbFrames = 0;
  uint32_t aviPbSeconds = 0;
  uint32_t fourCC = 0;
  // Non-zero while the task pages edit this task; the publishing thread skips it.
  std::atomic<uint32_t> busy{0};

  std::unique_ptr<CPubTaskBuffers> email;
  std::unique_ptr<IFtpUploader> ftpThread[2];    // main file, thumbnail
  std::unique_ptr<IUrlUploader> urlUploader[2];  // main file, thumbnail
  std::unique_ptr<IClipWriter> clipWriter[2];    // main clip, thumbnail clip
  std::unique_ptr<IMailSender> emailSender;
  std::shared_ptr<const std::vector<uint8_t>> uploadData[2];  // main, thumbnail
  uint64_t uploadJournal[2] = {0, 0};  // their uploads' entries in the upload journal
  std::vector<uint8_t> codecData;

  std::string image;
  std::string path;
  std::string filename;
  std::string thumbnailFilename;
  std::string expandedName;
  std::string expandedThumbName;
  std::string str;
  std::string timestampTemplate;
  std::string snd;
  std::string clipFile;
  std::string thumbClipFile;

  PUBINFO() = default;
  PUBINFO(const PUBINFO& other);
  PUBINFO& operator=(const PUBINFO& other);
  ~PUBINFO() override;

  // Copies the value fields of another record, leaving this record's objects alone.
  void CopyValues(const PUBINFO& other);
  // Copies what the user sets (the values the task pages edit) from another record, leaving
  // this record's running state as it is: the counter, the due times, the last firing and
  // the names and clips it made. Taking back an edit so never gives a number again.
  void CopySettings(const PUBINFO& other);
  // Whether another record holds the same settings (its running state aside).
  bool SameSettings(const PUBINFO& other) const;

 private:
  friend class CPubList;
  // Guarded by the list's pin mutex. pins_: held by a publishing pass; running_: the
  // pass is working on the task now; orphaned_: removed while pinned, freed when the
  // last pin goes.
  uint32_t pins_ = 0;
  bool running_ = false;
  bool orphaned_ = false;
};

// Fills a fresh record with the defaults of a new task.
void InitPubInfo(PUBINFO& info);
// Frees the objects a record owns and clears their pointers.
void FreePubInfo(PUBINFO& info);
// Sets F1 0x2000 and 0x4000 from the file name extensions (exactly "avi").
void UpdateClipFlags(PUBINFO& info);

// Direction of SerializePubInfo.
enum class PubSerialize { kWrite, kRead };
// Writes a task's values into a value list under the names the task pages use, or
// reads them back with the new-task defaults. False for a failed write.
bool SerializePubInfo(PubSerialize direction, PUBINFO& info, CRegValueList& values);

// The task list. Any thread may add, find or remove tasks; the publishing thread pins
// the task it works on, so a task removed meanwhile is unlinked at once and freed only
// when the pass lets go of it.
class CPubList : public TLockedList<PUBINFO> {
 public:
  static constexpr const char* kUserAgent = "Marrowfield Software (Marrowfield_Software)";

  CPubList() = default;
  ~CPubList() override;

  // Appends a copy of the record with objects of its own: the e-mail texts (copied from
  // the record's when it has them) and CodecData. The record keeps its own objects.
  PUBINFO* AddTask(const PUBINFO& record);

  // "Publishing.cfg". Save reports the write's result (any thread; the values are read
  // under the list's lock, so whoever changes a task's values holds it too); Load appends
  // to the list and is false when the file cannot be read.
  bool Save(const std::string& fileName);
  bool Load(const std::string& fileName);
  // The list's own save and load are the task file's writer and reader (1 or 0).
  uint32_t SaveRaw(const std::string& fileName) override { return Save(fileName) ? 1 : 0; }
  uint32_t LoadRaw(const std::string& fileName, bool append) override {
    if (!append) Clear();
    return Load(fileName) ? 1 : 0;
  }

  bool Remove(LISTNODE* node, bool deleteIt) override;
  void Clear() override;

  // Marks a task busy (the pages edit it) or free again. Marking it busy waits up to
  // waitMs until the publishing thread has let go of it; false when it still holds it
  // (the flag stays set, so the thread skips it from its next look on).
  bool SetBusy(PUBINFO* task, bool busy, uint32_t waitMs = 3000);

  // For the publishing pass: the tasks in list order, each pinned (empty on a lock
  // time-out). Every pinned task is released with Unpin.
  std::vector<PUBINFO*> PinAll();
  // Starts work on a pinned task: false when it is busy or was removed meanwhile.
  bool BeginTask(PUBINFO* task);
  void EndTask(PUBINFO* task);
  // Releases one pin; frees a task that was removed while pinned.
  void Unpin(PUBINFO* task);

 protected:
  // A task has its own objects before it is linked: the publishing thread may take it up
  // as soon as it is in the list.
  LISTNODE* NewNode(const LISTNODE* data) override;
  void OnDelete(LISTNODE* node) override;
  uint32_t NodeSize() const override;

 private:
  std::mutex pinMutex_;
  std::condition_variable taskEnded_;
  // One save at a time, from reading the tasks to the file's rename: the publishing
  // thread's counter saves and the interface's saves never put an older copy last.
  std::mutex saveMutex_;
};
