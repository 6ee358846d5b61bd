/*
 * Gathers the application's stores into one struct of borrowed pointers and answers questions from
 * it: single settings values and the image addresses a scheme can use. The setting functions each
 * hold the store's mutex for the whole lookup or write. Both address functions start from
 * WebServerSources and add the names of the image map, but only HtmlServedImageAddresses filters
 * them.
 */
#include "dialogs/html_publisher_stores.h"

#include "app/main_frame.h"
#include "app/zr_app.h"
#include "capture/image_list.h"
#include "foundation/config_file.h"
#include "foundation/mutex_lock.h"
#include "publish/html_scheme.h"
#include "publish/publish_clock.h"
#include "webserver/web_stores.h"

HtmlPublisherStores HtmlPublisherStoresOf(CZrApp& app) {
  // Static because the returned struct keeps a pointer to it and outlives this call.
  static CSystemPublishClock clock;
  HtmlPublisherStores stores;
  stores.settings = &app.m_cfgSettings;
  stores.ftp = &app.m_cfgFtp;
  stores.smtp = &app.m_cfgSmtp;
  stores.webServer = &app.m_regWebServer;
  stores.htmlVars = &app.m_regHtmlVars;
  stores.tasks = &app.m_pubList;
  stores.clock = &clock;
  // Without a main frame images stays null, and HtmlServedImageAddresses then lists mapped names
  // without looking for their images.
  if (CMainFrame* frame = app.MainFrame()) stores.images = &frame->Images();
  return stores;
}

std::string HtmlSettingText(CConfigFile& settings, const char* name) {
  CMutexGuard lock(settings.Mutex());
  std::string text;
  if (const CFGGROUP* group = settings.FindGroup("Settings")) settings.GetString(group, name, text);
  return text;
}

void SetHtmlSettingText(CConfigFile& settings, const char* name, const std::string& text) {
  CMutexGuard lock(settings.Mutex());
  settings.SetString(settings.FindOrAddGroup("Settings"), name, text.c_str());
}

uint32_t HtmlSettingNumber(CConfigFile& settings, const char* name, uint32_t defaultValue) {
  CMutexGuard lock(settings.Mutex());
  // Set beforehand so that a missing "Settings" group yields the default.
  uint32_t value = defaultValue;
  if (const CFGGROUP* group = settings.FindGroup("Settings")) settings.GetDword(group, name, &value);
  return value;
}

void SetHtmlSettingNumber(CConfigFile& settings, const char* name, uint32_t value) {
  CMutexGuard lock(settings.Mutex());
  settings.SetDword(settings.FindOrAddGroup("Settings"), name, value);
}

namespace {

ImageAddressSources WebServerSources(const HtmlPublisherStores& stores) {
  ImageAddressSources sources;
  sources.hostAddress = stores.hostAddress.empty() ? GuessHostAddress() : stores.hostAddress;
  if (stores.settings) sources.webServerPort = HtmlSettingNumber(*stores.settings, "WebServerPort", 80);
  return sources;
}

}  // namespace

std::vector<std::string> HtmlServedImageAddresses(const HtmlPublisherStores& stores) {
  ImageAddressSources sources = WebServerSources(stores);
  if (!stores.webServer) return {};
  for (const auto& [name, image] : ReadValueMap(*stores.webServer, "ImageMap")) {
    // The server answers a mapped name only when it names an image.
    if (name.empty() || image.empty()) continue;
    if (stores.images) {
      CMutexGuard lock(stores.images->Mutex());
      // The lock is taken anew for each name and released before the next one. If it cannot be
      // had, the image counts as not found and its name is left out.
      if (!lock || !stores.images->FindImage(image.c_str())) continue;
    }
    sources.imageMapNames.push_back(name);
  }
  return WebServerImageAddresses(sources);
}

std::vector<std::string> HtmlImageAddresses(const HtmlPublisherStores& stores) {
  ImageAddressSources sources = WebServerSources(stores);
  if (stores.webServer) {
    // Every mapped name is taken here, even one whose image the document does not hold.
    for (const auto& [name, file] : ReadValueMap(*stores.webServer, "ImageMap")) sources.imageMapNames.push_back(name);
  }
  sources.tasks = stores.tasks;
  sources.ftpServers = stores.ftp;
  sources.clock = stores.clock;
  // The FTP servers' "HttpPath" values are read under the server list's mutex.
  if (stores.ftp) {
    CMutexGuard lock(stores.ftp->Mutex());
    // The result is built before the guard is destroyed, so the mutex is held for the whole of
    // SchemeImageAddresses.
    return SchemeImageAddresses(sources);
  }
  return SchemeImageAddresses(sources);
}
