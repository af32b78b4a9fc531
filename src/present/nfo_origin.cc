// Telling the tool's own .nfo documents from everybody else's.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "present/charset.h"
#include "present/nfo.h"

const char kNfoDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>";

namespace {

constexpr char kStampStart[] = "<!-- written by crid-export ";

// The most of a document without a stamp that is read to tell whose it
// is; anything longer is not one of the tool's.
constexpr std::size_t kMostRead = 64u << 20;

const char* kind_name(NfoKind kind) {
  switch (kind) {
    case NfoKind::kEpisode:
      return "episode";
    case NfoKind::kTvShow:
      return "tvshow";
    case NfoKind::kMovie:
      break;
  }
  return "movie";
}

// Whether `line`, a line of a document without a stamp, is one the tool's
// earlier versions wrote: an element of theirs, or a line inside a text,
// which never starts with '<' (it is written as &lt;).
bool is_our_line(const std::string& line, std::size_t number) {
  static const char* const kRoots[] = {"<movie>", "<episodedetails>", "<tvshow>"};
  static const char* const kTags[] = {
      "</movie>",   "</episodedetails>", "</tvshow>",  "<title>",     "<tagline>",
      "<plot>",     "<runtime>",         "<dateadded>", "<uniqueid ", "<set>",
      "</set>",     "<name>",            "<showtitle>", "<aired>"};
  if (number == 0) return line == kNfoDeclaration;
  if (number == 1) {
    for (const char* root : kRoots) {
      if (line == root) return true;
    }
    return false;
  }
  const std::size_t at = line.find_first_not_of(' ');
  if (at == std::string::npos || line[at] != '<') return true;
  for (const char* tag : kTags) {
    if (line.compare(at, std::strlen(tag), tag) == 0) return true;
  }
  return false;
}

}  // namespace

std::string nfo_stamp(const struct stat& crid, NfoKind kind, const Charset& charset,
                      bool settled) {
  std::string stamp = kStampStart;
  stamp.append(CRID_VERSION " as ").append(kind_name(kind)).append(" in ").append(charset.name);
  if (!settled) return stamp + " from a crid file that was changing -->";
  char text[160];
  std::snprintf(text, sizeof text,
                " from %llu:%llu, %lld bytes, modified %lld.%09ld, changed %lld.%09ld -->",
                static_cast<unsigned long long>(crid.st_dev),
                static_cast<unsigned long long>(crid.st_ino),
                static_cast<long long>(crid.st_size),
                static_cast<long long>(crid.st_mtim.tv_sec),
                static_cast<long>(crid.st_mtim.tv_nsec),
                static_cast<long long>(crid.st_ctim.tv_sec),
                static_cast<long>(crid.st_ctim.tv_nsec));
  return stamp + text;
}

bool nfo_origin(int fd, NfoOrigin& origin, std::string& stamp) {
  origin = NfoOrigin::kTheirs;
  stamp.clear();
  // The start of each line is all that tells: a line is kept up to
  // kLineStart bytes, and one that is longer is marked.
  constexpr std::size_t kLineStart = 512;
  std::string line;
  bool long_line = false;
  std::size_t number = 0, total = 0;
  char buf[16384];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
    if (total > kMostRead) return true;
    for (ssize_t k = 0; k < got; ++k) {
      if (buf[k] != '\n') {
        if (line.size() < kLineStart) {
          line += buf[k];
        } else {
          long_line = true;
        }
        continue;
      }
      if (number == 1 && !long_line &&
          line.compare(0, sizeof kStampStart - 1, kStampStart) == 0) {
        origin = NfoOrigin::kOurs;
        stamp = line;
        return true;
      }
      // The declaration and the root are short lines.
      if ((long_line && number < 2) || !is_our_line(line, number)) return true;
      ++number;
      line.clear();
      long_line = false;
    }
  }
  // Complete: the declaration, a root and at least its end, ending in a
  // line feed.
  if (line.empty() && !long_line && number >= 3) origin = NfoOrigin::kOurs;
  return true;
}
