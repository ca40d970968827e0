// In-memory byte sources and sinks, for driving the reader and the conversion without files:
// reads can be cut into small pieces to put line ends across block boundaries, and either side
// can be told to fail.
#ifndef FLATCSV_TESTS_SUPPORT_MEMORY_IO_H_
#define FLATCSV_TESTS_SUPPORT_MEMORY_IO_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "status.h"

namespace flat::testing {

// Serves `data` in reads of at most `piece` bytes; after `fail_after` bytes every read fails
// with `error`.
class StringSource : public platform::ByteSource {
 public:
  explicit StringSource(std::string data, std::size_t piece = std::string::npos)
      : data_(std::move(data)), piece_(piece) {}

  void fail_after(std::size_t offset, platform::Error error) {
    fail_at_ = offset;
    error_ = error;
  }
  // Called before every read with the offset reached so far.
  std::function<void(std::size_t)> before_read;

  // What size_hint() answers: unknown unless set, and free to be wrong, as a file that another
  // program writes to may be.
  std::uint64_t hint = kUnknownSize;
  std::uint64_t size_hint() const override { return hint; }
  // Which of a call's files it stands for, as its failures say.
  FileRole role = FileRole::data;
  // The capacity that every read offered, the offset of its buffer within a page and the offset
  // of the data it asked for, in order.
  std::vector<std::size_t> capacities;
  std::vector<std::size_t> buffer_page_offsets;
  std::vector<std::size_t> offsets;

  Status read(char* buffer, std::size_t capacity, std::size_t* got) override {
    capacities.push_back(capacity);
    buffer_page_offsets.push_back(reinterpret_cast<std::uintptr_t>(buffer) % 4096);
    offsets.push_back(offset_);
    if (before_read) before_read(offset_);
    *got = 0;
    if (offset_ >= fail_at_) return Status::read_failed(role, error_);
    std::size_t n = std::min({capacity, piece_, data_.size() - offset_, fail_at_ - offset_});
    std::memcpy(buffer, data_.data() + offset_, n);
    offset_ += n;
    *got = n;
    return {};
  }

 private:
  std::string data_;
  std::size_t piece_;
  std::size_t offset_ = 0;
  std::size_t fail_at_ = std::string::npos;
  platform::Error error_ = 0;
};

// Collects what is written; once `limit` bytes are taken, further writes fail with `error`
// (the bytes that fit are kept, as a full disk keeps them).
class StringSink : public platform::ByteSink {
 public:
  void fail_after(std::size_t limit, platform::Error error) {
    limit_ = limit;
    error_ = error;
  }

  Status write(const char* data, std::size_t size) override {
    ++writes;
    sizes.push_back(size);
    data_pointers.push_back(data);
    offsets.push_back(text.size());
    std::size_t room = limit_ - text.size();
    text.append(data, std::min(size, room));
    return size <= room ? Status() : Status::write_failed(FileRole::output, error_);
  }

  std::string text;
  int writes = 0;
  std::vector<std::size_t> sizes;  // of every write, in order
  // Where each write's bytes came from, and the offset in the output that they went to.
  std::vector<const char*> data_pointers;
  std::vector<std::size_t> offsets;

 private:
  std::size_t limit_ = std::string::npos;
  platform::Error error_ = 0;
};

// Passes what is written on to `sink` until `limit` bytes have gone through; the write that would
// go past them passes on the bytes that fit and fails with `error`, as a disk that fills up does,
// and so does every write after it.
class LimitedSink : public platform::ByteSink {
 public:
  LimitedSink(platform::ByteSink& sink, std::size_t limit, platform::Error error)
      : sink_(sink), room_(limit), error_(error) {}

  Status write(const char* data, std::size_t size) override {
    const std::size_t n = std::min(size, room_);
    if (n > 0) {
      if (Status status = sink_.write(data, n); !status.ok()) return status;
      room_ -= n;
    }
    return n == size ? Status() : Status::write_failed(role, error_);
  }

  // Which of a call's files it stands for, as its failures say.
  FileRole role = FileRole::output;

 private:
  platform::ByteSink& sink_;
  std::size_t room_;
  platform::Error error_;
};

}  // namespace flat::testing

#endif  // FLATCSV_TESTS_SUPPORT_MEMORY_IO_H_
