/*
 * Connects the web server, the publisher, internet-image elements and the event log to the
 * application. The two hosts forward calls to the application object and the main window, and copy
 * image names and gallery tasks out while a lock or pin holds the source. The fetcher returns
 * finished transfers through a weak pointer. The event log adapter passes notices to the window in
 * its atomic pointer, and a popup that finds none there queues the building of one. The view
 * handle follows its window through Qt's destroyed signal.
 */
#include "app/app_hosts.h"

#include <QApplication>

#include "app/main_frame.h"
#include "app/profile.h"
#include "app/url_downloads.h"
#include "app/zr_app.h"
#include "controls/ui_thread.h"
#include "foundation/path_utils.h"
#include "imaging/image_wrapper.h"
#include "platform/process.h"
#include "publish/pub_names.h"
#include "publish/publish_clock.h"
#include "webserver/http_request.h"
#include "webserver/web_stores.h"

// ---- web host ----

CAppWebHost::CAppWebHost(CZrApp& app, CMainFrame& frame) : app_(app), frame_(frame) {}

bool CAppWebHost::AdmitRequest(const HTTPREQUEST& request) { return frame_.AdmitClient(request.clientAddress); }

void CAppWebHost::OnStatus(uint32_t) {}

void CAppWebHost::OnGraphEvent(uint32_t kind) { frame_.PostGraphEvent(kind); }

uint32_t CAppWebHost::UsersOnline() { return app_.m_tlUsers.Count(); }

uint32_t CAppWebHost::TotalHits() { return frame_.m_nHits.load(); }

uint32_t CAppWebHost::GetSettingDword(const char* name, uint32_t defaultValue) {
  return app_.GetSetting(name, defaultValue);
}

std::string CAppWebHost::GetSettingString(const char* name, const char* defaultValue) {
  return app_.GetSettingText(name, defaultValue);
}

bool CAppWebHost::SetSettingDword(const char* name, uint32_t value) {
  app_.SetSetting(name, value);
  return true;
}

std::string CAppWebHost::ProgramFolder() { return app_.ProgramFolder(); }

std::vector<std::pair<std::string, std::string>> CAppWebHost::ImageMap() {
  return ReadValueMap(app_.m_regWebServer, "ImageMap");
}

std::vector<std::pair<std::string, std::string>> CAppWebHost::FolderMap() {
  return ReadValueMap(app_.m_regWebServer, "FolderMap");
}

std::vector<CGIHANDLER> CAppWebHost::CgiHandlers() { return ReadCgiHandlers(app_.m_regCgi); }

bool CAppWebHost::ChatValues(const std::string& group, std::vector<ChatValue>& values) {
  return ReadChatValues(app_.m_regChat, group, values);
}

bool CAppWebHost::ChatAdd(const std::string& group, uint32_t maxOld, const std::string& name,
                          const std::string& line) {
  const bool added = AddChatLine(app_.m_regChat, chatCaps_, group, maxOld, name, line);
  // Also when the line was refused: the trim before it may have changed the group.
  app_.ChatChanged();
  return added;
}

// The image list composes and encodes the picture. The bytes are copied into the caller's buffer
// only on success, so after a failure `encoded` still holds what it held before.
LiveImageResult CAppWebHost::ComposeImage(const std::string& imageName, const std::string& typeName,
                                          std::vector<uint8_t>& encoded) {
  // Only carries the main window's JPEG quality to EncodeShared; no picture is put into it.
  CImageWrapper quality;
  frame_.SetJpegQuality(&quality);
  SharedBytes bytes;
  switch (frame_.Images().EncodeShared(imageName.c_str(), typeName.c_str(), quality.GetJpegQuality(), bytes)) {
    case SharedPictureResult::kOk: break;
    case SharedPictureResult::kNoImage: return LiveImageResult::kInvalidImage;
    case SharedPictureResult::kComposeFailed: return LiveImageResult::kComposeFailed;
    case SharedPictureResult::kEncodeFailed: return LiveImageResult::kEncodeFailed;
  }
  encoded.assign(bytes->begin(), bytes->end());
  return LiveImageResult::kOk;
}

// Empty when the list can't be locked, has no images, or its first image has no name. The name is
// copied into the returned string before the guard releases the list.
std::string CAppWebHost::FirstImageName() {
  CImgList& images = frame_.Images();
  CMutexGuard lock(images.Mutex());
  if (!lock) return {};
  const LISTNODE* first = images.First();
  return first && first->Name() ? first->Name() : "";
}

// Pins the tasks, copies their fields and gives each pin back. taskIndex is the position in
// PinAll's order, by which GalleryName finds the task again.
std::vector<GALLERYTASK> CAppWebHost::GalleryTasks() {
  std::vector<GALLERYTASK> out;
  CPubList& list = app_.m_pubList;
  const std::vector<PUBINFO*> tasks = list.PinAll();
  uint32_t index = 0;
  for (PUBINFO* t : tasks) {
    GALLERYTASK g;
    g.taskIndex = index++;
    g.type = t->type;
    g.flags = t->f1;
    g.imageName = t->image;
    g.start = t->startIndex;
    g.stop = t->stopIndex;
    g.current = t->currentIndex;
    out.push_back(std::move(g));
  }
  for (PUBINFO* t : tasks) list.Unpin(t);
  return out;
}

std::string CAppWebHost::GalleryName(const GALLERYTASK& task, int64_t index, bool thumbnail) {
  CPubList& list = app_.m_pubList;
  const std::vector<PUBINFO*> tasks = list.PinAll();
  std::string main, thumb;
  // The index dates from an earlier PinAll and the list may have shrunk since: index 2 of three
  // tasks fails this test once two are left, and the name comes back empty.
  if (task.taskIndex < tasks.size()) {
    PUBINFO copy(*tasks[task.taskIndex]);  // the names are expanded on a copy: the index stays
    CSystemPublishClock clock;
    BuildPubFilenames(copy, clock, true, &main, &thumb, index);
  }
  for (PUBINFO* t : tasks) list.Unpin(t);
  return thumbnail ? thumb : main;
}

bool CAppWebHost::GuestKnown(uint32_t address) { return IsGuestKnown(app_.m_tlLogins, address); }

void CAppWebHost::GuestAdd(uint32_t address) { AddGuest(app_.m_tlLogins, address); }

void CAppWebHost::RequestRestart() { app_.RequestRestart(); }

bool CAppWebHost::RebootSystem(std::string& reason) { return platform::RequestReboot(&reason); }

// ---- publishing host ----

void CAppPublishHost::SetStatus(const std::string& text) { frame_.SetStatus(text); }

void CAppPublishHost::PostGraphEvent(uint32_t kind) { frame_.PostGraphEvent(kind); }

void CAppPublishHost::PlaySound(const std::string& file) {
  if (file.empty()) {
    app_.m_soundThread.PlayResource(kSoundPublish);
  } else {
    app_.m_soundThread.PlayFile(file.c_str());
  }
}

// ---- internet images ----

CUrlElementFetcher::CUrlElementFetcher() : downloads_(std::make_unique<CUrlDownloads>(kMaxRunning)) {}

CUrlElementFetcher::~CUrlElementFetcher() { StopAll(); }

// The transfer holds the element's download weakly, so if that has gone by the end the data is
// dropped. Otherwise lock() keeps it alive throughout Complete, which is told of failed transfers
// too.
bool CUrlElementFetcher::Fetch(const std::string& url, const std::string& userAgent,
                               std::weak_ptr<CElementDownload> download) {
  return downloads_->Start(url, userAgent, [download, url](bool ok, std::vector<uint8_t> data) {
    if (auto d = download.lock()) d->Complete(ok ? kTransferDone : kTransferFailed, std::move(data), url);
  });
}

void CUrlElementFetcher::StopAll() { downloads_->StopAll(); }

// ---- event log view ----

CEventLogAdapter::CEventLogAdapter() {
  popupErrors_ = ProfileDword("MsgView", "Popup", 1) != 0;
  popupWarnings_ = ProfileDword("MsgView", "PopupWarnings", 1) != 0;
}

bool CEventLogAdapter::EnsureWindow() {
  IEventLogView* w = window_.load();
  return w ? w->EnsureWindow() : true;
}

// An attached window gets the call directly. Otherwise the building is queued, since the maker
// must run on the interface thread, and the caller doesn't wait for it.
void CEventLogAdapter::PopUp(uint32_t kind) {
  if (IEventLogView* w = window_.load()) {
    w->PopUp(kind);
    return;
  }
  ui::PostToUi([weak = std::weak_ptr<WindowMaker>(make_), kind] {
    const std::shared_ptr<WindowMaker> make = weak.lock();
    // Null when the adapter has gone, when no maker was set, or when the maker can't supply a
    // window; all three end in a beep.
    if (IEventLogView* w = make && *make ? (*make)() : nullptr) {
      w->PopUp(kind);
    } else {
      QApplication::beep();
    }
  });
}

void CEventLogAdapter::PostRefill() {
  if (IEventLogView* w = window_.load()) w->PostRefill();
}

void CEventLogAdapter::PostAdd(const MSGRECORD& record) {
  if (IEventLogView* w = window_.load()) w->PostAdd(record);
}

// Only the pointer is kept, not ownership, so null has to be stored before the window is
// destroyed.
void CEventLogAdapter::Attach(IEventLogView* window) { window_.store(window); }

// ---- floating view windows ----

CImageViewHandle::~CImageViewHandle() {
  // Cut first, because deleting the window emits destroyed, which would call back into a handle
  // that is going away. If the window has already gone, the QPointer is null and the delete does
  // nothing.
  QObject::disconnect(closed_);
  // Images are freed on the interface thread (the list is cleared when the main window goes).
  delete window_.data();
}

void CImageViewHandle::SetWindow(QWidget* window) {
  // Without this, the end of the old window would later mark the new one closed. The old window
  // itself is neither closed nor deleted here.
  QObject::disconnect(closed_);
  window_ = window;
  SetOpen(window != nullptr);
  if (window) closed_ = QObject::connect(window, &QObject::destroyed, [this] { SetOpen(false); });
}

IImageViewWindow* CImageViewHandle::ViewWindow() const { return dynamic_cast<IImageViewWindow*>(window_.data()); }

void CImageViewHandle::PictureChanged() {
  if (IImageViewWindow* window = ViewWindow()) window->NewPicture();
}
