#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/event_log.h"
#include "publish/ftp_uploaders.h"
#include "publish_fakes.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

bool LogHasText(const std::string& text) {
  for (const MSGRECORD& e : GetMsgList().Entries())
    if (e.message.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace

// A clean stop while a slow server takes an upload ends the sender's threads at once: every
// wait of theirs wakes on the stop, so none has to be abandoned.
TEST(FtpUploaders, AStopDuringASlowUploadEndsEveryThreadInTime) {
  struct Case {
    const char* name;
    bool rename;
    const char* stored;  // the name the server stores under while the upload lasts
  };
  const Case cases[] = {{"upload thread", true, "tmp_big.jpg"}, {"URL upload", false, "big.jpg"}};
  auto data = std::make_shared<std::vector<uint8_t>>(4u << 20, 0x5A);
  for (const Case& c : cases) {
    TempDir root;
    PeerProcess ftp;
    ASSERT_TRUE(ftp.StartWithPortLine({kPython, PeerScript("ftp_server.py"), root.path(), "cam", "pa55", "-", "1000"}));
    GetMsgList().RemoveAll();
    {
      const FtpServerInfo server = LoopbackFtp("Slow", ftp.port(), "cam", "pa55");
      std::unique_ptr<CFtpThreadUploader> thread;
      std::unique_ptr<CUrlUploader> url;
      if (c.rename) {
        thread = std::make_unique<CFtpThreadUploader>();
        ASSERT_EQ(thread->StartUpload(server, "big.jpg", data, {}, {}), FtpStart::kStarted) << c.name;
      } else {
        url = std::make_unique<CUrlUploader>("test");
        ASSERT_TRUE(url->StartUpload("ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/big.jpg", "cam", "pa55", true,
                                     data, nullptr, {}))
            << c.name;
      }
      ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(root.File(c.stored)); })) << c.name;
    }  // the stop
    EXPECT_FALSE(LogHasText("did not stop in time")) << c.name;
  }
}
