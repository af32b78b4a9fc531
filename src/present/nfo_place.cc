/*
 * Expands a name template into the path of a document, finds out what stands at that path, and
 * decides whether it may be replaced. nfo_name yields the folder that walk_to_nfo needs, and the
 * walk it positions is what look_at inspects. look_at fills an NfoPlace, whose kind and stamp
 * left_alone then sets against the crid file's present state from nfo_source.
 */
#include "present/nfo_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "present/nfo.h"
#include "record/path_walk.h"

std::string nfo_name(const std::string& name_template, const std::string& path,
                     const std::string* piece, std::string& folder) {
  folder = path.substr(0, last_part_at(path));
  std::string name = path.substr(folder.size());
  if (ends_with(name, ".crid")) name.resize(name.size() - 5);
  std::string out;
  // Every % has its letter after it: the template ends in .nfo.
  for (std::size_t at = 0; at < name_template.size(); ++at) {
    if (name_template[at] != '%') {
      out += name_template[at];
      continue;
    }
    // Stepping past the letter here keeps "%%d" a literal "%d" instead of a percent sign and the
    // folder.
    switch (name_template[++at]) {
      case 'd':
        out += folder;
        break;
      case 'f':
        out += name;
        break;
      case 'p':
        out += piece != nullptr ? *piece : "";
        break;
      default:
        out += name_template[at];
    }
  }
  return out;
}

bool nfo_names_piece(const std::string& name_template) {
  for (std::size_t at = 0; at < name_template.size(); ++at) {
    // The letter is skipped whether it matches or not, so "%%p" does not count as %p.
    if (name_template[at] == '%' && name_template[++at] == 'p') return true;
  }
  return false;
}

Failure walk_to_nfo(const std::string& nfo, const std::string& folder, const Folder& beside,
                    Walk& at) {
  // The min keeps substr from throwing when `nfo` is shorter than `folder`. With folder "rec/",
  // "rec/a.nfo" leaves "a.nfo" and uses the held folder, while "rec/sub/a.nfo" leaves a slash and
  // is walked.
  const std::string rest = nfo.substr(std::min(folder.size(), nfo.size()));
  if (nfo.compare(0, folder.size(), folder) == 0 && !rest.empty() &&
      rest.find('/') == std::string::npos) {
    Folder here;
    here.borrow(beside);
    at.at(std::move(here), rest);
    return Failure();
  }
  return Failure(at.to_last(nfo));
}

bool NfoPlace::holds(const struct stat& file) const {
  // For a link, `found` describes the link itself, so only documents are compared. An inode number
  // is unique only within its device, hence both.
  return (kind == kOurs || kind == kTheirs) && found.st_dev == file.st_dev &&
         found.st_ino == file.st_ino;
}

// On failure `kind` keeps its earlier value, kFree in a new NfoPlace, so check the result before
// reading it.
Failure look_at(const Walk& at, NfoPlace& place) {
  int seen;
  if (const int error = at.look(place.found, seen)) {
    if (error != ENOENT) return Failure(error);
    place.kind = NfoPlace::kFree;
    return Failure();
  }
  ::close(seen);
  if (!at.folder().trusts(place.found.st_uid)) return Failure(EACCES);
  if (S_ISLNK(place.found.st_mode)) {
    place.kind = NfoPlace::kLink;
    return Failure();
  }
  if (!S_ISREG(place.found.st_mode)) return Failure("not a regular file");
  // The name may have changed hands since the look: O_NOFOLLOW refuses a link, O_NONBLOCK keeps a
  // FIFO from hanging the open, and the fstat below must show the same file.
  const int fd = ::openat(at.folder().fd(), at.name().c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Failure(errno);
  struct stat opened;
  Failure failure;
  if (::fstat(fd, &opened) != 0) {
    failure = Failure(errno);
  } else if (!S_ISREG(opened.st_mode) || opened.st_ino != place.found.st_ino ||
             opened.st_dev != place.found.st_dev) {
    failure = Failure("not a regular file");
  } else if (!nfo_stamp_of(fd, place.stamp)) {
    failure = Failure(errno);
  } else {
    place.kind = place.stamp.empty() ? NfoPlace::kTheirs : NfoPlace::kOurs;
  }
  ::close(fd);
  return failure;
}

NfoLeft left_alone(const NfoPlace& place, const NfoSource& now, NfoKind kind,
                   const Charset& charset, bool force, bool& incomplete) {
  incomplete = false;
  if (force) return NfoLeft::kNo;
  if (place.kind == NfoPlace::kTheirs) return NfoLeft::kNotOurs;
  if (place.kind != NfoPlace::kOurs) return NfoLeft::kNo;
  // nfo_match sets `incomplete` whatever it returns, so it may be true for an out-of-date document
  // too.
  switch (nfo_match(place.stamp, now, kind, charset, incomplete)) {
    case NfoMatch::kUpToDate:
      return NfoLeft::kUpToDate;
    case NfoMatch::kOtherRecording:
      return NfoLeft::kOtherRecording;
    case NfoMatch::kOutOfDate:
      break;
  }
  return NfoLeft::kNo;
}

NfoSource nfo_source(const std::string& name, const struct stat& opened,
                     const struct stat& after, const struct timespec& before, bool incomplete) {
  NfoSource source;
  source.name = name;
  // Either state would do: a settled source has the same identity, size and times in both, and an
  // unsettled one's stamp leaves them out.
  source.state = opened;
  source.settled = nfo_settled(opened, after, before);
  source.incomplete = incomplete;
  return source;
}
