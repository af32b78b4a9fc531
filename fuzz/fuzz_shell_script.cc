// Any record as a shell script: the script must be ASCII, every line
// printable, and every assignment must give back exactly the record's
// value under bash's rules for double quotes and $'...', with nothing left
// for bash to expand, in the order the script promises.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "record/crid_record.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Whether `c` is printable ASCII, 0x20 to 0x7E.
bool printable(char c) { return c >= 0x20 && c <= 0x7E; }

// Reads one assignment "crid_NAME=VALUE\n" at `at`: a bare number; a
// double-quoted word of printable ASCII alone, in which a backslash quotes
// only $ ` " \ and an unquoted $ or ` would expand; or bash's $'...' form,
// in which \\, \' and \xHH (two hex digits) are the only escapes and which
// stands only for a value with a byte outside printable ASCII. Aborts on
// anything else.
void next_assignment(const std::string& s, std::size_t& at, std::string& name,
                     std::string& value) {
  const std::size_t eq = s.find('=', at);
  check(eq != std::string::npos && s.compare(at, 5, "crid_") == 0);
  name = s.substr(at + 5, eq - at - 5);
  for (char c : name) check((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
  at = eq + 1;
  value.clear();
  if (s.compare(at, 2, "$'") == 0) {
    for (at += 2;; ++at) {
      check(at < s.size() && printable(s[at]));
      const char c = s[at];
      if (c == '\'') break;
      if (c != '\\') {
        value += c;
        continue;
      }
      check(at + 1 < s.size());
      const char e = s[++at];
      if (e == '\\' || e == '\'') {
        value += e;
        continue;
      }
      check(e == 'x' && at + 2 < s.size());
      const std::string digits = s.substr(at + 1, 2);
      check(digits.find_first_not_of("0123456789abcdef") == std::string::npos);
      const int byte = std::stoi(digits, nullptr, 16);
      // A printable byte would stand as itself.
      check(!printable(static_cast<char>(byte)));
      value += static_cast<char>(byte);
      at += 2;
    }
    check(!std::all_of(value.begin(), value.end(), printable));
  } else if (s[at] == '"') {
    for (++at;; ++at) {
      check(at < s.size() && printable(s[at]));
      const char c = s[at];
      if (c == '"') break;
      check(c != '$' && c != '`');
      if (c == '\\') {
        check(at + 1 < s.size());
        const char e = s[++at];
        check(e == '$' || e == '`' || e == '"' || e == '\\');
      }
      value += s[at];
    }
  } else {
    const std::size_t end = s.find('\n', at);
    check(end != std::string::npos);
    value = s.substr(at, end - at);
    check(!value.empty());
    for (std::size_t k = 0; k < value.size(); ++k) {
      check((value[k] >= '0' && value[k] <= '9') || (k == 0 && value[k] == '-'));
    }
    at = end + 1;
    return;
  }
  check(at + 1 < s.size() && s[at + 1] == '\n');
  at += 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  CridRecord r;
  r.filename = in.ConsumeRandomLengthString(64);
  r.version = in.ConsumeIntegral<std::int32_t>();
  r.id = in.ConsumeIntegral<std::int64_t>();
  r.protected_flag = in.ConsumeIntegral<std::int16_t>();
  r.title_length = in.ConsumeIntegral<std::int32_t>();
  r.title = in.ConsumeRandomLengthString(64);
  const int n = in.ConsumeIntegralInRange<int>(-2, 4);
  r.number_of_recorded_pieces = n;
  for (int i = 0; i < n; ++i) {
    RecordedPiece p;
    p.piece_number = i + 1;
    p.recording_control_file_length = in.ConsumeIntegral<std::int32_t>();
    p.recording_control_file = in.ConsumeRandomLengthString(32);
    p.start_timestamp_on_recording = in.ConsumeIntegral<std::int64_t>();
    r.control_file_names.push_back(p.recording_control_file);
    r.pieces.push_back(p);
  }
  r.epg_short_text = in.ConsumeRandomLengthString(64);
  r.epg_long_text = in.ConsumeRemainingBytesAsString();

  std::vector<std::pair<std::string, std::string>> expected = {
      {"filename", r.filename},
      {"version", std::to_string(r.version)},
      {"id", std::to_string(r.id)},
      {"recording_state", "0"}, {"epg_start_time", "0"}, {"epg_end_time", "0"},
      {"user_access_data", "0"}, {"recording_pre_offset", "-1"},
      {"recording_post_offset", "-1"}, {"recording_type", "0"}, {"series_id", "0"},
      {"protected_flag", std::to_string(r.protected_flag)},
      {"title_length", std::to_string(r.title_length)},
      {"title", r.title},
      {"number_of_recorded_pieces", std::to_string(n)}};
  for (int i = 0; i < n; ++i) {
    const RecordedPiece& p = r.pieces[static_cast<std::size_t>(i)];
    const std::string suffix = i == 0 ? "" : "_" + std::to_string(i + 1);
    expected.push_back({"recording_control_file_length" + suffix,
                        std::to_string(p.recording_control_file_length)});
    expected.push_back({"recording_control_file" + suffix, p.recording_control_file});
    expected.push_back({"absolute_start_time_of_recording" + suffix, "0"});
    expected.push_back({"start_timestamp_on_recording" + suffix,
                        std::to_string(p.start_timestamp_on_recording)});
    expected.push_back({"end_timestamp_on_recording" + suffix, "0"});
  }
  expected.push_back({"epg_short_text_length", "0"});
  expected.push_back({"epg_short_text", r.epg_short_text});
  expected.push_back({"epg_long_text_length", "0"});
  expected.push_back({"epg_long_text", r.epg_long_text});

  const std::string script = r.shell_script_text();
  check(script.compare(0, 13, "#!/bin/bash\n\n") == 0);
  for (const char c : script) check(c == '\n' || printable(c));
  std::size_t at = 13;
  std::string name, value;
  for (const auto& [want_name, want_value] : expected) {
    next_assignment(script, at, name, value);
    check(name == want_name && value == want_value);
  }
  check(at == script.size());
  return 0;
}
