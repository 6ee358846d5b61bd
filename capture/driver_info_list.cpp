/*
 * Keeps one record for each capture device asked for and binds it to a grab thread that draws into
 * the record's frame canvas. GetDriver finds or makes the record under the list's lock, then
 * connects it with that lock released, since connecting waits for a first frame. Connects to one
 * record run one at a time and pause after a failure. The canvas is created and the detector's
 * settings are loaded under the record's frame lock, which the drawing of frames shares. Settings
 * live in one key per device.
 */
#include "capture/driver_info_list.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "capture/capture_driver.h"
#include "foundation/event_log.h"
#include "foundation/key_tree.h"
#include "foundation/mutex_lock.h"
#include "imaging/image_fx.h"
#include "imaging/offscreen_canvas.h"
#include "platform/ticks.h"

namespace {

constexpr size_t kMaxSoundPath = 1023;

// "Capture device 2 "USB Camera"", without the name when there is no such device: the
// title of its connect failures.
std::string DeviceText(uint32_t driverIndex) {
  std::string text = "Capture device " + std::to_string(driverIndex);
  for (const DRIVERENTRY& e : GetCaptureCatalog()->Enumerate()) {
    if (e.index == driverIndex) return text + " \"" + e.name + "\"";
  }
  return text;
}

// Rounds up to whole minutes: 60000 ms gives "1 minute", 60001 ms gives "2 minutes".
std::string SpanText(uint64_t ms) {
  const uint64_t minutes = (ms + 59999) / 60000;
  return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
}

}  // namespace

DRIVERINFO::DRIVERINFO() = default;
DRIVERINFO::~DRIVERINFO() = default;

CDriverInfoList::CDriverInfoList(CKeyTree* videoSettings, IFrameSink* sink) : settings_(videoSettings), sink_(sink) {}

CDriverInfoList::~CDriverInfoList() { Clear(); }

void CDriverInfoList::Clear() {
  // Each record goes with the list's lock free: a grab thread looks its record up under that
  // lock as each frame arrives, and freeing the record waits for that thread to stop, which
  // it would otherwise do only once the lookup had waited out the lock's time-out.
  while (DRIVERINFO* d = FirstItem()) {
    // A failed removal leaves the record first in the list, so going on would pick it again
    // without end.
    if (!TLockedList<DRIVERINFO>::Remove(d, false)) break;
    DeleteNode(d);
  }
}

std::string CDriverInfoList::KeyName(uint32_t driverIndex) { return "Driver " + std::to_string(driverIndex); }

uint64_t CDriverInfoList::Now() const { return clock_ ? clock_() : platform::TickCount(); }

void CDriverInfoList::ConnectFailed(DRIVERINFO& info, const char* what, const std::string& reason) {
  const uint64_t now = Now();
  // Zero in connectFailedAt means no failure is pending, so a failure at tick 0 is stored as 1.
  info.connectFailedAt = now ? now : 1;
  ++info.failedConnects;
  // Repeats counted so far are reported before this failure is added to the count; Occurred below
  // then decides whether this one gets an entry of its own.
  if (info.connectFailures.Due(now)) {
    const CRepeatSummary::Count c = info.connectFailures.Take(now);
    if (c.occurrences > 0) {
      LogMessage(DeviceText(info.driverIndex).c_str(),
                 (std::string(what) + ": " + std::to_string(c.occurrences) + " more failed tries in the last " +
                  SpanText(c.spanMs)).c_str(),
                 nullptr, kLogError | kLogNoPopup);
    }
  }
  if (info.connectFailures.Occurred(now)) {
    std::string text = what;
    if (!reason.empty()) text += ": " + reason;
    text += "; it is tried again every " + std::to_string(kConnectRetryMs / 1000) + " s";
    LogMessage(DeviceText(info.driverIndex).c_str(), text.c_str(), nullptr, kLogError);
  }
}

// Lifts the retry pause at every success, but logs only when tries had failed: after three of
// them, "Connected again after 3 failed tries".
void CDriverInfoList::ConnectWorked(DRIVERINFO& info) {
  info.connectFailedAt = 0;
  if (info.failedConnects == 0) return;
  info.connectFailures.End(Now());
  LogMessage(DeviceText(info.driverIndex).c_str(),
             ("Connected again after " + std::to_string(info.failedConnects) + " failed tries").c_str(), nullptr,
             kLogInformation);
  info.failedConnects = 0;
}

// The caller holds the list's lock; the walk follows links that another thread could otherwise
// change.
DRIVERINFO* CDriverInfoList::FindLocked(uint32_t driverIndex) {
  for (DRIVERINFO* d = FirstItem(); d; d = NextItem(d)) {
    if (d->driverIndex == driverIndex) return d;
  }
  return nullptr;
}

// The lock covers the search only, not the caller's use of the record. Null means no such record
// or a lock that timed out.
DRIVERINFO* CDriverInfoList::FindDriver(uint32_t driverIndex) {
  CMutexGuard guard(Mutex(), LockTimeoutMs());
  if (!guard) return nullptr;
  return FindLocked(driverIndex);
}

// Null means the list's lock timed out or the record could not be made or linked. A record whose
// connect failed is still returned, so a caller must not take a result as a working device.
DRIVERINFO* CDriverInfoList::GetDriver(uint32_t driverIndex) {
  DRIVERINFO* info = nullptr;
  bool created = false;
  {
    CMutexGuard guard(Mutex(), LockTimeoutMs());
    if (!guard) return nullptr;
    info = FindLocked(driverIndex);
    if (!info) {
      // Made whole before it is linked, so that no other thread sees half a record.
      std::unique_ptr<DRIVERINFO> node;
      try {
        node = std::make_unique<DRIVERINFO>();
        node->driverIndex = driverIndex;
        node->inUse = 0;
        node->FrameRate = kDefaultRate;
        node->frameCanvas = std::make_unique<COffscreenCanvas>();
        node->averageCanvas = std::make_unique<COffscreenCanvas>();
        node->grabThread = std::make_unique<CCaptureThread>();
        node->effects = std::make_unique<CImageFx>();
      } catch (...) {
        return nullptr;
      }
      MotionInit(&node->motion);
      node->size = NodeSize();
      node->hasName = false;
      // Runs after the effects object and motion state exist, because it fills both. Without a
      // saved key it returns false and the default rate set above stays.
      LoadSettings(node.get());
      if (!Link(node.get(), nullptr)) {
        // The members are taken down here; node still owns the record itself and frees it on
        // return.
        OnDelete(node.get());
        return nullptr;
      }
      info = node.release();
      created = true;
    }
  }
  // The list's lock is free again here: the grab thread needs it for each arriving frame, and
  // Connect waits for one.
  if (created) {
    Connect(info);
    // Connect sets the rate only when it succeeds; this gives it to the thread of a failed device
    // too.
    info->grabThread->SetFrameRate(info->FrameRate);
  } else if (!info->grabThread->IsConnected()) {
    // Each lookup of a disconnected record tries again, held back by the retry pause in Connect.
    Connect(info);
  }
  return info;
}

// Replaces the value of a known id in place, so setting the same control twice keeps one entry
// with the later value.
void DRIVERINFO::SetChosenControl(uint32_t id, int32_t value) {
  std::lock_guard<std::mutex> lock(controlsLock);
  for (auto& c : controls) {
    if (c.first == id) {
      c.second = value;
      return;
    }
  }
  controls.emplace_back(id, value);
}

// Returns a copy, so Connect can send the values to the device without holding controlsLock.
std::vector<std::pair<uint32_t, int32_t>> DRIVERINFO::ChosenControls() {
  std::lock_guard<std::mutex> lock(controlsLock);
  return controls;
}

namespace {

// "Controls": "id=value" pairs separated by ';'; pairs that cannot be read are skipped.
std::string ControlsText(const std::vector<std::pair<uint32_t, int32_t>>& controls) {
  std::string text;
  for (const auto& [id, value] : controls) {
    if (!text.empty()) text += ';';
    text += std::to_string(id) + '=' + std::to_string(value);
  }
  return text;
}

// For example "3=10;x=1;5=" yields only 3 with 10: "x" is no number and the last pair has no
// value.
std::vector<std::pair<uint32_t, int32_t>> ParseControls(const std::string& text) {
  std::vector<std::pair<uint32_t, int32_t>> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    const std::string pair = text.substr(start, end - start);
    const size_t eq = pair.find('=');
    char* rest = nullptr;
    if (eq != std::string::npos && eq > 0) {
      const unsigned long id = std::strtoul(pair.c_str(), &rest, 10);
      // The number must end exactly at the '=', which rejects ids with other text in them.
      const bool idOk = rest == pair.c_str() + eq;
      const long value = std::strtol(pair.c_str() + eq + 1, &rest, 10);
      // An empty value is refused explicitly because strtol would read it as 0. The range checks
      // matter where long is wider than 32 bits, as the casts would cut the number.
      if (idOk && *rest == '\0' && eq + 1 < pair.size() && id <= 0xFFFFFFFFul && value >= INT32_MIN && value <= INT32_MAX)
        out.emplace_back(static_cast<uint32_t>(id), static_cast<int32_t>(value));
    }
    start = end + 1;
  }
  return out;
}

}  // namespace

bool CDriverInfoList::Connect(DRIVERINFO* info) {
  if (!info || !info->grabThread) return false;
  CCaptureThread& grab = *info->grabThread;
  if (grab.IsConnected()) return true;
  // Waits longer than one first-frame wait, so that a caller arriving during another's connect can
  // usually see its outcome instead of giving up.
  if (!TryLockFor(info->connectLock, kFirstFrameWaitMs + 2000)) return false;
  std::unique_lock<std::timed_mutex> serial(info->connectLock, std::adopt_lock);
  if (grab.IsConnected()) return true;  // another caller connected it meanwhile
  // Within kConnectRetryMs of the last failure the device is left alone, so frequent lookups, one
  // per composition for instance, return at once.
  const uint64_t failed = info->connectFailedAt.load();
  if (failed && Now() - failed < kConnectRetryMs) return false;

  char windowName[32];
  std::snprintf(windowName, sizeof windowName, "Live Video %lu", static_cast<unsigned long>(info->driverIndex));
  // Must come before the connect, which is when the size is asked for; 0 x 0 keeps the device's
  // own.
  grab.SetPreferredFrameSize(info->frameWidth, info->frameHeight);
  if (!grab.Create(windowName) || !grab.Connect(info->driverIndex)) {
    ConnectFailed(*info, "Unable to connect capture device", grab.LastError());
    return false;
  }
  VIDEOFORMAT format;
  if (!grab.GetVideoFormat(&format)) {
    ConnectFailed(*info, "Unable to get video information", grab.LastError());
    grab.Disconnect();
    return false;
  }
  {
    // Readers may be using the old canvas, so it is remade under the frame lock. The lock ends
    // with this block: a frame finding it taken would be skipped, including the first one awaited
    // below.
    CMutexGuard frame(info->frameLock);
    if (!frame || !info->frameCanvas->Create(nullptr, 0, 0, format.width, format.height)) {
      ConnectFailed(*info, "Unable to create video memory", {});
      grab.Disconnect();
      return false;
    }
  }
  ConnectWorked(*info);
  // A new connection opens the device with its own values: the user's come back.
  for (const auto& [id, value] : info->ChosenControls()) grab.SetControl(id, value);
  // The target goes in before the callbacks, so the first frame already has a canvas to be drawn
  // into.
  grab.SetFrameTarget(info->frameCanvas.get(), &info->frameLock, sink_, WM_CAPTURE_FRAME);
  grab.InstallCallbacks();
  grab.SetFrameRate(info->FrameRate);
  grab.RequestFrame();
  // The outcome is not checked: a device that sends no frame in time still counts as connected,
  // and its canvas may have no picture yet.
  grab.WaitFrame(kFirstFrameWaitMs);
  return true;
}

// Changes the running thread only. The record's FrameRate stays, so GetFrameRate and SaveSettings
// still give the stored rate, and a later Connect returns to it. A device without a record gives
// false; none is made.
bool CDriverInfoList::SetFrameRate(uint32_t driverIndex, uint32_t rate) {
  DRIVERINFO* info = FindDriver(driverIndex);
  if (!info || !info->grabThread) return false;
  if (!info->grabThread->IsConnected()) Connect(info);
  info->grabThread->SetFrameRate(rate);
  return true;
}

// A negative rate gives each record in use its own stored rate, any other value goes to all of
// those, and records not in use drop to 0. With stored rates 5 and 10, -1 gives 5 and 10, while 2
// gives 2 and 2.
void CDriverInfoList::ApplyFrameRate(int rate) {
  std::vector<DRIVERINFO*> records;
  {
    CMutexGuard guard(Mutex(), LockTimeoutMs());
    if (!guard) return;
    // Only the pointers are gathered under the lock, because the Connect calls below may wait
    // long.
    for (DRIVERINFO* d = FirstItem(); d; d = NextItem(d)) records.push_back(d);
  }
  for (DRIVERINFO* d : records) {
    if (!d->grabThread) continue;
    CCaptureThread& grab = *d->grabThread;
    if (!d->inUse) {
      if (grab.GetFrameRate() != 0) grab.SetFrameRate(0);
      continue;
    }
    const uint32_t want = rate < 0 ? d->FrameRate.load() : static_cast<uint32_t>(rate);
    if (grab.IsConnected() && grab.GetFrameRate() == want) continue;
    if (!grab.IsConnected()) Connect(d);
    grab.SetFrameRate(want);
  }
}

uint32_t CDriverInfoList::GetFrameRate(uint32_t driverIndex) {
  DRIVERINFO* info = FindDriver(driverIndex);
  return info ? info->FrameRate.load() : kDefaultRate;
}

bool CDriverInfoList::LoadSettings(DRIVERINFO* info) {
  if (!info) return false;
  CRegValueList* key = settings_ ? settings_->GetKey(KeyName(info->driverIndex).c_str()) : nullptr;
  // The detector may be running on the grab thread: its state changes under the frame lock.
  CMutexGuard frame(info->frameLock);
  if (!frame) return false;
  MotionDetectorState& m = info->motion;
  // Without a key only the motion state is reset, with detection off; rate, frame size, controls
  // and effects keep what they had.
  if (!key) {
    MotionFree(&m);
    m.enabled = m.cellStep = m.weight = m.noise = m.scanType = 0;
    m.brightnessLevel = 0;
    m.motionLevel = 0;
    m.detectionStamp = 0;
    m.peakChange = 0;
    m.cellCount = 0;
    m.columns = m.rows = 0;
    m.passes = 0;
    m.thBright = 500;
    m.thMotion = 500;
    return false;
  }
  MotionInit(&m);
  m.thMotion = static_cast<int32_t>(key->GetDword("THMotion", 500));
  m.thBright = static_cast<int32_t>(key->GetDword("THBright", 500));
  m.scanType = key->GetDword("ScanType", 0);
  m.enabled = key->GetDword("EnableMotionDetection", 0);
  info->FrameAvgWeight = key->GetDword("FrameAvgWeight", 50);
  info->FrameRate = key->GetDword("FrameRate", kDefaultRate);
  info->Flags1 = key->GetDword("Flags1", 0);
  info->frameWidth = key->GetDword("FrameWidth", 0);
  info->frameHeight = key->GetDword("FrameHeight", 0);
  std::string controls;
  if (!key->GetString("Controls", controls)) controls.clear();
  {
    std::lock_guard<std::mutex> lock(info->controlsLock);
    // The whole list is replaced, so controls chosen since the last save are dropped by a reload.
    info->controls = ParseControls(controls);
  }
  std::string sound;
  if (!key->GetString("MotionSound", sound)) sound.clear();
  if (sound.size() > kMaxSoundPath) sound.resize(kMaxSoundPath);
  info->MotionSound = sound;
  // Effects that cannot be loaded are cleared, so those of an earlier load do not stay active.
  if (info->effects && !info->effects->LoadFromValueList(key, "ImageFx")) info->effects->Functions().Clear();
  return true;
}

bool CDriverInfoList::SaveSettings(DRIVERINFO* info) {
  if (!info || !settings_) return false;
  CRegValueList* key = settings_->GetOrAddKey(KeyName(info->driverIndex).c_str());
  if (!key) return false;
  // The chain stops at the first write that fails; values written before it stay in the key.
  bool ok = key->SetDword("THMotion", static_cast<uint32_t>(info->motion.thMotion)) &&
            key->SetDword("THBright", static_cast<uint32_t>(info->motion.thBright)) &&
            key->SetDword("ScanType", info->motion.scanType) &&
            key->SetDword("EnableMotionDetection", info->motion.enabled) &&
            key->SetDword("FrameAvgWeight", info->FrameAvgWeight) && key->SetDword("FrameRate", info->FrameRate) &&
            key->SetDword("Flags1", info->Flags1) && key->SetString("MotionSound", info->MotionSound.c_str());
  if (ok && info->effects) ok = info->effects->SaveToValueList(key, "ImageFx");
  // A chosen frame size is kept only where one was chosen, so other keys stay as they were.
  if (ok && (info->frameWidth || info->frameHeight)) {
    ok = key->SetDword("FrameWidth", info->frameWidth) && key->SetDword("FrameHeight", info->frameHeight);
  }
  const auto controls = info->ChosenControls();
  // An empty list writes nothing, so a "Controls" value already in the key remains.
  if (ok && !controls.empty()) ok = key->SetString("Controls", ControlsText(controls).c_str());
  return ok;
}

void CDriverInfoList::SaveAll() {
  CMutexGuard guard(Mutex(), LockTimeoutMs());
  if (!guard) return;
  // A record that fails to save does not keep the later ones from being saved.
  for (DRIVERINFO* d = FirstItem(); d; d = NextItem(d)) SaveSettings(d);
}

// The thread stops first because it draws into the frame canvas through a plain pointer and takes
// the record's frame lock; freeing the canvases earlier would leave it drawing into freed memory.
void CDriverInfoList::OnDelete(LISTNODE* node) {
  auto* info = static_cast<DRIVERINFO*>(node);
  if (info->grabThread) {
    // The thread's own stop: it allows for a grab still waiting for its lock.
    info->grabThread->Stop();
    info->grabThread.reset();
  }
  info->frameCanvas.reset();
  info->averageCanvas.reset();
  info->effects.reset();
  MotionFree(&info->motion);
  CLockedList::OnDelete(node);
}

// With averaging on but no average made yet, the plain frame is used, so a picture shows from the
// first frame. The record keeps ownership, and WithDriverPicture holds the frame lock around this
// call and the use of its result.
const COffscreenCanvas* DriverPicture(const DRIVERINFO& info) {
  if ((info.Flags1 & kDriverFrameAveraging) && info.averageCanvas && info.averageCanvas->IsCreated()) {
    return info.averageCanvas.get();
  }
  return info.frameCanvas.get();
}
