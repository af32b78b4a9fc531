// The JSON of a failed file: its path's valid UTF-8 kept, its other bytes
// through the table and in base64, and escapes wherever they stand.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "present/charset.h"
#include "present/json.h"
#include "record/crid_record.h"
#include "test_support.h"

namespace {

// The JSON object of a file that could not be read, without its line feed.
std::string json_error(const std::string& path, const std::string& why) {
  TextOut out;
  JsonWriter(default_charset()).failed(out, path, why);
  std::string line = out.take();
  EXPECT_EQ(line.back(), '\n');
  line.pop_back();
  return line;
}

// A path keeps its valid UTF-8, at every boundary of the encoding; every
// byte that is not part of a valid sequence (overlong forms, surrogates,
// code points past U+10FFFF, cut sequences, stray continuation bytes) goes
// through the table, where 0x80 to 0x9F are left out, and the path's exact
// bytes follow in base64.
TEST(JsonTest, PathsKeepValidUtf8Only) {
  struct Case {
    std::string path;
    std::string json;
    std::string base64;  // Empty: the path is valid UTF-8.
  };
  const Case cases[] = {
      {"plain.crid", "plain.crid", ""},
      {"\xC3\xB6\xE2\x82\xAC\xF0\x9F\x93\xBA", "\xC3\xB6\xE2\x82\xAC\xF0\x9F\x93\xBA", ""},  // valid, each length
      {"\xC2\x80", "\xC2\x80", ""},  // first of two bytes
      {"\xDF\xBF", "\xDF\xBF", ""},  // last of two bytes
      {"\xE0\xA0\x80", "\xE0\xA0\x80", ""},  // first of three
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD", ""},  // U+FFFD
      {"\xED\x9F\xBF", "\xED\x9F\xBF", ""},  // before the surrogates
      {"\xEE\x80\x80", "\xEE\x80\x80", ""},  // after them
      {"\xF0\x90\x80\x80", "\xF0\x90\x80\x80", ""},  // first of four
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", ""},  // U+10FFFF
      {"K\xF6ln", "K\xC3\xB6ln", "S/Zsbg=="},  // 0xF6 alone
      {"\xC0\xAF", "\xC3\x80\xC2\xAF", "wK8="},  // overlong /
      {"\xC1\xBF", "\xC3\x81\xC2\xBF", "wb8="},  // overlong, 2 bytes
      {"\xE0\x9F\xBF", "\xC3\xA0\xC2\xBF", "4J+/"},  // overlong, 3 bytes
      {"\xF0\x8F\xBF\xBF", "\xC4\x9F\xC2\xBF\xC2\xBF", "8I+/vw=="},  // overlong, 4 bytes
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0", "7aCA"},  // first surrogate
      {"\xED\xBF\xBF", "\xC3\xAD\xC2\xBF\xC2\xBF", "7b+/"},  // last surrogate
      {"\xF4\x90\x80\x80", "\xC3\xB4", "9JCAgA=="},  // past U+10FFFF
      {"\xE2\x82", "\xC3\xA2", "4oI="},  // cut at the end
      {"\x80x", "x", "gHg="},  // stray continuation
      {"\xC3" "A", "\xC3\x83" "A", "w0E="},  // a lead byte, then ASCII
      {"\xF0\x90\x80" "A", "\xC4\x9F" "A", "8JCAQQ=="},  // a cut four-byte sequence, then ASCII
      {"a\"b\\c\n\x01", "a\\\"b\\\\c\\n\\u0001", ""},
  };
  for (const Case& c : cases) {
    const std::string base64 =
        c.base64.empty() ? "" : ", \"filename_base64\": \"" + c.base64 + "\"";
    EXPECT_EQ(json_error(c.path, "x"),
              "{\"filename\": \"" + c.json + "\"" + base64 + ", \"error\": \"x\"}")
        << c.path;
  }
}

// A character that JSON escapes is escaped wherever it stands against the
// words a text is scanned in and against the 4 KiB a string is handed on
// by, and the bytes around it are kept.
TEST(JsonTest, EscapesStandAnywhereInARun) {
  struct Case {
    std::string byte, json;
  };
  const Case cases[] = {{"\"", "\\\""}, {"\\", "\\\\"}, {"\n", "\\n"},
                        {"\x01", "\\u0001"}, {"\x1F", "\\u001F"}, {"\xC3\xBC", "\xC3\xBC"}};
  std::vector<std::size_t> places;
  for (std::size_t at = 0; at <= 17; ++at) places.push_back(at);
  for (std::size_t at = 4086; at <= 4100; ++at) places.push_back(at);
  for (const Case& c : cases) {
    for (const std::size_t before : places) {
      const std::string path = std::string(before, 'a') + c.byte + std::string(21, 'b');
      EXPECT_EQ(json_error(path, "x"),
                "{\"filename\": \"" + std::string(before, 'a') + c.json + std::string(21, 'b') +
                    "\", \"error\": \"x\"}")
          << hex(c.byte) << " after " << before;
    }
  }
}

}  // namespace
