#include "present/local_time.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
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

namespace {

// Writes `value` (>= 0) in decimal at `w`, at least `width` digits with
// leading zeros, as printf's %0*lld; returns the end.
char* zero_padded(char* w, std::int64_t value, int width) {
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  for (std::ptrdiff_t k = end - digits; k < width; ++k) *w++ = '0';
  std::memcpy(w, digits, static_cast<std::size_t>(end - digits));
  return w + (end - digits);
}

}  // namespace

std::string time_text(const LocalTime& t, TimeText form) {
  char text[64];
  char* w = text;
  // The year as %04lld has it: a sign, then at least four characters.
  if (t.year < 0) {
    *w++ = '-';
    w = zero_padded(w, -t.year, 3);
  } else {
    w = zero_padded(w, t.year, 4);
  }
  const auto two = [&w](char before, std::int64_t value) {
    *w++ = before;
    w = zero_padded(w, value, 2);
  };
  two('-', t.month);
  two('-', t.day);
  if (form == TimeText::kDate) return std::string(text, w);
  two(form == TimeText::kRfc3339 ? 'T' : ' ', t.hour);
  two(':', t.minute);
  if (form == TimeText::kMinute) return std::string(text, w);
  two(':', t.second);
  if (form == TimeText::kSecond) return std::string(text, w);
  const long minutes = std::labs(t.offset) / 60;
  two(t.offset < 0 ? '-' : '+', minutes / 60);
  two(':', minutes % 60);
  return std::string(text, w);
}

std::string rfc3339(std::int32_t seconds) {
  return time_text(local_time(seconds, true), TimeText::kRfc3339);
}
