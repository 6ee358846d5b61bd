#pragma once
// What the element renderer reads from the rest of the program: the main settings
// (screen-capture size), the capture driver list and the internet-image fetcher.
// The application sets them once at start-up, before any composition; tests set fakes.
class CConfigFile;
class CDriverInfoList;
class IElementFetcher;

struct OverlayServices {
  CConfigFile* mainSettings = nullptr;  // guarded by its own Mutex() while read
  CDriverInfoList* drivers = nullptr;
  IElementFetcher* fetcher = nullptr;
};

void SetOverlayServices(const OverlayServices& services);
const OverlayServices& GetOverlayServices();
