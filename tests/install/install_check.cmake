# Installs the build into a fresh prefix and builds a C program against the installed files,
# once through find_package(flatcsv) and once through pkg-config, and runs both.
# Usage: cmake -DBUILD=dir -DWORK=dir -DLIBDIR=lib -DHOST=c_host.c -DCONSUMER=dir
#              -DGENERATOR=Ninja -DC_COMPILER=cc -DC_FLAGS=... -DLINKER_FLAGS=...
#              -DPKG_CONFIG=pkg-config -DVERSION=1.0.0 -P install_check.cmake
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(failed)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command} failed (${failed}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

set(prefix "${WORK}/prefix")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
run(${CMAKE_COMMAND} --install "${BUILD}" --prefix "${prefix}")

# The files and the library's version links.
set(lib "${prefix}/${LIBDIR}")
foreach(file include/flatcsv.h bin/flatcsv ${LIBDIR}/libflatcsv.so.${VERSION}
             ${LIBDIR}/cmake/flatcsv/flatcsvConfig.cmake ${LIBDIR}/cmake/flatcsv/flatcsvConfigVersion.cmake
             ${LIBDIR}/pkgconfig/flatcsv.pc)
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
string(REGEX MATCH "^[0-9]+" major "${VERSION}")
file(READ_SYMLINK "${lib}/libflatcsv.so" dev_link)
file(READ_SYMLINK "${lib}/libflatcsv.so.${major}" soname_link)
if(NOT dev_link STREQUAL "libflatcsv.so.${major}" OR NOT soname_link STREQUAL "libflatcsv.so.${VERSION}")
  message(FATAL_ERROR "version links: libflatcsv.so -> ${dev_link}, libflatcsv.so.${major} -> ${soname_link}")
endif()
run("${prefix}/bin/flatcsv" --version)
if(NOT out STREQUAL "flatcsv ${VERSION}\n")
  message(FATAL_ERROR "installed tool says: ${out}")
endif()

# Through the CMake package; the package must be the one just installed.
run(${CMAKE_COMMAND} -S "${CONSUMER}" -B "${WORK}/cmake" -G "${GENERATOR}"
    -DCMAKE_C_COMPILER=${C_COMPILER} "-DCMAKE_C_FLAGS=${C_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}" -DCMAKE_PREFIX_PATH=${prefix} -DHOST_SOURCE=${HOST}
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
file(STRINGS "${WORK}/cmake/CMakeCache.txt" found REGEX "^flatcsv_DIR:")
if(NOT found MATCHES "=${prefix}/")
  message(FATAL_ERROR "find_package found another flatcsv: ${found}")
endif()
run(${CMAKE_COMMAND} --build "${WORK}/cmake")
file(MAKE_DIRECTORY "${WORK}/cmake-run")
run("${WORK}/cmake/consumer" "${WORK}/cmake-run" lf)

# Through pkg-config, which sees only the installed flatcsv.pc.
run(${CMAKE_COMMAND} -E env "PKG_CONFIG_LIBDIR=${lib}/pkgconfig" ${PKG_CONFIG} --modversion flatcsv)
if(NOT out STREQUAL "${VERSION}\n")
  message(FATAL_ERROR "pkg-config gives version ${out}")
endif()
run(${CMAKE_COMMAND} -E env "PKG_CONFIG_LIBDIR=${lib}/pkgconfig" ${PKG_CONFIG} --cflags --libs flatcsv)
separate_arguments(flags UNIX_COMMAND "${C_FLAGS} ${out} ${LINKER_FLAGS}")
run(${C_COMPILER} "${HOST}" ${flags} -o "${WORK}/pkg-config-consumer")
file(MAKE_DIRECTORY "${WORK}/pkg-config-run")
run(${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${lib}" "${WORK}/pkg-config-consumer" "${WORK}/pkg-config-run" lf)
message(STATUS "installed into ${prefix}; built and ran a C program through find_package and pkg-config")
