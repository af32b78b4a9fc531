// The bash script of crid_ variable assignments.

#include <string>

#include "present/guide_text.h"
#include "present/text_out.h"
#include "record/crid_record.h"

namespace {

// Appends `text` in bash's $'...' form: \\ and \' for a backslash and a
// quote, \xHH for each byte outside printable ASCII, the rest as it is.
void append_escaped(std::string& out, const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  out += "$'";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '\'') {
      out.append(1, '\\').append(1, c);
    } else if (byte >= 0x20 && byte <= 0x7E) {
      out += c;
    } else {
      out.append("\\x").append(1, kHex[byte >> 4]).append(1, kHex[byte & 0xF]);
    }
  }
  out += '\'';
}

// Appends `text` as a bash word that gives back its bytes in every locale.
// Printable ASCII alone (0x20 to 0x7E) stands in double quotes, with a
// backslash before each of the four characters that stay special there;
// any other text in the $'...' form, which keeps the script ASCII. No
// multibyte character of any locale (GB18030's 81 30 81 30, Big5's A4 5C)
// can then swallow a quote or a backslash, and a terminal shows the
// escapes instead of acting on them.
void append_quoted(std::string& out, const std::string& text) {
  // Double quotes until a byte outside printable ASCII shows that the
  // text needs the other form.
  const std::size_t start = out.size();
  out += '"';
  for (const char c : text) {
    if (c < 0x20 || c > 0x7E) {
      out.resize(start);
      append_escaped(out, text);
      return;
    }
    if (c == '\\' || c == '"' || c == '$' || c == '`') out += '\\';
    out += c;
  }
  out += '"';
}

// Builds one assignment line after another.
class Script {
 public:
  explicit Script(TextOut& to) : to_(to), out_(to.text()) {}

  void number(const char* name, const std::string& suffix, std::int64_t value) {
    start(name, suffix).append(std::to_string(value)).append("\n");
  }
  void quoted_number(const char* name, const std::string& suffix,
                     std::int64_t value) {
    start(name, suffix).append("\"").append(std::to_string(value)).append("\"\n");
  }
  void text(const char* name, const std::string& suffix,
            const std::string& value) {
    append_quoted(start(name, suffix), value);
    out_ += '\n';
  }
  // Hands on what is ready.
  void spill() { to_.spill(); }

 private:
  std::string& start(const char* name, const std::string& suffix) {
    return out_.append("crid_").append(name).append(suffix).append("=");
  }
  TextOut& to_;
  std::string& out_;
};

}  // namespace

std::string CridRecord::shell_script_text() const {
  TextOut whole;
  put_shell_script(whole);
  return whole.take();
}

void CridRecord::put_shell_script(TextOut& out, const Charset* charset) const {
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
  // A programme-guide text as read, or decoded from its stored bytes.
  const auto guide_text = [&](const char* name, const std::string& read,
                              const std::string& stored) {
    if (charset == nullptr) {
      s.text(name, none, read);
    } else {
      s.text(name, none, guide_text_to_utf8(stored, *charset));
    }
  };
  guide_text("title", title, stored_title);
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
  guide_text("epg_short_text", epg_short_text, stored_epg_short_text);
  s.number("epg_long_text_length", none, epg_long_text_length);
  guide_text("epg_long_text", epg_long_text, stored_epg_long_text);
}
