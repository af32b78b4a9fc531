// The in-memory record of one crid file, and the operations of the system.
//
// A CridRecord holds every value of one crid file in the file's order, the
// path it was read from and one RecordedPiece per recorded piece. It is
// created fresh, filled once by read_crid_file, then only read: by the
// label operations, the report and the script here, and by the writers of
// the other formats (present/writer.h).
#ifndef CRID_RECORD_CRID_RECORD_H_
#define CRID_RECORD_CRID_RECORD_H_

#include <cstdint>
#include <string>
#include <vector>

#include "record/crid_layout.h"

class CridFile;
struct Charset;
class TextOut;

// The first problem of one read, if there was any: the first field that
// did not fit in the file, or a piece count that the rest of the file
// cannot back. Every field after it is suspect, so one note is enough.
struct ReadNote {
  std::string field;        // Its name, such as "title" or
                            // "pieces[1].recording_control_file"; empty
                            // when the read was complete.
  std::int64_t offset = 0;  // Where the field starts.
  std::int64_t size = 0;    // The file's size then.
  bool too_many_pieces = false;  // The field is the piece count, and:
  std::int32_t count = 0;        // the count read,
  std::int64_t room = 0;         // the bytes after it.
  std::int64_t place = 0;        // The field's place in the order of
                                 // reading (CridField).

  bool complete() const { return field.empty(); }
  // Whether the field at `place` (CridField) holds a value of the file:
  // every field before the one noted. That field and all after it may
  // have been taken from the wrong bytes, or kept their defaults.
  bool known(std::int64_t at) const { return complete() || at < place; }
  // One line without its line feed, such as "title at offset 50 does not
  // fit in the file's 60 bytes".
  std::string message() const;
};

// One recorded piece of a recording: its control file and its times.
struct RecordedPiece {
  std::int32_t piece_number = 0;  // 1-based position in CridRecord::pieces.
  std::int32_t recording_control_file_length = 0;  // As stored in the file.
  std::string recording_control_file;
  std::int32_t absolute_start_time_of_recording = 0;
  std::int64_t start_timestamp_on_recording = 0;
  std::int64_t end_timestamp_on_recording = 0;
};

// The record of one crid file. Public fields, fixed widths on every host.
//
// Once read_crid_file has returned: pieces and control_file_names have
// number_of_recorded_pieces entries when that count is positive and none
// otherwise; pieces[i].piece_number is i + 1; control_file_names[i] equals
// pieces[i].recording_control_file. Length fields are the stored values and
// may differ from the lengths of the decoded texts.
class CridRecord {
 public:
  CridRecord() = default;
  CridRecord(const CridRecord&) = delete;
  CridRecord& operator=(const CridRecord&) = delete;

  std::string filename;
  std::int32_t version = 2;
  std::int64_t id = 0;
  std::int32_t recording_state = 0;
  std::int32_t epg_start_time = 0;
  std::int32_t epg_end_time = 0;
  std::int32_t user_access_data = 0;
  std::int32_t recording_pre_offset = -1;
  std::int32_t recording_post_offset = -1;
  std::int32_t recording_type = 0;
  std::int32_t series_id = 0;
  std::int16_t protected_flag = 0;
  std::int32_t title_length = 0;
  std::string title;
  std::int32_t number_of_recorded_pieces = 0;
  std::vector<std::string> control_file_names;
  std::vector<RecordedPiece> pieces;
  std::int32_t epg_short_text_length = 0;
  std::string epg_short_text;
  std::int32_t epg_long_text_length = 0;
  std::string epg_long_text;

  // The stored bytes of the three programme-guide texts, exactly as
  // broadcast (ETSI EN 300 468, Annex A), for the writers that decode them
  // to Unicode; empty where the text was not read.
  std::string stored_title;
  std::string stored_epg_short_text;
  std::string stored_epg_long_text;

  // Fills the record from the crid file at `path`, leniently: a field the
  // file cannot supply keeps its value. A piece count above what the rest of
  // the file can hold at 24 bytes an entry does not fit either: the count
  // keeps its value, no pieces are made and reading stops there. Returns
  // the first problem. Throws CridFileError when the file cannot be opened
  // or read, and passes std::bad_alloc on.
  ReadNote read_crid_file(const std::string& path);
  // The same from a file already open; `filename` is its path.
  ReadNote read_crid_file(CridFile& file, const std::string& path);

  // Reads one big-endian integer of the destination's width at `position`.
  // On success stores it, advances `position` and returns true; otherwise
  // leaves both alone and returns false.
  static bool read_value(CridFile& file, std::int32_t& position,
                         std::int16_t& destination);
  static bool read_value(CridFile& file, std::int32_t& position,
                         std::int32_t& destination);
  static bool read_value(CridFile& file, std::int32_t& position,
                         std::int64_t& destination);

  // Reads `length` stored bytes at `position`, decodes them and appends the
  // result to `destination`, and the bytes as stored to `stored` where it
  // is given. A negative length moves `position` back. Returns false,
  // changing nothing, when the bytes are not all in the file.
  static bool read_text(CridFile& file, std::int32_t& position,
                        std::int32_t length, std::string& destination,
                        std::string* stored = nullptr);

  // The German texts of the coded fields; any other value in decimal.
  static std::string protection_label(std::int32_t value);
  static std::string recording_state_label(std::int32_t value);
  static std::string recording_type_label(std::int32_t value);

  // The German report of the record; put_report appends it to `out` in
  // pieces, the three programme-guide texts decoded to UTF-8 by `charset`
  // (nullptr: as read).
  std::string report_text() const;
  void put_report(TextOut& out, const Charset* charset = nullptr) const;

  // The bash script of crid_ variable assignments; put_shell_script
  // appends it to `out` in pieces, the texts as put_report has them.
  std::string shell_script_text() const;
  void put_shell_script(TextOut& out, const Charset* charset = nullptr) const;

};

#endif  // CRID_RECORD_CRID_RECORD_H_
