// What every format of the many-file modes and the .nfo is: a writer that
// is told of the run's records in turn and appends its text to a TextOut.
#ifndef CRID_PRESENT_WRITER_H_
#define CRID_PRESENT_WRITER_H_

#include <string>

#include "present/text_out.h"
#include "record/crid_record.h"

class Writer {
 public:
  virtual ~Writer() = default;
  // Before the first record (CSV's header row).
  virtual void begin(TextOut& /*out*/) {}
  // One record as it was read; `note` tells what the read did not know.
  virtual void record(TextOut& out, const CridRecord& record, const ReadNote& note) = 0;
  // A file that could not be read: its path and why (JSON's error object,
  // CSV's error row; the others write nothing of it).
  virtual void failed(TextOut& /*out*/, const std::string& /*path*/,
                      const std::string& /*why*/) {}
  // After the last record (the listing, sorted).
  virtual void end(TextOut& /*out*/) {}
};

// What `writer` makes of `record` alone, whole: without begin() and end().
inline std::string record_text(Writer& writer, const CridRecord& record, const ReadNote& note) {
  TextOut whole;
  writer.record(whole, record, note);
  return whole.take();
}
inline std::string record_text(Writer&& writer, const CridRecord& record, const ReadNote& note) {
  return record_text(writer, record, note);
}

#endif  // CRID_PRESENT_WRITER_H_
