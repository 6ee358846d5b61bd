/*
 * Lists the V4L2 capture nodes with a test pattern behind them, and makes a closed driver for a
 * position in that list. Enumerate and CreateDriver each read the nodes afresh, so an index keeps
 * its meaning only while the set of nodes stays the same. The process shares one catalog, made on
 * first use and replaceable under its own mutex.
 */
#include <cerrno>
#include <mutex>
#include <set>
#include <string>

#include "capture/capture_driver.h"
#include "capture/test_pattern_driver.h"
#include "capture/v4l2_driver.h"
#include "foundation/event_log.h"
#include "platform/v4l2_device.h"

namespace {

constexpr size_t kTextMax = 259;

std::string Clip(std::string s) {
  if (s.size() > kTextMax) s.resize(kTextMax);
  return s;
}

class SystemCatalog final : public ICaptureCatalog {
 public:
  explicit SystemCatalog(std::string devFolder) : devFolder_(std::move(devFolder)) {}

  std::vector<DRIVERENTRY> Enumerate() override {
    std::vector<DRIVERENTRY> table;
    std::vector<platform::V4l2UnopenedNode> unopened;
    // One of the ten places is kept for the test pattern, which leaves nine for nodes.
    const auto nodes = platform::ListV4l2CaptureNodes(kMaxDrivers - 1, &unopened, devFolder_);
    SayUnopened(unopened);
    for (const auto& node : nodes) {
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
    const auto nodes = platform::ListV4l2CaptureNodes(kMaxDrivers - 1, nullptr, devFolder_);
    if (index < nodes.size()) return std::make_unique<CV4l2Driver>(platform::MakeV4l2Stream(nodes[index].path));
    // With two nodes, indexes 0 and 1 are devices, 2 is the test pattern and 3 gives null.
    if (index == nodes.size()) return std::make_unique<CTestPatternDriver>();
    return nullptr;
  }

 private:
  // Each node and reason once: the list is read again whenever a page or the driver list
  // asks for it.
  void SayUnopened(const std::vector<platform::V4l2UnopenedNode>& unopened) {
    // Guards said_, since several threads may enumerate at once.
    std::lock_guard<std::mutex> hold(mutex_);
    for (const auto& node : unopened) {
      // The key holds path and reason, so a node that later fails for another reason is reported
      // again.
      if (!said_.insert(node.path + '\n' + node.reason).second) continue;
      std::string text = "The capture device " + node.path + " cannot be opened and is left out: " + node.reason + ".";
      if (node.error == EACCES || node.error == EPERM) text += " Members of the group \"video\" may use it.";
      LogMessage("Capture Device", text.c_str(), nullptr, kLogWarning);
    }
  }

  const std::string devFolder_;
  std::mutex mutex_;
  std::set<std::string> said_;
};

std::mutex g_catalogMutex;
std::shared_ptr<ICaptureCatalog> g_catalog;

}  // namespace

std::shared_ptr<ICaptureCatalog> MakeSystemCaptureCatalog(const std::string& devFolder) {
  return std::make_shared<SystemCatalog>(devFolder);
}

std::shared_ptr<ICaptureCatalog> GetCaptureCatalog() {
  std::lock_guard<std::mutex> hold(g_catalogMutex);
  // Also reached after SetCaptureCatalog(null), which is how the system's catalog comes back.
  if (!g_catalog) g_catalog = MakeSystemCaptureCatalog();
  // The caller's copy keeps this catalog alive even if another is installed meanwhile.
  return g_catalog;
}

void SetCaptureCatalog(std::shared_ptr<ICaptureCatalog> catalog) {
  std::lock_guard<std::mutex> hold(g_catalogMutex);
  g_catalog = std::move(catalog);
}
