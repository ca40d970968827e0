// The framing of variable-length records by their descriptor words: files built here from their
// records, read whole and through buffers that a reader refills piece by piece, and the
// impossible words and cut data that must fail at the right offset.
#include "io/record_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace flat::io {
namespace {

std::string be16(std::size_t value) {
  return {static_cast<char>(value >> 8 & 0xFF), static_cast<char>(value & 0xFF)};
}

// A record with its RDW.
std::string with_rdw(const std::string& data) { return be16(data.size() + 4) + '\0' + '\0' + data; }

// A block of records with its BDW, in the short form or the extended one.
std::string block(const std::vector<std::string>& records, bool extended = false) {
  std::string body;
  for (const std::string& record : records) body += with_rdw(record);
  const std::size_t length = body.size() + 4;
  if (!extended) return be16(length) + '\0' + '\0' + body;
  return std::string{static_cast<char>(0x80 | (length >> 24 & 0x7F)),
                     static_cast<char>(length >> 16 & 0xFF)} +
         be16(length & 0xFFFF) + body;
}

struct Walk {
  std::vector<std::string> records;
  RecordStep last;  // the step that ended the walk: end or fault
};

// Reads `data` as a reader would: a buffer that holds the bytes from the cursor on, refilled
// `piece` bytes at a time whenever a step asks for more.
Walk walk(const std::string& data, bool blocked, std::size_t piece = std::string::npos) {
  Walk out;
  RecordCursor cursor;
  std::string buffer;
  std::size_t fed = 0;
  for (;;) {
    const bool final = fed == data.size();
    const RecordStep step = next_record(blocked, cursor, buffer, final);
    switch (step.kind) {
      case RecordStep::Kind::record:
        out.records.push_back(buffer.substr(step.data, step.size));
        EXPECT_EQ(step.next.offset, cursor.offset + step.used);
        buffer.erase(0, step.used);
        cursor = step.next;
        continue;
      case RecordStep::Kind::more: {
        EXPECT_FALSE(final);
        EXPECT_GT(step.needed, buffer.size());
        const std::size_t take = std::min(piece, data.size() - fed);
        buffer += data.substr(fed, take);
        fed += take;
        continue;
      }
      case RecordStep::Kind::end:
      case RecordStep::Kind::fault:
        out.last = step;
        return out;
    }
  }
}

TEST(RecordWords, FindEveryRecordWholeAndInPieces) {
  const std::vector<std::string> first = {"ABC", "", std::string(300, 'x'), "HELLO"};
  const std::vector<std::string> second = {std::string(1, '\0'), "Z"};
  const std::string longest(kMostRecordBytes, 'L');
  struct Case {
    const char* what;
    std::string data;
    bool blocked;
    std::vector<std::string> records;
  };
  std::string unblocked;
  for (const std::string& record : first) unblocked += with_rdw(record);
  const Case cases[] = {
      {"records", unblocked, false, first},
      {"no records", "", false, {}},
      {"the longest record", with_rdw(longest) + with_rdw("a"), false, {longest, "a"}},
      {"blocks",
       block(first) + block(second),
       true,
       {"ABC", "", std::string(300, 'x'), "HELLO", std::string(1, '\0'), "Z"}},
      {"extended blocks",
       block(first, true) + block(second, true) + block(second),
       true,
       {"ABC", "", std::string(300, 'x'), "HELLO", std::string(1, '\0'), "Z", std::string(1, '\0'),
        "Z"}},
      {"no blocks", "", true, {}},
  };
  for (const Case& c : cases) {
    for (std::size_t piece : {std::string::npos, std::size_t{1}, std::size_t{3}, std::size_t{7}}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
      const Walk got = walk(c.data, c.blocked, piece);
      EXPECT_EQ(got.last.kind, RecordStep::Kind::end) << record_fault_message(got.last);
      EXPECT_EQ(got.records, c.records);
    }
  }
}

TEST(RecordWords, AskForTheWholeNextRecord) {
  const std::string data = with_rdw("HELLO") + with_rdw("AB");
  RecordStep step = next_record(false, {}, std::string_view(data).substr(0, 2), false);
  EXPECT_EQ(step.kind, RecordStep::Kind::more);
  EXPECT_EQ(step.needed, 4u);
  step = next_record(false, {}, std::string_view(data).substr(0, 6), false);
  EXPECT_EQ(step.kind, RecordStep::Kind::more);
  EXPECT_EQ(step.needed, 9u);
  step = next_record(false, {}, data, false);
  ASSERT_EQ(step.kind, RecordStep::Kind::record);
  EXPECT_EQ(step.data, 4u);
  EXPECT_EQ(step.size, 5u);
  EXPECT_EQ(step.used, 9u);
  EXPECT_EQ(step.next, (RecordCursor{9, 0}));
  // In a block, a step passes the BDW and counts the block down.
  const std::string blocked = block({"HELLO", "AB"});
  step = next_record(true, {100, 0}, blocked, false);
  ASSERT_EQ(step.kind, RecordStep::Kind::record);
  EXPECT_EQ(step.data, 8u);
  EXPECT_EQ(step.used, 13u);
  EXPECT_EQ(step.next, (RecordCursor{113, 6}));
  step = next_record(true, step.next, std::string_view(blocked).substr(13), false);
  ASSERT_EQ(step.kind, RecordStep::Kind::record);
  EXPECT_EQ(step.next, (RecordCursor{119, 0}));
}

TEST(RecordWords, FailAtTheOffsetOfAnImpossibleWord) {
  const std::string two = with_rdw("AB") + with_rdw("CD");  // 12 bytes
  struct Case {
    const char* what;
    std::string data;
    bool blocked;
    WordFault fault;
    std::uint64_t at;
    std::uint32_t left;
    std::size_t records;  // read before the fault
    const char* message;
  };
  const Case cases[] = {
      {"an RDW below 4", two + std::string("\x00\x03\x00\x00", 4), false, WordFault::record_length,
       12, 0, 2,
       "the record descriptor word at offset 12 (00 03 00 00) says 3 bytes, fewer than its own 4"},
      {"an RDW of 0, as padding", std::string(8, '\0'), false, WordFault::record_length, 0, 0, 0,
       nullptr},
      {"a spanned segment",
       with_rdw("AB") + std::string("\x00\x06\x01\x00"
                                    "AB",
                                    6),
       false, WordFault::record_reserved, 6, 0, 1,
       "the record descriptor word at offset 6 (00 06 01 00) does not end in two zero bytes: a "
       "segment of a spanned record (RECFM=VBS), which is not read, or no record descriptor word"},
      {"text read as records", "ABCDEFGH\n", false, WordFault::record_reserved, 0, 0, 0, nullptr},
      {"a BDW below 8", std::string("\x00\x07\x00\x00", 4) + with_rdw(""), true,
       WordFault::block_length, 0, 0, 0,
       "the block descriptor word at offset 0 (00 07 00 00) says 7 bytes, fewer than the 8 of "
       "itself and a record descriptor word"},
      {"an extended BDW below 8", std::string("\x80\x00\x00\x04", 4), true, WordFault::block_length,
       0, 0, 0, nullptr},
      {"a short BDW that does not end in zeros", block({"AB"}) + std::string("\x00\x0A\x00\x01", 4),
       true, WordFault::block_reserved, 10, 0, 1,
       "the block descriptor word at offset 10 (00 0A 00 01) does not end in two zero bytes"},
      {"a record past its block", std::string("\x00\x0A\x00\x00", 4) + with_rdw("ABC"), true,
       WordFault::past_block, 4, 6, 0,
       "the record descriptor word at offset 4 (00 07 00 00) says 7 bytes, more than the 6 left "
       "in its block"},
      {"a block with 2 bytes after its records",
       std::string("\x00\x0C\x00\x00", 4) + with_rdw("AB") + "xy", true, WordFault::block_tail, 10,
       2, 1, "a block ends 2 bytes after offset 10, too few for a record descriptor word"},
      {"data that ends inside an RDW", two + std::string("\x00\x09", 2), false,
       WordFault::cut_record_word, 12, 2, 2,
       "the data ends 2 bytes into the record descriptor word at offset 12"},
      {"data that ends inside a record", two + with_rdw("HELLO").substr(0, 7), false,
       WordFault::cut_record, 12, 7, 2,
       "the data ends 7 bytes into the record of 9 bytes whose record descriptor word is at "
       "offset 12"},
      {"data that ends inside a BDW", block({"AB"}) + std::string(1, '\0'), true,
       WordFault::cut_block_word, 10, 1, 1,
       "the data ends 1 byte into the block descriptor word at offset 10"},
      {"data that ends between the records of a block", block({"AB", "CD"}).substr(0, 10), true,
       WordFault::cut_block, 10, 6, 1,
       "the data ends at offset 10, 6 bytes before the end of its block"},
  };
  for (const Case& c : cases) {
    for (std::size_t piece : {std::string::npos, std::size_t{1}, std::size_t{5}}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
      const Walk got = walk(c.data, c.blocked, piece);
      ASSERT_EQ(got.last.kind, RecordStep::Kind::fault);
      EXPECT_EQ(got.last.fault, c.fault);
      EXPECT_EQ(got.last.at, c.at);
      EXPECT_EQ(got.last.left, c.left);
      EXPECT_EQ(got.records.size(), c.records);
      if (c.message != nullptr) {
        EXPECT_EQ(record_fault_message(got.last), c.message);
      }
    }
  }
}

}  // namespace
}  // namespace flat::io
