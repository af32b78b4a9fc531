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
// 2^31 - 1 or fall before the start of the file does not fit. A piece count
// N above R / 24, where R is the number of bytes after the count up to the
// file's end or the largest position, does not fit either; what would
// follow it is not data, so reading stops there. Since a negative length
// can make the reader take the same bytes again, the texts of one read
// together may take at most the file's size in stored bytes: a text that
// would take the sum of the stored lengths read so far past it does not
// fit. A sound file never comes near that, as its texts are part of it.
// The first field that does not fit is noted.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "record/coding.h"
#include "record/crid_file.h"
#include "record/crid_record.h"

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

}  // namespace

std::string ReadNote::message() const {
  if (too_many_pieces) {
    return "the file announces " + std::to_string(count) +
           " recorded pieces but has room for at most " +
           std::to_string(room / kSmallestPiece) + " (" + std::to_string(room) +
           " bytes after the count)";
  }
  return field + " at offset " + std::to_string(offset) +
         " does not fit in the file's " + std::to_string(size) + " bytes";
}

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
                           std::int32_t length, std::string& destination,
                           std::string* stored) {
  const std::int64_t end = static_cast<std::int64_t>(position) + length;
  if (end < 0 || end > kLastPosition || !file.reaches(end)) return false;
  if (length > 0) {
    // Decoded piece by piece, so a text takes memory for the bytes it keeps
    // (a long run of dropped bytes takes none) and at most one read-ahead
    // more, and stored only when all of it was read. A text of one piece,
    // the usual case, and its stored bytes are each made once, at their
    // size.
    std::string text, bytes;
    if (stored != nullptr && length > CridFile::kReadAhead) {
      bytes.reserve(static_cast<std::size_t>(length));
    }
    for (std::int64_t at = position; at < end; at += CridFile::kReadAhead) {
      const std::int64_t count = std::min(CridFile::kReadAhead, end - at);
      const unsigned char* p = file.bytes(at, count);
      if (p == nullptr) return false;
      const auto n = static_cast<std::size_t>(count);
      if (at == position) {
        text = decoded_text(p, n);
      } else {
        decode_text(p, n, text);
      }
      if (stored != nullptr) {
        if (bytes.capacity() < n) {
          bytes = std::string(reinterpret_cast<const char*>(p), n);
        } else {
          bytes.append(reinterpret_cast<const char*>(p), n);
        }
      }
    }
    if (destination.empty()) {
      destination = std::move(text);
    } else {
      destination += text;
    }
    if (stored != nullptr) {
      if (stored->empty()) {
        *stored = std::move(bytes);
      } else {
        *stored += bytes;
      }
    }
  }
  position = static_cast<std::int32_t>(end);
  return true;
}

namespace {

// One read of a crid file: the file, the running position and the note of
// the first field that did not fit.
class Reading {
 public:
  explicit Reading(CridFile& file) : file_(file) {}

  template <typename Int>
  void value(Int& destination, const char* field, std::int32_t piece = -1) {
    ++place_;
    if (!CridRecord::read_value(file_, position_, destination)) missing(field, piece);
  }
  void text(std::int32_t length, std::string& destination, const char* field,
            std::int32_t piece = -1, std::string* bytes = nullptr) {
    ++place_;
    // The stored bytes of every text so far, this one included, must fit
    // in the file: only a read that goes back over its texts passes that.
    const std::int64_t stored = text_bytes_ + std::max<std::int32_t>(length, 0);
    if ((length > 0 && !file_.reaches(stored)) ||
        !CridRecord::read_text(file_, position_, length, destination, bytes)) {
      missing(field, piece);
      return;
    }
    text_bytes_ = stored;
  }
  // Reads the piece count into `count`. Returns false, `count` keeping its
  // value, when the count read is more than the rest of the file can hold:
  // reading stops there.
  bool piece_count(std::int32_t& count) {
    ++place_;
    const std::int32_t at = position_;
    std::int32_t read = count;
    if (!CridRecord::read_value(file_, position_, read)) {
      missing("number_of_recorded_pieces", -1);
      return true;
    }
    if (read > 0) {
      // A field can end at the largest position at most, however large
      // the file is.
      // The count was read, so the position is within both.
      const std::int64_t room = std::min(file_.measure(), kLastPosition) - position_;
      if (read > room / kSmallestPiece) {
        if (first("number_of_recorded_pieces", at)) {
          note_.too_many_pieces = true;
          note_.count = read;
          note_.room = room;
        }
        return false;
      }
    }
    count = read;
    return true;
  }
  ReadNote note() { return std::move(note_); }

 private:
  // Notes the field at the running position that did not fit, if it is
  // the first; `piece` is the index of its piece, or -1.
  void missing(const char* field, std::int32_t piece) {
    if (!note_.complete()) return;
    first(piece < 0 ? field : "pieces[" + std::to_string(piece) + "]." + field, position_);
  }
  // Notes `field` at `offset` when no field was noted before; returns
  // whether it was noted.
  bool first(std::string field, std::int64_t offset) {
    if (!note_.complete()) return false;
    note_.field = std::move(field);
    note_.offset = offset;
    note_.place = place_;
    note_.size = file_.measure();
    return true;
  }

  CridFile& file_;
  std::int32_t position_ = 0;
  std::int64_t text_bytes_ = 0;  // Stored bytes of the texts read so far.
  std::int64_t place_ = -1;      // Of the field read last (CridField).
  ReadNote note_;
};

}  // namespace

ReadNote CridRecord::read_crid_file(const std::string& path) {
  CridFile file(path);
  return read_crid_file(file, path);
}

ReadNote CridRecord::read_crid_file(CridFile& file, const std::string& path) {
  Reading in(file);
  filename = path;

  in.value(version, "version");
  in.value(id, "id");
  in.value(recording_state, "recording_state");
  in.value(epg_start_time, "epg_start_time");
  in.value(epg_end_time, "epg_end_time");
  in.value(user_access_data, "user_access_data");
  in.value(recording_pre_offset, "recording_pre_offset");
  in.value(recording_post_offset, "recording_post_offset");
  in.value(recording_type, "recording_type");
  in.value(series_id, "series_id");
  in.value(protected_flag, "protected_flag");
  in.value(title_length, "title_length");
  in.text(title_length, title, "title", -1, &stored_title);

  if (!in.piece_count(number_of_recorded_pieces)) return in.note();
  const std::int32_t count = number_of_recorded_pieces;
  if (count > 0) {
    control_file_names.reserve(static_cast<std::size_t>(count));
    pieces.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
      pieces.emplace_back();
      RecordedPiece& piece = pieces.back();
      piece.piece_number = i + 1;
      in.value(piece.recording_control_file_length, "recording_control_file_length", i);
      in.text(piece.recording_control_file_length, piece.recording_control_file,
              "recording_control_file", i);
      control_file_names.push_back(piece.recording_control_file);
      in.value(piece.absolute_start_time_of_recording, "absolute_start_time_of_recording", i);
      in.value(piece.start_timestamp_on_recording, "start_timestamp_on_recording", i);
      in.value(piece.end_timestamp_on_recording, "end_timestamp_on_recording", i);
    }
  }

  in.value(epg_short_text_length, "epg_short_text_length");
  in.text(epg_short_text_length, epg_short_text, "epg_short_text", -1, &stored_epg_short_text);
  in.value(epg_long_text_length, "epg_long_text_length");
  in.text(epg_long_text_length, epg_long_text, "epg_long_text", -1, &stored_epg_long_text);
  return in.note();
}
