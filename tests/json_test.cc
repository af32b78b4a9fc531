#include <iconv.h>

#include <string>

#include <gtest/gtest.h>

#include "present/charset.h"
#include "record/crid_record.h"

namespace {

// Every byte of every table is what the host's iconv makes of it; the
// control codes 0x80 to 0x9F have no character.
TEST(CharsetTest, TablesMatchIconv) {
  for (const char* name : {"ISO-8859-1", "ISO-8859-9", "ISO-8859-15"}) {
    SCOPED_TRACE(name);
    const Charset* charset = find_charset(name);
    ASSERT_NE(charset, nullptr);
    iconv_t cd = iconv_open("UTF-8", name);
    if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no iconv module for " << name;
    for (int b = 0x01; b <= 0xFF; ++b) {
      char in[1] = {static_cast<char>(b)};
      char out[8];
      char* in_p = in;
      char* out_p = out;
      std::size_t in_left = 1, out_left = sizeof out;
      ASSERT_NE(iconv(cd, &in_p, &in_left, &out_p, &out_left), static_cast<std::size_t>(-1));
      std::string ours;
      if (b >= 0x80 && b < 0xA0) {
        EXPECT_EQ(charset->code_point(static_cast<unsigned char>(b)), 0u) << b;
        continue;
      }
      append_utf8(ours, charset->code_point(static_cast<unsigned char>(b)));
      EXPECT_EQ(ours, std::string(out, sizeof out - out_left)) << "byte " << b;
    }
    iconv_close(cd);
  }
  EXPECT_EQ(find_charset("iso-8859-15"), find_charset("ISO-8859-15"));
  EXPECT_EQ(find_charset("ISO-8859-2"), nullptr);
  EXPECT_STREQ(default_charset().name, "ISO-8859-9");
}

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

// A path keeps its valid UTF-8; every byte that is not part of a valid
// sequence (overlong forms, surrogates, code points past U+10FFFF, cut
// sequences, stray continuation bytes) goes through the table, where
// 0x80 to 0x9F are left out.
TEST(JsonTest, PathsKeepValidUtf8Only) {
  struct Case {
    std::string path;
    std::string json;
  };
  const Case cases[] = {
      {"plain.crid", "plain.crid"},
      {"\xC3\xB6\xE2\x82\xAC\xF0\x9F\x93\xBA", "\xC3\xB6\xE2\x82\xAC\xF0\x9F\x93\xBA"},
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"K\xF6ln", "K\xC3\xB6ln"},                                  // 0xF6 alone.
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                            // Overlong "/".
      {"\xE0\x80\xAF", "\xC3\xA0\xC2\xAF"},                        // Overlong, 3 bytes.
      {"\xF0\x80\x80\xAF", "\xC4\x9F\xC2\xAF"},                    // Overlong, 4 bytes.
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0"},                        // A surrogate.
      {"\xF4\x90\x80\x80", "\xC3\xB4"},                            // Past U+10FFFF.
      {"\xE2\x82", "\xC3\xA2"},                                    // Cut short.
      {"\x80x", "x"},                                              // Stray.
      {"a\"b\\c\n\x01", "a\\\"b\\\\c\\n\\u0001"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CridRecord::json_error(c.path, "x", default_charset()),
              "{\"filename\": \"" + c.json + "\", \"error\": \"x\"}")
        << c.path;
  }
}

}  // namespace
