/*
 * Looks up character tables and turns 8-bit text and file paths into UTF-8 through them. The
 * tables come from the included .inc and are constant, so the returned pointers and references
 * stay valid for the whole run and are not the caller's to free. A code point of 0 means "no
 * character" throughout, and both converters drop such bytes instead of writing a substitute.
 */
#include "present/charset.h"

#include <strings.h>

namespace {

// A row of a two-byte table: its cells `first` to `first + count - 1`
// (trail byte - 0xA1) are the table's cells from `start` on.
struct TwoByteRow {
  unsigned short start;
  unsigned char first;
  unsigned char count;
};

#include "present/charset_tables.inc"

char16_t two_byte(const TwoByteRow* rows, const char16_t* cells, unsigned char lead,
                  unsigned char trail) {
  if (lead < 0xA1 || lead > 0xFE || trail < 0xA1 || trail > 0xFE) return 0;
  const TwoByteRow& row = rows[lead - 0xA1];
  // The subtraction is meant to wrap: with `first` 3, trail 0xA1 gives 0 - 3, a huge unsigned
  // number, so the one comparison below rejects cells before the row's start as well as past its
  // end.
  const unsigned cell = static_cast<unsigned>(trail - 0xA1) - row.first;
  return cell < row.count ? cells[row.start + cell] : 0;
}

// Other names of tables.
struct Alias {
  const char* name;
  int part;
};
constexpr Alias kAliases[] = {{"latin1", 1}, {"latin9", 15}};

}  // namespace

const Charset* iso_8859(int part) {
  for (const Charset& c : kIso8859) {
    if (c.part == part) return &c;
  }
  return nullptr;
}

const Charset& iso_6937() { return kIso6937; }

// A mark in range is returned even where its `combining` is 0, so callers check that too.
const Iso6937Mark* iso_6937_mark(unsigned char byte) {
  if (byte < 0xC1 || byte > 0xCF) return nullptr;
  return &kIso6937Marks[byte - 0xC1];
}

char16_t ks_x_1001(unsigned char lead, unsigned char trail) {
  return two_byte(kKsX1001Rows, kKsX1001Cells, lead, trail);
}

char16_t gb_2312(unsigned char lead, unsigned char trail) {
  return two_byte(kGb2312Rows, kGb2312Cells, lead, trail);
}

const Charset* find_charset(const std::string& name) {
  for (const Charset& c : kIso8859) {
    if (::strcasecmp(c.name, name.c_str()) == 0) return &c;
  }
  if (::strcasecmp(kIso6937.name, name.c_str()) == 0) return &kIso6937;
  for (const Alias& a : kAliases) {
    // The number is the ISO 8859 part, not the Latin number: latin9 leads to part 15, while
    // ISO-8859-9 is found by its own name above.
    if (::strcasecmp(a.name, name.c_str()) == 0) return iso_8859(a.part);
  }
  return nullptr;
}

const Charset& default_charset() { return *iso_8859(9); }

std::string charset_names() {
  std::string names;
  for (const Charset& c : kIso8859) names += (names.empty() ? "" : ", ") + std::string(c.name);
  names += std::string(", ") + kIso6937.name;
  for (const Alias& a : kAliases) names += std::string(", ") + a.name;
  return names;
}

void append_utf8(std::string& out, char32_t c) {
  char bytes[4];
  out.append(bytes, static_cast<std::size_t>(put_utf8(bytes, c) - bytes));
}

std::string text_to_utf8(const std::string& text, const Charset& charset) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  // Printable ASCII, all of most such texts, is kept as it is.
  std::size_t at = printable_ascii_run(p, n);
  if (at == n) return text;
  std::string out;
  out.reserve(n);
  out.append(text, 0, at);
  while (at < n) {
    // The run before ended here, so this byte is a control code, 0x7F or above; those below 0x80
    // come back unchanged, except NUL, which is dropped.
    const char32_t c = charset.code_point(p[at++]);
    if (c != 0) append_utf8(out, c);
    const std::size_t run = printable_ascii_run(p + at, n - at);
    out.append(text, at, run);
    at += run;
  }
  return out;
}

bool is_utf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t at = 0, n = text.size(); at < n;) {
    const std::size_t length = utf8_length(p + at, n - at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string path_to_utf8(const std::string& path, const Charset& charset) {
  std::string out;
  out.reserve(path.size());
  const auto* p = reinterpret_cast<const unsigned char*>(path.data());
  for (std::size_t at = 0, n = path.size(); at < n;) {
    if (p[at] >= 0x20 && p[at] < 0x7F) {
      const std::size_t run = printable_ascii_run(p + at, n - at);
      out.append(path, at, run);
      at += run;
      continue;
    }
    // UTF-8 is tried first: C3 A9 stays one character even if the table has both bytes, while E9
    // before an ASCII letter is no valid sequence and goes through the table alone.
    const std::size_t length = utf8_length(p + at, n - at);
    if (length == 0) {
      const char32_t c = charset.code_point(p[at]);
      if (c != 0) append_utf8(out, c);
      at += 1;
    } else {
      if (p[at] != 0) out.append(path, at, length);  // No path holds a NUL.
      at += length;
    }
  }
  return out;
}
