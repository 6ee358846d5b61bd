#pragma once
// The application's stores that the HTML builder and the publish dialogs read and write.
// Tests hand in their own; the program hands in the application's (HtmlPublisherStoresOf).
// Interface thread only; every read and write of a settings store takes its own mutex.
#include <cstdint>
#include <string>
#include <vector>

class CConfigFile;
class CImgList;
class CKeyTree;
class CPubList;
class CZrApp;
class IPublishClock;

struct HtmlPublisherStores {
  CConfigFile* settings = nullptr;   // "Default.mfp"
  CConfigFile* ftp = nullptr;        // "Ftp.cfg"
  CConfigFile* smtp = nullptr;       // "Smtp.cfg" (the server reader wants all three)
  CKeyTree* webServer = nullptr;     // "Webserver.cfg"
  CKeyTree* htmlVars = nullptr;      // "HtmlVars.cfg"
  CPubList* tasks = nullptr;         // for the image addresses of FTP and disk tasks
  IPublishClock* clock = nullptr;
  std::string hostAddress;           // "" : this computer's first address
  CImgList* images = nullptr;        // the document's images, which the image map names
};

HtmlPublisherStores HtmlPublisherStoresOf(CZrApp& app);

// "Settings" values of the main settings, under the store's mutex.
std::string HtmlSettingText(CConfigFile& settings, const char* name);
void SetHtmlSettingText(CConfigFile& settings, const char* name, const std::string& text);
uint32_t HtmlSettingNumber(CConfigFile& settings, const char* name, uint32_t defaultValue);
void SetHtmlSettingNumber(CConfigFile& settings, const char* name, uint32_t value);

// The addresses an "image" variable offers, from the web server's port and image map,
// the publish tasks and the FTP servers.
std::vector<std::string> HtmlImageAddresses(const HtmlPublisherStores& stores);
// The web server's addresses of the mapped images it really serves (a mapping of an image
// the document does not hold answers with an error), in map order: the pictures a
// scheme's image variables start at.
std::vector<std::string> HtmlServedImageAddresses(const HtmlPublisherStores& stores);
