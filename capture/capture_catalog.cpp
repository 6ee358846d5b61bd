#include <mutex>

#include "capture/capture_driver.h"
#include "capture/test_pattern_driver.h"
#include "capture/v4l2_driver.h"
#include "platform/v4l2_device.h"

namespace {

constexpr size_t kTextMax = 259;

std::string Clip(std::string s) {
  if (s.size() > kTextMax) s.resize(kTextMax);
  return s;
}

class SystemCatalog final : public ICaptureCatalog {
 public:
  std::vector<DRIVERENTRY> Enumerate() override {
    std::vector<DRIVERENTRY> table;
    for (const auto& node : platform::ListV4l2CaptureNodes(kMaxDrivers - 1)) {
      DRIVERENTRY e;
      e.index = static_cast<uint32_t>(table.size());
      e.name = Clip(node.card.empty() ? node.path : node.card);
      e.version = Clip(platform::FormatV4l2Version(node.driver, node.version));
      table.push_back(std::move(e));
    }
    DRIVERENTRY pattern;
    pattern.index = static_cast<uint32_t>(table.size());
    pattern.name = "Test Pattern";
    pattern.version = "1.99013";
    table.push_back(std::move(pattern));
    return table;
  }

  std::unique_ptr<ICaptureDriver> CreateDriver(uint32_t index) override {
    const auto nodes = platform::ListV4l2CaptureNodes(kMaxDrivers - 1);
    if (index < nodes.size()) return std::make_unique<CV4l2Driver>(platform::MakeV4l2Stream(nodes[index].path));
    if (index == nodes.size()) return std::make_unique<CTestPatternDriver>();
    return nullptr;
  }
};

std::mutex g_catalogMutex;
std::shared_ptr<ICaptureCatalog> g_catalog;

}  // namespace

std::shared_ptr<ICaptureCatalog> MakeSystemCaptureCatalog() { return std::make_shared<SystemCatalog>(); }

std::shared_ptr<ICaptureCatalog> GetCaptureCatalog() {
  std::lock_guard<std::mutex> hold(g_catalogMutex);
  if (!g_catalog) g_catalog = MakeSystemCaptureCatalog();
  return g_catalog;
}

void SetCaptureCatalog(std::shared_ptr<ICaptureCatalog> catalog) {
  std::lock_guard<std::mutex> hold(g_catalogMutex);
  g_catalog = std::move(catalog);
}
