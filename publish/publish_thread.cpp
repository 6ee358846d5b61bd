#include "publish/publish_thread.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "foundation/event_log.h"
#include "foundation/path_utils.h"
#include "platform/files.h"
#include "publish/pub_names.h"

// The step waits for the time RunPass asks for, so the base adds no wait of its own.
CPublishThread::CPublishThread(const PublishContext& context)
    : ctx_(context), sink_(std::make_shared<OutcomeSink>()) {
  stepWaitMs_ = 0;
  sink_->owner = this;
}

CPublishThread::~CPublishThread() {
  Stop();
  std::lock_guard<std::mutex> lock(sink_->mutex);
  sink_->owner = nullptr;
}

bool CPublishThread::DoThread(void*) {
  const uint32_t wait = RunPass();
  StopEvent().Wait(wait);
  return true;
}

CPublishThread::Stats CPublishThread::GetStats() const {
  Stats s;
  s.fired = fired_;
  s.succeeded = succeeded_;
  s.failed = failed_;
  s.errors = errors_;
  return s;
}

uint32_t CPublishThread::RunPass() {
  if (!ctx_.settings || !ctx_.settings->PublishingEnabled()) {
    justEnabled_ = true;
    return kIdleWaitMs;
  }
  if (!ctx_.list || !ctx_.clock) return kPassWaitMs;
  wakeAt_ = 0;
  for (PUBINFO* task : ctx_.list->PinAll()) {
    // A task removed or marked busy meanwhile is left alone; the pin keeps it alive.
    if (!StopRequested() && ctx_.list->BeginTask(task)) {
      try {
        ProcessTask(*task);
        NoteNextDue(*task);
      } catch (...) {
        ++errors_;
        LogMessage("PublishThread()", "Assert", nullptr, kLogError);
      }
      ctx_.list->EndTask(task);
    }
    ctx_.list->Unpin(task);
  }
  justEnabled_ = false;
  if (!wakeAt_) return kPassWaitMs;
  // A moment that passed while later tasks were worked on is served at once.
  const uint64_t now = ctx_.clock->Ticks();
  return wakeAt_ <= now ? 0 : static_cast<uint32_t>(std::min<uint64_t>(wakeAt_ - now, kPassWaitMs));
}

void CPublishThread::NoteNextDue(const PUBINFO& task) {
  const uint64_t now = ctx_.clock->Ticks();
  auto note = [&](uint64_t due) {
    // Only moments still ahead count, so a moment left behind cannot spin the pass.
    if (due > now && (!wakeAt_ || due < wakeAt_)) wakeAt_ = due;
  };
  // Timed firings only: clip frames and motion keep the pass's own pace. A task fires once
  // the clock is past its moment, so the pass wakes a millisecond after it.
  if ((task.f1 & kPubOnMotion) || task.interval == 0) return;
  note(task.nextDue + 1);
  if (task.f1 & kPubClockAligned) note(now + ctx_.clock->MsToNextSecond() + 1);
}

bool CPublishThread::MotionTriggered(PUBINFO& task) {
  uint32_t stamp = 0;
  if (!ctx_.motion || !ctx_.motion->DetectionStamp(task.motion, stamp)) return false;
  const uint32_t previous = task.lastStamp;
  task.lastStamp = stamp;
  if (task.holdOffEnd && ctx_.clock->Ticks() < task.holdOffEnd) return false;
  return stamp != previous;
}

bool CPublishThread::ClockMultipleReached(PUBINFO& task, uint32_t sec) {
  const uint32_t interval = task.interval;
  bool reached;
  if (!task.lastSecondValid) {
    reached = sec % interval == 0;
  } else if (sec == task.lastSecond) {
    reached = false;
  } else if (sec > task.lastSecond) {
    // Any multiple in (last, sec]: a pass that took longer than a second still fires
    // the multiple it missed, once.
    reached = sec / interval > task.lastSecond / interval;
  } else if (task.lastSecond - sec > 43200) {
    reached = true;  // past midnight, and second 0 is a multiple of every interval
  } else {
    reached = sec % interval == 0;  // the clock was set back
  }
  task.lastSecond = sec;
  task.lastSecondValid = true;
  return reached;
}

void CPublishThread::ProcessTask(PUBINFO& task) {
  IPublishClock& clock = *ctx_.clock;
  uint64_t now = clock.Ticks();
  bool composed = false;

  // Clip frames.
  if ((task.f1 & (kPubMainClip | kPubThumbClip)) && ctx_.images &&
      (!(task.f1 & kPubClipOnMotion) || MotionTriggered(task))) {
    const bool onMotion = (task.f1 & kPubClipOnMotion) != 0;
    auto frameStep = [&](uint64_t& nextFrame, int which) {
      if (task.aviCapFrames < 1) task.aviCapFrames = 1;
      if (task.aviCapSeconds < 1) task.aviCapSeconds = 1;
      nextFrame = now + uint64_t{task.aviCapSeconds} * 1000 / task.aviCapFrames;
      AddClipFrame(task, which);
    };
    if ((task.f1 & kPubMainClip) && (onMotion || task.nextClipFrame < now)) {
      if (ctx_.images->ComposeImage(task.image)) {
        composed = true;
        frameStep(task.nextClipFrame, 0);
      }
    }
    if ((task.f1 & kPubThumbClip) && (onMotion || task.nextThumbClipFrame < now)) {
      if (!composed) composed = ctx_.images->ComposeImage(task.image);
      if (composed) frameStep(task.nextThumbClipFrame, 1);
    }
  }

  if (task.f1 & kPubOnMotion) {
    if (!MotionTriggered(task)) return;
    if (task.motionInterval == 0) task.motionInterval = 30;
    task.holdOffEnd = clock.Ticks() + uint64_t{task.motionInterval} * 1000;
    Fire(task, composed, false);
    return;
  }

  if (task.interval == 0) return;
  now = clock.Ticks();
  const uint32_t sec = clock.UtcSecondOfDay();
  const uint64_t period = uint64_t{task.interval} * 1000;
  const bool aligned = (task.f1 & kPubClockAligned) != 0;
  if (justEnabled_ || task.nextDue == 0) task.nextDue = now + period;
  if (task.nextDue >= now) {
    if (!aligned) return;
    if (!ClockMultipleReached(task, sec)) return;
  }
  // A clock-aligned task's own timer runs a second beyond its next multiple, so the
  // multiple fires it and the timer only catches a multiple the clock skipped.
  task.nextDue = now + period + (aligned ? 1000 : 0);
  task.lastSecond = sec;
  task.lastSecondValid = true;
  Fire(task, composed, true);
}

void CPublishThread::AdvanceCounter(PUBINFO& task) {
  {
    // The list's save reads the counter under the list's lock.
    CMutexGuard guard(ctx_.list->Mutex(), ctx_.list->LockTimeoutMs());
    BuildPubFilenames(task, *ctx_.clock, false);
  }
  if (ctx_.taskFile.empty()) return;
  if (ctx_.list->Save(ctx_.taskFile)) {
    counterSaveFailed_ = false;
    return;
  }
  // The picture still goes out; a restart after a crash may then repeat this number.
  if (!counterSaveFailed_) {
    LogMessage("PublishThread()", "Cannot save the task counters to " + ctx_.taskFile + ": " +
                                      platform::ErrnoText(errno), {}, kLogError);
  }
  counterSaveFailed_ = true;
}

void CPublishThread::Fire(PUBINFO& task, bool composed, bool timed) {
  if ((task.f1 & kPubNumber) && ctx_.list) AdvanceCounter(task);
  else BuildPubFilenames(task, *ctx_.clock, false);
  if (!composed && ctx_.images) ctx_.images->ComposeImage(task.image);

  // Clip hand-over: the clips collected since the last firing go out with this one.
  IClipWriter* mainClip = task.clipWriter[0].get();
  IClipWriter* thumbClip = task.clipWriter[1].get();
  bool clipsWhole = true;
  if (task.f1 & kPubMainClip) {
    if (mainClip && mainClip->IsOpen()) {
      task.clipFile = mainClip->FileName();
      clipsWhole = mainClip->Close();
      task.thumbClipFile = thumbClip ? thumbClip->FileName() : std::string();
      if (thumbClip && !thumbClip->Close()) clipsWhole = false;
    } else if (timed) {
      return;  // nothing collected yet: this firing waits for its clip
    }
  }
  if ((task.f1 & kPubThumbClip) && thumbClip && thumbClip->IsOpen()) {
    task.thumbClipFile = thumbClip->FileName();
    if (!thumbClip->Close()) clipsWhole = false;
  }
  // A clip cut short (a full disk) would replace a good one: the firing fails instead.
  if (!clipsWhole) {
    LogMessage(task.image, "The clip for " + task.expandedName + " was not written whole and is not published", {},
               kLogError);
  }

  bool ok = false;
  uint32_t kind = 0;
  if (ctx_.transports) {
    switch (task.type) {
      case kPubFtp: ok = clipsWhole && ctx_.transports->PublishFtp(task); kind = kGraphFtp; break;
      case kPubEmail: ok = clipsWhole && ctx_.transports->PublishEmail(task); kind = kGraphEmail; break;
      case kPubDisk: ok = clipsWhole && ctx_.transports->PublishDisk(task); kind = kGraphDisk; break;
      default: break;
    }
  }
  if (kind) {
    ++fired_;
    const bool sound = (task.f1 & kPubSound) != 0;
    // A delivery that its transport's own thread still carries out (a folder picture on
    // the file writer) counts, and shows on the graph, only once it has ended well.
    const bool pending =
        ok && ctx_.transports->TakePendingOutcome([sink = sink_, kind, sound, snd = task.snd](bool delivered) {
          std::lock_guard<std::mutex> lock(sink->mutex);
          if (sink->owner) sink->owner->Delivered(kind, delivered, sound, snd);
        });
    if (!pending) Delivered(kind, ok, sound, task.snd);
  }
  DeleteClipFiles(task);
}

void CPublishThread::Delivered(uint32_t kind, bool ok, bool sound, const std::string& snd) {
  if (!ok) {
    ++failed_;
    return;
  }
  ++succeeded_;
  if (ctx_.host) {
    ctx_.host->PostGraphEvent(kind);
    if (sound) ctx_.host->PlaySound(snd);
  }
}

void CPublishThread::DeleteClipFiles(PUBINFO& task) {
  for (std::string* file : {&task.clipFile, &task.thumbClipFile}) {
    if (!file->empty()) {
      const std::string native = platform::NativePath(*file);
      chmod(native.c_str(), 0644);
      unlink(native.c_str());
      file->clear();
    }
  }
}

bool CPublishThread::AddClipFrame(PUBINFO& task, int which) {
  if (!ctx_.images) return false;
  auto& writer = task.clipWriter[which];
  if (!writer) {
    if (!ctx_.factory) return false;
    writer = ctx_.factory->NewClipWriter();
    if (!writer) return false;
  }
  if (!writer->IsOpen()) {
    BuildPubFilenames(task, *ctx_.clock, true);
    const std::string& name = which == 0 ? task.expandedName : task.expandedThumbName;
    const std::string target = BuildPath(task.path, name);
    const std::string cache = platform::NativePath(ctx_.cacheFolder);
    if (!CreateDirectoryTree(ctx_.cacheFolder)) {
      LogMessage("PublishThread()", "Cannot create the clip cache folder " + cache, {}, kLogError);
      return false;
    }
    const std::string file = platform::NativePath(MakeHashedFileName(target, ctx_.cacheFolder));
    if (!(task.f1 & kPubCompress)) task.fourCC = 0;
    uint32_t w = 0, h = 0;
    if (!ctx_.images->PictureSize(task.image, w, h)) return false;
    writer->Open(file, w, h, task.aviPbFrames, task.aviPbSeconds, task.fourCC, task.codecData);
    if (!writer->IsOpen()) return false;
  }
  return ctx_.images->WriteClipFrame(task.image, *writer);
}
