// CSV for spreadsheets (RFC 4180): a header row of field names, one row a
// recording, fields quoted where they hold a comma, a quote, a carriage
// return or a line feed, quotes doubled, CRLF line ends, UTF-8 without a
// byte-order mark. For a spreadsheet a text cell that begins with =, +, -,
// @, a tab, a carriage return or a null is written with a leading ' and
// quoted, so that no broadcast text becomes a live formula (OWASP ASVS
// 1.2.10); number and time cells never change.
#ifndef CRID_PRESENT_CSV_H_
#define CRID_PRESENT_CSV_H_

#include <string>
#include <vector>

#include "present/fields.h"
#include "present/writer.h"

// For a spreadsheet, or exact: every text cell as it is, for programs.
enum class CsvForm { kSpreadsheet, kExact };

// The fields of CSV without --fields: every field of the JSON object but
// the pieces and the note, the first piece's control file in the pieces'
// place, "incomplete", then "error".
std::vector<const Field*> default_csv_fields();

class CsvWriter : public Writer {
 public:
  CsvWriter(const Charset& charset, std::vector<const Field*> fields, CsvForm form);

  // The header row.
  void begin(TextOut& out) override;
  // The row of a record; a value the read did not know is an empty cell.
  void record(TextOut& out, const CridRecord& record, const ReadNote& note) override;
  // The row of a file that could not be read: its path and why, the other
  // cells empty.
  void failed(TextOut& out, const std::string& path, const std::string& why) override;

 private:
  const Charset& charset_;
  std::vector<const Field*> fields_;
  CsvForm form_;
};

#endif  // CRID_PRESENT_CSV_H_
