#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "capture/capture_thread.h"
#include "capture/frame_sink.h"
#include "capture/motion_detector.h"
#include "foundation/locked_list.h"
#include "foundation/mutex_lock.h"
#include "foundation/repeat_summary.h"

class CImageFx;
class CKeyTree;
class COffscreenCanvas;

// Flags1 bits of a driver.
enum : uint32_t {
  kDriverMotionMap = 1,
  kDriverMotionSound = 2,
  kDriverFrameAveraging = 4,
};

// One capture driver in use. The canvases are guarded by frameLock: the grab thread
// holds it while it draws a frame and runs the per-frame work, every other reader
// (composition, the web server, capture mode) takes it, bounded, before reading them,
// and nobody keeps a canvas pointer past the lock. The settings fields are atomic, read
// by several threads and written by the interface thread.
struct DRIVERINFO : LISTNODE {
  DRIVERINFO();
  ~DRIVERINFO() override;

  uint32_t driverIndex = 0;
  std::atomic<uint32_t> Flags1{0};
  std::atomic<uint32_t> inUse{0};
  std::atomic<uint32_t> FrameAvgWeight{0};  // per cent, clamped 1..99 when used
  std::atomic<uint32_t> FrameRate{0};
  // The frame size asked of the device at connect ("FrameWidth"/"FrameHeight"); 0: its own.
  std::atomic<uint32_t> frameWidth{0};
  std::atomic<uint32_t> frameHeight{0};
  // The source settings the user chose (control id, value), stored as "Controls" and set
  // on the device at every connect; guarded by controlsLock.
  std::mutex controlsLock;
  std::vector<std::pair<uint32_t, int32_t>> controls;
  void SetChosenControl(uint32_t id, int32_t value);
  std::vector<std::pair<uint32_t, int32_t>> ChosenControls();

  CMutexLock frameLock;
  std::unique_ptr<COffscreenCanvas> frameCanvas;
  std::unique_ptr<COffscreenCanvas> averageCanvas;
  std::unique_ptr<CCaptureThread> grabThread;
  MotionDetectorState motion;
  std::unique_ptr<CImageFx> effects;  // applied to every frame; stored as "ImageFx"
  std::string MotionSound;  // at most 1023 bytes; empty: the built-in sound

  // When the last connect attempt failed (ticks), so that callers on every frame do not
  // retry, and log, a missing device many times a second.
  std::atomic<uint64_t> connectFailedAt{0};
  std::timed_mutex connectLock;
  // A device that stays missing fails every retry: the first failure is logged, the rest
  // are summed up once an hour and when it connects again. Guarded by connectLock.
  CRepeatSummary connectFailures{1, 60 * 60000, 60 * 60000};
  uint64_t failedConnects = 0;  // since the last connect that worked
};

// The capture drivers the program uses, one record per driver index, made on first
// demand. The main window owns the one list; any thread may look records up. Records are
// removed only by clearing the list, after which every grab thread has stopped.
class CDriverInfoList : public TLockedList<DRIVERINFO> {
 public:
  static constexpr uint32_t kDefaultRate = 30;
  static constexpr uint64_t kConnectRetryMs = 5000;
  static constexpr uint32_t kFirstFrameWaitMs = 3000;

  // `videoSettings` is the key tree of "Video.cfg"; `sink` gets every frame. Both belong to
  // the caller and must outlive the list (either may be null).
  explicit CDriverInfoList(CKeyTree* videoSettings = nullptr, IFrameSink* sink = nullptr);
  ~CDriverInfoList() override;

  // Replaces platform::TickCount for the connect retries and their log (tests).
  using Clock = std::function<uint64_t()>;
  void SetClock(Clock clock) { clock_ = std::move(clock); }

  void SetVideoSettings(CKeyTree* tree) { settings_ = tree; }
  void SetFrameSink(IFrameSink* sink) { sink_ = sink; }

  // The record, made, loaded and connected when there is none yet; null when it cannot be made.
  DRIVERINFO* GetDriver(uint32_t driverIndex);
  DRIVERINFO* FindDriver(uint32_t driverIndex);
  bool Connect(DRIVERINFO* info);
  bool SetFrameRate(uint32_t driverIndex, uint32_t rate);
  // -1: each record's own FrameRate. Records not in use idle at rate 0.
  void ApplyFrameRate(int rate);
  uint32_t GetFrameRate(uint32_t driverIndex);
  bool LoadSettings(DRIVERINFO* info);
  bool SaveSettings(DRIVERINFO* info);
  void SaveAll();
  // Stops every grab thread and frees every record, each taken out of the list first.
  void Clear() override;

  // "Driver %lu".
  static std::string KeyName(uint32_t driverIndex);

 protected:
  void OnDelete(LISTNODE* node) override;
  uint32_t NodeSize() const override { return kRawHeaderSize + 64; }

 private:
  DRIVERINFO* FindLocked(uint32_t driverIndex);
  uint64_t Now() const;
  // Logs a failed connect (the first one, then the sums), with connectLock held.
  void ConnectFailed(DRIVERINFO& info, const char* what, const std::string& reason);
  void ConnectWorked(DRIVERINFO& info);

  CKeyTree* settings_;
  IFrameSink* sink_;
  Clock clock_;
};

// The picture of a driver that consumers show: the averaged frame while averaging is on
// and it has content, else the frame. Call with the record's frameLock held.
const COffscreenCanvas* DriverPicture(const DRIVERINFO& info);
