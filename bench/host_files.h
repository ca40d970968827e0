/* What the benchmark's host program asks of the system, one file per platform (host_files_posix.c,
 * host_files_windows.c): a clock, and the file work that a conversion's time is measured against.
 * Each function returns 0 on success. */
#ifndef FLATCSV_BENCH_HOST_FILES_H
#define FLATCSV_BENCH_HOST_FILES_H

#include <stddef.h>

/* Seconds from some fixed point, at the finest resolution the system offers. */
double host_now(void);

/* Removes the file if it exists (0 also when it did not). */
int host_remove(const char* path);

/* Copies `from` into a new file `to` in reads and writes of `block` bytes through `buffer`, the
 * least that a program that looks at every byte of a file pays. */
int host_copy(const char* from, const char* to, char* buffer, size_t block);

/* The file work of one conversion call, done directly: open, read to the end and close the
 * layout; open and read the data to the end; create the output and write the data's bytes to
 * it; close both. `buffer` holds `size` bytes, more than either file. */
int host_file_work(const char* layout, const char* data, const char* output, char* buffer,
                   size_t size);

/* Reads the whole file into a new buffer of malloc(), *data (free() it), of *size bytes. */
int host_load(const char* path, char** data, size_t* size);

#endif
