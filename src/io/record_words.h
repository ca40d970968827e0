// Variable-length records as a mainframe's transfers leave them (RECFM=V, and VB when blocked):
// each record is preceded by its record descriptor word (RDW), four bytes: the record's length
// with the word's own four bytes, big-endian in the first two, then two bytes of zero. Blocked
// data also begins each block with a block descriptor word (BDW): the block's length with the
// word's own four bytes, either in the short form (two bytes, big-endian, below 0x8000, then two
// bytes of zero) or in the extended form of large blocks (the high bit of the first byte set,
// the other 31 bits the length). A block holds whole records and nothing else.
//
// Impossible words are faults: an RDW's length below 4, an RDW that does not end in two zero
// bytes (a segment of a spanned record, RECFM=VBS, which is not read, or data without RDWs), a
// BDW's length below 8 (a block holds at least one RDW), a short BDW that does not end in two
// zero bytes, a record that runs past the end of its block, a block whose last 1 to 3 bytes can
// hold no RDW; and data that ends inside a word, a record or a block.
//
// next_record() is a pure function over a buffer: it reads nothing, keeps nothing and
// allocates nothing, so that a reader can call it on each block it holds.
#ifndef FLATCSV_IO_RECORD_WORDS_H_
#define FLATCSV_IO_RECORD_WORDS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace flat::io {

// The longest record that an RDW can describe: its length field's largest value, less the word.
inline constexpr std::size_t kMostRecordBytes = 0xFFFF - 4;

// Where the reading of variable-length records stands.
struct RecordCursor {
  std::uint64_t offset = 0;      // the offset in the data where the next word or record begins
  std::uint32_t block_left = 0;  // blocked data: the bytes of the current block from `offset`
                                 // on; 0 between blocks, where a BDW comes next
  friend bool operator==(const RecordCursor&, const RecordCursor&) = default;
};

enum class WordFault : std::uint8_t {
  none,
  record_length,    // an RDW says fewer than its own 4 bytes
  record_reserved,  // an RDW's last two bytes are not zero
  block_length,     // a BDW says fewer than 8 bytes
  block_reserved,   // a BDW of the short form has last two bytes that are not zero
  past_block,       // an RDW says more bytes than its block has left (`left`)
  block_tail,       // a block ends `left` (1 to 3) bytes after `at`: no room for an RDW
  // The data ends too soon, `left` bytes after `at`:
  cut_block_word,   // inside the BDW that begins at `at`
  cut_record_word,  // inside the RDW that begins at `at`
  cut_record,       // inside the record whose RDW (`word`) is at `at`
  cut_block,        // between two records of a block, `left` bytes before the block's end
};

struct RecordStep {
  enum class Kind : std::uint8_t {
    record,  // the next record: its bytes are [data, data + size) of the buffer
    more,    // the next record does not lie whole in the buffer: call again with at least
             // `needed` bytes from the same start
    end,     // the data ends here, between records (and blocks)
    fault,   // an impossible word, or data that ends too soon: `fault` says which
  };
  Kind kind = Kind::end;
  std::size_t data = 0;
  std::size_t size = 0;
  std::size_t used = 0;    // record: the buffer's bytes up to the record's end, its words included
  std::size_t needed = 0;  // more
  RecordCursor next;       // record: the cursor after it, at offset + used
  WordFault fault = WordFault::none;
  std::uint64_t at = 0;    // fault: the offset in the data of the word at fault
  std::uint32_t word = 0;  // fault: that word's four bytes, big-endian
  std::uint32_t left = 0;  // fault: past_block, block_tail and the cut ones (see WordFault)
};

// The step from `cursor`, whose bytes from cursor.offset on `bytes` holds (as many as the
// caller has; `final` when the data has no more after them). `blocked`: the data is in blocks,
// each beginning with a BDW. A step that gives a record passes any BDW before it.
RecordStep next_record(bool blocked, const RecordCursor& cursor, std::string_view bytes,
                       bool final);

// The fault of `step` in the words of a message: "the record descriptor word at offset 1204
// (00 02 00 00) says 2 bytes, fewer than its own 4".
std::string record_fault_message(const RecordStep& step);

}  // namespace flat::io

#endif  // FLATCSV_IO_RECORD_WORDS_H_
