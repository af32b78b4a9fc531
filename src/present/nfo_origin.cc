// Telling the tool's own .nfo documents from everybody else's, and whether
// one of them is up to date.

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "present/charset.h"
#include "present/nfo.h"
#include "record/path_walk.h"

const char kNfoDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>";

namespace {

constexpr char kStampStart[] = "<!-- written by crid-export ";
constexpr char kStampEnd[] = " -->";
constexpr char kIncompleteEnd[] = ", from an incomplete read -->";

// The most of a document read to tell whose it is: room for the longest
// stamp, a name of 255 bytes each as %HH in the zone file's identity, and
// for a long rule in TZ.
constexpr std::size_t kMostRead = 4096;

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

// `text` as one word of a comment: printable ASCII but blank, '%' and '-'
// as it is, every other byte as %HH; so no name puts "--" into the comment
// or a byte that is no UTF-8.
std::string comment_word(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7F && byte != '%' && byte != '-') {
      out += c;
    } else {
      out.append(1, '%').append(1, kHex[byte >> 4]).append(1, kHex[byte & 0xF]);
    }
  }
  return out.empty() ? "%" : out;
}

// The zone the dates are written in: TZ as given, else the identity of
// the zone file the C library reads.
std::string zone_of_this_process() {
  if (const char* tz = std::getenv("TZ")) return "TZ=" + comment_word(tz);
  struct stat st;
  if (::stat("/etc/localtime", &st) != 0) return "UTC";
  char text[120];
  std::snprintf(text, sizeof text, "localtime %llu:%llu, %lld bytes, modified %lld.%09ld",
                static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size),
                static_cast<long long>(st.st_mtim.tv_sec), static_cast<long>(st.st_mtim.tv_nsec));
  return text;
}

// The stamp up to its end: everything but whether the read was complete.
std::string stamp_key(const NfoSource& source, NfoKind kind, const Charset& charset) {
  std::string key = kStampStart;
  key.append(CRID_VERSION " as ").append(kind_name(kind)).append(" in ").append(charset.name);
  key.append(" from ").append(comment_word(source.name));
  if (!source.settled) return key + " while it was changing";
  char text[160];
  const struct stat& crid = source.state;
  std::snprintf(text, sizeof text, " (%llu:%llu, %lld bytes, modified %lld.%09ld, changed %lld.%09ld)",
                static_cast<unsigned long long>(crid.st_dev),
                static_cast<unsigned long long>(crid.st_ino),
                static_cast<long long>(crid.st_size),
                static_cast<long long>(crid.st_mtim.tv_sec),
                static_cast<long>(crid.st_mtim.tv_nsec),
                static_cast<long long>(crid.st_ctim.tv_sec),
                static_cast<long>(crid.st_ctim.tv_nsec));
  // Looked up once: the zone does not change within a run.
  static const std::string zone = zone_of_this_process();
  return key + text + " in zone " + zone;
}

}  // namespace

bool nfo_settled(const struct stat& opened, const struct stat& after,
                 const struct timespec& before) {
  const struct stat& a = opened;
  const struct stat& b = after;
  const bool same = a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
                    a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
                    a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
                    a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
  constexpr std::int64_t kTick = 2000 * 1000 * 1000;  // In nanoseconds.
  const std::int64_t changed = static_cast<std::int64_t>(a.st_ctim.tv_sec) * 1000000000 +
                               a.st_ctim.tv_nsec;
  const std::int64_t now = static_cast<std::int64_t>(before.tv_sec) * 1000000000 +
                           before.tv_nsec;
  return same && changed < now - kTick;
}

std::string nfo_stamp(const NfoSource& source, NfoKind kind, const Charset& charset) {
  return stamp_key(source, kind, charset) + (source.incomplete ? kIncompleteEnd : kStampEnd);
}

NfoMatch nfo_match(const std::string& stamp, const NfoSource& now, NfoKind kind,
                   const Charset& charset, bool& incomplete) {
  incomplete = ends_with(stamp, kIncompleteEnd);
  // The name stands after " from ", up to the next blank.
  const std::size_t from = stamp.find(" from ");
  const std::size_t start = from == std::string::npos ? stamp.size() : from + 6;
  const std::string name = stamp.substr(start, stamp.find(' ', start) - start);
  if (name != comment_word(now.name)) return NfoMatch::kOtherRecording;
  const std::string key = stamp_key(now, kind, charset);
  if (stamp == key + kStampEnd || stamp == key + kIncompleteEnd) return NfoMatch::kUpToDate;
  return NfoMatch::kOutOfDate;
}

bool nfo_stamp_of(int fd, std::string& stamp) {
  stamp.clear();
  char buf[kMostRead];
  std::size_t got = 0;
  while (got < sizeof buf) {
    const ssize_t n = ::read(fd, buf + got, sizeof buf - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  const std::string head(buf, got);
  const std::string first = std::string(kNfoDeclaration) + "\n";
  if (head.compare(0, first.size(), first) != 0) return true;
  const std::size_t end = head.find('\n', first.size());
  if (end == std::string::npos) return true;
  const std::string line = head.substr(first.size(), end - first.size());
  if (line.compare(0, sizeof kStampStart - 1, kStampStart) == 0 && ends_with(line, kStampEnd) &&
      line.find("--", 4) == line.size() - 3) {
    stamp = line;
  }
  return true;
}
