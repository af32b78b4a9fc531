// A literal model of the crid reader for comparison in tests: every field
// is judged against the whole of `bytes`, one field after another, exactly
// as the file format's reading rules say, with none of the real reader's
// buffering.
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
  bool count_too_large = false;
  std::vector<ModelPiece> pieces;
  std::int32_t short_length = 0, long_length = 0;
  std::string short_text, long_text;
};

inline ModelRecord model_read(const std::string& bytes) {
  ModelRecord m;
  const std::int64_t size = static_cast<std::int64_t>(bytes.size());
  std::int64_t pos = 0;
  auto value = [&](int width, auto& dest) {
    if (pos + width > size) return;
    std::uint64_t u = 0;
    for (int k = 0; k < width; ++k) u = u * 256 + static_cast<unsigned char>(bytes[pos + k]);
    std::int64_t v = static_cast<std::int64_t>(u);
    if (width < 8 && u >= (1ull << (8 * width - 1))) v -= static_cast<std::int64_t>(1ull << (8 * width));
    dest = static_cast<std::remove_reference_t<decltype(dest)>>(v);
    pos += width;
  };
  auto text = [&](std::int64_t length, std::string& dest) {
    if (pos + length > size || pos + length < 0) return;
    for (std::int64_t k = 0; k < length; ++k) {
      unsigned char c = static_cast<unsigned char>(bytes[pos + k]);
      if (c == 0x00 || c == 0x05) continue;
      dest += c == 0x8A ? '\n' : static_cast<char>(c);
    }
    pos += length;
  };
  const int widths[12] = {4, 8, 4, 4, 4, 4, 4, 4, 4, 4, 2, 4};
  for (int f = 0; f < 12; ++f) value(widths[f], m.fields[f]);
  text(m.fields[11], m.title);
  value(4, m.count);
  if (m.count > 0) {
    if (m.count > (size > pos ? size - pos : 0) / 24) {
      m.count_too_large = true;
      return m;
    }
    m.pieces.resize(m.count);
    for (std::int32_t i = 0; i < m.count; ++i) {
      ModelPiece& p = m.pieces[i];
      p.number = i + 1;
      value(4, p.name_length);
      text(p.name_length, p.name);
      value(4, p.absolute_start);
      value(8, p.start);
      value(8, p.end);
    }
  }
  value(4, m.short_length);
  text(m.short_length, m.short_text);
  value(4, m.long_length);
  text(m.long_length, m.long_text);
  return m;
}

#endif  // CRID_TESTS_READER_MODEL_H_
