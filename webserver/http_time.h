#pragma once
#include <ctime>
#include <string>

// Dates the web server writes, with English names whatever the locale.

// "Date" header: RFC 850 form of the UTC time, "%A, %d-%b-%y %H:%M:%S GMT".
std::string HttpDate(time_t t);
// The system's own date form "%w %b %D %g:%m:%s %Y" of the UTC time (Last-modified).
std::string ProgramDateUtc(time_t t);
// The access log's local time "%d/%b/%Y:%H:%M:%S +hhmm" with the zone in effect then.
std::string LogTime(time_t t);
// The chat line name "%c.%d.%y.%g.%m.%s" of the local time (24-hour clock).
std::string ChatTimeName(time_t t);
