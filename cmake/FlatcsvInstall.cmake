# What `cmake --install` puts under the prefix: the header, the shared library with its SONAME
# and version links, the tool (installed by cli/), a CMake package that gives the target
# flatcsv::flatcsv, a pkg-config file flatcsv.pc, and the licence.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(FLATCSV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/flatcsv)

install(TARGETS flatcsv EXPORT flatcsvTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/flatcsv.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

install(EXPORT flatcsvTargets NAMESPACE flatcsv:: DESTINATION ${FLATCSV_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/flatcsvConfig.cmake.in
  ${PROJECT_BINARY_DIR}/flatcsvConfig.cmake INSTALL_DESTINATION ${FLATCSV_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/flatcsvConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/flatcsvConfig.cmake ${PROJECT_BINARY_DIR}/flatcsvConfigVersion.cmake
  DESTINATION ${FLATCSV_CMAKE_DIR})

# flatcsv.pc finds the prefix from its own place, so the files may be installed under any
# prefix (cmake --install --prefix) or moved together. A tree for a system's packages (the
# deb preset: FLATCSV_PC_RELOCATABLE off) names its prefix instead: there the include and library
# folders are the system's own, which pkg-config then leaves out of the flags, where a prefix
# such as ${pcfiledir}/../../.. would put them before the user's own folders.
option(FLATCSV_PC_RELOCATABLE "flatcsv.pc finds its prefix from its own place" ON)
function(flatcsv_pc_dir out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR NOT FLATCSV_PC_RELOCATABLE)
  set(FLATCSV_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH up "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
  string(REGEX REPLACE "/$" "" up "${up}")
  set(FLATCSV_PC_PREFIX "\${pcfiledir}/${up}")
endif()
flatcsv_pc_dir(FLATCSV_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
flatcsv_pc_dir(FLATCSV_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/flatcsv.pc.in ${PROJECT_BINARY_DIR}/flatcsv.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/flatcsv.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
