# Cross-compiling for 32-bit Windows with mingw-w64 (Debian: g++-mingw-w64-i686); the tests run
# under Wine, in a 32-bit prefix.
set(FLATCSV_MINGW_TRIPLE i686-w64-mingw32)
set(FLATCSV_WINEARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# Every Windows that runs flatcsv has SSE2 (Windows 8 and later require it): the 32-bit build
# compiles all of its code with it, above all the fixed-size copies of 16 and 32 bytes that the
# conversion's passes make (src/convert/generic/passes.h). GCC realigns the stack wherever it
# keeps SSE values there, since 32-bit hosts guarantee only 4 bytes.
set(CMAKE_C_FLAGS_INIT -msse2)
set(CMAKE_CXX_FLAGS_INIT -msse2)
