/*
 * Exercises a message log that keeps entries in memory, writes them to a text file and reports to
 * an attached view. Calls go in through Log, and the tests read the outcome back from the entries,
 * the file text and the counts of a recording view. List and file start over together on overflow,
 * and opening a file first moves the earlier ones along a row of backup names. The tests share no
 * log, and those that need a file work in a temporary directory of their own.
 */
#include "foundation/event_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

// Counts the calls the log makes and shows nothing. The two switches are plain fields, so a test
// can flip them between two Log calls.
class RecordingView : public IEventLogView {
 public:
  bool popupErrors = true, popupWarnings = true;
  int popups = 0, refills = 0, adds = 0;
  bool EnsureWindow() override { return true; }
  bool PopupOnErrors() override { return popupErrors; }
  bool PopupOnWarnings() override { return popupWarnings; }
  void PopUp(uint32_t) override { ++popups; }
  void PostRefill() override { ++refills; }
  void PostAdd(const MSGRECORD&) override { ++adds; }
};

}  // namespace

// A dropped repeat still returns true, so only Count shows the drop. A change of kind or of
// location alone makes a new entry: three identical errors count as 1, and the two warnings bring
// it to 3.
TEST(EventLog, RepeatsWithinTheWindowAreDropped) {
  CMsgList log;
  EXPECT_TRUE(log.Log("FTP", "Login failed", "server", kLogError));
  EXPECT_TRUE(log.Log("FTP", "Login failed", "server", kLogError));
  EXPECT_TRUE(log.Log("FTP", nullptr, "server", kLogError));  // a null text is no difference
  EXPECT_EQ(log.Count(), 1u);
  EXPECT_TRUE(log.Log("FTP", "Login failed", "server", kLogWarning));
  EXPECT_TRUE(log.Log("FTP", "Login failed", "other", kLogWarning));
  EXPECT_EQ(log.Count(), 3u);
}

TEST(EventLog, DefaultsClippingAndFileFormat) {
  TempDir dir;
  CMsgList log;
  ASSERT_TRUE(log.SetLogFile(dir.File("Log.txt")));
  const std::string longTitle(2000, 't');
  log.Log(longTitle.c_str(), nullptr, nullptr, kLogInformation);
  log.Log(nullptr, "text", "here", kLogError);
  const auto entries = log.Entries();
  ASSERT_EQ(entries.size(), 2u);
  // The title is clipped to 1023 characters, while a null text or title is replaced by a default.
  EXPECT_EQ(entries[0].title.size(), 1023u);
  EXPECT_EQ(entries[0].message, "< NULL >");
  EXPECT_EQ(entries[1].title, "Message");
  const std::string file = TempDir::Read(dir.File("Log.txt"));
  const std::string second = "\r\nTitle : Message\r\nMessage : text\r\nLocation : here\r\n";
  EXPECT_NE(file.find(second), std::string::npos);
  // rfind with position 0 can match only at the very start, so this checks that the file begins
  // with the line break and Time line of the first entry.
  EXPECT_EQ(file.rfind("\r\nTime : ", 0), 0u);
  // "MM/DD/YYYY - hh:mm:ss"
  EXPECT_EQ(entries[1].time.size(), 21u);
  EXPECT_EQ(entries[1].time.substr(2, 1), "/");
  EXPECT_EQ(entries[1].time.substr(10, 3), " - ");
}

// Each control character becomes one question mark, so CR LF gives two and so do 0x7F and the tab.
// Otherwise a title could add lines to the file that read like fields of an entry.
TEST(EventLog, ATitleIsOneLineWhateverItIsGiven) {
  TempDir dir;
  CMsgList log;
  ASSERT_TRUE(log.SetLogFile(dir.File("Log.txt")));
  log.Log("ftp://h/a.jpg\r\nMessage : forged\x7f\t", "Upload error", nullptr, kLogError);
  const auto entries = log.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].title, "ftp://h/a.jpg??Message : forged??");
  const std::string file = TempDir::Read(dir.File("Log.txt"));
  EXPECT_EQ(file.find("\r\nMessage : forged"), std::string::npos);
}

TEST(EventLog, OverflowEmptiesListAndFile) {
  TempDir dir;
  CMsgList log;
  RecordingView view;
  log.SetView(&view);
  ASSERT_TRUE(log.SetLogFile(dir.File("Log.txt")));
  // The numbered texts keep the entries from being dropped as repeats.
  for (int i = 0; i < 1001; ++i) log.Log("t", std::to_string(i).c_str(), nullptr, kLogInformation);
  EXPECT_EQ(log.Count(), 1001u);
  log.Log("t", "last", nullptr, kLogInformation);
  // 1001 entries fit; the 1002nd empties the list first and is then its only entry.
  EXPECT_EQ(log.Count(), 1u);
  EXPECT_EQ(view.refills, 1);
  const std::string file = TempDir::Read(dir.File("Log.txt"));
  EXPECT_NE(file.find("Message : last"), std::string::npos);
  EXPECT_EQ(file.find("Message : 1000"), std::string::npos);
  // The entries before the overflow stay in the file beside it.
  const std::string previous = TempDir::Read(dir.File("Log.bkp"));
  EXPECT_NE(previous.find("Message : 0\r\n"), std::string::npos);
  EXPECT_NE(previous.find("Message : 1000\r\n"), std::string::npos);
  // The view is declared after the log and so is destroyed first; detaching it leaves the log no
  // pointer to a dead object.
  log.SetView(nullptr);
}

// A crash loop: a long run that failed, then quick restarts. Each start makes the file
// anew; the failed run's lines stay through the next four starts.
TEST(EventLog, TheLogsOfTheLastFiveRunsAreKept) {
  TempDir dir;
  dir.Write("Log.txt", "an older version's log");
  const std::vector<std::string> runs = {"the run that failed", "restart 1", "restart 2", "restart 3", "restart 4",
                                         "restart 5"};
  for (size_t i = 0; i < runs.size(); ++i) {
    // The log lives for one pass, so each pass acts as a separate run of the program. The first
    // run's text moves on by one name per start and is in Log.3.bkp when i is 3.
    CMsgList log;
    ASSERT_TRUE(log.SetLogFile(dir.File("Log.txt")));
    log.Log("Init()", runs[i].c_str(), nullptr, kLogInformation);
    if (i == 0) {
      EXPECT_EQ(TempDir::Read(dir.File("Log.bkp")), "an older version's log");
    }
    if (i == 3) {
      EXPECT_NE(TempDir::Read(dir.File("Log.3.bkp")).find(runs[0]), std::string::npos);
    }
  }
  const struct {
    const char* file;
    const char* run;
  } kept[] = {{"Log.txt", "restart 5"}, {"Log.bkp", "restart 4"}, {"Log.2.bkp", "restart 3"},
              {"Log.3.bkp", "restart 2"}, {"Log.4.bkp", "restart 1"}};
  for (const auto& k : kept) {
    const std::string text = TempDir::Read(dir.File(k.file));
    EXPECT_NE(text.find(std::string("Message : ") + k.run + "\r\n"), std::string::npos) << k.file;
    // Looks for a second restart line after the first, since a kept file must hold one run only.
    EXPECT_EQ(text.find("Message : restart", text.find("Message : restart") + 1), std::string::npos) << k.file;
  }
  EXPECT_EQ(CMsgList::KeptFileName(dir.File("Log.txt"), 4), dir.File("Log.4.bkp"));
  EXPECT_FALSE(std::filesystem::exists(dir.File("Log.5.bkp")));
  // Six runs were made and five names are kept, so the first run's text must be gone from every
  // file in the directory.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(TempDir::Read(entry.path().string()).find(runs[0]), std::string::npos) << entry.path();
  }
}

// A program opens its file after its first window: what it logged before is in the file,
// in order and once, and an overflow before the file leaves only what followed it.
TEST(EventLog, WhatWasLoggedBeforeTheFileOpensGoesIntoItOnce) {
  TempDir dir;
  CMsgList log;
  log.Log("Passwords", "early", nullptr, kLogWarning);
  log.Log("Init()", "also early", nullptr, kLogInformation);
  ASSERT_TRUE(log.SetLogFile(dir.File("Log.txt")));
  log.Log("Init()", "late", nullptr, kLogInformation);
  const std::string file = TempDir::Read(dir.File("Log.txt"));
  const size_t early = file.find("Message : early\r\n"), alsoEarly = file.find("Message : also early\r\n"),
               late = file.find("Message : late\r\n");
  // These stop the test on a missing entry, because comparing npos as a position would prove
  // nothing about order.
  ASSERT_NE(early, std::string::npos) << file;
  ASSERT_NE(alsoEarly, std::string::npos) << file;
  ASSERT_NE(late, std::string::npos) << file;
  EXPECT_LT(early, alsoEarly);
  EXPECT_LT(alsoEarly, late);
  EXPECT_EQ(file.find("Message : early\r\n", early + 1), std::string::npos) << file;
  // The file made anew (an overflow) holds no entry twice either.
  for (int i = 0; i < 1001; ++i) log.Log("t", std::to_string(i).c_str(), nullptr, kLogInformation);
  // Three entries were there already, so the texts 0 to 997 fill the list to 1001 and 998 sets off
  // the overflow.
  EXPECT_EQ(TempDir::Read(dir.File("Log.txt")).find("Message : early\r\n"), std::string::npos);

  // Here the overflow comes before a file is set: text 1001 is the 1002nd entry, so it alone is
  // left to be written at opening.
  CMsgList overflowed;
  for (int i = 0; i < 1002; ++i) overflowed.Log("t", std::to_string(i).c_str(), nullptr, kLogInformation);
  ASSERT_TRUE(overflowed.SetLogFile(dir.File("Other.txt")));
  const std::string other = TempDir::Read(dir.File("Other.txt"));
  EXPECT_NE(other.find("Message : 1001\r\n"), std::string::npos) << other;
  EXPECT_EQ(other.find("Message : 1000\r\n"), std::string::npos) << other;
}

// Information never pops up here, and the switch for warnings is obeyed even when changed after
// the view was attached. A suppressed popup does not suppress the entry, hence three adds and one
// popup.
TEST(EventLog, PopupFollowsKindAndSwitches) {
  CMsgList log;
  RecordingView view;
  log.SetView(&view);
  log.Log("a", "info", nullptr, kLogInformation);
  EXPECT_EQ(view.popups, 0);
  log.Log("a", "error", nullptr, kLogError);
  EXPECT_EQ(view.popups, 1);
  view.popupWarnings = false;
  log.Log("a", "warning", nullptr, kLogWarning);
  EXPECT_EQ(view.popups, 1);
  EXPECT_EQ(view.adds, 3);
  log.SetView(nullptr);
}
