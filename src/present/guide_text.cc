#include "present/guide_text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "present/charset.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Appends decoded characters by the control-code rules. It writes
// straight into the text's bytes, made larger beforehand where they might
// not hold what comes, and cuts the text to what it wrote at the end.
class Out {
 public:
  // `expected` is about as many bytes as the whole text will take.
  Out(std::string& text, std::size_t expected) : text_(text) {
    text_.resize(expected);
    data_ = &text_[0];
  }
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;
  ~Out() { text_.resize(size_); }

  // A run of printable ASCII (printable_ascii_run), which stands for
  // itself.
  void ascii(const unsigned char* p, std::size_t n) {
    room(n);
    std::memcpy(data_ + size_, p, n);
    size_ += n;
    after_cr_ = false;
  }

  // Whether `c` is a character, not a control code: written as it is.
  static bool plain(char32_t c) { return c >= 0xA0 && (c < 0xE080 || c >= 0xE0A0); }

  // Room for `n` more bytes: where they go, to be ended by wrote().
  char* reserve(std::size_t n) {
    room(n);
    return data_ + size_;
  }
  // Ends what was written from reserve() up to `end`: printable ASCII and
  // plain characters.
  void wrote(char* end) {
    const auto size = static_cast<std::size_t>(end - data_);
    if (size != size_) after_cr_ = false;
    size_ = size;
  }

  void put(char32_t c) {
    if (plain(c)) {
      // A character, not a control code: the most frequent case.
      after_cr_ = false;
      room(4);
      size_ = static_cast<std::size_t>(put_utf8(data_ + size_, c) - data_);
      return;
    }
    if (c == '\n' || c == 0x8A || c == 0xE08A) {
      // A line feed right after a carriage return is already written.
      if (!after_cr_) byte('\n');
      after_cr_ = false;
      return;
    }
    if (c == '\r') {
      byte('\n');
      after_cr_ = true;
      return;
    }
    if ((c < 0x20 && c != '\t') || (c >= 0x7F && c < 0xA0) || (c >= 0xE080 && c < 0xE0A0)) {
      return;
    }
    after_cr_ = false;
    byte(static_cast<char>(c));
  }

 private:
  void byte(char b) {
    room(1);
    data_[size_++] = b;
  }
  // Makes room for `n` more bytes.
  void room(std::size_t n) {
    if (text_.size() - size_ >= n) return;
    text_.resize(std::max(2 * text_.size(), size_ + n));
    data_ = &text_[0];
  }

  std::string& text_;
  char* data_;
  std::size_t size_ = 0;
  bool after_cr_ = false;
};

// The table that the three bytes 0x10 0x00 `part` select, or nullptr.
const Charset* dynamic_table(unsigned char second, unsigned char part) {
  if (second != 0x00 || part == 0x00 || part == 0x0C || part > 0x0F) return nullptr;
  return iso_8859(part);
}

// The table that the one-byte selector `byte` names, or nullptr.
const Charset* fixed_table(unsigned char byte) {
  if ((byte >= 0x01 && byte <= 0x07) || (byte >= 0x09 && byte <= 0x0B)) {
    return iso_8859(byte + 4);
  }
  return nullptr;
}

// A single-byte text from `at`: its table may switch within it.
void single_byte(const unsigned char* p, std::size_t n, std::size_t at, const Charset* table,
                 Out& out) {
  while (at < n) {
    // Printable ASCII and the table's characters, at most three bytes
    // each, written straight on, up to 4 KiB of the text at a time.
    const std::size_t stop = std::min(n, at + 4096);
    char* w = out.reserve(3 * (stop - at));
    while (at < stop) {
      const unsigned char b = p[at];
      if (b >= 0x20 && b < 0x7F) {
        *w++ = static_cast<char>(b);
      } else if (b >= 0xA0 && (table->part != 0 || b < 0xC1 || b > 0xCF) &&
                 Out::plain(table->upper[b - 0xA0])) {
        // Not a selector, nor a mark of ISO/IEC 6937, and defined.
        w = put_utf8(w, table->upper[b - 0xA0]);
      } else {
        break;
      }
      ++at;
    }
    out.wrote(w);
    if (at == stop) continue;
    const unsigned char b = p[at];
    if (b >= 0xA0 && (table->part != 0 || b < 0xC1 || b > 0xCF)) {
      // The table's character: here one it does not define.
      out.put(table->upper[b - 0xA0]);
      ++at;
      continue;
    }
    // A selector of a later part of the text: 0x01-0x07, 0x0B, 0x10 0x00 NN.
    if ((b >= 0x01 && b <= 0x07) || b == 0x0B) {
      table = fixed_table(b);
      ++at;
      continue;
    }
    if (b == 0x10 && at + 2 < n && dynamic_table(p[at + 1], p[at + 2]) != nullptr) {
      table = dynamic_table(p[at + 1], p[at + 2]);
      at += 3;
      continue;
    }
    if (table->part == 0 && b >= 0xC1 && b <= 0xCF) {
      // A mark of ISO/IEC 6937 with what follows it.
      const Iso6937Mark& mark = *iso_6937_mark(b);
      const unsigned char next = at + 1 < n ? p[at + 1] : 0;
      const bool upper = next >= 'A' && next <= 'Z', lower = next >= 'a' && next <= 'z';
      if (mark.combining != 0 && (upper || lower)) {
        const char16_t composed = mark.letters[upper ? next - 'A' : 26 + next - 'a'];
        if (composed != 0) {
          out.put(composed);
        } else {
          out.put(next);
          out.put(mark.combining);
        }
        at += 2;
      } else if (mark.combining != 0 && next == ' ') {
        out.put(mark.spacing);
        at += 2;
      } else {
        ++at;  // Before anything else, at the end, or undefined: left out.
      }
      continue;
    }
    // A control code, or the table's character: 0, a control code too,
    // where it has none.
    out.put(b >= 0x80 && b < 0xA0 ? b : table->code_point(b));
    ++at;
  }
}

// UCS-2, big-endian, from `at`; a surrogate is no character of the BMP.
void ucs2(const unsigned char* p, std::size_t n, std::size_t at, Out& out) {
  for (; at + 1 < n; at += 2) {
    const char32_t c = static_cast<char32_t>(p[at]) << 8 | p[at + 1];
    out.put(c >= 0xD800 && c <= 0xDFFF ? kReplacement : c);
  }
  if (at < n) out.put(kReplacement);
}

// UTF-8 from `at`; each maximal part of a malformed sequence is U+FFFD.
void utf8(const unsigned char* p, std::size_t n, std::size_t at, Out& out) {
  while (at < n) {
    const unsigned char b = p[at];
    if (b >= 0x20 && b < 0x7F) {
      const std::size_t run = printable_ascii_run(p + at, n - at);
      out.ascii(p + at, run);
      at += run;
      continue;
    }
    const Utf8Sequence s = utf8_sequence(p + at, n - at);
    out.put(s.valid ? s.code_point : kReplacement);
    at += s.length;
  }
}

// EUC-KR or EUC-CN from `at`, by `cell`.
void euc(const unsigned char* p, std::size_t n, std::size_t at,
         char16_t (*cell)(unsigned char, unsigned char), Out& out) {
  while (at < n) {
    const unsigned char b = p[at];
    if (b < 0xA0) {
      out.put(b);  // ASCII, or a control code.
      ++at;
    } else if (b <= 0xFE && b >= 0xA1 && at + 1 < n && p[at + 1] >= 0xA1 && p[at + 1] <= 0xFE) {
      const char16_t c = cell(b, p[at + 1]);
      out.put(c != 0 ? c : kReplacement);
      at += 2;
    } else {
      out.put(kReplacement);
      ++at;
    }
  }
}

// The text p[0..n), n > 0, by its first byte's table.
void decode(const unsigned char* p, std::size_t n, const Charset& without_selector, Out& out) {
  const unsigned char first = p[0];
  if (first >= 0x20) {
    single_byte(p, n, 0, &without_selector, out);
  } else if (const Charset* fixed = fixed_table(first)) {
    single_byte(p, n, 1, fixed, out);
  } else if (first == 0x10) {
    const Charset* dynamic = n >= 3 ? dynamic_table(p[1], p[2]) : nullptr;
    single_byte(p, n, std::min<std::size_t>(n, 3), dynamic ? dynamic : &without_selector, out);
  } else if (first == 0x11 || first == 0x14) {
    ucs2(p, n, 1, out);
  } else if (first == 0x12) {
    euc(p, n, 1, ks_x_1001, out);
  } else if (first == 0x13) {
    euc(p, n, 1, gb_2312, out);
  } else if (first == 0x15) {
    utf8(p, n, 1, out);
  } else if (first == 0x1F) {
    // Compressed by an encoding_type_id: nothing to be read here.
  } else {
    // Reserved, or 0x00 (no selector, a control code): the one byte left
    // out, the rest in the default table.
    single_byte(p, n, 1, &without_selector, out);
  }
}

}  // namespace

std::string guide_text_to_utf8(const std::string& stored, const Charset& without_selector) {
  std::string text;
  if (stored.empty()) return text;
  {
    // Room for three bytes for each byte past ASCII, one for each other:
    // what a single-byte text takes at the most, made once, so that a long
    // text is never copied into a larger buffer.
    std::size_t high = 0;
    for (const char c : stored) high += static_cast<unsigned char>(c) >> 7;
    Out out(text, stored.size() + 2 * high + 16);
    decode(reinterpret_cast<const unsigned char*>(stored.data()), stored.size(),
           without_selector, out);
  }
  return text;
}
