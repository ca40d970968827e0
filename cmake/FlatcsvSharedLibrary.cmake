# How the shared library is linked on each platform: its name, version and the exported names.
function(flatcsv_shared_library target)
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
  )
  if(WIN32)
    return()
  endif()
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
