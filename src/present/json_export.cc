// JSON for other programs: one object per recording, on a line of its own,
// its keys those of the table of fields (fields.h).
//
// Every string is valid UTF-8. The programme guide's texts are decoded from
// their stored bytes (guide_text.h); the labels and piece names go through
// a single-byte table (charset.h), its control codes left out; a path is
// kept where it is valid UTF-8, and a byte of it that is not goes through
// the table too, its exact bytes then following in base64. Integers are
// written exactly, 64-bit ones included. The two programme-guide times are
// given as well as RFC 3339 local times with their numeric offset. A value
// the read did not know is null.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "present/charset.h"
#include "present/fields.h"
#include "present/guide_text.h"
#include "present/json.h"
#include "present/local_time.h"
#include "present/text_out.h"
#include "record/crid_record.h"

namespace {

// The whole escaping policy: how one byte of a UTF-8 text stands inside a
// JSON string.
void append_json_char(std::string& out, char c) {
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
  if (static_cast<unsigned char>(c) < 0x20) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
    out += escape;
    return;
  }
  out += c;
}

// How many of the `n` bytes at `p` append_json_char keeps as they are:
// those before the first quote, backslash or byte below 0x20.
std::size_t json_plain_run(const char* p, std::size_t n) {
  // Eight at a time while all are: w has a byte below 0x20 exactly when
  // (w - 0x20..20) & ~w & 0x80..80 is not 0, and a byte b exactly when
  // w ^ (b..b) has one below 0x01.
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
  const auto below = [](std::uint64_t w, std::uint64_t b) { return (w - kOnes * b) & ~w; };
  std::size_t at = 0;
  for (std::uint64_t w; at + 8 <= n; at += 8) {
    std::memcpy(&w, p + at, 8);
    if ((below(w, 0x20) | below(w ^ (kOnes * '"'), 1) | below(w ^ (kOnes * '\\'), 1)) & kHighs) {
      break;
    }
  }
  while (at < n && static_cast<unsigned char>(p[at]) >= 0x20 && p[at] != '"' && p[at] != '\\') {
    ++at;
  }
  return at;
}

// `text`, UTF-8, as a JSON string, handed on in pieces as it grows: after
// each 4 KiB of the text.
void append_json_string(TextOut& to, const std::string& text) {
  constexpr std::size_t kBlock = 4096;
  std::string& out = to.text();
  out += '"';
  for (std::size_t block = 0; block < text.size(); block += kBlock) {
    const std::size_t end = std::min(text.size(), block + kBlock);
    for (std::size_t at = block; at < end;) {
      const std::size_t run = json_plain_run(text.data() + at, end - at);
      out.append(text, at, run);
      at += run;
      if (at < end) append_json_char(out, text[at++]);
    }
    if (end - block == kBlock) to.spill();
  }
  out += '"';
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
    if (left > 1) {
      group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
    }
    if (left > 2) group |= static_cast<unsigned char>(bytes[at + 2]);
    out += kDigits[group >> 18];
    out += kDigits[(group >> 12) & 0x3F];
    out += left > 1 ? kDigits[(group >> 6) & 0x3F] : '=';
    out += left > 2 ? kDigits[group & 0x3F] : '=';
  }
  return out;
}

// One JSON object, key after key.
class JsonObject {
 public:
  JsonObject(TextOut& to, const Charset& charset) : to_(to), out_(to.text()), charset_(charset) {
    out_ += '{';
  }
  // Each value that the read did not know (`known` false) is null.
  void number(const char* key, std::int64_t value, bool known = true) {
    if (!known) return null(key);
    char digits[24];
    start(key).append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  }
  // A text of the tool's own or a piece's name: each byte through the
  // table, control codes left out.
  void text(const char* key, const std::string& value, bool known = true) {
    if (!known) return null(key);
    start(key);
    append_json_string(to_, text_to_utf8(value, charset_));
  }
  // A string already in UTF-8.
  void string(const char* key, const std::string& utf8) {
    start(key);
    append_json_string(to_, utf8);
  }
  void null(const char* key) { start(key) += "null"; }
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
    start(key);
    append_json_string(to_, path_to_utf8(value, charset_));
  }
  // A value already in JSON.
  void json(const char* key, const std::string& value, bool known = true) {
    start(key) += known ? value : "null";
  }
  // The key, and the text to append the value to in JSON.
  std::string& value(const char* key) { return start(key); }
  void end() { out_ += '}'; }

 private:
  std::string& start(const char* key) {
    const std::size_t length = std::strlen(key);
    const bool first = first_;
    first_ = false;
    // ", "KEY": " made in one piece, as every key of the table fits.
    char text[64];
    if (length + 7 > sizeof text) {
      return out_.append(first ? "\"" : ", \"").append(key).append("\": ");
    }
    char* w = text;
    if (!first) w = std::copy_n(", ", 2, w);
    *w++ = '"';
    w = std::copy_n(key, length, w);
    w = std::copy_n("\": ", 3, w);
    return out_.append(text, static_cast<std::size_t>(w - text));
  }
  TextOut& to_;
  std::string& out_;
  const Charset& charset_;
  bool first_ = true;
};

// The "pieces" array of `r`, its keys the names of a piece's fields in
// their order (kPieceLayout).
void put_pieces(JsonObject& o, TextOut& out, const CridRecord& r, const ReadNote& note,
                const Charset& charset) {
  const auto known = [&](std::int64_t place) { return note.known(place); };
  if (!known(kFieldPieceCount)) return o.null("pieces");
  // The pieces handed on as they come, as they may be most of the line.
  std::string& list = o.value("pieces") += '[';
  for (std::int32_t i = 0; i < r.number_of_recorded_pieces; ++i) {
    const RecordedPiece& piece = r.pieces[static_cast<std::size_t>(i)];
    if (i > 0) list += ", ";
    JsonObject p(out, charset);
    p.number("piece_number", piece.piece_number);
    p.number(laid_out(kPieceControlFileLength).name.data(), piece.recording_control_file_length,
             known(piece_field(i, kPieceControlFileLength)));
    p.text(laid_out(kPieceControlFile).name.data(), piece.recording_control_file,
           known(piece_field(i, kPieceControlFile)));
    p.number(laid_out(kPieceAbsoluteStartTime).name.data(), piece.absolute_start_time_of_recording,
             known(piece_field(i, kPieceAbsoluteStartTime)));
    p.number(laid_out(kPieceStartTimestamp).name.data(), piece.start_timestamp_on_recording,
             known(piece_field(i, kPieceStartTimestamp)));
    p.number(laid_out(kPieceEndTimestamp).name.data(), piece.end_timestamp_on_recording,
             known(piece_field(i, kPieceEndTimestamp)));
    p.end();
    out.spill();
  }
  list += ']';
}

// The reader's note as an object, where the read was incomplete.
void put_note(JsonObject& o, const char* key, TextOut& out, const ReadNote& note,
              const Charset& charset) {
  if (note.complete()) return;
  o.value(key);
  JsonObject n(out, charset);
  n.text("field", note.field);
  n.number("offset", note.offset);
  n.number("size", note.size);
  if (note.too_many_pieces) {
    n.number("count", note.count);
    n.number("room", note.room);
  }
  n.end();
}

// The fields of the JSON object without --fields.
const std::vector<const Field*>& json_fields() {
  static const std::vector<const Field*> every = [] {
    std::vector<const Field*> json;
    for (const Field& f : all_fields()) {
      if (f.json) json.push_back(&f);
    }
    return json;
  }();
  return every;
}

}  // namespace

JsonWriter::JsonWriter(const Charset& charset, const std::vector<const Field*>* fields)
    : charset_(charset), fields_(fields != nullptr ? *fields : json_fields()) {}

void JsonWriter::record(TextOut& out, const CridRecord& record, const ReadNote& note) {
  JsonObject o(out, charset_);
  for (const Field* field : fields_) {
    switch (field->kind) {
      case FieldKind::kPath:
        o.file_path(field->name, record.filename);
        break;
      case FieldKind::kPieces:
        put_pieces(o, out, record, note, charset_);
        break;
      case FieldKind::kError:
        break;  // Only in the line of a file that could not be read.
      case FieldKind::kNote:
        put_note(o, field->name, out, note, charset_);
        break;
      case FieldKind::kInteger: {
        const FieldValue v = field->value(record, note, charset_);
        o.json(field->name, v.text, v.known);
        break;
      }
      case FieldKind::kTime: {
        const FieldValue v = field->value(record, note, charset_);
        if (v.known) {
          o.value(field->name).append(1, '"').append(v.text) += '"';
        } else {
          o.null(field->name);
        }
        break;
      }
      case FieldKind::kText: {
        const FieldValue v = field->value(record, note, charset_);
        if (v.known) {
          o.string(field->name, v.text);
        } else {
          o.null(field->name);
        }
        break;
      }
    }
  }
  o.end();
  out.text() += '\n';
}

void JsonWriter::failed(TextOut& out, const std::string& path, const std::string& why) {
  // Made whole first: a short line, handed on with what follows.
  TextOut whole;
  JsonObject o(whole, charset_);
  o.file_path("filename", path);
  o.path("error", why);
  o.end();
  out.text().append(whole.take()) += '\n';
}
