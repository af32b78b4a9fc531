// The .nfo documents that media centres read beside a video.
//
// UTF-8 XML, one element per line, two blanks of indentation for each
// level, and no element whose value is empty or unknown: some media
// centres keep only what they parsed before the first error, and none
// falls back to the file name for an empty title, so the file name is the
// title where the recording has none. No release date or year: a broadcast
// date is not one.
//
//   movie           <movie>: title (else the file name), tagline (the short
//                   text), plot (the long text), runtime, dateadded, the
//                   id as <uniqueid type="crid">, and for a series recording
//                   (types 4 and 8) <set><name> of the title.
//   episode         <episodedetails>: title (the short text, else the
//                   title, else the file name), showtitle, plot, runtime,
//                   aired (the date of the start), dateadded, uniqueid.
//   tvshow          <tvshow>: title, and the series id as
//                   <uniqueid type="crid-series">.

#include <initializer_list>
#include <string>
#include <string_view>

#include "present/charset.h"
#include "present/fields.h"
#include "present/guide_text.h"
#include "present/local_time.h"
#include "present/nfo.h"
#include "present/text_out.h"
#include "record/crid_record.h"

namespace {

// A UTF-8 text without what XML 1.0 does not allow: the C0 controls other
// than tab, line feed and carriage return, and U+FFFE and U+FFFF (a valid
// UTF-8 path may hold them). Filtered in place.
std::string xml_chars(std::string text) {
  std::size_t kept = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c == 0xEF && at + 2 < text.size() && text[at + 1] == '\xBF' &&
        (text[at + 2] == '\xBE' || text[at + 2] == '\xBF')) {
      at += 2;
      continue;
    }
    if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') text[kept++] = text[at];
  }
  text.resize(kept);
  return text;
}

// The whole escaping policy: one byte of such a text as XML text content.
// &, < and > are escaped, and a carriage return too, which a parser would
// otherwise read as a line feed.
void append_xml_char(std::string& out, char c) {
  switch (c) {
    case '&':
      out += "&amp;";
      return;
    case '<':
      out += "&lt;";
      return;
    case '>':
      out += "&gt;";
      return;
    case '\r':
      out += "&#13;";
      return;
    default:
      out += c;
  }
}

// Builds the document line by line, handing it on in pieces.
class Document {
 public:
  Document(TextOut& to, const char* root, const std::string& stamp)
      : to_(to), out_(to.text()), root_(root) {
    out_ += kNfoDeclaration;
    out_ += '\n';
    if (!stamp.empty()) out_.append(stamp).append("\n");
    out_.append("<").append(root).append(">\n");
  }
  // <name attributes>value</name>, left out when the value is empty.
  // The value is UTF-8 of the characters XML allows (xml_chars), given
  // in parts that are written one after the other, never joined.
  void element(const char* name, std::initializer_list<std::string_view> value,
               const char* attributes = "", int depth = 1) {
    std::size_t size = 0;
    for (const std::string_view part : value) size += part.size();
    if (size == 0) return;
    out_.append(2 * depth, ' ').append("<").append(name).append(attributes).append(">");
    for (const std::string_view part : value) {
      for (std::size_t at = 0; at < part.size(); ++at) {
        append_xml_char(out_, part[at]);
        if ((at & 0xFFF) == 0xFFF) to_.spill();
      }
    }
    out_.append("</").append(name).append(">\n");
    to_.spill();
  }
  void element(const char* name, std::string_view value, const char* attributes = "",
               int depth = 1) {
    element(name, {value}, attributes, depth);
  }
  void open(const char* name) { out_.append("  <").append(name).append(">\n"); }
  void close(const char* name) { out_.append("  </").append(name).append(">\n"); }
  void end() { out_.append("</").append(root_).append(">\n"); }

 private:
  TextOut& to_;
  std::string& out_;
  const char* root_;
};

}  // namespace

void NfoWriter::record(TextOut& out, const CridRecord& r, const ReadNote& note) {
  // The texts as XML may hold them; a text of nothing but control codes or
  // white space is none. A value the read did not know is none either, and
  // so is a start before 1970 or at its first second: then a media centre
  // takes the file's own time.
  const auto text = [&](const std::string& stored, std::int64_t place) {
    std::string value = note.known(place) ? xml_chars(guide_text_to_utf8(stored, charset_)) : "";
    if (is_blank(value)) value.clear();
    return value;
  };
  const auto number = [&](std::int64_t value, std::int64_t place) {
    return value == 0 || !note.known(place) ? std::string() : std::to_string(value);
  };
  // The start's local date and clock time, with the zone's offset exact.
  const bool started = has_start(r, note);
  const auto start = [&](TimeText form) {
    return started ? time_text(local_time(r.epg_start_time, false), form) : "";
  };
  const std::int64_t made = static_cast<std::int64_t>(r.pieces.size());
  const std::string name = text(r.stored_title, kFieldTitle);
  // The title, else the file's name; a reference, so a long title is not
  // copied.
  const std::string file_name =
      name.empty() ? xml_chars(path_to_utf8(file_title(r.filename), charset_)) : "";
  const std::string& shown = name.empty() ? file_name : name;
  const std::string unique = number(r.id, kFieldId);
  const std::string length = started && note.known(kFieldEpgEndTime)
                                 ? whole_minutes(r.epg_start_time, r.epg_end_time)
                                 : "";
  if (kind_ == NfoKind::kTvShow) {
    Document d(out, "tvshow", stamp_);
    d.element("title", shown);
    d.element("uniqueid", number(r.series_id, kFieldSeriesId),
              " type=\"crid-series\" default=\"true\"");
    return d.end();
  }
  const std::string subtitle = text(r.stored_epg_short_text, tail_field(made, kTailEpgShortText));
  const std::string plot = text(r.stored_epg_long_text, tail_field(made, kTailEpgLongText));
  if (kind_ == NfoKind::kEpisode) {
    Document d(out, "episodedetails", stamp_);
    d.element("title", subtitle.empty() ? shown : subtitle);
    d.element("showtitle", name);
    d.element("plot", plot);
    d.element("runtime", length);
    d.element("aired", start(TimeText::kDate));
    d.element("dateadded", start(TimeText::kSecond));
    d.element("uniqueid", unique, " type=\"crid\" default=\"true\"");
    return d.end();
  }
  // A series recording's episodes share a title: each is told by its short
  // text, and sorted in the set by its start.
  const bool series = (r.recording_type == 4 || r.recording_type == 8) &&
                      note.known(kFieldRecordingType) && !name.empty();
  Document d(out, "movie", stamp_);
  if (series && !subtitle.empty()) {
    d.element("title", {name, kTitleDash, subtitle});
  } else {
    d.element("title", shown);
  }
  if (series && started) d.element("sorttitle", {name, " ", start(TimeText::kMinute)});
  d.element("tagline", subtitle);
  d.element("plot", plot);
  d.element("runtime", length);
  d.element("dateadded", start(TimeText::kSecond));
  d.element("uniqueid", unique, " type=\"crid\" default=\"true\"");
  if (series) {
    d.open("set");
    d.element("name", name, "", 2);
    d.close("set");
  }
  d.end();
}
