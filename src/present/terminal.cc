#include "present/terminal.h"

#include <cstdlib>
#include <strings.h>

#include "present/charset.h"

namespace {

void escape(std::string& out, unsigned char byte) {
  static const char kHex[] = "0123456789abcdef";
  out.append("\\x").append(1, kHex[byte >> 4]).append(1, kHex[byte & 0xF]);
}

}  // namespace

std::string terminal_text(const std::string& text, bool utf8) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t at = 0, n = text.size(); at < n;) {
    const unsigned char b = p[at];
    if (b < 0x80) {
      if ((b < 0x20 && b != '\t' && b != '\n') || b == 0x7F) {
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
      const std::size_t length = utf8_length(p + at, n - at);
      // U+0080 to U+009F are C2 80 to C2 9F.
      if (length == 0 || (b == 0xC2 && p[at + 1] < 0xA0)) {
        const std::size_t shown = length == 0 ? 1 : length;
        for (std::size_t k = 0; k < shown; ++k) escape(out, p[at + k]);
        at += shown;
      } else {
        out.append(text, at, length);
        at += length;
      }
    }
  }
  return out;
}

bool utf8_locale() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    // LANGUAGE_TERRITORY.CODESET@MODIFIER
    const std::string v = value;
    const std::size_t dot = v.find('.');
    if (dot == std::string::npos) return false;
    const std::size_t at = v.find('@', dot);
    const std::string codeset = v.substr(dot + 1, at == std::string::npos ? at : at - dot - 1);
    return ::strcasecmp(codeset.c_str(), "utf-8") == 0 || ::strcasecmp(codeset.c_str(), "utf8") == 0;
  }
  return false;
}
