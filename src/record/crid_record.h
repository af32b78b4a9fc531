// The in-memory record of one crid file, and the operations of the system.
//
// A CridRecord holds every value of one crid file in the file's order, the
// path it was read from and one RecordedPiece per recorded piece. It is
// created fresh, filled once by read_crid_file, then only read by the label
// operations and the two renderers.
#ifndef CRID_RECORD_CRID_RECORD_H_
#define CRID_RECORD_CRID_RECORD_H_

#include <cstdint>
#include <string>
#include <vector>

#include "record/crid_layout.h"

class CridFile;
class JsonObject;
class TextOut;
struct Charset;
struct Field;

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

// The documents a media centre reads beside a video (.nfo): a film, an
// episode of a show, or the show itself.
enum class NfoKind { kMovie, kEpisode, kTvShow };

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

  // The German report of the record, exactly as write_report delivers it
  // to a file; put_report appends it to `out` in pieces.
  std::string report_text() const;
  void put_report(TextOut& out) const;

  // The bash script of crid_ variable assignments, exactly as
  // write_shell_script delivers it to a file; put_shell_script appends it
  // to `out` in pieces.
  std::string shell_script_text() const;
  void put_shell_script(TextOut& out) const;

  // The record as one JSON object, without a line feed: every field under
  // its own name, the pieces as an array, the texts in UTF-8 through
  // `charset`, the two programme-guide times also as RFC 3339 local times
  // (epg_start, epg_end), the three labels, and `incomplete` with the note
  // when the read was incomplete; a value the read did not know
  // (ReadNote::known) is null.
  std::string json_text(const ReadNote& note, const Charset& charset) const;
  // With `fields`, only those keys, in that order.
  void put_json(TextOut& out, const ReadNote& note, const Charset& charset,
                const std::vector<const Field*>* fields = nullptr) const;

  // The .nfo document of `kind`: UTF-8 XML, texts through `charset`, an
  // element for each value that is known, ending in a line feed. A
  // `stamp` (nfo_stamp) stands as a comment right after the declaration.
  // Values the read did not know (ReadNote::known) are left out, and so
  // is a start time of 0 or before 1970.
  std::string nfo_text(NfoKind kind, const Charset& charset,
                       const ReadNote& note = ReadNote()) const;
  void put_nfo(TextOut& out, NfoKind kind, const Charset& charset, const ReadNote& note,
               const std::string& stamp = "") const;

  // The JSON object of a file that could not be read: its path and why.
  static std::string json_error(const std::string& path, const std::string& message,
                                const Charset& charset);

  // The "pieces" array of the JSON object.
  void put_json_pieces(JsonObject& o, TextOut& out, const ReadNote& note,
                       const Charset& charset) const;

  // Deliver report_text() / shell_script_text(): an empty `output_path`
  // means standard output (the text, one more line feed, flushed); any other
  // names a file that is created or truncated and gets the text exactly.
  // Return whether the whole text was delivered; errno tells why not.
  bool write_report(const std::string& output_path) const;
  bool write_shell_script(const std::string& output_path) const;
};

#endif  // CRID_RECORD_CRID_RECORD_H_
