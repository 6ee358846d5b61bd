#pragma once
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
// Trims the group (its key made when missing) to maxOld lines, then stores the line.
bool AddChatLine(CKeyTree& chat, const std::string& group, uint32_t maxOld, const std::string& name,
                 const std::string& line);

// Guest logins expire after this long without a request.
constexpr uint64_t kGuestIdleMs = 300000;
// Purges idle guests, then reports (and refreshes) the address.
bool IsGuestKnown(CTimeoutList& table, uint32_t address);
void AddGuest(CTimeoutList& table, uint32_t address);
