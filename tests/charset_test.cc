// The character tables, against the host's iconv, and UTF-8 by its
// definition.

#include <string>

#include <gtest/gtest.h>

#include "present/charset.h"
#include "present/guide_text.h"
#include "test_support.h"
#include "utf8_oracle.h"

namespace {

TEST(CharsetTest, Utf8OfEveryLength) {
  struct Case {
    char32_t c;
    const char* utf8;
  };
  for (const Case& k : {Case{0x41, "A"}, Case{0x7F, "\x7F"}, Case{0x80, "\xC2\x80"},
                        Case{0x7FF, "\xDF\xBF"}, Case{0x800, "\xE0\xA0\x80"},
                        Case{0x20AC, "\xE2\x82\xAC"}, Case{0xFFFF, "\xEF\xBF\xBF"},
                        Case{0x10000, "\xF0\x90\x80\x80"}, Case{0x10FFFF, "\xF4\x8F\xBF\xBF"}}) {
    std::string out;
    append_utf8(out, k.c);
    EXPECT_EQ(out, k.utf8) << static_cast<unsigned>(k.c);
  }
}

// utf8_length and is_utf8 against UTF-8 by its definition: every first
// and second byte, each followed by bytes of every kind (continuation
// bits 00, 01, 10, 11; both ends of the continuation range); each valid
// sequence also cut one byte short.
TEST(CharsetTest, Utf8ValidationIsTheDefinitions) {
  const unsigned char later[] = {0x00, 0x41, 0x80, 0xBF, 0xC0};
  for (unsigned first = 0; first < 256; ++first) {
    for (unsigned second = 0; second < 256; ++second) {
      for (const unsigned char third : later) {
        for (const unsigned char fourth : later) {
          const unsigned char s[4] = {static_cast<unsigned char>(first),
                                      static_cast<unsigned char>(second), third, fourth};
          const std::string text(reinterpret_cast<const char*>(s), 4);
          char32_t c;
          const std::size_t length = utf8_valid_at(s, 4, c);
          ASSERT_EQ(utf8_length(s, 4), length) << hex(text);
          if (length > 1) {
            ASSERT_EQ(utf8_length(s, length - 1), 0u) << hex(text);
          }
          bool valid = true;
          for (std::size_t at = 0, next; valid && at < 4; at += next) {
            next = utf8_valid_at(s + at, 4 - at, c);
            valid = next != 0;
          }
          ASSERT_EQ(is_utf8(text), valid) << hex(text);
        }
      }
    }
  }
}

// Every cell of every single-byte table is what the host's iconv makes of
// it, or nothing where iconv fails; the control codes 0x80 to 0x9F have
// no character.
TEST(CharsetTest, SingleByteTablesMatchIconv) {
  for (int part = 1; part <= 16; ++part) {
    const std::string name = "ISO-8859-" + std::to_string(part);
    SCOPED_TRACE(name);
    const Charset* charset = find_charset(name);
    if (part == 12 || part == 16) {
      EXPECT_EQ(charset, nullptr);
      continue;
    }
    ASSERT_NE(charset, nullptr);
    EXPECT_EQ(iso_8859(part), charset);
    if (!has_iconv(name.c_str())) GTEST_SKIP() << "no iconv module for " << name;
    for (int b = 0x01; b <= 0xFF; ++b) {
      const unsigned char byte = static_cast<unsigned char>(b);
      std::string theirs, ours;
      if (b >= 0x80 && b < 0xA0) {
        EXPECT_EQ(charset->code_point(byte), 0u) << b;
        continue;
      }
      if (charset->code_point(byte) != 0) append_utf8(ours, charset->code_point(byte));
      if (!host_iconv(name, std::string(1, static_cast<char>(b)), theirs)) theirs.clear();
      EXPECT_EQ(hex(ours), hex(theirs)) << "byte " << b;
    }
  }
}

// ISO/IEC 6937 is glibc's ISO_6937 but at the three cells where the
// standard's Figure A.1 departs from it; each mark with a letter is what
// glibc composes, where it composes one character.
TEST(CharsetTest, Iso6937MatchesIconvButWhereTheStandardDeparts) {
  if (!has_iconv("ISO_6937")) GTEST_SKIP() << "no iconv module for ISO_6937";
  const Charset& table = iso_6937();
  EXPECT_EQ(find_charset("iso-6937"), &table);
  for (int b = 0xA0; b <= 0xFF; ++b) {
    if (b >= 0xC1 && b <= 0xCF) continue;  // The marks.
    const unsigned char byte = static_cast<unsigned char>(b);
    std::string theirs, ours;
    if (table.code_point(byte) != 0) append_utf8(ours, table.code_point(byte));
    if (!host_iconv("ISO_6937", std::string(1, static_cast<char>(b)), theirs)) theirs.clear();
    if (b == 0xA4) {
      EXPECT_EQ(ours, "\xE2\x82\xAC");  // The euro sign; glibc has '$'.
      EXPECT_NE(ours, theirs);
    } else if (b == 0xD0) {
      EXPECT_EQ(ours, "\xE2\x80\x95");  // U+2015; glibc has U+2014.
      EXPECT_NE(ours, theirs);
    } else if (b == 0xE2) {
      EXPECT_EQ(ours, "\xC4\x90");  // U+0110; glibc has U+00D0.
      EXPECT_NE(ours, theirs);
    } else {
      EXPECT_EQ(hex(ours), hex(theirs)) << "byte " << b;
    }
  }
  int composed = 0;
  for (int mark = 0xC1; mark <= 0xCF; ++mark) {
    for (const char letter : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) {
      const std::string stored = {static_cast<char>(mark), letter};
      std::string theirs;
      if (!host_iconv("ISO_6937", stored, theirs) || theirs.size() < 2) continue;
      EXPECT_EQ(hex(guide_text_to_utf8(stored, table)), hex(theirs)) << mark << letter;
      ++composed;
    }
  }
  EXPECT_GT(composed, 100);
}

// Every pair of KS X 1001 and GB 2312 is what iconv's EUC-KR and EUC-CN
// make of it, or nothing where they make none.
TEST(CharsetTest, TwoByteTablesMatchIconv) {
  struct Table {
    const char* iconv_name;
    char16_t (*cell)(unsigned char, unsigned char);
  };
  for (const Table& t : {Table{"EUC-KR", ks_x_1001}, Table{"EUC-CN", gb_2312}}) {
    SCOPED_TRACE(t.iconv_name);
    if (!has_iconv(t.iconv_name)) GTEST_SKIP() << "no iconv module for " << t.iconv_name;
    int defined = 0;
    for (int lead = 0xA1; lead <= 0xFE; ++lead) {
      for (int trail = 0xA1; trail <= 0xFE; ++trail) {
        std::string theirs, ours;
        const char16_t c = t.cell(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail));
        if (c != 0) append_utf8(ours, c);
        if (!host_iconv(t.iconv_name, {static_cast<char>(lead), static_cast<char>(trail)}, theirs)) {
          theirs.clear();
        }
        ASSERT_EQ(hex(ours), hex(theirs)) << lead << " " << trail;
        defined += c != 0;
      }
    }
    EXPECT_GT(defined, 7000);
    EXPECT_EQ(t.cell(0xA0, 0xA1), 0);
    EXPECT_EQ(t.cell(0xA1, 0xFF), 0);
  }
}

TEST(CharsetTest, NamesInAnyCaseAndAliases) {
  EXPECT_EQ(find_charset("iso-8859-15"), iso_8859(15));
  EXPECT_EQ(find_charset("LATIN1"), iso_8859(1));
  EXPECT_EQ(find_charset("latin9"), iso_8859(15));
  EXPECT_EQ(find_charset("ISO-8859-12"), nullptr);
  EXPECT_EQ(find_charset("ISO-8859-"), nullptr);
  EXPECT_EQ(find_charset("KOI8-R"), nullptr);
  EXPECT_EQ(&default_charset(), iso_8859(9));
  EXPECT_EQ(iso_8859(0), nullptr);
  EXPECT_EQ(iso_6937_mark(0xC0), nullptr);
  EXPECT_EQ(iso_6937_mark(0xD0), nullptr);
  ASSERT_NE(iso_6937_mark(0xCF), nullptr);
  EXPECT_EQ(iso_6937_mark(0xCF)->combining, 0x030C);
}

}  // namespace
