// The crid file reader.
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
// Bytes after the long text are never read. The smallest complete file has
// 62 bytes.
//
// Reading is lenient: a field that the file cannot supply keeps its value,
// the running position stays where it was and the next field is read from
// there. A negative text length moves the running position back. The
// running position is a signed 32-bit offset; a field whose end would pass
// 2^31 - 1 or fall before the start of the file does not fit.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "record/coding.h"
#include "record/crid_file.h"
#include "record/crid_record.h"
#include "record/piece_count_error.h"

namespace {

// The smallest piece entry: a length field, the three times, an empty name.
constexpr std::int64_t kSmallestPiece = 24;

constexpr std::int64_t kLastPosition = std::numeric_limits<std::int32_t>::max();

template <typename Int>
bool read_integer(CridFile& file, std::int32_t& position, Int& destination) {
  constexpr std::int64_t width = sizeof(Int);
  if (position + width > kLastPosition) return false;
  const unsigned char* p = file.bytes(position, width);
  if (p == nullptr) return false;
  destination = decode_big_endian<Int>(p);
  position = static_cast<std::int32_t>(position + width);
  return true;
}

std::string room_message(std::int32_t count, std::int64_t room) {
  return "the file announces " + std::to_string(count) +
         " recorded pieces but has room for at most " +
         std::to_string(room / kSmallestPiece) + " (" + std::to_string(room) +
         " bytes after the count)";
}

}  // namespace

PieceCountError::PieceCountError(std::int32_t count, std::int64_t room)
    : std::runtime_error(room_message(count, room)), count(count), room(room) {}

bool CridRecord::read_value(CridFile& file, std::int32_t& position,
                            std::int16_t& destination) {
  return read_integer(file, position, destination);
}

bool CridRecord::read_value(CridFile& file, std::int32_t& position,
                            std::int32_t& destination) {
  return read_integer(file, position, destination);
}

bool CridRecord::read_value(CridFile& file, std::int32_t& position,
                            std::int64_t& destination) {
  return read_integer(file, position, destination);
}

bool CridRecord::read_text(CridFile& file, std::int32_t& position,
                           std::int32_t length, std::string& destination) {
  const std::int64_t end = static_cast<std::int64_t>(position) + length;
  if (end < 0 || end > kLastPosition || !file.reaches(end)) return false;
  if (length > 0) {
    // Decoded piece by piece into a string made at the stored size, so a
    // long text is held once, and stored only when all of it was read.
    std::string text(static_cast<std::size_t>(length), '\0');
    text.clear();
    for (std::int64_t at = position; at < end; at += CridFile::kReadAhead) {
      const std::int64_t count = std::min(CridFile::kReadAhead, end - at);
      const unsigned char* p = file.bytes(at, count);
      if (p == nullptr) return false;
      decode_text(p, static_cast<std::size_t>(count), text);
    }
    if (destination.empty()) {
      destination = std::move(text);
    } else {
      destination += text;
    }
  }
  position = static_cast<std::int32_t>(end);
  return true;
}

void CridRecord::read_crid_file(const std::string& path) {
  CridFile file(path);
  if (!file.is_open()) return;
  filename = path;
  std::int32_t position = 0;

  read_value(file, position, version);
  read_value(file, position, id);
  read_value(file, position, recording_state);
  read_value(file, position, epg_start_time);
  read_value(file, position, epg_end_time);
  read_value(file, position, user_access_data);
  read_value(file, position, recording_pre_offset);
  read_value(file, position, recording_post_offset);
  read_value(file, position, recording_type);
  read_value(file, position, series_id);
  read_value(file, position, protected_flag);
  read_value(file, position, title_length);
  read_text(file, position, title_length, title);

  read_value(file, position, number_of_recorded_pieces);
  const std::int32_t count = number_of_recorded_pieces;
  if (count > 0) {
    const std::int64_t size = file.measure();
    const std::int64_t room = size > position ? size - position : 0;
    if (count > room / kSmallestPiece) throw PieceCountError(count, room);
    control_file_names.reserve(static_cast<std::size_t>(count));
    pieces.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
      pieces.emplace_back();
      RecordedPiece& piece = pieces.back();
      piece.piece_number = i + 1;
      read_value(file, position, piece.recording_control_file_length);
      read_text(file, position, piece.recording_control_file_length,
                piece.recording_control_file);
      control_file_names.push_back(piece.recording_control_file);
      read_value(file, position, piece.absolute_start_time_of_recording);
      read_value(file, position, piece.start_timestamp_on_recording);
      read_value(file, position, piece.end_timestamp_on_recording);
    }
  }

  read_value(file, position, epg_short_text_length);
  read_text(file, position, epg_short_text_length, epg_short_text);
  read_value(file, position, epg_long_text_length);
  read_text(file, position, epg_long_text_length, epg_long_text);
}
