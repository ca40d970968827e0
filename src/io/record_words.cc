#include "io/record_words.h"

#include "hex.h"

namespace flat::io {
namespace {

constexpr std::size_t kWord = 4;
constexpr std::uint32_t kShortestBlock = 2 * kWord;  // its BDW and one RDW

std::uint32_t word_at(std::string_view bytes, std::size_t at) {
  std::uint32_t word = 0;
  for (std::size_t i = 0; i < kWord; ++i)
    word = word << 8 | static_cast<unsigned char>(bytes[at + i]);
  return word;
}

RecordStep fault_at(WordFault fault, std::uint64_t at, std::uint32_t word, std::uint32_t left = 0) {
  RecordStep step;
  step.kind = RecordStep::Kind::fault;
  step.fault = fault;
  step.at = at;
  step.word = word;
  step.left = left;
  return step;
}

RecordStep more(std::size_t needed) {
  RecordStep step;
  step.kind = RecordStep::Kind::more;
  step.needed = needed;
  return step;
}

// The length that a BDW says, in either form.
std::uint32_t block_length(std::uint32_t word) {
  return (word & 0x80000000u) != 0 ? word & 0x7FFFFFFFu : word >> 16;
}

}  // namespace

RecordStep next_record(bool blocked, const RecordCursor& cursor, std::string_view bytes,
                       bool final) {
  std::size_t pos = 0;
  std::uint32_t block_left = cursor.block_left;
  const auto left_in_buffer = [&] { return bytes.size() - pos; };
  // The data ends before `need` more bytes: more to come, or a fault.
  const auto short_of = [&](WordFault cut, std::uint32_t word, std::size_t need) {
    if (!final) return more(pos + need);
    return fault_at(cut, cursor.offset + pos, word, static_cast<std::uint32_t>(left_in_buffer()));
  };
  if (blocked && block_left == 0) {
    // Between blocks: the data ends here, or the next block's BDW comes.
    if (left_in_buffer() == 0) return final ? RecordStep{} : more(kWord);
    if (left_in_buffer() < kWord) return short_of(WordFault::cut_block_word, 0, kWord);
    const std::uint32_t word = word_at(bytes, pos);
    const bool extended = (word & 0x80000000u) != 0;
    if (!extended && (word & 0xFFFFu) != 0)
      return fault_at(WordFault::block_reserved, cursor.offset, word);
    const std::uint32_t length = block_length(word);
    if (length < kShortestBlock) return fault_at(WordFault::block_length, cursor.offset, word);
    block_left = length - static_cast<std::uint32_t>(kWord);
    pos += kWord;
  }
  if (!blocked && left_in_buffer() == 0) return final ? RecordStep{} : more(kWord);
  if (blocked && block_left < kWord)
    return fault_at(WordFault::block_tail, cursor.offset + pos, 0, block_left);
  if (blocked && final && left_in_buffer() == 0)
    return fault_at(WordFault::cut_block, cursor.offset + pos, 0, block_left);
  if (left_in_buffer() < kWord) return short_of(WordFault::cut_record_word, 0, kWord);
  const std::uint32_t word = word_at(bytes, pos);
  const std::uint32_t length = word >> 16;
  if (length < kWord) return fault_at(WordFault::record_length, cursor.offset + pos, word);
  if ((word & 0xFFFFu) != 0) return fault_at(WordFault::record_reserved, cursor.offset + pos, word);
  if (blocked && length > block_left)
    return fault_at(WordFault::past_block, cursor.offset + pos, word, block_left);
  if (left_in_buffer() < length) return short_of(WordFault::cut_record, word, length);
  RecordStep step;
  step.kind = RecordStep::Kind::record;
  step.data = pos + kWord;
  step.size = length - kWord;
  step.used = pos + length;
  step.next = {cursor.offset + step.used, blocked ? block_left - length : 0};
  return step;
}

std::string record_fault_message(const RecordStep& step) {
  std::string word;
  for (int shift = 24; shift >= 0; shift -= 8)
    word += hex_digits(static_cast<unsigned char>(step.word >> shift)) + (shift > 0 ? " " : "");
  const std::string at = " at offset " + std::to_string(step.at);
  const std::string rdw = "the record descriptor word" + at + " (" + word + ")";
  const std::string bdw = "the block descriptor word" + at + " (" + word + ")";
  const std::string left = std::to_string(step.left) + (step.left == 1 ? " byte" : " bytes");
  switch (step.fault) {
    case WordFault::none:
      break;
    case WordFault::record_length:
      return rdw + " says " + std::to_string(step.word >> 16) + " bytes, fewer than its own 4";
    case WordFault::record_reserved:
      return rdw + " does not end in two zero bytes: a segment of a spanned record (RECFM=VBS), " +
             "which is not read, or no record descriptor word";
    case WordFault::block_length:
      return bdw + " says " + std::to_string(block_length(step.word)) +
             " bytes, fewer than the 8 of itself and a record descriptor word";
    case WordFault::block_reserved:
      return bdw + " does not end in two zero bytes";
    case WordFault::past_block:
      return rdw + " says " + std::to_string(step.word >> 16) + " bytes, more than the " +
             std::to_string(step.left) + " left in its block";
    case WordFault::block_tail:
      return "a block ends " + left + " after offset " + std::to_string(step.at) +
             ", too few for a record descriptor word";
    case WordFault::cut_block_word:
      return "the data ends " + left + " into the block descriptor word" + at;
    case WordFault::cut_record_word:
      return "the data ends " + left + " into the record descriptor word" + at;
    case WordFault::cut_record:
      return "the data ends " + left + " into the record of " + std::to_string(step.word >> 16) +
             " bytes whose record descriptor word is" + at;
    case WordFault::cut_block:
      return "the data ends" + at + ", " + left + " before the end of its block";
  }
  return "the descriptor words are malformed";
}

}  // namespace flat::io
