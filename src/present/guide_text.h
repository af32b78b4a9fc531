// The programme guide's texts as broadcast: strings of ETSI EN 300 468,
// Annex A, whose first byte may select their character table.
//
//   first byte        table
//   0x20-0xFF         the table for texts without a selector (--charset)
//   0x01-0x07,        ISO/IEC 8859-5 to -11, -13 to -15 (the byte + 4)
//   0x09-0x0B
//   0x10 0x00 NN      ISO/IEC 8859-NN, NN 0x01-0x0B and 0x0D-0x0F
//   0x11              ISO/IEC 10646, UCS-2 big-endian (the BMP)
//   0x12              KS X 1001, as EUC-KR
//   0x13              GB 2312, as EUC-CN
//   0x14              the Big5 subset of ISO/IEC 10646, as UCS-2
//   0x15              UTF-8
//   0x1F              compressed by an encoding_type_id: not read here
//   0x08, 0x0C-0x0F,  reserved: the selector's bytes are dropped and the
//   0x16-0x1E, other  rest read with the table for texts without one
//   0x10 forms
//
// The box joins a long text of several broadcast parts, each of which may
// start with its own selector: in a single-byte text, 0x01-0x07 and 0x0B
// and a 0x10 0x00 NN later in the text switch the table from there on.
#ifndef CRID_PRESENT_GUIDE_TEXT_H_
#define CRID_PRESENT_GUIDE_TEXT_H_

#include <string>

struct Charset;

// The stored bytes of a programme-guide text in UTF-8, the one decoder of
// every writer that shows Unicode. `without_selector` is the table of a
// text whose first byte selects none. Control codes: 0x8A (U+008A, U+E08A)
// and a line feed are a line feed, a carriage return alone or before a
// line feed is one, a tab stays; every other C0 and C1 control code, DEL,
// emphasis (0x86, 0x87) and a cell the table does not define are left out.
// In ISO/IEC 6937 a non-spacing mark (0xC1-0xCF) goes with the letter
// after it, precomposed where Unicode has the character, else as the
// letter and its combining mark; before a blank it is the spacing accent;
// before anything else, or at the end, it is left out. A malformed UTF-8
// sequence, a cut UCS-2 character and a two-byte character a table does
// not hold are U+FFFD each; the rest of the text is always read.
std::string guide_text_to_utf8(const std::string& stored, const Charset& without_selector);

#endif  // CRID_PRESENT_GUIDE_TEXT_H_
