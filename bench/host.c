/* The benchmark's host program: calls flatsep() through the shared library (flatcsv.dll under
 * Wine, libflatcsv.so on Linux) and times it against the same process doing the file work by
 * itself, interleaved, so that both meet the same machine.
 *
 *   flatcsv_bench_host copy ROUNDS DATA LAYOUT OUTPUT SEPARATOR
 *     flatsep(DATA -> OUTPUT.flatsep) against a copy of DATA to OUTPUT.copy in reads and writes
 *     of 2 MiB from a page-aligned buffer, the reads that the library makes; each output is
 *     removed before and after its run, outside the timing.
 *   flatcsv_bench_host small ROUNDS DATA LAYOUT OUTPUT SEPARATOR
 *     flatsep(DATA -> OUTPUT.flatsep) against the call's file work done directly: open, read and
 *     close LAYOUT; open and read DATA; create OUTPUT.direct and write DATA's bytes to it; close
 *     both. Meant for a small file on a memory file system.
 *
 * Each round runs both, in turns of order, after one untimed round. The output is two lines,
 * "flatsep" and then "copy" or "direct", each followed by the seconds of every timed run. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "flatcsv.h"
#include "host_files.h"

#define COPY_BLOCK (2 << 20)
#define PAGE 4096

enum { FLATSEP, OTHER };

struct Run {
  const char* data;
  const char* layout;
  const char* separator;
  char flatsep_output[1024];
  char other_output[1024];
  int small;
  char* buffer;
};

/* One timed run of `which`; returns its seconds, or a negative value when it failed. */
static double run_once(const struct Run* run, int which) {
  const char* output = which == FLATSEP ? run->flatsep_output : run->other_output;
  double start;
  int failed;
  double seconds;
  if (host_remove(output) != 0) return -1;
  start = host_now();
  if (which == FLATSEP)
    failed = flatsep(run->data, output, run->separator, run->layout) != 0;
  else if (run->small)
    failed = host_file_work(run->layout, run->data, output, run->buffer, COPY_BLOCK) != 0;
  else
    failed = host_copy(run->data, output, run->buffer, COPY_BLOCK) != 0;
  seconds = host_now() - start;
  /* Removed at once, so that no output waits to be written back to disk during later runs. */
  if (host_remove(output) != 0) return -1;
  return failed ? -1 : seconds;
}

static void print_times(const char* name, const double* times, int count) {
  int i;
  printf("%s", name);
  for (i = 0; i < count; ++i) printf(" %.9f", times[i]);
  printf("\n");
}

int main(int argc, char** argv) {
  struct Run run;
  char* memory;
  double* times[2];
  int rounds, round, turn;
  if (argc != 7 || (strcmp(argv[1], "copy") != 0 && strcmp(argv[1], "small") != 0) ||
      (rounds = atoi(argv[2])) <= 0) {
    fprintf(stderr, "usage: flatcsv_bench_host copy|small ROUNDS DATA LAYOUT OUTPUT SEPARATOR\n");
    return 2;
  }
  run.small = strcmp(argv[1], "small") == 0;
  run.data = argv[3];
  run.layout = argv[4];
  run.separator = argv[6];
  snprintf(run.flatsep_output, sizeof run.flatsep_output, "%s.flatsep", argv[5]);
  snprintf(run.other_output, sizeof run.other_output, "%s.%s", argv[5],
           run.small ? "direct" : "copy");
  /* The copy's buffer starts on a page, as the library's do: the system copies file pages into
   * a buffer up to four times slower when it lies a few bytes past a page boundary. */
  memory = malloc(COPY_BLOCK + PAGE);
  run.buffer = memory ? memory + (PAGE - (size_t)((uintptr_t)memory % PAGE)) % PAGE : NULL;
  times[FLATSEP] = malloc(sizeof(double) * (size_t)rounds);
  times[OTHER] = malloc(sizeof(double) * (size_t)rounds);
  if (!run.buffer || !times[FLATSEP] || !times[OTHER]) return 3;
  memset(run.buffer, 0, COPY_BLOCK);

  if (run_once(&run, FLATSEP) < 0 || run_once(&run, OTHER) < 0) {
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
  print_times(run.small ? "direct" : "copy", times[OTHER], rounds);
  return 0;
}
