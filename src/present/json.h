// JSON Lines for other programs: one object a recording, on a line of its
// own, its keys those of the table of fields (fields.h), and one object a
// file that could not be read.
#ifndef CRID_PRESENT_JSON_H_
#define CRID_PRESENT_JSON_H_

#include <string>
#include <vector>

#include "present/fields.h"
#include "present/writer.h"

class JsonWriter : public Writer {
 public:
  // With `fields`, only those keys, in that order; else every field of
  // the JSON object. Texts in UTF-8 through `charset`.
  explicit JsonWriter(const Charset& charset, const std::vector<const Field*>* fields = nullptr);

  // The record as one JSON object and a line feed: every field under its
  // own name, the pieces as an array, the two programme-guide times also
  // as RFC 3339 local times (epg_start, epg_end), the three labels, and
  // `incomplete` with the note when the read was incomplete; a value the
  // read did not know (ReadNote::known) is null.
  void record(TextOut& out, const CridRecord& record, const ReadNote& note) override;
  // The object of a file that could not be read, its path and why, and a
  // line feed.
  void failed(TextOut& out, const std::string& path, const std::string& why) override;

 private:
  const Charset& charset_;
  const std::vector<const Field*>& fields_;
};

#endif  // CRID_PRESENT_JSON_H_
