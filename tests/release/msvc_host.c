/* A host built with the MSVC toolchain's conventions (clang --target=*-pc-windows-msvc, lld-link)
 * against a release archive: its include/flatcsv.h and an import library of its lib/ folder. No C
 * runtime is available here, so the program has none: its own entry point (host_main), and the
 * few kernel32 functions it needs declared below. It writes a data and a layout file into the
 * current folder, converts them with the three functions and their Unicode twins (the import
 * library maps the twins' names as it maps the three's) and checks every file written; and
 * reads the cause of a failure through flatcsv_convert_cause and its twin, whose struct has the
 * same layout in the MSVC ABI as in mingw's. The exit code is 0 when all is right, or the number
 * of the first check that failed.
 * Built with -DFLATCSV_STDCALL for flatcsv_stdcall.dll. */
#include "flatcsv.h"

typedef void* HANDLE;
typedef unsigned long DWORD;

#define GENERIC_READ 0x80000000UL
#define GENERIC_WRITE 0x40000000UL
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define INVALID_HANDLE_VALUE ((HANDLE)(__INTPTR_TYPE__)-1)

__declspec(dllimport) HANDLE __stdcall CreateFileA(const char* name, DWORD access, DWORD share,
                                                   void* security, DWORD disposition,
                                                   DWORD attributes, HANDLE template_file);
__declspec(dllimport) HANDLE __stdcall CreateFileW(const wchar_t* name, DWORD access, DWORD share,
                                                   void* security, DWORD disposition,
                                                   DWORD attributes, HANDLE template_file);
__declspec(dllimport) int __stdcall ReadFile(HANDLE file, void* buffer, DWORD size, DWORD* got,
                                             void* overlapped);
__declspec(dllimport) int __stdcall WriteFile(HANDLE file, const void* buffer, DWORD size,
                                              DWORD* written, void* overlapped);
__declspec(dllimport) int __stdcall CloseHandle(HANDLE handle);
__declspec(dllimport) HANDLE __stdcall GetStdHandle(DWORD which);
__declspec(dllimport) void __stdcall ExitProcess(unsigned code);

/* flatcsv_cause has one layout on every ABI: eight ints, then the counts at 32, 40 and 48. */
typedef char cause_layout_is_the_same[__builtin_offsetof(flatcsv_cause, line) == 32 &&
                                              __builtin_offsetof(flatcsv_cause, offset) == 40 &&
                                              __builtin_offsetof(flatcsv_cause, replaced) == 48 &&
                                              sizeof(flatcsv_cause) == 56
                                          ? 1
                                          : -1];

static DWORD length(const char* text) {
  DWORD n = 0;
  while (text[n]) ++n;
  return n;
}

static int write_file(const char* name, const char* text) {
  DWORD written = 0;
  int ok;
  HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
  if (file == INVALID_HANDLE_VALUE) return 0;
  ok = WriteFile(file, text, length(text), &written, 0) && written == length(text);
  return CloseHandle(file) && ok;
}

/* Whether the open file holds exactly `expected`; closes it. */
static int holds(HANDLE file, const char* expected) {
  static char buffer[512];
  DWORD got = 0, i;
  int ok;
  if (file == INVALID_HANDLE_VALUE) return 0;
  ok = ReadFile(file, buffer, sizeof buffer, &got, 0);
  CloseHandle(file);
  if (!ok || got != length(expected)) return 0;
  for (i = 0; i < got; ++i)
    if (buffer[i] != expected[i]) return 0;
  return 1;
}

static int file_is(const char* name, const char* expected) {
  return holds(CreateFileA(name, GENERIC_READ, 0, 0, OPEN_EXISTING, 0, 0), expected);
}

static int wide_file_is(const wchar_t* name, const char* expected) {
  return holds(CreateFileW(name, GENERIC_READ, 0, 0, OPEN_EXISTING, 0, 0), expected);
}

static int run(void) {
  if (!write_file("data.dat", "001SMITH\r\n002JONES\r\n") ||
      !write_file("layout.txt", "CODE;0;3\r\nNAME;3;5\r\n"))
    return 1;
  if (flatcsv("data.dat", "C.CSV", ".", "layout.txt") != 0) return 2;
  if (!file_is("C.CSV", "001;SMITH\r\n002;JONES\r\n")) return 3;
  if (!file_is("schema.ini",
               "[C.CSV]\r\nColNameHeader=False\r\nFormat=Delimited(;)\r\nMaxScanRows=10\r\n"
               "CharacterSet=ANSI\r\ncol1=CODE Char Width 3\r\ncol2=NAME Char Width 5\r\n"))
    return 4;
  if (flatsep("data.dat", "out.txt", " | ", "layout.txt") != 0) return 5;
  if (!file_is("out.txt", "001 | SMITH\r\n002 | JONES\r\n")) return 6;
  if (flatcsvcpt("data.dat", "C.CSV", ".", "layout.txt") != 0) return 7;
  if (!file_is("C.CSV", "1;001;SMITH\r\n2;002;JONES\r\n")) return 8;
  if (flatsep("data.dat", "out.txt", ",", 0) != 1) return 9;
  /* The twins, with an output named in Cyrillic. */
  if (flatsepW(L"data.dat", L"\x0432\x044b\x0445\x043e\x0434.txt", L" | ", L"layout.txt") != 0)
    return 10;
  if (!wide_file_is(L"\x0432\x044b\x0445\x043e\x0434.txt", "001 | SMITH\r\n002 | JONES\r\n"))
    return 11;
  if (flatcsvW(L"data.dat", L"W.CSV", L".", L"layout.txt") != 0) return 12;
  if (!file_is("W.CSV", "001;SMITH\r\n002;JONES\r\n")) return 13;
  if (flatcsvcptW(L"data.dat", L"W.CSV", L".", L"layout.txt") != 0) return 14;
  if (!file_is("W.CSV", "1;001;SMITH\r\n2;002;JONES\r\n")) return 15;
  if (flatsepW(L"data.dat", L"out.txt", L",", 0) != 1) return 16;
  {
    /* A missing data file: ERROR_FILE_NOT_FOUND (2), and the replaced count after it is 0. */
    static char message[256];
    static wchar_t wide_message[256];
    flatcsv_cause cause;
    cause.replaced = 7;
    if (flatcsv_convert_cause("missing.dat", "out.txt", ",", "layout.txt", "", message,
                              sizeof message, &cause) != 1 ||
        cause.code != FLATCSV_OPEN_FAILED || cause.file != FLATCSV_FILE_DATA ||
        cause.system_error != 2 || cause.replaced != 0)
      return 17;
    cause.replaced = 7;
    if (flatcsv_convert_causeW(L"missing.dat", L"out.txt", L",", L"layout.txt", L"", wide_message,
                               256, &cause) != 1 ||
        cause.code != FLATCSV_OPEN_FAILED || cause.file != FLATCSV_FILE_DATA ||
        cause.system_error != 2 || cause.replaced != 0)
      return 18;
  }
  return 0;
}

void host_main(void) {
  static const char ok[] = "msvc host: 8 functions converted\r\n";
  static const char failed[] = "msvc host: a check failed\r\n";
  DWORD written;
  const int result = run();
  const char* message = result == 0 ? ok : failed;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), message, length(message), &written, 0);
  ExitProcess((unsigned)result);
}
