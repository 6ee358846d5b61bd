#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct HTTPREQUEST;

// Graph event kinds the web server reports to the main window.
enum : uint32_t {
  kGraphWebServed = 5,
  kGraphWeb404 = 6,
};

// Results of composing and encoding a live image.
enum class LiveImageResult {
  kOk,
  kInvalidImage,   // no such image, or one without a composed picture
  kComposeFailed,  // the fresh composition or the copy failed
  kEncodeFailed,
};

// A numbered save-to-disk publish task, as the gallery marker sees it.
struct GALLERYTASK {
  uint32_t taskIndex = 0;  // position in the application's task list
  uint32_t type = 0;       // 3: save to disk
  uint32_t flags = 0;
  std::string imageName;
  int64_t start = 0;
  int64_t stop = 0;
  int64_t current = 0;
};

// One CGI handler of "CGI.cfg".
struct CGIHANDLER {
  std::string ext;
  std::string exe;
  std::string params;
};

// One chat line value of "Chat.cfg": name (the post's time) and the finished HTML line.
using ChatValue = std::pair<std::string, std::string>;

// What the web server needs from the application. Every call comes from the
// connection thread (or the listener's thread) while the interface thread runs,
// so an implementation guards its own state and never blocks on the interface
// thread: notices are queued for it, questions are answered from thread-safe data.
class IWebHost {
 public:
  virtual ~IWebHost() = default;

  // The access check: counts the client and the hit; false refuses the request (403).
  virtual bool AdmitRequest(const HTTPREQUEST& request) = 0;
  // A status line was written.
  virtual void OnStatus(uint32_t code) = 0;
  virtual void OnGraphEvent(uint32_t kind) = 0;
  virtual uint32_t UsersOnline() = 0;
  virtual uint32_t TotalHits() = 0;

  // Main settings, group "Settings". Getters return the default for a missing value.
  virtual uint32_t GetSettingDword(const char* name, uint32_t defaultValue) = 0;
  virtual std::string GetSettingString(const char* name, const char* defaultValue) = 0;
  virtual bool SetSettingDword(const char* name, uint32_t value) = 0;

  // The program folder, without a trailing separator.
  virtual std::string ProgramFolder() = 0;

  // "Webserver.cfg": key "ImageMap" and key "FolderMap", values in order.
  virtual std::vector<std::pair<std::string, std::string>> ImageMap() = 0;
  virtual std::vector<std::pair<std::string, std::string>> FolderMap() = 0;
  // "CGI.cfg": one handler per key, in key order.
  virtual std::vector<CGIHANDLER> CgiHandlers() = 0;

  // "Chat.cfg": one key per chat group.
  // Values of a group oldest first; false when the group does not exist.
  virtual bool ChatValues(const std::string& group, std::vector<ChatValue>& values) = 0;
  // Trims the group (created when missing) to maxOld values, oldest first, then
  // stores the line under its name (replacing a value of that name).
  virtual bool ChatAdd(const std::string& group, uint32_t maxOld, const std::string& name,
                       const std::string& line) = 0;

  // Live images by name: composed afresh with a new grab, then encoded in the
  // format named by typeName ("file.jpg" for JPEG) at the JPEG quality of the settings.
  virtual LiveImageResult ComposeImage(const std::string& imageName, const std::string& typeName,
                                       std::vector<uint8_t>& encoded) = 0;
  // The first image of the image list; empty when there is none.
  virtual std::string FirstImageName() = 0;

  // The publish tasks in list order, and the publishing engine's name for an index.
  virtual std::vector<GALLERYTASK> GalleryTasks() = 0;
  virtual std::string GalleryName(const GALLERYTASK& task, int64_t index, bool thumbnail) = 0;

  // Guest login table (client addresses that gave the guest password).
  // Purges idle entries, then refreshes and reports the address.
  virtual bool GuestKnown(uint32_t address) = 0;
  virtual void GuestAdd(uint32_t address) = 0;

  // Program restart, and a reboot of the machine; false with the reason when it cannot.
  virtual void RequestRestart() = 0;
  virtual bool RebootSystem(std::string& reason) = 0;
};
