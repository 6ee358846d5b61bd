#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "foundation/date_time.h"

namespace {

SYSTEMTIME At(int year, int month, int day, int weekday, int hour, int minute, int second) {
  SYSTEMTIME t;
  t.wYear = static_cast<uint16_t>(year);
  t.wMonth = static_cast<uint16_t>(month);
  t.wDay = static_cast<uint16_t>(day);
  t.wDayOfWeek = static_cast<uint16_t>(weekday);
  t.wHour = static_cast<uint16_t>(hour);
  t.wMinute = static_cast<uint16_t>(minute);
  t.wSecond = static_cast<uint16_t>(second);
  return t;
}

TEST(DateTime, FormatCodes) {
  const struct {
    SYSTEMTIME time;
    const char* format;
    const char* expected;
  } cases[] = {
      {At(2005, 3, 7, 1, 0, 30, 5), "%h|%H|%G|%g|%A|%a", "12|12|0|00|AM|am"},
      {At(2005, 3, 7, 1, 12, 5, 0), "%A %h %H %G", "PM 12 12 12"},
      {At(2005, 3, 7, 1, 23, 0, 0), "%h %H %a", "11 11 pm"},
      {At(2005, 3, 7, 1, 9, 4, 3), "%y %Y %c %C %d %D %m %M %s %S", "05 2005 03 3 07 7 04 4 03 3"},
      {At(2005, 3, 7, 1, 9, 4, 3), "%B %b %W %w %i %I", "March Mar Monday Mon 1 2"},
      {At(2005, 0, 7, 7, 9, 4, 3), "%B %b %W %w", "Invalid Inv Invalid Inv"},
      {At(2005, 13, 7, 6, 9, 4, 3), "%B %b %W %w %I", "Invalid Inv Saturday Sat 7"},
      {At(2005, 3, 7, 1, 9, 4, 3), "100%% %q%", "100% q"},
      {At(2009, 11, 20, 5, 14, 3, 9), "%W, %B %d, %Y - %h:%m:%s %A", "Friday, November 20, 2009 - 02:03:09 PM"},
      {At(2009, 11, 20, 5, 14, 3, 9), "%w %b %D %g:%m:%s %Y", "Fri Nov 20 14:03:09 2009"},
      {At(2009, 11, 20, 5, 14, 3, 9), "%c.%d.%y.%h.%m.%s", "11.20.09.02.03.09"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CDateTime(&c.time).Format(c.format), c.expected) << c.format;
  }
  EXPECT_EQ(CDateTime(nullptr).Format("%Y-%C-%D"), "0-0-0");
}

TEST(DateTime, FormatNeverOverrunsItsBuffer) {
  const SYSTEMTIME t = At(2005, 9, 7, 3, 9, 4, 3);
  char out[12];
  std::memset(out, '#', sizeof out);
  CDateTime(&t).Format(out, 10, "%B%B%B%W");
  EXPECT_STREQ(out, "September");
  EXPECT_EQ(out[10], '#');
  EXPECT_EQ(CDateTime(&t).Format("%B%B%B%B%B%B%B%B"), "SeptemberSeptemberSeptemberSeptemberSeptemberSeptemberSeptemberSeptember");
}

// The codes that have a counterpart in strftime agree with it in the C locale.
TEST(DateTime, AgreesWithStrftime) {
  for (time_t when : {time_t(0), time_t(951782400), time_t(1700000000), time_t(1234567890), time_t(4102444799)}) {
    const CDateTime ours = CDateTime::FromTime(when, false);
    tm t{};
    gmtime_r(&when, &t);
    char theirs[128];
    strftime(theirs, sizeof theirs, "%Y %m %d %A %B %a %b %H %I %M %S %p", &t);
    EXPECT_EQ(ours.Format("%Y %c %d %W %B %w %b %g %h %m %s %A"), theirs) << when;
  }
}

TEST(DateTime, LocalTimeFollowsSummerTime) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  // 2021-01-15 12:00 UTC and 2021-07-15 12:00 UTC.
  EXPECT_EQ(CDateTime::FromTime(1610712000, true).Format("%g:%m %w"), "13:00 Fri");
  EXPECT_EQ(CDateTime::FromTime(1626350400, true).Format("%g:%m %w"), "14:00 Thu");
  EXPECT_EQ(CDateTime::FromTime(1626350400, false).Format("%g:%m"), "12:00");
  const long offset = LocalUtcOffsetSeconds();
  EXPECT_TRUE(offset == 3600 || offset == 7200) << offset;
  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

TEST(DateTime, NowIsPlausible) {
  const CDateTime now;
  EXPECT_GE(now.time.wYear, 2024);
  EXPECT_GE(now.time.wMonth, 1);
  EXPECT_LE(now.time.wMonth, 12);
  const time_t t = time(nullptr);
  tm u{};
  gmtime_r(&t, &u);
  EXPECT_EQ(CDateTime::Utc().time.wYear, u.tm_year + 1900);
}

TEST(DateTime, SplitAndJoinSeconds) {
  uint32_t d = 9, h = 9, m = 9, s = 9;
  SplitSeconds(90061, nullptr, &h, &m, &s);
  EXPECT_EQ(h, 25u);
  EXPECT_EQ(m, 1u);
  EXPECT_EQ(s, 1u);
  EXPECT_EQ(JoinSeconds(0, 25, 1, 1), 90061u);
  SplitSeconds(3599, &d, &h, &m, &s);
  EXPECT_EQ(d, 0u);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(m, 59u);
  EXPECT_EQ(s, 59u);
  SplitSeconds(90061, nullptr, nullptr, &m, &s);
  EXPECT_EQ(m, 1501u);
  SplitSeconds(90061, &d, nullptr, nullptr, &s);
  EXPECT_EQ(d, 1u);
  EXPECT_EQ(s, 3661u);
}

}  // namespace
