# Cross-compiling for 64-bit Windows with mingw-w64 (Debian: g++-mingw-w64-x86-64); the tests run
# under Wine, in a 64-bit prefix.
set(FLATCSV_MINGW_TRIPLE x86_64-w64-mingw32)
set(FLATCSV_WINEARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
