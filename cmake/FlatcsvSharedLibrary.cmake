# How the shared library is linked on each platform: its name, version and the exported names.
function(flatcsv_shared_library target)
  if(WIN32)
    flatcsv_windows_dll(${target} DEF "${PROJECT_SOURCE_DIR}/cmake/flatcsv.def"
                        DESCRIPTION "flatcsv: fixed-width text to delimited text")
    return()
  endif()
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
  )
  # Only the C functions that the map names leave the library; the version script also keeps out
  # the weak template instances that the C++ standard library headers would otherwise export.
  # The script is given as a second linker argument (-Xlinker --version-script -Xlinker FILE):
  # Zig's linker driver, which builds the Linux wheels, refuses the --version-script=FILE form.
  set(map "${PROJECT_SOURCE_DIR}/cmake/flatcsv.map")
  target_link_options(${target} PRIVATE "LINKER:--version-script,${map}")
  # Under clang's sanitizers the runtime comes with the executable, not with the library.
  if(NOT (CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND (FLATCSV_SANITIZE OR FLATCSV_FUZZ)))
    target_link_options(${target} PRIVATE "LINKER:--no-undefined")
  endif()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${map}")
endfunction()

# A Windows DLL: exports exactly the C functions of flatcsv.h, by name and ordinal, from a
# module-definition file, and imports only system DLLs, so that it is the one file a host needs.
# With mingw-w64, beside the DLL lie its import libraries: libTARGET.dll.a for mingw and
# TARGET.lib for MSVC (made by llvm-dlltool).
#   flatcsv_windows_dll(target DEF file DESCRIPTION text [KILL_AT])
# KILL_AT: the .def names carry their argument size (name@16, __stdcall); the DLL exports them
# without it, and the import libraries map the decorated names that hosts use to those exports.
function(flatcsv_windows_dll target)
  cmake_parse_arguments(PARSE_ARGV 1 dll "KILL_AT" "DEF;DESCRIPTION" "")
  target_sources(${target} PRIVATE "${dll_DEF}" "${PROJECT_SOURCE_DIR}/src/platform/dll_main_windows.cc")
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${target}
    PREFIX ""
    # The image version in the DLL's header (major.minor).
    VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}
    # The import library lies beside the DLL.
    ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
  )
  flatcsv_version_resource(${target} ${target}.dll "${dll_DESCRIPTION}")
  if(MINGW)
    # The .def file is the only export route: the header declares no dllexport when building, and
    # --exclude-all-symbols stops the linker from exporting globals on its own. libgcc, libstdc++
    # and winpthread are linked in (-static), so that the imports are KERNEL32 and msvcrt alone.
    # Optimised builds are stripped of the runtime's debugging sections.
    target_link_options(${target} PRIVATE "LINKER:--exclude-all-symbols" "LINKER:--no-undefined"
                        -static $<$<CONFIG:Release,MinSizeRel>:-s>)
    if(dll_KILL_AT)
      # The linker's own import library would name the functions undecorated, as the DLL exports
      # them; dlltool -k makes one that a host's decorated references resolve against. It is run
      # in the library's folder on the bare file name, which its symbol and member names are made
      # from, so that they name no build folder.
      target_link_options(${target} PRIVATE "LINKER:--kill-at")
      add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_DLLTOOL} -k -d "${dll_DEF}" -l "$<TARGET_LINKER_FILE_NAME:${target}>"
        WORKING_DIRECTORY "$<TARGET_LINKER_FILE_DIR:${target}>"
        COMMENT "Import library for mingw: $<TARGET_LINKER_FILE_NAME:${target}>" VERBATIM)
    endif()
    find_program(FLATCSV_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14)
    if(NOT FLATCSV_LLVM_DLLTOOL)
      message(FATAL_ERROR "llvm-dlltool, which makes the MSVC import library, is missing "
                          "(Debian: llvm-14; scripts/test.sh installs it)")
    endif()
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      set(machine i386)
    else()
      set(machine i386:x86-64)
    endif()
    # The MSVC import library, which the mingw-w64 linker does not write. -k has an effect on
    # KILL_AT names only: a plain name is its own undecorated form.
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${FLATCSV_LLVM_DLLTOOL} -m ${machine} -k -d "${dll_DEF}"
              -l "$<TARGET_FILE_DIR:${target}>/${target}.lib"
      BYPRODUCTS "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${target}.lib"
      COMMENT "Import library for MSVC: ${target}.lib" VERBATIM)
  endif()
endfunction()
