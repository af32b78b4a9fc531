// CSV for spreadsheets (RFC 4180): a header row of field names, one row a
// recording, fields quoted where they hold a comma, a quote, a carriage
// return or a line feed, quotes doubled, CRLF line ends, UTF-8 without a
// byte-order mark.
#ifndef CRID_PRESENT_CSV_H_
#define CRID_PRESENT_CSV_H_

#include <string>
#include <vector>

#include "present/fields.h"

class TextOut;

// The fields of CSV without --fields: every field of the JSON object but
// the pieces and the note, the first piece's control file in the pieces'
// place, then "error".
std::vector<const Field*> default_csv_fields();

// The header row.
void put_csv_header(TextOut& out, const std::vector<const Field*>& fields);

// The row of a record; a value the read did not know is an empty cell.
void put_csv_row(TextOut& out, const std::vector<const Field*>& fields, const CridRecord& record,
                 const ReadNote& note, const Charset& charset);

// The row of a file that could not be read: its path and why, the other
// cells empty.
void put_csv_error(TextOut& out, const std::vector<const Field*>& fields,
                   const std::string& path, const std::string& why, const Charset& charset);

#endif  // CRID_PRESENT_CSV_H_
