// The platform file layer: the only code that talks to the operating system.
//
// Files are opened for binary I/O with no sharing restrictions; text-mode line handling lives
// above this layer (src/io) so that every platform reads and writes the same bytes. Each file
// knows which of a call's files it is, and its failures are Statuses that name that file and the
// system's own error code (errno on POSIX, GetLastError() on Windows). Interrupted calls are
// retried and short transfers are completed here, so callers never see EINTR or a partial write.
#ifndef FLATCSV_PLATFORM_FILE_H_
#define FLATCSV_PLATFORM_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "status.h"

namespace flat::platform {

// A system error code; 0 means success.
using Error = SystemError;

// Identity of a file on the system: two open files or paths with equal ids are the same file,
// whatever path, link or letter case reached them.
//
// An id is the volume that holds the file and the file's index on it. Where the volume is slow
// to learn (Wine asks its mount manager each time) and the index is not, an id may come with its
// index alone (`has_volume` false): the volume can only matter for two files whose indexes are
// equal, and compare() says when it must be asked for.
struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool has_volume = true;
  // Set for a device or pipe that the system gives no identity (NUL, CON, a named pipe on
  // Windows). Such a file holds no stored data that writing could destroy, so its id equals no
  // other id, not even its own.
  bool anonymous = false;
};

enum class Sameness {
  different,       // not the same file
  same,            // the same file
  volume_unknown,  // the same index, and a volume not asked for: complete the ids and compare
};

inline Sameness compare(const FileId& a, const FileId& b) {
  if (a.anonymous || b.anonymous || a.index != b.index) return Sameness::different;
  if (!a.has_volume || !b.has_volume) return Sameness::volume_unknown;
  return a.volume == b.volume ? Sameness::same : Sameness::different;
}

// Where a converter pulls bytes from. read() stores at most `capacity` bytes into `buffer` and
// sets `*got`; `*got == 0` with an ok Status means the end of the input.
class ByteSource {
 public:
  static constexpr std::uint64_t kUnknownSize = UINT64_MAX;

  virtual ~ByteSource() = default;
  virtual Status read(char* buffer, std::size_t capacity, std::size_t* got) = 0;
  // How many bytes the source holds, where it knows (a regular file's size when asked), for
  // sizing buffers; a hint only: the source may give more or fewer.
  virtual std::uint64_t size_hint() const { return kUnknownSize; }
};

// Where a converter pushes bytes to. write() hands all `size` bytes to the system or fails.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual Status write(const char* data, std::size_t size) = 0;
};

// A file opened for sequential reading, as the call's file `role`.
class ReadableFile final : public ByteSource {
 public:
  explicit ReadableFile(FileRole role) : role_(role) {}
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;
  ~ReadableFile() override { close(); }

  Status open(const char* path);
  bool is_open() const { return handle_ != kNoHandle; }
  // One read of at most `capacity` bytes; returns as soon as any bytes are available, so a pipe
  // or terminal yields what has arrived instead of blocking until the buffer is full.
  Status read(char* buffer, std::size_t capacity, std::size_t* got) override;
  std::uint64_t size_hint() const override;
  // The file's identity; a failure counts as failing to open it.
  Status id(FileId* out) const;
  // The next read starts at byte `offset` of the file (a regular file); a failure is a read's.
  Status seek(std::uint64_t offset);
  // One read of at most `capacity` bytes from byte `offset` of a regular file; several threads
  // may read the file so at once. On POSIX it leaves alone where read() goes on; on Windows it
  // moves it, and a seek() then sets it again.
  Status read_at(std::uint64_t offset, char* buffer, std::size_t capacity, std::size_t* got) const;
  void close();

 private:
  static constexpr std::intptr_t kNoHandle = -1;
  FileRole role_;
  std::intptr_t handle_ = kNoHandle;
  // The size that id() saw, so that size_hint() need not ask again.
  mutable std::uint64_t seen_size_ = kUnknownSize;
  // The bytes that read() has given, and whether a read has shown the end (POSIX: a read that came
  // back short just at the size that id() saw; the Windows file always asks the system).
  std::uint64_t given_ = 0;
  bool ended_ = false;
};

// A file opened for writing, as the call's file `role`. open() creates a missing file but never
// empties an existing one, so that the caller can check the file's identity first and only then
// truncate(); a file that open() created, or that id() saw empty, is not truncated again.
class WritableFile final : public ByteSink {
 public:
  explicit WritableFile(FileRole role) : role_(role) {}
  WritableFile(const WritableFile&) = delete;
  WritableFile& operator=(const WritableFile&) = delete;
  ~WritableFile() override { close(); }

  Status open(const char* path);
  // Opens the file that `path` names for writing without creating it and without emptying it, to
  // check it before it is replaced whole (io::replace_file). Fails as opening it for writing
  // would: a read-only file, a folder, on Windows a file that another program holds without
  // sharing; is_missing() tells the failure of a name that no file has. On POSIX a regular file
  // that nobody may write (no write permission bit) fails with EACCES also where the system would
  // let this process write it anyway (root), so that a read-only file stays as it is for everyone.
  Status open_existing(const char* path);
  // Creates the file at `path` for writing, failing where any file (a link too) already has that
  // name (is_taken() tells that failure). With `like`, an open file, the new file gets its
  // permissions: on POSIX its mode, and its owner and group where this process may give them; on
  // Windows its hidden, system, archive and not-indexed attributes. Without, a file as open()
  // creates one (POSIX: mode 0666 under the umask).
  Status create_new(const char* path, const WritableFile* like);
  bool is_open() const { return handle_ != kNoHandle; }
  FileRole role() const { return role_; }
  // Whether the open file holds stored data: a regular file on a disk, not a device or a pipe.
  bool is_regular() const;
  // The file's identity; a failure counts as failing to open it.
  Status id(FileId* out) const;
  // Adds the volume to an id that id() gave for this file.
  Error complete_id(FileId* id) const;
  // Empties the file; a failure counts as failing to open it.
  Status truncate();
  // Where the file system lets a file's space be set aside ahead of its data, and that is
  // measured to cost less than finding space write by write, a long output written from the
  // start of a file that was empty sets its space aside in large steps as it grows; close()
  // gives back what the data did not take.
  Status write(const char* data, std::size_t size) override;
  // Closes the file and reports what the system says of the data still in flight.
  Status close();

 private:
  // Whether the file is known to be empty: id() saw an empty regular file, or truncate() emptied
  // it, and nothing has been written since.
  enum class Emptiness : unsigned char { unknown, empty, not_empty };
  // Takes `handle`, just opened, as the file's, known to be `emptiness`.
  void adopt(std::intptr_t handle, Emptiness emptiness);
  // Sets space aside ahead of a write of `size` bytes, and gives back what lies past the data
  // before the file is closed (POSIX; the Windows file writes as it always has).
  void reserve_ahead(std::size_t size);
  void release_reserve();

  static constexpr std::intptr_t kNoHandle = -1;
  FileRole role_;
  std::intptr_t handle_ = kNoHandle;
  mutable Emptiness emptiness_ = Emptiness::unknown;
  // Whether the file sets space aside: not yet asked, yes, never, or no more after the system
  // declined (space may then be set aside past the data all the same).
  enum class Reserve : unsigned char { undecided, yes, never, stopped };
  Reserve reserve_ = Reserve::undecided;
  std::uint64_t written_ = 0;      // bytes written since open(), from the file's start
  std::uint64_t reserved_to_ = 0;  // space is set aside up to this offset
  int listed_ = -1;  // its place in the list of list_reserved_space(), or -1
};

// While it lives, the calling thread takes no signal that the process may be sent (SIGINT,
// SIGTERM, SIGPIPE, ...), and neither does a thread that it starts, which keeps the mask: the
// library's threads start under it, so that a signal goes to a thread of the host's own (the
// tool's, which then is between two writes). Windows sends no such signals to threads.
class ThreadsTakeNoSignals {
 public:
  ThreadsTakeNoSignals();
  ~ThreadsTakeNoSignals();
  ThreadsTakeNoSignals(const ThreadsTakeNoSignals&) = delete;
  ThreadsTakeNoSignals& operator=(const ThreadsTakeNoSignals&) = delete;

 private:
  alignas(8) unsigned char saved_[256];  // the thread's signal mask before, as the platform keeps it
};

// For a program of the library's own that a signal may end (the tool): from now on, the files
// that set space aside past their data are listed while they do, so that
// give_back_reserved_space() can cut them to their data from a signal handler. A host's process
// never asks, and nothing is listed there.
void list_reserved_space();

// Cuts every listed file to its size, giving back the space set aside past it. Async-signal-safe;
// meant for the thread that writes the files, where no write is then under way.
void give_back_reserved_space();

// Whether the error of an open says that no file has the name.
bool is_missing(Error error);

// Whether the error of WritableFile::create_new() says that a file already has the name.
bool is_taken(Error error);

// Moves the file at `from` into the place of `to` in one step, replacing any file there, both in
// one folder: rename() on POSIX, MoveFileExW with MOVEFILE_REPLACE_EXISTING on Windows. Whoever
// opens `to` meanwhile finds the old file or the new one. Windows refuses to replace a read-only
// file, and one that any handle holds open (for a moment it tries again, since the handles that
// other calls open to learn a file's identity come and go); POSIX refuses neither.
Error move_over(const char* from, const char* to);

// Deletes the file at `path`.
Error remove_file(const char* path);

// The path of the file that `path` names once the symbolic links that its last part names are
// followed (a relative target from its link's folder); `path` itself where it names no link, and
// the missing target where a link dangles (POSIX; on Windows such a link is named as it is).
Error follow_links(const char* path, std::string* out);

// The id of this process, for names that no other process takes.
unsigned long process_id();

// Identity of the file that `path` names, following links, without opening it for reading.
Error path_id(const char* path, FileId* out);

// Adds the volume to `id`, the id of the file that `path` named: asks the file that `path` names
// now, and fails unless that file still has the id's index.
Error complete_path_id(const char* path, FileId* id);

#ifdef _WIN32
// Identity of the file behind `handle`, a HANDLE that the caller holds and keeps (the tool's
// standard streams): anonymous for a console, a pipe or a device; otherwise the volume and the
// file index, or the index alone where the system does not tell the handle's volume (Wine, for
// the standard handles that it makes of a Linux program's descriptors): a file of the same index
// then counts as the same file wherever the volume cannot be asked for again.
Error handle_id(void* handle, FileId* out);
#endif

// The folder and the file name joined by the platform's path separator; an empty folder on
// POSIX means the current folder, so the result is then the name alone.
std::string join_path(std::string_view folder, std::string_view name);

// A path split at its last separator: the folder before it (empty for a bare name) and the
// file's own name after it.
struct PathParts {
  std::string_view folder;
  std::string_view name;
};
PathParts split_path(std::string_view path);

// Whether two file names name the same entry of one folder: exactly the same bytes on POSIX; on
// Windows in any letter case, and with the trailing dots and spaces that Windows drops.
bool same_name(std::string_view a, std::string_view b);

// The line end that written text files get on this platform.
std::string_view line_end();

// The system's text for an error code, as one line without an ending period.
std::string error_text(Error error);

}  // namespace flat::platform

#endif  // FLATCSV_PLATFORM_FILE_H_
