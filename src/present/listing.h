// --list: what is on a disk, for people: one line a recording, sorted by
// the programme-guide start (then by path), with the local start, the
// length in whole minutes, the number of pieces and the title with the
// short text, columns lined up.
#ifndef CRID_PRESENT_LISTING_H_
#define CRID_PRESENT_LISTING_H_

#include <cstdint>
#include <string>
#include <vector>

#include "present/writer.h"
#include "record/crid_record.h"

struct Charset;

class ListingWriter : public Writer {
 public:
  // Texts through `charset`.
  explicit ListingWriter(const Charset& charset) : charset_(charset) {}
  // Takes the line of a record; nothing is written yet.
  void record(TextOut& out, const CridRecord& record, const ReadNote& note) override;
  // Appends every line, sorted and lined up.
  void end(TextOut& out) override;

 private:
  struct Line {
    bool started;        // The start is known.
    std::int32_t start;
    std::string path;
    std::string when, minutes, pieces, title;
    std::string subtitle;  // Shown after the title and a dash, when not blank.
  };
  const Charset& charset_;
  std::vector<Line> lines_;
};

#endif  // CRID_PRESENT_LISTING_H_
