/*
 * Turns a --format template into a list of parts, each a literal followed by at most one field,
 * and fills that list in for a record. parse() settles escapes and field names once, so put() only
 * walks the parts. After a successful parse the last part has no field.
 */
#include "present/template.h"

#include "present/text_out.h"

bool Template::parse(const std::string& text, std::string& error) {
  // The list starts with one empty part, so back() is valid from the first character on, and an
  // earlier parse is replaced.
  parts_.assign(1, Part());
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    const char next = at + 1 < text.size() ? text[at + 1] : '\0';
    if (c == '\\' && (next == 'n' || next == 't' || next == '\\')) {
      parts_.back().literal += next == 'n' ? '\n' : next == 't' ? '\t' : '\\';
      ++at;
    } else if (c == '%' && next == '%') {
      parts_.back().literal += '%';
      ++at;
    } else if (c == '%' && next == '{') {
      const std::size_t end = text.find('}', at + 2);
      if (end == std::string::npos) {
        error = "--format: '" + text.substr(at) + "' has no closing }";
        return false;
      }
      const std::string name = text.substr(at + 2, end - at - 2);
      const Field* field = find_field(name);
      if (field == nullptr) {
        error = "--format: unknown field '" + name + "'; known are " + field_names();
        return false;
      }
      // Refused here because put() calls value without a null check.
      if (field->value == nullptr) {
        error = "--format: '" + name + "' is no value of one recording (" +
                (field->kind == FieldKind::kError ? "CSV" : "JSON") + " only)";
        return false;
      }
      parts_.back().field = field;
      // What follows goes into a new part: "%{a}-%{b}" gives an empty literal with a, "-" with b,
      // then an empty part.
      parts_.emplace_back();
      at = end;
    } else if (c == '%') {
      error = "--format: '%" + std::string(next ? 1 : 0, next) + "' is neither %{FIELD} nor %%";
      return false;
    } else {
      parts_.back().literal += c;
    }
  }
  return true;
}

void Template::put(TextOut& out, const CridRecord& record, const ReadNote& note,
                   const Charset& charset) const {
  for (const Part& part : parts_) {
    out.text() += part.literal;
    if (part.field != nullptr) {
      const FieldValue v = part.field->value(record, note, charset);
      // One line: a value's tabs and line ends are blanks.
      if (v.known) {
        out.append_in_pieces(v.text, [](char c, std::string& to) { to += one_line_char(c); });
      }
    }
  }
}
