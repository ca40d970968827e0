// Large test files written and checked chunk by chunk, so that a test of hundreds of megabytes
// never holds a whole copy in memory and a failure names an offset instead of printing the file.
#ifndef FLATCSV_TESTS_SUPPORT_STREAMS_H_
#define FLATCSV_TESTS_SUPPORT_STREAMS_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace flat::testing {

// Gives a file's bytes in order, one chunk per call; an empty chunk means the end.
using Chunks = std::function<std::string()>;

// A reproducible run of bytes without LF, CR, Ctrl-Z or NUL: byte i is bytes()[i % kPeriod]. The
// period is prime, so it lines up with no block size.
class Pattern {
 public:
  static constexpr std::uint64_t kPeriod = 1000003;

  static const std::string& bytes() {
    static const std::string made = [] {
      std::string text(kPeriod, ' ');
      std::uint32_t state = 12345;
      for (char& c : text) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(' ' + (state >> 16) % 95);  // printable ASCII
      }
      return text;
    }();
    return made;
  }

  // Appends `size` bytes of the run, starting at `offset`.
  static void append(std::string* out, std::uint64_t offset, std::uint64_t size) {
    const std::string& text = bytes();
    while (size > 0) {
      const std::uint64_t at = offset % kPeriod;
      const std::uint64_t n = std::min(size, kPeriod - at);
      out->append(text, static_cast<std::size_t>(at), static_cast<std::size_t>(n));
      offset += n;
      size -= n;
    }
  }
};

// One piece of a file: literal text, or `size` bytes of the pattern from `offset`.
struct Piece {
  std::string text;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;

  static Piece literal(std::string text) { return {std::move(text), 0, 0}; }
  static Piece pattern(std::uint64_t offset, std::uint64_t size) { return {"", offset, size}; }
};

// The chunks of a file made of `pieces`, at most about `chunk` bytes each.
inline Chunks chunks_of(std::vector<Piece> pieces, std::size_t chunk = std::size_t{1} << 20) {
  struct State {
    std::vector<Piece> pieces;
    std::size_t index = 0;
    std::uint64_t done = 0;  // bytes of pieces[index] already given
  };
  auto state = std::make_shared<State>(State{std::move(pieces)});
  return [state, chunk] {
    std::string out;
    while (out.size() < chunk && state->index < state->pieces.size()) {
      const Piece& piece = state->pieces[state->index];
      const std::uint64_t size = piece.text.empty() ? piece.size : piece.text.size();
      const std::uint64_t n = std::min<std::uint64_t>(size - state->done, chunk - out.size());
      if (piece.text.empty())
        Pattern::append(&out, piece.offset + state->done, n);
      else
        out.append(piece.text, static_cast<std::size_t>(state->done), static_cast<std::size_t>(n));
      state->done += n;
      if (state->done == size) {
        ++state->index;
        state->done = 0;
      }
    }
    return out;
  };
}

inline void write_chunks(const std::string& path, const Chunks& next) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (std::string chunk = next(); !chunk.empty(); chunk = next())
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Compares bytes that arrive in any pieces with the chunks that they should equal.
class StreamCheck {
 public:
  explicit StreamCheck(Chunks expected) : expected_(std::move(expected)) {}

  void feed(const char* data, std::size_t size) {
    while (size > 0) {
      if (pos_ == want_.size()) {
        want_ = ended_ ? std::string() : expected_();
        pos_ = 0;
        if (want_.empty()) {
          ended_ = true;
          extra_ += size;  // more bytes than expected
          return;
        }
      }
      const std::size_t n = std::min(size, want_.size() - pos_);
      if (!differs_ && std::memcmp(data, want_.data() + pos_, n) != 0) {
        differs_ = true;
        difference_ =
            offset_ + static_cast<std::uint64_t>(
                          std::mismatch(data, data + n, want_.data() + pos_).first - data);
      }
      data += n;
      size -= n;
      pos_ += n;
      offset_ += n;
    }
  }

  // Empty when everything fed equals everything expected; otherwise what differs.
  std::string result() {
    std::uint64_t missing = want_.size() - pos_;
    if (!ended_)
      for (std::string chunk = expected_(); !chunk.empty(); chunk = expected_())
        missing += chunk.size();
    ended_ = true;
    want_.clear();
    pos_ = 0;
    if (!differs_ && missing == 0 && extra_ == 0) return "";
    std::string what =
        std::to_string(offset_ + extra_) + " bytes instead of " + std::to_string(offset_ + missing);
    if (differs_) what += "; first difference at offset " + std::to_string(difference_);
    return what;
  }

 private:
  Chunks expected_;
  std::string want_;          // the expected chunk being compared
  std::size_t pos_ = 0;       // bytes of want_ compared so far
  std::uint64_t offset_ = 0;  // bytes compared in all
  std::uint64_t extra_ = 0;   // bytes fed past the expected end
  std::uint64_t difference_ = 0;
  bool differs_ = false;
  bool ended_ = false;
};

// Empty when the file at `path` holds exactly the expected chunks; otherwise what differs.
inline std::string compare_file(const std::string& path, Chunks expected) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot read " + path;
  StreamCheck check(std::move(expected));
  std::vector<char> buffer(std::size_t{1} << 20);  // one read of the file
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    check.feed(buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  return check.result();
}

}  // namespace flat::testing

#endif  // FLATCSV_TESTS_SUPPORT_STREAMS_H_
