#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "webserver/web_host.h"

class CKeyTree;
class CTimeoutList;

// The web server's parts of the application's stores, for the IWebHost that the
// application implements: "Webserver.cfg", "CGI.cfg", "Chat.cfg" and the guest login
// table. Each call takes the locks of what it walks; any thread may call.

// The values of one key ("ImageMap" or "FolderMap"), names and texts in order.
std::vector<std::pair<std::string, std::string>> ReadValueMap(CKeyTree& tree, const char* key);
// One handler per key of "CGI.cfg", in key order.
std::vector<CGIHANDLER> ReadCgiHandlers(CKeyTree& tree);
// The lines of a chat group oldest first; false when the group's key does not exist.
bool ReadChatValues(CKeyTree& chat, const std::string& group, std::vector<ChatValue>& values);
// What the chat keeps, in memory and in its file. Any visitor may post, and a post to a
// group that does not exist makes one, so both the groups and their bytes are bounded.
struct ChatCaps {
  static constexpr uint32_t kMaxGroups = 256;
  static constexpr size_t kMaxBytes = 4u << 20;  // as the file writes them, keys and values
  uint32_t maxGroups = kMaxGroups;
  size_t maxBytes = kMaxBytes;
  std::atomic<bool> said{false};  // the first drop has been logged
};
// Trims the group (its key made when missing) to maxOld lines, then stores the line; the
// group becomes the newest. Past the caps the groups posted to longest ago are dropped
// (said once in the event log), and a group that alone outgrows the bytes loses its
// oldest lines.
bool AddChatLine(CKeyTree& chat, ChatCaps& caps, const std::string& group, uint32_t maxOld, const std::string& name,
                 const std::string& line);

// Guest logins expire after this long without a request.
constexpr uint64_t kGuestIdleMs = 300000;
// Purges idle guests, then reports (and refreshes) the address.
bool IsGuestKnown(CTimeoutList& table, uint32_t address);
void AddGuest(CTimeoutList& table, uint32_t address);
