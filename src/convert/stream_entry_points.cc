// The exported C functions of the conversion object and the pieces (flatcsv.h: THE CONVERSION AS
// A STREAM, PIECES): each turns its strings into the library's form and runs a flat::Stream, or
// finds a piece. Compiled, as the other entry points, once for each calling convention that a
// library exports: the host's write function is called in the convention of its DLL.
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "convert/cause.h"
#include "convert/host_message.h"
#include "convert/messages.h"
#include "convert/options.h"
#include "convert/pieces.h"
#include "convert/plan.h"
#include "convert/stream.h"
#include "flatcsv.h"
#include "platform/file.h"
#include "platform/text.h"

namespace flat {
namespace {

// Calls the host's write function: a call of its own, in this file's one calling convention.
int call_host(flatcsv_write_function write, void* context, const char* data, std::size_t size) {
  return write(context, data, size);
}

// The host's write function as the stream's output.
class HostSink final : public platform::ByteSink {
 public:
  HostSink(flatcsv_write_function function, void* context) : write_(function), context_(context) {}
  Status write(const char* data, std::size_t size) override {
    if (write_ == nullptr || size == 0) return {};
    const int returned = call_host(write_, context_, data, size);
    return returned == 0 ? Status() : Status::write_refused(returned);
  }

 private:
  flatcsv_write_function write_;
  void* context_;
};

// The answer of a call: 2 for malformed options, 1 for any other failure.
int answer(const Status& status) {
  if (status.ok()) return 0;
  return status.code() == Status::Code::bad_options ? 2 : 1;
}

// What a stream's strings are, in the library's form, once taken from the host.
struct StreamStrings {
  std::string layout_path;  // empty for a layout given as text
  std::string separator;
  Options options;
  Status refused;  // why the strings cannot make a stream (then nothing else is set)
};

}  // namespace
}  // namespace flat

// The conversion object: the host's sink and the stream that writes to it, or why it could not be
// made.
struct flatcsv_stream {
  flatcsv_stream(flatcsv_write_function function, void* context) : sink(function, context) {}
  flat::HostSink sink;
  flat::Status refused;
  std::optional<flat::Stream> stream;

  const flat::Status& status() const { return stream ? stream->status() : refused; }
};

namespace flat {
namespace {

// Makes the object for `strings`, with the layout `layout`; nullptr only when memory runs out.
flatcsv_stream* make_stream(const StreamStrings& strings, const char* layout_text,
                            std::size_t layout_size, flatcsv_write_function write,
                            void* context) noexcept {
  try {
    auto made = std::make_unique<flatcsv_stream>(write, context);
    if (!strings.refused.ok()) {
      made->refused = strings.refused;
    } else {
      StreamLayout layout;
      if (layout_text != nullptr) {
        layout.text = std::string_view(layout_text, layout_size);
      } else {
        layout.path = strings.layout_path.c_str();
      }
      made->stream.emplace(layout, strings.separator, strings.options, made->sink);
    }
    return made.release();
  } catch (...) {
    return nullptr;
  }
}

// The option words of a stream, read; `refused` says why they cannot be.
void read_words(std::string_view words, StreamStrings* strings) {
  const std::string text(words);
  if (Status status = parse_option_words(text.c_str(), &strings->options); !status.ok())
    strings->refused = std::move(status);
}

StreamStrings host_strings(const char* layout_path, bool layout_given, const char* separator,
                           const char* options) {
  StreamStrings strings;
  if ((layout_given && layout_path == nullptr) || separator == nullptr) {
    strings.refused = Status::of(Status::Code::null_argument);
    return strings;
  }
  read_words(options == nullptr ? "" : options, &strings);
  if (layout_path != nullptr) strings.layout_path = platform::from_host_path(layout_path);
  strings.separator = separator;
  return strings;
}

#if defined(_WIN32)
StreamStrings wide_strings(const wchar_t* layout_path, bool layout_given,
                           const wchar_t* separator, const wchar_t* options) {
  StreamStrings strings;
  if ((layout_given && layout_path == nullptr) || separator == nullptr) {
    strings.refused = Status::of(Status::Code::null_argument);
    return strings;
  }
  read_words(options == nullptr ? std::string() : platform::from_wide(options), &strings);
  if (!strings.refused.ok()) return strings;
  if (layout_path != nullptr) strings.layout_path = platform::from_wide(layout_path);
  // The separator is the bytes that the 8-bit function would be given (the ANSI code page), or
  // with an encoding, whose output is UTF-8, its UTF-8.
  const std::string separator_text = platform::from_wide(separator);
  if (!platform::separator_bytes(separator_text, strings.options.encoding != nullptr,
                                 &strings.separator))
    strings.refused =
        Status::bad_options(ansi_separator_message(Caller::library, separator_text));
  return strings;
}
#endif

// The message of a stream, in the library's form.
std::string message_of(const flatcsv_stream* stream) {
  if (stream == nullptr) return null_stream_message();
  if (stream->stream) return stream->stream->message();
  if (stream->refused.code() == Status::Code::null_argument) return null_argument_message();
  CallFiles files;
  return failure_message(stream->refused, files);
}

// The framing of the option words `words`, as a piece is found by it; `refused` says why they
// cannot be read.
Status framing_of(const std::string& words, io::Framing* framing) {
  Options options;
  if (Status status = parse_option_words(words.c_str(), &options); !status.ok()) return status;
  if (Status status = check_options(options, ","); !status.ok()) return status;
  if (options.rdw || options.bdw)
    return Status::bad_options(no_pieces_message(options.bdw ? "bdw" : "rdw"));
  // Of the layout, only a copybook's record length frames the data, and none is read here.
  if (options.copybook && options.record_length == 0)
    return Status::bad_options(piece_of_copybook_message());
  *framing = framing_for(options, nullptr);
  return {};
}

// flatcsv_piece_of(): the piece of the data file at `path` (the library's form).
int piece_of(const std::string& path, const std::string& words, unsigned long long offset,
             unsigned long long length, int count, flatcsv_piece* piece, std::string* message,
             flatcsv_cause* cause) {
  // The answer for `status`, and its cause where the caller asked for it.
  const auto answered = [cause](const Status& status) {
    if (cause != nullptr) *cause = cause_of(status);
    return answer(status);
  };
  if (piece == nullptr) {
    *message = null_argument_message();
    return answered(Status::of(Status::Code::null_argument));
  }
  *piece = {};
  io::Framing framing;
  if (Status status = framing_of(words, &framing); !status.ok()) {
    *message = status.detail();
    return answered(status);
  }
  platform::ReadableFile file(FileRole::data);
  platform::FileId id;
  Status status = file.open(path.c_str());
  if (status.ok()) status = file.id(&id);
  Piece found;
  if (status.ok())
    status = find_piece(file, file.size_hint(), framing, simd::active(), offset, length,
                        count != 0, &found);
  if (!status.ok()) {
    CallFiles files;
    files.data = file_named("data file", path);
    *message = failure_message(status, files);
    return answered(status);
  }
  piece->start = found.start;
  piece->end = found.end;
  if (count != 0) {
    piece->lines = found.count.lines;
    piece->ctrl_z = found.count.ctrl_z ? 1 : 0;
    piece->counted = 1;
  }
  message->clear();
  return answered(Status());
}

// flatcsv_stream_new_layout() and its twin: the layout's text, and the strings.
template <typename Strings>
flatcsv_stream* new_layout_stream(const char* layout, std::size_t layout_size, Strings strings_of,
                                  flatcsv_write_function write, void* context) noexcept {
  try {
    StreamStrings strings = strings_of();
    if (layout == nullptr && layout_size > 0 && strings.refused.ok())
      strings.refused = Status::of(Status::Code::null_argument);
    return make_stream(strings, layout == nullptr ? "" : layout, layout_size, write, context);
  } catch (...) {
    return nullptr;
  }
}

// flatcsv_piece_of() and its twin: `path_of()` and `words_of()` give the path and the option
// words in the library's form, `give` hands the host its message.
template <typename Path, typename Words, typename Give>
int piece_call(bool null_path, Path path_of, Words words_of, unsigned long long offset,
               unsigned long long length, int count, flatcsv_piece* piece, flatcsv_cause* cause,
               Give give) noexcept {
  std::string text;
  int result = 1;
  try {
    if (null_path) {
      text = null_argument_message();
      if (cause != nullptr) *cause = cause_of(Status::of(Status::Code::null_argument));
    } else {
      result = piece_of(path_of(), words_of(), offset, length, count, piece, &text, cause);
    }
  } catch (...) {
    text = out_of_memory_message();
    result = 1;
    if (cause != nullptr) *cause = cause_of(Status::of(Status::Code::out_of_memory));
  }
  give(text);
  return result;
}

}  // namespace
}  // namespace flat

extern "C" {

FLATCSV_API flatcsv_stream* FLATCSV_CALL flatcsv_stream_new(const char* layout_path,
                                                             const char* separator,
                                                             const char* options,
                                                             flatcsv_write_function write,
                                                             void* context) {
  try {
    return flat::make_stream(flat::host_strings(layout_path, true, separator, options), nullptr, 0,
                             write, context);
  } catch (...) {
    return nullptr;
  }
}

FLATCSV_API flatcsv_stream* FLATCSV_CALL flatcsv_stream_new_layout(
    const char* layout, size_t layout_size, const char* separator, const char* options,
    flatcsv_write_function write, void* context) {
  return flat::new_layout_stream(
      layout, layout_size,
      [&] { return flat::host_strings(nullptr, false, separator, options); }, write, context);
}

FLATCSV_API int FLATCSV_CALL flatcsv_stream_feed(flatcsv_stream* stream, const char* data,
                                                 size_t size) {
  if (stream == nullptr) return 1;
  if (!stream->stream) return flat::answer(stream->refused);
  if (data == nullptr && size > 0) return 1;
  return flat::answer(stream->stream->feed(data, size));
}

FLATCSV_API int FLATCSV_CALL flatcsv_stream_finish(flatcsv_stream* stream) {
  if (stream == nullptr) return 1;
  if (!stream->stream) return flat::answer(stream->refused);
  return flat::answer(stream->stream->finish());
}

FLATCSV_API int FLATCSV_CALL flatcsv_stream_message(const flatcsv_stream* stream, char* message,
                                                    int message_size) {
  try {
    flat::give_message(flat::message_of(stream), message, message_size);
  } catch (...) {
    flat::give_message(flat::out_of_memory_message(), message, message_size);
  }
  return stream == nullptr ? 1 : flat::answer(stream->status());
}

FLATCSV_API int FLATCSV_CALL flatcsv_stream_cause(const flatcsv_stream* stream,
                                                  flatcsv_cause* cause) {
  const flat::Status null = flat::Status::of(flat::Status::Code::null_argument);
  const flat::Status& status = stream == nullptr ? null : stream->status();
  if (cause != nullptr) {
    *cause = flat::cause_of(status);
    if (stream != nullptr && stream->stream) {
      const flat::Counts counts = stream->stream->counts();
      cause->replaced = counts.replaced;
    }
  }
  return flat::answer(status);
}

FLATCSV_API int FLATCSV_CALL flatcsv_stream_count(const flatcsv_stream* stream, const char* data,
                                                  size_t size, int where, flatcsv_piece* piece) {
  if (stream == nullptr || piece == nullptr || (data == nullptr && size > 0) || !stream->stream ||
      !stream->stream->status().ok() || !stream->stream->has_pieces())
    return 1;
  try {
    const flat::LineCount count =
        stream->stream->count(std::string_view(data == nullptr ? "" : data, size),
                              (where & FLATCSV_DATA_START) != 0, (where & FLATCSV_DATA_END) != 0);
    *piece = {};
    piece->end = size;
    piece->lines = count.lines;
    piece->ctrl_z = count.ctrl_z ? 1 : 0;
    piece->counted = 1;
    return 0;
  } catch (...) {
    return 1;
  }
}

FLATCSV_API int FLATCSV_CALL flatcsv_stream_piece_start(const flatcsv_stream* stream,
                                                        unsigned long long offset,
                                                        const char* data, size_t size,
                                                        unsigned long long* start) {
  if (stream == nullptr || start == nullptr || (data == nullptr && size > 0) || !stream->stream ||
      !stream->stream->status().ok() || !stream->stream->has_pieces())
    return -1;
  try {
    bool found = false;
    *start = stream->stream->piece_start(offset, std::string_view(data == nullptr ? "" : data, size),
                                         &found);
    return found ? 1 : 0;
  } catch (...) {
    return -1;
  }
}

FLATCSV_API void FLATCSV_CALL flatcsv_stream_free(flatcsv_stream* stream) { delete stream; }

FLATCSV_API int FLATCSV_CALL flatcsv_piece_of(const char* data_path, const char* options,
                                              unsigned long long offset, unsigned long long length,
                                              int count, flatcsv_piece* piece, char* message,
                                              int message_size, flatcsv_cause* cause) {
  return flat::piece_call(
      data_path == nullptr, [&] { return flat::platform::from_host_path(data_path); },
      [&] { return std::string(options == nullptr ? "" : options); }, offset, length, count,
      piece, cause,
      [&](const std::string& text) { flat::give_message(text, message, message_size); });
}

#if defined(_WIN32)
FLATCSV_API flatcsv_stream* FLATCSV_CALL flatcsv_stream_newW(const wchar_t* layout_path,
                                                              const wchar_t* separator,
                                                              const wchar_t* options,
                                                              flatcsv_write_function write,
                                                              void* context) {
  try {
    return flat::make_stream(flat::wide_strings(layout_path, true, separator, options), nullptr, 0,
                             write, context);
  } catch (...) {
    return nullptr;
  }
}

FLATCSV_API flatcsv_stream* FLATCSV_CALL flatcsv_stream_new_layoutW(
    const char* layout, size_t layout_size, const wchar_t* separator, const wchar_t* options,
    flatcsv_write_function write, void* context) {
  return flat::new_layout_stream(
      layout, layout_size,
      [&] { return flat::wide_strings(nullptr, false, separator, options); }, write, context);
}

FLATCSV_API int FLATCSV_CALL flatcsv_stream_messageW(const flatcsv_stream* stream,
                                                     wchar_t* message, int message_size) {
  try {
    flat::give_wide_message(flat::message_of(stream), message, message_size);
  } catch (...) {
    flat::give_wide_message(flat::out_of_memory_message(), message, message_size);
  }
  return stream == nullptr ? 1 : flat::answer(stream->status());
}

FLATCSV_API int FLATCSV_CALL flatcsv_piece_ofW(const wchar_t* data_path, const wchar_t* options,
                                               unsigned long long offset,
                                               unsigned long long length, int count,
                                               flatcsv_piece* piece, wchar_t* message,
                                               int message_size, flatcsv_cause* cause) {
  return flat::piece_call(
      data_path == nullptr, [&] { return flat::platform::from_wide(data_path); },
      [&] { return options == nullptr ? std::string() : flat::platform::from_wide(options); },
      offset, length, count, piece, cause,
      [&](const std::string& text) { flat::give_wide_message(text, message, message_size); });
}
#endif

}  // extern "C"
