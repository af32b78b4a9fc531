// The programme guide's texts decoded by their own tables.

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

// The marks 0xC1-0xCF combine in ISO/IEC 6937 alone, and nothing but the
// three bytes 0x10 0x00 NN switches the table within a text.
TEST(GuideTextTest, MarksAndSwitchesWithinAText) {
  using s = std::string;
  struct Case {
    const char* what;
    std::string stored, charset, utf8;
  };
  const Case cases[] = {
      {"ISO 6937: control codes among the text", "a\x8A" "b\x86" "c\x0D\x0A" "d\x1C" "e\x7F" "f\x9F" "g",
       "ISO-6937", "a\nbc\ndefg"},
      {"ISO 6937: a 0x10 cut short within the text", s("a\xC8" "a\x10\x00", 5), "ISO-6937",
       "a\xC3\xA4"},
      {"ISO 6937: an undefined mark before a blank leaves the blank", "a\xC9 b\xC9", "ISO-6937",
       "a b"},
      {"ISO 6937: a switch to ISO 8859-5 makes 0xC8 a letter", "\xC8" "a\x01\xC8" "a\xC2 ",
       "ISO-6937", "\xC3\xA4\xD0\xA8" "a\xD0\xA2 "},
      {"ISO 6937: a switch by 0x10 0x00 0x01 makes 0xC2 a letter", s("\xC2" "e\x10\x00\x01\xC2" "e", 7),
       "ISO-6937", "\xC3\xA9\xC3\x82" "e"},
      {"a switch by 0x10 0x00 0x0A as the last three bytes is taken whole",
       s("Krimi\x10\x00\x0A", 8), "ISO-8859-1", "Krimi"},
      {"a switch by 0x10 0x00 0x09 as the last three bytes is taken whole", s("abc\x10\x00\x09", 6),
       "ISO-8859-1", "abc"},
      {"a control code before 0x00 and a table's number switches nothing",
       s("a\x86\x00\x05\xDD" "b\x1C\x00\x02\xA4", 10), "ISO-8859-1", "a\xC4\xB0" "b\xC2\xA4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Charset* charset = find_charset(c.charset);
    ASSERT_NE(charset, nullptr);
    EXPECT_EQ(hex(guide_text_to_utf8(c.stored, *charset)), hex(c.utf8));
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
// A two-byte text whose characters are each wider in UTF-8 than stored,
// of low bytes alone (U+4141) and of a high one (U+4E00), long and short:
// every character whole, and the text's room made as it grows.
TEST(GuideTextTest, WiderThanStored) {
  for (const std::size_t n : {1u, 7u, 8u, 9u, 1000u, 100000u}) {
    SCOPED_TRACE(n);
    std::string low, high, low_utf8, high_utf8;
    for (std::size_t k = 0; k < n; ++k) {
      low += "AA";
      low_utf8 += "\xE4\x85\x81";
      high += std::string("\x4E\x00", 2);
      high_utf8 += "\xE4\xB8\x80";
    }
    EXPECT_EQ(guide_text_to_utf8("\x11" + low, default_charset()), low_utf8);
    EXPECT_EQ(guide_text_to_utf8("\x11" + high + std::string("\x00\x41", 2), default_charset()),
              high_utf8 + "A");
    // Controls kept as they are once the room is full, and more after.
    const std::string tabs("\x00\x09\x00\x0A\x00\x09", 6);
    EXPECT_EQ(guide_text_to_utf8("\x11" + high + tabs + high, default_charset()),
              high_utf8 + "\t\n\t" + high_utf8);
  }
  // Every way the wide characters can fill the room made at the start
  // before plain ones or controls come: each kept, nothing past the text.
  for (std::size_t n = 1; n <= 64; ++n) {
    for (const char plain : {'A', '\t', '\n'}) {
      for (const std::size_t m : {1u, 2u, 3u, 20u}) {
        std::string stored = "\x11", utf8;
        for (std::size_t k = 0; k < n; ++k) {
          stored += std::string("\x4E\x00", 2);
          utf8 += "\xE4\xB8\x80";
        }
        for (std::size_t k = 0; k < m; ++k) {
          stored += std::string(1, '\0') + plain;
          utf8 += plain;
        }
        EXPECT_EQ(hex(guide_text_to_utf8(stored, default_charset())), hex(utf8)) << n << " " << m;
      }
    }
  }
}

TEST(GuideTextTest, RunsEndAnywhereInTheirWords) {
  struct Case {
    std::string selector;  // Or a first letter, which is shown.
    std::string stored, utf8;
  };
  const Case cases[] = {
      {"K", "\xFC", "\xC3\xBC"},       {"K", "\x7F", ""},     {"K", "\x8A", "\n"},
      {"K", "\r\n", "\n"},             {"K", "\t", "\t"},    {"K", "\x19", ""},
      {"K", "\rx\n", "\nx\n"},          {"K", "\r\r\n", "\n\n"}, {"\x15", "\rx\n", "\nx\n"},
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

}  // namespace
