#include "present/fields.h"

#include <cstdio>

#include "present/charset.h"
#include "present/guide_text.h"
#include "present/local_time.h"

namespace {

using Value = FieldValue;
using Record = CridRecord;
using Note = ReadNote;
using Table = Charset;

Value number(std::int64_t value, bool known) { return {known, std::to_string(value)}; }

const std::vector<Field> kFields = {
    {"filename", FieldKind::kPath, true, true,
     [](const Record& r, const Note&, const Table& t) {
       return Value{true, path_to_utf8(r.filename, t)};
     }},
    {"version", FieldKind::kInteger, true, true,
     [](const Record& r, const Note& n, const Table&) {
       return number(r.version, n.known(kFieldVersion));
     }},
    {"id", FieldKind::kInteger, true, true,
     [](const Record& r, const Note& n, const Table&) { return number(r.id, n.known(kFieldId)); }},
    {"recording_state", FieldKind::kInteger, true, true,
     [](const Record& r, const Note& n, const Table&) {
       return number(r.recording_state, n.known(kFieldRecordingState));
     }},
    {"recording_state_label", FieldKind::kText, true, true,
     [](const Record& r, const Note& n, const Table& t) {
       return Value{n.known(kFieldRecordingState),
                    text_to_utf8(CridRecord::recording_state_label(r.recording_state), t)};
     }},
    {"epg_start_time", FieldKind::kInteger, true, true,
     [](const Record& r, const Note& n, const Table&) {
       return number(r.epg_start_time, n.known(kFieldEpgStartTime));
     }},
    {"epg_start", FieldKind::kTime, true, true,
     [](const Record& r, const Note& n, const Table&) {
       return Value{n.known(kFieldEpgStartTime), rfc3339(r.epg_start_time)};
     }},
    {"epg_end_time", FieldKind::kInteger, true, true,
     [](const Record& r, const Note& n, const Table&) {
       return number(r.epg_end_time, n.known(kFieldEpgEndTime));
     }},
    {"epg_end", FieldKind::kTime, true, true,
     [](const Record& r, const Note& n, const Table&) {
       return Value{n.known(kFieldEpgEndTime), rfc3339(r.epg_end_time)};
     }},
    {"user_access_data", FieldKind::kInteger, true, true,
     [](const Record& r, const Note& n, const Table&) {
       return number(r.user_access_data, n.known(kFieldUserAccessData));
     }},
    {"recording_pre_offset", FieldKind::kInteger, true, true,
     [](const Record& r, const Note& n, const Table&) {
       return number(r.recording_pre_offset, n.known(kFieldRecordingPreOffset));
     }},
    {"recording_post_offset", FieldKind::kInteger, true, true,
     [](const Record& r, const Note& n, const Table&) {
       return number(r.recording_post_offset, n.known(kFieldRecordingPostOffset));
     }},
    {"recording_type", FieldKind::kInteger, true, true,
     [](const Record& r, const Note& n, const Table&) {
       return number(r.recording_type, n.known(kFieldRecordingType));
     }},
    {"recording_type_label", FieldKind::kText, true, true,
     [](const Record& r, const Note& n, const Table& t) {
       return Value{n.known(kFieldRecordingType),
                    text_to_utf8(CridRecord::recording_type_label(r.recording_type), t)};
     }},
    {"series_id", FieldKind::kInteger, true, true,
     [](const Record& r, const Note& n, const Table&) {
       return number(r.series_id, n.known(kFieldSeriesId));
     }},
    {"protected_flag", FieldKind::kInteger, true, true,
     [](const Record& r, const Note& n, const Table&) {
       return number(r.protected_flag, n.known(kFieldProtectedFlag));
     }},
    {"protection_label", FieldKind::kText, true, true,
     [](const Record& r, const Note& n, const Table& t) {
       return Value{n.known(kFieldProtectedFlag),
                    text_to_utf8(CridRecord::protection_label(r.protected_flag), t)};
     }},
    {"title_length", FieldKind::kInteger, true, true,
     [](const Record& r, const Note& n, const Table&) {
       return number(r.title_length, n.known(kFieldTitleLength));
     }},
    {"title", FieldKind::kText, true, true,
     [](const Record& r, const Note& n, const Table& t) {
       if (!n.known(kFieldTitle)) return Value{false, ""};
       return Value{true, guide_text_to_utf8(r.stored_title, t)};
     }},
    {"number_of_recorded_pieces", FieldKind::kInteger, true, true,
     [](const Record& r, const Note& n, const Table&) {
       return number(r.number_of_recorded_pieces, n.known(kFieldPieceCount));
     }},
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
       return number(r.epg_short_text_length,
                     n.known(tail_field(static_cast<std::int64_t>(r.pieces.size()), 0)));
     }},
    {"epg_short_text", FieldKind::kText, true, true,
     [](const Record& r, const Note& n, const Table& t) {
       if (!n.known(tail_field(static_cast<std::int64_t>(r.pieces.size()), 1))) {
         return Value{false, ""};
       }
       return Value{true, guide_text_to_utf8(r.stored_epg_short_text, t)};
     }},
    {"epg_long_text_length", FieldKind::kInteger, true, true,
     [](const Record& r, const Note& n, const Table&) {
       return number(r.epg_long_text_length,
                     n.known(tail_field(static_cast<std::int64_t>(r.pieces.size()), 2)));
     }},
    {"epg_long_text", FieldKind::kText, true, true,
     [](const Record& r, const Note& n, const Table& t) {
       if (!n.known(tail_field(static_cast<std::int64_t>(r.pieces.size()), 3))) {
         return Value{false, ""};
       }
       return Value{true, guide_text_to_utf8(r.stored_epg_long_text, t)};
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
    {"incomplete", FieldKind::kNote, true, false, nullptr},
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
  for (const Field& f : kFields) names += (names.empty() ? "" : ", ") + std::string(f.name);
  return names;
}

std::string rfc3339(std::int32_t seconds) {
  // An offset that is not a whole number of minutes (local mean times
  // before 1900) is cut to minutes and the time shown moves with it, so
  // the instant stays exact.
  const LocalTime t = local_time(seconds, true);
  const long minutes = (t.offset < 0 ? -t.offset : t.offset) / 60;
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                static_cast<long long>(t.year), t.month, t.day, t.hour, t.minute, t.second,
                t.offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return text;
}

std::string whole_minutes(std::int32_t start, std::int32_t end) {
  const std::int64_t span = static_cast<std::int64_t>(end) - start;
  const std::int64_t minutes = (span + 30) / 60;
  if (span > 86400 || minutes < 1) return "";
  return std::to_string(minutes);
}
