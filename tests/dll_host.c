/* A Windows host as an outside program would be written: no flatcsv header and no import library.
 * It loads flatcsv.dll by name, resolves each function by name and by ordinal, checks that both
 * give the same address and that nothing else is exported, and converts a file through each
 * function by both routes.
 * Usage: dll_host FOLDER crlf -- an existing, empty folder (the second argument is ignored). */
#include <windows.h>

#include <stdio.h>
#include <string.h>

/* The functions as the DLL exports them: C calling convention, four strings, a 32-bit int. */
typedef int(__cdecl* flat_function)(const char*, const char*, const char*, const char*);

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

int main(int argc, char** argv) {
  static const char* const names[3] = {"flatcsv", "flatsep", "flatcsvcpt"};
  static const char* const not_exported[] = {"DllMain", "_flatcsv", "flatcsv@16", "FLATCSV"};
  flat_function by_name[3], by_ordinal[3];
  char data[1024], layout[1024], output[1024], csv[1024], schema[1024], module[MAX_PATH];
  HMODULE dll;
  int route, i;
  if (argc < 2) return 2;

  dll = LoadLibraryA("flatcsv.dll");
  if (!dll) return fail("LoadLibraryA(\"flatcsv.dll\") failed");
  if (!GetModuleFileNameA(dll, module, sizeof module) || !strstr(module, "flatcsv.dll"))
    return fail("the loaded module is not flatcsv.dll");
  for (i = 0; i < 3; ++i) {
    /* The cast goes through a generic function pointer, as hosts do with GetProcAddress. */
    by_name[i] = (flat_function)(void (*)(void))GetProcAddress(dll, names[i]);
    by_ordinal[i] = (flat_function)(void (*)(void))GetProcAddress(dll, MAKEINTRESOURCEA(i + 1));
    if (!by_name[i] || !by_ordinal[i]) return fail("a function does not resolve");
    if (by_name[i] != by_ordinal[i]) return fail("name and ordinal give different addresses");
  }
  for (i = 0; i < (int)(sizeof not_exported / sizeof not_exported[0]); ++i)
    if (GetProcAddress(dll, not_exported[i])) return fail("an unexpected name is exported");
  if (GetProcAddress(dll, MAKEINTRESOURCEA(4))) return fail("ordinal 4 is exported");

  snprintf(data, sizeof data, "%s\\data.dat", argv[1]);
  snprintf(layout, sizeof layout, "%s\\layout.txt", argv[1]);
  snprintf(output, sizeof output, "%s\\out.txt", argv[1]);
  snprintf(csv, sizeof csv, "%s\\C.CSV", argv[1]);
  snprintf(schema, sizeof schema, "%s\\schema.ini", argv[1]);
  if (!write_text(data, "001SMITH\r\n002JONES\r\n") || !write_text(layout, "CODE;0;3\r\nNAME;3;5\r\n"))
    return fail("cannot write the input files");

  for (route = 0; route < 2; ++route) {
    flat_function* f = route == 0 ? by_name : by_ordinal;
    DeleteFileA(output);
    DeleteFileA(csv);
    DeleteFileA(schema);
    if (f[0](data, "C.CSV", argv[1], layout) != 0 || !file_is(csv, "001;SMITH\r\n002;JONES\r\n"))
      return fail("flatcsv did not convert");
    if (!file_is(schema,
                 "[C.CSV]\r\nColNameHeader=False\r\nFormat=Delimited(;)\r\nMaxScanRows=10\r\n"
                 "CharacterSet=ANSI\r\ncol1=CODE Char Width 3\r\ncol2=NAME Char Width 5\r\n"))
      return fail("flatcsv wrote a wrong schema.ini");
    if (f[1](data, output, " | ", layout) != 0 || !file_is(output, "001 | SMITH\r\n002 | JONES\r\n"))
      return fail("flatsep did not convert");
    if (f[2](data, "C.CSV", argv[1], layout) != 0 ||
        !file_is(csv, "1;001;SMITH\r\n2;002;JONES\r\n"))
      return fail("flatcsvcpt did not convert");
    if (f[1](data, output, ",", NULL) != 1) return fail("a NULL argument did not give 1");
  }
  if (!FreeLibrary(dll)) return fail("FreeLibrary failed");
  puts("dll host: flatcsv.dll loaded by name; 3 functions by name and ordinal converted");
  return 0;
}
