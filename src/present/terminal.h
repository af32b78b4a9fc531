// Text shown on a terminal, where no text or name may steer it: the one
// escaper of the report and the outputs on a terminal and of every message
// on standard error.
#ifndef CRID_PRESENT_TERMINAL_H_
#define CRID_PRESENT_TERMINAL_H_

#include <cstddef>
#include <string>

// What of a text's layout a terminal keeps.
enum class Layout {
  kLines,    // Tabs and line feeds, and a carriage return right before a
             // line feed (the line ends of CSV): an output's lines.
  kOneLine,  // None: a message's one line.
};

// `text` safe to show on a terminal: every C0 control but what `layout`
// keeps, DEL and every C1 control as \xHH. With `utf8` (a UTF-8 terminal)
// the C1 controls are the characters U+0080 to U+009F, each of whose bytes
// is shown so, and so is each byte that is not part of valid UTF-8; the
// controls of the writing direction (U+061C, U+200E, U+200F, U+202A to
// U+202E, U+2066 to U+2069), which reorder what follows them, are shown as
// <U+XXXX>. Without `utf8` the C1 controls are the bytes 0x80 to 0x9F.
std::string terminal_text(const std::string& text, bool utf8, Layout layout = Layout::kLines);

// `text` as a message on standard error shows it: terminal_text on one
// line, for the locale's terminal (utf8_locale).
std::string message_text(const std::string& text);

// Whether the locale's character set is UTF-8, by LC_ALL, LC_CTYPE and
// LANG as `locale` reads them (the first that is set and not empty), as a
// static program has no locale files to ask.
bool utf8_locale();

#endif  // CRID_PRESENT_TERMINAL_H_
