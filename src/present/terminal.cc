/*
 * Copies text while turning controls into visible \xHH or <U+XXXX>, reading single bytes or, with
 * `utf8`, whole characters. message_text() takes that choice from the environment through
 * utf8_locale() and keeps no line layout; TextOut passes its own choice. Nothing is remembered
 * between calls, so a character split across two of them counts as invalid bytes.
 */
#include "present/terminal.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "present/charset.h"

namespace {

void escape(std::string& out, unsigned char byte) {
  static const char kHex[] = "0123456789abcdef";
  out.append("\\x").append(1, kHex[byte >> 4]).append(1, kHex[byte & 0xF]);
}

// Whether `c` sets or ends the writing direction of what follows it.
bool direction_control(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string terminal_text(const std::string& text, bool utf8, Layout layout) {
  const bool lines = layout == Layout::kLines;
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t at = 0, n = text.size(); at < n;) {
    const unsigned char b = p[at];
    if (b < 0x80) {
      // A carriage return alone would let later text overwrite the line, so it is kept only before
      // a line feed.
      const bool kept = lines && (b == '\t' || b == '\n' ||
                                  (b == '\r' && at + 1 < n && p[at + 1] == '\n'));
      if ((b < 0x20 && !kept) || b == 0x7F) {
        escape(out, b);
      } else {
        out += static_cast<char>(b);
      }
      ++at;
    } else if (!utf8) {
      if (b < 0xA0) {
        escape(out, b);
      } else {
        out += static_cast<char>(b);
      }
      ++at;
    } else {
      const Utf8Sequence s = utf8_sequence(p + at, n - at);
      const std::size_t length = s.length;
      const char32_t c = s.code_point;
      if (!s.valid || (c >= 0x80 && c < 0xA0)) {
        // A valid C1 character is escaped whole, U+009B as \xc2\x9b; an invalid sequence gives up
        // one byte, and decoding resumes at the next.
        const std::size_t shown = s.valid ? length : 1;
        for (std::size_t k = 0; k < shown; ++k) escape(out, p[at + k]);
        at += shown;
      } else if (direction_control(c)) {
        char name[16];
        std::snprintf(name, sizeof name, "<U+%04X>", static_cast<unsigned>(c));
        out += name;
        at += length;
      } else {
        out.append(text, at, length);
        at += length;
      }
    }
  }
  return out;
}

std::string message_text(const std::string& text) {
  return terminal_text(text, utf8_locale(), Layout::kOneLine);
}

bool utf8_locale() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    // The first non-empty variable decides alone: LC_ALL=C gives false even where LANG names
    // UTF-8.
    if (value == nullptr || *value == '\0') continue;
    // LANGUAGE_TERRITORY.CODESET@MODIFIER
    const std::string v = value;
    const std::size_t dot = v.find('.');
    if (dot == std::string::npos) return false;
    const std::size_t at = v.find('@', dot);
    // For "de_DE.UTF-8@euro" dot is 5 and at is 11, so 5 characters, "UTF-8", are taken; without a
    // modifier npos takes the rest.
    const std::string codeset = v.substr(dot + 1, at == std::string::npos ? at : at - dot - 1);
    return ::strcasecmp(codeset.c_str(), "utf-8") == 0 || ::strcasecmp(codeset.c_str(), "utf8") == 0;
  }
  return false;
}
