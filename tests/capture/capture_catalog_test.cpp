// The system's catalog over a device folder of our own: nodes that cannot capture are left
// out quietly, nodes that cannot be opened are left out and said once, with the reason.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "capture/capture_driver.h"
#include "foundation/event_log.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace {

std::vector<std::string> CaptureDeviceLines() {
  std::vector<std::string> lines;
  for (const auto& e : GetMsgList().Entries()) {
    if (e.title == "Capture Device") lines.push_back(e.message);
  }
  return lines;
}

TEST(CaptureCatalog, ANodeThatCannotBeOpenedIsLeftOutAndSaidOnceWithTheReason) {
  TempDir dev;
  dev.Write("video1", "not a device");  // opens, but is no capture device
  dev.Write("video", "");               // no number
  dev.Write("videoX", "");
  ASSERT_EQ(mkdir(dev.File("video3").c_str(), 0755), 0);  // cannot be opened for writing
  // A file nobody may write, root included: what a device of the group "video" is to others.
  ASSERT_EQ(symlink("/proc/sys/kernel/ostype", dev.File("video7").c_str()), 0);
  LogMessage("test", "start of a test");  // so that no entry counts as a repeat of an earlier one
  GetMsgList().RemoveAll();

  const auto catalog = MakeSystemCaptureCatalog(dev.path());
  for (int pass = 0; pass < 2; ++pass) {
    const std::vector<DRIVERENTRY> table = catalog->Enumerate();
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].name, "Test Pattern");
  }
  const std::vector<std::string> lines = CaptureDeviceLines();
  ASSERT_EQ(lines.size(), 2u) << "each node once, however often the list is read";
  EXPECT_EQ(lines[0], "The capture device " + dev.File("video3") + " cannot be opened and is left out: " +
                          platform::ErrnoText(EISDIR) + ".");
  EXPECT_EQ(lines[1], "The capture device " + dev.File("video7") + " cannot be opened and is left out: " +
                          platform::ErrnoText(EACCES) + ". Members of the group \"video\" may use it.");
}

}  // namespace
