/* The benchmark's host program: calls the library (flatcsv.dll under Wine, libflatcsv.so on
 * Linux) and times it against the same process doing the file work by itself, or the conversion
 * object against the file conversion, interleaved, so that both meet the same machine.
 *
 *   flatcsv_bench_host copy ROUNDS DATA LAYOUT OUTPUT SEPARATOR
 *     flatsep(DATA -> OUTPUT.flatsep) against a copy of DATA to OUTPUT.copy in reads and writes
 *     of 2 MiB from a page-aligned buffer, the reads that the library makes; each output is
 *     removed before and after its run, outside the timing.
 *   flatcsv_bench_host small ROUNDS DATA LAYOUT OUTPUT SEPARATOR
 *     flatsep(DATA -> OUTPUT.flatsep) against the call's file work done directly: open, read and
 *     close LAYOUT; open and read DATA; create OUTPUT.direct and write DATA's bytes to it; close
 *     both. Meant for a small file on a memory file system.
 *   flatcsv_bench_host stream ROUNDS DATA LAYOUT OUTPUT SEPARATOR
 *     flatsep(DATA -> OUTPUT.flatsep) against the conversion object: DATA is read into memory
 *     first (outside the timing), then each timed run makes an object from LAYOUT, feeds it the
 *     data in pieces of 64 KiB, finishes it and frees it, its write function dropping the output.
 *     Both convert on the caller's thread. An untimed first round checks that the object's output
 *     is the file's, byte for byte.
 *   flatcsv_bench_host convert DATA OUTPUT SEPARATOR LAYOUT OPTIONS
 *     One flatcsv_convert call (OPTIONS as its option words), for timing as a whole process beside
 *     the tool; exits 0 when the conversion ran, 1 (the message on standard error) when not.
 *
 * The timing modes run both in each round, in turns of order, after one untimed round. Their
 * output is two lines, "flatsep" and then "copy", "direct" or "stream", each followed by the
 * seconds of every timed run. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "flatcsv.h"
#include "host_files.h"

#define COPY_BLOCK (2 << 20)
#define PAGE 4096
#define STREAM_PIECE (64 << 10)

enum { FLATSEP, OTHER };
enum Mode { COPY, SMALL, STREAM };

struct Run {
  enum Mode mode;
  const char* data;
  const char* layout;
  const char* separator;
  char flatsep_output[1024];
  char other_output[1024];
  char* buffer;
  /* stream: the data in memory */
  const char* bytes;
  size_t size;
};

/* What the conversion object's write function is given: the bytes are dropped, their count
 * kept, and in the checking round their hash too. */
struct Dropped {
  unsigned long long bytes;
  uint64_t hash;
  int hashing;
};

/* FNV-1a, 64 bits: enough to tell two outputs apart. */
static uint64_t hash_bytes(uint64_t hash, const char* data, size_t size) {
  size_t i;
  for (i = 0; i < size; ++i) hash = (hash ^ (unsigned char)data[i]) * 1099511628211u;
  return hash;
}
#define HASH_START 14695981039346656037u

static int FLATCSV_CALL drop(void* context, const char* data, size_t size) {
  struct Dropped* dropped = (struct Dropped*)context;
  dropped->bytes += size;
  if (dropped->hashing) dropped->hash = hash_bytes(dropped->hash, data, size);
  return 0;
}

/* The whole data through a conversion object, in pieces of STREAM_PIECE bytes; 0 when it ran. */
static int convert_stream(const struct Run* run, struct Dropped* dropped) {
  flatcsv_stream* stream =
      flatcsv_stream_new(run->layout, run->separator, NULL, drop, dropped);
  size_t at;
  int failed = stream == NULL;
  for (at = 0; !failed && at < run->size; at += STREAM_PIECE) {
    size_t piece = run->size - at < STREAM_PIECE ? run->size - at : STREAM_PIECE;
    failed = flatcsv_stream_feed(stream, run->bytes + at, piece) != 0;
  }
  if (!failed) failed = flatcsv_stream_finish(stream) != 0;
  if (failed && stream != NULL) {
    char message[512];
    flatcsv_stream_message(stream, message, (int)sizeof message);
    fprintf(stderr, "flatcsv_bench_host: the stream failed: %s\n", message);
  }
  flatcsv_stream_free(stream);
  return failed ? -1 : 0;
}

/* One timed run of `which`; returns its seconds, or a negative value when it failed. */
static double run_once(const struct Run* run, int which) {
  const char* output = which == FLATSEP ? run->flatsep_output : run->other_output;
  struct Dropped dropped = {0, HASH_START, 0};
  double start;
  int failed;
  double seconds;
  if (host_remove(output) != 0) return -1;
  start = host_now();
  if (which == FLATSEP)
    failed = flatsep(run->data, output, run->separator, run->layout) != 0;
  else if (run->mode == SMALL)
    failed = host_file_work(run->layout, run->data, output, run->buffer, COPY_BLOCK) != 0;
  else if (run->mode == STREAM)
    failed = convert_stream(run, &dropped) != 0;
  else
    failed = host_copy(run->data, output, run->buffer, COPY_BLOCK) != 0;
  seconds = host_now() - start;
  /* Removed at once, so that no output waits to be written back to disk during later runs. */
  if (host_remove(output) != 0) return -1;
  return failed ? -1 : seconds;
}

/* The untimed first round of the stream mode: the object's output must be the file's. */
static int check_stream(const struct Run* run) {
  struct Dropped dropped = {0, HASH_START, 1};
  char* written = NULL;
  size_t written_size = 0;
  int same;
  if (host_remove(run->flatsep_output) != 0 ||
      flatsep(run->data, run->flatsep_output, run->separator, run->layout) != 0 ||
      host_load(run->flatsep_output, &written, &written_size) != 0 ||
      host_remove(run->flatsep_output) != 0 || convert_stream(run, &dropped) != 0) {
    free(written);
    return -1;
  }
  same = dropped.bytes == written_size &&
         dropped.hash == hash_bytes(HASH_START, written, written_size);
  free(written);
  if (!same) fprintf(stderr, "flatcsv_bench_host: the stream's output is not the file's\n");
  return same ? 0 : -1;
}

static void print_times(const char* name, const double* times, int count) {
  int i;
  printf("%s", name);
  for (i = 0; i < count; ++i) printf(" %.9f", times[i]);
  printf("\n");
}

static int convert_once(char** argv) {
  char message[1024];
  int result = flatcsv_convert(argv[2], argv[3], argv[4], argv[5], argv[6], message,
                               (int)sizeof message);
  if (result != 0) fprintf(stderr, "flatcsv_bench_host: %s\n", message);
  return result == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  static const char* const other_names[] = {"copy", "direct", "stream"};
  struct Run run;
  char* memory;
  char* loaded = NULL;
  double* times[2];
  int rounds, round, turn;
  if (argc == 7 && strcmp(argv[1], "convert") == 0) return convert_once(argv);
  memset(&run, 0, sizeof run);
  if (argc == 7 && strcmp(argv[1], "copy") == 0)
    run.mode = COPY;
  else if (argc == 7 && strcmp(argv[1], "small") == 0)
    run.mode = SMALL;
  else if (argc == 7 && strcmp(argv[1], "stream") == 0)
    run.mode = STREAM;
  else
    argc = 0;
  if (argc == 0 || (rounds = atoi(argv[2])) <= 0) {
    fprintf(stderr,
            "usage: flatcsv_bench_host copy|small|stream ROUNDS DATA LAYOUT OUTPUT SEPARATOR\n"
            "       flatcsv_bench_host convert DATA OUTPUT SEPARATOR LAYOUT OPTIONS\n");
    return 2;
  }
  run.data = argv[3];
  run.layout = argv[4];
  run.separator = argv[6];
  snprintf(run.flatsep_output, sizeof run.flatsep_output, "%s.flatsep", argv[5]);
  snprintf(run.other_output, sizeof run.other_output, "%s.%s", argv[5], other_names[run.mode]);
  /* The copy's buffer starts on a page, as the library's do: the system copies file pages into
   * a buffer up to four times slower when it lies a few bytes past a page boundary. */
  memory = malloc(COPY_BLOCK + PAGE);
  run.buffer = memory ? memory + (PAGE - (size_t)((uintptr_t)memory % PAGE)) % PAGE : NULL;
  times[FLATSEP] = malloc(sizeof(double) * (size_t)rounds);
  times[OTHER] = malloc(sizeof(double) * (size_t)rounds);
  if (!run.buffer || !times[FLATSEP] || !times[OTHER]) return 3;
  memset(run.buffer, 0, COPY_BLOCK);
  if (run.mode == STREAM) {
    if (host_load(run.data, &loaded, &run.size) != 0) {
      fprintf(stderr, "flatcsv_bench_host: cannot read %s into memory\n", run.data);
      return 1;
    }
    run.bytes = loaded;
  }

  if ((run.mode == STREAM && check_stream(&run) < 0) || run_once(&run, FLATSEP) < 0 ||
      run_once(&run, OTHER) < 0) {
    fprintf(stderr, "flatcsv_bench_host: the first run failed\n");
    return 1;
  }
  for (round = 0; round < rounds; ++round) {
    for (turn = 0; turn < 2; ++turn) {
      int which = (round + turn) % 2;
      double seconds = run_once(&run, which);
      if (seconds < 0) {
        fprintf(stderr, "flatcsv_bench_host: run %d failed\n", round + 1);
        return 1;
      }
      times[which][round] = seconds;
    }
  }
  print_times("flatsep", times[FLATSEP], rounds);
  print_times(other_names[run.mode], times[OTHER], rounds);
  free(loaded);
  return 0;
}
