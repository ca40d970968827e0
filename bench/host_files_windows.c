/* Windows side of the benchmark host's file work, through the same calls that flatcsv.dll makes:
 * CreateFileA with full sharing, ReadFile, WriteFile, CloseHandle. */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <stdlib.h>

#include "host_files.h"

#define SHARE_ALL (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)

double host_now(void) {
  static LARGE_INTEGER frequency;
  LARGE_INTEGER now;
  if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return (double)now.QuadPart / (double)frequency.QuadPart;
}

int host_remove(const char* path) {
  return DeleteFileA(path) || GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : -1;
}

static HANDLE open_read(const char* path) {
  return CreateFileA(path, GENERIC_READ, SHARE_ALL, NULL, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, NULL);
}

/* The output was removed before the run: CREATE_NEW creates it. CREATE_ALWAYS would also empty
 * it, and under Wine on ext4 a file emptied that way is written back to disk when it is closed,
 * which made the copy take anywhere from 120 to 270 ms for 300 MB. */
static HANDLE create_write(const char* path) {
  return CreateFileA(path, GENERIC_WRITE, SHARE_ALL, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                     NULL);
}

/* Reads the file to its end into `buffer` (`size` bytes, larger than the file); returns the
 * bytes read, or -1. */
static long read_all(HANDLE file, char* buffer, size_t size) {
  size_t total = 0;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer + total, (DWORD)(size - total), &got, NULL)) return -1;
    if (got == 0) return (long)total;
    total += got;
    if (total == size) return -1;
  }
}

static int write_all(HANDLE file, const char* data, size_t size) {
  DWORD put = 0;
  return size == 0 || (WriteFile(file, data, (DWORD)size, &put, NULL) && put == size) ? 0 : -1;
}

int host_copy(const char* from, const char* to, char* buffer, size_t block) {
  HANDLE in = open_read(from), out = create_write(to);
  int failed = in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE;
  while (!failed) {
    DWORD got = 0;
    if (!ReadFile(in, buffer, (DWORD)block, &got, NULL))
      failed = 1;
    else if (got == 0)
      break;
    else
      failed = write_all(out, buffer, got) != 0;
  }
  if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
  if (out != INVALID_HANDLE_VALUE && !CloseHandle(out)) failed = 1;
  return failed ? -1 : 0;
}

int host_file_work(const char* layout, const char* data, const char* output, char* buffer,
                   size_t size) {
  HANDLE layout_file, in, out;
  int failed;
  long got;
  layout_file = open_read(layout);
  if (layout_file == INVALID_HANDLE_VALUE) return -1;
  failed = read_all(layout_file, buffer, size) < 0;
  CloseHandle(layout_file);
  in = open_read(data);
  out = create_write(output);
  got = in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE ? -1 : read_all(in, buffer, size);
  failed = failed || got < 0 || write_all(out, buffer, (size_t)got) != 0;
  if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
  if (out != INVALID_HANDLE_VALUE && !CloseHandle(out)) failed = 1;
  return failed ? -1 : 0;
}

int host_load(const char* path, char** data, size_t* size) {
  HANDLE file = open_read(path);
  LARGE_INTEGER file_size;
  long got = -1;
  *data = NULL;
  *size = 0;
  if (file == INVALID_HANDLE_VALUE) return -1;
  /* One byte more than the file, so that read_all() sees its end. */
  if (GetFileSizeEx(file, &file_size) && (unsigned long long)file_size.QuadPart < (size_t)-1 &&
      (*data = malloc((size_t)file_size.QuadPart + 1)) != NULL)
    got = read_all(file, *data, (size_t)file_size.QuadPart + 1);
  CloseHandle(file);
  if (got < 0) {
    free(*data);
    *data = NULL;
    return -1;
  }
  *size = (size_t)got;
  return 0;
}
