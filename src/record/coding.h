// Decoding of the crid file's integers and texts.
//
// Integers are two's-complement, most significant byte first, 2, 4 or 8
// bytes wide. They are assembled by shifts of unsigned bytes, so the host's
// byte order and word size never matter. Text bytes are decoded one by one:
// 0x00 and 0x05 are dropped, 0x8A becomes a line feed, every other byte is
// kept as stored.
#ifndef CRID_RECORD_CODING_H_
#define CRID_RECORD_CODING_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

// The signed integer of Int's width stored big-endian at `p`.
template <typename Int>
Int decode_big_endian(const unsigned char* p) {
  using Unsigned = std::make_unsigned_t<Int>;
  std::uint64_t bits = 0;
  for (std::size_t k = 0; k < sizeof(Int); ++k) bits = (bits << 8) | p[k];
  Unsigned u = static_cast<Unsigned>(bits);
  if (u <= static_cast<Unsigned>(std::numeric_limits<Int>::max())) {
    return static_cast<Int>(u);
  }
  // Top bit set: the value is -(~u) - 1, formed without overflow.
  return static_cast<Int>(-static_cast<Int>(static_cast<Unsigned>(~u)) - 1);
}

// Whether a stored text byte is not kept as it is.
inline bool is_coded_byte(unsigned char c) {
  return c == 0x00 || c == 0x05 || c == 0x8A;
}

// How many of the `count` stored text bytes at `p` come before the first
// that is not kept as it is.
inline std::size_t plain_run(const unsigned char* p, std::size_t count) {
  // Eight bytes at a time while none of them is coded: a word has a zero
  // byte exactly when (w - 0x01..01) & ~w & 0x80..80 is not 0, and w has a
  // byte b exactly when w ^ (b..b) has a zero byte.
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
  const auto has_zero = [](std::uint64_t w) { return ((w - kOnes) & ~w & kHighs) != 0; };
  std::size_t plain = 0;
  for (std::uint64_t w; plain + 8 <= count; plain += 8) {
    std::memcpy(&w, p + plain, 8);
    if (has_zero(w) || has_zero(w ^ (kOnes * 0x05)) || has_zero(w ^ (kOnes * 0x8A))) break;
  }
  while (plain < count && !is_coded_byte(p[plain])) ++plain;
  return plain;
}

// Appends the decoded form of `count` stored text bytes to `text`, the
// first `plain` of which (plain_run) are kept as they are.
inline void decode_text(const unsigned char* p, std::size_t count, std::size_t plain,
                        std::string& text) {
  for (std::size_t k = 0;;) {
    text.append(reinterpret_cast<const char*>(p + k), plain);
    k += plain;
    if (k == count) return;
    switch (p[k]) {
      case 0x00:
        // A run of zero bytes, as in a sparse file, is passed over a word
        // at a time.
        for (std::uint64_t word; k + 9 <= count; k += 8) {
          std::memcpy(&word, p + k + 1, 8);
          if (word != 0) break;
        }
        break;
      case 0x8A:
        text += '\n';
        break;
      default:  // 0x05
        break;
    }
    ++k;
    plain = plain_run(p + k, count - k);
  }
}

// Appends the decoded form of `count` stored text bytes to `text`.
inline void decode_text(const unsigned char* p, std::size_t count, std::string& text) {
  decode_text(p, count, plain_run(p, count), text);
}

// The decoded form of `count` stored text bytes, its room no more than
// `count` bytes.
inline std::string decoded_text(const unsigned char* p, std::size_t count) {
  const std::size_t plain = plain_run(p, count);
  // Made at its size, not reserved: reserving from the short form would
  // double a short text's room.
  if (plain == count) return std::string(reinterpret_cast<const char*>(p), count);
  std::string text(count, '\0');
  text.clear();
  decode_text(p, count, plain, text);
  return text;
}

#endif  // CRID_RECORD_CODING_H_
