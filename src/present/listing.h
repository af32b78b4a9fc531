// --list: what is on a disk, for people: one line a recording, sorted by
// the programme-guide start (then by path), with the local start, the
// length in whole minutes, the number of pieces and the title with the
// short text, columns lined up.
#ifndef CRID_PRESENT_LISTING_H_
#define CRID_PRESENT_LISTING_H_

#include <cstdint>
#include <string>
#include <vector>

#include "record/crid_record.h"

class TextOut;
struct Charset;

class Listing {
 public:
  // Takes the line of a record.
  void add(const CridRecord& record, const ReadNote& note, const Charset& charset);
  // Appends every line, sorted and lined up.
  void put(TextOut& out);

 private:
  struct Line {
    bool started;        // The start is known.
    std::int32_t start;
    std::string path;
    std::string when, minutes, pieces, title;
  };
  std::vector<Line> lines_;
};

#endif  // CRID_PRESENT_LISTING_H_
