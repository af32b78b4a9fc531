// The local time of a stored programme-guide time, for the writers that
// print dates of their own (JSON, .nfo).
#ifndef CRID_PRESENT_LOCAL_TIME_H_
#define CRID_PRESENT_LOCAL_TIME_H_

#include <cstdint>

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

#endif  // CRID_PRESENT_LOCAL_TIME_H_
