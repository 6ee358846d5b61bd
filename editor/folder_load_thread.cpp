/*
 * Walks a folder on a worker thread and hands the pictures it can load to a receiver on the
 * interface thread. Start builds a fresh Run, InitThread lists the folder once, DoThread then
 * takes one entry per step, and EndThread drops the listing. Steps and deliveries hold their own
 * reference to the Run, so a restart can put a new one in place while an old step still finishes
 * with its own.
 */
#include "editor/folder_load_thread.h"

#include "controls/ui_thread.h"
#include "foundation/path_utils.h"
#include "imaging/image_wrapper.h"
#include "platform/files.h"

CFolderLoadThread::~CFolderLoadThread() { Stop(); }

int CFolderLoadThread::Start(const char* folder, QObject* window, unsigned message, Receiver receiver) {
  if (!folder || !*folder || std::char_traits<char>::length(folder) >= kMaxFolder || !window || !receiver) return 0;
  Stop();
  auto run = std::make_shared<Run>();
  run->folder = folder;
  run->window = window;
  run->message = message;
  run->receiver = std::move(receiver);
  // Raised before use, so the first load is 1 and 0 stays free for "none yet". Refused arguments
  // have returned above and leave the count alone.
  run->generation = ++generation_;
  // The window's connection holds the Run weakly; a strong reference would keep a finished load
  // alive until the window goes.
  std::weak_ptr<Run> weak = run;
  run->watch = QObject::connect(window, &QObject::destroyed, [weak] {
    if (auto r = weak.lock()) r->windowGone = true;
  });
  run_ = std::move(run);
  StartThread(nullptr, true);
  return 1;
}

void CFolderLoadThread::Retire() {
  if (!run_) return;
  run_->retired = true;
  QObject::disconnect(run_->watch);
}

bool CFolderLoadThread::Stop() {
  // Retired first: a delivery that the stop wait still serves is dropped.
  Retire();
  return CWorkerThread::Stop();
}

bool CFolderLoadThread::InitThread(void*) {
  std::shared_ptr<Run> run = run_;
  if (!run) return false;
  run->entries.clear();
  run->next = 0;
  run->searching = platform::ListFolder(platform::NativePath(run->folder), run->entries) && !run->entries.empty();
  return run->searching;
}

bool CFolderLoadThread::DoThread(void*) {
  std::shared_ptr<Run> run = run_;  // the step uses only this from here on
  const platform::Event* stop = &StopEvent();
  if (!run || !run->searching || run->windowGone) return false;
  if (run->next >= run->entries.size()) return false;
  // The index moves on before the load is tried, so a file that fails to load is passed over and
  // not tried again.
  const platform::DirEntry& entry = run->entries[run->next++];
  const bool candidate = entry.kind != platform::DirEntry::kFolder && entry.kind != platform::DirEntry::kOther &&
                         GetImageType(entry.name.c_str()) != -1;
  if (candidate) {
    auto picture = std::make_shared<CImageWrapper>();
    if (picture->Load(BuildPath(run->folder, entry.name).c_str())) {
      if (stop->IsSet()) return false;
      ui::SendToUi(
          [run, picture] {
            if (run->retired) return;
            if (!run->window) {
              run->windowGone = true;
              return;
            }
            run->receiver(run->message, run->generation, picture);
          },
          stop);
    }
  }
  // With three entries, the step that takes the third leaves next at 3 and returns false.
  return run->next < run->entries.size() && !run->windowGone;
}

bool CFolderLoadThread::EndThread(void*) {
  if (std::shared_ptr<Run> run = run_) {
    run->searching = false;
    run->entries.clear();
  }
  return true;
}
