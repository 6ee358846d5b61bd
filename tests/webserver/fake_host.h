/*
 * Stands in for the application behind the web server: a test fills the public fields, the server
 * calls the overrides, and the test then reads what they recorded. Server threads and the test
 * thread meet in these fields, so a test that touches a container while the server runs has to
 * hold the mutex, as the overrides do for the containers they use. The program folder and the chat
 * tree pointer are read without it and belong in place before requests arrive.
 */
#pragma once
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "webserver/http_request.h"
#include "webserver/web_host.h"
#include "webserver/web_stores.h"
#include "foundation/key_tree.h"

// A web host for tests: settings and stores in memory, every notice recorded.
class FakeWebHost : public IWebHost {
 public:
  std::mutex mutex;
  std::string programFolder;
  std::map<std::string, uint32_t> dwords;
  std::map<std::string, std::string> strings;
  std::vector<std::pair<std::string, std::string>> imageMap, folderMap;
  std::vector<CGIHANDLER> cgi;
  std::map<std::string, std::vector<ChatValue>> chat;
  // Not owned: the test keeps the tree alive for as long as the server may ask for chat. While it
  // is set, the chat map is neither read nor written.
  CKeyTree* chatTree = nullptr;  // when set, the chat lives there as the application keeps it
  ChatCaps chatCaps;
  std::vector<GALLERYTASK> tasks;
  std::map<std::string, std::string> images;  // image name -> encoded bytes ("" = compose fails)
  std::string firstImage;
  std::vector<std::string> composed;          // images composed, with the type asked for
  std::vector<uint32_t> statuses, graphEvents;
  std::vector<uint32_t> admitted;             // client addresses seen by the access check
  bool refuse = false;
  // Client address to the value of `now` when the guest was added or last recognised.
  std::map<uint32_t, uint64_t> guests;
  uint64_t now = 0;                           // the guest table's clock
  int restarts = 0, reboots = 0;
  bool mayReboot = false;

  bool AdmitRequest(const HTTPREQUEST& request) override {
    std::lock_guard<std::mutex> l(mutex);
    // Recorded before the verdict, so refused clients appear here too and a test can wait on the
    // size to learn that a request was taken in.
    admitted.push_back(request.clientAddress);
    return !refuse;
  }
  void OnStatus(uint32_t code) override {
    std::lock_guard<std::mutex> l(mutex);
    statuses.push_back(code);
  }
  void OnGraphEvent(uint32_t kind) override {
    std::lock_guard<std::mutex> l(mutex);
    graphEvents.push_back(kind);
  }
  uint32_t UsersOnline() override { return 3; }
  uint32_t TotalHits() override { return 42; }
  uint32_t GetSettingDword(const char* name, uint32_t def) override {
    std::lock_guard<std::mutex> l(mutex);
    // Looked up with find because operator[] would insert a zero, which would hide the caller's
    // default from then on.
    auto it = dwords.find(name);
    return it == dwords.end() ? def : it->second;
  }
  std::string GetSettingString(const char* name, const char* def) override {
    std::lock_guard<std::mutex> l(mutex);
    auto it = strings.find(name);
    return it == strings.end() ? def : it->second;
  }
  bool SetSettingDword(const char* name, uint32_t value) override {
    std::lock_guard<std::mutex> l(mutex);
    dwords[name] = value;
    return true;
  }
  std::string ProgramFolder() override { return programFolder; }
  std::vector<std::pair<std::string, std::string>> ImageMap() override {
    std::lock_guard<std::mutex> l(mutex);
    return imageMap;
  }
  std::vector<std::pair<std::string, std::string>> FolderMap() override {
    std::lock_guard<std::mutex> l(mutex);
    return folderMap;
  }
  std::vector<CGIHANDLER> CgiHandlers() override {
    std::lock_guard<std::mutex> l(mutex);
    return cgi;
  }
  bool ChatValues(const std::string& group, std::vector<ChatValue>& values) override {
    if (chatTree) return ReadChatValues(*chatTree, group, values);
    std::lock_guard<std::mutex> l(mutex);
    auto it = chat.find(group);
    // An unknown group leaves `values` as the caller passed it.
    if (it == chat.end()) return false;
    values = it->second;
    return true;
  }
  bool ChatAdd(const std::string& group, uint32_t maxOld, const std::string& name, const std::string& line) override {
    if (chatTree) return AddChatLine(*chatTree, chatCaps, group, maxOld, name, line);
    std::lock_guard<std::mutex> l(mutex);
    // The first line creates its group. Old lines are dropped from the front before the name is
    // looked up, so a group can reach maxOld + 1 lines. With maxOld 2 and lines a, b, c, the a
    // goes first: adding c then replaces it in place, while adding a appends it as a new last
    // line.
    auto& values = chat[group];
    while (values.size() > maxOld) values.erase(values.begin());
    for (auto& v : values) {
      if (v.first == name) {
        v.second = line;
        return true;
      }
    }
    values.emplace_back(name, line);
    return true;
  }
  LiveImageResult ComposeImage(const std::string& imageName, const std::string& typeName,
                               std::vector<uint8_t>& encoded) override {
    std::lock_guard<std::mutex> l(mutex);
    // Noted before the lookup, so failed attempts count as well. `encoded` is written only on
    // success: a name that is not in `images` is invalid, and one with empty bytes fails to
    // compose.
    composed.push_back(imageName + "|" + typeName);
    auto it = images.find(imageName);
    if (it == images.end()) return LiveImageResult::kInvalidImage;
    if (it->second.empty()) return LiveImageResult::kComposeFailed;
    encoded.assign(it->second.begin(), it->second.end());
    return LiveImageResult::kOk;
  }
  std::string FirstImageName() override {
    std::lock_guard<std::mutex> l(mutex);
    return firstImage;
  }
  std::vector<GALLERYTASK> GalleryTasks() override {
    std::lock_guard<std::mutex> l(mutex);
    return tasks;
  }
  std::string GalleryName(const GALLERYTASK&, int64_t index, bool thumbnail) override {
    // The task plays no part: index 3 gives "pic3.jpg" or "thumb3.jpg" whatever task is passed.
    return (thumbnail ? "thumb" : "pic") + std::to_string(index) + ".jpg";
  }
  bool GuestKnown(uint32_t address) override {
    std::lock_guard<std::mutex> l(mutex);
    // Each query first drops all guests idle for more than 300000 on the test's clock, not just
    // the one asked about. erase hands back the next iterator, so the loop advances by itself only
    // when it keeps an entry.
    for (auto it = guests.begin(); it != guests.end();) {
      if (now - it->second > 300000) it = guests.erase(it);
      else ++it;
    }
    auto it = guests.find(address);
    if (it == guests.end()) return false;
    // Being recognised renews the guest. One added at 0 is still known at 300000 and then lasts
    // until 600000; first asked about at 300001, it is gone.
    it->second = now;
    return true;
  }
  void GuestAdd(uint32_t address) override {
    std::lock_guard<std::mutex> l(mutex);
    guests[address] = now;
  }
  void RequestRestart() override { ++restarts; }
  bool RebootSystem(std::string& reason) override {
    // Counts attempts, including refused ones, and nothing is really rebooted. `reason` is set
    // only on refusal.
    ++reboots;
    if (!mayReboot) reason = "this process may not reboot the computer";
    return mayReboot;
  }
};
