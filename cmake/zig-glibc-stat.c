/* stat, fstat, lstat and fstatat for Zig's glibc targets older than glibc 2.33, which has them
 * as functions only from 2.33 on. Zig 0.11 builds them into each program from glibc's own
 * sources, where a failure returns -1 but sets an errno of glibc's internals, not the one that
 * the program reads: a missing file then reads as a failure with errno 0. These call glibc's
 * exported __xstat family, as the headers of glibc before 2.33 did, which set the program's
 * errno. Linked into every program and library of such a tree by cmake/zig.cmake. */
#include <fcntl.h>
#include <sys/stat.h>

/* The version of struct stat that the __xstat family fills, as glibc's xstatver.h gives it:
 * the kernel's own layout, which is the struct stat of these headers. */
#if defined(__x86_64__)
#define STAT_VERSION 1
#elif defined(__aarch64__)
#define STAT_VERSION 0
#else
#error "no struct stat version is known for this machine"
#endif

extern int __xstat(int version, const char* path, struct stat* st);
extern int __lxstat(int version, const char* path, struct stat* st);
extern int __fxstat(int version, int fd, struct stat* st);
extern int __fxstatat(int version, int dirfd, const char* path, struct stat* st, int flags);

int stat(const char* path, struct stat* st) { return __xstat(STAT_VERSION, path, st); }
int lstat(const char* path, struct stat* st) { return __lxstat(STAT_VERSION, path, st); }
int fstat(int fd, struct stat* st) { return __fxstat(STAT_VERSION, fd, st); }
int fstatat(int dirfd, const char* path, struct stat* st, int flags) {
  return __fxstatat(STAT_VERSION, dirfd, path, st, flags);
}
/* On these 64-bit machines the large-file names are the same functions. */
int stat64(const char* path, struct stat* st) __attribute__((alias("stat")));
int lstat64(const char* path, struct stat* st) __attribute__((alias("lstat")));
int fstat64(int fd, struct stat* st) __attribute__((alias("fstat")));
int fstatat64(int dirfd, const char* path, struct stat* st, int flags)
    __attribute__((alias("fstatat")));
