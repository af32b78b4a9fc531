// Documents written whole, put in place together: one flush of each file
// system for all of them before any is renamed into place.
#ifndef CRID_RECORD_DOCUMENT_BATCH_H_
#define CRID_RECORD_DOCUMENT_BATCH_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "record/output_file.h"

// Documents written whole whose new files wait to be put in place: made
// durable together, one syncfs for each file system, then renamed into
// place, then each folder flushed once. After a crash no document is empty
// or half-written and none of the old ones is lost; a signal or a failed
// flush before the renames removes every waiting file and keeps every old
// document.
class Batch {
 public:
  Batch();
  // Takes over `file`, written but not finished, shown as `shown`.
  void add(std::unique_ptr<OutputFile> file, const std::string& shown);
  bool empty() const { return waiting_.empty(); }
  // Whether it holds as many as it should: each holds two descriptors.
  bool full() const { return waiting_.size() >= most_; }
  // Puts every waiting document in place, and calls `done(shown, why)` for
  // each in the order added, `why` empty where it is in place.
  template <typename Done>
  void commit(Done done) {
    const std::vector<std::string> why = commit();
    for (std::size_t k = 0; k < why.size(); ++k) done(shown_[k], why[k]);
    shown_.clear();
  }

 private:
  std::vector<std::string> commit();
  std::vector<std::unique_ptr<OutputFile>> waiting_;
  std::vector<std::string> shown_;
  std::size_t most_;
};

#endif  // CRID_RECORD_DOCUMENT_BATCH_H_
