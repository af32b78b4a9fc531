#include "present/fields.h"

#include <iterator>
#include <string_view>

#include "present/charset.h"
#include "present/guide_text.h"
#include "present/local_time.h"
#include "record/path_walk.h"

namespace {

FieldValue number(std::int64_t value, bool known) { return {known, std::to_string(value)}; }

// The place of field `k` after the pieces (tail_field) in this record, and
// in a file of one piece, as the table orders it.
std::int64_t after_pieces(const CridRecord& r, int k) {
  return tail_field(static_cast<std::int64_t>(r.pieces.size()), k);
}
constexpr std::int64_t tail_place(int k) { return tail_field(1, k); }

// An integer of the record, known where the field at `Place` is.
template <auto Member, std::int64_t Place>
FieldValue integer(const CridRecord& r, const ReadNote& n, const Charset&) {
  return number(r.*Member, n.known(Place));
}
template <auto Member, std::int64_t Place>
constexpr Field integer_field(const char* name) {
  return {name, FieldKind::kInteger, true, true, integer<Member, Place>, Place};
}

// The German label of a coded integer of the record, known with it.
template <auto Member, std::string (*Label)(std::int32_t), std::int64_t Place>
FieldValue label(const CridRecord& r, const ReadNote& n, const Charset& t) {
  return FieldValue{n.known(Place), text_to_utf8(Label(r.*Member), t)};
}
template <auto Member, std::string (*Label)(std::int32_t), std::int64_t Place>
constexpr Field label_field(const char* name) {
  return {name, FieldKind::kText, true, true, label<Member, Label, Place>, Place};
}

// The RFC 3339 local time of a stored time, known with it.
template <auto Member, std::int64_t Place>
FieldValue time(const CridRecord& r, const ReadNote& n, const Charset&) {
  return FieldValue{n.known(Place), rfc3339(r.*Member)};
}
template <auto Member, std::int64_t Place>
constexpr Field time_field(const char* name) {
  return {name, FieldKind::kTime, true, true, time<Member, Place>, Place};
}

// A programme-guide text, decoded where it is known.
FieldValue guide(const std::string& stored, bool known, const Charset& t) {
  return known ? FieldValue{true, guide_text_to_utf8(stored, t)} : FieldValue{false, ""};
}

// The length (K even) or the text (K odd) of the short (K 0, 1) or long
// (K 2, 3) text after the pieces.
template <auto Member, int K>
FieldValue tail_length(const CridRecord& r, const ReadNote& n, const Charset&) {
  return number(r.*Member, n.known(after_pieces(r, K)));
}
template <auto Member, int K>
FieldValue tail_text(const CridRecord& r, const ReadNote& n, const Charset& t) {
  return guide(r.*Member, n.known(after_pieces(r, K)), t);
}

constexpr Field kFields[] = {
    {"filename", FieldKind::kPath, true, true,
     [](const CridRecord& r, const ReadNote&, const Charset& t) {
       return FieldValue{true, path_to_utf8(r.filename, t)};
     },
     kNotInFile},
    integer_field<&CridRecord::version, kFieldVersion>("version"),
    integer_field<&CridRecord::id, kFieldId>("id"),
    integer_field<&CridRecord::recording_state, kFieldRecordingState>("recording_state"),
    label_field<&CridRecord::recording_state, CridRecord::recording_state_label,
                kFieldRecordingState>("recording_state_label"),
    integer_field<&CridRecord::epg_start_time, kFieldEpgStartTime>("epg_start_time"),
    time_field<&CridRecord::epg_start_time, kFieldEpgStartTime>("epg_start"),
    integer_field<&CridRecord::epg_end_time, kFieldEpgEndTime>("epg_end_time"),
    time_field<&CridRecord::epg_end_time, kFieldEpgEndTime>("epg_end"),
    integer_field<&CridRecord::user_access_data, kFieldUserAccessData>("user_access_data"),
    integer_field<&CridRecord::recording_pre_offset, kFieldRecordingPreOffset>(
        "recording_pre_offset"),
    integer_field<&CridRecord::recording_post_offset, kFieldRecordingPostOffset>(
        "recording_post_offset"),
    integer_field<&CridRecord::recording_type, kFieldRecordingType>("recording_type"),
    label_field<&CridRecord::recording_type, CridRecord::recording_type_label,
                kFieldRecordingType>("recording_type_label"),
    integer_field<&CridRecord::series_id, kFieldSeriesId>("series_id"),
    integer_field<&CridRecord::protected_flag, kFieldProtectedFlag>("protected_flag"),
    label_field<&CridRecord::protected_flag, CridRecord::protection_label, kFieldProtectedFlag>(
        "protection_label"),
    integer_field<&CridRecord::title_length, kFieldTitleLength>("title_length"),
    {"title", FieldKind::kText, true, true,
     [](const CridRecord& r, const ReadNote& n, const Charset& t) {
       return guide(r.stored_title, n.known(kFieldTitle), t);
     },
     kFieldTitle},
    integer_field<&CridRecord::number_of_recorded_pieces, kFieldPieceCount>(
        "number_of_recorded_pieces"),
    {"pieces", FieldKind::kPieces, true, false, nullptr, piece_field(0, kPieceControlFileLength)},
    // The first piece's control file: empty where there is none.
    {"recording_control_file", FieldKind::kText, false, true,
     [](const CridRecord& r, const ReadNote& n, const Charset& t) {
       if (r.pieces.empty()) return FieldValue{n.known(kFieldPieceCount), ""};
       return FieldValue{n.known(piece_field(0, kPieceControlFile)),
                         text_to_utf8(r.pieces[0].recording_control_file, t)};
     },
     piece_field(0, kPieceControlFile)},
    {"epg_short_text_length", FieldKind::kInteger, true, true,
     tail_length<&CridRecord::epg_short_text_length, kTailEpgShortTextLength>,
     tail_place(kTailEpgShortTextLength)},
    {"epg_short_text", FieldKind::kText, true, true,
     tail_text<&CridRecord::stored_epg_short_text, kTailEpgShortText>,
     tail_place(kTailEpgShortText)},
    {"epg_long_text_length", FieldKind::kInteger, true, true,
     tail_length<&CridRecord::epg_long_text_length, kTailEpgLongTextLength>,
     tail_place(kTailEpgLongTextLength)},
    {"epg_long_text", FieldKind::kText, true, true,
     tail_text<&CridRecord::stored_epg_long_text, kTailEpgLongText>,
     tail_place(kTailEpgLongText)},
    // Derived: seconds from start to end, and whole minutes as the .nfo
    // rounds them (unknown where that is less than one or more than a day).
    {"epg_duration", FieldKind::kInteger, false, false,
     [](const CridRecord& r, const ReadNote& n, const Charset&) {
       return number(static_cast<std::int64_t>(r.epg_end_time) - r.epg_start_time,
                     n.known(kFieldEpgEndTime));
     },
     kNotInFile},
    {"epg_duration_minutes", FieldKind::kInteger, false, false,
     [](const CridRecord& r, const ReadNote& n, const Charset&) {
       const std::string minutes = whole_minutes(r.epg_start_time, r.epg_end_time);
       return FieldValue{n.known(kFieldEpgEndTime) && !minutes.empty(), minutes};
     },
     kNotInFile},
    // Empty after a complete read, else the reader's note as its warning
    // says it.
    {"incomplete", FieldKind::kNote, true, true,
     [](const CridRecord&, const ReadNote& n, const Charset&) {
       return FieldValue{true, n.complete() ? "" : n.message()};
     },
     kNotInFile},
    {"error", FieldKind::kError, false, true, nullptr, kNotInFile},
};

// Whether the fields the file holds stand in the table as in the file: by
// place, a label or time right after its integer.
constexpr bool in_file_order() {
  std::int64_t last = kNotInFile;
  for (const Field& f : kFields) {
    if (f.place == kNotInFile) continue;
    if (f.place < last || (f.place == last && f.kind == FieldKind::kInteger)) return false;
    last = f.place;
  }
  return true;
}
static_assert(in_file_order(), "the table of fields must follow CridField, the file's order");

// The name the file's layout gives the stored field at `place` (as the
// table places it), or "" for the pieces' list.
constexpr std::string_view stored_name(std::int64_t place) {
  if (place < kFieldFirstPiece) return laid_out(static_cast<CridField>(place)).name;
  if (place < tail_place(0)) {
    return place == piece_field(0, kPieceControlFile) ? laid_out(kPieceControlFile).name : "";
  }
  return laid_out(static_cast<TailField>(place - tail_place(0))).name;
}
// Whether each number and text the file holds, the first field at its
// place (a label or time follows it there), has the layout's name.
constexpr bool named_as_laid_out() {
  std::int64_t last = kNotInFile;
  for (const Field& f : kFields) {
    if (f.place == kNotInFile || f.place == last) continue;
    last = f.place;
    if (f.kind != FieldKind::kPieces && stored_name(f.place) != f.name) return false;
  }
  return true;
}
static_assert(named_as_laid_out(), "a stored field has the name the file's layout gives it");

}  // namespace

const std::vector<Field>& all_fields() {
  static const std::vector<Field> fields(std::begin(kFields), std::end(kFields));
  return fields;
}

const Field* find_field(const std::string& name) {
  for (const Field& f : all_fields()) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

std::string field_names() {
  std::string names;
  for (const Field& f : all_fields()) {
    names += (names.empty() ? "" : ", ") + std::string(f.name);
    if (f.kind == FieldKind::kPieces) names += " (JSON only)";
    if (f.kind == FieldKind::kError) names += " (CSV only)";
  }
  return names;
}

std::string whole_minutes(std::int32_t start, std::int32_t end) {
  const std::int64_t span = static_cast<std::int64_t>(end) - start;
  const std::int64_t minutes = (span + 30) / 60;
  if (span > 86400 || minutes < 1) return "";
  return std::to_string(minutes);
}

bool has_start(const CridRecord& record, const ReadNote& note) {
  return note.known(kFieldEpgStartTime) && record.epg_start_time > 0;
}

bool is_blank(const std::string& utf8) {
  for (std::size_t at = 0; at < utf8.size(); ++at) {
    const char c = utf8[at];
    if (c == ' ' || c == '\t' || c == '\n') continue;
    if (c == '\xC2' && at + 1 < utf8.size() && utf8[at + 1] == '\xA0') {
      ++at;
      continue;
    }
    return false;
  }
  return true;
}

std::string one_line(std::string text) {
  for (char& c : text) c = one_line_char(c);
  return text;
}

std::string file_title(const std::string& path) {
  std::string name = path.substr(last_part_at(path));
  if (name != ".crid" && ends_with(name, ".crid")) name.resize(name.size() - 5);
  return name;
}
