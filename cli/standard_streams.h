// The process's standard input and output as a byte source and a byte sink, for the tool to read
// or write in place of a named file ("-"), on every platform: descriptors 0 and 1 on POSIX, the
// standard handles on Windows, read and written as bytes, with no translation of line ends. As
// in the library's file layer, failures name the file (the data, the output), interrupted calls
// are retried and short writes completed.
#ifndef FLATCSV_CLI_STANDARD_STREAMS_H_
#define FLATCSV_CLI_STANDARD_STREAMS_H_

#include "platform/file.h"

namespace flat::cli {

// Opens the null device onto each standard stream that the tool was started with closed, before
// anything else is opened: otherwise the first file opened would take that stream's place, and
// what the tool writes to the stream (its progress line, its messages) would land in that file.
// Afterwards standard_stream_closed() says which were closed.
void keep_standard_streams_open();
bool standard_stream_closed(int fd);

enum class StandardStream { input, output };

// Whether `path` is "-", which names standard input as the data (and standard output as sep's
// output).
inline bool is_standard(const char* path) { return path[0] == '-' && path[1] == '\0'; }

// The identity of the regular file that a standard stream reads or writes. `*is_file` is false
// for a terminal, a pipe or a device: those can be no file that a call reads, and two of them
// may well be the same terminal; and for a stream that the tool was started with closed. Fails
// only where a file's identity cannot be learned: the call must then not go on, since it could
// not tell that file from its inputs.
platform::Error standard_stream_id(StandardStream stream, platform::FileId* out, bool* is_file);

// Reads standard input, as it stands, as the call's data: the stream is neither reopened nor
// rewound. A stream that the tool was started with closed fails to read.
class StandardInput final : public platform::ByteSource {
 public:
  Status read(char* buffer, std::size_t capacity, std::size_t* got) override;
  // What is left to read of a regular file (the shell may hand over one partly read already);
  // unknown for a pipe, a terminal or a device.
  std::uint64_t size_hint() const override;
};

// Writes standard output, as it stands, as the call's output: never reopened nor emptied, so that
// a shell's ">>" appends. A stream that the tool was started with closed fails to write, so that
// no data goes to the null device that stands in for it.
class StandardOutput final : public platform::ByteSink {
 public:
  Status write(const char* data, std::size_t size) override;
};

}  // namespace flat::cli

#endif  // FLATCSV_CLI_STANDARD_STREAMS_H_
