/* Reads the version resource of each file given, as Explorer and installers read it
 * (GetFileVersionInfoA, VerQueryValueA), and checks it: the fixed file and product version are
 * VERSION, the strings FileVersion and ProductVersion say VERSION too, OriginalFilename is the
 * file's own name, ProductName is flatcsv, and FileDescription, InternalName and LegalCopyright
 * are there.
 * Usage: version_host VERSION FILE... -- VERSION as major.minor.patch.tweak, e.g. 1.0.0.0 */
#include <windows.h>

#include <stdio.h>
#include <string.h>

/* The string `name` of the resource's first translation, or NULL. */
static const char* string_value(void* info, const char* name) {
  struct {
    WORD language, code_page;
  } * translation;
  UINT size;
  char key[128];
  char* value;
  if (!VerQueryValueA(info, "\\VarFileInfo\\Translation", (void**)&translation, &size) ||
      size < sizeof *translation)
    return NULL;
  snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\%s", translation->language,
           translation->code_page, name);
  if (!VerQueryValueA(info, key, (void**)&value, &size) || size == 0) return NULL;
  return value;
}

static const char* base_name(const char* path) {
  const char* name = path;
  const char* p;
  for (p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

/* Checks one file; returns 0 when its resource is right and prints what is wrong otherwise. */
static int check(const char* path, const char* version, const WORD parts[4]) {
  static char info[65536];
  static const char* const present[] = {"FileDescription", "InternalName", "LegalCopyright"};
  VS_FIXEDFILEINFO* fixed;
  UINT size;
  DWORD length = GetFileVersionInfoSizeA(path, NULL);
  const DWORD ms = MAKELONG(parts[1], parts[0]), ls = MAKELONG(parts[3], parts[2]);
  const char* value;
  int wrong = 0, i;
  if (length == 0 || length > sizeof info || !GetFileVersionInfoA(path, 0, length, info)) {
    printf("%s: no version resource\n", path);
    return 1;
  }
  if (!VerQueryValueA(info, "\\", (void**)&fixed, &size) || size < sizeof *fixed ||
      fixed->dwSignature != 0xFEEF04BD) {
    printf("%s: no fixed version information\n", path);
    return 1;
  }
  if (fixed->dwFileVersionMS != ms || fixed->dwFileVersionLS != ls ||
      fixed->dwProductVersionMS != ms || fixed->dwProductVersionLS != ls) {
    printf("%s: fixed versions %u.%u.%u.%u and %u.%u.%u.%u, expected %s\n", path,
           HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
           HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS),
           HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
           HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS), version);
    wrong = 1;
  }
  if (!(value = string_value(info, "FileVersion")) || strcmp(value, version) != 0 ||
      !(value = string_value(info, "ProductVersion")) || strcmp(value, version) != 0) {
    printf("%s: FileVersion or ProductVersion is not %s\n", path, version);
    wrong = 1;
  }
  value = string_value(info, "OriginalFilename");
  if (!value || strcmp(value, base_name(path)) != 0) {
    printf("%s: OriginalFilename is '%s'\n", path, value ? value : "(none)");
    wrong = 1;
  }
  value = string_value(info, "ProductName");
  if (!value || strcmp(value, "flatcsv") != 0) {
    printf("%s: ProductName is '%s'\n", path, value ? value : "(none)");
    wrong = 1;
  }
  for (i = 0; i < 3; ++i) {
    if (!string_value(info, present[i])) {
      printf("%s: no %s\n", path, present[i]);
      wrong = 1;
    }
  }
  if (!wrong) printf("%s: version %s, %s\n", path, version, string_value(info, "OriginalFilename"));
  return wrong;
}

int main(int argc, char** argv) {
  unsigned a, b, c, d;
  WORD parts[4];
  char rest;
  int wrong = 0, i;
  if (argc < 3 || sscanf(argv[1], "%u.%u.%u.%u%c", &a, &b, &c, &d, &rest) != 4) {
    fprintf(stderr, "usage: version_host MAJOR.MINOR.PATCH.TWEAK FILE...\n");
    return 2;
  }
  parts[0] = (WORD)a;
  parts[1] = (WORD)b;
  parts[2] = (WORD)c;
  parts[3] = (WORD)d;
  for (i = 2; i < argc; ++i) wrong |= check(argv[i], argv[1], parts);
  return wrong;
}
