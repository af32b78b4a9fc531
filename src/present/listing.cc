#include "present/listing.h"

#include <algorithm>

#include "present/charset.h"
#include "present/fields.h"
#include "present/guide_text.h"
#include "present/local_time.h"
#include "present/text_out.h"

namespace {

// `text` in room of its size where it holds less than half of its room (a
// decoded text whose bytes were mostly left out); else as it is, not copied.
std::string fitted(std::string text) {
  if (text.size() < text.capacity() / 2) return std::string(text);
  return text;
}

}  // namespace

void ListingWriter::record(TextOut&, const CridRecord& r, const ReadNote& note) {
  Line line;
  line.started = has_start(r, note);
  line.start = r.epg_start_time;
  line.path = r.filename;
  // The start as JSON's epg_start has it, to the minute, or "?" as wide.
  line.when = line.started ? time_text(local_time(r.epg_start_time, true), TimeText::kMinute)
                           : "?" + std::string(15, ' ');
  line.minutes = note.known(kFieldEpgEndTime) ? whole_minutes(r.epg_start_time, r.epg_end_time)
                                              : "";
  if (line.minutes.empty()) line.minutes = "?";
  const std::int32_t count = r.number_of_recorded_pieces > 0 ? r.number_of_recorded_pieces : 0;
  line.pieces = note.known(kFieldPieceCount) ? std::to_string(count) : "?";
  const std::int64_t made = static_cast<std::int64_t>(r.pieces.size());
  std::string title =
      note.known(kFieldTitle) ? one_line(guide_text_to_utf8(r.stored_title, charset_)) : "";
  std::string subtitle;
  if (note.known(tail_field(made, kTailEpgShortText))) {
    subtitle = one_line(guide_text_to_utf8(r.stored_epg_short_text, charset_));
  }
  if (is_blank(title)) {
    // The file's name, as the .nfo has it.
    title = one_line(path_to_utf8(file_title(r.filename), charset_));
  }
  // Joined only as the line is written, so a long title is not copied; each
  // kept to the end in no more room than it needs.
  if (!is_blank(subtitle)) line.subtitle = fitted(std::move(subtitle));
  line.title = fitted(std::move(title));
  lines_.push_back(std::move(line));
}

void ListingWriter::end(TextOut& out) {
  // Sorted by position, which keeps the sort small in the program: the
  // start (unknown ones last), then the path, then the order given.
  std::vector<std::size_t> order(lines_.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    const Line& a = lines_[x];
    const Line& b = lines_[y];
    if (a.started != b.started) return a.started;
    if (a.started && a.start != b.start) return a.start < b.start;
    if (a.path != b.path) return a.path < b.path;
    return x < y;
  });
  std::size_t minutes = 0, pieces = 0;
  for (const Line& l : lines_) {
    minutes = std::max(minutes, l.minutes.size());
    pieces = std::max(pieces, l.pieces.size());
  }
  for (const std::size_t k : order) {
    const Line& l = lines_[k];
    std::string& text = out.text();
    text.append(l.when).append(2 + minutes - l.minutes.size(), ' ').append(l.minutes);
    text.append(2 + pieces - l.pieces.size(), ' ').append(l.pieces).append("  ");
    // In pieces: a long title is not held twice.
    out.append_in_pieces(l.title);
    if (!l.subtitle.empty()) {
      out.text().append(kTitleDash);
      out.append_in_pieces(l.subtitle);
    }
    out.text().append("\n");
    out.spill();
  }
}
