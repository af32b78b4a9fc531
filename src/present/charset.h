// The character tables of the programme guide's texts.
//
// Programme-guide strings of digital broadcasting (ETSI EN 300 468,
// Annex A) are coded in one of the ISO/IEC 8859 tables or in ISO/IEC 6937:
// 0x20 to 0x7E as in ASCII, 0x80 to 0x9F control codes (0x86 and 0x87
// emphasis on and off, 0x8A a line break), 0xA0 to 0xFF the table's own
// characters; or in one of the two-byte tables KS X 1001 and GB 2312. The
// tables are built in, as the box's static program has no iconv modules:
// make_charset_tables.py makes them from the host's iconv.
#ifndef CRID_PRESENT_CHARSET_H_
#define CRID_PRESENT_CHARSET_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

struct Charset {
  const char* name;      // Such as "ISO-8859-9".
  int part;              // N of ISO/IEC 8859-N; 0 for ISO/IEC 6937.
  char16_t upper[96];    // The code points of bytes 0xA0 to 0xFF; 0 where
                         // the table defines none.

  // The code point of `byte`, or 0 for a control code (0x80 to 0x9F) and
  // a cell the table does not define.
  char32_t code_point(unsigned char byte) const {
    if (byte < 0x80) return byte;
    if (byte < 0xA0) return 0;
    return upper[byte - 0xA0];
  }
};

// A non-spacing mark of ISO/IEC 6937 (0xC1 to 0xCF), which stands before
// its letter.
struct Iso6937Mark {
  char16_t combining;      // Its combining form; 0 where the table defines
                           // no such mark.
  char16_t spacing;        // The mark before a blank.
  char16_t letters[52];    // A-Z, a-z with it, precomposed; 0 where Unicode
                           // has no such character.
};

// The table of that name, in any case (latin1 and latin9 too), or nullptr.
const Charset* find_charset(const std::string& name);

// ISO-8859-9: the table that the byte 0x05 the reader drops selects.
const Charset& default_charset();

// The names of all tables, comma-separated, for messages.
std::string charset_names();

// ISO/IEC 8859-`part`, or nullptr where there is no such part (0, 12, 16
// and above).
const Charset* iso_8859(int part);

// ISO/IEC 6937 as the programme guide's default table has it, and its
// mark at `byte` (0xC1 to 0xCF), or nullptr for any other byte.
const Charset& iso_6937();
const Iso6937Mark* iso_6937_mark(unsigned char byte);

// The code point of the two-byte character `lead` `trail` (each 0xA1 to
// 0xFE) of KS X 1001 and of GB 2312, or 0 where the table has none.
char16_t ks_x_1001(unsigned char lead, unsigned char trail);
char16_t gb_2312(unsigned char lead, unsigned char trail);

// Writes the UTF-8 form of the code point `c` (at most 4 bytes) at `w`;
// returns the end of what it wrote.
inline char* put_utf8(char* w, char32_t c) {
  if (c < 0x80) {
    *w++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *w++ = static_cast<char>(0xC0 | (c >> 6));
    *w++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *w++ = static_cast<char>(0xE0 | (c >> 12));
    *w++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *w++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *w++ = static_cast<char>(0xF0 | (c >> 18));
    *w++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *w++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *w++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return w;
}

// Appends the UTF-8 form of the code point `c`.
void append_utf8(std::string& out, char32_t c);

// How many of the `n` bytes at `p` come before the first that is not
// printable ASCII (0x20 to 0x7E), which every table keeps as it is.
inline std::size_t printable_ascii_run(const unsigned char* p, std::size_t n) {
  // Eight at a time while all are: w has a byte below 0x20 exactly when
  // (w - 0x20..20) & ~w & 0x80..80 is not 0, and one above 0x7E exactly
  // when (w + 0x01..01 | w) & 0x80..80 is not 0.
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
  std::size_t at = 0;
  for (std::uint64_t w; at + 8 <= n; at += 8) {
    std::memcpy(&w, p + at, 8);
    if ((((w - kOnes * 0x20) & ~w) | (w + kOnes) | w) & kHighs) break;
  }
  while (at < n && p[at] >= 0x20 && p[at] < 0x7F) ++at;
  return at;
}

// A text of the tool's own (a label, a field's name) or a piece's name in
// UTF-8: each byte through `charset`, the control codes (0x80 to 0x9F)
// left out. The programme guide's texts have their own decoder
// (guide_text.h).
std::string text_to_utf8(const std::string& text, const Charset& charset);

// A path in UTF-8: its valid UTF-8 sequences kept, any other byte through
// `charset` (the box names its files in its 8-bit coding).
std::string path_to_utf8(const std::string& path, const Charset& charset);

// The UTF-8 sequence at the start of p[0..n), n > 0.
struct Utf8Sequence {
  bool valid;            // No overlong form, no surrogate, nothing past
                         // U+10FFFF.
  std::size_t length;    // Its bytes; where it is not valid, those of the
                         // longest start of a valid one there (at least 1).
  char32_t code_point;   // Where it is valid.
};
inline Utf8Sequence utf8_sequence(const unsigned char* p, std::size_t n) {
  const unsigned char b = p[0];
  if (b < 0x80) return {true, 1, b};
  // The lead byte gives the length and the second byte's range, which
  // keeps out overlong forms (E0, F0), surrogates (ED) and what lies past
  // U+10FFFF (F4).
  std::size_t length;
  char32_t c;
  unsigned char low = 0x80, high = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
    c = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    c = b & 0x0F;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    c = b & 0x07;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return {false, 1, 0};
  }
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char t = k < n ? p[k] : 0;
    if (k == 1 ? (t < low || t > high) : (t & 0xC0) != 0x80) return {false, k, 0};
    c = (c << 6) | (t & 0x3F);
  }
  return {true, length, c};
}

// The length of the valid UTF-8 sequence at the start of p[0..n), n > 0;
// 0 when there is none.
inline std::size_t utf8_length(const unsigned char* p, std::size_t n) {
  const Utf8Sequence s = utf8_sequence(p, n);
  return s.valid ? s.length : 0;
}

// Whether all of `text` is valid UTF-8.
bool is_utf8(const std::string& text);

#endif  // CRID_PRESENT_CHARSET_H_
