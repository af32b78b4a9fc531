// Text shown on a terminal, where no text or name may steer it.
#ifndef CRID_PRESENT_TERMINAL_H_
#define CRID_PRESENT_TERMINAL_H_

#include <cstddef>
#include <string>

// `text` safe to show on a terminal: every C0 control but tab and line
// feed, DEL and every C1 control as \xHH. With `utf8` (a UTF-8 terminal)
// the C1 controls are the characters U+0080 to U+009F, each of whose bytes
// is shown so, and so is each byte that is not part of valid UTF-8; else
// they are the bytes 0x80 to 0x9F.
std::string terminal_text(const std::string& text, bool utf8);

// Whether the locale's character set is UTF-8, by LC_ALL, LC_CTYPE and
// LANG as `locale` reads them (the first that is set and not empty), as a
// static program has no locale files to ask.
bool utf8_locale();

#endif  // CRID_PRESENT_TERMINAL_H_
