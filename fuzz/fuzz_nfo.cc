// Any record as each kind of .nfo document: a strict parser of its own
// reads every document back, and each element must hold exactly the
// record's value, in the order the document promises, with no element
// left empty and nothing that XML 1.0 does not allow.

#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "clean_text.h"
#include "present/charset.h"
#include "present/guide_text.h"
#include "present/nfo.h"
#include "record/crid_record.h"

namespace {

void check(bool ok, int line = __builtin_LINE()) {
  if (ok) return;
  std::fprintf(stderr, "fuzz_nfo: check at line %d failed\n", line);
  std::abort();
}

// A text as the document must hold it: the control codes XML does not
// allow left out (but tab, line feed and carriage return), and U+FFFE and
// U+FFFF.
std::string expected_text(const std::string& utf8) {
  std::string out;
  for (std::size_t at = 0; at < utf8.size(); ++at) {
    const char c = utf8[at];
    if (utf8.compare(at, 3, "\xEF\xBF\xBE") == 0 || utf8.compare(at, 3, "\xEF\xBF\xBF") == 0) {
      at += 2;
      continue;
    }
    const unsigned char b = static_cast<unsigned char>(c);
    if (b >= 0x20 || c == '\t' || c == '\n' || c == '\r') out += c;
  }
  return out;
}

// What a programme-guide text must become: the decoder's UTF-8 of its
// stored bytes, which must be valid and hold no control code but tab and
// line feed.
std::string decoded(const std::string& stored, const Charset& charset) {
  const std::string text = guide_text_to_utf8(stored, charset);
  check(is_clean_text(text));
  return text;
}

// The elements of a document: "tag attributes" and the text, a nested one
// as "parent/tag".
using Elements = std::vector<std::pair<std::string, std::string>>;

// Reads the document strictly: the declaration line, the root, one element
// per line indented two blanks a level, text content only of the
// characters XML allows, & and < only in the four references written.
class Reader {
 public:
  explicit Reader(const std::string& s) : s_(s) {}
  Elements read(const std::string& root) {
    expect("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n<" + root + ">\n");
    Elements out;
    while (s_.compare(at_, 2 + root.size() + 1, "</" + root + ">") != 0) {
      expect("  <");
      const std::string head = until('>');
      if (head == "set") {
        expect(">\n    <name>");
        out.push_back({"set/name", text()});
        expect("</name>\n  </set>\n");
        continue;
      }
      expect(">");
      const std::string value = text();
      check(!value.empty());
      expect("</" + head.substr(0, head.find(' ')) + ">\n");
      out.push_back({head, value});
    }
    expect("</" + root + ">\n");
    check(at_ == s_.size());
    return out;
  }

 private:
  void expect(const std::string& literal) {
    check(s_.compare(at_, literal.size(), literal) == 0);
    at_ += literal.size();
  }
  std::string until(char end) {
    const std::size_t stop = s_.find(end, at_);
    check(stop != std::string::npos);
    std::string out = s_.substr(at_, stop - at_);
    at_ = stop;
    return out;
  }
  // Text content up to the next '<', its references resolved.
  std::string text() {
    std::string out;
    while (at_ < s_.size() && s_[at_] != '<') {
      const unsigned char c = static_cast<unsigned char>(s_[at_]);
      check(c >= 0x20 || c == '\t' || c == '\n');
      check(c != '>');
      if (c == '&') {
        bool known = false;
        for (const auto& [ref, value] :
             {std::pair<const char*, char>{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'},
              {"&#13;", '\r'}}) {
          const std::string r = ref;
          if (s_.compare(at_, r.size(), r) == 0) {
            out += value;
            at_ += r.size();
            known = true;
            break;
          }
        }
        check(known);
        continue;
      }
      out += s_[at_++];
    }
    return out;
  }
  const std::string& s_;
  std::size_t at_ = 0;
};

// Checks that `document` reads back as `want`, showing both when not.
void expect_document(const std::string& document, const char* root, const Elements& want) {
  const Elements got = Reader(document).read(root);
  if (got == want) return;
  std::fprintf(stderr, "%s\nwanted:\n", document.c_str());
  for (const auto& [tag, value] : want) std::fprintf(stderr, "%s=[%s]\n", tag.c_str(), value.c_str());
  check(false);
}

std::string utc(std::int32_t seconds, const char* format) {
  const std::time_t t = seconds;
  struct tm tm;
  gmtime_r(&t, &tm);
  char text[64];
  std::strftime(text, sizeof text, format, &tm);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "UTC", 1);
  tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  static const char* const kTables[] = {"ISO-8859-9", "ISO-8859-1", "ISO-8859-15", "ISO-6937",
                                        "ISO-8859-5", "ISO-8859-11"};
  const Charset& charset = *find_charset(kTables[in.ConsumeIntegralInRange<int>(0, 5)]);
  CridRecord r;
  r.filename = in.ConsumeRandomLengthString(32) + ".crid";
  if (r.filename.find('/') != std::string::npos) r.filename = "x.crid";
  r.id = in.ConsumeIntegral<std::int64_t>();
  r.epg_start_time = in.ConsumeIntegral<std::int32_t>();
  // Often a plausible span, so that runtime is written.
  const std::int64_t near = static_cast<std::int64_t>(r.epg_start_time) +
                            in.ConsumeIntegralInRange<int>(-100, 90000);
  r.epg_end_time = in.ConsumeBool() || near > INT32_MAX ? in.ConsumeIntegral<std::int32_t>()
                                                        : static_cast<std::int32_t>(near);
  r.recording_type = in.ConsumeIntegralInRange<std::int32_t>(0, 9);
  r.series_id = in.ConsumeIntegral<std::int32_t>();
  r.stored_title = in.ConsumeRandomLengthString(64);
  r.stored_epg_short_text = in.ConsumeRandomLengthString(64);
  r.stored_epg_long_text = in.ConsumeRemainingBytesAsString();

  // A text of white space only is none.
  const auto text = [&](const std::string& stored) {
    std::string t = expected_text(decoded(stored, charset));
    std::string rest = t;
    for (std::size_t at; (at = rest.find("\xC2\xA0")) != std::string::npos;) rest.erase(at, 2);
    return rest.find_first_not_of(" \t\n\r\v\f") == std::string::npos ? std::string() : t;
  };
  const std::string title = text(r.stored_title);
  // A name that is only ".crid" stays the title.
  const std::string file = expected_text(
      path_to_utf8(r.filename.size() > 5 ? r.filename.substr(0, r.filename.size() - 5) : r.filename,
                   charset));
  const std::string shown = title.empty() ? file : title;
  const std::string subtitle = text(r.stored_epg_short_text);
  const std::string plot = text(r.stored_epg_long_text);
  // A start at 1970's first second or before is none.
  const bool started = r.epg_start_time > 0;
  const std::int64_t span = static_cast<std::int64_t>(r.epg_end_time) - r.epg_start_time;
  const std::string runtime =
      !started || span > 86400 || (span + 30) / 60 < 1 ? "" : std::to_string((span + 30) / 60);
  const std::string added = started ? utc(r.epg_start_time, "%Y-%m-%d %H:%M:%S") : "";
  const bool series = (r.recording_type == 4 || r.recording_type == 8) && !title.empty();
  const std::string id = r.id == 0 ? "" : std::to_string(r.id);
  const std::string crid = "uniqueid type=\"crid\" default=\"true\"";
  auto add = [](Elements& e, const std::string& tag, const std::string& value) {
    if (!value.empty()) e.push_back({tag, value});
  };

  Elements movie;
  add(movie, "title", series && !subtitle.empty() ? title + " \xE2\x80\x93 " + subtitle : shown);
  if (series && started) {
    add(movie, "sorttitle", title + " " + utc(r.epg_start_time, "%Y-%m-%d %H:%M"));
  }
  add(movie, "tagline", subtitle);
  add(movie, "plot", plot);
  add(movie, "runtime", runtime);
  add(movie, "dateadded", added);
  add(movie, crid, id);
  if (series) add(movie, "set/name", title);
  expect_document(record_text(NfoWriter(NfoKind::kMovie, charset), r, ReadNote()), "movie", movie);

  Elements episode;
  add(episode, "title", subtitle.empty() ? shown : subtitle);
  add(episode, "showtitle", title);
  add(episode, "plot", plot);
  add(episode, "runtime", runtime);
  add(episode, "aired", started ? utc(r.epg_start_time, "%Y-%m-%d") : "");
  add(episode, "dateadded", added);
  add(episode, crid, id);
  expect_document(record_text(NfoWriter(NfoKind::kEpisode, charset), r, ReadNote()), "episodedetails", episode);

  Elements show;
  add(show, "title", shown);
  add(show, "uniqueid type=\"crid-series\" default=\"true\"",
      r.series_id == 0 ? "" : std::to_string(r.series_id));
  expect_document(record_text(NfoWriter(NfoKind::kTvShow, charset), r, ReadNote()), "tvshow", show);
  return 0;
}
