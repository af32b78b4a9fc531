// The crid file reader: the fields of the layout (crid_layout.h), in its
// order. Bytes after the long text are never read. The smallest complete
// file has 62 bytes.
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
#include <string_view>

#include "record/coding.h"
#include "record/crid_file.h"
#include "record/crid_layout.h"
#include "record/crid_record.h"

namespace {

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

namespace {

// Appends the decoded form of the `n` stored bytes at `p` to `destination`
// and, where it is given, the bytes themselves to `stored`. Into an empty
// string a text is made once, at its size.
void put_text(const unsigned char* p, std::size_t n, std::string& destination,
              std::string* stored) {
  if (destination.empty()) {
    destination = decoded_text(p, n);
  } else {
    decode_text(p, n, destination);
  }
  if (stored == nullptr) return;
  if (stored->empty()) {
    *stored = std::string(reinterpret_cast<const char*>(p), n);
  } else {
    stored->append(reinterpret_cast<const char*>(p), n);
  }
}

}  // namespace

bool CridRecord::read_text(CridFile& file, std::int32_t& position,
                           std::int32_t length, std::string& destination,
                           std::string* stored) {
  const std::int64_t end = static_cast<std::int64_t>(position) + length;
  if (end < 0 || end > kLastPosition) return false;
  if (length > 0 && length <= CridFile::kReadAhead) {
    // A text of one piece, the usual case: in the file exactly when its
    // bytes are.
    const unsigned char* p = file.bytes(position, length);
    if (p == nullptr) return false;
    put_text(p, static_cast<std::size_t>(length), destination, stored);
  } else if (!file.reaches(end)) {
    return false;
  } else if (length > 0) {
    // Decoded piece by piece, so a text takes memory for the bytes it keeps
    // (a long run of dropped bytes takes none) and at most one read-ahead
    // more, and stored only when all of it was read.
    std::string text, bytes;
    if (stored != nullptr) bytes.reserve(static_cast<std::size_t>(length));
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
      if (stored != nullptr) bytes.append(reinterpret_cast<const char*>(p), n);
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

  template <typename Part, int Last = -1>
  class Steps;
  // The steps through the head, through the entry of piece `i`, and
  // through the tail after `pieces` pieces.
  Steps<CridField> head();
  Steps<PieceField> piece(std::int32_t i);
  Steps<TailField> tail(std::int64_t pieces);

  ReadNote note() { return std::move(note_); }

 private:
  // Reads the integer at the running position into `destination`: field
  // `name` at `place` (CridField), of piece `piece` or -1.
  template <typename Int>
  void value(std::int64_t place, std::string_view name, std::int32_t piece, Int& destination) {
    if (!CridRecord::read_value(file_, position_, destination)) missing(place, name, piece);
  }
  // Reads a text of `length` stored bytes into `destination`, and the
  // bytes as stored into `stored` where it is given.
  void text(std::int64_t place, std::string_view name, std::int32_t piece, std::int32_t length,
            std::string& destination, std::string* stored);
  // Reads the piece count into `count`. Returns false, `count` keeping its
  // value, when the count read is more than the rest of the file can hold:
  // reading stops there.
  bool piece_count(std::int64_t place, std::string_view name, std::int32_t& count);

  // Notes the field at the running position that did not fit, if it is
  // the first.
  void missing(std::int64_t place, std::string_view name, std::int32_t piece) {
    if (!note_.complete()) return;
    first(place,
          piece < 0 ? std::string(name)
                    : "pieces[" + std::to_string(piece) + "]." + std::string(name),
          position_);
  }
  // Notes `field` at `offset` when no field was noted before; returns
  // whether it was noted.
  bool first(std::int64_t place, std::string field, std::int64_t offset) {
    if (!note_.complete()) return false;
    note_.field = std::move(field);
    note_.offset = offset;
    note_.place = place;
    note_.size = file_.measure();
    return true;
  }

  CridFile& file_;
  std::int32_t position_ = 0;
  std::int64_t text_bytes_ = 0;  // Stored bytes of the texts read so far.
  ReadNote note_;
};

// The fields of one part of the layout (CridField, PieceField or
// TailField), read one after another: each step names the field it reads,
// which must come right after the one the step before read, and end()
// comes after the part's last field. Steps out of that order, or an
// integer read at another width than the layout's, do not build.
template <typename Part, int Last>
class [[nodiscard]] Reading::Steps {
 public:
  // `first` is the place (CridField) of the part's first field, `piece`
  // the index of the piece or -1.
  Steps(Reading& in, std::int64_t first, std::int32_t piece)
      : in_(in), first_(first), piece_(piece) {}

  template <Part F, typename Int>
  Steps<Part, F> value(Int& destination) {
    static_assert(step_after(Last, F), "the fields are read in the layout's order");
    static_assert(laid_out(F).width == sizeof(Int), "an integer is read at its width");
    in_.value(first_ + F, laid_out(F).name, piece_, destination);
    return {in_, first_, piece_};
  }
  template <Part F>
  Steps<Part, F> text(std::int32_t length, std::string& destination,
                      std::string* stored = nullptr) {
    static_assert(step_after(Last, F), "the fields are read in the layout's order");
    static_assert(laid_out(F).width == 0, "a text is read as a text");
    in_.text(first_ + F, laid_out(F).name, piece_, length, destination, stored);
    return {in_, first_, piece_};
  }
  // The piece count, the head's last field (Reading::piece_count).
  template <Part F>
  [[nodiscard]] bool piece_count(std::int32_t& count) {
    static_assert(step_after(Last, F) && walked_all<Part>(F),
                  "the piece count ends the head");
    return in_.piece_count(first_ + F, laid_out(F).name, count);
  }
  void end() { static_assert(walked_all<Part>(Last), "every field of the part is read"); }

 private:
  Reading& in_;
  std::int64_t first_;
  std::int32_t piece_;
};

Reading::Steps<CridField> Reading::head() { return {*this, 0, -1}; }
Reading::Steps<PieceField> Reading::piece(std::int32_t i) { return {*this, piece_field(i, 0), i}; }
Reading::Steps<TailField> Reading::tail(std::int64_t pieces) {
  return {*this, tail_field(pieces, 0), -1};
}

void Reading::text(std::int64_t place, std::string_view name, std::int32_t piece,
                   std::int32_t length, std::string& destination, std::string* stored) {
  // The stored bytes of every text so far, this one included, must fit
  // in the file: only a read that goes back over its texts passes that.
  // Where they are no more than where this text ends, they fit when it
  // does.
  const std::int64_t bytes = text_bytes_ + std::max<std::int32_t>(length, 0);
  if ((length > 0 && bytes > static_cast<std::int64_t>(position_) + length &&
       !file_.reaches(bytes)) ||
      !CridRecord::read_text(file_, position_, length, destination, stored)) {
    missing(place, name, piece);
    return;
  }
  text_bytes_ = bytes;
}

bool Reading::piece_count(std::int64_t place, std::string_view name, std::int32_t& count) {
  const std::int32_t at = position_;
  std::int32_t read = count;
  if (!CridRecord::read_value(file_, position_, read)) {
    missing(place, name, -1);
    return true;
  }
  if (read > 0) {
    // A field can end at the largest position at most, however large
    // the file is.
    // The count was read, so the position is within both.
    const std::int64_t room = std::min(file_.measure(), kLastPosition) - position_;
    if (read > room / kSmallestPiece) {
      if (first(place, std::string(name), at)) {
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

}  // namespace

ReadNote CridRecord::read_crid_file(const std::string& path) {
  CridFile file(path);
  return read_crid_file(file, path);
}

ReadNote CridRecord::read_crid_file(CridFile& file, const std::string& path) {
  Reading in(file);
  filename = path;

  const bool counted = in.head()
                           .value<kFieldVersion>(version)
                           .value<kFieldId>(id)
                           .value<kFieldRecordingState>(recording_state)
                           .value<kFieldEpgStartTime>(epg_start_time)
                           .value<kFieldEpgEndTime>(epg_end_time)
                           .value<kFieldUserAccessData>(user_access_data)
                           .value<kFieldRecordingPreOffset>(recording_pre_offset)
                           .value<kFieldRecordingPostOffset>(recording_post_offset)
                           .value<kFieldRecordingType>(recording_type)
                           .value<kFieldSeriesId>(series_id)
                           .value<kFieldProtectedFlag>(protected_flag)
                           .value<kFieldTitleLength>(title_length)
                           .text<kFieldTitle>(title_length, title, &stored_title)
                           .piece_count<kFieldPieceCount>(number_of_recorded_pieces);
  if (!counted) return in.note();
  const std::int32_t count = number_of_recorded_pieces;
  if (count > 0) {
    control_file_names.reserve(static_cast<std::size_t>(count));
    pieces.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
      RecordedPiece& piece = pieces.emplace_back();
      piece.piece_number = i + 1;
      auto named = in.piece(i)
                       .value<kPieceControlFileLength>(piece.recording_control_file_length)
                       .text<kPieceControlFile>(piece.recording_control_file_length,
                                                piece.recording_control_file);
      control_file_names.push_back(piece.recording_control_file);
      named.value<kPieceAbsoluteStartTime>(piece.absolute_start_time_of_recording)
          .value<kPieceStartTimestamp>(piece.start_timestamp_on_recording)
          .value<kPieceEndTimestamp>(piece.end_timestamp_on_recording)
          .end();
    }
  }

  in.tail(static_cast<std::int64_t>(pieces.size()))
      .value<kTailEpgShortTextLength>(epg_short_text_length)
      .text<kTailEpgShortText>(epg_short_text_length, epg_short_text, &stored_epg_short_text)
      .value<kTailEpgLongTextLength>(epg_long_text_length)
      .text<kTailEpgLongText>(epg_long_text_length, epg_long_text, &stored_epg_long_text)
      .end();
  return in.note();
}
