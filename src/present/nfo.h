// What the tools write into an .nfo beside a crid file to know it again:
// the declaration every document starts with, and a stamp, an XML comment
// right after it that media centres skip, naming the tool, the kind and
// table the document was written for and the crid file it was made from
// (device, inode, size, modification and change times). A crid file that
// changed in any way, or another file renamed into its place, no longer
// matches its document's stamp.
#ifndef CRID_PRESENT_NFO_H_
#define CRID_PRESENT_NFO_H_

#include <sys/stat.h>

#include <string>

#include "record/crid_record.h"

struct Charset;

// The first line of every document.
extern const char kNfoDeclaration[];

// The stamp of a document of `kind` through `charset` made from the crid
// file `crid` (as stat gave it). With `settled` false, the crid file was
// changing as it was read, or was changed too recently for its times to
// tell a later change: the stamp then matches no crid file, so the next
// run writes the document again.
std::string nfo_stamp(const struct stat& crid, NfoKind kind, const Charset& charset,
                      bool settled = true);

// What an existing .nfo is, read from the open descriptor `fd`.
enum class NfoOrigin {
  kOurs,    // Written by this tool; `stamp` holds its stamp line, if any.
  kTheirs,  // An owner's own, or a media centre's.
};

// Reads the document at `fd` as far as needed to tell whether this tool
// wrote it: a document with a stamp, or one of an earlier version without
// a stamp (the declaration, one of the three roots, and only the tool's
// own elements in its own layout). False with errno when it cannot be
// read.
bool nfo_origin(int fd, NfoOrigin& origin, std::string& stamp);

#endif  // CRID_PRESENT_NFO_H_
