// The suites that run on the public functions alone (hostile_test.cc, threads_test.cc), run again
// through a DLL as a host loads it. flatsep, flatcsv and flatcsvcpt are defined here: each calls
// the DLL named on the command line (LoadLibraryA, GetProcAddress by name) with the calling
// convention named there, so that every DLL of the tree converts the same cases exactly. With
// --strings=wide each calls the Unicode twin instead (flatsepW, ...), with its strings in UTF-16 as
// a host that holds them so hands them over, so that the twins convert the same cases exactly too.
// Usage: flatcsv_dll_tests --dll=NAME --convention=cdecl|stdcall [--strings=ansi|wide]
//                          [GoogleTest options]
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "flatcsv.h"

namespace {

using Cdecl = int(__cdecl*)(const char*, const char*, const char*, const char*);
using Stdcall = int(__stdcall*)(const char*, const char*, const char*, const char*);
using CdeclW = int(__cdecl*)(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*);
using StdcallW = int(__stdcall*)(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*);

// The DLL's functions in the order flatcsv, flatsep, flatcsvcpt (their ordinals 1, 2, 3), or with
// --strings=wide their twins flatcsvW, flatsepW, flatcsvcptW (5, 6, 7).
FARPROC functions[3];
bool stdcall = false;
bool wide = false;

// Each convention's call sits in a function of its own that is never inlined or merged: GCC 12
// for i686 merges two indirect calls that differ only in their convention when they sit in two
// branches of one function (tail merging), and then cleans up the stack after neither or both.
template <typename Function, typename Char>
__attribute__((noipa)) int call_as(FARPROC function, const Char* a, const Char* b, const Char* c,
                                   const Char* d) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(function))(a, b, c, d);
}

// An ANSI string as a host that holds its strings in UTF-16 has it (null stays null).
struct Wide {
  explicit Wide(const char* text) : null(text == nullptr) {
    if (null) return;
    const int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    units.resize(size > 0 ? static_cast<std::size_t>(size) : 1);
    MultiByteToWideChar(CP_ACP, 0, text, -1, units.data(), size);
  }
  const wchar_t* get() const { return null ? nullptr : units.c_str(); }
  bool null;
  std::wstring units;
};

int call(int which, const char* a, const char* b, const char* c, const char* d) {
  const FARPROC function = functions[which];
  if (function == nullptr) {
    std::fprintf(stderr, "no DLL loaded: run with --dll=NAME --convention=cdecl|stdcall\n");
    std::abort();
  }
  if (!wide)
    return stdcall ? call_as<Stdcall>(function, a, b, c, d) : call_as<Cdecl>(function, a, b, c, d);
  const Wide wa(a), wb(b), wc(c), wd(d);
  return stdcall ? call_as<StdcallW>(function, wa.get(), wb.get(), wc.get(), wd.get())
                 : call_as<CdeclW>(function, wa.get(), wb.get(), wc.get(), wd.get());
}

// Loads the DLL and resolves flatsep, flatcsv and flatcsvcpt (or their twins); false, with the
// reason printed, when it fails.
bool load(const std::string& name) {
  HMODULE dll = LoadLibraryA(name.c_str());
  if (dll == nullptr) {
    std::fprintf(stderr, "cannot load %s (error %lu)\n", name.c_str(), GetLastError());
    return false;
  }
  static const char* const names[3] = {"flatcsv", "flatsep", "flatcsvcpt"};
  static const char* const wide_names[3] = {"flatcsvW", "flatsepW", "flatcsvcptW"};
  for (int i = 0; i < 3; ++i) {
    const char* function = wide ? wide_names[i] : names[i];
    functions[i] = GetProcAddress(dll, function);
    if (functions[i] == nullptr) {
      std::fprintf(stderr, "%s exports no %s\n", name.c_str(), function);
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" {

int FLATCSV_CALL flatcsv(const char* input_path, const char* file_name, const char* directory,
                         const char* layout_path) {
  return call(0, input_path, file_name, directory, layout_path);
}

int FLATCSV_CALL flatsep(const char* input_path, const char* output_path, const char* separator,
                         const char* layout_path) {
  return call(1, input_path, output_path, separator, layout_path);
}

int FLATCSV_CALL flatcsvcpt(const char* input_path, const char* file_name, const char* directory,
                            const char* layout_path) {
  return call(2, input_path, file_name, directory, layout_path);
}

}  // extern "C"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string dll;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.rfind("--dll=", 0) == 0) {
      dll = argument.substr(6);
    } else if (argument == "--convention=stdcall" || argument == "--convention=cdecl") {
      stdcall = argument == "--convention=stdcall";
    } else if (argument == "--strings=wide" || argument == "--strings=ansi") {
      wide = argument == "--strings=wide";
    } else {
      std::fprintf(stderr,
                   "usage: flatcsv_dll_tests --dll=NAME --convention=cdecl|stdcall "
                   "[--strings=ansi|wide]\n");
      return 2;
    }
  }
  // Listing the tests needs no DLL; running them does (call() stops the program without one).
  if (!dll.empty() && !load(dll)) return 1;
  return RUN_ALL_TESTS();
}
