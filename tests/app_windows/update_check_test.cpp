/*
 * Follows an update check from the version text to the page that is opened. The first tests cover
 * the pure steps: parsing the number and the product file, judging the version and choosing a page
 * address. The fixture then serves a product file from a local HTTP peer, starts the dialog on it
 * and pumps events until the finish callback has fired often enough. Opened pages are recorded
 * instead of launched, and message boxes are answered by a scripted prompter. Silent and visible
 * checks share this path but differ in what they show.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <clocale>
#include <sys/stat.h>

#include "app/small_dialogs.h"
#include "app/update_check.h"
#include "controls/shell_open.h"
#include "controls/ui_clock.h"
#include "controls/ui_thread.h"
#include "foundation/config_file.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "support_ui/scripted_prompter.h"
#include "url_transfer/url_peers.h"

namespace {

TEST(UpdateVersion, ReadInTheCLocaleWhateverTheProgramsLocale) {
  // A locale with a decimal comma, where atof would read "1.9902" as 1.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // The text is copied because a later setlocale call may overwrite the storage behind the
  // returned pointer.
  const std::string saved = previous ? previous : "C";
  // The test dependencies generate de_DE.UTF-8 (scripts/install-deps.sh).
  ASSERT_TRUE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) << "the locale de_DE.UTF-8 is not installed";
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  // Leading blanks and a plus sign are accepted, and reading stops at the first character that
  // does not belong to the number, so "1.5beta" gives 1.5. Text without a number gives 0, and so
  // do "nan" and "inf", which strtod would accept.
  const std::pair<const char*, double> cases[] = {
      {"1.99013", 1.99013}, {"1.9902", 1.9902}, {"2", 2.0},     {" 2.5", 2.5}, {"+3", 3.0},
      {"abc", 0.0},         {"", 0.0},          {"nan", 0.0},   {"inf", 0.0},  {"1.5beta", 1.5},
  };
  for (const auto& [text, value] : cases) EXPECT_DOUBLE_EQ(ParseVersionNumber(text), value) << text;
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(UpdateVersion, ProductFileVerdictAndPage) {
  const std::string file = "[Product Information]\r\nLast Version=1.9902\r\nURL=https://example.org/get\r\n";
  ProductInfo info = ParseProductInfo(file.data(), file.size());
  EXPECT_DOUBLE_EQ(info.lastVersion, 1.9902);
  EXPECT_EQ(info.url, "https://example.org/get");
  const std::string other = "[Elsewhere]\r\nLast Version=3\r\n";
  // A version outside the product group does not count. It reads as 0, the same value that empty
  // or foreign content gives.
  EXPECT_EQ(ParseProductInfo(other.data(), other.size()).lastVersion, 0);
  EXPECT_EQ(ParseProductInfo("", 0).lastVersion, 0);
  const std::string junk = "<html>not a product file</html>";
  EXPECT_EQ(ParseProductInfo(junk.data(), junk.size()).lastVersion, 0);

  EXPECT_EQ(JudgeUpdate(1.99013, kOwnVersion), UpdateVerdict::kCurrent);
  // Versions compare as decimal fractions, not part by part: 1.9902 is 1.99020 and therefore newer
  // than 1.99013. The value 0 means that no version was read, which is a verdict of its own rather
  // than an old version.
  EXPECT_EQ(JudgeUpdate(1.9902, kOwnVersion), UpdateVerdict::kNewer);
  EXPECT_EQ(JudgeUpdate(2, kOwnVersion), UpdateVerdict::kNewer);
  EXPECT_EQ(JudgeUpdate(1.5, kOwnVersion), UpdateVerdict::kCurrent);
  EXPECT_EQ(JudgeUpdate(0, kOwnVersion), UpdateVerdict::kUnavailable);

  EXPECT_EQ(UpdatePageUrl("https://example.org/get"), "https://example.org/get");
  EXPECT_EQ(UpdatePageUrl("HTTP://example.org/"), "HTTP://example.org/");
  // Only web addresses may come from the product file, with the scheme matched in either case.
  // Anything else, including an address without a scheme, is replaced by the home page.
  for (const char* notWeb : {"", "ftp://example.org/x", "file:///etc/passwd", "javascript:alert(1)", "example.org"})
    EXPECT_EQ(UpdatePageUrl(notWeb), kMakerHomePage) << notWeb;

  CConfigFile settings;
  EXPECT_EQ(ProductInfoUrl(settings), kDefaultProductInfoUrl);
  settings.SetGroupString("Settings", "ProductInfoUrl", "http://127.0.0.1:1/p.inf");
  EXPECT_EQ(ProductInfoUrl(settings), "http://127.0.0.1:1/p.inf");
}

class UpdateCheckTest : public testing::Test {
 protected:
  // The server is built from the path of dir_, so dir_ has to stay declared before server_;
  // members are constructed in order of declaration.
  UpdateCheckTest() : server_(dir_.path()) {
    mkdir(dir_.File("productinfo").c_str(), 0755);
    ui::SetShellOpener([this](const std::string& url) {
      opened_.push_back(url);
      return true;
    });
    check_.SetOnFinished([this] { ++finished_; });
  }
  ~UpdateCheckTest() override { ui::SetShellOpener(nullptr); }
  void Serve(const std::string& text) { dir_.Write("productinfo/ptrn2.inf", text); }
  std::string Url() const { return server_.Url("productinfo/ptrn2.inf"); }
  // The count is the total since the fixture was built, not since the last Start, so a second
  // check in the same test waits for 2. Each poll runs Qt events and queued interface calls by
  // hand, since no event loop is running here.
  bool RunUntilFinished(int count = 1) {
    return WaitUntil(
        [&] {
          QCoreApplication::processEvents();
          ui::RunPendingUiCalls();
          return finished_ >= count;
        },
        20000);
  }

  TempDir dir_;
  HttpPeer server_;
  CDlgUpdateCheck check_;
  std::vector<std::string> opened_;
  int finished_ = 0;
};

TEST_F(UpdateCheckTest, SilentCheckOffersANewerVersionAndOpensItsPage) {
  ASSERT_NE(server_.port(), 0);
  Serve("[Product Information]\r\nLast Version=2\r\nURL=https://example.org/new\r\n");
  ASSERT_TRUE(check_.Start(nullptr, Url(), kOwnVersion, true));
  EXPECT_FALSE(check_.isVisible());
  ASSERT_TRUE(RunUntilFinished());
  EXPECT_EQ(check_.StatusText(), "Update available");
  EXPECT_FALSE(check_.Running());
  CDlgAutoCloseMsg* offer = check_.OfferBox();
  ASSERT_NE(offer, nullptr);
  EXPECT_EQ(offer->windowTitle(), "Update Available!");
  EXPECT_EQ(offer->TextLabel()->text(), "An update is available!\r\n\r\nWould you like to go there now?");
  QTest::mouseClick(offer->Button1(), Qt::LeftButton);
  EXPECT_EQ(opened_, std::vector<std::string>{"https://example.org/new"});
}

TEST_F(UpdateCheckTest, OfferLeftAloneAnswersNoAndAFileWithoutUrlOpensTheHomePage) {
  ASSERT_NE(server_.port(), 0);
  ui::CManualUiClock clock;
  ui::SetUiClock(&clock);
  // Resets the global clock even when an assertion leaves the test early. Being declared after the
  // clock, it is destroyed before it, so the global pointer never outlives the object.
  struct Restore {
    ~Restore() { ui::SetUiClock(nullptr); }
  } restore;
  Serve("[Product Information]\r\nLast Version=1.9902\r\n");
  ASSERT_TRUE(check_.Start(nullptr, Url(), kOwnVersion, true));
  ASSERT_TRUE(RunUntilFinished());
  ASSERT_NE(check_.OfferBox(), nullptr);
  // Nine seconds cover the empty first second and the eight counts. The offer then answers by
  // itself, is gone, and has opened no page.
  clock.Advance(9000);
  EXPECT_EQ(check_.OfferBox(), nullptr);
  EXPECT_TRUE(opened_.empty());

  // The same dialog is used again, this time visibly. Accepting the offer opens the home page
  // because the served file names no URL.
  ASSERT_TRUE(check_.Start(nullptr, Url(), kOwnVersion, false));
  ASSERT_TRUE(RunUntilFinished(2));
  ASSERT_NE(check_.OfferBox(), nullptr);
  QTest::mouseClick(check_.OfferBox()->Button1(), Qt::LeftButton);
  EXPECT_EQ(opened_, std::vector<std::string>{kMakerHomePage});
}

TEST_F(UpdateCheckTest, UpToDateSaysSoOnlyWhenAsked) {
  ASSERT_NE(server_.port(), 0);
  Serve("[Product Information]\r\nLast Version=1.99013\r\n");
  ASSERT_TRUE(check_.Start(nullptr, Url(), kOwnVersion, true));
  ASSERT_TRUE(RunUntilFinished());  // silent: no box (the test prompter fails on any)
  EXPECT_EQ(check_.OfferBox(), nullptr);

  // From here one message is expected and answered with OK; the number of recorded questions shows
  // that no other box appeared.
  ScopedPrompter prompter;
  prompter->ExpectMessage(ui::IDOK);
  ASSERT_TRUE(check_.Start(nullptr, Url(), kOwnVersion, false));
  EXPECT_TRUE(check_.isVisible());
  ASSERT_TRUE(RunUntilFinished(2));
  ASSERT_EQ(prompter->asked().size(), 1u);
  EXPECT_EQ(prompter->asked()[0].text, "You have the latest version");
  EXPECT_EQ(prompter->asked()[0].caption, "Update Not Available.");
  EXPECT_EQ(check_.StatusText(), "Update not available");
  EXPECT_FALSE(check_.isVisible());
}

TEST_F(UpdateCheckTest, UnusableFileIsUnavailableWithoutABox) {
  ASSERT_NE(server_.port(), 0);
  // "abc" parses to 0, which is judged unavailable. The status line reports it, and even this
  // visible check brings up no message box.
  Serve("[Product Information]\r\nLast Version=abc\r\n");
  ASSERT_TRUE(check_.Start(nullptr, Url(), kOwnVersion, false));
  ASSERT_TRUE(RunUntilFinished());
  EXPECT_EQ(check_.StatusText(), "Product information unavailable.");
  EXPECT_EQ(check_.OfferBox(), nullptr);
  EXPECT_TRUE(opened_.empty());
}

TEST_F(UpdateCheckTest, ServerErrorsShowABoxOnlyWhenVisible) {
  ASSERT_NE(server_.port(), 0);
  const std::string missing = server_.Url("productinfo/none.inf");
  // The silent check leaves its error in the status text only. The visible one below must put it
  // in a box as well.
  ASSERT_TRUE(check_.Start(nullptr, missing, kOwnVersion, true));
  ASSERT_TRUE(RunUntilFinished());
  EXPECT_FALSE(check_.StatusText().isEmpty());

  ScopedPrompter prompter;
  prompter->ExpectMessage(ui::IDOK);
  const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/productinfo/ptrn2.inf";
  ASSERT_TRUE(check_.Start(nullptr, closed, kOwnVersion, false));
  ASSERT_TRUE(RunUntilFinished(2));
  ASSERT_EQ(prompter->asked().size(), 1u);
  EXPECT_EQ(prompter->asked()[0].caption, "Unable to access server");
  EXPECT_FALSE(prompter->asked()[0].text.empty());
  EXPECT_FALSE(check_.isVisible());
}

TEST_F(UpdateCheckTest, CancelAndRestartDropTheOldChecksNotices) {
  ASSERT_NE(server_.port(), 0);
  StallingPeer stall;
  const std::string slow = "http://127.0.0.1:" + std::to_string(stall.port()) + "/productinfo/ptrn2.inf";
  ASSERT_TRUE(check_.Start(nullptr, slow, kOwnVersion, false));
  EXPECT_TRUE(check_.Running());
  QTest::mouseClick(check_.findChild<QPushButton*>(), Qt::LeftButton);
  EXPECT_FALSE(check_.Running());
  EXPECT_FALSE(check_.isVisible());
  // Gives notices that the cancelled check may already have queued several chances to arrive, so
  // that the zero below means they were dropped.
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents();
    ui::RunPendingUiCalls();
  }
  EXPECT_EQ(finished_, 0);  // cancelled: not evaluated, no box

  Serve("[Product Information]\r\nLast Version=1.0\r\n");
  ASSERT_TRUE(check_.Start(nullptr, slow, kOwnVersion, true));
  // Starts over while the slow check is still running. The new check replaces it, so only one
  // finish may be counted; version 1.0 is older than the program's own and leads to no offer.
  ASSERT_TRUE(check_.Start(nullptr, Url(), kOwnVersion, true));
  ASSERT_TRUE(RunUntilFinished());
  EXPECT_EQ(finished_, 1);
}

}  // namespace
