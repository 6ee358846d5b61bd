/*
 * Turns clock readings and time_t values into SYSTEMTIME records and renders such records as text.
 * Now and CDateTime::FromTime both convert through FromTm, so the field rules sit in one place.
 * CDateTime::Format walks the format string and sends each piece to a Writer, which bounds the
 * output. The string overload sizes a buffer first and then calls the bounded one.
 */
#include "foundation/date_time.h"

#include <cstdio>
#include <cstring>

namespace {

const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char* const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

SYSTEMTIME FromTm(const tm& t, long nanoseconds) {
  SYSTEMTIME s;
  // tm_year counts from 1900 and tm_mon from 0, so a tm of 124 and 0 becomes year 2024, month 1.
  s.wYear = static_cast<uint16_t>(t.tm_year + 1900);
  s.wMonth = static_cast<uint16_t>(t.tm_mon + 1);
  s.wDayOfWeek = static_cast<uint16_t>(t.tm_wday);
  s.wDay = static_cast<uint16_t>(t.tm_mday);
  s.wHour = static_cast<uint16_t>(t.tm_hour);
  s.wMinute = static_cast<uint16_t>(t.tm_min);
  s.wSecond = static_cast<uint16_t>(t.tm_sec > 59 ? 59 : t.tm_sec);  // no leap second in the record
  // The division truncates, so 999999999 ns gives 999 and never rounds up to 1000.
  s.wMilliseconds = static_cast<uint16_t>(nanoseconds / 1000000);
  return s;
}

void Now(SYSTEMTIME* out, bool local) {
  if (!out) return;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  // The _r forms fill the caller's tm, so threads share no static buffer. They return null when
  // the time cannot be represented, and the caller then gets an all-zero record.
  if (!(local ? localtime_r(&ts.tv_sec, &t) : gmtime_r(&ts.tv_sec, &t))) {
    *out = SYSTEMTIME{};
    return;
  }
  *out = FromTm(t, ts.tv_nsec);
}

class Writer {
 public:
  Writer(char* out, size_t capacity) : out_(out), capacity_(capacity) {}
  void Put(char c) {
    // One byte stays reserved for the terminator: a capacity of 4 takes three characters and later
    // ones are dropped silently.
    if (used_ + 1 < capacity_) out_[used_++] = c;
  }
  void Put(const char* text) {
    while (*text) Put(*text++);
  }
  void Number(unsigned value, bool twoDigits) {
    char digits[16];
    // The 2 is a minimum width: 7 prints as "07", while a larger value keeps all its digits.
    std::snprintf(digits, sizeof digits, twoDigits ? "%02u" : "%u", value);
    Put(digits);
  }
  void Finish() {
    // Put does not terminate the text, so this must come last. Put keeps used_ below a nonzero
    // capacity, so the index stays inside the buffer.
    if (capacity_) out_[used_] = '\0';
  }

 private:
  char* out_;
  size_t capacity_;
  size_t used_ = 0;
};

}  // namespace

int64_t ClockSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec);
}

void GetLocalTime(SYSTEMTIME* out) { Now(out, true); }
void GetSystemTime(SYSTEMTIME* out) { Now(out, false); }

long LocalUtcOffsetSeconds() {
  const time_t now = time(nullptr);
  tm t{};
  if (!localtime_r(&now, &t)) return 0;
  // Taken at the current moment, so the value changes with summer time; a zone one hour east of
  // UTC gives 3600.
  return t.tm_gmtoff;
}

// The range check comes before the subtraction, so month 0 from an all-zero record gives "Inv"
// instead of wrapping to a huge index.
const char* ShortMonthName(unsigned month) { return month >= 1 && month <= 12 ? kShortMonths[month - 1] : "Inv"; }
const char* LongMonthName(unsigned month) { return month >= 1 && month <= 12 ? kLongMonths[month - 1] : "Invalid"; }
const char* ShortDayName(unsigned day) { return day <= 6 ? kShortDays[day] : "Inv"; }
const char* LongDayName(unsigned day) { return day <= 6 ? kLongDays[day] : "Invalid"; }

CDateTime::CDateTime() { GetLocalTime(&time); }

CDateTime::CDateTime(const SYSTEMTIME* t) {
  if (t) time = *t;
}

CDateTime CDateTime::Utc() {
  SYSTEMTIME t;
  GetSystemTime(&t);
  return CDateTime(&t);
}

CDateTime CDateTime::FromTime(time_t when, bool local) {
  tm t{};
  if (!(local ? localtime_r(&when, &t) : gmtime_r(&when, &t))) return CDateTime(nullptr);
  // A time_t holds whole seconds, so the milliseconds are 0.
  const SYSTEMTIME s = FromTm(t, 0);
  return CDateTime(&s);
}

bool CDateTime::Format(char* out, size_t capacity, const char* format) const {
  if (!out || capacity == 0) return true;
  Writer w(out, capacity);
  const unsigned hour = time.wHour;
  // Hours 0 and 12 both show as 12, and 13 shows as 1; %A or %a is needed to tell them apart.
  const unsigned hour12 = hour > 12 ? hour - 12 : (hour == 0 ? 12 : hour);
  for (const char* p = format ? format : ""; *p; ++p) {
    if (*p != '%') {
      w.Put(*p);
      continue;
    }
    const char code = *++p;
    // Stopping here also keeps the loop's ++p from stepping past the terminator.
    if (!code) break;  // a final '%' ends the output
    switch (code) {
      case 'Y': w.Number(time.wYear, false); break;
      case 'y': w.Number(time.wYear % 100u, true); break;
      case 'C': w.Number(time.wMonth, false); break;
      case 'c': w.Number(time.wMonth, true); break;
      case 'B': w.Put(LongMonthName(time.wMonth)); break;
      case 'b': w.Put(ShortMonthName(time.wMonth)); break;
      case 'D': w.Number(time.wDay, false); break;
      case 'd': w.Number(time.wDay, true); break;
      case 'W': w.Put(LongDayName(time.wDayOfWeek)); break;
      case 'w': w.Put(ShortDayName(time.wDayOfWeek)); break;
      case 'i': w.Number(time.wDayOfWeek, false); break;
      case 'I': w.Number(time.wDayOfWeek + 1u, false); break;
      case 'G': w.Number(hour, false); break;
      case 'g': w.Number(hour, true); break;
      case 'H': w.Number(hour12, false); break;
      case 'h': w.Number(hour12, true); break;
      case 'M': w.Number(time.wMinute, false); break;
      case 'm': w.Number(time.wMinute, true); break;
      case 'S': w.Number(time.wSecond, false); break;
      case 's': w.Number(time.wSecond, true); break;
      case 'A': w.Put(hour >= 12 ? "PM" : "AM"); break;
      case 'a': w.Put(hour >= 12 ? "pm" : "am"); break;
      // "%%" gives a single '%', and an unknown code gives its own character without the '%'.
      default: w.Put(code); break;
    }
  }
  w.Finish();
  return true;
}

std::string CDateTime::Format(const char* format) const {
  // Each code expands to at most 9 characters.
  const size_t capacity = (format ? std::strlen(format) : 0) * 9 + 1;
  std::string out(capacity, '\0');
  Format(out.data(), out.size(), format);
  out.resize(std::strlen(out.c_str()));
  return out;
}

void SplitSeconds(uint32_t seconds, uint32_t* days, uint32_t* hours, uint32_t* minutes, uint32_t* secondsOut) {
  uint32_t d = seconds / 86400;
  uint32_t h = seconds / 3600 % 24;
  uint32_t m = seconds / 60 % 60;
  uint32_t s = seconds % 60;
  // The folds must run from large to small, because each passes on what it received. For 90061
  // seconds the parts are 1, 1, 1 and 1; with only secondsOut given, hours become 25, minutes 1501
  // and seconds 90061.
  if (!days) h += d * 24;
  if (!hours) m += h * 60;
  if (!minutes) s += m * 60;
  if (days) *days = d;
  if (hours) *hours = h;
  if (minutes) *minutes = m;
  if (secondsOut) *secondsOut = s;
}

uint32_t JoinSeconds(uint32_t days, uint32_t hours, uint32_t minutes, uint32_t seconds) {
  // The parts need not be normalised: 25 hours count as 90000 seconds. The sum is modulo 2^32, so
  // 49711 days already wrap.
  return days * 86400u + hours * 3600u + minutes * 60u + seconds;
}
