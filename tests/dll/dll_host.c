/* A Windows host as an outside program would be written: no flatcsv header and no import library.
 * It loads a flatcsv DLL by name, resolves each function by name and by ordinal (the 8-bit
 * functions and their Unicode twins), checks that both give the same address and that nothing
 * else is exported, and converts a file through each function by both routes, calling it with the
 * DLL's convention; flatcsv_convert_cause and its twin also give the cause of a failure as data.
 * On 32-bit Windows it also checks the convention itself: what a call leaves on the stack, and
 * that many calls through a __stdcall pointer leave the stack pointer where it was.
 * Usage: dll_host FOLDER crlf DLL CONVENTION -- an existing, empty folder (the second argument is
 * ignored), the DLL's file name (flatcsv.dll, flatcsv_stdcall.dll) and "cdecl" or "stdcall". */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* The functions as the DLLs export them: four strings (8-bit, or UTF-16 for the twins) and a
 * 32-bit int, with the C calling convention from flatcsv.dll and __stdcall from
 * flatcsv_stdcall.dll. */
typedef int(__cdecl* flat_cdecl)(const char*, const char*, const char*, const char*);
typedef int(__stdcall* flat_stdcall)(const char*, const char*, const char*, const char*);
typedef int(__cdecl* flat_cdecl_w)(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*);
typedef int(__stdcall* flat_stdcall_w)(const wchar_t*, const wchar_t*, const wchar_t*,
                                       const wchar_t*);
/* flatcsv_convert and flatcsv_convertW: four strings, the option words, the message buffer and
 * its size. */
typedef int(__cdecl* convert_cdecl)(const char*, const char*, const char*, const char*,
                                    const char*, char*, int);
typedef int(__stdcall* convert_stdcall)(const char*, const char*, const char*, const char*,
                                        const char*, char*, int);
typedef int(__cdecl* convert_cdecl_w)(const wchar_t*, const wchar_t*, const wchar_t*,
                                      const wchar_t*, const wchar_t*, wchar_t*, int);
typedef int(__stdcall* convert_stdcall_w)(const wchar_t*, const wchar_t*, const wchar_t*,
                                          const wchar_t*, const wchar_t*, wchar_t*, int);
/* flatcsv_convert_cause and flatcsv_convert_causeW: flatcsv_convert's seven arguments and a
 * pointer to the cause, which has this layout on every ABI. */
typedef struct {
  int code, file, system_error, other_file, column, warning, warning_file, warning_system_error;
  unsigned long long line, offset, replaced;
} cause_data;
typedef int(__cdecl* cause_cdecl)(const char*, const char*, const char*, const char*,
                                  const char*, char*, int, cause_data*);
typedef int(__stdcall* cause_stdcall)(const char*, const char*, const char*, const char*,
                                      const char*, char*, int, cause_data*);
typedef int(__cdecl* cause_cdecl_w)(const wchar_t*, const wchar_t*, const wchar_t*,
                                    const wchar_t*, const wchar_t*, wchar_t*, int, cause_data*);
typedef int(__stdcall* cause_stdcall_w)(const wchar_t*, const wchar_t*, const wchar_t*,
                                        const wchar_t*, const wchar_t*, wchar_t*, int,
                                        cause_data*);

/* The conversion object (flatcsv_stream_*): made from a layout's text with a write function of the
 * DLL's convention, fed, finished and freed. */
typedef int(__cdecl* write_cdecl)(void*, const char*, size_t);
typedef int(__stdcall* write_stdcall)(void*, const char*, size_t);
typedef void*(__cdecl* new_cdecl)(const char*, size_t, const char*, const char*, write_cdecl,
                                  void*);
typedef void*(__stdcall* new_stdcall)(const char*, size_t, const char*, const char*,
                                      write_stdcall, void*);
typedef int(__cdecl* feed_cdecl)(void*, const char*, size_t);
typedef int(__stdcall* feed_stdcall)(void*, const char*, size_t);
typedef int(__cdecl* finish_cdecl)(void*);
typedef int(__stdcall* finish_stdcall)(void*);

/* One exported function, called with the convention that the DLL under test declares. */
typedef struct {
  FARPROC address;
  int stdcall;
} flat_function;

/* Each convention's call sits in a function of its own that is never inlined or merged: GCC 12
 * for i686 merges two indirect calls that differ only in their convention when they sit in two
 * branches of one function (tail merging), and then cleans up the stack after neither or both. */
__attribute__((noipa)) static int call_cdecl(FARPROC address, const char* a, const char* b,
                                             const char* c, const char* d) {
  return ((flat_cdecl)(void (*)(void))address)(a, b, c, d);
}

__attribute__((noipa)) static int call_stdcall(FARPROC address, const char* a, const char* b,
                                               const char* c, const char* d) {
  return ((flat_stdcall)(void (*)(void))address)(a, b, c, d);
}

static int call(flat_function f, const char* a, const char* b, const char* c, const char* d) {
  return f.stdcall ? call_stdcall(f.address, a, b, c, d) : call_cdecl(f.address, a, b, c, d);
}

__attribute__((noipa)) static int call_cdecl_w(FARPROC address, const wchar_t* a,
                                               const wchar_t* b, const wchar_t* c,
                                               const wchar_t* d) {
  return ((flat_cdecl_w)(void (*)(void))address)(a, b, c, d);
}

__attribute__((noipa)) static int call_stdcall_w(FARPROC address, const wchar_t* a,
                                                 const wchar_t* b, const wchar_t* c,
                                                 const wchar_t* d) {
  return ((flat_stdcall_w)(void (*)(void))address)(a, b, c, d);
}

static int call_w(flat_function f, const wchar_t* a, const wchar_t* b, const wchar_t* c,
                  const wchar_t* d) {
  return f.stdcall ? call_stdcall_w(f.address, a, b, c, d) : call_cdecl_w(f.address, a, b, c, d);
}

__attribute__((noipa)) static int convert_by_cdecl(FARPROC address, const char* a,
                                                   const char* b, const char* c, const char* d,
                                                   const char* options, char* message, int size) {
  return ((convert_cdecl)(void (*)(void))address)(a, b, c, d, options, message, size);
}

__attribute__((noipa)) static int convert_by_stdcall(FARPROC address, const char* a,
                                                     const char* b, const char* c,
                                                     const char* d, const char* options,
                                                     char* message, int size) {
  return ((convert_stdcall)(void (*)(void))address)(a, b, c, d, options, message, size);
}

static int call_convert(flat_function f, const char* a, const char* b, const char* c,
                        const char* d, const char* options, char* message, int size) {
  return f.stdcall ? convert_by_stdcall(f.address, a, b, c, d, options, message, size)
                   : convert_by_cdecl(f.address, a, b, c, d, options, message, size);
}

__attribute__((noipa)) static int convert_by_cdecl_w(FARPROC address, const wchar_t* a,
                                                     const wchar_t* b, const wchar_t* c,
                                                     const wchar_t* d, const wchar_t* options,
                                                     wchar_t* message, int size) {
  return ((convert_cdecl_w)(void (*)(void))address)(a, b, c, d, options, message, size);
}

__attribute__((noipa)) static int convert_by_stdcall_w(FARPROC address, const wchar_t* a,
                                                       const wchar_t* b, const wchar_t* c,
                                                       const wchar_t* d, const wchar_t* options,
                                                       wchar_t* message, int size) {
  return ((convert_stdcall_w)(void (*)(void))address)(a, b, c, d, options, message, size);
}

static int call_convert_w(flat_function f, const wchar_t* a, const wchar_t* b, const wchar_t* c,
                          const wchar_t* d, const wchar_t* options, wchar_t* message, int size) {
  return f.stdcall ? convert_by_stdcall_w(f.address, a, b, c, d, options, message, size)
                   : convert_by_cdecl_w(f.address, a, b, c, d, options, message, size);
}

__attribute__((noipa)) static int cause_by_cdecl(FARPROC address, const char* a, const char* b,
                                                 const char* c, const char* d,
                                                 const char* options, char* message, int size,
                                                 cause_data* cause) {
  return ((cause_cdecl)(void (*)(void))address)(a, b, c, d, options, message, size, cause);
}

__attribute__((noipa)) static int cause_by_stdcall(FARPROC address, const char* a,
                                                   const char* b, const char* c, const char* d,
                                                   const char* options, char* message, int size,
                                                   cause_data* cause) {
  return ((cause_stdcall)(void (*)(void))address)(a, b, c, d, options, message, size, cause);
}

static int call_cause(flat_function f, const char* a, const char* b, const char* c,
                      const char* d, const char* options, char* message, int size,
                      cause_data* cause) {
  return f.stdcall ? cause_by_stdcall(f.address, a, b, c, d, options, message, size, cause)
                   : cause_by_cdecl(f.address, a, b, c, d, options, message, size, cause);
}

__attribute__((noipa)) static int cause_by_cdecl_w(FARPROC address, const wchar_t* a,
                                                   const wchar_t* b, const wchar_t* c,
                                                   const wchar_t* d, const wchar_t* options,
                                                   wchar_t* message, int size,
                                                   cause_data* cause) {
  return ((cause_cdecl_w)(void (*)(void))address)(a, b, c, d, options, message, size, cause);
}

__attribute__((noipa)) static int cause_by_stdcall_w(FARPROC address, const wchar_t* a,
                                                     const wchar_t* b, const wchar_t* c,
                                                     const wchar_t* d, const wchar_t* options,
                                                     wchar_t* message, int size,
                                                     cause_data* cause) {
  return ((cause_stdcall_w)(void (*)(void))address)(a, b, c, d, options, message, size, cause);
}

static int call_cause_w(flat_function f, const wchar_t* a, const wchar_t* b, const wchar_t* c,
                        const wchar_t* d, const wchar_t* options, wchar_t* message, int size,
                        cause_data* cause) {
  return f.stdcall ? cause_by_stdcall_w(f.address, a, b, c, d, options, message, size, cause)
                   : cause_by_cdecl_w(f.address, a, b, c, d, options, message, size, cause);
}

/* Whether `cause` says that the data file did not open because it does not exist, and nothing
 * else. */
static int missing_data(const cause_data* cause) {
  return cause->code == 3 /* FLATCSV_OPEN_FAILED */ && cause->file == 2 /* FLATCSV_FILE_DATA */ &&
         cause->system_error == ERROR_FILE_NOT_FOUND && cause->other_file == 0 &&
         cause->column == 0 && cause->warning == 0 && cause->warning_file == 0 &&
         cause->warning_system_error == 0 && cause->line == 0 && cause->offset == 0 &&
         cause->replaced == 0;
}

/* Whether `cause` says that the conversion ran without schema.ini, which is a folder: the
 * warning FLATCSV_OPEN_FAILED about FLATCSV_FILE_SCHEMA, with the system's error number. */
static int ran_without_schema(const cause_data* cause) {
  return cause->code == 0 && cause->file == 0 && cause->system_error == 0 &&
         cause->warning == 3 && cause->warning_file == 4 && cause->warning_system_error != 0 &&
         cause->replaced == 0;
}

/* `path`, an ANSI string, followed by `name` (UTF-16), as a host's UTF-16 path. */
static int wide_path(wchar_t* out, int size, const char* path, const wchar_t* name) {
  int n = MultiByteToWideChar(CP_ACP, 0, path, -1, out, size);
  if (n <= 0 || n - 1 + (int)wcslen(name) + 1 > size) return 0;
  wcscpy(out + n - 1, name);
  return 1;
}

/* Whether the file at the UTF-16 `path` holds exactly `expected`. */
static int wide_file_is(const wchar_t* path, const char* expected) {
  char buffer[256];
  DWORD size = 0;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  if (file == INVALID_HANDLE_VALUE) return 0;
  if (!ReadFile(file, buffer, sizeof buffer - 1, &size, NULL)) size = 0;
  CloseHandle(file);
  buffer[size] = '\0';
  return strcmp(buffer, expected) == 0;
}

static int write_text(const char* path, const char* text) {
  FILE* file = fopen(path, "wb");
  if (!file) return 0;
  fputs(text, file);
  return fclose(file) == 0;
}

static int file_is(const char* path, const char* expected) {
  char buffer[256];
  size_t size;
  FILE* file = fopen(path, "rb");
  if (!file) return 0;
  size = fread(buffer, 1, sizeof buffer - 1, file);
  fclose(file);
  buffer[size] = '\0';
  return strcmp(buffer, expected) == 0;
}

/* The schema.ini that flatcsv and flatcsvW write for C.CSV. */
static const char kSchema[] =
    "[C.CSV]\r\nColNameHeader=False\r\nFormat=Delimited(;)\r\nMaxScanRows=10\r\n"
    "CharacterSet=ANSI\r\ncol1=CODE Char Width 3\r\ncol2=NAME Char Width 5\r\n";

static int fail(const char* what) {
  printf("dll host: %s\n", what);
  return 1;
}

#if defined(__i386__)
/* Calls `address` with `arguments` NULL arguments (every function then returns 1 and touches
 * nothing) and returns how many bytes of arguments the call left on the stack: 0 for a callee that
 * removes its arguments (__stdcall), 4 for each argument for one that leaves them to the caller
 * (__cdecl). The stack pointer is put back either way, so that a wrong convention cannot harm this
 * program. */
__attribute__((noipa)) static int stack_left_by_call(FARPROC address, int arguments) {
  int left;
  __asm__ volatile(
      "movl %%esp, %%esi\n\t"
      "movl %2, %%ecx\n\t"
      "1:\n\t"
      "pushl $0\n\t"
      "loop 1b\n\t"
      "call *%1\n\t"
      "movl %%esi, %0\n\t"
      "subl %%esp, %0\n\t"
      "movl %%esi, %%esp"
      : "=&r"(left)
      : "r"(address), "g"(arguments)
      : "eax", "ecx", "edx", "esi", "memory", "cc");
  return left;
}

static uintptr_t stack_pointer(void) {
  uintptr_t sp;
  __asm__ volatile("movl %%esp, %0" : "=r"(sp) : : "memory");
  return sp;
}

static int moved(uintptr_t before, uintptr_t after, int calls) {
  if (after == before) return 0;
  printf("dll host: %d calls moved the stack pointer by %ld bytes\n", calls,
         (long)(after - before));
  return 1;
}

/* Each function of a __stdcall DLL, called many times through a __stdcall pointer, converting
 * and failing in turn: the stack pointer must be where it was (a __cdecl callee would leave 16
 * bytes per call). Returns 0 when it is. */
static int stack_check(const flat_function* f, const char* data, const char* output,
                       const char* folder, const char* layout, const wchar_t* const* wide) {
  enum { kCalls = 200 };
  int i, which, wrong = 0;
  for (which = 0; which < 3; ++which) {
    flat_stdcall fn = (flat_stdcall)(void (*)(void))f[which].address;
    const char* second = which == 1 ? output : "C.CSV";
    const char* third = which == 1 ? "," : folder;
    uintptr_t before = stack_pointer();
    for (i = 0; i < kCalls; ++i) {
      /* Even calls convert, odd calls fail on a NULL layout. */
      if (fn(data, second, third, i % 2 ? NULL : layout) != i % 2) ++wrong;
    }
    if (moved(before, stack_pointer(), kCalls)) return 1;
  }
  /* The twins: wide holds the data, the output, the folder and the layout. */
  for (which = 3; which < 6; ++which) {
    flat_stdcall_w fn = (flat_stdcall_w)(void (*)(void))f[which].address;
    const wchar_t* second = which == 4 ? wide[1] : L"C.CSV";
    const wchar_t* third = which == 4 ? L"," : wide[2];
    uintptr_t before = stack_pointer();
    for (i = 0; i < kCalls; ++i)
      if (fn(wide[0], second, third, i % 2 ? NULL : wide[3]) != i % 2) ++wrong;
    if (moved(before, stack_pointer(), kCalls)) return 1;
  }
  return wrong ? fail("a call in the stack check gave a wrong result") : 0;
}
#endif

/* What the write functions collect. */
static char collected[256];
static size_t collected_size;

static int collect(const char* data, size_t size) {
  if (collected_size + size > sizeof collected) return 1;
  memcpy(collected + collected_size, data, size);
  collected_size += size;
  return 0;
}
static int __cdecl collect_cdecl(void* context, const char* data, size_t size) {
  return context == collected ? collect(data, size) : 2;
}
static int __stdcall collect_stdcall(void* context, const char* data, size_t size) {
  return context == collected ? collect(data, size) : 2;
}

/* Each convention's calls of the conversion object, in functions of their own (see above). */
__attribute__((noipa)) static int stream_cdecl(FARPROC make, FARPROC feed, FARPROC finish,
                                               FARPROC release, const char* layout,
                                               const char* data) {
  void* stream = ((new_cdecl)(void (*)(void))make)(layout, strlen(layout), ",", "number",
                                                   collect_cdecl, collected);
  int result;
  if (!stream) return -1;
  result = ((feed_cdecl)(void (*)(void))feed)(stream, data, 5);
  if (result == 0) result = ((feed_cdecl)(void (*)(void))feed)(stream, data + 5, strlen(data) - 5);
  if (result == 0) result = ((finish_cdecl)(void (*)(void))finish)(stream);
  ((void(__cdecl*)(void*))(void (*)(void))release)(stream);
  return result;
}

__attribute__((noipa)) static int stream_stdcall(FARPROC make, FARPROC feed, FARPROC finish,
                                                 FARPROC release, const char* layout,
                                                 const char* data) {
  void* stream = ((new_stdcall)(void (*)(void))make)(layout, strlen(layout), ",", "number",
                                                     collect_stdcall, collected);
  int result;
  if (!stream) return -1;
  result = ((feed_stdcall)(void (*)(void))feed)(stream, data, 5);
  if (result == 0)
    result = ((feed_stdcall)(void (*)(void))feed)(stream, data + 5, strlen(data) - 5);
  if (result == 0) result = ((finish_stdcall)(void (*)(void))finish)(stream);
  ((void(__stdcall*)(void*))(void (*)(void))release)(stream);
  return result;
}

int main(int argc, char** argv) {
  /* The functions and their ordinals: the three 8-bit ones, then their Unicode twins; then
   * flatcsv_convert and its twin. */
  static const char* const names[6] = {"flatcsv",  "flatsep",  "flatcsvcpt",
                                       "flatcsvW", "flatsepW", "flatcsvcptW"};
  static const int ordinals[6] = {1, 2, 3, 5, 6, 7};
  static const char* const convert_names[2] = {"flatcsv_convert", "flatcsv_convertW"};
  static const int convert_ordinals[2] = {4, 8};
  static const char* const cause_names[2] = {"flatcsv_convert_cause", "flatcsv_convert_causeW"};
  static const int cause_ordinals[2] = {9, 10};
  static const char* const not_exported[] = {
      "DllMain",     "_flatcsv",      "flatcsv@16",   "_flatcsv@16",   "FLATCSV",
      "flatsep@16",  "flatcsvcpt@16", "flatcsvw",     "flatcsvW@16",   "_flatcsvW@16",
      "flatsepW@16", "flatcsvcptW@16", "flatcsv_convert@28", "_flatcsv_convertW@28",
      "flatcsv_convert_cause@32", "_flatcsv_convert_causeW@32"};
  flat_function convert_by_name[2], convert_by_ordinal[2], cause_by_name[2], cause_by_ordinal[2];
  cause_data cause;
  char message[256];
  wchar_t wide_message[256];
  /* The UTF-16 output of the twins: "output" in Cyrillic, outside the ANSI code page. */
  static const wchar_t wide_output_name[] = L"\\\x0432\x044b\x0445\x043e\x0434.txt";
  flat_function by_name[6], by_ordinal[6];
  char data[1024], layout[1024], output[1024], csv[1024], schema[1024], module[MAX_PATH];
  wchar_t wide_data[1024], wide_layout[1024], wide_output[1024], wide_csv[1024], wide_folder[1024];
  const wchar_t* wide_paths[4];
  const char* dll_name;
  HMODULE dll;
  int stdcall, route, i;
  if (argc != 5 || (strcmp(argv[4], "cdecl") != 0 && strcmp(argv[4], "stdcall") != 0)) return 2;
  dll_name = argv[3];
  stdcall = strcmp(argv[4], "stdcall") == 0;

  dll = LoadLibraryA(dll_name);
  if (!dll) return fail("LoadLibraryA failed");
  if (!GetModuleFileNameA(dll, module, sizeof module) || !strstr(module, dll_name))
    return fail("the loaded module is not the DLL asked for");
  for (i = 0; i < 6; ++i) {
    by_name[i].address = GetProcAddress(dll, names[i]);
    by_ordinal[i].address = GetProcAddress(dll, MAKEINTRESOURCEA(ordinals[i]));
    by_name[i].stdcall = by_ordinal[i].stdcall = stdcall;
    if (!by_name[i].address || !by_ordinal[i].address) return fail("a function does not resolve");
    if (by_name[i].address != by_ordinal[i].address)
      return fail("name and ordinal give different addresses");
  }
  for (i = 0; i < 2; ++i) {
    convert_by_name[i].address = GetProcAddress(dll, convert_names[i]);
    convert_by_ordinal[i].address = GetProcAddress(dll, MAKEINTRESOURCEA(convert_ordinals[i]));
    convert_by_name[i].stdcall = convert_by_ordinal[i].stdcall = stdcall;
    if (!convert_by_name[i].address || convert_by_name[i].address != convert_by_ordinal[i].address)
      return fail("flatcsv_convert or its twin is not at its ordinal");
    cause_by_name[i].address = GetProcAddress(dll, cause_names[i]);
    cause_by_ordinal[i].address = GetProcAddress(dll, MAKEINTRESOURCEA(cause_ordinals[i]));
    cause_by_name[i].stdcall = cause_by_ordinal[i].stdcall = stdcall;
    if (!cause_by_name[i].address || cause_by_name[i].address != cause_by_ordinal[i].address)
      return fail("flatcsv_convert_cause or its twin is not at its ordinal");
  }
  for (i = 0; i < (int)(sizeof not_exported / sizeof not_exported[0]); ++i)
    if (GetProcAddress(dll, not_exported[i])) return fail("an unexpected name is exported");
  {
    /* The conversion object and the pieces, at ordinals 11 to 24, fed a line cut in two: the
     * write function is called in the DLL's convention, with the context given. */
    static const char* const stream_names[] = {
        "flatcsv_stream_new", "flatcsv_stream_new_layout", "flatcsv_stream_feed",
        "flatcsv_stream_finish", "flatcsv_stream_message", "flatcsv_stream_cause",
        "flatcsv_stream_count", "flatcsv_stream_piece_start", "flatcsv_stream_free",
        "flatcsv_piece_of", "flatcsv_stream_newW", "flatcsv_stream_new_layoutW",
        "flatcsv_stream_messageW", "flatcsv_piece_ofW"};
    FARPROC stream_functions[14];
    int result;
    for (i = 0; i < 14; ++i) {
      stream_functions[i] = GetProcAddress(dll, stream_names[i]);
      if (!stream_functions[i] || stream_functions[i] != GetProcAddress(dll, MAKEINTRESOURCEA(11 + i)))
        return fail("a function of the conversion object is not at its ordinal");
    }
    collected_size = 0;
    result = (stdcall ? stream_stdcall : stream_cdecl)(stream_functions[1], stream_functions[2],
                                                      stream_functions[3], stream_functions[8],
                                                      "CODE;0;3\r\nNAME;3;5\r\n",
                                                      "001SMITH\r\n002JONES");
    if (result != 0 || collected_size != 26 ||
        memcmp(collected, "1,001,SMITH\r\n2,002,JONES\r\n", 26) != 0)
      return fail("the conversion object did not convert");
#if defined(__i386__)
    /* Each takes the DLL's convention: called with a NULL object (and zeros), each answers at
     * once; feed 3 words, finish 1, message 3, count 5, free 1. */
    {
      static const int stream_words[][2] = {{2, 3}, {3, 1}, {4, 3}, {6, 5}, {8, 1}};
      for (i = 0; i < 5; ++i)
        if (stack_left_by_call(stream_functions[stream_words[i][0]], stream_words[i][1]) !=
            (stdcall ? 0 : 4 * stream_words[i][1]))
          return fail("a function of the conversion object does not take the DLL's convention");
    }
#endif
  }
  if (GetProcAddress(dll, MAKEINTRESOURCEA(25))) return fail("ordinal 25 is exported");

#if defined(__i386__)
  for (i = 0; i < 6; ++i)
    if (stack_left_by_call(by_name[i].address, 4) != (stdcall ? 0 : 16))
      return fail(stdcall ? "a function leaves its arguments on the stack: not __stdcall"
                          : "a function removes its arguments from the stack: not __cdecl");
  for (i = 0; i < 2; ++i)
    if (stack_left_by_call(convert_by_name[i].address, 7) != (stdcall ? 0 : 28))
      return fail("flatcsv_convert or its twin does not take the DLL's convention");
  for (i = 0; i < 2; ++i)
    if (stack_left_by_call(cause_by_name[i].address, 8) != (stdcall ? 0 : 32))
      return fail("flatcsv_convert_cause or its twin does not take the DLL's convention");
#endif

  snprintf(data, sizeof data, "%s\\data.dat", argv[1]);
  snprintf(layout, sizeof layout, "%s\\layout.txt", argv[1]);
  snprintf(output, sizeof output, "%s\\out.txt", argv[1]);
  snprintf(csv, sizeof csv, "%s\\C.CSV", argv[1]);
  snprintf(schema, sizeof schema, "%s\\schema.ini", argv[1]);
  {
    /* A folder named schema.ini, in a folder of its own: flatcsv_convert_cause's warning. */
    char blocked[1024];
    snprintf(blocked, sizeof blocked, "%s\\blocked", argv[1]);
    if (!CreateDirectoryA(blocked, NULL)) return fail("cannot make the folder 'blocked'");
    snprintf(blocked, sizeof blocked, "%s\\blocked\\schema.ini", argv[1]);
    if (!CreateDirectoryA(blocked, NULL)) return fail("cannot make the folder 'schema.ini'");
  }
  if (!write_text(data, "001SMITH\r\n002JONES\r\n") ||
      !write_text(layout, "CODE;0;3\r\nNAME;3;5\r\n"))
    return fail("cannot write the input files");
  if (!wide_path(wide_data, 1024, data, L"") || !wide_path(wide_layout, 1024, layout, L"") ||
      !wide_path(wide_output, 1024, argv[1], wide_output_name) ||
      !wide_path(wide_csv, 1024, csv, L"") || !wide_path(wide_folder, 1024, argv[1], L""))
    return fail("the paths are too long");
  wide_paths[0] = wide_data;
  wide_paths[1] = wide_output;
  wide_paths[2] = wide_folder;
  wide_paths[3] = wide_layout;

  for (route = 0; route < 2; ++route) {
    const flat_function* f = route == 0 ? by_name : by_ordinal;
    DeleteFileA(output);
    DeleteFileA(csv);
    DeleteFileA(schema);
    if (call(f[0], data, "C.CSV", argv[1], layout) != 0 ||
        !file_is(csv, "001;SMITH\r\n002;JONES\r\n"))
      return fail("flatcsv did not convert");
    if (!file_is(schema, kSchema))
      return fail("flatcsv wrote a wrong schema.ini");
    if (call(f[1], data, output, " | ", layout) != 0 ||
        !file_is(output, "001 | SMITH\r\n002 | JONES\r\n"))
      return fail("flatsep did not convert");
    if (call(f[2], data, "C.CSV", argv[1], layout) != 0 ||
        !file_is(csv, "1;001;SMITH\r\n2;002;JONES\r\n"))
      return fail("flatcsvcpt did not convert");
    if (call(f[1], data, output, ",", NULL) != 1) return fail("a NULL argument did not give 1");

    DeleteFileA(csv);
    DeleteFileA(schema);
    if (call_w(f[3], wide_data, L"C.CSV", wide_folder, wide_layout) != 0 ||
        !file_is(csv, "001;SMITH\r\n002;JONES\r\n") || !file_is(schema, kSchema))
      return fail("flatcsvW did not convert");
    if (call_w(f[4], wide_data, wide_output, L" | ", wide_layout) != 0 ||
        !wide_file_is(wide_output, "001 | SMITH\r\n002 | JONES\r\n"))
      return fail("flatsepW did not convert");
    if (call_w(f[5], wide_data, L"C.CSV", wide_folder, wide_layout) != 0 ||
        !wide_file_is(wide_csv, "1;001;SMITH\r\n2;002;JONES\r\n"))
      return fail("flatcsvcptW did not convert");
    if (call_w(f[4], wide_data, wide_output, L",", NULL) != 1)
      return fail("a NULL argument did not give 1");
    DeleteFileW(wide_output);

    {
      const flat_function* c = route == 0 ? convert_by_name : convert_by_ordinal;
      if (call_convert(c[0], data, output, ",", layout, "header,number", message,
                       (int)sizeof message) != 0 ||
          strcmp(message, "") != 0 ||
          !file_is(output, "CPTENR,CODE,NAME\r\n1,001,SMITH\r\n2,002,JONES\r\n"))
        return fail("flatcsv_convert did not convert");
      if (call_convert(c[0], data, output, ",", layout, "bogus", message, (int)sizeof message) !=
              2 ||
          strncmp(message, "unknown option 'bogus'", 22) != 0)
        return fail("flatcsv_convert did not refuse a malformed option word with 2");
      if (call_convert_w(c[1], wide_data, wide_output, L";", wide_layout, L"Trim, Header",
                         wide_message, 256) != 0 ||
          wide_message[0] != L'\0' ||
          !wide_file_is(wide_output, "CODE;NAME\r\n001;SMITH\r\n002;JONES\r\n"))
        return fail("flatcsv_convertW did not convert");
      if (call_convert_w(c[1], wide_data, wide_output, L";", wide_layout, L"quote", wide_message,
                         256) != 0 ||
          call_convert_w(c[1], wide_data, wide_output, L";", wide_layout, L"header=1",
                         wide_message, 256) != 2 ||
          wcsncmp(wide_message, L"option 'header' takes no value", 30) != 0)
        return fail("flatcsv_convertW did not refuse a malformed option word with 2");
      DeleteFileW(wide_output);
    }
    {
      /* The cause as data: a missing data file, and a run without schema.ini (a folder). */
      const flat_function* c = route == 0 ? cause_by_name : cause_by_ordinal;
      char missing[1024], blocked_output[1024];
      wchar_t wide_missing[1024], wide_blocked[1024];
      snprintf(missing, sizeof missing, "%s\\missing.dat", argv[1]);
      snprintf(blocked_output, sizeof blocked_output, "%s\\blocked\\B.CSV", argv[1]);
      if (!wide_path(wide_missing, 1024, missing, L"") ||
          !wide_path(wide_blocked, 1024, blocked_output, L""))
        return fail("the paths are too long");
      memset(&cause, 0xff, sizeof cause);
      if (call_cause(c[0], missing, output, ",", layout, "", message, (int)sizeof message,
                     &cause) != 1 ||
          !missing_data(&cause) || strncmp(message, "cannot open data file", 21) != 0)
        return fail("flatcsv_convert_cause did not give the cause of a missing data file");
      memset(&cause, 0xff, sizeof cause);
      if (call_cause_w(c[1], wide_missing, wide_output, L",", wide_layout, L"", wide_message,
                       256, &cause) != 1 ||
          !missing_data(&cause))
        return fail("flatcsv_convert_causeW did not give the cause of a missing data file");
      memset(&cause, 0xff, sizeof cause);
      if (call_cause(c[0], data, blocked_output, ";", layout, "schema", NULL, 0, &cause) != 0 ||
          !ran_without_schema(&cause))
        return fail("flatcsv_convert_cause did not give the warning about schema.ini");
      memset(&cause, 0xff, sizeof cause);
      if (call_cause_w(c[1], wide_data, wide_blocked, L";", wide_layout, L"schema", NULL, 0,
                       &cause) != 0 ||
          !ran_without_schema(&cause))
        return fail("flatcsv_convert_causeW did not give the warning about schema.ini");
      if (call_cause(c[0], data, output, ",", layout, "", NULL, 0, NULL) != 0)
        return fail("flatcsv_convert_cause with no cause did not convert");
      DeleteFileW(wide_output);
    }
  }

#if defined(__i386__)
  if (stdcall && stack_check(by_name, data, output, argv[1], layout, wide_paths) != 0) return 1;
#endif
  if (!FreeLibrary(dll)) return fail("FreeLibrary failed");
  printf("dll host: %s loaded by name; 24 %s functions by name and ordinal, the conversion object"
         " converted\n", dll_name,
         argv[4]);
  return 0;
}
