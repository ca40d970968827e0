# Sanitizer and fuzzing builds. Included before any target is defined, so that the library, the
# tests and the tools are all instrumented alike.
set(FLATCSV_SANITIZE "" CACHE STRING
    "Sanitizers for every target, as -fsanitize takes them: address,undefined or thread")
option(FLATCSV_FUZZ "Build the fuzz targets for libFuzzer (needs clang)" OFF)

if(FLATCSV_SANITIZE)
  # Every finding stops the program, so a test that meets undefined behaviour fails.
  add_compile_options(-fsanitize=${FLATCSV_SANITIZE} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${FLATCSV_SANITIZE})
endif()

if(FLATCSV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "FLATCSV_FUZZ needs clang (libFuzzer); configure with the fuzz preset")
  endif()
  # Coverage feedback for every object; the fuzz targets add libFuzzer's main when they link.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
