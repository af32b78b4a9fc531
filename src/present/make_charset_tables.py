#!/usr/bin/env python3
"""Writes charset_tables.inc, the character tables of the programme guide's
texts, from the host C library's iconv (glibc's charmaps):

  - the upper halves (0xA0 to 0xFF) of ISO/IEC 8859-1 to -11 and -13 to -15;
  - ISO/IEC 6937 as ETSI EN 300 468 Figure A.1 has it: glibc's ISO_6937 with
    the euro sign at 0xA4, U+2015 at 0xD0 and U+0110 at 0xE2, and for each
    non-spacing mark 0xC1 to 0xCF the letters A-Z and a-z it composes with
    (precomposed where Unicode has the character, by Python's Unicode
    database), its spacing form (the mark before a blank) and its combining
    form;
  - KS X 1001 (as EUC-KR) and GB 2312 (as EUC-CN): of each of the 94 rows
    the cells from its first filled one to its last (TwoByteRow).

A cell the table does not define is 0. Run it again to write the file
anew; with --check it only compares the file with what it would write.
"""

import ctypes
import ctypes.util
import os
import sys
import unicodedata

libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
libc.iconv_open.restype = ctypes.c_void_p
libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
libc.iconv.restype = ctypes.c_size_t
libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p),
                       ctypes.POINTER(ctypes.c_size_t), ctypes.POINTER(ctypes.c_char_p),
                       ctypes.POINTER(ctypes.c_size_t)]
libc.iconv_close.argtypes = [ctypes.c_void_p]


def decode(data, table):
    """The text iconv makes of `data` in `table`, or None where it fails."""
    cd = libc.iconv_open(b"UTF-32BE", table.encode())
    if cd in (None, ctypes.c_void_p(-1).value):
        sys.exit("no iconv module for " + table)
    inbuf = ctypes.create_string_buffer(data, len(data))
    out = ctypes.create_string_buffer(64)
    in_p = ctypes.c_char_p(ctypes.addressof(inbuf))
    out_p = ctypes.c_char_p(ctypes.addressof(out))
    in_left = ctypes.c_size_t(len(data))
    out_left = ctypes.c_size_t(64)
    result = libc.iconv(cd, ctypes.byref(in_p), ctypes.byref(in_left), ctypes.byref(out_p),
                        ctypes.byref(out_left))
    if result != ctypes.c_size_t(-1).value:
        # Flush any state, such as a mark that waits for its letter.
        result = libc.iconv(cd, None, None, ctypes.byref(out_p), ctypes.byref(out_left))
    libc.iconv_close(cd)
    if result == ctypes.c_size_t(-1).value or in_left.value != 0:
        return None
    return out.raw[:64 - out_left.value].decode("utf-32-be")


def code(data, table):
    """The one code point of `data` in `table`, or 0."""
    text = decode(data, table)
    return ord(text) if text is not None and len(text) == 1 else 0


# The euro sign, the horizontal bar and D with stroke, where the standard's
# table departs from glibc's ISO_6937.
FIGURE_A1 = {0xA4: 0x20AC, 0xD0: 0x2015, 0xE2: 0x0110}
LETTERS = [chr(c) for c in range(ord("A"), ord("Z") + 1)] + \
          [chr(c) for c in range(ord("a"), ord("z") + 1)]


def rows(values, per_line, width):
    lines = []
    for at in range(0, len(values), per_line):
        lines.append("    " + " ".join("0x%0*X," % (width, v) for v in values[at:at + per_line]))
    return "\n".join(lines)


def single_byte(name):
    return [code(bytes([b]), name) for b in range(0xA0, 0x100)]


def main():
    out = []
    out.append("// Made by make_charset_tables.py from the host's iconv; do not edit.\n")
    out.append("// The upper halves, 0xA0 to 0xFF, of the ISO/IEC 8859 parts; 0 where a")
    out.append("// part defines no character.")
    parts = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15]
    out.append("constexpr Charset kIso8859[] = {")
    for n in parts:
        out.append("  {\"ISO-8859-%d\", %d, {\n%s\n  }}," % (n, n, rows(single_byte("ISO-8859-%d" % n), 8, 4)))
    out.append("};\n")

    upper = single_byte("ISO_6937")
    for b, c in FIGURE_A1.items():
        upper[b - 0xA0] = c
    for mark in range(0xC1, 0xD0):
        upper[mark - 0xA0] = 0
    out.append("// ISO/IEC 6937 as ETSI EN 300 468 Figure A.1 has it; the non-spacing")
    out.append("// marks 0xC1 to 0xCF are 0 here and in kIso6937Marks.")
    out.append("constexpr Charset kIso6937 = {\"ISO-6937\", 0, {\n%s\n}};\n" % rows(upper, 8, 4))

    out.append("// Each non-spacing mark 0xC1 to 0xCF: its combining form, its spacing")
    out.append("// form (before a blank), and A-Z, a-z with it, precomposed where Unicode")
    out.append("// has the character (NFC), else 0 (the letter, then the combining form).")
    out.append("// A mark the table does not define is all 0.")
    out.append("constexpr Iso6937Mark kIso6937Marks[15] = {")
    for mark in range(0xC1, 0xD0):
        # The combining form: what the mark adds to a letter it composes
        # with in glibc's table.
        combining = 0
        for letter in LETTERS:
            text = decode(bytes([mark]) + letter.encode(), "ISO_6937")
            if text is not None and len(text) == 1 and text != letter:
                parts_of = unicodedata.normalize("NFD", text)
                if len(parts_of) == 2 and parts_of[0] == letter:
                    combining = ord(parts_of[1])
                    break
        composed = []
        spacing = 0
        if combining:
            # Every letter with the mark, composed by Unicode (NFC).
            for letter in LETTERS:
                text = unicodedata.normalize("NFC", letter + chr(combining))
                composed.append(ord(text) if len(text) == 1 else 0)
            # The spacing form: glibc's, else the character Unicode names
            # like the mark without "COMBINING".
            spacing = code(bytes([mark, 0x20]), "ISO_6937")
            if not spacing:
                name = unicodedata.name(chr(combining)).replace("COMBINING ", "")
                spacing = ord(unicodedata.lookup(name))
        else:
            composed = [0] * len(LETTERS)
        out.append("  {0x%04X, 0x%04X, {\n%s\n  }}," % (combining, spacing, rows(composed, 8, 4)))
    out.append("};\n")

    for name, table, ident in (("KS X 1001", "EUC-KR", "kKsX1001"), ("GB 2312", "EUC-CN", "kGb2312")):
        cells = []
        for lead in range(0xA1, 0xFF):
            for trail in range(0xA1, 0xFF):
                cells.append(code(bytes([lead, trail]), table))
        # Of each row only the cells from its first filled one to its last.
        spans = []
        kept = []
        for row in range(94):
            filled = [c for c in range(94) if cells[row * 94 + c]]
            first = filled[0] if filled else 0
            count = filled[-1] - first + 1 if filled else 0
            spans.append("{%d, %d, %d}," % (len(kept), first, count))
            kept.extend(cells[row * 94 + first:row * 94 + first + count])
        out.append("// %s, read as %s: of each row (lead byte - 0xA1) the cells (trail" % (name, table))
        out.append("// byte - 0xA1) from its first filled one on, which %sCells holds" % ident)
        out.append("// from `start`; 0 where it defines no character.")
        out.append("constexpr TwoByteRow %sRows[94] = {\n%s\n};" %
                   (ident, "\n".join("    " + " ".join(spans[at:at + 6]) for at in range(0, 94, 6))))
        out.append("constexpr char16_t %sCells[%d] = {\n%s\n};\n" % (ident, len(kept), rows(kept, 10, 4)))

    text = "\n".join(out)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "charset_tables.inc")
    if len(sys.argv) > 1 and sys.argv[1] == "--check":
        with open(path) as f:
            if f.read() != text:
                sys.exit(path + " is not what make_charset_tables.py writes")
        return
    with open(path, "w") as f:
        f.write(text)


main()
