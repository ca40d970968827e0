// The process's standard input and output as a byte source and a byte sink, for tools that read
// or write them in place of a named file. Part of the platform file layer: errors are the
// system's own codes, interrupted calls are retried and short writes completed.
#ifndef FLATCSV_PLATFORM_STANDARD_STREAMS_H_
#define FLATCSV_PLATFORM_STANDARD_STREAMS_H_

#include "platform/file.h"

namespace flat::platform {

// Whether this platform offers the standard streams here. Where it does not, a tool treats "-"
// as an ordinary file name.
bool has_standard_streams();

enum class StandardStream { input, output };

// The identity of the regular file that a standard stream reads or writes. `*is_file` is false
// for a terminal, a pipe or a device: those can be no file that a call reads, and two of them
// may well be the same terminal.
Error standard_stream_id(StandardStream stream, FileId* out, bool* is_file);

// Reads standard input, as it stands: the stream is neither reopened nor rewound.
class StandardInput final : public ByteSource {
 public:
  Error read(char* buffer, std::size_t capacity, std::size_t* got) override;
};

// Writes standard output, as it stands: never reopened nor emptied, so that a shell's ">>"
// appends.
class StandardOutput final : public ByteSink {
 public:
  Error write(const char* data, std::size_t size) override;
};

}  // namespace flat::platform

#endif  // FLATCSV_PLATFORM_STANDARD_STREAMS_H_
