// UTF-8 by its definition, for checking the tools' own validation and
// decoding against: a code point's bytes are its shortest form, and a
// sequence is valid when it is the form of a code point up to U+10FFFF
// that is no surrogate. Written without the tools' byte ranges.
#ifndef CRID_TESTS_UTF8_ORACLE_H_
#define CRID_TESTS_UTF8_ORACLE_H_

#include <cstddef>
#include <string>
#include <unordered_set>

// The shortest form of `c` (up to 0x1FFFFF).
inline std::string utf8_form(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// The length of the valid sequence at the start of bytes[0..n), and its
// code point in `c`; 0 when there is none.
inline std::size_t utf8_valid_at(const unsigned char* bytes, std::size_t n, char32_t& c) {
  for (std::size_t length = 1; length <= 4 && length <= n; ++length) {
    // Read the bits as if the bytes were well formed, then ask whether
    // they are the shortest form of what they give.
    const unsigned lead_bits = length == 1 ? 7 : 7 - static_cast<unsigned>(length);
    c = bytes[0] & ((1u << lead_bits) - 1);
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (bytes[k] & 0x3F);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) continue;
    if (utf8_form(c) == std::string(reinterpret_cast<const char*>(bytes), length)) return length;
  }
  return 0;
}

// Every proper start (one to three bytes) of a valid sequence.
inline const std::unordered_set<std::string>& utf8_starts() {
  static const std::unordered_set<std::string> starts = [] {
    std::unordered_set<std::string> s;
    for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      const std::string form = utf8_form(c);
      for (std::size_t k = 1; k < form.size(); ++k) s.insert(form.substr(0, k));
    }
    return s;
  }();
  return starts;
}

// Calls `put(c)` for each character of `text` as a decoder that replaces
// each maximal start of a valid sequence, or else one byte, by U+FFFD.
template <typename Put>
void utf8_decode_by_definition(const std::string& text, Put put) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t at = 0; at < n;) {
    char32_t c;
    if (const std::size_t length = utf8_valid_at(p + at, n - at, c)) {
      put(c);
      at += length;
      continue;
    }
    std::size_t start = 1;
    for (std::size_t k = 3; k >= 1; --k) {
      if (at + k <= n && utf8_starts().count(text.substr(at, k)) != 0) {
        start = k;
        break;
      }
    }
    put(0xFFFD);
    at += start;
  }
}

#endif  // CRID_TESTS_UTF8_ORACLE_H_
