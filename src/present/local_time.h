// The local time of a stored programme-guide time, and the one family of
// texts every writer shows a date in (JSON, CSV, --format, the listing and
// the .nfo).
#ifndef CRID_PRESENT_LOCAL_TIME_H_
#define CRID_PRESENT_LOCAL_TIME_H_

#include <cstdint>
#include <string>

// A local date and clock time and its offset from UTC in seconds.
struct LocalTime {
  std::int64_t year;
  int month, day, hour, minute, second;
  long offset;
};

// `seconds` since 1970 UTC in the time zone of TZ. The date is reckoned
// from the value and the zone's offset in 64 bits, so a 32-bit time_t on
// the box cannot overflow at the ends of the range. With `whole_minutes`,
// an offset that is not a whole number of minutes (local mean times before
// 1900) is cut to minutes, and the clock time moves with it.
LocalTime local_time(std::int32_t seconds, bool whole_minutes);

// How much of a local time its text shows.
enum class TimeText {
  kDate,     // "2008-01-02"
  kMinute,   // "2008-01-02 21:15"
  kSecond,   // "2008-01-02 21:15:00"
  kRfc3339,  // "2008-01-02T21:15:00+01:00"
};
// `t` as `form` has it.
std::string time_text(const LocalTime& t, TimeText form);

// The RFC 3339 local time of a stored time, in the time zone of TZ. An
// offset that is not a whole number of minutes is cut to minutes and the
// time shown moves with it, so the instant stays exact.
std::string rfc3339(std::int32_t seconds);

#endif  // CRID_PRESENT_LOCAL_TIME_H_
