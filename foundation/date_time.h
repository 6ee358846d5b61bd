#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

// A calendar time, field for field as the settings and overlay formats expect it.
struct SYSTEMTIME {
  uint16_t wYear = 0;
  uint16_t wMonth = 0;      // 1 to 12
  uint16_t wDayOfWeek = 0;  // 0 Sunday to 6 Saturday
  uint16_t wDay = 0;
  uint16_t wHour = 0;  // 0 to 23
  uint16_t wMinute = 0;
  uint16_t wSecond = 0;
  uint16_t wMilliseconds = 0;
};

// The local wall-clock time now, summer time included (localtime_r).
void GetLocalTime(SYSTEMTIME* out);
// The UTC time now (for HTTP and mail dates).
void GetSystemTime(SYSTEMTIME* out);
// The local zone's offset from UTC now, in seconds east (tm_gmtoff).
long LocalUtcOffsetSeconds();
// The seconds since the epoch on the clock the two above read. time() is not that clock:
// it may lag it by a scheduler tick, so a second drawn from it can read one behind.
int64_t ClockSeconds();

// One calendar time rendered through the program's own %-codes. Names are English
// whatever the locale. Holds no shared state; any thread may use its own object.
class CDateTime {
 public:
  // The current local time.
  CDateTime();
  // A copy of `time`; null gives an all-zero time.
  explicit CDateTime(const SYSTEMTIME* time);
  virtual ~CDateTime() = default;

  // The current UTC time.
  static CDateTime Utc();
  // A time_t seen in the local zone (local) or in UTC.
  static CDateTime FromTime(time_t t, bool local);

  // Renders `format` into `out`, writing at most `capacity` bytes and always terminating.
  // Codes: %Y year, %y year mod 100 (2 digits), %C/%c month (%c 2 digits), %B/%b long and
  // short month name, %D/%d day, %W/%w long and short weekday name, %i weekday 0-6
  // (Sunday 0), %I weekday 1-7, %G/%g hour 0-23, %H/%h hour 1-12, %M/%m minute,
  // %S/%s second (lower case: 2 digits), %A "AM"/"PM", %a "am"/"pm". A '%' before any
  // other character gives that character; a final '%' ends the output. Returns true.
  bool Format(char* out, size_t capacity, const char* format) const;
  std::string Format(const char* format) const;

  SYSTEMTIME time;
};

// Name tables: month 1 to 12, weekday 0 (Sunday) to 6; "Inv"/"Invalid" for other indexes.
const char* ShortMonthName(unsigned month);
const char* LongMonthName(unsigned month);
const char* ShortDayName(unsigned day);
const char* LongDayName(unsigned day);

// Splits a count of seconds into days, hours, minutes and seconds. Each output is
// optional; a missing one is folded into the next smaller unit (no days: the hours hold
// them; no hours: the minutes; no minutes: the seconds).
void SplitSeconds(uint32_t seconds, uint32_t* days, uint32_t* hours, uint32_t* minutes, uint32_t* secondsOut);
// days * 86400 + hours * 3600 + minutes * 60 + seconds.
uint32_t JoinSeconds(uint32_t days, uint32_t hours, uint32_t minutes, uint32_t seconds);
