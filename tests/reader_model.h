// A literal model of the crid reader for comparison in tests: every field
// is judged against the whole of `bytes`, one field after another, exactly
// as the file format's reading rules say, with none of the real reader's
// buffering. It also notes the first field that did not fit, by name.
#ifndef CRID_TESTS_READER_MODEL_H_
#define CRID_TESTS_READER_MODEL_H_

#include <cstdint>
#include <string>
#include <vector>

struct ModelPiece {
  std::int32_t number = 0, name_length = 0, absolute_start = 0;
  std::string name;
  std::int64_t start = 0, end = 0;
};

struct ModelRecord {
  std::int64_t fields[12] = {2, 0, 0, 0, 0, 0, -1, -1, 0, 0, 0, 0};
  std::string title;
  std::int32_t count = 0;
  bool count_too_large = false;  // Reading stopped at the count.
  std::vector<ModelPiece> pieces;
  std::int32_t short_length = 0, long_length = 0;
  std::string short_text, long_text;
  std::string problem;  // The first field that did not fit, or empty.
  std::int64_t problem_offset = 0;
};

inline ModelRecord model_read(const std::string& bytes) {
  ModelRecord m;
  const std::int64_t size = static_cast<std::int64_t>(bytes.size());
  std::int64_t pos = 0;
  auto missing = [&](const std::string& field) {
    if (!m.problem.empty()) return;
    m.problem = field;
    m.problem_offset = pos;
  };
  const char* const head[12] = {"version", "id", "recording_state", "epg_start_time",
                                "epg_end_time", "user_access_data", "recording_pre_offset",
                                "recording_post_offset", "recording_type", "series_id",
                                "protected_flag", "title_length"};
  auto value = [&](int width, auto& dest, const std::string& field) {
    if (pos + width > size) return missing(field);
    std::uint64_t u = 0;
    for (int k = 0; k < width; ++k) u = u * 256 + static_cast<unsigned char>(bytes[pos + k]);
    std::int64_t v = static_cast<std::int64_t>(u);
    if (width < 8 && u >= (1ull << (8 * width - 1))) v -= static_cast<std::int64_t>(1ull << (8 * width));
    dest = static_cast<std::remove_reference_t<decltype(dest)>>(v);
    pos += width;
  };
  std::int64_t stored = 0;  // Stored bytes of the texts read so far.
  auto text = [&](std::int64_t length, std::string& dest, const std::string& field) {
    if (pos + length > size || pos + length < 0) return missing(field);
    if (length > 0 && stored + length > size) return missing(field);
    if (length > 0) stored += length;
    for (std::int64_t k = 0; k < length; ++k) {
      unsigned char c = static_cast<unsigned char>(bytes[pos + k]);
      if (c == 0x00 || c == 0x05) continue;
      dest += c == 0x8A ? '\n' : static_cast<char>(c);
    }
    pos += length;
  };
  const int widths[12] = {4, 8, 4, 4, 4, 4, 4, 4, 4, 4, 2, 4};
  for (int f = 0; f < 12; ++f) value(widths[f], m.fields[f], head[f]);
  text(m.fields[11], m.title, "title");
  const std::int64_t count_at = pos;
  std::int32_t count = 0;
  value(4, count, "number_of_recorded_pieces");
  if (count > 0 && count > (size > pos ? size - pos : 0) / 24) {
    m.count_too_large = true;
    if (m.problem.empty()) {
      m.problem = "number_of_recorded_pieces";
      m.problem_offset = count_at;
    }
    return m;
  }
  m.count = count;
  if (m.count > 0) {
    m.pieces.resize(m.count);
    for (std::int32_t i = 0; i < m.count; ++i) {
      ModelPiece& p = m.pieces[i];
      const std::string at = "pieces[" + std::to_string(i) + "].";
      p.number = i + 1;
      value(4, p.name_length, at + "recording_control_file_length");
      text(p.name_length, p.name, at + "recording_control_file");
      value(4, p.absolute_start, at + "absolute_start_time_of_recording");
      value(8, p.start, at + "start_timestamp_on_recording");
      value(8, p.end, at + "end_timestamp_on_recording");
    }
  }
  value(4, m.short_length, "epg_short_text_length");
  text(m.short_length, m.short_text, "epg_short_text");
  value(4, m.long_length, "epg_long_text_length");
  text(m.long_length, m.long_text, "epg_long_text");
  return m;
}

#endif  // CRID_TESTS_READER_MODEL_H_
