# Sanitizer and fuzzing builds. Included before any target is defined, so that the library, the
# tests and the tools are all instrumented alike.
set(FLATCSV_SANITIZE "" CACHE STRING
    "Sanitizers for every target, as -fsanitize takes them: address,undefined or thread")
option(FLATCSV_FUZZ "Build the fuzz targets for libFuzzer (needs clang)" OFF)

if(FLATCSV_SANITIZE)
  # Every finding stops the program, so a test that meets undefined behaviour fails.
  # Set as the build's own flags, so that programs built against the installed library by the
  # install test are instrumented alike.
  set(sanitize "-fsanitize=${FLATCSV_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer")
  string(APPEND CMAKE_C_FLAGS " ${sanitize}")
  string(APPEND CMAKE_CXX_FLAGS " ${sanitize}")
  foreach(kind EXE SHARED MODULE)
    string(APPEND CMAKE_${kind}_LINKER_FLAGS " -fsanitize=${FLATCSV_SANITIZE}")
  endforeach()
endif()

if(FLATCSV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "FLATCSV_FUZZ needs clang (libFuzzer); configure with the fuzz preset")
  endif()
  # Coverage feedback for every object; the fuzz targets add libFuzzer's main when they link.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
