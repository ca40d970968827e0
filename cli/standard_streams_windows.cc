// Windows implementation of the standard streams: the process's standard handles (GetStdHandle),
// read and written with ReadFile and WriteFile. The C runtime's stdin and stdout are not used for
// the data: their text mode would turn CR LF into LF, stop at a Ctrl-Z and write each LF as CR LF,
// where the conversion reads and writes the bytes as they are, its line ends its own.
#include "platform/windows_api.h"

#include "standard_streams.h"

#include "console.h"

namespace flat::cli {
namespace {

// Largest transfer handed to one ReadFile() or WriteFile(), as in the file layer.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;
// A console takes at most 64 KiB in one ReadFile() or WriteFile() on older Windows (the call
// then fails with ERROR_NOT_ENOUGH_MEMORY); a character device gets pieces well below that.
constexpr std::size_t kMaxDeviceTransfer = std::size_t{16} << 10;

// The handle of standard input (0), output (1) or error (2), or nullptr when the tool was
// started without one.
HANDLE standard_handle(int stream) {
  const DWORD which = stream == 0   ? STD_INPUT_HANDLE
                      : stream == 1 ? STD_OUTPUT_HANDLE
                                    : STD_ERROR_HANDLE;
  const HANDLE handle = GetStdHandle(which);
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

platform::Error last_error() {
  const DWORD error = GetLastError();
  // A failing call always sets an error; ERROR_GEN_FAILURE stands in should one not.
  return static_cast<platform::Error>(error != 0 ? error : ERROR_GEN_FAILURE);
}

// The most bytes that one transfer on `handle` takes.
std::size_t transfer_limit(HANDLE handle) {
  return GetFileType(handle) == FILE_TYPE_CHAR ? kMaxDeviceTransfer : kMaxTransfer;
}

}  // namespace

// Windows gives a file that the tool opens a handle of its own, never the place of a missing
// standard handle: there is nothing to hold open.
void keep_standard_streams_open() {}

bool standard_stream_closed(int fd) { return fd >= 0 && fd <= 2 && standard_handle(fd) == nullptr; }

platform::Error standard_stream_id(StandardStream stream, platform::FileId* out, bool* is_file) {
  *is_file = false;
  const HANDLE handle = standard_handle(stream == StandardStream::input ? 0 : 1);
  // A missing stream is no file; reading or writing it fails.
  if (handle == nullptr) return 0;
  if (platform::Error error = platform::handle_id(handle, out); error != 0) return error;
  *is_file = !out->anonymous;
  return 0;
}

Status StandardInput::read(char* buffer, std::size_t capacity, std::size_t* got) {
  *got = 0;
  const HANDLE handle = standard_handle(0);
  if (handle == nullptr) return Status::read_failed(FileRole::data, ERROR_INVALID_HANDLE);
  const std::size_t limit = transfer_limit(handle);
  DWORD n = 0;
  if (!ReadFile(handle, buffer, static_cast<DWORD>(capacity < limit ? capacity : limit), &n,
                nullptr)) {
    const platform::Error error = last_error();
    // The writer of a pipe closed its end: that is the end of the input, not a failure.
    if (error == ERROR_BROKEN_PIPE) return {};
    return Status::read_failed(FileRole::data, error);
  }
  *got = n;
  return {};
}

std::uint64_t StandardInput::size_hint() const {
  std::uint64_t size = 0;
  return standard_input_bytes_left(&size) ? size : kUnknownSize;
}

Status StandardOutput::write(const char* data, std::size_t size) {
  const HANDLE handle = standard_handle(1);
  if (handle == nullptr) return Status::write_failed(FileRole::output, ERROR_INVALID_HANDLE);
  const std::size_t limit = transfer_limit(handle);
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(size < limit ? size : limit);
    DWORD n = 0;
    if (!WriteFile(handle, data, chunk, &n, nullptr))
      return Status::write_failed(FileRole::output, last_error());
    if (n == 0) return Status::write_failed(FileRole::output, ERROR_WRITE_FAULT);
    data += n;
    size -= n;
  }
  return {};
}

}  // namespace flat::cli
