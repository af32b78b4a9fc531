// Programme-guide texts as broadcast (ETSI EN 300 468, Annex A) and the
// UTF-8 they stand for: every selector, the marks of ISO/IEC 6937, the
// cells where the standard departs from glibc, the control codes in each
// kind of table, switches within a text, and malformed texts. Shared by
// the decoder's unit test and the JSON and .nfo end-to-end suites, which
// store them in real crid files.
#ifndef CRID_TESTS_GUIDE_TEXTS_H_
#define CRID_TESTS_GUIDE_TEXTS_H_

#include <string>
#include <vector>

// Pairs stored bytes and the name of a default table with the exact UTF-8 that decoding must give.
// A test walks the list, looks the table up by name, decodes the stored bytes with it and compares
// the result byte for byte, so one added row reaches every suite that goes through the list. The
// rows are independent of each other, and their order carries no meaning.
struct GuideText {
  // Printed by SCOPED_TRACE when a row fails, so it should tell the row apart from its neighbours;
  // it takes no part in the decoding.
  std::string what;
  // May hold 0x00 bytes, as two-byte texts and the 0x10 selectors do, so a user must go by size()
  // and not stop at the first zero byte.
  std::string stored;   // The bytes in the crid file.
  // Must be a name find_charset knows, or the row fails before anything is decoded. Where a row
  // tests a selector, a table that reads the bytes differently makes it tell: 0xDD after 0x05 must
  // give U+0130, while ISO-8859-1, named in that row, would give U+00DD.
  std::string charset;  // --charset, the table of texts without a selector.
  // Empty is a real expectation here: a text starting with 0x1F, or consisting of 0x10 0x00 alone,
  // must decode to nothing.
  std::string utf8;     // What they stand for.
};

// Builds a new vector on each call, so keep the result in a variable, or loop over it directly,
// before holding references to its rows. It is inline because the definition sits in a header that
// several test sources may include.
inline std::vector<GuideText> guide_texts() {
  using s = std::string;
  // U+FFFD in UTF-8. Being a std::string and not a literal, it can be joined with + to literals
  // and to itself. The number of repeats matters: the surrogates 0xD83D 0xDCFA give two, not one
  // joined character, while the cut-short 0xE2 0x82 gives one.
  const s fffd = "\xEF\xBF\xBD";
  // A literal containing 0x00 needs its byte count: s("\x11\x00M\x00\xFC\x20\xAC", 7) keeps all
  // seven bytes, where the plain literal would end after 0x11. Recount when editing such a row,
  // since a smaller count silently cuts the text and a larger one can read past the literal.
  // Literals are split where a hex escape meets a character that is itself a hex digit: "\x08"
  // "abc" is four bytes, but unsplit the escape would swallow the letters.
  return {
      {"no selector: the default table", "M\xFCnchen \xD0", "ISO-8859-9", "M\xC3\xBCnchen \xC4\x9E"},
      {"no selector: latin1", "M\xFCnchen \xD0", "latin1", "M\xC3\xBCnchen \xC3\x90"},
      {"0x05 selects ISO 8859-9 whatever --charset says", "\x05M\xFCn\xDD", "ISO-8859-1",
       "M\xC3\xBCn\xC4\xB0"},
      {"0x01 ISO 8859-5", "\x01\xB0\xD0", "ISO-8859-9", "\xD0\x90\xD0\xB0"},
      {"0x02 ISO 8859-6", "\x02\xC7", "ISO-8859-9", "\xD8\xA7"},
      {"0x03 ISO 8859-7", "\x03\xC1", "ISO-8859-9", "\xCE\x91"},
      {"0x04 ISO 8859-8", "\x04\xE0", "ISO-8859-9", "\xD7\x90"},
      {"0x06 ISO 8859-10", "\x06\xA1", "ISO-8859-9", "\xC4\x84"},
      {"0x07 ISO 8859-11", "\x07\xA1", "ISO-8859-9", "\xE0\xB8\x81"},
      {"0x09 ISO 8859-13", "\x09\xA1", "ISO-8859-9", "\xE2\x80\x9D"},
      {"0x0A ISO 8859-14", "\x0A\xA1", "ISO-8859-9", "\xE1\xB8\x82"},
      {"0x0B ISO 8859-15", "\x0B\xA4", "ISO-6937", "\xE2\x82\xAC"},
      {"0x10 0x00 0x02 ISO 8859-2", s("\x10\x00\x02\xA1", 4), "ISO-8859-9", "\xC4\x84"},
      {"0x10 0x00 0x0F ISO 8859-15", s("\x10\x00\x0F\xA4", 4), "ISO-8859-1", "\xE2\x82\xAC"},
      {"0x10 0x00 0x0C is reserved: its three bytes dropped", s("\x10\x00\x0C\xDD", 4),
       "ISO-8859-9", "\xC4\xB0"},
      {"0x10 with another second byte is reserved", "\x10\x01\x02" "A\xDD", "ISO-8859-9",
       "A\xC4\xB0"},
      {"0x10 0x00 cut short", s("\x10\x00", 2), "ISO-8859-9", ""},
      {"0x08 is reserved: its byte dropped", "\x08" "abc", "ISO-8859-9", "abc"},
      {"0x0C is reserved", "\x0C\xDD", "ISO-8859-9", "\xC4\xB0"},
      {"0x16 is reserved", "\x16" "a", "ISO-8859-9", "a"},
      {"0x1E is reserved", "\x1E" "a", "ISO-8859-9", "a"},
      {"0x1F is compressed: not read", "\x1F\x01" "abc", "ISO-8859-9", ""},
      {"0x00 first is a control, then the default table", s("\x00" "abc\xDD", 5), "ISO-8859-9",
       "abc\xC4\xB0"},
      {"0x11 UCS-2, big-endian", s("\x11\x00M\x00\xFC\x20\xAC", 7), "ISO-8859-9",
       "M\xC3\xBC\xE2\x82\xAC"},
      {"0x11 the control below the blank dropped, the blank and a tab kept",
       s("\x11\x00M\x00\x1F\x00 \x00\x09\x00N", 11), "ISO-8859-9", "M \tN"},
      {"0x11 with a character cut short", s("\x11\x00M\x00", 4), "ISO-8859-9", "M" + fffd},
      {"0x11 with a surrogate", "\x11\xD8\x3D\xDC\xFA", "ISO-8859-9", fffd + fffd},
      {"0x11 the first and last surrogate, and the characters around them",
       s("\x11\xD7\xFF\xD8\x00\xDF\xFF\xE0\x00", 9), "ISO-8859-9",
       "\xED\x9F\xBF" + fffd + fffd + "\xEE\x80\x80"},
      {"0x11 control codes", s("\x11\x00\x8A\xE0\x8A\x00\x86\xE0\x87\x00\x0D\x00\x0A\x00\x41", 15),
       "ISO-8859-9", "\n\n\nA"},
      {"0x11 the private controls U+E080 to U+E09F dropped, the characters around them kept",
       s("\x11\xE0\x7F\xE0\x80\xE0\x9F\xE0\xA0", 9), "ISO-8859-9",
       "\xEE\x81\xBF\xEE\x82\xA0"},
      {"0x12 KS X 1001", "\x12\xB0\xA1", "ISO-8859-9", "\xEA\xB0\x80"},
      {"0x12 with a lead byte at the end", "\x12" "A\xB0", "ISO-8859-9", "A" + fffd},
      {"0x12 a lead byte before ASCII, 0xA0, 0xFF: each byte kept or U+FFFD",
       "\x12\xB0" "A\xA0\xA1\xFF\xA1" "B", "ISO-8859-9", fffd + "A" + fffd + fffd + fffd + fffd + "B"},
      {"0x13 GB 2312", "\x13\xD6\xD0", "ISO-8859-9", "\xE4\xB8\xAD"},
      {"0x13 the first lead byte, 0xA1: the ideographic space", "\x13\xA1\xA1", "ISO-8859-9",
       "\xE3\x80\x80"},
      {"0x13 the last lead byte, 0xFE, with a trail byte: one unassigned character",
       "\x13\xFE\xA1z", "ISO-8859-9", fffd + "z"},
      {"0x12 the last lead byte, 0xFE, with a trail byte: one unassigned character",
       "\x12\xFE\xFEz", "ISO-8859-9", fffd + "z"},
      {"0x14 Big5 subset as UCS-2", "\x14\x4E\x2D", "ISO-8859-9", "\xE4\xB8\xAD"},
      {"0x15 UTF-8 keeps its continuation byte 0x8A", "\x15M\xC3\xBC\xC3\x8A", "ISO-8859-9",
       "M\xC3\xBC\xC3\x8A"},
      {"0x15 malformed UTF-8", "\x15" "a\xC3(b\xE2\x82", "ISO-8859-9", "a" + fffd + "(b" + fffd},
      {"0x15 overlong and past U+10FFFF", "\x15\xC0\xAF\xF4\x90\x80\x80" "z", "ISO-8859-9",
       fffd + fffd + fffd + fffd + fffd + fffd + "z"},
      {"0x15 control codes", "\x15\xC2\x8A\xC2\x86x\xEE\x82\x8A", "ISO-8859-9", "\nx\n"},
      {"0x15 the private controls U+E080 to U+E09F dropped, the characters around them kept",
       "\x15\xEE\x81\xBF\xEE\x82\x80\xEE\x82\x9F\xEE\x82\xA0", "ISO-8859-9",
       "\xEE\x81\xBF\xEE\x82\xA0"},
      {"0x15 a lead byte before DEL: U+FFFD, the DEL dropped", "\x15" "a\xC2\x7F" "b",
       "ISO-8859-9", "a" + fffd + "b"},
      {"switches within a text by 0x07 and 0x0B; 0x08 and 0x0C switch nothing",
       "a\x07\xA1" "b\x08\xA1" "c\x0B\xA4" "d\x0C\xA4", "ISO-8859-9",
       "a\xE0\xB8\x81" "b\xE0\xB8\x81" "c\xE2\x82\xAC" "d\xE2\x82\xAC"},
      {"switches within a text", s("Teil \x05\xDD \x01\xB0 \x10\x00\x02\xA1", 15), "ISO-8859-1",
       "Teil \xC4\xB0 \xD0\x90 \xC4\x84"},
      {"tab and line feed within a text switch nothing", "a\x09" "b\x0A" "c\xDD", "ISO-8859-9",
       "a\tb\nc\xC4\xB0"},
      {"single-byte control codes", "a\x8A" "b\x86" "c\x87" "d\x9F" "e\x0D\x0A" "f\x0D" "g\x1C" "h\x7F" "i",
       "ISO-8859-9", "a\nbcde\nf\nghi"},
      {"a line feed after a carriage return's is a line of its own", "e\x0D\x0A\x0A" "f\x0D\x0D" "g",
       "ISO-8859-9", "e\n\nf\n\ng"},
      {"ISO 6937: marks with letters", "\xC1" "a\xC2" "E\xC8" "u\xCF" "A\xC1N", "ISO-6937",
       "\xC3\xA0\xC3\x89\xC3\xBC\xC7\x8D\xC7\xB8"},
      {"ISO 6937: a letter Unicode has no precomposed form of", "\xC5q", "ISO-6937", "q\xCC\x84"},
      {"ISO 6937: a mark before a blank is the spacing accent", "\xC8 \xC2 ", "ISO-6937",
       "\xC2\xA8\xC2\xB4"},
      {"ISO 6937: a mark before anything else or at the end", "\xC2" "1\xC1\xC2" "e a\xC1",
       "ISO-6937", "1\xC3\xA9 a"},
      {"ISO 6937: an undefined mark", "\xC9" "e", "ISO-6937", "e"},
      {"ISO 6937: where the standard departs from glibc", "\xA4\xD0\xE2", "ISO-6937",
       "\xE2\x82\xAC\xE2\x80\x95\xC4\x90"},
      {"nothing", "", "ISO-8859-9", ""},
  };
}

#endif  // CRID_TESTS_GUIDE_TEXTS_H_
