# flatcsv_version_resource(target file_name description): gives a Windows DLL or program a
# VERSIONINFO resource with the project's version (FileVersion and ProductVersion
# major.minor.patch.tweak), the file's own name as OriginalFilename, and the copyright line of
# LICENSE. Does nothing on other platforms.
# FLATCSV_FILE_VERSION is that version, as the resources give it (1.1.0.0).
file(STRINGS "${PROJECT_SOURCE_DIR}/LICENSE" FLATCSV_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
set(FLATCSV_FILE_VERSION_PARTS ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH})
if(PROJECT_VERSION_TWEAK)
  list(APPEND FLATCSV_FILE_VERSION_PARTS ${PROJECT_VERSION_TWEAK})
else()
  list(APPEND FLATCSV_FILE_VERSION_PARTS 0)
endif()
list(JOIN FLATCSV_FILE_VERSION_PARTS "." FLATCSV_FILE_VERSION)

function(flatcsv_version_resource target file_name description)
  if(NOT WIN32)
    return()
  endif()
  set(FLATCSV_RC_VERSION "${FLATCSV_FILE_VERSION}")
  list(JOIN FLATCSV_FILE_VERSION_PARTS "," FLATCSV_RC_VERSION_COMMAS)
  set(FLATCSV_RC_FILE_NAME "${file_name}")
  set(FLATCSV_RC_DESCRIPTION "${description}")
  set(FLATCSV_RC_COPYRIGHT "${FLATCSV_COPYRIGHT}")
  string(REGEX REPLACE "\\.[^.]*$" "" FLATCSV_RC_INTERNAL_NAME "${file_name}")
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(FLATCSV_RC_FILE_TYPE VFT_APP)
  else()
    set(FLATCSV_RC_FILE_TYPE VFT_DLL)
  endif()
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc")
  configure_file("${PROJECT_SOURCE_DIR}/src/platform/version.rc.in" "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
endfunction()
