// The report's local times are the host C library's ctime texts for the
// stored 32-bit values, and the JSON's are the host's local times in
// RFC 3339, on every build: run against a cross-built tool (CRID_REPORT,
// CRID_EXPORT and CRID_WRAPPER), this compares the box's time conversion
// with this host's at the extremes of the 32-bit range and at every
// daylight-saving change, in UTC and in Europe/Berlin.

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crid_builder.h"
#include "test_support.h"

namespace {

// The ctime text of `seconds` in the time zone `tz`, on this host.
std::string host_ctime(std::int32_t seconds, const std::string& tz) {
  setenv("TZ", tz.c_str(), 1);
  tzset();
  const std::time_t t = seconds;
  return std::ctime(&t);
}

// Times worth comparing in `tz`: the ends of the range, the epoch, the
// calendar's edges, and the second before and at each change of the
// zone's offset.
std::vector<std::int32_t> interesting_times(const std::string& tz) {
  // Besides: midnights before 1970 and the second before each, leap days
  // before and after it, and the last and first second of the 400-year
  // era that starts on 2000-03-01 (the calendar counts in such eras).
  std::set<std::int64_t> times = {INT32_MIN, INT32_MIN + 1, -2109283201, -2109283200,
                                  -2077747201, -2077747200, -2077660801, -2077660800,
                                  -58060801, -58060800, -86401, -86400, -3601, -1, 0,
                                  1, 946684799, 946684800, 951782400, 951868799, 951868800,
                                  1199304900, 2145916799, 2145916800, INT32_MAX - 1, INT32_MAX};
  setenv("TZ", tz.c_str(), 1);
  tzset();
  long previous = LONG_MIN;
  for (std::int64_t t = INT32_MIN; t <= INT32_MAX; t += 900) {
    const std::time_t tt = static_cast<std::time_t>(t);
    struct tm local;
    localtime_r(&tt, &local);
    if (previous != LONG_MIN && local.tm_gmtoff != previous) {
      // The change lies in the last 15 minutes: find its second.
      std::int64_t lo = t - 900, hi = t;
      while (hi - lo > 1) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        const std::time_t m = static_cast<std::time_t>(mid);
        struct tm at;
        localtime_r(&m, &at);
        (at.tm_gmtoff == previous ? lo : hi) = mid;
      }
      times.insert(hi - 1);
      times.insert(hi);
    }
    previous = local.tm_gmtoff;
  }
  return std::vector<std::int32_t>(times.begin(), times.end());
}

void compare_zone(const std::string& tz) {
  TempDir dir;
  const std::vector<std::int32_t> times = interesting_times(tz);
  ASSERT_GT(times.size(), tz == "UTC" ? 10u : 200u);
  const Env env{tz, kCLocale};
  std::vector<std::string> json_args = {"--json"};
  std::string json_expected;
  for (std::size_t i = 0; i < times.size(); i += 2) {
    CridSpec c;
    c.epg_start_time = times[i];
    c.epg_end_time = times[i + 1 < times.size() ? i + 1 : i];
    const std::string path = dir.write("zeit" + std::to_string(i) + ".crid", crid_bytes(c));
    json_args.push_back(path);
    json_expected += "\"epg_start\": \"" + host_rfc3339(c.epg_start_time, tz) +
                     "\", \"epg_end_time\": " + std::to_string(c.epg_end_time) +
                     ", \"epg_end\": \"" + host_rfc3339(c.epg_end_time, tz) + "\"\n";
    RunResult r = run_tool(kReport, {path}, env);
    ASSERT_EQ(r.status, 0);
    const std::string expected = "Anfang laut EPG : " + host_ctime(c.epg_start_time, tz) +
                                 "Ende laut EPG   : " + host_ctime(c.epg_end_time, tz);
    EXPECT_NE(r.out.find(expected), std::string::npos)
        << tz << " " << c.epg_start_time << " " << c.epg_end_time << "\n" << r.out;
  }
  // All of them in one JSON call: each line's two times.
  RunResult r = run_tool(kExport, json_args, env);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string json_times;
  for (std::size_t at = 0; (at = r.out.find("\"epg_start\": ", at)) != std::string::npos;) {
    const std::size_t end = r.out.find(", \"user_access_data\"", at);
    json_times += r.out.substr(at, end - at) + "\n";
    at = end;
  }
  EXPECT_EQ(json_times, json_expected) << tz;
}

TEST(TimeE2eTest, MatchesTheHostInUtc) { compare_zone("UTC"); }

TEST(TimeE2eTest, MatchesTheHostInBerlin) { compare_zone("Europe/Berlin"); }

// In a zone whose offset is no whole number of minutes (Monrovia's,
// -0:44:30, until 1972) RFC 3339 cuts the offset to minutes, and the
// listing shows that time to the minute as --format has it; the .nfo's
// dates are the host's clock time.
TEST(TimeE2eTest, OffsetOfSecondsInEachFormat) {
  const std::string tz = "Africa/Monrovia";
  TempDir dir;
  const Env env{tz, kCLocale};
  CridSpec c;
  c.title = "Reihe";
  c.epg_short_text = "Folge";
  c.recording_type = 4;
  c.epg_start_time = 44625600;  // 1971-06-01 12:00:00 UTC.
  c.epg_end_time = c.epg_start_time + 3600;
  const std::string path = dir.write("zeit.crid", crid_bytes(c));
  const std::int32_t start = c.epg_start_time;
  struct Case {
    std::vector<std::string> args;
    std::string shown;
  };
  const Case cases[] = {
      {{"--format=%{epg_start}\\n", path}, "1971-06-01T11:16:00-00:44\n"},
      {{"--list", path}, "1971-06-01 11:16  60  0  Reihe \xE2\x80\x93 Folge\n"},
      {{"--nfo", path}, "  <sorttitle>Reihe " + host_strftime(start, tz, "%Y-%m-%d %H:%M") +
                            "</sorttitle>\n"},
      {{"--nfo", path}, "  <dateadded>" + host_strftime(start, tz, "%Y-%m-%d %H:%M:%S") +
                            "</dateadded>\n"},
      {{"--nfo=episode", path}, "  <aired>" + host_strftime(start, tz, "%Y-%m-%d") +
                                    "</aired>\n"},
  };
  for (const Case& k : cases) {
    const RunResult r = run_tool(kExport, k.args, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(k.shown), std::string::npos) << k.args[0] << "\n" << r.out;
  }
  // East of Greenwich by hours and minutes that reach 59 together.
  expect_run(run_tool(kExport, {"--format=%{epg_start}\\n", path}, Env{"XXX-11:49", kCLocale}), 0,
             "1971-06-01T23:49:00+11:49\n");
}

}  // namespace
