/* POSIX side of the benchmark host's file work. */
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "host_files.h"

double host_now(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

int host_remove(const char* path) { return unlink(path) == 0 || errno == ENOENT ? 0 : -1; }

/* Reads `fd` to its end into `buffer` (`size` bytes, larger than the file); returns the bytes
 * read, or -1. */
static long read_all(int fd, char* buffer, size_t size) {
  size_t total = 0;
  for (;;) {
    ssize_t got = read(fd, buffer + total, size - total);
    if (got < 0) return -1;
    if (got == 0) return (long)total;
    total += (size_t)got;
    if (total == size) return -1;
  }
}

static int write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t put = write(fd, data, size);
    if (put <= 0) return -1;
    data += put;
    size -= (size_t)put;
  }
  return 0;
}

int host_copy(const char* from, const char* to, char* buffer, size_t block) {
  int in = open(from, O_RDONLY | O_CLOEXEC);
  int out = open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  int failed = in < 0 || out < 0;
  while (!failed) {
    ssize_t got = read(in, buffer, block);
    if (got <= 0) {
      failed = got < 0;
      break;
    }
    failed = write_all(out, buffer, (size_t)got) != 0;
  }
  if (in >= 0) close(in);
  if (out >= 0 && close(out) != 0) failed = 1;
  return failed ? -1 : 0;
}

int host_file_work(const char* layout, const char* data, const char* output, char* buffer,
                   size_t size) {
  int layout_fd, in, out, failed;
  long got;
  layout_fd = open(layout, O_RDONLY | O_CLOEXEC);
  if (layout_fd < 0) return -1;
  failed = read_all(layout_fd, buffer, size) < 0;
  close(layout_fd);
  in = open(data, O_RDONLY | O_CLOEXEC);
  out = open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  got = in < 0 || out < 0 ? -1 : read_all(in, buffer, size);
  failed = failed || got < 0 || write_all(out, buffer, (size_t)got) != 0;
  if (in >= 0) close(in);
  if (out >= 0 && close(out) != 0) failed = 1;
  return failed ? -1 : 0;
}

int host_load(const char* path, char** data, size_t* size) {
  struct stat st;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  long got = -1;
  *data = NULL;
  *size = 0;
  if (fd < 0) return -1;
  /* One byte more than the file, so that read_all() sees its end. */
  if (fstat(fd, &st) == 0 && (*data = malloc((size_t)st.st_size + 1)) != NULL)
    got = read_all(fd, *data, (size_t)st.st_size + 1);
  close(fd);
  if (got < 0) {
    free(*data);
    *data = NULL;
    return -1;
  }
  *size = (size_t)got;
  return 0;
}
