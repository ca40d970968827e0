/* A C host of the shared library: the header compiles as C, and the three functions link and
 * run, and flatcsv_convert_cause gives the cause of a failure; on Windows their Unicode twins
 * too, through the same import library (for the stdcall DLL, by the decorated names _flatsepW@16
 * and the others). Usage: c_host FOLDER LINE_END -- an existing, empty folder, and "lf" or "crlf"
 * for the line end that the library writes on this platform. */
#include <errno.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "flatcsv.h"

/* flatcsv_cause has the same layout for this C compiler as for the library's. */
_Static_assert(offsetof(flatcsv_cause, line) == 32 && offsetof(flatcsv_cause, offset) == 40 &&
                   offsetof(flatcsv_cause, replaced) == 48 && sizeof(flatcsv_cause) == 56,
               "flatcsv_cause has one layout on every ABI");

/* The system's error number for a file that does not exist. */
#if defined(_WIN32)
#define MISSING_FILE ERROR_FILE_NOT_FOUND
#else
#define MISSING_FILE ENOENT
#endif

/* Whether `cause` says that the data file did not open because it does not exist. */
static int missing_data(const flatcsv_cause* cause) {
  return cause->code == FLATCSV_OPEN_FAILED && cause->file == FLATCSV_FILE_DATA &&
         cause->system_error == MISSING_FILE && cause->warning == FLATCSV_OK && cause->line == 0 &&
         cause->replaced == 0;
}

/* The line end that written files carry. */
static const char* eol = "\n";

static int write_text(const char* path, const char* text) {
  FILE* file = fopen(path, "wb");
  if (!file) return 0;
  fputs(text, file);
  return fclose(file) == 0;
}

/* Whether the file holds exactly one line, `line`, and its line end. */
static int file_is(const char* path, const char* line) {
  char buffer[256], expected[256];
  size_t size;
  FILE* file = fopen(path, "rb");
  if (!file) return 0;
  size = fread(buffer, 1, sizeof buffer - 1, file);
  fclose(file);
  buffer[size] = '\0';
  snprintf(expected, sizeof expected, "%s%s", line, eol);
  return strcmp(buffer, expected) == 0;
}

int main(int argc, char** argv) {
  char data[1024], layout[1024], output[1024], csv[1024], missing[1024], message[512];
  flatcsv_cause cause;
  if (argc != 3) return 2;
  if (strcmp(argv[2], "crlf") == 0) eol = "\r\n";
  snprintf(data, sizeof data, "%s/data.dat", argv[1]);
  snprintf(layout, sizeof layout, "%s/layout.txt", argv[1]);
  snprintf(output, sizeof output, "%s/out.txt", argv[1]);
  snprintf(csv, sizeof csv, "%s/C.CSV", argv[1]);
  snprintf(missing, sizeof missing, "%s/missing.dat", argv[1]);
  if (!write_text(data, "001SMITH\n") || !write_text(layout, "CODE;0;3\nNAME;3;5\n")) return 3;
  if (flatsep(data, output, ",", layout) != 0 || !file_is(output, "001,SMITH")) return 4;
  if (flatcsv(data, "C.CSV", argv[1], layout) != 0 || !file_is(csv, "001;SMITH")) return 5;
  if (flatcsvcpt(data, "C.CSV", argv[1], layout) != 0 || !file_is(csv, "1;001;SMITH")) return 6;
  if (flatsep(data, output, ",", NULL) != 1) return 7;
  memset(&cause, 0xff, sizeof cause);
  if (flatcsv_convert_cause(missing, output, ",", layout, "", message, sizeof message, &cause) !=
          1 ||
      !missing_data(&cause))
    return 12;
#if defined(_WIN32)
  {
    wchar_t wide_data[1024], wide_layout[1024], wide_output[1024], wide_folder[1024];
    if (!MultiByteToWideChar(CP_ACP, 0, data, -1, wide_data, 1024) ||
        !MultiByteToWideChar(CP_ACP, 0, layout, -1, wide_layout, 1024) ||
        !MultiByteToWideChar(CP_ACP, 0, output, -1, wide_output, 1024) ||
        !MultiByteToWideChar(CP_ACP, 0, argv[1], -1, wide_folder, 1024))
      return 3;
    if (flatsepW(wide_data, wide_output, L" | ", wide_layout) != 0 ||
        !file_is(output, "001 | SMITH"))
      return 8;
    if (flatcsvW(wide_data, L"C.CSV", wide_folder, wide_layout) != 0 || !file_is(csv, "001;SMITH"))
      return 9;
    if (flatcsvcptW(wide_data, L"C.CSV", wide_folder, wide_layout) != 0 ||
        !file_is(csv, "1;001;SMITH"))
      return 10;
    if (flatsepW(wide_data, wide_output, L",", NULL) != 1) return 11;
    {
      wchar_t wide_missing[1024], wide_message[512];
      if (!MultiByteToWideChar(CP_ACP, 0, missing, -1, wide_missing, 1024)) return 3;
      memset(&cause, 0xff, sizeof cause);
      if (flatcsv_convert_causeW(wide_missing, wide_output, L",", wide_layout, L"", wide_message,
                                 512, &cause) != 1 ||
          !missing_data(&cause))
        return 13;
    }
    puts("c host: all three functions, flatcsv_convert_cause and their Unicode twins ran");
    return 0;
  }
#endif
  puts("c host: all three functions and flatcsv_convert_cause ran");
  return 0;
}
