// The bash script of crid_ variable assignments: the file's name, then one
// for each field of the layout (crid_layout.h), in its order and under its
// name.

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "present/charset.h"
#include "present/guide_text.h"
#include "present/text_out.h"
#include "record/crid_record.h"

namespace {

// Writes the `n` bytes at `p` at `w` as they stand inside bash's $'...':
// \\ and \' for a backslash and a quote, \xHH for each byte outside
// printable ASCII, the rest as it is; at most 4 n bytes. Returns the end.
char* put_escaped(char* w, const unsigned char* p, std::size_t n) {
  static const char kHex[] = "0123456789abcdef";
  for (std::size_t k = 0; k < n; ++k) {
    const unsigned char byte = p[k];
    if (byte == '\\' || byte == '\'') {
      *w++ = '\\';
      *w++ = static_cast<char>(byte);
    } else if (byte >= 0x20 && byte <= 0x7E) {
      *w++ = static_cast<char>(byte);
    } else {
      *w++ = '\\';
      *w++ = 'x';
      *w++ = kHex[byte >> 4];
      *w++ = kHex[byte & 0xF];
    }
  }
  return w;
}

// Writes the `n` bytes of printable ASCII at `p` at `w` as they stand
// inside double quotes: a backslash before each of the four characters
// that stay special there; at most 2 n bytes. Returns the end.
char* put_double_quoted(char* w, const unsigned char* p, std::size_t n) {
  static constexpr auto kSpecial = [] {
    std::array<bool, 256> special{};
    for (const unsigned char c : {'\\', '"', '$', '`'}) special[c] = true;
    return special;
  }();
  for (std::size_t k = 0; k < n; ++k) {
    if (kSpecial[p[k]]) *w++ = '\\';
    *w++ = static_cast<char>(p[k]);
  }
  return w;
}

// Writes `value` in decimal at `w`, which has room for 20 bytes; returns
// the end. Two digits at a time, from the last, then all at once.
char* put_decimal(char* w, std::int64_t value) {
  static const char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  std::uint64_t u = static_cast<std::uint64_t>(value);
  if (value < 0) {
    *w++ = '-';
    u = 0 - u;
  }
  char digits[40];  // The digits end at 20, and 20 bytes from any start fit.
  char* d = digits + 20;
  for (; u >= 100; u /= 100) {
    d -= 2;
    std::memcpy(d, kPairs + 2 * (u % 100), 2);
  }
  if (u >= 10) {
    d -= 2;
    std::memcpy(d, kPairs + 2 * u, 2);
  } else {
    *--d = static_cast<char>('0' + u);
  }
  std::memcpy(w, d, 20);
  return w + (digits + 20 - d);
}

// The longest name of the `count` fields of `part`.
constexpr std::size_t longest_name(const LaidOutField* part, int count) {
  std::size_t longest = 0;
  for (int k = 0; k < count; ++k) longest = std::max(longest, part[k].name.size());
  return longest;
}
constexpr std::size_t kLongestName =
    std::max({longest_name(kHeadLayout, kFieldFirstPiece), longest_name(kPieceLayout, kPieceFields),
              longest_name(kTailLayout, kTailFields)});

// A later piece's names end in "_" and its number.
constexpr std::size_t kLongestSuffix = 1 + 10;

// Builds one assignment line after another, in a block of its own that
// goes to the text as it fills and by spill(), the text handed on in
// pieces; what is left in the block at the end is let go (after a failure
// nothing more is written anyway).
class Script {
 public:
  explicit Script(TextOut& to) : to_(to) {}
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

  template <typename Part, int Last = -1>
  class Lines;
  // The lines of one part of the layout, each name ending in `suffix`.
  template <typename Part>
  Lines<Part> lines(std::string_view suffix) {
    return {*this, suffix};
  }

  // A line of a number, in double quotes where `quoted`.
  void number(std::string_view name, std::string_view suffix, std::int64_t value,
              bool quoted = false) {
    char* w = start(name, suffix, sizeof "\"-9223372036854775808\"\n");
    if (quoted) *w++ = '"';
    w = put_decimal(w, value);
    if (quoted) *w++ = '"';
    *w++ = '\n';
    used_ = static_cast<std::size_t>(w - block_);
  }
  // A line of a text as a bash word that gives back its bytes in every
  // locale. Printable ASCII alone (0x20 to 0x7E) stands in double quotes,
  // with a backslash before each of the four characters that stay special
  // there; any other text in the $'...' form, which keeps the script
  // ASCII. No multibyte character of any locale (GB18030's 81 30 81 30,
  // Big5's A4 5C) can then swallow a quote or a backslash, and a terminal
  // shows the escapes instead of acting on them.
  void text(std::string_view name, std::string_view suffix, const std::string& value) {
    const auto* p = reinterpret_cast<const unsigned char*>(value.data());
    const std::size_t n = value.size();
    const bool ascii = printable_ascii_run(p, n) == n;
    char* w = start(name, suffix, 2);
    if (!ascii) *w++ = '$';
    *w++ = ascii ? '"' : '\'';
    used_ = static_cast<std::size_t>(w - block_);
    // A part of the text at a time, each at most 4 bytes a byte.
    for (std::size_t at = 0; at < n; at += kTextPart) {
      const std::size_t count = std::min(kTextPart, n - at);
      w = room(4 * count);
      w = ascii ? put_double_quoted(w, p + at, count) : put_escaped(w, p + at, count);
      used_ = static_cast<std::size_t>(w - block_);
    }
    w = room(2);
    *w++ = ascii ? '"' : '\'';
    *w++ = '\n';
    used_ = static_cast<std::size_t>(w - block_);
  }
  // Hands the block on to the text, and the text on once it holds a
  // piece: a long value is never held whole.
  void spill() {
    to_.text().append(block_, used_);
    used_ = 0;
    to_.spill();
  }

 private:
  static constexpr std::size_t kTextPart = 1024;
  static constexpr std::size_t kBlock = 4 * kTextPart + 256;

  // Room for `n` more bytes in the block: where they go.
  char* room(std::size_t n) {
    if (kBlock - used_ < n) spill();
    return block_ + used_;
  }
  // Writes "crid_", the name, the suffix and "=" with room for `more`
  // bytes after it; returns where they go.
  char* start(std::string_view name, std::string_view suffix, std::size_t more) {
    char* w = room(sizeof "crid_=" + kLongestName + kLongestSuffix + more);
    std::memcpy(w, "crid_", 5);
    w += 5;
    std::memcpy(w, name.data(), name.size());
    w += name.size();
    std::memcpy(w, suffix.data(), suffix.size());
    w += suffix.size();
    *w++ = '=';
    return w;
  }

  TextOut& to_;
  char block_[kBlock];
  std::size_t used_ = 0;
};

// The lines of one part of the layout (CridField, PieceField or
// TailField), one a field under its name: each names the field it is for,
// which must come right after the one the line before was for, and end()
// comes after the part's last field. Lines out of that order, or a number
// for a text, do not build.
template <typename Part, int Last>
class [[nodiscard]] Script::Lines {
 public:
  Lines(Script& script, std::string_view suffix) : script_(script), suffix_(suffix) {}

  template <Part F>
  Lines<Part, F> number(std::int64_t value, bool quoted = false) {
    static_assert(step_after(Last, F), "the lines follow the layout's order");
    static_assert(laid_out(F).width != 0, "a number is an integer field");
    script_.number(laid_out(F).name, suffix_, value, quoted);
    return {script_, suffix_};
  }
  // The number in double quotes.
  template <Part F>
  Lines<Part, F> quoted_number(std::int64_t value) {
    return number<F>(value, true);
  }
  template <Part F>
  Lines<Part, F> text(const std::string& value) {
    static_assert(step_after(Last, F), "the lines follow the layout's order");
    static_assert(laid_out(F).width == 0, "a text is a text field");
    script_.text(laid_out(F).name, suffix_, value);
    return {script_, suffix_};
  }
  void end() { static_assert(walked_all<Part>(Last), "every field has its line"); }

 private:
  Script& script_;
  std::string_view suffix_;
};

}  // namespace

std::string CridRecord::shell_script_text() const {
  TextOut whole;
  put_shell_script(whole);
  return whole.take();
}

void CridRecord::put_shell_script(TextOut& out, const Charset* charset) const {
  out.text() += "#!/bin/bash\n\n";
  Script s(out);
  // A programme-guide text as read, or decoded from its stored bytes into
  // `decoded`, the one decoded before let go first.
  std::string decoded;
  const auto guide_text = [&](const std::string& read,
                              const std::string& stored) -> const std::string& {
    if (charset == nullptr) return read;
    std::string().swap(decoded);
    decoded = guide_text_to_utf8(stored, *charset);
    return decoded;
  };
  s.text("filename", "", filename);
  s.lines<CridField>("")
      .number<kFieldVersion>(version)
      .number<kFieldId>(id)
      .number<kFieldRecordingState>(recording_state)
      .number<kFieldEpgStartTime>(epg_start_time)
      .number<kFieldEpgEndTime>(epg_end_time)
      .number<kFieldUserAccessData>(user_access_data)
      .number<kFieldRecordingPreOffset>(recording_pre_offset)
      .number<kFieldRecordingPostOffset>(recording_post_offset)
      .number<kFieldRecordingType>(recording_type)
      .number<kFieldSeriesId>(series_id)
      .number<kFieldProtectedFlag>(protected_flag)
      .number<kFieldTitleLength>(title_length)
      .text<kFieldTitle>(guide_text(title, stored_title))
      .number<kFieldPieceCount>(number_of_recorded_pieces)
      .end();
  char suffix[kLongestSuffix];
  suffix[0] = '_';
  for (std::int32_t i = 0; i < number_of_recorded_pieces; ++i) {
    const RecordedPiece& piece = pieces[static_cast<std::size_t>(i)];
    // The first piece has plain names; a later one "_" and its number.
    const char* end =
        i == 0 ? suffix : std::to_chars(suffix + 1, suffix + sizeof suffix, piece.piece_number).ptr;
    s.lines<PieceField>(std::string_view(suffix, static_cast<std::size_t>(end - suffix)))
        .quoted_number<kPieceControlFileLength>(piece.recording_control_file_length)
        .text<kPieceControlFile>(piece.recording_control_file)
        .number<kPieceAbsoluteStartTime>(piece.absolute_start_time_of_recording)
        .number<kPieceStartTimestamp>(piece.start_timestamp_on_recording)
        .number<kPieceEndTimestamp>(piece.end_timestamp_on_recording)
        .end();
    s.spill();
  }
  s.lines<TailField>("")
      .number<kTailEpgShortTextLength>(epg_short_text_length)
      .text<kTailEpgShortText>(guide_text(epg_short_text, stored_epg_short_text))
      .number<kTailEpgLongTextLength>(epg_long_text_length)
      .text<kTailEpgLongText>(guide_text(epg_long_text, stored_epg_long_text))
      .end();
  s.spill();
}
