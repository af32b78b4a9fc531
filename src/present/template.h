// --format: a template for each recording, for scripts and quick
// listings: %{FIELD} is the field's value as CSV has it (texts decoded,
// numbers exact, times RFC 3339, empty where unknown) on one line, its
// tabs, line feeds and carriage returns blanks, so that the template's
// own \n and \t are the only ones; \n, \t and \\ are as in printf, %% is
// a %.
#ifndef CRID_PRESENT_TEMPLATE_H_
#define CRID_PRESENT_TEMPLATE_H_

#include <string>
#include <vector>

#include "present/fields.h"
#include "present/writer.h"

class Template {
 public:
  // Reads `text`. Returns false with `error`, a usage message, where it
  // names a field that is none or no value of one recording, or holds a %
  // that is neither %{FIELD} nor %%.
  bool parse(const std::string& text, std::string& error);

  // Appends the template filled with the record's values, each on one line
  // (one_line).
  void put(TextOut& out, const CridRecord& record, const ReadNote& note,
           const Charset& charset) const;

 private:
  struct Part {
    std::string literal;
    const Field* field = nullptr;  // After the literal, where set.
  };
  std::vector<Part> parts_;
};

// The template filled in for each recording, texts through `charset`.
class TemplateWriter : public Writer {
 public:
  TemplateWriter(const Template& filled, const Charset& charset)
      : template_(filled), charset_(charset) {}
  void record(TextOut& out, const CridRecord& record, const ReadNote& note) override {
    template_.put(out, record, note, charset_);
  }

 private:
  const Template& template_;
  const Charset& charset_;
};

#endif  // CRID_PRESENT_TEMPLATE_H_
