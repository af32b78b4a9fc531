// JSON for other programs: one object per recording, on a line of its own.
//
// Every string is valid UTF-8. The record's texts hold the box's 8-bit
// bytes and go through a single-byte table (charset.h), its control codes
// left out; a path is kept where it is valid UTF-8, and a byte of it that is
// not goes through the table too, its exact bytes then following in base64. Integers are written exactly, 64-bit ones
// included. The two programme-guide times are given as well as RFC 3339
// local times with their numeric offset.

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "present/charset.h"
#include "record/crid_record.h"

namespace {

// The whole escaping policy: how one code point stands inside a JSON
// string.
void append_json_char(std::string& out, char32_t c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  if (c < 0x20) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
    out += escape;
    return;
  }
  append_utf8(out, c);
}

// The length of the valid UTF-8 sequence at the start of p[0..n), or 0.
std::size_t utf8_length(const unsigned char* p, std::size_t n) {
  const unsigned char b = p[0];
  std::size_t length;
  char32_t c;
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
    c = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    c = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    c = b & 0x07;
  } else {
    return 0;
  }
  if (n < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (p[k] & 0x3F);
  }
  // No overlong form, no surrogate, nothing past U+10FFFF.
  if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
      (c >= 0xD800 && c <= 0xDFFF)) {
    return 0;
  }
  return length;
}

// Whether all of `text` is valid UTF-8.
bool is_utf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t at = 0, n = text.size(); at < n;) {
    const std::size_t length = utf8_length(p + at, n - at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// The standard base64 of `bytes` (RFC 4648, with padding).
std::string base64(const std::string& bytes) {
  static const char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t left = bytes.size() - at;
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 16;
    if (left > 1) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
    if (left > 2) group |= static_cast<unsigned char>(bytes[at + 2]);
    out += kDigits[group >> 18];
    out += kDigits[(group >> 12) & 0x3F];
    out += left > 1 ? kDigits[(group >> 6) & 0x3F] : '=';
    out += left > 2 ? kDigits[group & 0x3F] : '=';
  }
  return out;
}

// Decodes the UTF-8 sequence of `length` bytes at `p`.
char32_t utf8_code_point(const unsigned char* p, std::size_t length) {
  if (length == 1) return p[0];
  char32_t c = p[0] & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (p[k] & 0x3F);
  return c;
}

// One JSON object, key after key.
class Object {
 public:
  Object(std::string& out, const Charset& charset) : out_(out), charset_(charset) {
    out_ += '{';
  }
  void number(const char* key, std::int64_t value) { start(key) += std::to_string(value); }
  // A text of the record: each byte through the table, control codes left
  // out.
  void text(const char* key, const std::string& value) {
    start(key) += '"';
    for (unsigned char byte : value) {
      const char32_t c = charset_.code_point(byte);
      if (c != 0) append_json_char(out_, c);
    }
    out_ += '"';
  }
  // A path as `key`: valid UTF-8 kept, any other byte through the table.
  // A path that is not all valid UTF-8 no longer names its file exactly,
  // so its bytes follow as KEY_base64.
  void file_path(const char* key, const std::string& value) {
    path(key, value);
    if (!is_utf8(value)) {
      start((std::string(key) + "_base64").c_str()) += '"' + base64(value) + '"';
    }
  }
  // A path: valid UTF-8 kept, any other byte through the table.
  void path(const char* key, const std::string& value) {
    start(key) += '"';
    const auto* p = reinterpret_cast<const unsigned char*>(value.data());
    for (std::size_t at = 0, n = value.size(); at < n;) {
      const std::size_t length = utf8_length(p + at, n - at);
      char32_t c;
      if (length == 0) {
        c = charset_.code_point(p[at]);
        at += 1;
      } else {
        c = utf8_code_point(p + at, length);
        at += length;
      }
      if (c != 0) append_json_char(out_, c);
    }
    out_ += '"';
  }
  // A value already in JSON.
  void json(const char* key, const std::string& value) { start(key) += value; }
  // The key, and the text to append the value to in JSON.
  std::string& value(const char* key) { return start(key); }
  void end() { out_ += '}'; }

 private:
  std::string& start(const char* key) {
    if (!first_) out_ += ", ";
    first_ = false;
    return out_.append("\"").append(key).append("\": ");
  }
  std::string& out_;
  const Charset& charset_;
  bool first_ = true;
};

// The date of `days` since 1970-01-01 in the proleptic Gregorian calendar.
void civil_from_days(std::int64_t days, std::int64_t& year, int& month, int& day) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t of_era = days - era * 146097;
  const std::int64_t year_of_era =
      (of_era - of_era / 1460 + of_era / 36524 - of_era / 146096) / 365;
  const std::int64_t of_year = of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t shifted_month = (5 * of_year + 2) / 153;
  day = static_cast<int>(of_year - (153 * shifted_month + 2) / 5 + 1);
  month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
}

// The RFC 3339 local time of a stored time, such as
// "2008-01-02T21:15:00+01:00", in the time zone of TZ. An offset that is not
// a whole number of minutes (local mean times before 1900) is cut to
// minutes and the time shown moves with it, so the instant stays exact.
std::string rfc3339(std::int32_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  struct tm local;
  const long offset = ::localtime_r(&t, &local) != nullptr ? local.tm_gmtoff / 60 * 60 : 0;
  const std::int64_t shown = static_cast<std::int64_t>(seconds) + offset;
  const std::int64_t days = (shown >= 0 ? shown : shown - 86399) / 86400;
  const std::int64_t in_day = shown - days * 86400;
  std::int64_t year;
  int month, day;
  civil_from_days(days, year, month, day);
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  char text[64];
  std::snprintf(text, sizeof text, "\"%04lld-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld\"",
                static_cast<long long>(year), month, day, static_cast<int>(in_day / 3600),
                static_cast<int>(in_day / 60 % 60), static_cast<int>(in_day % 60),
                offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return text;
}

}  // namespace

std::string CridRecord::json_text(const ReadNote& note, const Charset& charset) const {
  std::string out;
  out.reserve(1024 + title.size() + epg_short_text.size() + epg_long_text.size());
  Object o(out, charset);
  o.file_path("filename", filename);
  o.number("version", version);
  o.number("id", id);
  o.number("recording_state", recording_state);
  o.text("recording_state_label", recording_state_label(recording_state));
  o.number("epg_start_time", epg_start_time);
  o.json("epg_start", rfc3339(epg_start_time));
  o.number("epg_end_time", epg_end_time);
  o.json("epg_end", rfc3339(epg_end_time));
  o.number("user_access_data", user_access_data);
  o.number("recording_pre_offset", recording_pre_offset);
  o.number("recording_post_offset", recording_post_offset);
  o.number("recording_type", recording_type);
  o.text("recording_type_label", recording_type_label(recording_type));
  o.number("series_id", series_id);
  o.number("protected_flag", protected_flag);
  o.text("protection_label", protection_label(protected_flag));
  o.number("title_length", title_length);
  o.text("title", title);
  o.number("number_of_recorded_pieces", number_of_recorded_pieces);
  // The pieces straight into the line, as they may be most of it.
  std::string& list = o.value("pieces") += '[';
  for (std::int32_t i = 0; i < number_of_recorded_pieces; ++i) {
    const RecordedPiece& piece = pieces[static_cast<std::size_t>(i)];
    if (i > 0) list += ", ";
    Object p(list, charset);
    p.number("piece_number", piece.piece_number);
    p.number("recording_control_file_length", piece.recording_control_file_length);
    p.text("recording_control_file", piece.recording_control_file);
    p.number("absolute_start_time_of_recording", piece.absolute_start_time_of_recording);
    p.number("start_timestamp_on_recording", piece.start_timestamp_on_recording);
    p.number("end_timestamp_on_recording", piece.end_timestamp_on_recording);
    p.end();
  }
  list += ']';
  o.number("epg_short_text_length", epg_short_text_length);
  o.text("epg_short_text", epg_short_text);
  o.number("epg_long_text_length", epg_long_text_length);
  o.text("epg_long_text", epg_long_text);
  if (!note.complete()) {
    std::string incomplete;
    Object n(incomplete, charset);
    n.text("field", note.field);
    n.number("offset", note.offset);
    n.number("size", note.size);
    if (note.too_many_pieces) {
      n.number("count", note.count);
      n.number("room", note.room);
    }
    n.end();
    o.json("incomplete", incomplete);
  }
  o.end();
  return out;
}

std::string CridRecord::json_error(const std::string& path, const std::string& message,
                                   const Charset& charset) {
  std::string out;
  Object o(out, charset);
  o.file_path("filename", path);
  o.path("error", message);
  o.end();
  return out;
}
