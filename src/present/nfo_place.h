// Where the .nfo document of a crid file goes beside it, whose document
// stands there, and when that one is left alone (--nfo --beside).
#ifndef CRID_PRESENT_NFO_PLACE_H_
#define CRID_PRESENT_NFO_PLACE_H_

#include <sys/stat.h>

#include <ctime>
#include <string>

#include "present/nfo.h"
#include "record/crid_record.h"
#include "record/failure.h"

class Folder;
class Walk;
struct Charset;

// The path of the document of the crid file `path` by `name_template`: %d
// the folder (`path` up to its last slash, also set in `folder`), %f the
// name without .crid, %p `piece` (the first piece's control-file name;
// nullptr while the file is not read), %% a %.
std::string nfo_name(const std::string& name_template, const std::string& path,
                     const std::string* piece, std::string& folder);

// Whether the name needs the crid file read first: `name_template` holds %p.
bool nfo_names_piece(const std::string& name_template);

// Walks `at` to the place of the document `nfo` (nfo_name, with its
// `folder`) of a crid file whose name stands in `beside`: a name that the
// template puts beside the crid file in that folder, held since the crid
// file's walk; any other is walked.
Failure walk_to_nfo(const std::string& nfo, const std::string& folder, const Folder& beside,
                    Walk& at);

// What stands at a document's place.
struct NfoPlace {
  enum Kind { kFree, kLink, kOurs, kTheirs } kind = kFree;
  std::string stamp;     // Of a document of ours.
  struct stat found {};  // What stands there, unless it is free.

  // Whether a document there is the file `file` (fstat's) itself.
  bool holds(const struct stat& file) const;
};

// Looks at the place `at` stands at without following a link there or
// opening anything but a regular file. Fails where what stands there is
// not a regular file or a link, belongs to another user in a folder others
// may write to, or cannot be read.
Failure look_at(const Walk& at, NfoPlace& place);

// What is done with what stands at a place.
enum class NfoLeft {
  kNo,              // Written: free, a link, or ours and out of date.
  kUpToDate,        // Ours, and up to date.
  kOtherRecording,  // Ours, but another crid file's stamp names it.
  kNotOurs,         // This tool did not write it.
};

// Whether what stands at `place` is left as it is for the crid file as
// `now` has it, for a document of `kind` through `charset`: never with
// `force`. `incomplete` says whether one up to date was written from an
// incomplete read.
NfoLeft left_alone(const NfoPlace& place, const NfoSource& now, NfoKind kind,
                   const Charset& charset, bool force, bool& incomplete);

// What a stamp tells of the crid file `name` (in its folder), read
// complete or not: fstat saw it as `opened` once open and as `after` once
// read (all zero where it could not), and the clock read `before` just
// before it was opened.
NfoSource nfo_source(const std::string& name, const struct stat& opened,
                     const struct stat& after, const struct timespec& before, bool incomplete);

#endif  // CRID_PRESENT_NFO_PLACE_H_
