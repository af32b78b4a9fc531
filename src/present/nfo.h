// The .nfo documents' writer (nfo_export.cc), and what the tools write
// into every .nfo file to know it again (nfo_origin.cc): the
// declaration every document starts with, and a stamp, an XML comment on
// the second line that media centres skip. The stamp names the tool, the
// kind and table the document was written for, the zone its dates were
// written in, and the crid file it was made from: by its name in the
// folder, and by device, inode, size, modification and change times; last,
// whether that read was incomplete. A crid file that changed in any way,
// another file renamed into its place, or another zone no longer matches.
#ifndef CRID_PRESENT_NFO_H_
#define CRID_PRESENT_NFO_H_

#include <sys/stat.h>

#include <string>
#include <utility>

#include "present/writer.h"
#include "record/crid_record.h"

struct Charset;

// The documents a media centre reads beside a video (.nfo): a film, an
// episode of a show, or the show itself.
enum class NfoKind { kMovie, kEpisode, kTvShow };

// The .nfo document of `kind` of each record: UTF-8 XML, texts through
// `charset`, an element for each value that is known, ending in a line
// feed. A `stamp` (nfo_stamp) stands as a comment right after the
// declaration. Values the read did not know (ReadNote::known) are left
// out, and so is a start time of 0 or before 1970.
class NfoWriter : public Writer {
 public:
  NfoWriter(NfoKind kind, const Charset& charset, std::string stamp = "")
      : kind_(kind), charset_(charset), stamp_(std::move(stamp)) {}
  void record(TextOut& out, const CridRecord& record, const ReadNote& note) override;

 private:
  NfoKind kind_;
  const Charset& charset_;
  std::string stamp_;
};

// The first line of every document.
extern const char kNfoDeclaration[];

// What a stamp tells of the read it was made from.
struct NfoSource {
  std::string name;        // The crid file's name in its folder.
  struct stat state {};    // The crid file as fstat saw it.
  bool settled = true;     // False: it changed while it was read, or so
                           // recently that its times cannot tell a change.
  bool incomplete = false; // The read stopped early.
};

// Whether a crid file read is settled: `opened` and `after` (fstat once
// open and once read) show one file in one state, and its change time lies
// a tick of the coarsest file system's clock (FAT's two seconds) before
// `before`, the clock when it was opened; a change within the same tick
// would leave the times as they are.
bool nfo_settled(const struct stat& opened, const struct stat& after,
                 const struct timespec& before);

// The stamp of a document of `kind` through `charset` made from `source`,
// in the zone of this process. An unsettled source's stamp matches no
// crid file, so the next run writes the document again.
std::string nfo_stamp(const NfoSource& source, NfoKind kind, const Charset& charset);

// What a stamp read from a document says, set against a crid file now.
enum class NfoMatch {
  kUpToDate,         // Written from this very state, kind, table and zone.
  kOutOfDate,        // Of this crid file, but not of it as it is now.
  kOtherRecording,   // Names another crid file.
};
// `stamp` (of a document of ours) against `now` (incomplete is not looked
// at); `incomplete` says whether the document was written from an
// incomplete read.
NfoMatch nfo_match(const std::string& stamp, const NfoSource& now, NfoKind kind,
                   const Charset& charset, bool& incomplete);

// Reads the first two lines of the document at `fd`, at most 1 KiB: the
// stamp line where the first is the declaration and the second a stamp
// (the document is the tool's own), else the empty text (someone else's).
// False with errno when it cannot be read.
bool nfo_stamp_of(int fd, std::string& stamp);

#endif  // CRID_PRESENT_NFO_H_
