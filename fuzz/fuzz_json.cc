// Any record as JSON: parsed back by a strict parser of its own (valid
// UTF-8 only, no raw control characters, integers only, nothing after the
// object), every value must be the record's, in the order promised, and
// every string valid UTF-8.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "clean_text.h"
#include "present/charset.h"
#include "present/guide_text.h"
#include "present/json.h"
#include "record/crid_record.h"

namespace {

// Aborts, naming the line of the check that failed.
void check(bool ok, int line = __builtin_LINE()) {
  if (ok) return;
  // The default argument __builtin_LINE() is evaluated where check is called, so the number
  // printed is the caller's line and not this one.
  std::fprintf(stderr, "fuzz_json: check at line %d failed\n", line);
  std::abort();
}

// A parsed JSON value: an integer, a string (UTF-8), an array or an object.
struct Value {
  // The kind says which of the fields below holds the value; a kNull uses none of them.
  enum Kind { kNumber, kString, kArray, kObject, kNull } kind = kNumber;
  std::int64_t number = 0;
  std::string text;
  std::vector<Value> items;
  // A vector of pairs keeps the members in document order, which Members relies on to check that
  // order.
  std::vector<std::pair<std::string, Value>> members;
};

// The length of the valid UTF-8 sequence at s[at], or 0.
std::size_t valid_utf8(const std::string& s, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[at + k]); };
  const unsigned char b = byte(0);
  if (b < 0x80) return 1;
  std::size_t n;
  // c gathers the bits of the code point; least is the smallest code point that needs n bytes,
  // kept to refuse overlong forms.
  std::uint32_t c, least;
  if ((b & 0xE0) == 0xC0) {
    n = 2, c = b & 0x1F, least = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3, c = b & 0x0F, least = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4, c = b & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the string is refused before its later bytes are read: 0xE2
  // as the last byte gives n = 3 and returns 0.
  if (at + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(k) & 0x3F);
  }
  // Well-formed bits can still be invalid: C0 80 gives 0, below the least 0x80; ED A0 80 gives
  // 0xD800, a surrogate; F4 90 80 80 gives 0x110000, past the last code point.
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

bool is_valid_utf8(const std::string& s) {
  for (std::size_t at = 0; at < s.size();) {
    const std::size_t n = valid_utf8(s, at);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

// A strict JSON parser over `s`; aborts on anything that is not JSON.
class Parser {
 public:
  // Only a reference is kept, so the string must outlive the parser. The values returned own
  // copies of their text.
  explicit Parser(const std::string& s) : s_(s) {}
  Value document() {
    Value v = value();
    space();
    check(at_ == s_.size());
    return v;
  }

 private:
  void space() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r')) ++at_;
  }
  // Aborts at the end of the text, so callers may use the character without a bounds check of
  // their own.
  char peek() {
    check(at_ < s_.size());
    return s_[at_];
  }
  void expect(char c) {
    check(peek() == c);
    ++at_;
  }
  // Picks the form by the first character after white space and calls itself for nested values.
  // Whatever starts like none of the other forms goes to number(), which aborts unless a digit or
  // a minus sign with a digit follows; so true and false are refused.
  Value value() {
    space();
    Value v;
    const char c = peek();
    if (c == '{') {
      v.kind = Value::kObject;
      ++at_;
      space();
      // The empty object is settled before the loop, so inside it a name must follow each comma:
      // {"a":1,} aborts in string(), which finds } where it expects a quote.
      if (peek() == '}') {
        ++at_;
        return v;
      }
      for (;;) {
        space();
        std::string key = string();
        space();
        expect(':');
        // A repeated name aborts, since many JSON readers would silently keep just one of the two
        // values.
        for (const auto& m : v.members) check(m.first != key);
        v.members.emplace_back(key, value());
        space();
        if (peek() == ',') {
          ++at_;
          continue;
        }
        expect('}');
        return v;
      }
    }
    if (c == 'n') {
      // Near the end of the text compare sees fewer than four characters and reports a difference,
      // so at_ cannot move past the end.
      check(s_.compare(at_, 4, "null") == 0);
      at_ += 4;
      v.kind = Value::kNull;
      return v;
    }
    if (c == '[') {
      v.kind = Value::kArray;
      ++at_;
      space();
      if (peek() == ']') {
        ++at_;
        return v;
      }
      for (;;) {
        v.items.push_back(value());
        space();
        if (peek() == ',') {
          ++at_;
          continue;
        }
        expect(']');
        return v;
      }
    }
    if (c == '"') {
      v.kind = Value::kString;
      v.text = string();
      return v;
    }
    v.kind = Value::kNumber;
    v.number = number();
    return v;
  }
  std::int64_t number() {
    const bool negative = peek() == '-';
    if (negative) ++at_;
    check(peek() >= '0' && peek() <= '9');
    // A leading zero is allowed only when it is the whole integer part: 0 passes, 07 aborts.
    check(peek() != '0' || at_ + 1 >= s_.size() || s_[at_ + 1] < '0' || s_[at_ + 1] > '9');
    std::uint64_t u = 0;
    while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') {
      const std::uint64_t digit = static_cast<std::uint64_t>(s_[at_] - '0');
      // Tests for overflow before multiplying. With u = 1844674407370955161 a digit 5 still fits
      // and gives UINT64_MAX, while a digit 6 makes the limit 1844674407370955160 and aborts.
      check(u <= (UINT64_MAX - digit) / 10);
      u = u * 10 + digit;
      ++at_;
    }
    check(at_ >= s_.size() || (s_[at_] != '.' && s_[at_] != 'e' && s_[at_] != 'E'));
    if (negative) {
      // A negative number may have a magnitude one larger than INT64_MAX. That one case is
      // returned as INT64_MIN directly, because its magnitude does not fit the signed type and so
      // cannot be negated there.
      check(u <= static_cast<std::uint64_t>(INT64_MAX) + 1);
      return u == static_cast<std::uint64_t>(INT64_MAX) + 1 ? INT64_MIN
                                                            : -static_cast<std::int64_t>(u);
    }
    check(u <= static_cast<std::uint64_t>(INT64_MAX));
    return static_cast<std::int64_t>(u);
  }
  std::string string() {
    expect('"');
    std::string out;
    for (;;) {
      const unsigned char c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++at_;
        return out;
      }
      check(c >= 0x20);
      // Unescaped text is copied one whole UTF-8 sequence at a time, so a continuation byte is
      // never examined as if it were a quote or a backslash.
      if (c != '\\') {
        const std::size_t n = valid_utf8(s_, at_);
        check(n > 0);
        out.append(s_, at_, n);
        at_ += n;
        continue;
      }
      ++at_;
      const char e = peek();
      ++at_;
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          // The four characters must be present before substr takes them, as it would quietly
          // return fewer. For example, 000b is read as 11 and appended as that code point.
          check(at_ + 4 <= s_.size());
          const std::uint32_t c16 = static_cast<std::uint32_t>(std::stoul(s_.substr(at_, 4), nullptr, 16));
          at_ += 4;
          check(c16 < 0xD800 || c16 > 0xDFFF);  // The writer needs no surrogates.
          append_utf8(out, c16);
          break;
        }
        default:
          std::abort();
      }
    }
  }
  const std::string& s_;
  // The next unread byte. All the methods share it, and it only moves forward.
  std::size_t at_ = 0;
};

// What a record's text must become: each byte through the table, the
// control codes left out.
std::string through(const std::string& bytes, const Charset& charset) {
  std::string out;
  // The loop variable is unsigned so that bytes from 0x80 up reach the table as 128 to 255 and not
  // as negative numbers.
  for (unsigned char b : bytes) {
    const char32_t c = charset.code_point(b);
    if (c != 0) append_utf8(out, c);
  }
  return out;
}

// What a programme-guide text must become: the decoder's UTF-8 of its
// stored bytes, which must be valid and hold no control code but tab and
// line feed.
std::string decoded(const std::string& stored, const Charset& charset) {
  // The expected text comes from the decoder itself, so the later comparison tests what the writer
  // does with it; the check below is what tests the decoder's result.
  const std::string text = guide_text_to_utf8(stored, charset);
  check(is_clean_text(text));
  return text;
}

// The bytes of standard base64 with padding; aborts on anything else.
std::string from_base64(const std::string& text) {
  // A character's position in this string is its six-bit value.
  static const std::string kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  check(text.size() % 4 == 0);
  std::string out;
  for (std::size_t at = 0; at < text.size(); at += 4) {
    std::uint32_t group = 0;
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[at + k];
      // Padding may stand only as the third or fourth character of the last group. It still shifts
      // the group by six bits, so the bytes below sit at the same places whatever the padding.
      if (c == '=' && at + 4 == text.size() && k >= 2) {
        ++pad;
        group <<= 6;
        continue;
      }
      // Once a = was seen, only another = may follow: QQ=A aborts.
      check(pad == 0);
      const std::size_t digit = kDigits.find(c);
      check(c != '\0' && digit != std::string::npos);
      group = (group << 6) | static_cast<std::uint32_t>(digit);
    }
    // Four digits make 24 bits, and each = drops one byte from the end. QUI= has the digits 16, 20
    // and 8, so group is 0x414200 and the bytes AB come out.
    out += static_cast<char>(group >> 16);
    if (pad < 2) out += static_cast<char>((group >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(group & 0xFF);
  }
  return out;
}

std::string utc_rfc3339(std::int32_t seconds) {
  // A 32-bit count of seconds stays within the years 1901 to 2038, so the year has four digits and
  // the text fits the buffer. Zero gives 1970-01-01T00:00:00+00:00.
  const std::time_t t = seconds;
  struct tm utc;
  gmtime_r(&t, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+00:00", &utc);
  return text;
}

// Walks an object's members in order, checking each name and value.
class Members {
 public:
  explicit Members(const Value& v) : v_(v) { check(v.kind == Value::kObject); }
  // Each call takes one member, so a missing, extra or misplaced name aborts at the first
  // difference.
  const Value& next(const char* name) {
    check(at_ < v_.members.size() && v_.members[at_].first == name);
    return v_.members[at_++].second;
  }
  // A value the read did not know (`known` false) must be null.
  void number(const char* name, std::int64_t want, bool known = true) {
    // The name is taken whether or not the value is known: an unread field must be present as
    // null, not left out.
    const Value& v = next(name);
    check(known ? v.kind == Value::kNumber && v.number == want : v.kind == Value::kNull);
  }
  void text(const char* name, const std::string& want, bool known = true) {
    const Value& v = next(name);
    check(known ? v.kind == Value::kString && v.text == want : v.kind == Value::kNull);
  }
  // Without this call, extra members at the end would go unnoticed.
  void done() { check(at_ == v_.members.size()); }

 private:
  const Value& v_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The expected times are built in UTC, so the process's own time zone must not affect the
  // output.
  setenv("TZ", "UTC", 1);
  tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  static const char* const kTables[] = {"ISO-8859-9", "ISO-8859-1", "ISO-8859-15", "ISO-6937",
                                        "ISO-8859-5", "ISO-8859-11"};
  const Charset& charset = *find_charset(kTables[in.ConsumeIntegralInRange<int>(0, 5)]);
  // Fields not set below keep their initial values, and the checks expect those: 0 for
  // user_access_data and series_id, -1 for the two recording offsets.
  CridRecord r;
  r.filename = in.ConsumeRandomLengthString(64);
  r.version = in.ConsumeIntegral<std::int32_t>();
  r.id = in.ConsumeIntegral<std::int64_t>();
  r.recording_state = in.ConsumeIntegral<std::int32_t>();
  r.epg_start_time = in.ConsumeIntegral<std::int32_t>();
  r.epg_end_time = in.ConsumeIntegral<std::int32_t>();
  r.recording_type = in.ConsumeIntegral<std::int32_t>();
  r.protected_flag = in.ConsumeIntegral<std::int16_t>();
  r.title_length = in.ConsumeIntegral<std::int32_t>();
  r.stored_title = in.ConsumeRandomLengthString(64);
  // A count of zero or less makes no pieces, but the number itself must still be written as it
  // stands.
  const int n = in.ConsumeIntegralInRange<int>(-2, 3);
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
  ReadNote note;
  if (in.ConsumeBool()) {
    // An empty field without too_many_pieces still counts as a complete read, whatever the other
    // members of the note hold.
    note.field = in.ConsumeRandomLengthString(16);
    note.offset = in.ConsumeIntegral<std::int64_t>();
    note.size = in.ConsumeIntegral<std::int64_t>();
    note.too_many_pieces = in.ConsumeBool();
    note.count = in.ConsumeIntegral<std::int32_t>();
    note.room = in.ConsumeIntegral<std::int64_t>();
    // With three pieces the last field has place 32, so the range also covers notes that lie past
    // every field.
    note.place = in.ConsumeIntegralInRange<std::int64_t>(0, 40);
  }
  r.stored_epg_short_text = in.ConsumeRandomLengthString(64);
  r.stored_epg_long_text = in.ConsumeRemainingBytesAsString();

  std::string json = record_text(JsonWriter(charset), r, note);
  check(!json.empty() && json.back() == '\n');
  // The final line feed is taken off so that the search below proves there is no other.
  json.pop_back();
  check(json.find('\n') == std::string::npos);  // One line.
  check(is_valid_utf8(json));
  const Value doc = Parser(json).document();
  Members m(doc);
  const Value& filename = m.next("filename");
  check(filename.kind == Value::kString);
  if (is_valid_utf8(r.filename)) {  // Kept as it is; no path holds a NUL.
    std::string kept = r.filename;
    kept.erase(std::remove(kept.begin(), kept.end(), '\0'), kept.end());
    // No filename_base64 may follow in this case, because the next name asked for is version.
    check(filename.text == kept);
  } else {  // Then its exact bytes follow in base64.
    const Value& exact = m.next("filename_base64");
    check(exact.kind == Value::kString && from_base64(exact.text) == r.filename);
  }
  // The n-th field in the order of reading is known before the note's.
  const auto k = [&](std::int64_t place) { return note.complete() || place < note.place; };
  // The places count stored fields from 0. With note.place at 3, version, id and recording_state
  // are known, and the fields from epg_start_time on must be null.
  m.number("version", r.version, k(0));
  m.number("id", r.id, k(1));
  m.number("recording_state", r.recording_state, k(2));
  // A label is derived from its number, so it shares that number's place and is known or null with
  // it.
  m.text("recording_state_label", CridRecord::recording_state_label(r.recording_state), k(2));
  m.number("epg_start_time", r.epg_start_time, k(3));
  m.text("epg_start", utc_rfc3339(r.epg_start_time), k(3));
  m.number("epg_end_time", r.epg_end_time, k(4));
  m.text("epg_end", utc_rfc3339(r.epg_end_time), k(4));
  m.number("user_access_data", 0, k(5));
  m.number("recording_pre_offset", -1, k(6));
  m.number("recording_post_offset", -1, k(7));
  m.number("recording_type", r.recording_type, k(8));
  m.text("recording_type_label", CridRecord::recording_type_label(r.recording_type), k(8));
  m.number("series_id", 0, k(9));
  m.number("protected_flag", r.protected_flag, k(10));
  m.text("protection_label", CridRecord::protection_label(r.protected_flag), k(10));
  // The length is drawn independently of the title, so it must be written as stored and not
  // recomputed from the text.
  m.number("title_length", r.title_length, k(11));
  m.text("title", decoded(r.stored_title, charset), k(12));
  m.number("number_of_recorded_pieces", n, k(13));
  const Value& pieces = m.next("pieces");
  // An unknown count gives null, which keeps it apart from a known count of zero or less, which
  // gives an empty array.
  if (!k(13)) {
    check(pieces.kind == Value::kNull);
  } else {
    check(pieces.kind == Value::kArray &&
          pieces.items.size() == static_cast<std::size_t>(n > 0 ? n : 0));
  }
  for (std::size_t i = 0; k(13) && i < pieces.items.size(); ++i) {
    const RecordedPiece& p = r.pieces[i];
    // Places 0 to 13 come before the pieces and each piece takes five; piece_number takes none and
    // is always known. With note.place at 16, the first piece has its control file's length and
    // name, its other three fields are null, and the second piece, from 19, has only its number.
    const std::int64_t at = 14 + 5 * static_cast<std::int64_t>(i);
    Members q(pieces.items[i]);
    q.number("piece_number", static_cast<std::int64_t>(i + 1));
    q.number("recording_control_file_length", p.recording_control_file_length, k(at));
    q.text("recording_control_file", through(p.recording_control_file, charset), k(at + 1));
    q.number("absolute_start_time_of_recording", 0, k(at + 2));
    q.number("start_timestamp_on_recording", p.start_timestamp_on_recording, k(at + 3));
    q.number("end_timestamp_on_recording", 0, k(at + 4));
    q.done();
  }
  // The four guide-text fields follow the last piece: three pieces put them at places 29 to 32,
  // none at 14 to 17.
  const std::int64_t tail = 14 + 5 * static_cast<std::int64_t>(r.pieces.size());
  m.number("epg_short_text_length", 0, k(tail));
  m.text("epg_short_text", decoded(r.stored_epg_short_text, charset), k(tail + 1));
  m.number("epg_long_text_length", 0, k(tail + 2));
  m.text("epg_long_text", decoded(r.stored_epg_long_text, charset), k(tail + 3));
  if (!note.complete()) {
    Members i(m.next("incomplete"));
    i.text("field", through(note.field, charset));
    i.number("offset", note.offset);
    i.number("size", note.size);
    if (note.too_many_pieces) {
      i.number("count", note.count);
      i.number("room", note.room);
    }
    // Proves that count and room are absent unless the note has too_many_pieces.
    i.done();
  }
  // After a complete read this also proves that there is no incomplete member.
  m.done();
  return 0;
}
