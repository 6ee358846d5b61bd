/*
 * Holds the task record's copy rules and the list that lets tasks be removed while they are in
 * use. Copying a record takes its values but not the objects it owns, nor its codec data; NewNode
 * adds the e-mail texts and codec data for a new task. A user of the tasks calls PinAll, brackets
 * work on each with BeginTask and EndTask, and ends with Unpin. Removing a pinned task for
 * deletion only unlinks it, and the last Unpin deletes it. Where both locks are needed, the list's
 * is taken before pinMutex_.
 */
#include "publish/pub_info.h"

#include <chrono>
#include <string>
#include <tuple>
#include <utility>

namespace {

// The text after the last '.' of the file-name part, or "".
std::string ExtensionOf(const std::string& name) {
  const size_t slash = name.find_last_of("\\/");
  const size_t dot = name.rfind('.');
  // A dot before the last separator belongs to a folder: "cam.1/shot" gives "", while
  // "cam.1/shot.avi" gives "avi".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return name.substr(dot + 1);
}

}  // namespace

PUBINFO::PUBINFO(const PUBINFO& other) : LISTNODE(other) { CopyValues(other); }

// The target keeps its own threads, buffers and codec data; only the plain values are replaced.
PUBINFO& PUBINFO::operator=(const PUBINFO& other) {
  if (this != &other) {
    LISTNODE::operator=(other);
    CopyValues(other);
  }
  return *this;
}

PUBINFO::~PUBINFO() { FreePubInfo(*this); }

// Lists every copied field by hand, so a new one is lost in copies until it is added here. A new
// setting also belongs in SameSettings, and a field that firing changes in RunningState with its
// two helpers.
void PUBINFO::CopyValues(const PUBINFO& o) {
  type = o.type;
  interval = o.interval;
  nextDue = o.nextDue;
  lastSecond = o.lastSecond;
  lastSecondValid = o.lastSecondValid;
  motion = o.motion;
  lastStamp = o.lastStamp;
  motionInterval = o.motionInterval;
  holdOffEnd = o.holdOffEnd;
  f1 = o.f1;
  startIndex = o.startIndex;
  stopIndex = o.stopIndex;
  currentIndex = o.currentIndex;
  tnWidth = o.tnWidth;
  tnHeight = o.tnHeight;
  tnPWidth = o.tnPWidth;
  tnPHeight = o.tnPHeight;
  nextClipFrame = o.nextClipFrame;
  nextThumbClipFrame = o.nextThumbClipFrame;
  aviCapFrames = o.aviCapFrames;
  aviCapSeconds = o.aviCapSeconds;
  aviPbFrames = o.aviPbFrames;
  aviPbSeconds = o.aviPbSeconds;
  fourCC = o.fourCC;
  image = o.image;
  path = o.path;
  filename = o.filename;
  thumbnailFilename = o.thumbnailFilename;
  expandedName = o.expandedName;
  expandedThumbName = o.expandedThumbName;
  str = o.str;
  timestampTemplate = o.timestampTemplate;
  snd = o.snd;
  clipFile = o.clipFile;
  thumbClipFile = o.thumbClipFile;
}

namespace {

// What firing changes, as opposed to what the user sets.
struct RunningState {
  // TakeRunningState fills this by position, so the order of the fields here must match its list.
  uint64_t nextDue, holdOffEnd, nextClipFrame, nextThumbClipFrame;
  uint32_t lastSecond, lastStamp, currentIndex;
  bool lastSecondValid;
  std::string expandedName, expandedThumbName, clipFile, thumbClipFile;
};

RunningState TakeRunningState(const PUBINFO& t) {
  return RunningState{t.nextDue,      t.holdOffEnd,   t.nextClipFrame,     t.nextThumbClipFrame,
                      t.lastSecond,   t.lastStamp,    t.currentIndex,      t.lastSecondValid,
                      t.expandedName, t.expandedThumbName, t.clipFile,     t.thumbClipFile};
}

void PutRunningState(PUBINFO& t, RunningState&& s) {
  t.nextDue = s.nextDue;
  t.holdOffEnd = s.holdOffEnd;
  t.nextClipFrame = s.nextClipFrame;
  t.nextThumbClipFrame = s.nextThumbClipFrame;
  t.lastSecond = s.lastSecond;
  t.lastStamp = s.lastStamp;
  t.currentIndex = s.currentIndex;
  t.lastSecondValid = s.lastSecondValid;
  t.expandedName = std::move(s.expandedName);
  t.expandedThumbName = std::move(s.expandedThumbName);
  t.clipFile = std::move(s.clipFile);
  t.thumbClipFile = std::move(s.thumbClipFile);
}

}  // namespace

// Takes over the other task's settings without disturbing this one's progress: at currentIndex 7,
// copying from a task at 1 leaves 7, while startIndex and stopIndex follow the other. CopyValues
// overwrites everything, hence the running state is set aside first and put back last.
void PUBINFO::CopySettings(const PUBINFO& other) {
  RunningState kept = TakeRunningState(*this);
  CopyValues(other);
  PutRunningState(*this, std::move(kept));
}

// Leaves out what firing changes, currentIndex included, so a task that has run still equals its
// unfired copy. Codec data and e-mail texts are not compared, so true says nothing about them.
bool PUBINFO::SameSettings(const PUBINFO& o) const {
  auto settings = [](const PUBINFO& t) {
    // std::tie makes tuples of references, so no strings are copied for the comparison.
    return std::tie(t.type, t.interval, t.motion, t.motionInterval, t.f1, t.startIndex, t.stopIndex, t.tnWidth,
                    t.tnHeight, t.tnPWidth, t.tnPHeight, t.aviCapFrames, t.aviCapSeconds, t.aviPbFrames,
                    t.aviPbSeconds, t.fourCC, t.image, t.path, t.filename, t.thumbnailFilename, t.str,
                    t.timestampTemplate, t.snd);
  };
  return settings(*this) == settings(o);
}

// Sets only these fields and leaves the others as they are, so it does not reset a record that was
// in use.
void InitPubInfo(PUBINFO& info) {
  info.f1 = kPubCompress;
  info.interval = 30;
  info.motionInterval = 30;
  info.startIndex = 1;
  info.stopIndex = 10;
  info.currentIndex = 1;
  info.tnWidth = 64;
  info.tnHeight = 48;
  info.tnPWidth = 25;
  info.tnPHeight = 25;
  info.aviCapFrames = 1;
  info.aviCapSeconds = 2;
  info.aviPbFrames = 8;
  info.aviPbSeconds = 1;
  info.fourCC = kFourCCMpg4;
}

// Can run twice on one record, from OnDelete and again from the destructor; the second time the
// pointers are already empty.
void FreePubInfo(PUBINFO& info) {
  // Threads first: they may still read the data buffers.
  for (auto& t : info.ftpThread) t.reset();
  for (auto& u : info.urlUploader) u.reset();
  info.emailSender.reset();
  info.email.reset();
  for (auto& w : info.clipWriter) w.reset();
  for (auto& d : info.uploadData) d.reset();
  info.codecData.clear();
}

void UpdateClipFlags(PUBINFO& info) {
  // Both bits are cleared first, so a name changed from "a.avi" to "a.jpg" loses its clip flag;
  // the other bits of f1 stay.
  info.f1 &= ~(kPubMainClip | kPubThumbClip);
  if (ExtensionOf(info.filename) == "avi") info.f1 |= kPubMainClip;
  if (ExtensionOf(info.thumbnailFilename) == "avi") info.f1 |= kPubThumbClip;
}

// Emptied here because virtual calls no longer reach this class once the base destructor runs.
CPubList::~CPubList() { Clear(); }

PUBINFO* CPubList::AddTask(const PUBINFO& record) { return AddItem(&record); }

// A null record gives a task with default values. Either way the new task gets e-mail buffers of
// its own, whatever its type.
LISTNODE* CPubList::NewNode(const LISTNODE* data) {
  const auto* record = static_cast<const PUBINFO*>(data);
  auto* task = record ? new PUBINFO(*record) : new PUBINFO();
  // The copy took the values; the objects are the new task's own.
  task->email = std::make_unique<CPubTaskBuffers>(record && record->email ? *record->email : CPubTaskBuffers{});
  if (record) task->codecData = record->codecData;
  return task;
}

bool CPubList::Remove(LISTNODE* node, bool deleteIt) {
  if (!node) return false;
  CMutexGuard guard(Mutex(), LockTimeoutMs());
  if (!guard) return false;
  auto* task = static_cast<PUBINFO*>(node);
  bool pinned;
  {
    std::lock_guard<std::mutex> pins(pinMutex_);
    pinned = task->pins_ > 0;
    // The pin lock stays held across the unlinking and the mark. Otherwise the last Unpin could
    // slip in between, see no orphan and leave the task undeleted.
    if (pinned && deleteIt) {
      if (!TLockedList::Remove(node, false)) return false;
      task->orphaned_ = true;
      return true;
    }
  }
  // No new pin can appear after the pin lock is released, since PinAll needs the list lock still
  // held here. A pinned task removed without deletion is just unlinked and remains the caller's.
  return TLockedList::Remove(node, deleteIt);
}

void CPubList::Clear() {
  // Remove takes the same mutex again, so it must allow repeated locking by one thread.
  CMutexGuard guard(Mutex(), LockTimeoutMs());
  while (LISTNODE* node = First()) {
    // A refused Remove leaves the node first in the list, and without the break the loop would
    // never end.
    if (!Remove(node, true)) break;
  }
}

// Setting busy makes BeginTask refuse the task, then waits for a run in progress to end. After a
// time-out it returns false with busy still set, so the caller has to clear it. Clearing never
// waits.
bool CPubList::SetBusy(PUBINFO* task, bool busy, uint32_t waitMs) {
  if (!task) return false;
  std::unique_lock<std::mutex> pins(pinMutex_);
  task->busy = busy ? 1 : 0;
  if (!busy) return true;
  return taskEnded_.wait_for(pins, std::chrono::milliseconds(waitMs), [task] { return !task->running_; });
}

// Each task returned needs one Unpin. An empty result can also mean that the list lock timed out.
std::vector<PUBINFO*> CPubList::PinAll() {
  std::vector<PUBINFO*> tasks;
  CMutexGuard guard(Mutex(), LockTimeoutMs());
  if (!guard) return tasks;
  std::lock_guard<std::mutex> pins(pinMutex_);
  for (PUBINFO* t = FirstItem(); t; t = NextItem(t)) {
    ++t->pins_;
    tasks.push_back(t);
  }
  return tasks;
}

// On false the task must not be run and EndTask is not due, but the caller's pin still has to be
// released.
bool CPubList::BeginTask(PUBINFO* task) {
  std::lock_guard<std::mutex> pins(pinMutex_);
  if (task->orphaned_ || task->busy) return false;
  task->running_ = true;
  return true;
}

void CPubList::EndTask(PUBINFO* task) {
  {
    std::lock_guard<std::mutex> pins(pinMutex_);
    task->running_ = false;
  }
  // Wakes all waiters, because SetBusy calls for different tasks share this one condition.
  taskEnded_.notify_all();
}

void CPubList::Unpin(PUBINFO* task) {
  bool free = false;
  {
    std::lock_guard<std::mutex> pins(pinMutex_);
    if (task->pins_ > 0) --task->pins_;
    // Decided under the lock, acted on after it. A removed task with two pins survives the first
    // Unpin and is deleted by the second.
    free = task->pins_ == 0 && task->orphaned_;
  }
  // Unlinked already, so no other thread can reach it.
  if (free) DeleteNode(task);
}

void CPubList::OnDelete(LISTNODE* node) {
  // The task's threads and buffers are released before the base class handles the node.
  FreePubInfo(*static_cast<PUBINFO*>(node));
  TLockedList::OnDelete(node);
}

uint32_t CPubList::NodeSize() const { return kRawHeaderSize + static_cast<uint32_t>(sizeof(PUBINFO)); }
