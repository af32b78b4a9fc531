// The single-byte character tables of the programme guide's texts.
//
// Programme-guide strings of digital broadcasting (ETSI EN 300 468,
// Annex A) are coded in one of the ISO/IEC 8859 tables: 0x20 to 0x7E as in
// ASCII, 0x80 to 0x9F control codes (0x86 and 0x87 emphasis on and off,
// 0x8A a line break), 0xA0 to 0xFF the table's own characters. The tables
// are built in, as the box's static program has no iconv modules.
#ifndef CRID_PRESENT_CHARSET_H_
#define CRID_PRESENT_CHARSET_H_

#include <cstddef>
#include <string>

struct Charset {
  const char* name;      // Such as "ISO-8859-9".
  char16_t upper[96];    // The code points of bytes 0xA0 to 0xFF.

  // The code point of `byte`, or 0 for a control code (0x80 to 0x9F).
  char32_t code_point(unsigned char byte) const {
    if (byte < 0x80) return byte;
    if (byte < 0xA0) return 0;
    return upper[byte - 0xA0];
  }
};

// The table of that name, in any case, or nullptr.
const Charset* find_charset(const std::string& name);

// ISO-8859-9: the table that the byte 0x05 the reader drops selects.
const Charset& default_charset();

// The names of all tables, comma-separated, for messages.
std::string charset_names();

// Appends the UTF-8 form of the code point `c`.
void append_utf8(std::string& out, char32_t c);

// A text of the record in UTF-8: each stored byte through `charset`, the
// control codes (0x80 to 0x9F) left out, line feeds kept. The one decoder
// of every writer that turns the box's texts into UTF-8.
std::string text_to_utf8(const std::string& text, const Charset& charset);

// A path in UTF-8: its valid UTF-8 sequences kept, any other byte through
// `charset` (the box names its files in its 8-bit coding).
std::string path_to_utf8(const std::string& path, const Charset& charset);

// The length of the valid UTF-8 sequence at the start of p[0..n): no
// overlong form, no surrogate, nothing past U+10FFFF; 0 when there is none.
std::size_t utf8_length(const unsigned char* p, std::size_t n);

// Whether all of `text` is valid UTF-8.
bool is_utf8(const std::string& text);

#endif  // CRID_PRESENT_CHARSET_H_
