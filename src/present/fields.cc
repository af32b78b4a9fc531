#include "present/fields.h"

#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "present/charset.h"
#include "present/guide_text.h"
#include "present/local_time.h"
#include "record/path_walk.h"

namespace {

using Value = FieldValue;
using Record = CridRecord;
using Note = ReadNote;
using Table = Charset;

Value number(std::int64_t value, bool known) { return {known, std::to_string(value)}; }

// An integer of the record, known where the field at `Place` is.
template <auto Member, std::int64_t Place>
Value integer(const Record& r, const Note& n, const Table&) {
  return number(r.*Member, n.known(Place));
}

// The German label of a coded integer of the record, known with it.
template <auto Member, std::string (*Label)(std::int32_t), std::int64_t Place>
Value label(const Record& r, const Note& n, const Table& t) {
  return Value{n.known(Place), text_to_utf8(Label(r.*Member), t)};
}

// A programme-guide text, decoded where it is known.
Value guide(const std::string& stored, bool known, const Table& t) {
  return known ? Value{true, guide_text_to_utf8(stored, t)} : Value{false, ""};
}

// The place of field `k` after the pieces (tail_field).
std::int64_t after_pieces(const Record& r, int k) {
  return tail_field(static_cast<std::int64_t>(r.pieces.size()), k);
}

const std::vector<Field> kFields = {
    {"filename", FieldKind::kPath, true, true,
     [](const Record& r, const Note&, const Table& t) {
       return Value{true, path_to_utf8(r.filename, t)};
     }},
    {"version", FieldKind::kInteger, true, true, integer<&Record::version, kFieldVersion>},
    {"id", FieldKind::kInteger, true, true, integer<&Record::id, kFieldId>},
    {"recording_state", FieldKind::kInteger, true, true,
     integer<&Record::recording_state, kFieldRecordingState>},
    {"recording_state_label", FieldKind::kText, true, true,
     label<&Record::recording_state, CridRecord::recording_state_label, kFieldRecordingState>},
    {"epg_start_time", FieldKind::kInteger, true, true,
     integer<&Record::epg_start_time, kFieldEpgStartTime>},
    {"epg_start", FieldKind::kTime, true, true,
     [](const Record& r, const Note& n, const Table&) {
       return Value{n.known(kFieldEpgStartTime), rfc3339(r.epg_start_time)};
     }},
    {"epg_end_time", FieldKind::kInteger, true, true,
     integer<&Record::epg_end_time, kFieldEpgEndTime>},
    {"epg_end", FieldKind::kTime, true, true,
     [](const Record& r, const Note& n, const Table&) {
       return Value{n.known(kFieldEpgEndTime), rfc3339(r.epg_end_time)};
     }},
    {"user_access_data", FieldKind::kInteger, true, true,
     integer<&Record::user_access_data, kFieldUserAccessData>},
    {"recording_pre_offset", FieldKind::kInteger, true, true,
     integer<&Record::recording_pre_offset, kFieldRecordingPreOffset>},
    {"recording_post_offset", FieldKind::kInteger, true, true,
     integer<&Record::recording_post_offset, kFieldRecordingPostOffset>},
    {"recording_type", FieldKind::kInteger, true, true,
     integer<&Record::recording_type, kFieldRecordingType>},
    {"recording_type_label", FieldKind::kText, true, true,
     label<&Record::recording_type, CridRecord::recording_type_label, kFieldRecordingType>},
    {"series_id", FieldKind::kInteger, true, true, integer<&Record::series_id, kFieldSeriesId>},
    {"protected_flag", FieldKind::kInteger, true, true,
     integer<&Record::protected_flag, kFieldProtectedFlag>},
    {"protection_label", FieldKind::kText, true, true,
     label<&Record::protected_flag, CridRecord::protection_label, kFieldProtectedFlag>},
    {"title_length", FieldKind::kInteger, true, true,
     integer<&Record::title_length, kFieldTitleLength>},
    {"title", FieldKind::kText, true, true,
     [](const Record& r, const Note& n, const Table& t) {
       return guide(r.stored_title, n.known(kFieldTitle), t);
     }},
    {"number_of_recorded_pieces", FieldKind::kInteger, true, true,
     integer<&Record::number_of_recorded_pieces, kFieldPieceCount>},
    {"pieces", FieldKind::kPieces, true, false, nullptr},
    // The first piece's control file: empty where there is none.
    {"recording_control_file", FieldKind::kText, false, true,
     [](const Record& r, const Note& n, const Table& t) {
       if (r.pieces.empty()) return Value{n.known(kFieldPieceCount), ""};
       return Value{n.known(piece_field(0, 1)),
                    text_to_utf8(r.pieces[0].recording_control_file, t)};
     }},
    {"epg_short_text_length", FieldKind::kInteger, true, true,
     [](const Record& r, const Note& n, const Table&) {
       return number(r.epg_short_text_length, n.known(after_pieces(r, 0)));
     }},
    {"epg_short_text", FieldKind::kText, true, true,
     [](const Record& r, const Note& n, const Table& t) {
       return guide(r.stored_epg_short_text, n.known(after_pieces(r, 1)), t);
     }},
    {"epg_long_text_length", FieldKind::kInteger, true, true,
     [](const Record& r, const Note& n, const Table&) {
       return number(r.epg_long_text_length, n.known(after_pieces(r, 2)));
     }},
    {"epg_long_text", FieldKind::kText, true, true,
     [](const Record& r, const Note& n, const Table& t) {
       return guide(r.stored_epg_long_text, n.known(after_pieces(r, 3)), t);
     }},
    // Derived: seconds from start to end, and whole minutes as the .nfo
    // rounds them (unknown where that is less than one or more than a day).
    {"epg_duration", FieldKind::kInteger, false, false,
     [](const Record& r, const Note& n, const Table&) {
       return number(static_cast<std::int64_t>(r.epg_end_time) - r.epg_start_time,
                     n.known(kFieldEpgEndTime));
     }},
    {"epg_duration_minutes", FieldKind::kInteger, false, false,
     [](const Record& r, const Note& n, const Table&) {
       const std::string minutes = whole_minutes(r.epg_start_time, r.epg_end_time);
       return Value{n.known(kFieldEpgEndTime) && !minutes.empty(), minutes};
     }},
    // Empty after a complete read, else the reader's note as its warning
    // says it.
    {"incomplete", FieldKind::kNote, true, true,
     [](const Record&, const Note& n, const Table&) {
       return Value{true, n.complete() ? "" : n.message()};
     }},
    {"error", FieldKind::kError, false, true, nullptr},
};

}  // namespace

const std::vector<Field>& all_fields() { return kFields; }

const Field* find_field(const std::string& name) {
  for (const Field& f : kFields) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

std::string field_names() {
  std::string names;
  for (const Field& f : kFields) {
    names += (names.empty() ? "" : ", ") + std::string(f.name);
    if (f.kind == FieldKind::kPieces) names += " (JSON only)";
    if (f.kind == FieldKind::kError) names += " (CSV only)";
  }
  return names;
}

namespace {

// Writes `value` (>= 0) in decimal at `w`, at least `width` digits with
// leading zeros, as printf's %0*lld; returns the end.
char* zero_padded(char* w, std::int64_t value, int width) {
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  for (std::ptrdiff_t k = end - digits; k < width; ++k) *w++ = '0';
  std::memcpy(w, digits, static_cast<std::size_t>(end - digits));
  return w + (end - digits);
}

}  // namespace

std::string rfc3339(std::int32_t seconds) {
  // An offset that is not a whole number of minutes (local mean times
  // before 1900) is cut to minutes and the time shown moves with it, so
  // the instant stays exact.
  const LocalTime t = local_time(seconds, true);
  const long minutes = std::labs(t.offset) / 60;
  // %04lld-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld
  char text[64];
  char* w = text;
  if (t.year < 0) {
    *w++ = '-';
    w = zero_padded(w, -t.year, 3);
  } else {
    w = zero_padded(w, t.year, 4);
  }
  const auto two = [&w](char before, std::int64_t value) {
    *w++ = before;
    w = zero_padded(w, value, 2);
  };
  two('-', t.month);
  two('-', t.day);
  two('T', t.hour);
  two(':', t.minute);
  two(':', t.second);
  two(t.offset < 0 ? '-' : '+', minutes / 60);
  two(':', minutes % 60);
  return std::string(text, w);
}

std::string whole_minutes(std::int32_t start, std::int32_t end) {
  const std::int64_t span = static_cast<std::int64_t>(end) - start;
  const std::int64_t minutes = (span + 30) / 60;
  if (span > 86400 || minutes < 1) return "";
  return std::to_string(minutes);
}

std::string one_line(std::string text) {
  for (char& c : text) c = one_line_char(c);
  return text;
}

std::string file_title(const std::string& path) {
  std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  if (name != ".crid" && ends_with(name, ".crid")) name.resize(name.size() - 5);
  return name;
}
