#include "webserver/http_time.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

const char* const kLongDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

const char* Day(const tm& t, bool longName) {
  const int d = t.tm_wday >= 0 && t.tm_wday < 7 ? t.tm_wday : 0;
  return longName ? kLongDays[d] : kShortDays[d];
}
const char* Month(const tm& t) { return kShortMonths[t.tm_mon >= 0 && t.tm_mon < 12 ? t.tm_mon : 0]; }

}  // namespace

std::string HttpDate(time_t t) {
  // Every reply of a second carries the same date: it is written once a second.
  thread_local time_t last = -1;
  thread_local std::string text;
  if (t == last) return text;
  tm u{};
  gmtime_r(&t, &u);
  char buf[64];
  snprintf(buf, sizeof buf, "%s, %02d-%s-%02d %02d:%02d:%02d GMT", Day(u, true), u.tm_mday, Month(u),
           (u.tm_year + 1900) % 100, u.tm_hour, u.tm_min, u.tm_sec);
  last = t;
  text = buf;
  return text;
}

std::string ProgramDateUtc(time_t t) {
  tm u{};
  gmtime_r(&t, &u);
  char buf[64];
  snprintf(buf, sizeof buf, "%s %s %d %02d:%02d:%02d %d", Day(u, false), Month(u), u.tm_mday, u.tm_hour, u.tm_min,
           u.tm_sec, u.tm_year + 1900);
  return buf;
}

std::string LogTime(time_t t) {
  // Every access line of a second has the same time: it is converted once a second (the
  // conversion takes the zone's lock and searches its rules), and again when the zone
  // setting changes.
  thread_local time_t last = -1;
  thread_local std::string zone, text;
  const char* tz = getenv("TZ");
  const std::string_view zoneNow = tz ? std::string_view(tz) : std::string_view("\n");  // no TZ: not a zone name
  if (t == last && zoneNow == zone) return text;
  tm l{};
  localtime_r(&t, &l);
  // The offset in effect at that moment (summer time included), so the printed
  // local time and its zone agree.
  const long minutes = l.tm_gmtoff / 60;
  const long a = std::labs(minutes);
  char buf[80];
  snprintf(buf, sizeof buf, "%02d/%s/%d:%02d:%02d:%02d %c%02ld%02ld", l.tm_mday, Month(l), l.tm_year + 1900,
           l.tm_hour, l.tm_min, l.tm_sec, minutes < 0 ? '-' : '+', a / 60, a % 60);
  last = t;
  zone.assign(zoneNow);
  text = buf;
  return text;
}

std::string ChatTimeName(time_t t) {
  tm l{};
  localtime_r(&t, &l);
  char buf[64];
  snprintf(buf, sizeof buf, "%02d.%02d.%02d.%02d.%02d.%02d", l.tm_mon + 1, l.tm_mday, (l.tm_year + 1900) % 100,
           l.tm_hour, l.tm_min, l.tm_sec);
  return buf;
}
