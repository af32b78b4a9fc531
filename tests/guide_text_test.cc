// The programme guide's texts decoded by their own tables, and the tables
// themselves against the host's iconv.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "guide_texts.h"
#include "present/charset.h"
#include "present/guide_text.h"
#include "test_support.h"
#include "utf8_oracle.h"

namespace {

TEST(GuideTextTest, EveryRowOfTheTable) {
  for (const GuideText& t : guide_texts()) {
    SCOPED_TRACE(t.what);
    const Charset* charset = find_charset(t.charset);
    ASSERT_NE(charset, nullptr);
    EXPECT_EQ(hex(guide_text_to_utf8(t.stored, *charset)), hex(t.utf8));
  }
}

// A UTF-8 text (0x15) decodes as UTF-8 by its definition, each maximal
// start of a valid sequence one U+FFFD, then by the control-code rules:
// every first byte from 0x80 and second byte from 0x20, each followed by
// bytes of every kind.
TEST(GuideTextTest, Utf8AsItsDefinition) {
  const unsigned char later[] = {0x00, 0x41, 0x80, 0xBF, 0xC0, 0xFF};
  std::string stored;
  for (unsigned first = 0x80; first < 256; ++first) {
    for (unsigned second = 0x20; second < 256; ++second) {
      if (second == 0x7F) continue;
      for (const unsigned char third : later) {
        for (const unsigned char fourth : later) {
          stored += static_cast<char>(first);
          stored += static_cast<char>(second);
          stored += static_cast<char>(third);
          stored += static_cast<char>(fourth);
        }
      }
    }
  }
  std::string expected;
  utf8_decode_by_definition(stored, [&](char32_t c) {
    if (c == 0x8A || c == 0xE08A) {
      expected += '\n';
    } else if (!(c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0xE080 && c < 0xE0A0))) {
      expected += utf8_form(c);
    }
  });
  const std::string decoded = guide_text_to_utf8("\x15" + stored, *find_charset("ISO-8859-9"));
  ASSERT_EQ(decoded.size(), expected.size());
  for (std::size_t at = 0; at < decoded.size(); at += 4096) {
    ASSERT_EQ(hex(decoded.substr(at, 4096)), hex(expected.substr(at, 4096))) << at;
  }
}

// A text of printable bytes without a selector decodes under the default
// table to what every byte through that table gives.
TEST(GuideTextTest, PrintableBytesDecodeAsEachByteThroughTheTable) {
  std::string printable;
  for (int b = 0x20; b <= 0xFF; ++b) {
    if (b != 0x7F && (b < 0x80 || b >= 0xA0)) printable += static_cast<char>(b);
  }
  for (const char* name : {"ISO-8859-9", "ISO-8859-1", "ISO-8859-15", "ISO-8859-5"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(guide_text_to_utf8(printable, *find_charset(name)),
              text_to_utf8(printable, *find_charset(name)));
  }
}

// A byte that ends a run of printable ASCII decodes the same wherever it
// stands against the eight-byte words the run is scanned in and the 4 KiB
// it is written in, and the run after it too: in a single-byte table, in
// UTF-8, and where a selector switches the table.
TEST(GuideTextTest, RunsEndAnywhereInTheirWords) {
  struct Case {
    std::string selector;  // Or a first letter, which is shown.
    std::string stored, utf8;
  };
  const Case cases[] = {
      {"K", "\xFC", "\xC3\xBC"},       {"K", "\x7F", ""},     {"K", "\x8A", "\n"},
      {"K", "\r\n", "\n"},             {"K", "\t", "\t"},    {"K", "\x19", ""},
      {"K", "\x0B\xA4", "\xE2\x82\xAC"}, {"K", "\xFE", "\xC5\x9F"},
      {"\x15", "\xC3\xBC", "\xC3\xBC"}, {"\x15", "\xC2\x8A", "\n"},
      {"\x15", "\xFF", "\xEF\xBF\xBD"}, {"\x15", "\x7F", ""},
  };
  std::vector<std::size_t> places;
  for (std::size_t at = 0; at <= 17; ++at) places.push_back(at);
  for (std::size_t at = 4088; at <= 4100; ++at) places.push_back(at);
  for (const Case& c : cases) {
    for (const std::size_t before : places) {
      const std::size_t after = 17 - before % 18;
      const std::string stored =
          c.selector + std::string(before, 'a') + c.stored + std::string(after, 'b');
      const std::string shown = c.selector == "K" ? "K" : "";
      EXPECT_EQ(guide_text_to_utf8(stored, default_charset()),
                shown + std::string(before, 'a') + c.utf8 + std::string(after, 'b'))
          << hex(stored);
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
