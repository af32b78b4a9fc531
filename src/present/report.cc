// The German report of a recording.

#include <charconv>
#include <cstring>
#include <ctime>
#include <string>

#include "present/german.h"
#include "present/guide_text.h"
#include "present/text_out.h"
#include "record/crid_record.h"

namespace {

// The system's ctime text of a stored time, in the local time zone: 24
// characters and a line feed. The 32-bit value is widened with its sign.
std::string local_time_text(std::int32_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  const char* text = std::ctime(&t);
  if (text == nullptr) return std::to_string(seconds) + "\n";
  return text;
}

}  // namespace

std::string CridRecord::report_text() const {
  TextOut whole;
  put_report(whole);
  return whole.take();
}

void CridRecord::put_report(TextOut& to, const Charset* charset) const {
  std::string& out = to.text();
  // A programme-guide text as read, or decoded from its stored bytes.
  const auto guide_text = [&](const std::string& read, const std::string& stored) {
    if (charset == nullptr) {
      out.append(read);
    } else {
      out.append(guide_text_to_utf8(stored, *charset));
    }
  };
  out.append(german::kTitle);
  guide_text(title, stored_title);
  out.append("\n").append(german::kSubtitle);
  guide_text(epg_short_text, stored_epg_short_text);
  out.append("\n");
  out.append(german::kFilename).append(filename).append("\n");
  out.append(german::kRecordingKind)
      .append(recording_type_label(recording_type))
      .append("\n");
  out.append(german::kEpgStart).append(local_time_text(epg_start_time));
  out.append(german::kEpgEnd).append(local_time_text(epg_end_time));
  out.append(german::kState)
      .append(recording_state_label(recording_state))
      .append("\n");
  out.append(german::kId).append(std::to_string(id)).append("\n");
  if (series_id > 0) {
    out.append(german::kSeriesId).append(std::to_string(series_id)).append("\n");
  }
  out.append(german::kLock)
      .append(protection_label(static_cast<std::int32_t>(protected_flag)))
      .append("\n");
  out.append(german::kPieceCount)
      .append(std::to_string(number_of_recorded_pieces))
      .append("\n");
  // The pieces' lines are made in a block of their own: a file may have
  // many pieces. The block goes to the text as it fills, and wherever the
  // text would hand on a piece.
  constexpr std::size_t kLabel = sizeof german::kPiece + 10 + sizeof german::kPieceEnd;
  static_assert(sizeof german::kFirstPiece <= kLabel, "the first piece's label fits");
  char block[4096];
  std::size_t used = 0;
  const auto flush = [&] {
    out.append(block, used);
    used = 0;
  };
  const auto put = [&](const char* bytes, std::size_t count) {
    std::memcpy(block + used, bytes, count);
    used += count;
  };
  for (std::int32_t i = 0; i < number_of_recorded_pieces; ++i) {
    const RecordedPiece& piece = pieces[static_cast<std::size_t>(i)];
    if (sizeof block - used < kLabel) flush();
    if (i == 0) {
      put(german::kFirstPiece, sizeof german::kFirstPiece - 1);
    } else {
      put(german::kPiece, sizeof german::kPiece - 1);
      used = static_cast<std::size_t>(
          std::to_chars(block + used, block + sizeof block, piece.piece_number).ptr - block);
      put(german::kPieceEnd, sizeof german::kPieceEnd - 1);
    }
    const std::string& name = piece.recording_control_file;
    if (sizeof block - used > name.size()) {
      put(name.data(), name.size());
      block[used++] = '\n';
    } else {
      flush();
      out.append(name) += '\n';
    }
    if (out.size() + used >= TextOut::kPiece) {
      flush();
      to.spill();
    }
  }
  flush();
  out.append(german::kContentHeading);
  guide_text(epg_long_text, stored_epg_long_text);
  out.append("\n");
}
