# What both mingw-w64 toolchain files share: FLATCSV_MINGW_TRIPLE names the target and
# FLATCSV_WINEARCH the kind of Wine prefix that runs its programs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${FLATCSV_MINGW_TRIPLE})

# The "posix" thread model: its C++ runtime has std::thread, which the tests use. The runtime,
# libgcc and winpthread are all linked statically (see FlatcsvSharedLibrary.cmake).
set(CMAKE_C_COMPILER ${FLATCSV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FLATCSV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${FLATCSV_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${FLATCSV_MINGW_TRIPLE}-dlltool)
set(CMAKE_OBJDUMP ${FLATCSV_MINGW_TRIPLE}-objdump CACHE FILEPATH "objdump for the target")

set(CMAKE_FIND_ROOT_PATH /usr/${FLATCSV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here run under Wine, in a prefix of the build tree's own, quietly, and without
# looking for the .NET and HTML engines that a fresh prefix would otherwise try to install.
# The tests set the prefix up and start its server before they run (tests/wine/prefix.sh), and
# every program starts through tests/wine/run.sh, which says why.
# Wine spells Windows file names and the command line in the locale's character set on the Linux
# side: the UTF-8 locale, whatever the caller's, lets every Unicode name through (in the C locale
# a name outside ASCII is lost) and keeps the ANSI code page at 1252.
find_program(FLATCSV_WINE wine REQUIRED)
set(FLATCSV_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env WINEPREFIX=${FLATCSV_WINEPREFIX} WINEARCH=${FLATCSV_WINEARCH}
    WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= LC_ALL=C.UTF-8
    /bin/sh ${CMAKE_CURRENT_LIST_DIR}/../tests/wine/run.sh)

# Programs carry their own C and C++ runtime, so that they run under Wine without runtime DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
