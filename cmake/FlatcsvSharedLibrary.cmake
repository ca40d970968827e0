# How the shared library is linked on each platform: its name, version and the exported names.
function(flatcsv_shared_library target)
  if(WIN32)
    flatcsv_windows_dll(${target})
    return()
  endif()
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
  )
  # Only the three C functions leave the library; the version script also keeps out the weak
  # template instances that the C++ standard library headers would otherwise export.
  set(map "${PROJECT_SOURCE_DIR}/cmake/flatcsv.map")
  target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
  # Under clang's sanitizers the runtime comes with the executable, not with the library.
  if(NOT (CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND (FLATCSV_SANITIZE OR FLATCSV_FUZZ)))
    target_link_options(${target} PRIVATE "LINKER:--no-undefined")
  endif()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${map}")
endfunction()

# flatcsv.dll: exports exactly the three functions, by name and ordinal, from a module-definition
# file, and imports only system DLLs, so that it is the one file a host needs.
function(flatcsv_windows_dll target)
  set(def "${PROJECT_SOURCE_DIR}/cmake/flatcsv.def")
  target_sources(${target} PRIVATE "${def}" "${PROJECT_SOURCE_DIR}/src/platform/dll_main_windows.cc")
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME flatcsv
    PREFIX ""
    # The image version in the DLL's header (major.minor).
    VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}
    # The import library lies beside the DLL.
    ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
  )
  if(MINGW)
    # The .def file is the only export route: the header declares no dllexport when building, and
    # --exclude-all-symbols stops the linker from exporting globals on its own. libgcc, libstdc++
    # and winpthread are linked in (-static), so that the imports are KERNEL32 and msvcrt alone.
    # Optimised builds are stripped of the runtime's debugging sections.
    target_link_options(${target} PRIVATE "LINKER:--exclude-all-symbols" "LINKER:--no-undefined"
                        -static $<$<CONFIG:Release,MinSizeRel>:-s>)
  endif()
endfunction()
