/* A Windows host as an outside program would be written: no flatcsv header and no import library.
 * It loads a flatcsv DLL by name, resolves each function by name and by ordinal, checks that both
 * give the same address and that nothing else is exported, and converts a file through each
 * function by both routes, calling it with the DLL's convention. On 32-bit Windows it also checks
 * the convention itself: what a call leaves on the stack, and that many calls through a
 * __stdcall pointer leave the stack pointer where it was.
 * Usage: dll_host FOLDER crlf DLL CONVENTION -- an existing, empty folder (the second argument is
 * ignored), the DLL's file name (flatcsv.dll, flatcsv_stdcall.dll) and "cdecl" or "stdcall". */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* The functions as the DLLs export them: four strings and a 32-bit int, with the C calling
 * convention from flatcsv.dll and __stdcall from flatcsv_stdcall.dll. */
typedef int(__cdecl* flat_cdecl)(const char*, const char*, const char*, const char*);
typedef int(__stdcall* flat_stdcall)(const char*, const char*, const char*, const char*);
/* flatcsv_convert: four strings, the option words, the message buffer and its size. */
typedef int(__cdecl* convert_cdecl)(const char*, const char*, const char*, const char*,
                                    const char*, char*, int);
typedef int(__stdcall* convert_stdcall)(const char*, const char*, const char*, const char*,
                                        const char*, char*, int);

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

static int fail(const char* what) {
  printf("dll host: %s\n", what);
  return 1;
}

#if defined(__i386__)
/* Calls `address` with four NULL arguments (every function then returns 1 and touches nothing)
 * and returns how many bytes of arguments the call left on the stack: 0 for a callee that removes
 * its arguments (__stdcall), 16 for one that leaves them to the caller (__cdecl). The stack
 * pointer is put back either way, so that a wrong convention cannot harm this program. */
static int stack_left_by_call(FARPROC address) {
  int left;
  __asm__ volatile(
      "movl %%esp, %%esi\n\t"
      "pushl $0\n\t"
      "pushl $0\n\t"
      "pushl $0\n\t"
      "pushl $0\n\t"
      "call *%1\n\t"
      "movl %%esi, %0\n\t"
      "subl %%esp, %0\n\t"
      "movl %%esi, %%esp"
      : "=&r"(left)
      : "r"(address)
      : "eax", "ecx", "edx", "esi", "memory", "cc");
  return left;
}

/* The same for flatcsv_convert's seven arguments (28 bytes). */
static int stack_left_by_convert(FARPROC address) {
  int left;
  __asm__ volatile(
      "movl %%esp, %%esi\n\t"
      "pushl $0\n\t"
      "pushl $0\n\t"
      "pushl $0\n\t"
      "pushl $0\n\t"
      "pushl $0\n\t"
      "pushl $0\n\t"
      "pushl $0\n\t"
      "call *%1\n\t"
      "movl %%esi, %0\n\t"
      "subl %%esp, %0\n\t"
      "movl %%esi, %%esp"
      : "=&r"(left)
      : "r"(address)
      : "eax", "ecx", "edx", "esi", "memory", "cc");
  return left;
}

static uintptr_t stack_pointer(void) {
  uintptr_t sp;
  __asm__ volatile("movl %%esp, %0" : "=r"(sp) : : "memory");
  return sp;
}

/* Each function of a __stdcall DLL, called many times through a __stdcall pointer, converting
 * and failing in turn: the stack pointer must be where it was (a __cdecl callee would leave 16
 * bytes per call). Returns 0 when it is. */
static int stack_check(const flat_function* f, const char* data, const char* output,
                       const char* folder, const char* layout) {
  enum { kCalls = 200 };
  int i, which, wrong = 0;
  for (which = 0; which < 3; ++which) {
    flat_stdcall fn = (flat_stdcall)(void (*)(void))f[which].address;
    const char* second = which == 1 ? output : "C.CSV";
    const char* third = which == 1 ? "," : folder;
    uintptr_t before = stack_pointer(), after;
    for (i = 0; i < kCalls; ++i) {
      /* Even calls convert, odd calls fail on a NULL layout. */
      if (fn(data, second, third, i % 2 ? NULL : layout) != i % 2) ++wrong;
    }
    after = stack_pointer();
    if (after != before) {
      printf("dll host: %d calls moved the stack pointer by %ld bytes\n", kCalls,
             (long)(after - before));
      return 1;
    }
  }
  return wrong ? fail("a call in the stack check gave a wrong result") : 0;
}
#endif

int main(int argc, char** argv) {
  static const char* const names[3] = {"flatcsv", "flatsep", "flatcsvcpt"};
  static const char* const not_exported[] = {"DllMain", "_flatcsv",   "flatcsv@16",   "_flatcsv@16",
                                             "FLATCSV", "flatsep@16", "flatcsvcpt@16",
                                             "flatcsv_convert@28", "_flatcsv_convert@28"};
  flat_function by_name[3], by_ordinal[3], convert_by_name, convert_by_ordinal;
  char message[256];
  char data[1024], layout[1024], output[1024], csv[1024], schema[1024], module[MAX_PATH];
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
  for (i = 0; i < 3; ++i) {
    by_name[i].address = GetProcAddress(dll, names[i]);
    by_ordinal[i].address = GetProcAddress(dll, MAKEINTRESOURCEA(i + 1));
    by_name[i].stdcall = by_ordinal[i].stdcall = stdcall;
    if (!by_name[i].address || !by_ordinal[i].address) return fail("a function does not resolve");
    if (by_name[i].address != by_ordinal[i].address)
      return fail("name and ordinal give different addresses");
  }
  convert_by_name.address = GetProcAddress(dll, "flatcsv_convert");
  convert_by_ordinal.address = GetProcAddress(dll, MAKEINTRESOURCEA(4));
  convert_by_name.stdcall = convert_by_ordinal.stdcall = stdcall;
  if (!convert_by_name.address || convert_by_name.address != convert_by_ordinal.address)
    return fail("flatcsv_convert is not ordinal 4");
  for (i = 0; i < (int)(sizeof not_exported / sizeof not_exported[0]); ++i)
    if (GetProcAddress(dll, not_exported[i])) return fail("an unexpected name is exported");
  if (GetProcAddress(dll, MAKEINTRESOURCEA(5))) return fail("ordinal 5 is exported");

#if defined(__i386__)
  for (i = 0; i < 3; ++i)
    if (stack_left_by_call(by_name[i].address) != (stdcall ? 0 : 16))
      return fail(stdcall ? "a function leaves its arguments on the stack: not __stdcall"
                          : "a function removes its arguments from the stack: not __cdecl");
  if (stack_left_by_convert(convert_by_name.address) != (stdcall ? 0 : 28))
    return fail("flatcsv_convert does not take the DLL's convention");
#endif

  snprintf(data, sizeof data, "%s\\data.dat", argv[1]);
  snprintf(layout, sizeof layout, "%s\\layout.txt", argv[1]);
  snprintf(output, sizeof output, "%s\\out.txt", argv[1]);
  snprintf(csv, sizeof csv, "%s\\C.CSV", argv[1]);
  snprintf(schema, sizeof schema, "%s\\schema.ini", argv[1]);
  if (!write_text(data, "001SMITH\r\n002JONES\r\n") ||
      !write_text(layout, "CODE;0;3\r\nNAME;3;5\r\n"))
    return fail("cannot write the input files");

  for (route = 0; route < 2; ++route) {
    const flat_function* f = route == 0 ? by_name : by_ordinal;
    DeleteFileA(output);
    DeleteFileA(csv);
    DeleteFileA(schema);
    if (call(f[0], data, "C.CSV", argv[1], layout) != 0 ||
        !file_is(csv, "001;SMITH\r\n002;JONES\r\n"))
      return fail("flatcsv did not convert");
    if (!file_is(schema,
                 "[C.CSV]\r\nColNameHeader=False\r\nFormat=Delimited(;)\r\nMaxScanRows=10\r\n"
                 "CharacterSet=ANSI\r\ncol1=CODE Char Width 3\r\ncol2=NAME Char Width 5\r\n"))
      return fail("flatcsv wrote a wrong schema.ini");
    if (call(f[1], data, output, " | ", layout) != 0 ||
        !file_is(output, "001 | SMITH\r\n002 | JONES\r\n"))
      return fail("flatsep did not convert");
    if (call(f[2], data, "C.CSV", argv[1], layout) != 0 ||
        !file_is(csv, "1;001;SMITH\r\n2;002;JONES\r\n"))
      return fail("flatcsvcpt did not convert");
    if (call(f[1], data, output, ",", NULL) != 1) return fail("a NULL argument did not give 1");
    if (call_convert(route == 0 ? convert_by_name : convert_by_ordinal, data, output, ",", layout,
                     "header,number", message, (int)sizeof message) != 0 ||
        strcmp(message, "") != 0 ||
        !file_is(output, "CPTENR,CODE,NAME\r\n1,001,SMITH\r\n2,002,JONES\r\n"))
      return fail("flatcsv_convert did not convert");
    if (call_convert(route == 0 ? convert_by_name : convert_by_ordinal, data, output, ",", layout,
                     "bogus", message, (int)sizeof message) != 2 ||
        strncmp(message, "unknown option 'bogus'", 22) != 0)
      return fail("flatcsv_convert did not refuse a malformed option word with 2");
  }

#if defined(__i386__)
  if (stdcall && stack_check(by_name, data, output, argv[1], layout) != 0) return 1;
#endif
  if (!FreeLibrary(dll)) return fail("FreeLibrary failed");
  printf("dll host: %s loaded by name; 4 %s functions by name and ordinal converted\n", dll_name,
         argv[4]);
  return 0;
}
