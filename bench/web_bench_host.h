/*
 * Answers the web server's questions with constants or with copies of public fields, so a
 * benchmark measures the server and not the work of a host. A benchmark fills the fields, passes
 * the object to the server and then starts it; no lock guards them, so they must not change while
 * it runs. Benchmarks that need live pictures or a password derive from the class and override
 * just those answers.
 */
#pragma once
// The web server's host for the benchmarks: every request admitted, settings at their
// defaults, one folder mapped at the root and the image names the benchmark asks for.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "webserver/web_host.h"

namespace netbench {

class BenchHost : public IWebHost {
 public:
  std::string folder, docs;
  bool AdmitRequest(const HTTPREQUEST&) override { return true; }
  void OnStatus(uint32_t) override {}
  void OnGraphEvent(uint32_t) override {}
  uint32_t UsersOnline() override { return 0; }
  uint32_t TotalHits() override { return 0; }
  uint32_t GetSettingDword(const char*, uint32_t def) override { return def; }
  // The default becomes a std::string, so it must not be null.
  std::string GetSettingString(const char*, const char* def) override { return def; }
  // Reports success but stores nothing: a later read still gives the caller's default.
  bool SetSettingDword(const char*, uint32_t) override { return true; }
  std::string ProgramFolder() override { return folder; }
  // Pairs of served name and image name, such as {"live.jpg", "Camera"}.
  std::vector<std::pair<std::string, std::string>> imageMap;
  std::vector<std::pair<std::string, std::string>> ImageMap() override { return imageMap; }
  std::vector<std::pair<std::string, std::string>> FolderMap() override { return {{"", docs}}; }
  std::vector<CGIHANDLER> CgiHandlers() override { return {}; }
  bool ChatValues(const std::string&, std::vector<ChatValue>&) override { return false; }
  bool ChatAdd(const std::string&, uint32_t, const std::string&, const std::string&) override { return true; }
  // Leaves the output buffer untouched; a host whose mapped images are to be fetched must override
  // this.
  LiveImageResult ComposeImage(const std::string&, const std::string&, std::vector<uint8_t>&) override {
    return LiveImageResult::kInvalidImage;
  }
  std::string FirstImageName() override { return {}; }
  std::vector<GALLERYTASK> GalleryTasks() override { return {}; }
  std::string GalleryName(const GALLERYTASK&, int64_t, bool) override { return {}; }
  bool GuestKnown(uint32_t) override { return true; }
  void GuestAdd(uint32_t) override {}
  void RequestRestart() override {}
  bool RebootSystem(std::string&) override { return false; }
};

}  // namespace netbench
