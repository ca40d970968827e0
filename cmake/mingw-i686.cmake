# Cross-compiling for 32-bit Windows with mingw-w64 (Debian: g++-mingw-w64-i686); the tests run
# under Wine, in a 32-bit prefix.
set(FLATCSV_MINGW_TRIPLE i686-w64-mingw32)
set(FLATCSV_WINEARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
