# Cross-compiling the Linux wheels' library and tool with Zig's clang (zig cc and zig c++), which
# carries the symbol versions of every glibc and the musl C library, and links its own libc++
# and libc++abi statically. FLATCSV_ZIG_TARGET names the target, as Zig spells it
# (x86_64-linux-gnu.2.17: glibc 2.17 at most; aarch64-linux-musl: musl); FLATCSV_ZIG_BIN is the
# folder of the compiler wrappers that scripts/install-zig.sh writes and prints.
if(NOT FLATCSV_ZIG_TARGET OR NOT FLATCSV_ZIG_BIN)
  message(FATAL_ERROR "the zig toolchain needs FLATCSV_ZIG_TARGET and FLATCSV_ZIG_BIN "
                      "(scripts/release.sh gives both)")
endif()
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR "${FLATCSV_ZIG_TARGET}")

set(CMAKE_C_COMPILER "${FLATCSV_ZIG_BIN}/zig-cc")
set(CMAKE_CXX_COMPILER "${FLATCSV_ZIG_BIN}/zig-c++")
set(CMAKE_C_COMPILER_TARGET "${FLATCSV_ZIG_TARGET}")
set(CMAKE_CXX_COMPILER_TARGET "${FLATCSV_ZIG_TARGET}")
set(CMAKE_AR "${FLATCSV_ZIG_BIN}/zig-ar" CACHE FILEPATH "archiver of the zig toolchain")
set(CMAKE_RANLIB "${FLATCSV_ZIG_BIN}/zig-ranlib" CACHE FILEPATH "ranlib of the zig toolchain")
# The checks that CMake compiles in scratch projects see the same target.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES FLATCSV_ZIG_TARGET FLATCSV_ZIG_BIN)

# Zig brings its own C library headers and stubs: nothing of this machine's /usr is the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Zig's stat family for glibc before 2.33 does not set the program's errno on failure (see
# zig-glibc-stat.c): every program and library of such a tree links the replacement, compiled
# here for the target. The scratch projects of CMake's checks go without it.
if(FLATCSV_ZIG_TARGET MATCHES "-gnu\\.2\\.([0-9]+)$" AND CMAKE_MATCH_1 LESS 33
   AND NOT CMAKE_IN_TRY_COMPILE)
  set(stat_object "${CMAKE_BINARY_DIR}/zig-glibc-stat.o")
  execute_process(
    COMMAND "${CMAKE_C_COMPILER}" -target "${FLATCSV_ZIG_TARGET}" -O2 -fPIC
            -fstack-protector-strong -Wall -Werror
            -c "${CMAKE_CURRENT_LIST_DIR}/zig-glibc-stat.c" -o "${stat_object}"
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "zig cc cannot compile ${CMAKE_CURRENT_LIST_DIR}/zig-glibc-stat.c")
  endif()
  set(CMAKE_C_STANDARD_LIBRARIES_INIT "${stat_object}")
  set(CMAKE_CXX_STANDARD_LIBRARIES_INIT "${stat_object}")
endif()
