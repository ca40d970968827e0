/* A host program in C, as a business application calls the library: it converts a data file
 * into a semicolon file with schema.ini beside it and reports the result.
 *
 * Usage: example_host DATA FILE_NAME FOLDER LAYOUT [--number] */
#include <stdio.h>
#include <string.h>

#include "flatcsv.h"

int main(int argc, char** argv) {
  int numbered, result;
  if (argc < 5 || argc > 6 || (argc == 6 && strcmp(argv[5], "--number") != 0)) {
    fprintf(stderr, "usage: example_host DATA FILE_NAME FOLDER LAYOUT [--number]\n");
    return 2;
  }
  numbered = argc == 6;
  result = numbered ? flatcsvcpt(argv[1], argv[2], argv[3], argv[4])
                    : flatcsv(argv[1], argv[2], argv[3], argv[4]);
  printf("%s returned %d\n", numbered ? "flatcsvcpt" : "flatcsv", result);
  return result;
}
