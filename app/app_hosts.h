#pragma once
// The application's side of the engine's seams: the web host, the publishing host, the
// internet-image fetcher, the event log's view and the image view handle. Each is
// called from worker threads and answers from thread-safe data or queues a call for
// the interface thread; none waits for the interface.
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capture/element_download.h"
#include "capture/image_list.h"
#include "foundation/event_log.h"
#include "publish/publish_seams.h"
#include "webserver/web_host.h"
#include "webserver/web_stores.h"

class CZrApp;
class CMainFrame;
class CUrlDownloads;

// IWebHost on the application's stores, the main window's image list and counters.
class CAppWebHost final : public IWebHost {
 public:
  CAppWebHost(CZrApp& app, CMainFrame& frame);

  bool AdmitRequest(const HTTPREQUEST& request) override;
  void OnStatus(uint32_t code) override;
  void OnGraphEvent(uint32_t kind) override;
  uint32_t UsersOnline() override;
  uint32_t TotalHits() override;
  uint32_t GetSettingDword(const char* name, uint32_t defaultValue) override;
  std::string GetSettingString(const char* name, const char* defaultValue) override;
  bool SetSettingDword(const char* name, uint32_t value) override;
  std::string ProgramFolder() override;
  std::vector<std::pair<std::string, std::string>> ImageMap() override;
  std::vector<std::pair<std::string, std::string>> FolderMap() override;
  std::vector<CGIHANDLER> CgiHandlers() override;
  bool ChatValues(const std::string& group, std::vector<ChatValue>& values) override;
  bool ChatAdd(const std::string& group, uint32_t maxOld, const std::string& name, const std::string& line) override;
  LiveImageResult ComposeImage(const std::string& imageName, const std::string& typeName,
                               std::vector<uint8_t>& encoded) override;
  std::string FirstImageName() override;
  std::vector<GALLERYTASK> GalleryTasks() override;
  std::string GalleryName(const GALLERYTASK& task, int64_t index, bool thumbnail) override;
  bool GuestKnown(uint32_t address) override;
  void GuestAdd(uint32_t address) override;
  void RequestRestart() override;
  bool RebootSystem(std::string& reason) override;

 private:
  CZrApp& app_;
  CMainFrame& frame_;
  ChatCaps chatCaps_;
};

// IPublishHost: status texts and graph events queued for the main window, sounds on the
// application's sound thread.
class CAppPublishHost final : public IPublishHost {
 public:
  CAppPublishHost(CZrApp& app, CMainFrame& frame) : app_(app), frame_(frame) {}
  void SetStatus(const std::string& text) override;
  void PostGraphEvent(uint32_t kind) override;
  void PlaySound(const std::string& file) override;

 private:
  CZrApp& app_;
  CMainFrame& frame_;
};

// Internet-image elements download through the URL transfer thread: one transfer per
// element download, at most kMaxRunning at a time; finished transfers are reaped by the
// next fetch and all are stopped when the fetcher goes.
class CUrlElementFetcher final : public IElementFetcher {
 public:
  static constexpr size_t kMaxRunning = 8;
  CUrlElementFetcher();
  ~CUrlElementFetcher() override;
  bool Fetch(const std::string& url, const std::string& userAgent, std::weak_ptr<CElementDownload> download) override;
  // Stops every transfer; later fetches are refused.
  void StopAll();

 private:
  std::unique_ptr<CUrlDownloads> downloads_;
};

// The event log's view until the event log window exists: the popup switches from the
// profile, a popup that builds the window (or a beep without one), and the window's
// notices handed on to a window when one is attached.
class CEventLogAdapter final : public IEventLogView {
 public:
  // Builds the window on the interface thread, attached and showing the log so far; null
  // when none can be had any more.
  using WindowMaker = std::function<IEventLogView*()>;

  CEventLogAdapter();
  // Before the adapter becomes the log's view.
  void SetWindowMaker(WindowMaker make) { *make_ = std::move(make); }
  bool EnsureWindow() override;
  // The window's switches once it is attached: its check boxes change them.
  bool PopupOnErrors() override {
    IEventLogView* w = window_.load();
    return w ? w->PopupOnErrors() : popupErrors_.load();
  }
  bool PopupOnWarnings() override {
    IEventLogView* w = window_.load();
    return w ? w->PopupOnWarnings() : popupWarnings_.load();
  }
  void PopUp(uint32_t kind) override;
  void PostRefill() override;
  void PostAdd(const MSGRECORD& record) override;
  // The window that takes over (interface thread; null detaches).
  void Attach(IEventLogView* window);

 private:
  std::atomic<bool> popupErrors_{true};
  std::atomic<bool> popupWarnings_{true};
  std::atomic<IEventLogView*> window_{nullptr};
  // Held weakly by the popups queued for the interface thread, which may outlive the adapter.
  std::shared_ptr<WindowMaker> make_ = std::make_shared<WindowMaker>();
};

// What the main window asks of an image's floating view window (the editor makes them).
class IImageViewWindow {
 public:
  virtual ~IImageViewWindow() = default;
  // A newly composed picture of the image while the view is live.
  virtual void NewPicture() = 0;
  // Saves the window's position and closes it.
  virtual void SavePosAndClose() = 0;
};

// IMGINFO::view: the handle of an image's floating view window. The window (when the
// editor opens one) sets it open and closed; any thread may ask whether it is open. The
// window goes with its image.
class CImageViewHandle final : public IImageView {
 public:
  CImageViewHandle() = default;
  ~CImageViewHandle() override;
  bool IsWindow() const override { return open_.load(); }
  void SetOpen(bool open) { open_.store(open); }
  void PictureChanged() override;
  // Interface thread: the window (a QWidget that is an IImageViewWindow), open until it
  // is destroyed.
  void SetWindow(QWidget* window);
  QWidget* Window() const { return window_.data(); }
  IImageViewWindow* ViewWindow() const;

 private:
  std::atomic<bool> open_{false};
  QPointer<QWidget> window_;
  QMetaObject::Connection closed_;
};
