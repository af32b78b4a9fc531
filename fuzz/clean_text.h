// What the fuzz targets ask of every decoded programme-guide text.
#ifndef CRID_FUZZ_CLEAN_TEXT_H_
#define CRID_FUZZ_CLEAN_TEXT_H_

#include <string>

#include "present/charset.h"

// Whether `text` is valid UTF-8 and holds no control code but tab and line
// feed: no C0, DEL, C1 or U+E080 to U+E09F.
inline bool is_clean_text(const std::string& text) {
  if (!is_utf8(text)) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8_length(p + at, text.size() - at);
    char32_t c = length == 1 ? p[at] : p[at] & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (p[at + k] & 0x3F);
    if (!(c == '\t' || c == '\n' ||
          (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && !(c >= 0xE080 && c < 0xE0A0)))) {
      return false;
    }
    at += length;
  }
  return true;
}

#endif  // CRID_FUZZ_CLEAN_TEXT_H_
