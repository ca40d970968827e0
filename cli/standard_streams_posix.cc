// POSIX implementation of the standard streams: descriptors 0 and 1.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "standard_streams.h"

#include "console.h"

namespace flat::cli {
namespace {

// Largest transfer handed to one read() or write(), as in the file layer.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

}  // namespace

namespace {
bool g_closed[3] = {};  // set once, at the start, before any other thread runs
}  // namespace

void keep_standard_streams_open() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    g_closed[fd] = true;
    // The lowest free descriptor, which is this one: the ones below it are open by now.
    ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
  }
}

bool standard_stream_closed(int fd) { return fd >= 0 && fd <= 2 && g_closed[fd]; }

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
  if (standard_stream_closed(0)) return Status::read_failed(FileRole::data, EBADF);
  if (capacity > kMaxTransfer) capacity = kMaxTransfer;
  for (;;) {
    ssize_t n = ::read(0, buffer, capacity);
    if (n >= 0) {
      *got = static_cast<std::size_t>(n);
      return {};
    }
    if (errno != EINTR) return Status::read_failed(FileRole::data, errno);
  }
}

std::uint64_t StandardInput::size_hint() const {
  std::uint64_t size = 0;
  return standard_input_bytes_left(&size) ? size : kUnknownSize;
}

Status StandardOutput::write(const char* data, std::size_t size) {
  if (standard_stream_closed(1)) return Status::write_failed(FileRole::output, EBADF);
  while (size > 0) {
    std::size_t chunk = size < kMaxTransfer ? size : kMaxTransfer;
    ssize_t n = ::write(1, data, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::write_failed(FileRole::output, errno);
    }
    if (n == 0) return Status::write_failed(FileRole::output, EIO);
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace flat::cli
