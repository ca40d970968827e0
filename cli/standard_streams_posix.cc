// POSIX implementation of the standard streams: descriptors 0 and 1.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "standard_streams.h"

namespace flat::cli {
namespace {

// Largest transfer handed to one read() or write(), as in the file layer.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

}  // namespace

bool has_standard_streams() { return true; }

platform::Error standard_stream_id(StandardStream stream, platform::FileId* out, bool* is_file) {
  struct stat st;
  *is_file = false;
  if (::fstat(stream == StandardStream::input ? 0 : 1, &st) != 0) return errno;
  *is_file = S_ISREG(st.st_mode);
  out->volume = static_cast<std::uint64_t>(st.st_dev);
  out->index = static_cast<std::uint64_t>(st.st_ino);
  return 0;
}

Status StandardInput::read(char* buffer, std::size_t capacity, std::size_t* got) {
  *got = 0;
  if (capacity > kMaxTransfer) capacity = kMaxTransfer;
  for (;;) {
    ssize_t n = ::read(0, buffer, capacity);
    if (n >= 0) {
      *got = static_cast<std::size_t>(n);
      return {};
    }
    if (errno != EINTR) return Status::read_failed(File::data, errno);
  }
}

Status StandardOutput::write(const char* data, std::size_t size) {
  while (size > 0) {
    std::size_t chunk = size < kMaxTransfer ? size : kMaxTransfer;
    ssize_t n = ::write(1, data, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::write_failed(File::output, errno);
    }
    if (n == 0) return Status::write_failed(File::output, EIO);
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace flat::cli
