// POSIX implementation of the platform file layer.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>

#include "platform/file.h"

namespace flat::platform {
namespace {

// Largest transfer handed to one read() or write(): POSIX leaves larger counts
// implementation-defined, and Linux moves at most about 2 GiB per call anyway.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

// An output that grows past kReserveFrom bytes sets its space aside kReserveStep bytes ahead of
// its data: small files never ask, and a large one asks once for every 16 MiB.
constexpr std::uint64_t kReserveFrom = std::uint64_t{2} << 20;
constexpr std::uint64_t kReserveStep = std::uint64_t{16} << 20;

// Whether setting space aside ahead of the data makes writing `fd` cheaper. On Linux ext4 it
// does: otherwise the file system reserves and maps each 4 KiB block as a write reaches it. On
// tmpfs it makes no difference, and other file systems are left as they are.
bool reserving_pays(int fd) {
#if defined(__linux__)
  struct statfs fs;
  return ::fstatfs(fd, &fs) == 0 && fs.f_type == EXT4_SUPER_MAGIC;
#else
  static_cast<void>(fd);
  return false;
#endif
}

// Sets `size` bytes of `fd`'s space aside from `from` on, leaving the file's size as it is (the
// bytes past the end stay outside the file); false where the system declines.
bool reserve_space(int fd, std::uint64_t from, std::uint64_t size) {
#if defined(__linux__)
  int rc;
  do {
    rc = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from), static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
#else
  static_cast<void>(fd);
  static_cast<void>(from);
  static_cast<void>(size);
  return false;
#endif
}

// The files that set space aside past their data, where list_reserved_space() asked for them: a
// place is free with an fd of -1, taken while it is filled in with -2. Lock-free, for a signal
// handler to read.
struct Reserving {
  std::atomic<int> fd{-1};
  std::atomic<std::uint64_t> device{0};
  std::atomic<std::uint64_t> inode{0};
};
constexpr bool kCanList = std::atomic<std::uint64_t>::is_always_lock_free &&
                          std::atomic<int>::is_always_lock_free;
constexpr int kListed = 8;
Reserving g_reserving[kListed];
std::atomic<bool> g_listing{false};

// Lists the file at `fd`; returns its place, or -1 where the list is not kept or full (its space
// is then given back only when it is closed).
int list_reserving(int fd) {
  if (!kCanList || !g_listing.load(std::memory_order_relaxed)) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  for (int i = 0; i < kListed; ++i) {
    int expected = -1;
    if (!g_reserving[i].fd.compare_exchange_strong(expected, -2)) continue;
    g_reserving[i].device.store(static_cast<std::uint64_t>(st.st_dev), std::memory_order_relaxed);
    g_reserving[i].inode.store(static_cast<std::uint64_t>(st.st_ino), std::memory_order_relaxed);
    g_reserving[i].fd.store(fd, std::memory_order_release);
    return i;
  }
  return -1;
}

int open_retrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void id_of_stat(const struct stat& st, FileId* out) {
  *out = FileId{};
  out->volume = static_cast<std::uint64_t>(st.st_dev);
  out->index = static_cast<std::uint64_t>(st.st_ino);
}

// Ids made here always carry their volume; this completes one that came without it, from the
// file that `st` describes, which must have the id's index.
Error complete_from_stat(const struct stat& st, FileId* id) {
  if (static_cast<std::uint64_t>(st.st_ino) != id->index) return ESTALE;
  id->volume = static_cast<std::uint64_t>(st.st_dev);
  id->has_volume = true;
  return 0;
}

}  // namespace

Status ReadableFile::open(const char* path) {
  close();
  int fd = open_retrying(path, O_RDONLY, 0);
  if (fd < 0) return Status::open_failed(role_, errno);
  handle_ = fd;
  return {};
}

Status ReadableFile::read(char* buffer, std::size_t capacity, std::size_t* got) {
  *got = 0;
  if (ended_) return {};
  if (capacity > kMaxTransfer) capacity = kMaxTransfer;
  for (;;) {
    ssize_t n = ::read(fd_of(handle_), buffer, capacity);
    if (n >= 0) {
      *got = static_cast<std::size_t>(n);
      given_ += static_cast<std::uint64_t>(n);
      // A regular file gives less than asked only at its end (or when a signal cuts the read
      // short): a read that comes back short just at the size that id() saw has reached the end
      // that the file had then, and the read that would only say so is spared, one system call
      // of the dozen that a call on a small file makes. A file that has grown before this read
      // fills it past that size or fills it whole, and is read on to its real end; what another
      // program appends after it is not read, as if it had come just after the end was read.
      if (seen_size_ != kUnknownSize && static_cast<std::size_t>(n) < capacity &&
          given_ == seen_size_)
        ended_ = true;
      return {};
    }
    if (errno != EINTR) return Status::read_failed(role_, errno);
  }
}

Status ReadableFile::read_at(std::uint64_t offset, char* buffer, std::size_t capacity,
                             std::size_t* got) const {
  *got = 0;
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
    return Status::read_failed(role_, EINVAL);
  if (capacity > kMaxTransfer) capacity = kMaxTransfer;
  for (;;) {
    ssize_t n = ::pread(fd_of(handle_), buffer, capacity, static_cast<off_t>(offset));
    if (n >= 0) {
      *got = static_cast<std::size_t>(n);
      return {};
    }
    if (errno != EINTR) return Status::read_failed(role_, errno);
  }
}

ThreadsTakeNoSignals::ThreadsTakeNoSignals() {
  static_assert(sizeof(sigset_t) <= sizeof saved_);
  sigset_t all;
  sigfillset(&all);
  // The signals of faults stay with the thread that causes them.
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT}) sigdelset(&all, fault);
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &all, &before);
  std::memcpy(saved_, &before, sizeof before);
}

ThreadsTakeNoSignals::~ThreadsTakeNoSignals() {
  sigset_t before;
  std::memcpy(&before, saved_, sizeof before);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

Status ReadableFile::seek(std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
    return Status::read_failed(role_, EINVAL);
  if (::lseek(fd_of(handle_), static_cast<off_t>(offset), SEEK_SET) < 0)
    return Status::read_failed(role_, errno);
  given_ = offset;
  ended_ = false;
  return {};
}

std::uint64_t ReadableFile::size_hint() const {
  if (seen_size_ != kUnknownSize) return seen_size_;
  struct stat st;
  if (::fstat(fd_of(handle_), &st) != 0 || !S_ISREG(st.st_mode)) return kUnknownSize;
  return static_cast<std::uint64_t>(st.st_size);
}

Status ReadableFile::id(FileId* out) const {
  struct stat st;
  if (::fstat(fd_of(handle_), &st) != 0) return Status::open_failed(role_, errno);
  if (S_ISREG(st.st_mode)) seen_size_ = static_cast<std::uint64_t>(st.st_size);
  id_of_stat(st, out);
  return {};
}

void ReadableFile::close() {
  if (handle_ == kNoHandle) return;
  // A failed close of a file that was only read loses nothing; the descriptor is gone either way
  // (retrying close after EINTR could close a descriptor that another thread just opened).
  ::close(fd_of(handle_));
  handle_ = kNoHandle;
  seen_size_ = kUnknownSize;
  given_ = 0;
  ended_ = false;
}

void WritableFile::adopt(std::intptr_t handle, Emptiness emptiness) {
  handle_ = handle;
  emptiness_ = emptiness;
  reserve_ = Reserve::undecided;
  written_ = 0;
  reserved_to_ = 0;
}

Status WritableFile::open(const char* path) {
  close();
  int fd = open_retrying(path, O_WRONLY | O_CREAT, 0666);
  if (fd < 0) return Status::open_failed(role_, errno);
  adopt(fd, Emptiness::unknown);
  return {};
}

Status WritableFile::open_existing(const char* path) {
  close();
  int fd = open_retrying(path, O_WRONLY, 0);
  if (fd < 0) return Status::open_failed(role_, errno);
  struct stat st;
  Error error = ::fstat(fd, &st) != 0 ? errno : 0;
  // rename() asks only the folder for leave: the file's own read-only mode is kept here.
  if (error == 0 && S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    error = EACCES;
  if (error != 0) {
    ::close(fd);
    return Status::open_failed(role_, error);
  }
  adopt(fd, Emptiness::unknown);
  return {};
}

Status WritableFile::create_new(const char* path, const WritableFile* like) {
  close();
  struct stat kept;
  const bool keep = like != nullptr && like->is_open() && ::fstat(fd_of(like->handle_), &kept) == 0;
  // O_EXCL: a name that any file or link has already fails, and no link is followed.
  int fd = open_retrying(path, O_WRONLY | O_CREAT | O_EXCL, keep ? 0600 : 0666);
  if (fd < 0) return Status::open_failed(role_, errno);
  if (keep) {
    // The owner and group first, since giving them may drop the set-user-ID and set-group-ID bits;
    // a process that may not give them (not root) leaves the file its own.
    if (kept.st_uid != ::geteuid() || kept.st_gid != ::getegid())
      static_cast<void>(::fchown(fd, kept.st_uid, kept.st_gid));
    if (::fchmod(fd, kept.st_mode & 07777) != 0) {
      const Error error = errno;
      ::close(fd);
      ::unlink(path);
      return Status::open_failed(role_, error);
    }
  }
  adopt(fd, Emptiness::empty);
  return {};
}

bool WritableFile::is_regular() const {
  struct stat st;
  return ::fstat(fd_of(handle_), &st) == 0 && S_ISREG(st.st_mode);
}

Status WritableFile::id(FileId* out) const {
  struct stat st;
  if (::fstat(fd_of(handle_), &st) != 0) return Status::open_failed(role_, errno);
  emptiness_ = S_ISREG(st.st_mode) && st.st_size == 0 ? Emptiness::empty : Emptiness::not_empty;
  id_of_stat(st, out);
  return {};
}

Error WritableFile::complete_id(FileId* id) const {
  struct stat st;
  if (id->anonymous || id->has_volume) return 0;
  if (::fstat(fd_of(handle_), &st) != 0) return errno;
  return complete_from_stat(st, id);
}

Status WritableFile::truncate() {
  // An empty file has nothing to drop, and truncating it is not free: ext4 marks a file that was
  // truncated to zero and starts writeback of all its data when it is closed (its guard for
  // programs that rewrite a file in place), which a conversion into a new file would then wait
  // for. What id() saw just before spares asking again.
  if (emptiness_ == Emptiness::empty) return {};
  struct stat before;
  if (emptiness_ == Emptiness::unknown && ::fstat(fd_of(handle_), &before) == 0 &&
      S_ISREG(before.st_mode) && before.st_size == 0) {
    emptiness_ = Emptiness::empty;
    return {};
  }
  int rc;
  do {
    rc = ::ftruncate(fd_of(handle_), 0);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Character devices and FIFOs cannot be truncated, and need not be: writing to them does not
    // leave stale bytes behind.
    struct stat st;
    if (errno == EINVAL && ::fstat(fd_of(handle_), &st) == 0 && !S_ISREG(st.st_mode)) return {};
    return Status::open_failed(role_, errno);
  }
  emptiness_ = Emptiness::empty;
  return {};
}

void WritableFile::reserve_ahead(std::size_t size) {
  const std::uint64_t end = written_ + size;
  if (end <= kReserveFrom || end <= reserved_to_) return;
  if (reserve_ == Reserve::undecided) {
    // write() has already ruled out a file that was not empty when first written, whose data
    // would not end at written_; this asks the file system once.
    if (!reserving_pays(fd_of(handle_))) {
      reserve_ = Reserve::never;
      return;
    }
    reserve_ = Reserve::yes;
    reserved_to_ = written_;
    listed_ = list_reserving(fd_of(handle_));
  }
  if (reserve_ != Reserve::yes) return;
  // Up to the first multiple of the step past the write's end: one request per step.
  const std::uint64_t to = (end / kReserveStep + 1) * kReserveStep;
  if (!reserve_space(fd_of(handle_), reserved_to_, to - reserved_to_)) {
    // A full disk, a quota or a file system that cannot: the writes find their space as usual.
    reserve_ = Reserve::stopped;
    return;
  }
  reserved_to_ = to;
}

void WritableFile::release_reserve() {
  if (reserve_ != Reserve::yes && reserve_ != Reserve::stopped) return;
  if (listed_ >= 0) {
    g_reserving[listed_].fd.store(-1, std::memory_order_release);
    listed_ = -1;
  }
  // Cutting the file where it ends gives back the space past its end. Only a file that still
  // ends where its data does: then no byte of it changes. Space left set aside is no data lost,
  // so a failure here is not reported.
  struct stat st;
  if (::fstat(fd_of(handle_), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) != written_)
    return;
  int rc;
  do {
    rc = ::ftruncate(fd_of(handle_), static_cast<off_t>(written_));
  } while (rc != 0 && errno == EINTR);
}

Status WritableFile::write(const char* data, std::size_t size) {
  if (size == 0) return {};
  // Space is set aside only for a file written from its start while it was empty.
  if (written_ == 0 && emptiness_ != Emptiness::empty) reserve_ = Reserve::never;
  emptiness_ = Emptiness::not_empty;
  if (reserve_ != Reserve::never) reserve_ahead(size);
  while (size > 0) {
    std::size_t chunk = size < kMaxTransfer ? size : kMaxTransfer;
    ssize_t n = ::write(fd_of(handle_), data, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::write_failed(role_, errno);
    }
    // A regular file never accepts zero bytes of a non-empty write.
    if (n == 0) return Status::write_failed(role_, EIO);
    data += n;
    size -= static_cast<std::size_t>(n);
    written_ += static_cast<std::uint64_t>(n);
  }
  return {};
}

Status WritableFile::close() {
  if (handle_ == kNoHandle) return {};
  release_reserve();
  int fd = fd_of(handle_);
  handle_ = kNoHandle;
  // On Linux the descriptor is released even when close() reports EINTR, so it is not retried;
  // the error is still reported because data may not have reached the file (NFS, quotas).
  if (::close(fd) != 0 && errno != EINTR) return Status::write_failed(role_, errno);
  return {};
}

bool is_missing(Error error) { return error == ENOENT; }

bool is_taken(Error error) { return error == EEXIST; }

Error move_over(const char* from, const char* to) { return ::rename(from, to) == 0 ? 0 : errno; }

Error remove_file(const char* path) { return ::unlink(path) == 0 ? 0 : errno; }

Error follow_links(const char* path, std::string* out) {
  std::string at(path);
  // As many links as the system itself follows in one path (Linux: 40).
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st;
    // A name that does not stat (missing, or a folder that may not be searched) is left to the
    // open that follows, which gives the system's own answer.
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *out = std::move(at);
      return 0;
    }
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t n;
    // A link whose size its file system does not tell (or that changed): read until it fits.
    while ((n = ::readlink(at.c_str(), target.data(), target.size())) >= 0 &&
           static_cast<std::size_t>(n) == target.size())
      target.resize(target.size() * 2);
    if (n < 0) return errno;
    if (n == 0) return ENOENT;
    target.resize(static_cast<std::size_t>(n));
    // A relative target counts from the link's own folder: the link's path without its name.
    if (target[0] != '/') target.insert(0, at, 0, at.size() - split_path(at).name.size());
    at = std::move(target);
  }
  return ELOOP;
}

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

Error path_id(const char* path, FileId* out) {
  struct stat st;
  if (::stat(path, &st) != 0) return errno;
  id_of_stat(st, out);
  return 0;
}

Error complete_path_id(const char* path, FileId* id) {
  struct stat st;
  if (id->anonymous || id->has_volume) return 0;
  if (::stat(path, &st) != 0) return errno;
  return complete_from_stat(st, id);
}

std::string join_path(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  return std::string(folder) + '/' + std::string(name);
}

PathParts split_path(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {{}, path};
  // A path at the root keeps its slash as its folder.
  return {path.substr(0, slash == 0 ? 1 : slash), path.substr(slash + 1)};
}

bool same_name(std::string_view a, std::string_view b) { return a == b; }

std::string_view line_end() { return "\n"; }

void list_reserved_space() { g_listing.store(true, std::memory_order_relaxed); }

void give_back_reserved_space() {
  for (Reserving& file : g_reserving) {
    const int fd = file.fd.load(std::memory_order_acquire);
    if (fd < 0) continue;
    // The descriptor must still be that file, which was written from its start: its data ends
    // where its size says, also just after a write that the signal came on the heels of.
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_dev) != file.device.load(std::memory_order_relaxed) ||
        static_cast<std::uint64_t>(st.st_ino) != file.inode.load(std::memory_order_relaxed))
      continue;
    ::ftruncate(fd, st.st_size);
  }
}

std::string error_text(Error error) { return std::strerror(error); }

}  // namespace flat::platform
