// Windows implementation of the platform file layer.
//
// Paths come in the library's form (WTF-8, platform/text.h) and reach the system through its ...W
// functions as system_path() spells them: in UTF-16, so that every file name that the system can
// hold is reached, with the \\?\ prefix only on a full path too long for MAX_PATH. Files are
// opened with read, write and delete sharing, so that other programs may read, write, rename or
// delete them while a call runs. Reads and writes are sequential through the handle's own file
// pointer, which the system keeps as a 64-bit offset; each transfer is at most kMaxTransfer bytes
// (a DWORD count) and longer ones are looped, so the 32-bit DLL reads and writes files of more
// than 4 GiB. No offset or size of a whole file is held here at all.
#include "platform/windows_api.h"

#include <atomic>
#include <climits>
#include <new>

#include "ascii.h"
#include "platform/file.h"
#include "platform/text.h"

namespace flat::platform {
namespace {

// Largest transfer handed to one ReadFile() or WriteFile(): their counts are DWORDs, and 1 GiB
// keeps a single call well inside what any file system driver accepts.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// How long move_over() tries again a move that an open handle stops, in milliseconds.
constexpr ULONGLONG kMoveWaitMs = 50;

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t stored(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

Error last_error() {
  const DWORD error = GetLastError();
  // A failing call always sets an error; ERROR_GEN_FAILURE stands in should one not.
  return static_cast<Error>(error != 0 ? error : ERROR_GEN_FAILURE);
}

// NtQueryInformationFile, which every process has (ntdll.dll is loaded before any program
// code), looked up once without any lock; a constant-initialised atomic needs no guard.
struct IoStatusBlock {
  union {
    LONG status;
    void* pointer;
  };
  ULONG_PTR information;
};
using QueryInformationFile = LONG(WINAPI*)(HANDLE, IoStatusBlock*, void*, ULONG, ULONG);
constexpr ULONG kFileInternalInformation = 6;  // FILE_INTERNAL_INFORMATION: the file index

QueryInformationFile query_information_file() {
  static std::atomic<QueryInformationFile> cached{nullptr};
  QueryInformationFile query = cached.load(std::memory_order_relaxed);
  if (query == nullptr) {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    FARPROC found = ntdll != nullptr ? GetProcAddress(ntdll, "NtQueryInformationFile") : nullptr;
    query = reinterpret_cast<QueryInformationFile>(reinterpret_cast<void (*)()>(found));
    cached.store(query, std::memory_order_relaxed);
  }
  return query;
}

// The whole identity: volume serial number and file index, which no spelling of the path (letter
// case, ".\", a short 8.3 name, a hard link) changes.
Error full_id_of_handle(HANDLE handle, FileId* out) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return last_error();
  *out = FileId{};
  out->volume = info.dwVolumeSerialNumber;
  out->index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return 0;
}

// The identity as far as it is cheap: GetFileInformationByHandle asks for the volume serial
// number every time, which is slow under Wine (FileId), so the file index comes alone from
// FILE_INTERNAL_INFORMATION (the same index) and the volume is asked only when two indexes
// match (complete_id, complete_path_id). A device or a pipe has no identity: it is anonymous.
Error id_of_handle(HANDLE handle, FileId* out) {
  *out = FileId{};
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    out->anonymous = true;
    return 0;
  }
  if (QueryInformationFile query = query_information_file(); query != nullptr) {
    IoStatusBlock status{};
    std::uint64_t index = 0;
    if (query(handle, &status, &index, sizeof index, kFileInternalInformation) >= 0) {
      out->index = index;
      out->has_volume = false;
      return 0;
    }
  }
  return full_id_of_handle(handle, out);
}

// Adds the volume to `id` from `handle`, which must still be the file of the id's index.
Error complete_from_handle(HANDLE handle, FileId* id) {
  if (id->anonymous || id->has_volume) return 0;
  FileId full;
  if (Error error = full_id_of_handle(handle, &full); error != 0) return error;
  if (full.index != id->index) return ERROR_FILE_INVALID;
  *id = full;
  return 0;
}

// The attributes of the open file (FILE_ATTRIBUTE_...), without asking for the volume.
bool attributes_of(HANDLE handle, DWORD* out) {
  FILE_BASIC_INFO info;
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info)) return false;
  *out = info.FileAttributes;
  return true;
}

// CreateFileW on `path` with every kind of sharing; on failure `*error` is the reason (taken at
// once, before anything else may change the thread's last error). A path that has no UTF-16 form
// names no file: ERROR_INVALID_NAME.
HANDLE open_path(const char* path, DWORD access, DWORD disposition, DWORD flags, Error* error) {
  *error = 0;
  HANDLE handle = INVALID_HANDLE_VALUE;
  try {
    std::wstring wide;
    if (!system_path(path, &wide)) {
      *error = ERROR_INVALID_NAME;
      return INVALID_HANDLE_VALUE;
    }
    handle = CreateFileW(wide.c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
    *error = static_cast<Error>(GetLastError());
  } catch (const std::bad_alloc&) {
    *error = ERROR_NOT_ENOUGH_MEMORY;
    return INVALID_HANDLE_VALUE;
  }
  // A failing call always sets an error; ERROR_GEN_FAILURE stands in should one not.
  if (handle == INVALID_HANDLE_VALUE && *error == 0) *error = ERROR_GEN_FAILURE;
  return handle;
}

// Opens `path` with no access asked, and FILE_FLAG_BACKUP_SEMANTICS so that a folder opens too:
// the identity without reading the file and without being refused by its sharing.
HANDLE open_for_identity(const char* path, Error* error) {
  return open_path(path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, error);
}

}  // namespace

Status ReadableFile::open(const char* path) {
  close();
  // A folder does not open this way (that takes FILE_FLAG_BACKUP_SEMANTICS): ERROR_ACCESS_DENIED.
  Error error = 0;
  HANDLE handle = open_path(path, GENERIC_READ, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, &error);
  if (handle == INVALID_HANDLE_VALUE) return Status::open_failed(role_, error);
  handle_ = stored(handle);
  return {};
}

Status ReadableFile::read(char* buffer, std::size_t capacity, std::size_t* got) {
  *got = 0;
  const DWORD want = static_cast<DWORD>(capacity < kMaxTransfer ? capacity : kMaxTransfer);
  DWORD n = 0;
  if (!ReadFile(handle_of(handle_), buffer, want, &n, nullptr)) {
    const Error error = last_error();
    // The writer of a pipe closed its end: that is the end of the input, not a failure.
    if (error == ERROR_BROKEN_PIPE) return {};
    return Status::read_failed(role_, error);
  }
  *got = n;
  return {};
}

Status ReadableFile::read_at(std::uint64_t offset, char* buffer, std::size_t capacity,
                             std::size_t* got) const {
  *got = 0;
  if (offset > static_cast<std::uint64_t>(INT64_MAX))
    return Status::read_failed(role_, ERROR_INVALID_PARAMETER);
  // The offset goes with the read (a handle opened for synchronous reads then moves its file
  // pointer past the bytes read, which every read() after a seek() does not mind).
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const DWORD want = static_cast<DWORD>(capacity < kMaxTransfer ? capacity : kMaxTransfer);
  DWORD n = 0;
  if (!ReadFile(handle_of(handle_), buffer, want, &n, &at)) {
    const Error error = last_error();
    // Reading from past the end.
    if (error == ERROR_HANDLE_EOF) return {};
    return Status::read_failed(role_, error);
  }
  *got = n;
  return {};
}

ThreadsTakeNoSignals::ThreadsTakeNoSignals() : saved_{} {}
ThreadsTakeNoSignals::~ThreadsTakeNoSignals() = default;

Status ReadableFile::seek(std::uint64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (offset > static_cast<std::uint64_t>(INT64_MAX) ||
      !SetFilePointerEx(handle_of(handle_), to, nullptr, FILE_BEGIN))
    return Status::read_failed(role_, last_error());
  return {};
}

std::uint64_t ReadableFile::size_hint() const {
  HANDLE handle = handle_of(handle_);
  LARGE_INTEGER size;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size) || size.QuadPart < 0)
    return kUnknownSize;
  return static_cast<std::uint64_t>(size.QuadPart);
}

Status ReadableFile::id(FileId* out) const {
  if (Error error = id_of_handle(handle_of(handle_), out); error != 0)
    return Status::open_failed(role_, error);
  return {};
}

void ReadableFile::close() {
  if (handle_ == kNoHandle) return;
  // Closing a file that was only read loses nothing, whatever the system answers.
  CloseHandle(handle_of(handle_));
  handle_ = kNoHandle;
}

void WritableFile::adopt(std::intptr_t handle, Emptiness emptiness) {
  handle_ = handle;
  emptiness_ = emptiness;
}

Status WritableFile::open(const char* path) {
  close();
  // OPEN_ALWAYS creates a missing file and never empties an existing one; it says which it did.
  Error error = 0;
  HANDLE handle = open_path(path, GENERIC_WRITE, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, &error);
  if (handle == INVALID_HANDLE_VALUE) return Status::open_failed(role_, error);
  adopt(stored(handle), error == ERROR_ALREADY_EXISTS ? Emptiness::unknown : Emptiness::empty);
  return {};
}

Status WritableFile::open_existing(const char* path) {
  close();
  // A read-only file and a folder give ERROR_ACCESS_DENIED, a file held without write sharing
  // ERROR_SHARING_VIOLATION.
  Error error = 0;
  HANDLE handle = open_path(path, GENERIC_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, &error);
  if (handle == INVALID_HANDLE_VALUE) return Status::open_failed(role_, error);
  // Wine run by root opens a read-only file for writing all the same (its Unix side may write it),
  // and would then replace it: the attribute is asked here too.
  DWORD attributes = 0;
  if (attributes_of(handle, &attributes) && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    CloseHandle(handle);
    return Status::open_failed(role_, ERROR_ACCESS_DENIED);
  }
  adopt(stored(handle), Emptiness::unknown);
  return {};
}

Status WritableFile::create_new(const char* path, const WritableFile* like) {
  close();
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  DWORD attributes = 0;
  if (like != nullptr && like->is_open() && attributes_of(handle_of(like->handle_), &attributes))
    attributes &= kKept;
  Error error = 0;
  HANDLE handle = open_path(path, GENERIC_WRITE, CREATE_NEW,
                            attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL, &error);
  if (handle == INVALID_HANDLE_VALUE) return Status::open_failed(role_, error);
  adopt(stored(handle), Emptiness::empty);
  return {};
}

bool WritableFile::is_regular() const { return GetFileType(handle_of(handle_)) == FILE_TYPE_DISK; }

Status WritableFile::id(FileId* out) const {
  if (Error error = id_of_handle(handle_of(handle_), out); error != 0)
    return Status::open_failed(role_, error);
  return {};
}

Error WritableFile::complete_id(FileId* id) const {
  return complete_from_handle(handle_of(handle_), id);
}

Status WritableFile::truncate() {
  // A file that open() has just created holds nothing to drop.
  if (emptiness_ == Emptiness::empty) return {};
  HANDLE handle = handle_of(handle_);
  // Devices and pipes have no stored bytes to drop, and cannot be truncated.
  if (GetFileType(handle) != FILE_TYPE_DISK) return {};
  LARGE_INTEGER start;
  start.QuadPart = 0;
  if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) || !SetEndOfFile(handle))
    return Status::open_failed(role_, last_error());
  return {};
}

Status WritableFile::write(const char* data, std::size_t size) {
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(size < kMaxTransfer ? size : kMaxTransfer);
    DWORD n = 0;
    if (!WriteFile(handle_of(handle_), data, chunk, &n, nullptr))
      return Status::write_failed(role_, last_error());
    // A file never accepts zero bytes of a real write.
    if (n == 0) return Status::write_failed(role_, ERROR_WRITE_FAULT);
    data += n;
    size -= n;
  }
  return {};
}

Status WritableFile::close() {
  if (handle_ == kNoHandle) return {};
  HANDLE handle = handle_of(handle_);
  handle_ = kNoHandle;
  if (!CloseHandle(handle)) return Status::write_failed(role_, last_error());
  return {};
}

bool is_missing(Error error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool is_taken(Error error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

Error move_over(const char* from, const char* to) {
  try {
    std::wstring wide_from, wide_to;
    if (!system_path(from, &wide_from) || !system_path(to, &wide_to)) return ERROR_INVALID_NAME;
    // A file that any handle holds open is not replaced (ERROR_ACCESS_DENIED), not even one that
    // another call opened for a moment only to learn its identity: the move is tried again for
    // kMoveWaitMs before the file counts as held.
    const ULONGLONG start = GetTickCount64();
    for (int tried = 1; !MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING);
         ++tried) {
      const Error error = last_error();
      if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
          GetTickCount64() - start >= kMoveWaitMs)
        return error;
      Sleep(tried < 4 ? 0 : 1);
    }
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  return 0;
}

Error remove_file(const char* path) {
  try {
    std::wstring wide;
    if (!system_path(path, &wide)) return ERROR_INVALID_NAME;
    if (!DeleteFileW(wide.c_str())) return last_error();
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  return 0;
}

Error follow_links(const char* path, std::string* out) {
  try {
    *out = path;
    std::wstring wide;
    if (!system_path(path, &wide)) return 0;  // no file has that name: the open says so
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
      return 0;
    // A symbolic link: the path of the file that it leads to, as the system names it. A link that
    // leads nowhere is named as it is.
    Error error = 0;
    HANDLE handle = open_for_identity(path, &error);
    if (handle == INVALID_HANDLE_VALUE) return 0;
    std::wstring target;
    DWORD n = 0;
    try {
      target.resize(MAX_PATH);
      for (;;) {
        n = GetFinalPathNameByHandleW(handle, target.data(), static_cast<DWORD>(target.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0 || n < target.size()) break;
        target.resize(n);  // too small: n counts the characters and the NUL
      }
      error = n == 0 ? last_error() : 0;
    } catch (...) {
      CloseHandle(handle);
      throw;
    }
    CloseHandle(handle);
    if (error != 0) return error;
    target.resize(n);
    *out = from_wide(target);
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  return 0;
}

unsigned long process_id() { return GetCurrentProcessId(); }

Error path_id(const char* path, FileId* out) {
  Error opened = 0;
  HANDLE handle = open_for_identity(path, &opened);
  if (handle == INVALID_HANDLE_VALUE) return opened;
  const Error error = id_of_handle(handle, out);
  CloseHandle(handle);
  return error;
}

Error complete_path_id(const char* path, FileId* id) {
  if (id->anonymous || id->has_volume) return 0;
  Error opened = 0;
  HANDLE handle = open_for_identity(path, &opened);
  if (handle == INVALID_HANDLE_VALUE) return opened;
  const Error error = complete_from_handle(handle, id);
  CloseHandle(handle);
  return error;
}

Error handle_id(void* handle, FileId* out) {
  if (Error error = id_of_handle(handle, out); error != 0) return error;
  // The volume where the system tells it; the index alone stands in for the whole otherwise.
  FileId full = *out;
  if (complete_from_handle(handle, &full) == 0) *out = full;
  return 0;
}

std::string join_path(std::string_view folder, std::string_view name) {
  // Exactly as "%s\\%s" joins them: an empty folder gives "\name", the root of the current drive.
  return std::string(folder) + '\\' + std::string(name);
}

PathParts split_path(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/");
  if (separator == std::string_view::npos) {
    // "C:name" names the file in the current folder of drive C.
    if (path.size() >= 2 && path[1] == ':') return {path.substr(0, 2), path.substr(2)};
    return {{}, path};
  }
  return {path.substr(0, separator), path.substr(separator + 1)};
}

bool same_name(std::string_view a, std::string_view b) {
  // Windows drops the dots and spaces that end a name, and compares names in any letter case,
  // by the case mapping of each character (CompareStringOrdinal), not only of A to Z.
  const auto stem = [](std::string_view name) {
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
    return name;
  };
  a = stem(a);
  b = stem(b);
  if (a == b) return true;
  try {
    bool well_formed = true;
    const std::wstring wide_a = to_wide(a, &well_formed);
    const std::wstring wide_b = to_wide(b, &well_formed);
    if (well_formed && wide_a.size() <= INT_MAX && wide_b.size() <= INT_MAX)
      return CompareStringOrdinal(wide_a.data(), static_cast<int>(wide_a.size()), wide_b.data(),
                                  static_cast<int>(wide_b.size()), TRUE) == CSTR_EQUAL;
  } catch (const std::bad_alloc&) {
  }
  // Names that have no UTF-16 form (or no memory to compare them): A to Z in any case.
  return same_in_any_case(a, b);
}

std::string_view line_end() { return "\r\n"; }

// The Windows file sets no space aside: there is nothing to list or give back.
void list_reserved_space() {}
void give_back_reserved_space() {}

std::string error_text(Error error) {
  wchar_t* message = nullptr;  // allocated by FormatMessageW, released with LocalFree
  const DWORD size = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  // The text in the library's form (UTF-8), as messages hold it, whatever the system's language.
  std::string text;
  if (size != 0 && message != nullptr) {
    try {
      text = from_wide(std::wstring_view(message, size));
    } catch (...) {
      LocalFree(message);
      throw;
    }
  }
  if (message != nullptr) LocalFree(message);
  // The system's messages end with a period and CR LF.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                           text.back() == '.'))
    text.pop_back();
  if (text.empty()) text = "system error " + std::to_string(static_cast<unsigned long>(error));
  return text;
}

}  // namespace flat::platform
