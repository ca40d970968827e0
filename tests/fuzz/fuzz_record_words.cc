// Arbitrary bytes as variable-length records (after a byte that says whether they are blocked
// and one that sizes the reads): read from one buffer and from a buffer that is refilled piece
// by piece, the descriptor words must give the same records and end the same way, and every
// record must lie inside the buffer it was found in.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "io/record_words.h"

namespace {

using namespace flat;

struct Walk {
  std::vector<std::string> records;
  io::RecordStep last;
};

Walk walk(const std::string& data, bool blocked, std::size_t piece) {
  Walk out;
  io::RecordCursor cursor;
  std::string buffer;
  std::size_t fed = 0;
  for (;;) {
    const bool final = fed == data.size();
    const io::RecordStep step = io::next_record(blocked, cursor, buffer, final);
    switch (step.kind) {
      case io::RecordStep::Kind::record:
        if (step.data + step.size > buffer.size() || step.used > buffer.size() ||
            step.data + step.size != step.used || step.next.offset != cursor.offset + step.used)
          fuzz::fail("a record outside its buffer");
        out.records.push_back(buffer.substr(step.data, step.size));
        buffer.erase(0, step.used);
        cursor = step.next;
        continue;
      case io::RecordStep::Kind::more: {
        if (final || step.needed <= buffer.size()) fuzz::fail("more asked for without need");
        if (step.needed > buffer.size() + io::kMostRecordBytes + 8)
          fuzz::fail("more asked for than a record and its words");
        const std::size_t take = std::min(piece, data.size() - fed);
        buffer += data.substr(fed, take);
        fed += take;
        continue;
      }
      case io::RecordStep::Kind::end:
      case io::RecordStep::Kind::fault:
        out.last = step;
        return out;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InputReader input(data, size);
  const bool blocked = (input.byte() & 1) != 0;
  const std::size_t piece = 1 + input.byte() % 64;
  const std::string bytes = input.rest();
  const Walk whole = walk(bytes, blocked, bytes.size() + 1);
  const Walk pieces = walk(bytes, blocked, piece);
  if (whole.records != pieces.records)
    fuzz::fail("in pieces of " + std::to_string(piece) + ": " +
               std::to_string(pieces.records.size()) + " records instead of " +
               std::to_string(whole.records.size()));
  if (whole.last.kind != pieces.last.kind || whole.last.fault != pieces.last.fault ||
      whole.last.at != pieces.last.at || whole.last.left != pieces.last.left)
    fuzz::fail("in pieces of " + std::to_string(piece) +
               ", another end: " + io::record_fault_message(pieces.last) + " instead of " +
               io::record_fault_message(whole.last));
  if (whole.last.kind == io::RecordStep::Kind::fault &&
      (whole.last.at > bytes.size() || io::record_fault_message(whole.last).empty()))
    fuzz::fail("a fault outside the data");
  return 0;
}
