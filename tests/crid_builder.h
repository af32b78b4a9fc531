// Builds crid files byte by byte for tests, examples, the fuzz corpus and
// the benchmark: big-endian integers and length-prefixed texts.
#ifndef CRID_TESTS_CRID_BUILDER_H_
#define CRID_TESTS_CRID_BUILDER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A growing run of bytes.
class Bytes {
 public:
  Bytes& i16(std::int16_t v) { return big_endian(static_cast<std::uint16_t>(v), 2); }
  Bytes& i32(std::int32_t v) { return big_endian(static_cast<std::uint32_t>(v), 4); }
  Bytes& i64(std::int64_t v) { return big_endian(static_cast<std::uint64_t>(v), 8); }
  // Raw bytes, as they are.
  Bytes& raw(const std::string& s) { bytes_ += s; return *this; }
  // A text: its 32-bit length, then its bytes.
  Bytes& text(const std::string& s) {
    return i32(static_cast<std::int32_t>(s.size())).raw(s);
  }
  const std::string& str() const { return bytes_; }

 private:
  Bytes& big_endian(std::uint64_t v, int width) {
    for (int k = width - 1; k >= 0; --k) {
      bytes_ += static_cast<char>((v >> (8 * k)) & 0xFF);
    }
    return *this;
  }
  std::string bytes_;
};

// One piece entry of a crid file.
struct PieceSpec {
  std::string control_file;
  std::int32_t absolute_start = 0;
  std::int64_t start = 0;
  std::int64_t end = 0;
};

// The stored values of a whole crid file; texts are the stored bytes.
struct CridSpec {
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
  std::string title;
  std::optional<std::int32_t> piece_count;  // Stored count; default: pieces.size().
  std::vector<PieceSpec> pieces;
  std::string epg_short_text;
  std::string epg_long_text;
};

// The head of a crid file, version to protected_flag: 46 bytes.
inline Bytes crid_head(const CridSpec& c) {
  Bytes b;
  b.i32(c.version).i64(c.id).i32(c.recording_state).i32(c.epg_start_time);
  b.i32(c.epg_end_time).i32(c.user_access_data).i32(c.recording_pre_offset);
  b.i32(c.recording_post_offset).i32(c.recording_type).i32(c.series_id);
  b.i16(c.protected_flag);
  return b;
}

// The whole file of `c`.
inline std::string crid_bytes(const CridSpec& c) {
  Bytes b = crid_head(c);
  b.text(c.title);
  b.i32(c.piece_count ? *c.piece_count
                      : static_cast<std::int32_t>(c.pieces.size()));
  for (const PieceSpec& p : c.pieces) {
    b.text(p.control_file).i32(p.absolute_start).i64(p.start).i64(p.end);
  }
  b.text(c.epg_short_text).text(c.epg_long_text);
  return b.str();
}

#endif  // CRID_TESTS_CRID_BUILDER_H_
