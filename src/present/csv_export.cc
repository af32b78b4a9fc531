#include <algorithm>
#include <utility>

#include "present/charset.h"
#include "present/csv.h"
#include "present/text_out.h"

namespace {

// Whether a spreadsheet would take a text cell that begins so for a
// formula, or drop what begins it: =, +, -, @, a tab, a carriage return
// or a null.
bool formula_like(const std::string& value) {
  if (value.empty()) return false;
  switch (value[0]) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
    case '\0':
      return true;
    default:
      return false;
  }
}

// The whole escaping policy: a value as one CSV field. A text cell
// (`text`) that is formula-like gets a leading ' and quotes, unless the
// CSV is `exact`.
void append_csv_field(std::string& out, const std::string& value, bool text, bool exact) {
  const bool neutral = text && !exact && formula_like(value);
  if (!neutral && std::none_of(value.begin(), value.end(), [](char c) {
        return c == ',' || c == '"' || c == '\r' || c == '\n';
      })) {
    out += value;
    return;
  }
  out += '"';
  if (neutral) out += '\'';
  // Up to each quote, which is doubled.
  for (std::size_t at = 0, quote; at < value.size(); at = quote) {
    quote = value.find('"', at);
    if (quote == std::string::npos) {
      out.append(value, at, std::string::npos);
      break;
    }
    out.append(value, at, ++quote - at) += '"';
  }
  out += '"';
}

// Whether the cells of `field` are texts, which a spreadsheet reads as it
// will; numbers and times never begin like a formula and stay as they are.
bool text_cells(const Field& field) {
  return field.kind != FieldKind::kInteger && field.kind != FieldKind::kTime;
}

// append_csv_field into `out`; a long value in pieces, never held whole
// twice.
void put_csv_field(TextOut& out, const std::string& value, bool text, bool exact) {
  if (value.size() < TextOut::kPiece) return append_csv_field(out.text(), value, text, exact);
  const bool neutral = text && !exact && formula_like(value);
  const bool quoted = neutral || value.find_first_of(",\"\r\n") != std::string::npos;
  if (quoted) out.text() += neutral ? "\"'" : "\"";
  out.append_in_pieces(value, [quoted](char c, std::string& to) {
    if (quoted && c == '"') to += '"';
    to += c;
  });
  if (quoted) out.text() += '"';
}

// The row of `cell(field)` for each field.
template <typename Cell>
void put_row(TextOut& out, const std::vector<const Field*>& fields, CsvForm form, Cell cell) {
  for (std::size_t k = 0; k < fields.size(); ++k) {
    if (k > 0) out.text() += ',';
    put_csv_field(out, cell(*fields[k]), text_cells(*fields[k]), form == CsvForm::kExact);
  }
  out.text() += "\r\n";
}

}  // namespace

std::vector<const Field*> default_csv_fields() {
  std::vector<const Field*> fields;
  for (const Field& f : all_fields()) {
    if (f.csv) fields.push_back(&f);
  }
  return fields;
}

CsvWriter::CsvWriter(const Charset& charset, std::vector<const Field*> fields, CsvForm form)
    : charset_(charset), fields_(std::move(fields)), form_(form) {}

void CsvWriter::begin(TextOut& out) {
  put_row(out, fields_, form_, [](const Field& f) { return std::string(f.name); });
}

void CsvWriter::record(TextOut& out, const CridRecord& record, const ReadNote& note) {
  put_row(out, fields_, form_, [&](const Field& f) {
    if (f.value == nullptr) return std::string();
    FieldValue v = f.value(record, note, charset_);
    return v.known ? std::move(v.text) : std::string();
  });
}

void CsvWriter::failed(TextOut& out, const std::string& path, const std::string& why) {
  put_row(out, fields_, form_, [&](const Field& f) {
    if (f.kind == FieldKind::kPath) return path_to_utf8(path, charset_);
    if (f.kind == FieldKind::kError) return path_to_utf8(why, charset_);
    return std::string();
  });
}
