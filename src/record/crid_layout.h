// The layout of a crid file: its fields in the order they are stored, each
// with its name and width, and their places in the order of reading.
//
// A crid file is one fixed sequence of fields, with no signature, version
// test, checksum, gaps or alignment. Integers are signed big-endian (see
// coding.h); a text is a 32-bit length T followed by T stored bytes.
//
//   offset  width  field
//        0      4  version
//        4      8  id
//       12      4  recording_state
//       16      4  epg_start_time            seconds since 1970, UTC
//       20      4  epg_end_time
//       24      4  user_access_data
//       28      4  recording_pre_offset
//       32      4  recording_post_offset
//       36      4  recording_type
//       40      4  series_id
//       44      2  protected_flag
//       46      4  title_length              T
//       50      T  title
//     50+T      4  number_of_recorded_pieces N
//     54+T         N piece entries, each:
//                    +0    4  recording_control_file_length  L
//                    +4    L  recording_control_file
//                    +4+L  4  absolute_start_time_of_recording
//                    +8+L  8  start_timestamp_on_recording
//                    +16+L 8  end_timestamp_on_recording
//        Q      4  epg_short_text_length     S
//      Q+4      S  epg_short_text
//    Q+4+S      4  epg_long_text_length      G
//    Q+8+S      G  epg_long_text
//
// The tables below are that order: the head up to the piece count, a
// piece's entry, and the tail after the pieces. Each part's enumerators
// are its fields' places, and the tables are checked against them when
// the program is built; so are the reader's steps and the script's lines
// (step_after), which name the field they take.
#ifndef CRID_RECORD_CRID_LAYOUT_H_
#define CRID_RECORD_CRID_LAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

// The place of each field in the order of reading, for ReadNote::known:
// the head's fields, the title and the piece count, then five a piece
// (piece_field), then the four of the programme-guide texts (tail_field).
enum CridField : std::int64_t {
  kFieldVersion,
  kFieldId,
  kFieldRecordingState,
  kFieldEpgStartTime,
  kFieldEpgEndTime,
  kFieldUserAccessData,
  kFieldRecordingPreOffset,
  kFieldRecordingPostOffset,
  kFieldRecordingType,
  kFieldSeriesId,
  kFieldProtectedFlag,
  kFieldTitleLength,
  kFieldTitle,
  kFieldPieceCount,
  kFieldFirstPiece,
};
// The fields of a piece's entry, in its order.
enum PieceField : int {
  kPieceControlFileLength,
  kPieceControlFile,
  kPieceAbsoluteStartTime,
  kPieceStartTimestamp,
  kPieceEndTimestamp,
  kPieceFields,
};
// The fields after the pieces, in their order.
enum TailField : int {
  kTailEpgShortTextLength,
  kTailEpgShortText,
  kTailEpgLongTextLength,
  kTailEpgLongText,
  kTailFields,
};

// Field `k` (PieceField) of piece `i`.
constexpr std::int64_t piece_field(std::int64_t i, int k) {
  return kFieldFirstPiece + kPieceFields * i + k;
}
// Field `k` (TailField) after `pieces` pieces.
constexpr std::int64_t tail_field(std::int64_t pieces, int k) {
  return kFieldFirstPiece + kPieceFields * pieces + k;
}

// One stored field: its place in its part, its name, and its width in
// bytes, 0 for a text (of the length stored right before it).
struct LaidOutField {
  int place;
  std::string_view name;
  int width;
};

inline constexpr LaidOutField kHeadLayout[] = {
    {kFieldVersion, "version", 4},
    {kFieldId, "id", 8},
    {kFieldRecordingState, "recording_state", 4},
    {kFieldEpgStartTime, "epg_start_time", 4},
    {kFieldEpgEndTime, "epg_end_time", 4},
    {kFieldUserAccessData, "user_access_data", 4},
    {kFieldRecordingPreOffset, "recording_pre_offset", 4},
    {kFieldRecordingPostOffset, "recording_post_offset", 4},
    {kFieldRecordingType, "recording_type", 4},
    {kFieldSeriesId, "series_id", 4},
    {kFieldProtectedFlag, "protected_flag", 2},
    {kFieldTitleLength, "title_length", 4},
    {kFieldTitle, "title", 0},
    {kFieldPieceCount, "number_of_recorded_pieces", 4},
};
inline constexpr LaidOutField kPieceLayout[] = {
    {kPieceControlFileLength, "recording_control_file_length", 4},
    {kPieceControlFile, "recording_control_file", 0},
    {kPieceAbsoluteStartTime, "absolute_start_time_of_recording", 4},
    {kPieceStartTimestamp, "start_timestamp_on_recording", 8},
    {kPieceEndTimestamp, "end_timestamp_on_recording", 8},
};
inline constexpr LaidOutField kTailLayout[] = {
    {kTailEpgShortTextLength, "epg_short_text_length", 4},
    {kTailEpgShortText, "epg_short_text", 0},
    {kTailEpgLongTextLength, "epg_long_text_length", 4},
    {kTailEpgLongText, "epg_long_text", 0},
};

// The field at `place` of each part, and how many fields the part has.
constexpr const LaidOutField& laid_out(CridField place) { return kHeadLayout[place]; }
constexpr const LaidOutField& laid_out(PieceField place) { return kPieceLayout[place]; }
constexpr const LaidOutField& laid_out(TailField place) { return kTailLayout[place]; }
constexpr int fields_of(CridField) { return kFieldFirstPiece; }
constexpr int fields_of(PieceField) { return kPieceFields; }
constexpr int fields_of(TailField) { return kTailFields; }

// Whether the `count` fields of `part` are its enumerators in order, and
// each text comes right after a 32-bit length.
constexpr bool in_place_order(const LaidOutField* part, int count) {
  for (int k = 0; k < count; ++k) {
    if (part[k].place != k) return false;
    if (part[k].width == 0 && (k == 0 || part[k - 1].width != 4)) return false;
  }
  return true;
}
static_assert(sizeof kHeadLayout / sizeof kHeadLayout[0] == kFieldFirstPiece &&
                  in_place_order(kHeadLayout, kFieldFirstPiece),
              "the head's table lists CridField in its order");
static_assert(sizeof kPieceLayout / sizeof kPieceLayout[0] == kPieceFields &&
                  in_place_order(kPieceLayout, kPieceFields),
              "the piece's table lists PieceField in its order");
static_assert(sizeof kTailLayout / sizeof kTailLayout[0] == kTailFields &&
                  in_place_order(kTailLayout, kTailFields),
              "the tail's table lists TailField in its order");

// The bytes of `count` fields with every text empty.
constexpr std::int64_t least_bytes(const LaidOutField* part, int count) {
  std::int64_t bytes = 0;
  for (int k = 0; k < count; ++k) bytes += part[k].width;
  return bytes;
}
// The smallest piece entry: a length field, the three times, an empty name.
inline constexpr std::int64_t kSmallestPiece = least_bytes(kPieceLayout, kPieceFields);
static_assert(least_bytes(kHeadLayout, kFieldFirstPiece) + least_bytes(kTailLayout, kTailFields) ==
                  62,
              "the smallest complete file has 62 bytes");

// Whether a walk through a part that took field `last` last (-1 before
// the first) may take `next`: only the field right after it. The reader
// and the script take their steps with this checked when they are built.
template <typename Part>
constexpr bool step_after(int last, Part next) {
  return static_cast<int>(next) == last + 1;
}
// Whether a walk that took `last` last has taken every field of `Part`.
template <typename Part>
constexpr bool walked_all(int last) {
  return last + 1 == fields_of(Part{});
}

#endif  // CRID_RECORD_CRID_LAYOUT_H_
