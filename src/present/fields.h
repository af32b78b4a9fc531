// The one table of a recording's fields for the many-file formats: JSON,
// CSV, --format and the listing, and the rules those writers and the .nfo
// share. A field added to the table appears in all of them. The order is
// JSON's, which is the file's: the table is checked against CridField.
#ifndef CRID_PRESENT_FIELDS_H_
#define CRID_PRESENT_FIELDS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "record/crid_record.h"

struct Charset;

// How JSON shows a field.
enum class FieldKind {
  kInteger,  // An exact integer.
  kText,     // A string: UTF-8.
  kPath,     // A string, a path; its bytes in base64 beside it where it is
             // not valid UTF-8.
  kTime,     // A string: an RFC 3339 local time.
  kPieces,   // The array of pieces; JSON only.
  kNote,     // The reader's note: in JSON an object, when the read was
             // incomplete; elsewhere the text of its warning.
  kError,    // Why a file could not be read: only in its line or row.
};

// A field's value: `text` is the integer in decimal, the UTF-8 of a text,
// or the RFC 3339 time; `known` is false where the read did not know it
// (JSON null, an empty CSV cell).
struct FieldValue {
  bool known = true;
  std::string text;
};

// A field's place when the file does not hold it: derived, or not of the
// record.
constexpr std::int64_t kNotInFile = -1;

struct Field {
  const char* name;
  FieldKind kind;
  bool json;  // In the JSON object without --fields.
  bool csv;   // In CSV without --fields.
  // The value of the field; not for kPieces and kError.
  FieldValue (*value)(const CridRecord&, const ReadNote&, const Charset&);
  // Where the file holds it in the order of reading (CridField), the
  // fields after the pieces as in a file of one piece; or kNotInFile.
  std::int64_t place;
};

// Every field, in order.
const std::vector<Field>& all_fields();

// The field named `name`, or nullptr.
const Field* find_field(const std::string& name);

// The names of all fields, comma-separated, for messages, "(JSON only)"
// after the pieces and "(CSV only)" after the error.
std::string field_names();

// Whole minutes from start to end, half a minute rounding up; empty when
// that is less than one or the span is longer than a day, which is damage.
std::string whole_minutes(std::int32_t start, std::int32_t end);

// Whether the record has a start: a known one after 1970's first second.
// One of 0 or before is none, and a media centre takes the file's time.
bool has_start(const CridRecord& record, const ReadNote& note);

// Whether a decoded text holds nothing but white space (blanks, tabs, line
// feeds, no-break spaces): the decoder leaves no other control code. Such
// a title or short text is none.
bool is_blank(const std::string& utf8);

// `text` on one line: each tab, line feed and carriage return a blank, so
// that a value cannot make a line or column of its own.
std::string one_line(std::string text);
// The byte one_line makes of `c`.
inline char one_line_char(char c) { return c == '\t' || c == '\n' || c == '\r' ? ' ' : c; }

// The crid file's name without its folder and ".crid"; a name that is only
// ".crid" keeps it, so that a title made of it is never empty.
std::string file_title(const std::string& path);

// The dash between a title and its short text where both are shown.
constexpr char kTitleDash[] = " \xE2\x80\x93 ";

#endif  // CRID_PRESENT_FIELDS_H_
