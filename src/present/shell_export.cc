// The bash script of crid_ variable assignments.

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

#include "present/output.h"
#include "record/crid_record.h"

namespace {

// Appends `text` as a double-quoted bash word: a backslash before each of
// the four characters that stay special inside double quotes; every other
// byte, line feeds and bytes above 0x7F included, as it is. Where a byte
// above 0x7F would stand right before such a backslash, the quotes are
// closed and opened again between them ("\xa4""\""): in Big5, GBK,
// GB18030 and Shift_JIS the pair could be one character, which would
// swallow the backslash, and no character of theirs has a second byte 0x22.
void append_quoted(std::string& out, const std::string& text) {
  out += '"';
  std::size_t from = 0;  // The bytes from here on are not yet written.
  for (std::size_t at = 0; at < text.size(); ++at) {
    switch (text[at]) {
      case '\\':
      case '"':
      case '$':
      case '`':
        out.append(text, from, at - from);
        if (at > 0 && static_cast<unsigned char>(text[at - 1]) >= 0x80) out += "\"\"";
        out += '\\';
        from = at;
        break;
      default:
        break;
    }
  }
  out.append(text, from, std::string::npos);
  out += '"';
}

// The start of one assignment line, "crid_NAMESUFFIX=", and a number after
// it, made in a buffer of its own and appended at once: a script has five
// lines for each piece. A name has at most 40 bytes, a suffix at most 11
// ("_" and a piece's number).
class Line {
 public:
  Line(const char* name, const std::string& suffix) {
    put("crid_", 5);
    put(name, std::strlen(name));
    put(suffix.data(), suffix.size());
    put("=", 1);
  }
  Line& put(const char* bytes, std::size_t count) {
    std::memcpy(end_, bytes, count);
    end_ += count;
    return *this;
  }
  Line& number(std::int64_t value) {
    end_ = std::to_chars(end_, buffer_ + sizeof buffer_, value).ptr;
    return *this;
  }
  void append_to(std::string& out) const {
    out.append(buffer_, static_cast<std::size_t>(end_ - buffer_));
  }

 private:
  char buffer_[128];
  char* end_ = buffer_;
};

// Builds one assignment line after another.
class Script {
 public:
  explicit Script(TextOut& to) : to_(to), out_(to.text()) {}

  void number(const char* name, const std::string& suffix, std::int64_t value) {
    Line(name, suffix).number(value).put("\n", 1).append_to(out_);
  }
  void quoted_number(const char* name, const std::string& suffix,
                     std::int64_t value) {
    Line(name, suffix).put("\"", 1).number(value).put("\"\n", 2).append_to(out_);
  }
  void text(const char* name, const std::string& suffix,
            const std::string& value) {
    Line(name, suffix).append_to(out_);
    append_quoted(out_, value);
    out_ += '\n';
  }
  // Hands on what is ready.
  void spill() { to_.spill(); }

 private:
  TextOut& to_;
  std::string& out_;
};

}  // namespace

std::string CridRecord::shell_script_text() const {
  TextOut whole;
  put_shell_script(whole);
  return whole.take();
}

void CridRecord::put_shell_script(TextOut& out) const {
  out.text() += "#!/bin/bash\n\n";
  const std::string none;
  Script s(out);
  s.text("filename", none, filename);
  s.number("version", none, version);
  s.number("id", none, id);
  s.number("recording_state", none, recording_state);
  s.number("epg_start_time", none, epg_start_time);
  s.number("epg_end_time", none, epg_end_time);
  s.number("user_access_data", none, user_access_data);
  s.number("recording_pre_offset", none, recording_pre_offset);
  s.number("recording_post_offset", none, recording_post_offset);
  s.number("recording_type", none, recording_type);
  s.number("series_id", none, series_id);
  s.number("protected_flag", none, protected_flag);
  s.number("title_length", none, title_length);
  s.text("title", none, title);
  s.number("number_of_recorded_pieces", none, number_of_recorded_pieces);
  for (std::int32_t i = 0; i < number_of_recorded_pieces; ++i) {
    const RecordedPiece& piece = pieces[static_cast<std::size_t>(i)];
    // The first piece has plain names; a later one "_" and its number.
    const std::string suffix =
        i == 0 ? none : "_" + std::to_string(piece.piece_number);
    s.quoted_number("recording_control_file_length", suffix,
                    piece.recording_control_file_length);
    s.text("recording_control_file", suffix, piece.recording_control_file);
    s.number("absolute_start_time_of_recording", suffix,
             piece.absolute_start_time_of_recording);
    s.number("start_timestamp_on_recording", suffix,
             piece.start_timestamp_on_recording);
    s.number("end_timestamp_on_recording", suffix,
             piece.end_timestamp_on_recording);
    s.spill();
  }
  s.number("epg_short_text_length", none, epg_short_text_length);
  s.text("epg_short_text", none, epg_short_text);
  s.number("epg_long_text_length", none, epg_long_text_length);
  s.text("epg_long_text", none, epg_long_text);
}

bool CridRecord::write_shell_script(const std::string& output_path) const {
  return deliver_with(output_path, [&](TextOut& out) { put_shell_script(out); });
}
