#include "convert/pieces.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "simd/padding.h"

namespace flat {
namespace {

// The bytes that a piece's start or a count reads at a time.
constexpr std::size_t kBlock = std::size_t{256} << 10;

// A count on threads gives each of them a part of the piece of at least this many bytes, so that
// a piece under twice as much is counted on the caller's thread alone. Reading the page cache is
// most of a count's time (the system copies every byte into the block), which threads side by
// side share, up to eight.
constexpr std::uint64_t kLeastPart = std::uint64_t{4} << 20;
constexpr unsigned kMostCountingThreads = 8;

// One part of a piece being counted: its bytes [from, to), their count and a failure to read
// them.
struct Part {
  std::uint64_t from;
  std::uint64_t to;
  LineCounter counter;
  Status status;
};

void count_part(const platform::ReadableFile& file, Part& part) {
  try {
    simd::PaddedBuffer buffer(kBlock);
    for (std::uint64_t at = part.from; at < part.to && !part.counter.ended();) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, part.to - at));
      std::size_t got = 0;
      if (part.status = file.read_at(at, buffer.get(), want, &got); !part.status.ok()) return;
      // The file ends sooner than it did when the piece was found.
      if (got == 0) return;
      part.counter.add(std::string_view(buffer.get(), got));
      at += got;
    }
  } catch (const std::bad_alloc&) {
    part.status = Status::of(Status::Code::out_of_memory);
  }
}

// Counts the lines of `piece` (of a file of `size` bytes): in parts side by side on threads
// where `threads` asks and the piece is large enough, joined in order.
Status count_piece(const platform::ReadableFile& file, std::uint64_t size,
                   const io::Framing& framing, const simd::Kernels& kernels,
                   std::optional<unsigned> threads, Piece* piece) {
  const std::uint64_t bytes = piece->end - piece->start;
  std::uint64_t parts = 1;
  if (threads) {
    const unsigned most =
        *threads > 0 ? *threads
                     : std::clamp(std::thread::hardware_concurrency(), 1u, kMostCountingThreads);
    parts = std::clamp<std::uint64_t>(bytes / kLeastPart, 1, most);
  }
  std::vector<Part> counted;
  counted.reserve(static_cast<std::size_t>(parts));
  for (std::uint64_t i = 0; i < parts; ++i) {
    const std::uint64_t from = piece->start + bytes / parts * i;
    const std::uint64_t to = i + 1 == parts ? piece->end : from + bytes / parts;
    counted.push_back(Part{from, to, LineCounter(framing, kernels, from == 0), {}});
  }
  // The first part on this thread, the others on threads of their own; a thread that the system
  // does not start leaves its part and the ones after it to this thread.
  std::vector<std::thread> helpers;
  std::size_t started = 1;
  {
    const platform::ThreadsTakeNoSignals held_off;
    try {
      helpers.reserve(counted.size() - 1);
      for (; started < counted.size(); ++started)
        helpers.emplace_back([&file, &part = counted[started]] { count_part(file, part); });
    } catch (...) {
    }
  }
  count_part(file, counted[0]);
  for (std::size_t i = started; i < counted.size(); ++i) count_part(file, counted[i]);
  for (std::thread& helper : helpers) helper.join();

  LineCounter& total = counted[0].counter;
  for (std::size_t i = 0; i < counted.size() && !total.ended(); ++i) {
    if (!counted[i].status.ok()) return counted[i].status;
    if (i > 0) total.append(counted[i].counter);
  }
  piece->count = total.result(piece->end == size);
  return {};
}

}  // namespace

LineCounter::LineCounter(const io::Framing& framing, const simd::Kernels& kernels,
                         bool begins_data)
    : framing_(framing), kernels_(kernels), begins_data_(begins_data && framing.drop_bom) {}

void LineCounter::add(std::string_view bytes) {
  if (count_.ctrl_z || bytes.empty()) return;
  // Kept also where they begin no data, for a count that append() puts after another.
  if (first_.size() < io::kUtf8Bom.size())
    first_.append(bytes.substr(0, io::kUtf8Bom.size() - first_.size()));
  switch (framing_.kind) {
    case io::Framing::Kind::records:
      bytes_ += bytes.size();
      return;
    case io::Framing::Kind::variable_records:
      // Not counted: only a walk from the data's start finds these records (pieces.h).
      return;
    case io::Framing::Kind::ebcdic_text: {
      const std::size_t ends = kernels_.count_either(bytes.data(), bytes.size(),
                                                     io::kEbcdicLineFeed, io::kEbcdicNewLine);
      count_.lines += ends;
      if (ends > 0) {
        any_end_ = true;
        std::size_t last = bytes.size();
        while (!framing_.ends_line(bytes[last - 1])) --last;
        pending_ = bytes.size() - last;
      } else {
        pending_ += bytes.size();
      }
      bytes_ += bytes.size();
      return;
    }
    case io::Framing::Kind::text:
      break;
  }
  // Text: the LFs before the first Ctrl-Z, which ends the data.
  const char* const begin = bytes.data();
  const char* const end = begin + bytes.size();
  const char* stop = kernels_.find_line_end(begin, end, io::kCtrlZ, io::kCtrlZ);
  const auto size = static_cast<std::size_t>(stop - begin);
  const std::size_t ends = kernels_.count_unless(begin, size, '\n', io::kCtrlZ);
  count_.lines += ends;
  if (ends > 0) {
    any_end_ = true;
    const void* last = nullptr;
    for (std::size_t at = size; at > 0 && last == nullptr; --at)
      if (begin[at - 1] == '\n') last = begin + at;
    pending_ = static_cast<std::size_t>(stop - static_cast<const char*>(last));
  } else {
    pending_ += size;
  }
  bytes_ += size;
  if (stop < end) count_.ctrl_z = true;
}

void LineCounter::append(const LineCounter& next) {
  if (count_.ctrl_z) return;
  if (first_.size() < io::kUtf8Bom.size())
    first_.append(std::string_view(next.first_).substr(0, io::kUtf8Bom.size() - first_.size()));
  count_.lines += next.count_.lines;
  count_.ctrl_z = next.count_.ctrl_z;
  bytes_ += next.bytes_;
  if (next.any_end_) {
    any_end_ = true;
    pending_ = next.pending_;
  } else {
    pending_ += next.pending_;
  }
}

LineCount LineCounter::result(bool ends_data) const {
  LineCount count = count_;
  if (framing_.kind == io::Framing::Kind::records) {
    const std::uint64_t length = std::max<std::uint64_t>(framing_.record_length, 1);
    count.lines = bytes_ / length + (ends_data && bytes_ % length != 0 ? 1 : 0);
    return count;
  }
  if (framing_.kind == io::Framing::Kind::variable_records) return count;
  // The bytes after the last line end are a line where the data ends there (or at a Ctrl-Z),
  // unless they are only the byte order mark that the conversion drops.
  const bool only_bom = begins_data_ && !any_end_ && pending_ == io::kUtf8Bom.size() &&
                        first_ == io::kUtf8Bom;
  if ((ends_data || count.ctrl_z) && pending_ > 0 && !only_bom) ++count.lines;
  return count;
}

std::uint64_t piece_start(const io::Framing& framing, const simd::Kernels& kernels,
                          std::uint64_t offset, std::string_view bytes, bool* found) {
  *found = true;
  if (offset == 0) return 0;
  if (framing.kind == io::Framing::Kind::records) {
    const std::uint64_t length = std::max<std::uint64_t>(framing.record_length, 1);
    return (offset + length - 1) / length * length;
  }
  // Variable-length records have no pieces: the data is one, from its start.
  if (framing.kind == io::Framing::Kind::variable_records) return 0;
  const char* const begin = bytes.data();
  const char* const end = begin + bytes.size();
  const char* at = framing.kind == io::Framing::Kind::ebcdic_text
                       ? kernels.find_line_end(begin, end, io::kEbcdicLineFeed, io::kEbcdicNewLine)
                       : kernels.find_line_end(begin, end, '\n', '\n');
  if (at == end) {
    *found = false;
    return offset - 1 + bytes.size();
  }
  return offset + static_cast<std::uint64_t>(at - begin);
}

Status find_piece(platform::ReadableFile& file, std::uint64_t size, const io::Framing& framing,
                  const simd::Kernels& kernels, std::uint64_t offset, std::uint64_t length,
                  bool count, Piece* piece, std::optional<unsigned> threads) {
  simd::PaddedBuffer buffer(kBlock);
  // Reads the bytes from `at` on into the buffer; `*got` 0 at the file's end.
  const auto read_at = [&](std::uint64_t at, std::size_t* got) -> Status {
    *got = 0;
    if (at >= size) return {};
    if (Status status = file.seek(at); !status.ok()) return status;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, size - at));
    while (*got < want) {
      std::size_t n = 0;
      if (Status status = file.read(buffer.get() + *got, want - *got, &n); !status.ok())
        return status;
      if (n == 0) break;
      *got += n;
    }
    return {};
  };
  // The start of the piece that begins at `at`, by the rule: read on from at - 1 until a line
  // end is found, or the file ends.
  const auto start_of = [&](std::uint64_t at, std::uint64_t* start) -> Status {
    if (at >= size) {
      *start = size;
      return {};
    }
    bool found = false;
    *start = piece_start(framing, kernels, at, {}, &found);
    for (std::uint64_t from = at - 1; !found;) {
      std::size_t got = 0;
      if (Status status = read_at(from, &got); !status.ok()) return status;
      if (got == 0) {
        *start = size;
        return {};
      }
      *start = piece_start(framing, kernels, from + 1, std::string_view(buffer.get(), got), &found);
      from += got;
    }
    *start = std::min(*start, size);
    return {};
  };
  const std::uint64_t last = length > UINT64_MAX - offset ? UINT64_MAX : offset + length;
  if (Status status = start_of(offset, &piece->start); !status.ok()) return status;
  if (Status status = start_of(last, &piece->end); !status.ok()) return status;
  piece->end = std::max(piece->end, piece->start);
  piece->count = {};
  if (!count) return {};
  return count_piece(file, size, framing, kernels, threads, piece);
}

Status PieceSource::read(char* buffer, std::size_t capacity, std::size_t* got) {
  *got = 0;
  if (left_ == 0) return {};
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, left_));
  Status status = file_.read(buffer, want, got);
  if (status.ok()) left_ -= *got;
  return status;
}

}  // namespace flat
