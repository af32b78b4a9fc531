// What a terminal is shown of a text.

#include <string>

#include <gtest/gtest.h>

#include "present/terminal.h"
#include "present/text_out.h"
#include "record/sink.h"
#include "test_support.h"

namespace {

// The one escaper of what a terminal shows: the lines of an output keep
// tabs, line feeds and a carriage return before a line feed, a message's
// one line none of them; under UTF-8 the C1 characters and bytes that are
// no part of UTF-8 are \xHH and the controls of the writing direction
// <U+XXXX>, their neighbours kept; without UTF-8 each byte 0x80-0x9F is.
TEST(TerminalTextTest, ShowsNothingThatSteersTheTerminal) {
  struct Case {
    std::string text;
    bool utf8;
    Layout layout;
    std::string shown;
  };
  for (const Case& c : {
           Case{"a\tb\nc\r\nd\re\r", false, Layout::kLines, "a\tb\nc\r\nd\\x0de\\x0d"},
           Case{"a\tb\nc\r\n", true, Layout::kOneLine, "a\\x09b\\x0ac\\x0d\\x0a"},
           Case{"\x1b[2J\x07\x7f\x9b" "1m\xa0\xc3\x84", false, Layout::kLines,
                "\\x1b[2J\\x07\\x7f\\x9b" "1m\xa0\xc3\\x84"},
           Case{"\xc3\x84\xc2\x9b\xc2\xa0\x9b\xe2\x80", true, Layout::kLines,
                "\xc3\x84\\xc2\\x9b\xc2\xa0\\x9b\\xe2\\x80"},
           Case{"\xe2\x80\xad\xe2\x80\xae\xe2\x81\xa9\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", true,
                Layout::kLines, "<U+202D><U+202E><U+2069><U+200E><U+200F><U+061C>"},
           // Their neighbours are no controls.
           Case{"\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xe2\x80\x8d", true,
                Layout::kLines, "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xe2\x80\x8d"},
           Case{"\xe2\x80\xae", false, Layout::kLines, "\xe2\\x80\xae"},
       }) {
    SCOPED_TRACE(hex(c.text));
    EXPECT_EQ(terminal_text(c.text, c.utf8, c.layout), c.shown);
  }
}

// Text handed to a UTF-8 terminal in pieces shows as the whole would: a
// piece ends after the last whole character (less than one character is
// held back), whatever the characters' lengths and wherever a piece would
// end; a text that ends inside a character shows those bytes escaped.
TEST(TerminalTextTest, PiecesForATerminalKeepCharactersWhole) {
  struct Writes : Sink {
    bool write(const char* bytes, std::size_t count) override {
      shown.append(bytes, count);
      return true;
    }
    std::string shown;
  };
  for (const std::string c : {"\xc3\xa9", "\xe0\xa0\x80", "\xe2\x82\xac", "\xf0\x90\x80\x80"}) {
    for (std::size_t before = 0; before < 4; ++before) {
      for (const std::string end : {"", "\xe2\x82", "\xf0"}) {
        SCOPED_TRACE(hex(c) + " " + std::to_string(before) + " " + hex(end));
        std::string whole = std::string(before, 'a');
        while (whole.size() < 3 * TextOut::kPiece) whole += c;
        whole += end;
        Writes to;
        TextOut out(to);
        out.for_terminal(true);
        for (std::size_t at = 0; at < whole.size(); at += 1000) {
          out.text().append(whole, at, 1000);
          const std::size_t handed = out.handed();
          out.spill();
          if (out.handed() != handed) {
            EXPECT_LT(out.text().size(), c.size());
          }
        }
        ASSERT_TRUE(out.flush());
        EXPECT_TRUE(to.shown == terminal_text(whole, true));
      }
    }
  }
}

}  // namespace
