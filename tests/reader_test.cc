#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdint>
#include <cerrno>
#include <new>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "cli/tool.h"
#include "crid_builder.h"
#include "example_recordings.h"
#include "reader_model.h"
#include "record/coding.h"
#include "record/crid_file.h"
#include "record/crid_layout.h"
#include "record/crid_record.h"
#include "test_support.h"

namespace {

// The record's integer head in file order, for comparison with the model.
std::vector<std::int64_t> head_of(const CridRecord& r) {
  return {r.version, r.id, r.recording_state, r.epg_start_time, r.epg_end_time,
          r.user_access_data, r.recording_pre_offset, r.recording_post_offset,
          r.recording_type, r.series_id, r.protected_flag, r.title_length};
}

// Checks the invariants that the renderers rely on.
void expect_invariants(const CridRecord& r) {
  const std::size_t n = r.number_of_recorded_pieces > 0
                            ? static_cast<std::size_t>(r.number_of_recorded_pieces) : 0;
  ASSERT_EQ(r.pieces.size(), n);
  ASSERT_EQ(r.control_file_names.size(), n);
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_EQ(r.pieces[i].piece_number, static_cast<std::int32_t>(i + 1));
    EXPECT_EQ(r.control_file_names[i], r.pieces[i].recording_control_file);
  }
}

// The name of the field at `place` (CridField) after `pieces` pieces, by
// the layout's tables.
std::string field_at(std::int64_t place, std::int64_t pieces) {
  if (place < kFieldFirstPiece) return std::string(laid_out(static_cast<CridField>(place)).name);
  const std::int64_t k = place - kFieldFirstPiece;
  if (k < kPieceFields * pieces) {
    return "pieces[" + std::to_string(k / kPieceFields) + "]." +
           std::string(laid_out(static_cast<PieceField>(k % kPieceFields)).name);
  }
  return std::string(laid_out(static_cast<TailField>(k - kPieceFields * pieces)).name);
}

// The note names the model's first field that did not fit, or none, and
// its place is that field's.
void expect_note(const ReadNote& note, const ModelRecord& m, std::int64_t size) {
  EXPECT_EQ(note.field, m.problem);
  if (!m.problem.empty()) {
    EXPECT_EQ(field_at(note.place, static_cast<std::int64_t>(m.pieces.size())), note.field);
    EXPECT_EQ(note.offset, m.problem_offset);
    EXPECT_EQ(note.size, size);
    EXPECT_EQ(note.too_many_pieces,
              m.count_too_large && m.problem == "number_of_recorded_pieces");
  }
}

void expect_matches_model(const CridRecord& r, const ModelRecord& m) {
  EXPECT_EQ(head_of(r), std::vector<std::int64_t>(m.fields, m.fields + 12));
  EXPECT_EQ(r.title, m.title);
  EXPECT_EQ(r.number_of_recorded_pieces, m.count);
  ASSERT_EQ(r.pieces.size(), m.pieces.size());
  for (std::size_t i = 0; i < m.pieces.size(); ++i) {
    const RecordedPiece& p = r.pieces[i];
    const ModelPiece& q = m.pieces[i];
    EXPECT_EQ(p.piece_number, q.number);
    EXPECT_EQ(p.recording_control_file_length, q.name_length);
    EXPECT_EQ(p.recording_control_file, q.name);
    EXPECT_EQ(p.absolute_start_time_of_recording, q.absolute_start);
    EXPECT_EQ(p.start_timestamp_on_recording, q.start);
    EXPECT_EQ(p.end_timestamp_on_recording, q.end);
  }
  EXPECT_EQ(r.epg_short_text_length, m.short_length);
  EXPECT_EQ(r.epg_short_text, m.short_text);
  EXPECT_EQ(r.epg_long_text_length, m.long_length);
  EXPECT_EQ(r.epg_long_text, m.long_text);
  expect_invariants(r);
}

// Every field but filename at the value of a fresh record.
void expect_fresh_fields(const CridRecord& r) {
  expect_matches_model(r, ModelRecord());
}

// The bundled crime film, with a series and a lock, so that no field of
// the head holds its default.
CridSpec two_piece_spec() {
  CridSpec c = abendkrimi();
  c.series_id = 7;
  c.protected_flag = 1;
  c.epg_short_text = "Kriminalfilm";
  c.epg_long_text = "Eine Kommissarin ermittelt.";
  return c;
}

class ReaderTest : public ::testing::Test {
 protected:
  // Reads `bytes` as a crid file.
  void read(const std::string& bytes) {
    path_ = dir_.write("rec.crid", bytes);
    note_ = record_.read_crid_file(path_);
  }
  TempDir dir_;
  std::string path_;
  CridRecord record_;
  ReadNote note_;
};

TEST(RecordTest, FreshRecordHasItsDefaults) {
  CridRecord r;
  EXPECT_EQ(r.filename, "");
  expect_fresh_fields(r);
  EXPECT_TRUE(r.control_file_names.empty());
}

TEST_F(ReaderTest, ReadsACompleteFile) {
  CridSpec c = two_piece_spec();
  read(crid_bytes(c));
  EXPECT_TRUE(note_.complete()) << note_.message();
  EXPECT_EQ(record_.filename, path_);
  EXPECT_EQ(head_of(record_),
            (std::vector<std::int64_t>{2, 4294967338, 3, 1136138400, 1136143800, 0, -1, -1,
                                       1, 7, 1, 10}));
  EXPECT_EQ(record_.title, "Abendkrimi");
  ASSERT_EQ(record_.number_of_recorded_pieces, 2);
  expect_invariants(record_);
  EXPECT_EQ(record_.control_file_names,
            (std::vector<std::string>{"abendkrimi.001", "abendkrimi.002"}));
  EXPECT_EQ(record_.pieces[1].recording_control_file_length, 14);
  EXPECT_EQ(record_.pieces[1].absolute_start_time_of_recording, 1136141100);
  EXPECT_EQ(record_.pieces[1].start_timestamp_on_recording, 24300000);
  EXPECT_EQ(record_.pieces[1].end_timestamp_on_recording, 48600000);
  EXPECT_EQ(record_.epg_short_text_length, 12);
  EXPECT_EQ(record_.epg_short_text, "Kriminalfilm");
  EXPECT_EQ(record_.epg_long_text, "Eine Kommissarin ermittelt.");
}

// Stored bit patterns at fixed offsets of a 62-byte file, and what they give.
TEST_F(ReaderTest, DecodesExtremeIntegersExactly) {
  struct Case {
    int offset;
    std::string bytes;
    int field;  // Index into head_of().
    std::int64_t expected;
  };
  const Case cases[] = {
      {0, "\xFF\xFF\xFF\xFF", 0, -1},
      {0, "\x7F\xFF\xFF\xFF", 0, INT32_MAX},
      {4, std::string("\x80\0\0\0\0\0\0\0", 8), 1, INT64_MIN},
      {4, std::string("\x00\x20\0\0\0\0\0\x01", 8), 1, (std::int64_t{1} << 53) + 1},
      {4, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFE", 1, -2},
      {16, std::string("\x80\0\0\0", 4), 3, INT32_MIN},
      {44, "\xFF\xFF", 10, -1},
      {44, std::string("\x80\x00", 2), 10, INT16_MIN},
      {44, "\x7F\xFF", 10, INT16_MAX},
  };
  for (const Case& c : cases) {
    std::string file(62, '\0');
    file.replace(c.offset, c.bytes.size(), c.bytes);
    CridRecord r;
    r.read_crid_file(dir_.write("head.crid", file));
    EXPECT_EQ(head_of(r)[c.field], c.expected) << "offset " << c.offset;
  }
}

TEST_F(ReaderTest, DecodesTextBytes) {
  CridSpec c;
  c.title = std::string("\x41\x05\x42\x8A\x43\x00\x44", 7);
  c.epg_short_text = "\x05\x05Tagesschau";  // As broadcasts store it.
  c.epg_long_text = "\xE4\xF6\xFC\x8A\x8A\x05";
  c.pieces = {{std::string("\0\x8A" "a", 3), 0, 0, 0}};
  read(crid_bytes(c));
  EXPECT_EQ(record_.title_length, 7);
  EXPECT_EQ(record_.title, "AB\nCD");
  EXPECT_EQ(record_.epg_short_text_length, 12);
  EXPECT_EQ(record_.epg_short_text, "Tagesschau");
  EXPECT_EQ(record_.epg_long_text_length, 6);
  EXPECT_EQ(record_.epg_long_text, "\xE4\xF6\xFC\n\n");
  EXPECT_EQ(record_.pieces[0].recording_control_file, "\na");
}

// A text longer than the read-ahead is read in pieces: coded bytes on
// either side of a piece's end decode as anywhere else, and a text that
// ends one byte past the file is not read at all.
TEST_F(ReaderTest, LongTextAcrossReadAheadPieces) {
  std::string stored(200000, 'x');
  std::string decoded(200000, 'x');
  for (std::size_t at : {65534u, 65535u, 65536u, 131071u, 131072u}) {
    stored[at] = '\x8A';
    decoded[at] = '\n';
  }
  stored[65537] = '\x05';
  decoded.erase(65537, 1);
  CridSpec c;
  c.title = stored;
  c.epg_long_text = "ende";
  read(crid_bytes(c));
  EXPECT_EQ(record_.title_length, 200000);
  EXPECT_EQ(record_.title, decoded);
  EXPECT_EQ(record_.epg_long_text, "ende");

  // One byte more than the read-ahead: the last piece is a single byte, at
  // the start of the file and at its very end.
  CridSpec odd;
  odd.title = std::string(65536, 't') + "T";
  odd.epg_long_text = std::string(65536, 'l') + "L";
  CridRecord r;
  EXPECT_TRUE(r.read_crid_file(dir_.write("odd.crid", crid_bytes(odd))).complete());
  EXPECT_TRUE(r.title == odd.title) << r.title.size() << " bytes";
  EXPECT_TRUE(r.epg_long_text == odd.epg_long_text) << r.epg_long_text.size() << " bytes";

  Bytes b = crid_head(CridSpec());
  b.i32(200000).raw(stored.substr(0, 199999));
  CridRecord cut;
  // The count then comes from the text's first bytes, "xxxx": far too many,
  // so it keeps its value and reading stops.
  const ReadNote note = cut.read_crid_file(dir_.write("cut.crid", b.str()));
  EXPECT_EQ(cut.title, "");
  EXPECT_EQ(cut.number_of_recorded_pieces, 0);
  EXPECT_EQ(note.field, "title");
  EXPECT_EQ(note.offset, 50);
  EXPECT_EQ(note.size, 200049);
}

TEST_F(ReaderTest, SixtyTwoZeroBytesGiveZeroesEverywhere) {
  read(std::string(62, '\0'));
  EXPECT_EQ(record_.filename, path_);
  EXPECT_EQ(head_of(record_), std::vector<std::int64_t>(12, 0));
  EXPECT_EQ(record_.number_of_recorded_pieces, 0);
  expect_invariants(record_);
}

TEST_F(ReaderTest, EmptyFileKeepsTheFreshValues) {
  read("");
  EXPECT_EQ(record_.filename, path_);
  expect_fresh_fields(record_);
  EXPECT_EQ(note_.message(), "version at offset 0 does not fit in the file's 0 bytes");
}

TEST_F(ReaderTest, FileEndingInsideTitleLengthKeepsTheHead) {
  CridSpec c = two_piece_spec();
  read(crid_bytes(c).substr(0, 48));
  EXPECT_EQ(head_of(record_),
            (std::vector<std::int64_t>{2, 4294967338, 3, 1136138400, 1136143800, 0, -1, -1,
                                       1, 7, 1, 0}));
  EXPECT_EQ(record_.title, "");
  EXPECT_EQ(record_.number_of_recorded_pieces, 0);
  EXPECT_EQ(record_.epg_short_text_length, 0);
  EXPECT_EQ(record_.epg_long_text_length, 0);
  expect_invariants(record_);
}

// Cutting a two-piece file at every offset gives what the reading rules
// say, field by field, and the record's invariants always hold.
TEST_F(ReaderTest, FileCutAtEveryOffset) {
  const std::string whole = crid_bytes(two_piece_spec());
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const std::string bytes = whole.substr(0, cut);
    const ModelRecord m = model_read(bytes);
    CridRecord r;
    const ReadNote note = r.read_crid_file(dir_.write("cut.crid", bytes));
    expect_matches_model(r, m);
    expect_note(note, m, static_cast<std::int64_t>(cut));
    EXPECT_EQ(note.complete(), cut == whole.size());
  }
}

TEST_F(ReaderTest, TitleLongerThanTheRestIsSkipped) {
  Bytes b = crid_head(CridSpec());
  b.i32(100).i32(0).raw(std::string(16, '\x01'));  // 20 bytes after the length.
  read(b.str());
  EXPECT_EQ(record_.title_length, 100);
  EXPECT_EQ(record_.title, "");
  EXPECT_EQ(record_.number_of_recorded_pieces, 0);  // From bytes 50 to 53.
  EXPECT_EQ(record_.epg_short_text_length, 0x01010101);
  EXPECT_EQ(record_.epg_long_text_length, 0x01010101);
  EXPECT_EQ(record_.epg_short_text, "");
}

TEST_F(ReaderTest, NegativeTitleLengthMovesBack) {
  Bytes b = crid_head(CridSpec());
  b.i32(-4).i32(5).raw("fuenf").i32(0);
  read(b.str());
  EXPECT_EQ(record_.title_length, -4);
  EXPECT_EQ(record_.title, "");
  EXPECT_EQ(record_.number_of_recorded_pieces, -4);  // Bytes 46 to 49 again.
  expect_invariants(record_);
  EXPECT_EQ(record_.epg_short_text_length, 5);  // From offset 50.
  EXPECT_EQ(record_.epg_short_text, "fuenf");
  EXPECT_EQ(record_.epg_long_text_length, 0);
  EXPECT_TRUE(note_.complete());
}

// Back to exactly the start of the file is allowed: the fields after it
// are read again from offset 0. One byte further is a field that does not
// fit, and the position stays.
TEST_F(ReaderTest, NegativeLengthToTheStartAndBeforeIt) {
  CridSpec head;
  head.version = 0;                // Read again as the piece count,
  head.id = std::int64_t{3} << 32; // the short-text length and its text.
  Bytes b = crid_head(head);
  b.i32(-50).i32(0).text("kurz").text("lang");
  read(b.str());
  expect_matches_model(record_, model_read(b.str()));
  EXPECT_EQ(record_.title_length, -50);
  EXPECT_EQ(record_.number_of_recorded_pieces, 0);  // Bytes 0 to 3.
  EXPECT_EQ(record_.epg_short_text_length, 3);      // Bytes 4 to 7.
  EXPECT_TRUE(note_.complete());

  Bytes before = crid_head(CridSpec());
  before.i32(-51).i32(0).text("kurz").text("lang");
  CridRecord r;
  const ReadNote note = r.read_crid_file(dir_.write("before.crid", before.str()));
  EXPECT_EQ(r.title_length, -51);
  EXPECT_EQ(r.number_of_recorded_pieces, 0);  // Read at 50: no move.
  EXPECT_EQ(r.epg_short_text, "kurz");
  EXPECT_EQ(r.epg_long_text, "lang");
  EXPECT_EQ(note.message(), "title at offset 50 does not fit in the file's 70 bytes");
}

// A negative length may move back across the read-ahead, into bytes that
// the buffer no longer holds.
TEST_F(ReaderTest, NegativeLengthBackAcrossTheReadAhead) {
  std::string title(70000, 't');
  const std::string inside = Bytes().i32(6).raw("innen!").str();
  title.replace(1000, inside.size(), inside);
  CridSpec c;
  c.title = title;
  Bytes b = Bytes().raw(crid_bytes(c).substr(0, 50 + 70000 + 4));  // Head, title, count 0.
  b.i32(-69004 - 4);  // Short-text length: back to title byte 1000.
  read(b.str());
  expect_matches_model(record_, model_read(b.str()));
  EXPECT_EQ(record_.title.size(), 70000u - 3);  // The length's three zero bytes dropped.
  EXPECT_EQ(record_.epg_short_text_length, -69008);
  EXPECT_EQ(record_.epg_long_text_length, 6);
  EXPECT_EQ(record_.epg_long_text, "innen!");
}

TEST_F(ReaderTest, ZeroLengthTextAtTheVeryEnd) {
  CridSpec c;
  c.epg_short_text = "kurz";
  read(crid_bytes(c));
  EXPECT_EQ(record_.epg_long_text_length, 0);
  EXPECT_EQ(record_.epg_short_text, "kurz");
  // A length of 0 read at the end, then a 0-length text that ends there.
  Bytes b = crid_head(CridSpec());
  b.i32(0).i32(0).i32(3).raw("abc").i32(0);
  read(b.str());
  EXPECT_EQ(record_.epg_short_text_length, 3);
  EXPECT_EQ(record_.epg_long_text, "");
}

TEST_F(ReaderTest, BytesAfterTheLongTextAreIgnored) {
  CridSpec c = two_piece_spec();
  read(crid_bytes(c) + "\xFF\xFF\xFF\xFF trailing");
  expect_matches_model(record_, model_read(crid_bytes(c)));
}

TEST_F(ReaderTest, ThreePiecesAreNumberedInOrder) {
  CridSpec c;
  c.pieces = {{"eins", 1, 2, 3}, {"", 4, 5, 6}, {"drei", 7, 8, 9}};
  read(crid_bytes(c));
  ASSERT_EQ(record_.pieces.size(), 3u);
  EXPECT_EQ(record_.pieces[0].piece_number, 1);
  EXPECT_EQ(record_.pieces[1].piece_number, 2);
  EXPECT_EQ(record_.pieces[2].piece_number, 3);
  EXPECT_EQ(record_.control_file_names,
            (std::vector<std::string>{"eins", "", "drei"}));
  EXPECT_EQ(record_.pieces[2].end_timestamp_on_recording, 9);
}

TEST_F(ReaderTest, OverCountWithinTheBoundReadsOnIntoTheTexts) {
  CridSpec c;
  c.piece_count = 2;
  c.pieces = {{"a", 10, 11, 12}};
  c.epg_short_text = std::string(30, 'k');
  const std::string bytes = crid_bytes(c);
  read(bytes);  // Room after the count: 25 + 34 + 4 = 63, for 2 entries.
  ASSERT_EQ(record_.number_of_recorded_pieces, 2);
  expect_matches_model(record_, model_read(bytes));
  EXPECT_EQ(record_.pieces[1].recording_control_file_length, 30);
  EXPECT_EQ(record_.pieces[1].recording_control_file, std::string(30, 'k'));
  EXPECT_EQ(record_.pieces[1].absolute_start_time_of_recording, 0);  // Long length.
  EXPECT_EQ(record_.pieces[1].start_timestamp_on_recording, 0);      // Did not fit.
}

TEST_F(ReaderTest, EntriesPastTheEndKeepANewPiecesValues) {
  Bytes b = crid_head(CridSpec());
  b.i32(0).i32(2).raw(std::string(48, '\0'));
  std::string bytes = b.str();
  bytes.replace(54, 4, std::string("\0\0\0\x2C", 4));  // First name: 44 bytes.
  read(bytes);
  ASSERT_EQ(record_.number_of_recorded_pieces, 2);
  expect_matches_model(record_, model_read(bytes));
  EXPECT_EQ(record_.pieces[1].piece_number, 2);
  EXPECT_EQ(record_.pieces[1].recording_control_file_length, 0);
  EXPECT_EQ(record_.control_file_names[1], "");
}

// A count above what the rest of the file can hold at 24 bytes an entry
// does not fit: it keeps its value, no pieces are made, and the texts after
// it are not read, as what follows a false count is not data.
TEST_F(ReaderTest, CountBeyondWhatTheFileCanHoldDoesNotFit) {
  struct Case {
    std::int32_t count;
    int pieces_present;
  };
  for (const Case& k : {Case{INT32_MAX, 0}, Case{2, 1}, Case{1, 0}}) {
    CridSpec c;
    c.piece_count = k.count;
    c.epg_short_text = "kurz";
    for (int i = 0; i < k.pieces_present; ++i) c.pieces.push_back({"x", 0, 0, 0});
    const std::string bytes = crid_bytes(c);
    CridRecord r;
    const ReadNote note = r.read_crid_file(dir_.write("many.crid", bytes));
    EXPECT_EQ(r.number_of_recorded_pieces, 0);
    EXPECT_TRUE(r.pieces.empty());
    EXPECT_TRUE(r.control_file_names.empty());
    EXPECT_EQ(r.epg_short_text_length, 0);
    EXPECT_EQ(r.epg_short_text, "");
    EXPECT_EQ(note.field, "number_of_recorded_pieces");
    EXPECT_TRUE(note.too_many_pieces);
    EXPECT_EQ(note.offset, 50);
    EXPECT_EQ(note.count, k.count);
    EXPECT_EQ(note.room, static_cast<std::int64_t>(bytes.size()) - 54);
  }
  CridSpec c;
  c.piece_count = 4;
  CridRecord r;
  EXPECT_EQ(r.read_crid_file(dir_.write("four.crid", crid_bytes(c))).message(),
            "the file announces 4 recorded pieces but has room for at most 0 "
            "(8 bytes after the count)");
}

// The texts of one read take at most the file's size in stored bytes. A
// long text that goes back over the title may take exactly what is left;
// one byte more does not fit, and reading goes on from where it stood.
TEST_F(ReaderTest, TextsTogetherTakeAtMostTheFilesSize) {
  for (const std::int32_t again : {60, 61}) {
    SCOPED_TRACE(again);
    // The title's first bytes are read again as the long text's length.
    Bytes title;
    title.i32(again).raw(std::string(56, 'a'));
    Bytes b = crid_head(CridSpec());
    b.text(title.str()).i32(0).i32(-(60 + 8)).raw("zz");  // Back to the title.
    CridRecord r;
    const ReadNote note = r.read_crid_file(dir_.write("zurueck.crid", b.str()));
    ASSERT_EQ(b.str().size(), 120u);
    const ModelRecord m = model_read(b.str());
    expect_matches_model(r, m);
    expect_note(note, m, 120);
    EXPECT_EQ(r.epg_long_text_length, again);
    if (again == 60) {
      EXPECT_TRUE(note.complete()) << note.message();
      EXPECT_EQ(r.epg_long_text, std::string(56, 'a'));  // Then the count's zeros.
    } else {
      EXPECT_EQ(note.message(), "epg_long_text at offset 54 does not fit in the file's 120 bytes");
      EXPECT_EQ(r.epg_long_text, "");
    }
  }
}

// A text longer than the read-ahead is decoded a part at a time: coded
// bytes in a later part, after plain bytes, are found as in the first.
TEST_F(ReaderTest, CodedBytesPastTheReadAheadAreDecoded) {
  const std::size_t part = static_cast<std::size_t>(CridFile::kReadAhead);
  std::string name(part + 8000, 'n');
  name[part + 8] = '\x05';
  name[part + 40] = '\x8A';
  Bytes b = crid_head(CridSpec());
  b.i32(0).i32(1).text(name).i32(1).i64(2).i64(3);
  b.text("").text("");
  read(b.str());
  ASSERT_TRUE(note_.complete()) << note_.message();
  std::string expected = name;
  expected[part + 40] = '\n';
  expected.erase(part + 8, 1);
  ASSERT_EQ(record_.pieces.size(), 1u);
  EXPECT_TRUE(record_.pieces[0].recording_control_file == expected);
}

// Pieces whose name lengths go back over one long name again and again
// decode it once; the pieces after that read on from where they stand.
TEST_F(ReaderTest, RewindingPiecesDecodeANameOnce) {
  const std::string name(1000, 'n');
  Bytes b = crid_head(CridSpec());
  b.i32(0).i32(40);
  b.text(name).i32(1).i64(2).i64(3);
  b.i32(-static_cast<std::int32_t>(name.size() + 48)).i32(4).i64(5).i64(6);
  read(b.str());
  const ModelRecord m = model_read(b.str());
  expect_matches_model(record_, m);
  expect_note(note_, m, static_cast<std::int64_t>(b.str().size()));
  EXPECT_EQ(note_.field, "pieces[2].recording_control_file");
  std::size_t kept = 0;
  for (const RecordedPiece& p : record_.pieces) kept += p.recording_control_file.size();
  EXPECT_EQ(kept, name.size());
}

// A run of zero bytes is dropped whole however it lies against the words
// it is passed over in, and only zero bytes are: a byte 0x01 among them
// (a word of value 1 in either byte order) is kept.
TEST_F(ReaderTest, RunsOfZeroBytesAreDropped) {
  for (const char kept : {'b', '\x01'}) {
    for (std::size_t before = 0; before < 10; ++before) {
      for (std::size_t zeros = 0; zeros < 20; ++zeros) {
        std::string stored = std::string(before, 'a') + std::string(zeros, '\0') + kept +
                             std::string(zeros, '\0') + "\x8A\x05" + std::string(zeros % 9, '\0');
        // In a buffer of exactly its size, so that a read past it shows.
        const std::vector<unsigned char> exact(stored.begin(), stored.end());
        std::string text;
        decode_text(exact.data(), exact.size(), text);
        EXPECT_EQ(text, std::string(before, 'a') + kept + "\n") << before << " " << zeros;
      }
    }
  }
}

// A coded byte is found at every place of the words the plain bytes are
// passed over in, however many plain words come before it.
TEST_F(ReaderTest, CodedBytesAreFoundAtEveryPlace) {
  const struct {
    char coded;
    const char* decoded;
  } kCases[] = {{'\0', ""}, {'\x05', ""}, {'\x8A', "\n"}};
  for (const auto& c : kCases) {
    for (std::size_t before = 0; before < 32; ++before) {
      const std::string stored = std::string(before, 'a') + c.coded + std::string(9, 'b');
      const std::vector<unsigned char> exact(stored.begin(), stored.end());
      std::string text;
      decode_text(exact.data(), exact.size(), text);
      EXPECT_EQ(text, std::string(before, 'a') + c.decoded + std::string(9, 'b'))
          << before << " " << static_cast<int>(static_cast<unsigned char>(c.coded));
    }
  }
}

TEST_F(ReaderTest, CountOfExactlyTheRoomIsRead) {
  Bytes b = crid_head(CridSpec());
  b.i32(0).i32(3).raw(std::string(72, '\0'));
  read(b.str());
  EXPECT_EQ(record_.number_of_recorded_pieces, 3);
  expect_invariants(record_);
}

TEST_F(ReaderTest, NegativeCountGivesNoPieces) {
  CridSpec c;
  c.piece_count = -3;
  c.epg_short_text = "kurz";
  read(crid_bytes(c));
  EXPECT_EQ(record_.number_of_recorded_pieces, -3);
  expect_invariants(record_);
  EXPECT_EQ(record_.epg_short_text, "kurz");
}

// Files far past any crid file, such as the sparse ones that would reach
// the largest position, are refused before a field is read.
TEST_F(ReaderTest, SparseGiantsAreRefused) {
  for (const std::int64_t size : {(std::int64_t{1} << 31) + 100, std::int64_t{100} << 30}) {
    SCOPED_TRACE(size);
    CridSpec c;
    c.piece_count = INT32_MAX;
    path_ = dir_.write("riesig.crid", crid_bytes(c));
    ASSERT_EQ(truncate(path_.c_str(), size), 0);
    EXPECT_THROW(CridFile file(path_), CridFileError);
    CridRecord r;
    try {
      r.read_crid_file(path_);
      ADD_FAILURE() << "read";
    } catch (const CridFileError& e) {
      EXPECT_STREQ(e.what(), "larger than 16 MiB");
    }
    EXPECT_EQ(r.filename, "");
    EXPECT_EQ(r.version, 2);
  }
}

// A path that cannot be opened or read is an error with the system's
// reason, and the record stays fresh.
TEST_F(ReaderTest, UnopenablePathsThrowTheSystemsReason) {
  const std::string socket_path = dir_.file("sock");
  const int sock = bind_socket(socket_path);
  ASSERT_GE(sock, 0);
  const std::string loop = dir_.file("loop");
  ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
  struct Case {
    std::string path;
    const char* reason;
  };
  for (const Case& c : {Case{dir_.file("nichts.crid"), "No such file or directory"},
                        Case{dir_.path(), "Is a directory"},
                        Case{socket_path, "No such device or address"},
                        Case{loop, std::strerror(ELOOP)}}) {
    CridRecord r;
    try {
      r.read_crid_file(c.path);
      ADD_FAILURE() << "no error for " << c.path;
    } catch (const CridFileError& e) {
      EXPECT_STREQ(e.what(), c.reason);
    }
    EXPECT_EQ(r.filename, "");
    expect_fresh_fields(r);
  }
  close(sock);
}

TEST_F(ReaderTest, FifoWithoutWriterReadsAsEmpty) {
  const std::string fifo = dir_.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  alarm(20);  // Ends the test run should opening block.
  const ReadNote note = record_.read_crid_file(fifo);
  alarm(0);
  EXPECT_EQ(record_.filename, fifo);
  expect_fresh_fields(record_);
  EXPECT_EQ(note.field, "version");
  EXPECT_EQ(note.size, 0);
}

// A pipe cannot be measured: it is read to its end first, and then read
// like a file of that length.
TEST_F(ReaderTest, PipeIsReadWhole) {
  const std::string bytes = crid_bytes(two_piece_spec());
  for (std::size_t cut : {bytes.size(), std::size_t{60}}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], bytes.data(), cut), static_cast<ssize_t>(cut));
    close(fds[1]);
    CridRecord r;
    const std::string path = "/dev/fd/" + std::to_string(fds[0]);
    const ReadNote note = r.read_crid_file(path);
    close(fds[0]);
    const ModelRecord m = model_read(bytes.substr(0, cut));
    expect_matches_model(r, m);
    expect_note(note, m, static_cast<std::int64_t>(cut));
    EXPECT_EQ(r.filename, path);
  }
}

// Feeds `size` zero bytes into a pipe from a child process and reads the
// pipe as a crid file.
ReadNote read_zeroes_from_pipe(std::int64_t size, CridRecord& r) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    static const char zeroes[65536] = {};
    for (std::int64_t left = size; left > 0;) {
      const ssize_t n = write(fds[1], zeroes, static_cast<std::size_t>(std::min<std::int64_t>(left, sizeof zeroes)));
      if (n <= 0) _exit(1);
      left -= n;
    }
    _exit(0);
  }
  close(fds[1]);
  struct Closer {
    int fd;
    pid_t pid;
    ~Closer() {
      close(fd);
      waitpid(pid, nullptr, 0);
    }
  } closer{fds[0], pid};
  return r.read_crid_file("/dev/fd/" + std::to_string(fds[0]));
}

// A pipe and a regular file alike are crid files up to 16 MiB, and one
// byte more is none.
TEST_F(ReaderTest, AtMost16MiBFromAPipeOrAFile) {
  ASSERT_EQ(CridFile::kLargest, 16 << 20);
  CridRecord whole;
  EXPECT_TRUE(read_zeroes_from_pipe(CridFile::kLargest, whole).complete());
  EXPECT_EQ(whole.version, 0);
  const std::string path = dir_.file("gross.crid");
  ASSERT_TRUE(TempDir::write_file(path, ""));
  ASSERT_EQ(truncate(path.c_str(), CridFile::kLargest), 0);
  CridRecord sparse;
  EXPECT_TRUE(sparse.read_crid_file(path).complete());
  for (const std::int64_t more : {1, 10}) {
    SCOPED_TRACE(more);
    CridRecord over;
    try {
      read_zeroes_from_pipe(CridFile::kLargest + more, over);
      ADD_FAILURE() << "a pipe of 16 MiB + " << more << " was read";
    } catch (const CridFileError& e) {
      EXPECT_STREQ(e.what(), "larger than 16 MiB");
    }
    EXPECT_EQ(over.version, 2);
    ASSERT_EQ(truncate(path.c_str(), CridFile::kLargest + more), 0);
    try {
      over.read_crid_file(path);
      ADD_FAILURE() << "a file of 16 MiB + " << more << " was read";
    } catch (const CridFileError& e) {
      EXPECT_STREQ(e.what(), "larger than 16 MiB");
    }
    EXPECT_EQ(over.version, 2);
  }
}

// A file that grows past 16 MiB while it is read is none either.
TEST_F(ReaderTest, FileGrowingPast16MiBFails) {
  CridSpec c;
  c.title = "abc";
  const std::string path = dir_.write("f.crid", crid_bytes(c));
  CridFile file(path);
  EXPECT_TRUE(file.reaches(62));
  ASSERT_EQ(truncate(path.c_str(), CridFile::kLargest + 1), 0);
  EXPECT_THROW(file.measure(), CridFileError);
}

// What CridFile promises its callers: no byte before the start or for a
// negative end, an empty run anywhere inside, the size measured at open,
// and after the file changed, its new bytes.
TEST_F(ReaderTest, CridFileContract) {
  const std::string path = dir_.write("f.crid", "abcdefgh");
  CridFile file(path);
  EXPECT_FALSE(file.reaches(-1));
  EXPECT_TRUE(file.reaches(0));
  EXPECT_TRUE(file.reaches(8));
  EXPECT_FALSE(file.reaches(9));
  EXPECT_NE(file.bytes(0, 0), nullptr);
  EXPECT_NE(file.bytes(8, 0), nullptr);
  EXPECT_EQ(file.bytes(9, 0), nullptr);
  EXPECT_EQ(file.bytes(-1, 2), nullptr);
  EXPECT_EQ(file.bytes(0, -1), nullptr);
  EXPECT_EQ(file.bytes(7, 2), nullptr);
  ASSERT_NE(file.bytes(6, 2), nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.bytes(6, 2)), 2), "gh");
  // Shrunk, then grown again with other bytes: the new ones are read.
  ASSERT_EQ(truncate(path.c_str(), 2), 0);
  EXPECT_EQ(file.measure(), 2);
  EXPECT_EQ(file.bytes(0, 4), nullptr);
  ASSERT_TRUE(TempDir::write_file(path, "ABCDEFGHIJ"));
  EXPECT_FALSE(file.reaches(11));
  ASSERT_NE(file.bytes(2, 8), nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.bytes(2, 8)), 8), "CDEFGHIJ");
  EXPECT_EQ(file.measure(), 10);
}

// A field that the buffer lacks brings in the read-ahead from a quarter
// of it before the field on: fields up to there, back and forth, come
// from that one read. Told apart by the file's bytes changing meanwhile.
TEST_F(ReaderTest, ReadAheadReachesAQuarterBack) {
  const std::int64_t ahead = CridFile::kReadAhead;
  std::string old(static_cast<std::size_t>(4 * ahead), 'o');
  const std::string path = dir_.write("f.crid", old);
  CridFile file(path);
  const std::int64_t field = 2 * ahead;
  const auto at = [&](std::int64_t offset) {
    const unsigned char* p = file.bytes(offset, 1);
    return p ? static_cast<char>(*p) : '-';
  };
  ASSERT_EQ(at(field), 'o');
  ASSERT_TRUE(TempDir::write_file(path, std::string(old.size(), 'n')));
  EXPECT_EQ(at(field - ahead / 4), 'o');
  EXPECT_EQ(at(field + ahead * 3 / 4 - 1), 'o');
  EXPECT_EQ(at(field - 4), 'o');
  EXPECT_EQ(at(field + ahead * 3 / 4), 'n');  // Past the window: read afresh.
  ASSERT_TRUE(TempDir::write_file(path, old));
  EXPECT_EQ(at(field + ahead / 2), 'n');  // The new window's first byte.
  EXPECT_EQ(at(field + ahead / 2 - 1), 'o');  // Before it: read afresh.
}

// A measure is the file's size now: grown, shrunk, and empty.
TEST_F(ReaderTest, MeasureIsTheSizeNow) {
  const std::string path = dir_.write("f.crid", "abcdefgh");
  CridFile file(path);
  for (const off_t size : {12, 3, 0, 5}) {
    ASSERT_EQ(truncate(path.c_str(), size), 0);
    EXPECT_EQ(file.measure(), size);
  }
}

// A size that can no longer be measured (the descriptor now a pipe) keeps
// the one measured last.
TEST_F(ReaderTest, FailedMeasureKeepsTheLastSize) {
  const std::string path = dir_.write("f.crid", "abcdefgh");
  const int next = open("/dev/null", O_RDONLY);  // The descriptor CridFile will get.
  ASSERT_GE(next, 0);
  close(next);
  CridFile file(path);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(dup2(fds[0], next), next);
  close(fds[0]);
  close(fds[1]);
  EXPECT_EQ(file.measure(), 8);
  EXPECT_TRUE(file.reaches(8));
  EXPECT_FALSE(file.reaches(9));
}

// Special files under an alarm: each is read or fails promptly, never
// hangs; those a machine lacks are skipped.
TEST_F(ReaderTest, SpecialFilesEndPromptly) {
  enum Outcome { kRead, kFails, kEither };  // kFails: with the system's reason.
  struct Case {
    std::string path;
    Outcome outcome;
  };
  alarm(20);  // Ends the test run should one of them hang.
  for (const Case& c : {Case{"/proc/self/cmdline", kRead}, Case{"/dev/kmsg", kEither},
                        Case{"/proc/self/pagemap", kEither}, Case{"/proc/self/mem", kEither},
                        Case{"/sys/kernel/btf/vmlinux", kRead},
                        Case{"/sys/class/net/lo/speed", kFails}}) {
    SCOPED_TRACE(c.path);
    if (access(c.path.c_str(), R_OK) != 0) {
      std::printf("skipped: %s\n", c.path.c_str());
      continue;
    }
    CridRecord r;
    try {
      const ReadNote note = r.read_crid_file(c.path);
      EXPECT_NE(c.outcome, kFails) << "read: " << note.message();
      expect_invariants(r);
    } catch (const CridFileError& e) {
      EXPECT_NE(c.outcome, kRead) << e.what();
      EXPECT_NE(std::string(e.what()), "");
    }
  }
  alarm(0);
}

// The note names the count at the very end of the file, and a first piece
// whose name does not fit.
TEST_F(ReaderTest, NotesAtTheEdges) {
  Bytes at_end = crid_head(CridSpec());
  at_end.i32(0).i32(1);
  read(at_end.str());
  EXPECT_EQ(note_.message(),
            "the file announces 1 recorded pieces but has room for at most 0 (0 bytes after the "
            "count)");
  CridRecord r;
  Bytes name = crid_head(CridSpec());
  name.i32(0).i32(1).i32(30).raw(std::string(26, 'n'));
  const ReadNote note = r.read_crid_file(dir_.write("name.crid", name.str()));
  EXPECT_EQ(note.field, "pieces[0].recording_control_file");
  EXPECT_EQ(note.offset, 58);
  EXPECT_EQ(note.message(),
            "pieces[0].recording_control_file at offset 58 does not fit in the file's 84 bytes");
}

TEST_F(ReaderTest, UnreadableFileThrows) {
  const std::string path = dir_.write("geheim.crid", crid_bytes(two_piece_spec()));
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  // Root reads everything, so the reading runs as an unprivileged user.
  pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(2);
    CridRecord r;
    try {
      r.read_crid_file(path);
    } catch (const CridFileError& e) {
      _exit(std::string(e.what()) == "Permission denied" && r.filename.empty() ? 0 : 1);
    }
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A field that does not fit the size last measured is judged again against
// a fresh measurement, so a file that grows, even to exactly the end of the
// next field, lets that field fit.
TEST_F(ReaderTest, FileThatGrowsLetsLaterFieldsFit) {
  const std::string path = dir_.write("grows.crid", Bytes().i32(7).str());
  CridFile file(path);
  std::int32_t position = 0, value = 0;
  ASSERT_TRUE(CridRecord::read_value(file, position, value));
  EXPECT_EQ(value, 7);
  EXPECT_FALSE(CridRecord::read_value(file, position, value));
  EXPECT_EQ(position, 4);
  std::string name;
  auto append = [&](const std::string& more) {
    int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
    close(fd);
  };
  append(Bytes().i32(-9).str());
  ASSERT_TRUE(CridRecord::read_value(file, position, value));
  EXPECT_EQ(value, -9);
  EXPECT_FALSE(CridRecord::read_text(file, position, 3, name));
  append("abc");
  EXPECT_TRUE(CridRecord::read_text(file, position, 3, name));
  EXPECT_EQ(name, "abc");
  EXPECT_EQ(position, 11);
}

// read_text appends to what its destination holds.
TEST_F(ReaderTest, ReadTextAppends) {
  const std::string path = dir_.write("text.crid", "abc\x8A");
  CridFile file(path);
  std::int32_t position = 0;
  std::string text = "xy";
  EXPECT_TRUE(CridRecord::read_text(file, position, 4, text));
  EXPECT_EQ(text, "xyabc\n");
  EXPECT_EQ(position, 4);
}

// Files under /sys say 4096 bytes and hold a few: what is not there does
// not fit, and reading ends.
TEST_F(ReaderTest, FileShorterThanItsSize) {
  const std::string path = "/sys/devices/system/cpu/online";
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || st.st_size != 4096) GTEST_SKIP() << "no such file here";
  const std::string held = read_file(path);
  ASSERT_LT(held.size(), 46u);
  alarm(20);  // Ends the test run should reading not end.
  const ReadNote note = record_.read_crid_file(path);
  CridFile file(path);
  std::int32_t position = 0;
  std::string text = "x";
  EXPECT_FALSE(CridRecord::read_text(file, position, 100, text));
  alarm(0);
  EXPECT_EQ(text, "x");
  EXPECT_EQ(position, 0);
  EXPECT_FALSE(note.complete());
  EXPECT_EQ(note.size, 4096);
  EXPECT_LE(note.offset, static_cast<std::int64_t>(held.size()));
}

// How a step fails: a crid file by the error it gives and whether nothing
// is there, memory as "out of memory", and any other exception as a fault
// of the tool's own, never as the file's.
TEST(StepFailureTest, EachFailureIsSaidForWhatItIs) {
  struct Case {
    const char* what;
    void (*step)();
    std::string reason;
    bool missing;
  };
  for (const Case& c : {
           Case{"nothing fails", [] {}, "", false},
           Case{"no such file", [] { throw CridFileError(ENOENT); }, std::strerror(ENOENT), true},
           Case{"a file on the way", [] { throw CridFileError(ENOTDIR); }, std::strerror(ENOTDIR),
                true},
           Case{"denied", [] { throw CridFileError(EACCES); }, std::strerror(EACCES), false},
           Case{"the reader's own reason", [] { throw CridFileError("larger than 16 MiB"); },
                "larger than 16 MiB", false},
           Case{"memory", [] { throw std::bad_alloc(); }, "out of memory", false},
           Case{"a fault", [] { throw std::logic_error("piece 3 of 2"); },
                "internal error: piece 3 of 2", false},
       }) {
    SCOPED_TRACE(c.what);
    const Failure failure = attempt(c.step);
    EXPECT_EQ(static_cast<bool>(failure), !c.reason.empty());
    EXPECT_EQ(failure.reason(), c.reason);
    EXPECT_EQ(failure.missing(), c.missing);
  }
}

// The piece count is judged against the file's size as it is when the
// count is read, not as it was opened: a file that grew meanwhile holds
// its pieces; one that is still too short names the room it has now.
TEST_F(ReaderTest, PieceCountIsJudgedAgainstTheSizeNow) {
  CridSpec c = two_piece_spec();
  const std::string whole = crid_bytes(c);
  const std::size_t count_end = 46 + 4 + c.title.size() + 4;
  struct Case {
    std::size_t grown_to;  // The file's size once grown.
    bool complete;
    std::string message;
  };
  const Case cases[] = {
      {whole.size(), true, ""},
      {count_end + 2 * 24 - 1, false,
       "the file announces 2 recorded pieces but has room for at most 1 (47 bytes after the "
       "count)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.grown_to);
    const std::string path = dir_.write("waechst.crid", whole.substr(0, count_end));
    CridFile file(path);
    ASSERT_TRUE(TempDir::write_file(path, whole.substr(0, k.grown_to)));
    CridRecord r;
    const ReadNote note = r.read_crid_file(file, path);
    EXPECT_EQ(note.complete(), k.complete) << note.message();
    if (!k.complete) {
      EXPECT_EQ(note.message(), k.message);
    }
    EXPECT_EQ(r.number_of_recorded_pieces, k.complete ? 2 : 0);
  }
}

}  // namespace
