#include "present/local_time.h"

#include <ctime>

namespace {

// `a` divided by `b` (> 0), rounded down.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

// The date of `days` since 1970-01-01 in the proleptic Gregorian calendar.
void civil_from_days(std::int64_t days, std::int64_t& year, int& month, int& day) {
  days += 719468;  // Days since 0000-03-01, the start of a 400-year era.
  const std::int64_t era = floor_div(days, 146097);
  const std::int64_t of_era = days - era * 146097;
  const std::int64_t year_of_era =
      (of_era - of_era / 1460 + of_era / 36524 - of_era / 146096) / 365;
  const std::int64_t of_year = of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t shifted_month = (5 * of_year + 2) / 153;
  day = static_cast<int>(of_year - (153 * shifted_month + 2) / 5 + 1);
  month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace

LocalTime local_time(std::int32_t seconds, bool whole_minutes) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  struct tm local;
  long offset = ::localtime_r(&t, &local) != nullptr ? local.tm_gmtoff : 0;
  if (whole_minutes) offset = offset / 60 * 60;
  const std::int64_t shown = static_cast<std::int64_t>(seconds) + offset;
  const std::int64_t days = floor_div(shown, 86400);
  const std::int64_t in_day = shown - days * 86400;
  LocalTime out;
  civil_from_days(days, out.year, out.month, out.day);
  out.hour = static_cast<int>(in_day / 3600);
  out.minute = static_cast<int>(in_day / 60 % 60);
  out.second = static_cast<int>(in_day % 60);
  out.offset = offset;
  return out;
}
